#pragma once
// The file of a recorded session: one JSON object per line. The first line names the
// session (tool version, command line, date, platform); every further line is one call of
// the device platform, in the order the run made them. Bytes are lower-case hex strings so
// a person can read and edit them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/DevicePlatform.h"

struct SessionHeader {
    std::string version;
    std::vector<std::string> command;
    std::string date;      // UTC, ISO 8601; informative only
    std::string platform;  // "libusb", "windows", "simulator" or "embedded"
};

// One call of the device platform and what it returned.
struct RecordedCall {
    enum class Kind { List, Open, Ioctl, Close };
    Kind kind = Kind::Ioctl;

    // List: the interface class (text form) and the paths found.
    std::string interfaceClass;
    std::vector<std::string> paths;
    // List and Ioctl: the result.
    bool ok = false;
    // Open: the path; Open, Ioctl, Close: the handle (kNoDeviceHandle: the open failed).
    std::string path;
    DeviceHandle handle = kNoDeviceHandle;
    // Open that failed: whether access was denied.
    bool denied = false;
    // Ioctl: the request and its answer. `out` is the output buffer after the call: the
    // data sent for a host-to-device request, the data received otherwise.
    uint32_t code = 0;
    std::vector<uint8_t> in;
    size_t outSize = 0;
    std::vector<uint8_t> out;
    size_t returned = SIZE_MAX;  // SIZE_MAX: the backend could not tell
    IoFailure failure = IoFailure::Refused;
};

// Lower-case hex of `size` bytes.
std::string LowerHex(const uint8_t* bytes, size_t size);
// The bytes of a hex string (either case); nothing when it is not an even run of digits.
std::optional<std::vector<uint8_t>> ParseHex(const std::string& text);

// The line of the header or of one call, without the newline.
std::string HeaderLine(const SessionHeader& header);
std::string CallLine(const RecordedCall& call);

// Reads a header or a call line. On a malformed line returns nothing and sets `error`.
std::optional<SessionHeader> ParseHeaderLine(const std::string& line, std::string& error);
std::optional<RecordedCall> ParseCallLine(const std::string& line, std::string& error);

// Today's date and time in UTC, "2026-12-12T17:30:00Z".
std::string UtcTimestamp();
