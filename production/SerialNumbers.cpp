/*
 * Hands out serial numbers once each, across processes. SerialSource turns a start value or a list
 * file into the serial at each index. SerialAllocator keeps a small text state file with how many
 * indexes were taken and which serials were given back. Every change goes through Update: it takes
 * the lock file beside the state, reads the whole state, applies one change and writes the whole
 * file back while the lock is still held, so two stations never read the same count. Open must run
 * before Reserve or GiveBack, since it sets the path and source that Load and Save use.
 */
#include "production/SerialNumbers.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "files/FileDescriptor.h"
#include "files/ReplaceFile.h"
#include "files/SystemIo.h"
#include "production/Sha256.h"

namespace {

// A serial number string record holds at most 31 characters.
constexpr size_t kMaxSerial = 31;
constexpr const char* kHeader = "quorvel-serials 1";

// A line of only spaces, tabs, CR or LF gives an empty string, which FromList skips.
std::string Trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Held for the life of one state update: other processes wait on it.
class StateLock {
public:
    // Locked() stays false when either the open or the wait for the lock fails; Update then
    // reports errno from that failure.
    explicit StateLock(const std::string& statePath)
        : fd_(OpenForAppending(statePath + ".lock")) {
        locked_ = fd_.get() >= 0 && LockDescriptorWaiting(fd_.get());
    }
    bool Locked() const { return locked_; }

private:
    FileDescriptor fd_;
    bool locked_ = false;
};

}  // namespace

std::optional<SerialSource> SerialSource::FromStart(const std::string& text, std::string& error) {
    // For "QVUA000001" the last non-digit is at index 3, so digits is 4: prefix "QVUA", width 6,
    // first 1. A text of only digits gives npos, and npos + 1 wraps to 0, so the whole text is the
    // number and the prefix is empty.
    const size_t digits = text.find_last_not_of("0123456789") + 1;  // npos + 1 == 0
    SerialSource source;
    source.prefix_ = text.substr(0, digits);
    source.width_ = text.size() - digits;
    // A width of 0 means there are no trailing digits. 19 decimal digits always fit in 64 bits, so
    // stoull below cannot go out of range.
    if (source.width_ == 0 || source.width_ > 19) {
        error = "'" + text + "' does not end with a number (as in QVUA000001)";
        return std::nullopt;
    }
    if (text.size() > kMaxSerial) {
        error = "'" + text + "' is longer than the 31 characters a serial holds";
        return std::nullopt;
    }
    source.first_ = std::stoull(text.substr(digits));
    return source;
}

std::optional<SerialSource> SerialSource::FromList(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot be opened";
        return std::nullopt;
    }
    SerialSource source;
    source.isList_ = true;
    // Duplicates are found on the trimmed text, so "A1" and " A1 " count as the same serial.
    std::set<std::string> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string serial = Trimmed(line);
        if (serial.empty()) continue;
        const std::string where = file + " line " + std::to_string(number) + ": ";
        if (serial.size() > kMaxSerial) {
            error = where + "'" + serial + "' is longer than the 31 characters a serial holds";
            return std::nullopt;
        }
        if (!seen.insert(serial).second) {
            error = where + "'" + serial + "' is listed twice";
            return std::nullopt;
        }
        source.list_.push_back(serial);
    }
    // A file of only blank lines is refused here, as is a read error part way through; reaching
    // the end of the file is not an error.
    if (in.bad() || source.list_.empty()) {
        error = file + (in.bad() ? ": cannot be read" : ": holds no serial");
        return std::nullopt;
    }
    return source;
}

std::optional<std::string> SerialSource::At(uint64_t index) const {
    if (isList_) {
        if (index >= list_.size()) return std::nullopt;
        return list_[index];
    }
    // With prefix QVUA, width 6 and first 1, index 4 gives "5", padded to "QVUA000005". With first
    // 999999 and index 1, "1000000" has 7 digits, so the source is used up. The second test
    // catches a sum that wrapped past 64 bits.
    const std::string number = std::to_string(first_ + index);
    if (number.size() > width_ || first_ + index < first_) return std::nullopt;
    return prefix_ + std::string(width_ - number.size(), '0') + number;
}

std::string SerialSource::Identity() const {
    // A counted source is named by its first serial. A list is named by the hash of all its
    // serials, each followed by a newline, so reordering or editing the list makes it another
    // source.
    if (!isList_) return "start " + *At(0);
    std::string all;
    for (const std::string& serial : list_) all += serial + "\n";
    return "list " + Sha256Hex(reinterpret_cast<const uint8_t*>(all.data()), all.size());
}

