/*
 * Puts a serial on a device in one of two ways. The first writes the EEPROM's serial string
 * through the system-parameter mailbox and reads the record back in chunks. The second overwrites
 * the serial field of the parameter table found inside the global flash image buffer. The EEPROM
 * path checks the option block first and compares the whole record read back, count byte included.
 */
#include "production/SerialTargets.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "chip/Mailbox.h"
#include "files/FlashImage.h"
#include "files/ParameterTable.h"

namespace {

constexpr uint8_t kItemSerialRead = kSysParaItemString1 + 0x08 + 0x01;  // string 3, to the host
constexpr int kSerialString = 3;
constexpr uint8_t kEepromPresent = 0x80;  // option block byte 3
constexpr uint32_t kSerialTableString = 2;

// The string record of string 3 as the chip holds it: count byte, then the characters.
bool ReadSerialRecord(size_t size, std::vector<uint8_t>& record) {
    record.assign(size, 0);
    // The record is read in pieces of at most 8 bytes, piece k starting at byte 8k. For an 11-byte
    // record (a 10-character serial plus its count byte), piece 0 is 8 bytes and piece 1 is 3.
    for (size_t k = 0; 8 * k < size; ++k) {
        const uint8_t length = static_cast<uint8_t>(std::min<size_t>(8, size - 8 * k));
        if (!SysParaTransfer(kSysParaCommand, kItemSerialRead, static_cast<uint8_t>(k), length,
                             record.data() + 8 * k))
            return false;
    }
    return true;
}

}  // namespace

bool WriteSerialToEeprom(const std::string& serial, std::string& error) {
    if (serial.size() > 31) {
        error = "serial '" + serial + "' is longer than 31 characters";
        return false;
    }
    uint8_t option[4] = {};
    if (!ReadSysPara(option)) {
        error = "the option block could not be read";
        return false;
    }
    if ((option[3] & kEepromPresent) == 0) {
        error = "the device has no EEPROM for its serial number";
        return false;
    }
    if (!SetSysString(kSerialString, serial)) {
        error = "the serial number could not be written";
        return false;
    }
    std::vector<uint8_t> record;
    // Only serial.size() + 1 bytes are read back, so the count byte must equal the length and
    // every character must match.
    if (!ReadSerialRecord(serial.size() + 1, record)) {
        error = "the serial number could not be read back";
        return false;
    }
    const std::string back(record.begin() + 1, record.end());
    if (record[0] != serial.size() || back != serial) {
        error = "the serial number read back differs";
        return false;
    }
    return true;
}

bool PatchSerialIntoImage(const std::string& serial, std::string& error) {
    if (serial.size() > kTableStringSize) {
        error = "serial '" + serial + "' is longer than the table's 32 characters";
        return false;
    }
    const uint32_t length = std::min(gImageLength, kFlashImageSize);
    // The image is searched byte by byte from the start, and the first signature match wins. The
    // length test keeps length - kTableSize from wrapping when the image is shorter than a table.
    for (uint32_t p = 0; length >= kTableSize && p <= length - kTableSize; ++p) {
        if (std::memcmp(gFlashImage + p, kTableSignature, kSignatureMatchLength) != 0) continue;
        uint8_t* field = gFlashImage + p + kTableStringOffset + kSerialTableString * kTableStringSize;
        // The field is blank-filled before the copy, so a shorter serial leaves nothing of the old
        // one behind.
        std::memset(field, ' ', kTableStringSize);
        std::memcpy(field, serial.data(), serial.size());
        return true;
    }
    error = "the image holds no parameter table for the serial number";
    return false;
}
