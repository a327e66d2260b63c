#pragma once
// One device run of a production line, as the run log keeps it: one JSON object a line,
// with a fixed set of keys that factory systems read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

struct RunRecord {
    std::chrono::system_clock::time_point time;  // when the run ended
    uint64_t seq = 0;                            // the station's count of device runs, from 1
    std::string device;                          // interface path
    std::optional<std::string> flashId;          // "EF4015"; none when it was not read
    std::string image;                           // program file name
    uint32_t length = 0;
    uint16_t checksum = 0;  // the program file's 16-bit checksum
    std::string sha256;     // of the bytes programmed (the serial included, when patched in)
    std::optional<std::string> serial;  // only when one was written and read back
    bool ok = false;
    std::string category;  // empty on a pass
    std::string message;   // the failing step's text; empty on a pass
    uint64_t durationMs = 0;
    std::string version;
};

// "2026-12-13T14:30:05.123Z"
std::string UtcMillisText(std::chrono::system_clock::time_point time);

// The record as one line of the log, ending with a newline. The line is plain ASCII
// (JSON escapes anything else), so it holds no newline of its own.
std::string RunRecordLine(const RunRecord& record);
