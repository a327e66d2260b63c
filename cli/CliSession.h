#pragma once
// One run of the command-line tool against a device: the platform under gDevice (the
// system's USB stack, the simulated chip or a recorded session, with the optional
// recording, path filter and trace), the choice of the device, and saving the simulated
// chip's state at the end.

#include <cstdint>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>

#include "cli/DeviceSelection.h"
#include "cli/TracingPlatform.h"
#include "device/Clock.h"
#include "device/DevicePlatform.h"
#include "recording/RecorderPlatform.h"
#include "recording/ReplayPlatform.h"
#include "sim/SimBench.h"
#include "sim/SimStateLock.h"

class JsonLines;

// A stream buffer that passes everything on to another stream until it is muted, and then
// drops it.
class MutableStreamBuf final : public std::streambuf {
public:
    explicit MutableStreamBuf(std::ostream& target) : target_(target) {}
    void Mute() { muted_ = true; }

protected:
    int_type overflow(int_type c) override {
        if (!muted_ && !traits_type::eq_int_type(c, traits_type::eof()))
            target_.put(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (!muted_) target_.write(text, count);
        return count;
    }
    int sync() override {
        if (!muted_) target_.flush();
        return 0;
    }

private:
    std::ostream& target_;
    bool muted_ = false;
};

struct GlobalOptions {
    bool sim = false;
    std::string simState;
    int simCount = 0;  // a bench of this many chips in simState/1 .. /N; 0: one chip in simState
    // A production line of this many boards per port, presented one after another: boards
    // simState/1 .. /N (simState/P/1 .. /N for port P of a bench); 0: no line.
    int simLine = 0;
    std::string simDevice = "normal";
    std::string simClock = "real";
    uint64_t simLatencyUs = 0;
    bool trace = false;
    std::string vid = "7c3d";
    std::string pid = "6012";
    std::string device;
    bool json = false;
    // --record FILE: every platform call written to FILE; --replay FILE: the platform is
    // the recording in FILE.
    std::string record;
    std::string replay;
    // The command line as typed, for the recording's first line.
    std::vector<std::string> commandLine;
    // A device platform given by the program that embeds the tool (see RunCli).
    DevicePlatform* platform = nullptr;

    bool UsesSimulator() const { return sim || !simState.empty(); }
};

class CliSession {
public:
    // With `json`, `out` is its message stream and progress goes to it as objects.
    CliSession(GlobalOptions options, std::ostream& out, std::ostream& err,
               JsonLines* json = nullptr);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // For a run that only looks for the devices and leaves them to other processes: the
    // simulated chips are neither locked nor loaded nor saved. Call before Start.
    void ListDevicesOnly() { listOnly_ = true; }
    // Builds the platform. Returns an exit code: 2 (with a message on stderr) for a bad
    // option or a simulator state that cannot be loaded, 1 for a state directory that
    // another run holds.
    int Start();
    // Finds exactly one device and makes gDevice point at it. Returns an exit code.
    int ConnectDevice();
    // The device that ConnectDevice chose.
    const DeviceIdentity& Identity() const { return *identity_; }
    // Every matching device in the search order (for detect).
    std::vector<DeviceMatch> Matches();
    // Routes gDevice through the trace (when asked for) onto `platform`.
    void Attach(DevicePlatform& platform);
    // A wait for the removal of the device at `path`: on a simulated line the board is
    // taken off (its state saved) and the next board of its port attached. False when the
    // device is no simulated line's, so the caller waits for a person to remove it.
    bool RemoveSimulatedBoard(const std::string& path);
    // Whether every port of a simulated line has run out of boards.
    bool SimulatedLineEnded() const;
    // Writes the simulator's state back when it came from a directory, and checks that a
    // replay ran through its whole recording. False on failure.
    bool Finish();

    DevicePlatform& Base() { return *base_; }
    // The machine-readable output, when asked for.
    JsonLines* Json() const { return json_; }
    // The command's data for the final result object (--json).
    nlohmann::json& Data() { return data_; }
    const std::vector<DeviceIdentity>& Order() const { return order_; }

private:
    // stdout and stderr as the commands write them: once a replay has diverged, the
    // failures that follow from it ("Flash ID Read Fail", a "lost" device) are none the
    // recorded device had, and the divergence is the one cause said.
    MutableStreamBuf outBuffer_, errBuffer_;
    std::ostream outStream_, errStream_;

public:
    std::ostream& out;
    std::ostream& err;

private:
    struct SimChip {
        std::string port;
        int board = 0;         // on a simulated line: the board's number, from 1
        std::string lineRoot;  // on a simulated line: the folder of its port's boards
        std::string stateDir;  // empty: nothing to load or save
        // Held for the whole run, so no other run loads or saves the same state meanwhile.
        std::unique_ptr<SimStateLock> lock;
        std::unique_ptr<SimulatedChip> chip;
    };

    int StartSimulator();
    // Adds a chip on `port` whose state lives in `stateDir` (none when empty), unless
    // --device names another path. Returns an exit code.
    int AddChip(const std::string& stateDir, const std::string& port, SimIdentity identity,
                bool virtualClock);
    // Saves a chip's state (when it has one and was used). False after a message.
    bool SaveChip(const SimChip& sim);
    // Chooses the platform: the recording of --replay, the one given by the embedding
    // program, the simulator or the system's. Returns an exit code.
    int StartPlatform();
    // Puts the recording of --record over the platform. Returns an exit code.
    int StartRecording();
    // Serves the recording of --replay, on a virtual clock. Returns an exit code.
    int StartReplay();
    // Ends a start that failed, so that Finish saves nothing. Returns `rc`.
    int Abandon(int rc);

    GlobalOptions options_;
    JsonLines* json_;
    nlohmann::json data_ = nlohmann::json::object();
    std::vector<DeviceIdentity> order_;
    const DeviceIdentity* identity_ = nullptr;
    VirtualClock virtualClock_;
    bool listOnly_ = false;
    SimIdentity simIdentity_{};
    bool simVirtualClock_ = false;
    bool lineEndedBoard_ = false;  // a board of a simulated line could not be attached
    int portsOnLine_ = 0;          // ports of a simulated line that still have boards
    std::vector<SimChip> chips_;
    std::unique_ptr<SimBench> bench_;
    std::unique_ptr<DevicePlatform> system_;
    DevicePlatform* base_ = nullptr;
    std::unique_ptr<SinglePathPlatform> single_;
    std::unique_ptr<TracingPlatform> tracer_;
    std::ofstream recordFile_;
    std::unique_ptr<RecorderPlatform> recorder_;
    std::unique_ptr<ReplayPlatform> replay_;
    // A replay never waits for real: it runs on a clock of its own, and the clock it found
    // is put back at the end.
    VirtualClock replayClock_;
    Clock* clockBeforeReplay_ = nullptr;
    bool finished_ = false;
};
