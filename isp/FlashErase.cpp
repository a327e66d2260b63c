#include "isp/FlashErase.h"

#include <string>
#include <vector>

#include "chip/SpiFlash.h"
#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "isp/IspState.h"

namespace {

constexpr int kEraseBusyReads = 1000;
constexpr uint32_t kSectorSize = 0x1000;

// Polls the busy bit; `label` gives the progress text for the i-th status read. A status
// that could not be read counts as busy: only a read that succeeded and shows the flash
// idle ends the wait.
template <typename Label>
bool PollBusyBit(IspReporter& report, Label label) {
    for (int i = 0; i < kEraseBusyReads; ++i) {
        uint8_t status = 0;
        const bool read = FlashReadStatus(&status);
        report.ProcessInfo(label(i));
        if (read) report.StatusRegister("Status Register: 0x" + HexByte(status));
        report.ProcessMessages();
        if (read && (status & 0x01) == 0) return true;
        if (gDevice.LinkLost()) return false;  // the busy bit can no longer be read
        CurrentClock().Sleep(10);
    }
    return false;
}

// Write enable and the erase command itself: an erase whose request was refused never
// started, whatever the status says afterwards.
template <typename Command>
bool StartErase(Command command) {
    return FlashWriteEnable() && command();
}

bool EraseWholeChip(IspReporter& report) {
    const std::string text = "Flash Erase All ";
    report.ProcessInfo(text);
    report.Progress(IspStage::Erase, 0, 0);
    if (!StartErase([] { return FlashEraseChip(); })) return false;
    CurrentClock().Sleep(10);
    // One more full stop every 20 reads, starting over after nine.
    return PollBusyBit(report, [&](int i) { return text + std::string((i / 20) % 10, '.'); });
}

// Every sector that holds a byte of the assigned range. A range that starts inside a
// sector is stepped from that sector's start: stepping from the range's start would miss
// the sector that holds the range's last bytes.
bool EraseSectors(IspReporter& report) {
    std::vector<uint32_t> addresses;
    const uint64_t end = uint64_t{gRangeStart} + gRangeSize;
    for (uint64_t a = gRangeStart - gRangeStart % kSectorSize; a < end; a += kSectorSize)
        addresses.push_back(static_cast<uint32_t>(a));
    return EraseSectorList(addresses, report);
}

}  // namespace

bool WaitWhileBusy(int maxReads, uint8_t* lastStatus) {
    for (int i = 0; i < maxReads; ++i) {
        uint8_t status = 0;
        const bool read = FlashReadStatus(&status);
        if (read && lastStatus != nullptr) *lastStatus = status;
        if (read && (status & 0x01) == 0) return true;
        if (gDevice.LinkLost()) return false;
        CurrentClock().Sleep(10);
    }
    return false;
}

bool EraseFlash(EraseMode mode, IspReporter& report) {
    gDevice.OpenDevice();
    const bool ok = mode == EraseMode::WholeChip ? EraseWholeChip(report) : EraseSectors(report);
    gDevice.CloseDevice();
    if (!ok && !gStopRequest) {
        report.ProcessInfo("Erase Flash Fail");
        gIspFail = true;
    }
    return ok;
}

// The first sector that cannot be started or whose busy wait runs out ends the erase: a
// flash that stays busy would otherwise cost the whole wait again on every further
// sector. A stop before the last sector leaves them partly erased: not a success.
bool EraseSectorList(const std::vector<uint32_t>& addresses, IspReporter& report) {
    report.ProcessInfo("Flash Sector Erase");
    const uint64_t total = addresses.size();
    uint64_t done = 0;
    for (const uint32_t address : addresses) {
        if (gStopRequest) break;
        report.Progress(IspStage::Erase, done, total);
        if (!StartErase([address] { return FlashEraseSector(address); })) return false;
        CurrentClock().Sleep(10);
        const std::string text = "Flash Sector Erase: 0x " + HexDigits6(address);
        if (!PollBusyBit(report, [&](int) { return text; })) return false;
        ++done;
    }
    report.Progress(IspStage::Erase, done, total);
    return done == total;
}
