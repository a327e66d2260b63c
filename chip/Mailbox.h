#pragma once
// The command mailbox of register bank 0: system-parameter transfers (option block, VID,
// PID, the three USB strings kept in the chip's EEPROM) and HID key commands.
//
// Each transfer opens the device, selects bank 0, writes the data registers (0x93 up,
// writes only), the item (0x91), the index (0x92) and the command (0x90), polls 0x90 for
// the completion code after a 10 ms wait before every read, then reads the data
// registers (reads) or writes 0 to 0x90 (writes), and closes the device. Results say
// whether the completion code came and the data got through.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint8_t kSysParaCommand = 0x10;
inline constexpr uint8_t kSysParaItemOptionRead = 0x21;
inline constexpr uint8_t kSysParaItemOptionWrite = 0x20;
inline constexpr uint8_t kSysParaItemVid = 0x08;
inline constexpr uint8_t kSysParaItemPid = 0x0A;
inline constexpr uint8_t kSysParaItemString1 = 0x10;  // strings 2 and 3: 0x14, 0x18
inline constexpr int kSysParaMaxLength = 8;

// One mailbox transfer of `length` (0..8) bytes; item bit 0 set reads into `data`, clear
// writes from it. The command is written only when the bank, data, item and index writes
// all went through; otherwise nothing more is sent. The data registers are read also when
// the completion code never came (a byte whose read fails stays as it was). True only
// when the command completed and every request of the transfer, but the completion
// polls, succeeded. A longer length is refused (false, nothing sent).
bool SysParaTransfer(uint8_t command, uint8_t item, uint8_t index, uint8_t length, uint8_t* data);

// The 4-byte option block.
bool ReadSysPara(uint8_t* block);
bool SetSysPara(const uint8_t* block);

enum class SysId { Vendor, Product };
// A string record holds a count byte and at most this many characters.
inline constexpr size_t kSysStringMaxChars = 31;
// The first four characters of `text`, one byte each, padded with zero bytes.
bool SetSysId(SysId which, const std::string& text);
// String 1 (manufacturer), 2 (model name) or 3 (serial number): its record (count byte,
// at most 31 characters) in 8-byte blocks, 50 ms after each; the first block that fails
// ends it. Another number is refused.
bool SetSysString(int number, const std::string& text);

// The HID key command with one key code; true when the chip reported it done.
bool SendHidKey(uint8_t code);
