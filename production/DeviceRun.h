#pragma once
// One device of a production run: the Auto sequence on the device gDevice points at, the
// serial number (when the line gives them) and the record of it all for the run log.
// The program file is loaded (gFlashImage, gImageLength) before; the caller clears a stale
// Stop request and, after the run, appends the record to the log.

#include <cstdint>
#include <string>

#include "isp/IspOperations.h"
#include "production/RunRecord.h"

class SerialAllocator;

enum class SerialTarget { Eeprom, Image };

struct DeviceRunSettings {
    AutoOptions autoOptions;
    std::string imageName;  // the program file, for the log
    uint16_t checksum = 0;  // the program file's checksum
    // Serials to give each passed device, or none.
    SerialAllocator* serials = nullptr;
    SerialTarget serialIn = SerialTarget::Eeprom;
};

struct DeviceRunOutcome {
    RunRecord record;
    AutoResult autoResult;
    // The serial state could not be saved, or held no serial left: the line cannot go
    // on (every further device would fail the same way).
    bool serialsExhausted = false;
};

// Runs one device. `devicePath` and `seq` go into the record. Failure categories as
// FailureCategory gives them; "serial" when the serial could not be reserved, patched,
// written or read back (its serial is then given back for the next device).
DeviceRunOutcome RunProductionDevice(const DeviceRunSettings& settings, const std::string& devicePath,
                                     uint64_t seq, IspReporter& report);
