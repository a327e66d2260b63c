#pragma once
// Where a device's serial number goes: the EEPROM's serial string (string 3), written
// through the mailbox and read back; or the serial string of the image's parameter table,
// in the copy programmed into that one device.

#include <string>

// Writes `serial` (at most 31 characters) to the EEPROM's serial string and reads the
// record back. False with the reason when the chip reports no EEPROM, a transfer fails or
// the record read back differs. Opens and closes the device itself.
bool WriteSerialToEeprom(const std::string& serial, std::string& error);

// Puts `serial` (at most 32 characters, blank-filled) into the serial string of the
// parameter table in gFlashImage's first gImageLength bytes. False when the image holds
// no table.
bool PatchSerialIntoImage(const std::string& serial, std::string& error);