bool SerialAllocator::Load(State& state, std::string& error) const {
    std::ifstream in(path_, std::ios::binary);
    state = State{};
    // A missing file is a fresh state with nothing taken; Open then writes it with this source.
    if (!in) return true;  // no state yet: nothing taken
    std::string line;
    std::getline(in, line);
    if (line != kHeader) {
        error = path_ + ": not a serial state file";
        return false;
    }
    bool sourceSeen = false;
    while (std::getline(in, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // Each line is a key, one space and the value. A line without a space is a key with an
        // empty value, and an empty line (empty key) is skipped.
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "source") {
            if (value != source_->Identity()) {
                error = path_ + ": belongs to another batch of serials (" + value +
                        "); give another log, or remove the file to start anew";
                return false;
            }
            sourceSeen = true;
        } else if (key == "taken") {
            const char* end = value.data() + value.size();
            // from_chars must consume the whole value, so "12x" or "-1" is refused rather than
            // read as a partial number.
            if (value.empty() || std::from_chars(value.data(), end, state.taken).ptr != end) {
                error = path_ + ": unreadable line '" + line + "'";
                return false;
            }
        } else if (key == "free" && !value.empty()) {
            state.free.push_back(value);
        } else if (!key.empty()) {
            error = path_ + ": unknown line '" + line + "'";
            return false;
        }
    }
    // Only a file that names this same source is accepted, so the counts of another batch are
    // never continued.
    if (!sourceSeen) {
        error = path_ + ": names no source of serials";
        return false;
    }
    return true;
}

bool SerialAllocator::Save(const State& state, std::string& error) const {
    std::ostringstream text;
    // The source line is written from the current source on every save, so a file first created by
    // Open names its batch from the start.
    text << kHeader << "\nsource " << source_->Identity() << "\ntaken " << state.taken << "\n";
    for (const std::string& serial : state.free) text << "free " << serial << "\n";
    const std::string bytes = text.str();
    std::string reason;
    if (WriteFileReplacing(path_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                           reason))
        return true;
    error = path_ + ": " + reason;
    return false;
}

template <typename Change>
bool SerialAllocator::Update(Change change, std::string& error) {
    // The lock spans load, change and save. A change that returns false leaves the file untouched,
    // because nothing is saved.
    const StateLock lock(path_);
    if (!lock.Locked()) {
        error = path_ + ".lock: cannot be locked: " + std::generic_category().message(errno);
        return false;
    }
    State state;
    if (!Load(state, error)) return false;
    if (!change(state)) return false;
    return Save(state, error);
}

bool SerialAllocator::Open(const std::string& statePath, const SerialSource& source,
                           std::string& error) {
    path_ = statePath;
    source_ = source;
    // Writes the state back as read: proves now, before any device, that the file can be
    // written, and records the source in a new one.
    return Update([](State&) { return true; }, error);
}

std::optional<std::string> SerialAllocator::Reserve(std::string& error) {
    std::optional<std::string> serial;
    const bool ok = Update(
        [&](State& state) {
            // The lowest is by string comparison, which matches numeric order for a counted source
            // only because its width is fixed.
            if (!state.free.empty()) {
                // The lowest given back first, so the serials stay in order where they can.
                const auto lowest = std::min_element(state.free.begin(), state.free.end());
                serial = *lowest;
                state.free.erase(lowest);
                return true;
            }
            // state.taken is both the count of serials used and the index of the next one: with 3
            // taken, index 3 is the fourth serial. Returning false makes Update skip the save, and
            // the error set here is what Reserve reports.
            serial = source_->At(state.taken);
            if (!serial) {
                error = "no serial left: all " + std::to_string(state.taken) + " were given out";
                return false;
            }
            ++state.taken;
            return true;
        },
        error);
    if (!ok) return std::nullopt;
    return serial;
}

bool SerialAllocator::GiveBack(const std::string& serial, std::string& error) {
    return Update(
        [&](State& state) {
            // A serial already listed as free is not added twice, so giving the same serial back
            // again leaves the list as it was (the file is still rewritten).
            if (std::find(state.free.begin(), state.free.end(), serial) == state.free.end())
                state.free.push_back(serial);
            return true;
        },
        error);
}
