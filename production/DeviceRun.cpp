#include "production/DeviceRun.h"

#include <vector>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "chip/SpiFlash.h"
#include "device/Clock.h"
#include "files/FlashImage.h"
#include "production/FailureCategory.h"
#include "production/SerialNumbers.h"
#include "production/SerialTargets.h"
#include "production/Sha256.h"
#include "version/BuildVersion.h"

namespace {

// Passes everything on and keeps the last status text: the failing step's message.
class LastTextReporter final : public IspReporter {
public:
    explicit LastTextReporter(IspReporter& next) : next_(next) {}
    void ProcessInfo(const std::string& text) override {
        last = text;
        next_.ProcessInfo(text);
    }
    void ProcessAddress(const std::string& text) override { next_.ProcessAddress(text); }
    void StatusRegister(const std::string& text) override { next_.StatusRegister(text); }
    void Progress(IspStage stage, uint64_t done, uint64_t total) override {
        next_.Progress(stage, done, total);
    }
    void ProcessMessages() override { next_.ProcessMessages(); }
    std::string last;

private:
    IspReporter& next_;
};

// The image bytes a device is given, kept aside while a serial is patched into the copy,
// and put back afterwards so the next device starts from the program file's bytes.
class ImageRestore {
public:
    ImageRestore() : saved_(gFlashImage, gFlashImage + kFlashImageSize), length_(gImageLength) {}
    ~ImageRestore() {
        std::memcpy(gFlashImage, saved_.data(), saved_.size());
        gImageLength = length_;
    }

private:
    std::vector<uint8_t> saved_;
    uint32_t length_;
};

std::string FlashIdText() {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", gFlashId[0], gFlashId[1], gFlashId[2]);
    return text;
}

void Fail(RunRecord& record, const std::string& category, const std::string& message) {
    record.ok = false;
    record.category = category;
    record.message = message;
}

}  // namespace

DeviceRunOutcome RunProductionDevice(const DeviceRunSettings& settings, const std::string& devicePath,
                                     uint64_t seq, IspReporter& report) {
    DeviceRunOutcome outcome;
    RunRecord& record = outcome.record;
    const uint64_t startMicros = CurrentClock().NowMicros();
    record.seq = seq;
    record.device = devicePath;
    record.image = settings.imageName;
    record.length = gImageLength;
    record.checksum = settings.checksum;
    record.version = ProjectVersion();

    // A serial is reserved (on disk) before any device gets it.
    std::optional<std::string> serial;
    std::string serialError;
    if (settings.serials) {
        serial = settings.serials->Reserve(serialError);
        outcome.serialsExhausted = !serial;
    }
    const ImageRestore restore;
    bool serialOk = !settings.serials || serial.has_value();
    if (serial && settings.serialIn == SerialTarget::Image)
        serialOk = PatchSerialIntoImage(*serial, serialError);
    record.sha256 = Sha256Hex(gFlashImage, gImageLength);

    gFlashId[0] = gFlashId[1] = gFlashId[2] = 0;
    LastTextReporter texts(report);
    if (serialOk) {
        outcome.autoResult = RunAutoSequence(settings.autoOptions, texts);
        // Only an identification that was read is logged as one.
        if (gFlashId[0] != 0 || gFlashId[1] != 0 || gFlashId[2] != 0)
            record.flashId = FlashIdText();
    }
    const AutoResult& result = outcome.autoResult;
    record.ok = serialOk && result.success;
    if (!serialOk) {
        Fail(record, "serial", serialError);
    } else if (!result.success) {
        Fail(record, FailureCategory(result), texts.last);
    } else if (serial && settings.serialIn == SerialTarget::Eeprom &&
               !WriteSerialToEeprom(*serial, serialError)) {
        // Only a device that verified gets its serial.
        Fail(record, "serial", serialError);
    }
    if (serial && record.ok) {
        record.serial = serial;
    } else if (serial) {
        // The next device takes it; should the give-back fail, the serial is only lost.
        std::string ignored;
        settings.serials->GiveBack(*serial, ignored);
    }
    record.time = std::chrono::system_clock::now();
    record.durationMs = (CurrentClock().NowMicros() - startMicros) / 1000;
    return outcome;
}
