#pragma once
// Serial numbers for a production line: where they come from (a start value counted up,
// or a list), and the state file that hands each one out once.
//
// The state file (the run log's name + ".serials") says how many serials of the source
// were taken and which were given back by devices that failed. A serial is reserved
// (the state saved to disk, replacing the old file in one step) before it is written to a
// device, and given back (saved again) when that device fails; so a crash between the
// two can leave a gap, never a serial on two devices. Several processes (one per port)
// share the file under a lock on FILE.lock beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SerialSource {
public:
    // "QVUA000001": a prefix and a decimal number whose width is kept (QVUA000002 next).
    // Refused (nothing, reason in `error`) without trailing digits or longer than 31
    // characters (a serial string record holds no more).
    static std::optional<SerialSource> FromStart(const std::string& text, std::string& error);
    // One serial a line (blanks at the ends ignored, blank lines skipped). Refused when
    // it holds no serial, a serial twice, or one longer than 31 characters.
    static std::optional<SerialSource> FromList(const std::string& file, std::string& error);

    // The serial at `index` (from 0); none past the end of a list, or when the number
    // would outgrow its width.
    std::optional<std::string> At(uint64_t index) const;
    // What the state file records of the source, so a run never continues another
    // batch's state: "start QVUA000001" or "list <SHA-256 of the serials>".
    std::string Identity() const;

private:
    std::string prefix_;
    uint64_t first_ = 0;
    size_t width_ = 0;
    std::vector<std::string> list_;
    bool isList_ = false;
};

class SerialAllocator {
public:
    // Checks (or creates) the state file for `source`. A state of another source, or one
    // that cannot be read, is refused with the reason.
    bool Open(const std::string& statePath, const SerialSource& source, std::string& error);

    // Takes the next serial: one given back first, else the next of the source; the state
    // is on disk before it returns. None (with the reason) when the source is used up or
    // the state cannot be saved.
    std::optional<std::string> Reserve(std::string& error);
    // Makes `serial` available again (its device failed before it was kept).
    bool GiveBack(const std::string& serial, std::string& error);

    const std::string& StatePath() const { return path_; }

private:
    struct State {
        uint64_t taken = 0;
        std::vector<std::string> free;
    };
    // Runs `change` on the state under the lock, reading it first and saving it after.
    template <typename Change>
    bool Update(Change change, std::string& error);
    bool Load(State& state, std::string& error) const;
    bool Save(const State& state, std::string& error) const;

    std::string path_;
    std::optional<SerialSource> source_;
};
