#include "chip/I2cMaster.h"

#include <algorithm>
#include <array>

#include "chip/Registers.h"
#include "chip/RequestCheck.h"

namespace {
constexpr uint8_t kI2cBank = 14;

constexpr int kRegControl = 0x10;
constexpr int kRegSetup = 0x11;
constexpr int kRegTransmit = 0x12;
constexpr int kRegReceive = 0x13;
constexpr int kRegCommand = 0x14;

// Values of register 0x10: bit 7 always, bit 6 start, bit 5 stop, bit 4 "last byte".
constexpr uint8_t kStart = 0xC0;
constexpr uint8_t kStop = 0xA0;
constexpr uint8_t kAckNext = 0x80;
constexpr uint8_t kNackNext = 0x90;
constexpr uint8_t kStatusDone = 0x01;
constexpr uint8_t kStatusNack = 0x08;

constexpr uint8_t kCommandTransmit = 0x01;
constexpr uint8_t kCommandReceive = 0x03;
constexpr uint8_t kSetupValue = 0x04;

constexpr int kDonePolls = 20;
constexpr int kAddressAttempts = 10;

// Start plus address, up to ten times with no stop between (a repeated start). A
// refused request ends the phase at once: after a start that did not go out, the address
// would reach the slave as a data byte of the transfer before and be stored.
bool AddressPhase(uint8_t address) {
    for (int attempt = 0; attempt < kAddressAttempts; ++attempt) {
        const RequestCheck check;
        if (!I2CStart()) return false;
        const bool acknowledged = I2CSendByte(address);
        if (!check.AllSucceeded()) return false;
        if (acknowledged) return true;
    }
    return false;
}

// Sends the bytes; only the address phases decide a transfer, so these acknowledges are
// not examined. A byte with a refused request ends the sending: the bytes after it would
// land one register early.
bool SendAll(uint8_t count, const uint8_t* bytes) {
    for (int i = 0; i < count; ++i) {
        const RequestCheck check;
        I2CSendByte(bytes[i]);
        if (!check.AllSucceeded()) return false;
    }
    return true;
}

// Receives `count` bytes, the last one not acknowledged. False at the first that could
// not be read.
bool ReceiveAll(uint8_t count, uint8_t* dest) {
    for (int i = 0; i < count; ++i) {
        if (!I2CReceiveByte(i == count - 1, &dest[i])) return false;
    }
    return true;
}

// The write part of every transfer; on a silent slave, or a refused request, it stops
// the bus.
bool BeginWrite(uint8_t address, uint8_t count, const uint8_t* bytes) {
    if (!AddressPhase(address) || !SendAll(count, bytes)) {
        I2CStop();
        return false;
    }
    return true;
}

// The read part of every transfer. The bytes reach `dest` only when the whole transfer
// succeeded: a transfer with a refused request gives no value, not some of its bytes.
bool FinishRead(uint8_t address, uint8_t count, uint8_t* dest, const RequestCheck& check) {
    if (!AddressPhase(static_cast<uint8_t>(address | 0x01))) {
        I2CStop();
        return false;
    }
    std::array<uint8_t, 256> bytes{};
    std::copy_n(dest, count, bytes.begin());
    const bool received = ReceiveAll(count, bytes.data());
    I2CStop();
    if (!received || !check.AllSucceeded()) return false;
    std::copy_n(bytes.begin(), count, dest);
    return true;
}
}  // namespace

bool I2CMasterSetup() {
    // Without the bank the set-up value would land in another bank.
    return SelectBank(kI2cBank) && WriteRegister(kRegSetup, kSetupValue);
}

bool I2CStart() { return WriteRegister(kRegControl, kStart); }

bool I2CStop() { return WriteRegister(kRegControl, kStop); }

bool I2CWaitDone() {
    const PollScope poll(gDevice);
    for (int i = 0; i < kDonePolls; ++i) {
        uint8_t status = 0;
        // A failed read is "not done"; the wait still ends after twenty polls.
        if (ReadRegister(kRegControl, &status) && (status & kStatusDone) != 0) return true;
    }
    return false;
}

bool I2CSendByte(uint8_t byte) {
    const RequestCheck check;
    WriteRegister(kRegCommand, kCommandTransmit);
    WriteRegister(kRegTransmit, byte);
    const bool done = I2CWaitDone();
    uint8_t status = 0;
    // Without a status byte there is no acknowledge to believe in.
    const bool read = ReadRegister(kRegControl, &status);
    return check.AllSucceeded() && done && read && (status & kStatusNack) == 0;
}

bool I2CReceiveByte(bool last, uint8_t* dest) {
    const RequestCheck check;
    WriteRegister(kRegControl, last ? kNackNext : kAckNext);
    WriteRegister(kRegCommand, kCommandReceive);
    const bool done = I2CWaitDone();
    // A byte the master never finished receiving, or asked for with a refused request,
    // is whatever the receive register held before.
    uint8_t value = 0;
    if (!ReadRegister(kRegReceive, &value) || !done || !check.AllSucceeded()) return false;
    *dest = value;
    return true;
}

bool I2CWriteRegisters(uint8_t address, uint8_t reg, uint8_t count, const uint8_t* data) {
    if (count > 0 && data == nullptr) return false;
    const RequestCheck check;
    if (!BeginWrite(address, 1, &reg)) return false;
    SendAll(count, data);
    I2CStop();
    return check.AllSucceeded();
}

bool I2CReadRegisters(uint8_t address, uint8_t reg, uint8_t count, uint8_t* dest) {
    if (count > 0 && dest == nullptr) return false;
    const RequestCheck check;
    if (!BeginWrite(address, 1, &reg)) return false;
    return FinishRead(address, count, dest, check);
}

bool I2CWriteCommandData(uint8_t address, uint8_t commandLength, const uint8_t* command,
                         uint8_t dataLength, const uint8_t* data) {
    if ((commandLength > 0 && command == nullptr) || (dataLength > 0 && data == nullptr)) {
        return false;
    }
    const RequestCheck check;
    if (!BeginWrite(address, commandLength, command)) return false;
    SendAll(dataLength, data);
    I2CStop();
    return check.AllSucceeded();
}

bool I2CReadCommandData(uint8_t address, uint8_t commandLength, const uint8_t* command,
                        uint8_t dataLength, uint8_t* dest) {
    if ((commandLength > 0 && command == nullptr) || (dataLength > 0 && dest == nullptr)) {
        return false;
    }
    const RequestCheck check;
    if (!BeginWrite(address, commandLength, command)) return false;
    return FinishRead(address, dataLength, dest, check);
}
