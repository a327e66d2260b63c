#include "isp/IspOperations.h"

#include <algorithm>

#include "chip/SpiFlash.h"
#include "device/QuorvelUsb.h"
#include "files/FlashImage.h"
#include "files/ReplaceFile.h"
#include "isp/FlashErase.h"
#include "isp/IspState.h"
#include "isp/RangeWorkers.h"

namespace {

// A range worker and the addresses it works on: programming covers start up to end, a
// check the addresses up to checkEnd (the end it is given is inclusive).
struct RangeJob {
    bool (*worker)(uint32_t start, uint32_t end, IspReporter& report);
    bool checksBytes;
};
constexpr RangeJob kBlankJob{BlankCheckRange, true};
constexpr RangeJob kProgramJob{ProgramRange, false};
constexpr RangeJob kVerifyJob{VerifyRange, true};

// Runs a job on its addresses. A check has none at all only when the byte one past an
// empty image lies outside the flash or the range: then there is nothing to check.
bool RunJob(const RangeJob& job, const WorkRange& range, IspReporter& report) {
    if (!job.checksBytes) return job.worker(range.start, range.end, report);
    if (range.checkEnd <= range.start) return true;
    return job.worker(range.start, static_cast<uint32_t>(range.checkEnd - 1), report);
}

bool RunWorkerFrame(bool assignRange, const char* startText, const char* successText,
                    const RangeJob& job, IspReporter& report, bool imageOnly = false) {
    report.ProcessInfo(startText);
    WorkRange range = CurrentWorkRange(assignRange);
    if (imageOnly) range.checkEnd = range.end;
    gDevice.OpenDevice();
    const bool ok = RunJob(job, range, report);
    if (ok) report.ProcessInfo(successText);
    gDevice.CloseDevice();
    return ok;
}

}  // namespace

WorkRange CurrentWorkRange(bool assignRange) {
    WorkRange range;
    range.start = assignRange ? gRangeStart : 0;
    range.end = range.start + gImageLength;
    uint64_t limit = FlashCapacityFor(gFlashId);
    if (assignRange) limit = std::min(limit, uint64_t{gRangeStart} + gRangeSize);
    const uint64_t imageEnd = uint64_t{range.start} + gImageLength;
    // The byte one past the image where it may be looked at; the image's own bytes always.
    range.checkEnd = imageEnd < limit ? imageEnd + 1 : imageEnd;
    return range;
}

void SetRange(bool assignRange, uint32_t startKb, uint32_t sizeKb) {
    if (!assignRange) {
        gRangeStart = 0;
        gRangeSize = 0x8000;
        return;
    }
    gRangeStart = startKb * 1024;
    gRangeSize = sizeKb * 1024;
}

uint16_t PageSizeFor(const uint8_t id[3]) { return id[0] == 0xC2 && id[1] == 0x22 ? 32 : 256; }

bool RunBlankCheck(bool assignRange, IspReporter& report) {
    return RunWorkerFrame(assignRange, "Start Blanking Check", "Blanking Success", kBlankJob,
                          report);
}

bool RunProgram(bool assignRange, IspReporter& report) {
    return RunWorkerFrame(assignRange, "Start Programming...", "Programming Success", kProgramJob,
                          report);
}

bool RunVerify(bool assignRange, IspReporter& report, VerifyExtent extent) {
    return RunWorkerFrame(assignRange, "Start Verifying Check", "Verifying Success", kVerifyJob,
                          report, extent == VerifyExtent::ImageOnly);
}

bool RunReadBack(IspReporter& report) {
    report.ProcessInfo("Read Flash data back");
    gDevice.OpenDevice();
    const bool ok = ReadBackFlash(0, 0x20000, report);
    if (ok) report.ProcessInfo("Read Flash content Success");
    gDevice.CloseDevice();
    return ok;
}

std::string LostDeviceText(bool gone) {
    return gone ? "USB device lost: it went away" : "USB device lost: it stopped answering";
}

std::optional<std::string> ProtectedFlashRefusal(const char* failText) {
    uint8_t status = 0;
    gDevice.OpenDevice();
    const bool read = FlashReadStatus(&status);
    gDevice.CloseDevice();
    if (!read || (status & 0x1C) == 0) return std::nullopt;
    return std::string(failText) + ": the flash is protected (status 0x" + HexByte(status) + ")";
}

bool SaveReadBackImage(const std::string& path, uint32_t length, std::string* error) {
    std::string reason;
    const bool ok = WriteFileReplacing(path, gReadBackImage.data(),
                                       std::min<uint32_t>(length, kFlashImageSize), reason,
                                       [] { return gStopRequest.load(); });
    if (!ok && error) *error = reason;
    return ok;
}

namespace {

constexpr uint8_t kProtectBits = 0x1C;
constexpr int kStatusWriteAttempts = 3;

// The failed step's cause: the device, once its link was lost during the run, else the
// message the step showed.
std::string CauseOf(const std::string& shown, size_t lossesBefore) {
    return gDevice.LinkLosses() == lossesBefore ? shown : LostDeviceText(gDevice.LastLossWasGone());
}

// Passes every text on and keeps the last status message, the one a failed step left.
class ShownTexts final : public IspReporter {
public:
    explicit ShownTexts(IspReporter& report) : report_(report) {}
    void ProcessInfo(const std::string& text) override {
        last_ = text;
        report_.ProcessInfo(text);
    }
    void ProcessAddress(const std::string& text) override { report_.ProcessAddress(text); }
    void StatusRegister(const std::string& text) override { report_.StatusRegister(text); }
    void Progress(IspStage stage, uint64_t done, uint64_t total) override { report_.Progress(stage, done, total); }
    void ProcessMessages() override { report_.ProcessMessages(); }
    const std::string& Last() const { return last_; }

private:
    IspReporter& report_;
    std::string last_;
};

// Records the failures of an Auto run, each with the message its step left.
struct StepLog {
    StepLog(const ShownTexts& shown, size_t lossesBefore) : shown(shown), lossesBefore(lossesBefore) {}
    void Fail(const char* step) { Fail(step, shown.Last()); }
    void Fail(const char* step, const std::string& text) { result.AddFailedStep(step, CauseOf(text, lossesBefore)); }

    const ShownTexts& shown;
    size_t lossesBefore;
    AutoResult result;
};

// One of the three range steps: skipped after a failure or a stop; a failure sets gIspFail.
void RunRangeStep(bool enabled, const char* step, const char* startText, const char* successText,
                  const RangeJob& job, const WorkRange& range, IspReporter& report,
                  StepLog& log) {
    if (!enabled || gIspFail || gStopRequest) return;
    report.ProcessInfo(startText);
    const bool programs = !job.checksBytes;
    if (programs) log.result.flashChanged = true;
    const bool ok = RunJob(job, range, report);
    if (gStopRequest) return;  // stopped, not failed
    gIspFail = !ok;
    if (ok) {
        report.ProcessInfo(successText);
        if (programs) log.result.imageWritten = true;
    } else {
        log.Fail(step);
    }
}

// Stops the device work of a run before anything is erased: the run goes on to protect
// the flash and leave ISP mode.
void Refuse(const char* step, const std::string& text, IspReporter& report, StepLog& log) {
    report.ProcessInfo(text);
    log.Fail(step);
    gIspFail = true;
}

// Clears the protection, then erases; the erase opens and closes the device itself.
void UnprotectAndErase(const AutoOptions& options, IspReporter& report, StepLog& log) {
    report.ProcessInfo("Clear Status register");
    if (!WriteStatusChecked(0x00)) {
        // A protected flash ignores erase and program: going on would report a run that
        // changed nothing.
        Refuse("unprotect", "Flash Unprotect Fail", report, log);
        return;
    }
    const EraseMode mode = options.assignRange ? EraseMode::AssignedSectors : EraseMode::WholeChip;
    log.result.flashChanged = true;
    if (!EraseFlash(mode, report) && !gStopRequest) log.Fail("erase");
}

}  // namespace

bool WriteStatusChecked(uint8_t value, std::optional<uint8_t>* finalStatus) {
    std::optional<uint8_t> lastRead;
    bool ok = false;
    for (int attempt = 0; attempt < kStatusWriteAttempts && !ok; ++attempt) {
        const bool sent = FlashWriteEnable() && FlashWriteStatus(value);
        // A write that did not take (a request refused, the flash busy, the latch lost)
        // is tried again; a flash that never finishes, or a device that no longer
        // answers, is not. Only a status read after this attempt's write counts.
        uint8_t status = 0;
        if (!WaitWhileBusy(1000, &status) || gDevice.LinkLost()) break;
        lastRead = status;
        ok = sent && (status & kProtectBits) == (value & kProtectBits);
    }
    if (finalStatus != nullptr) *finalStatus = lastRead;
    return ok;
}

bool RangeFitsFlash(const AutoOptions& options, uint32_t imageLength) {
    const uint64_t capacity = FlashCapacityFor(gFlashId);
    const uint64_t start = options.assignRange ? uint64_t{options.startKb} * 1024 : 0;
    if (start + imageLength > capacity) return false;
    return !options.assignRange || start + uint64_t{options.sizeKb} * 1024 <= capacity;
}

static_assert(kUnknownFlashLimit == kFlashImageSize,
              "a flash of unknown size is used up to the largest image, no further");

std::string RangeBeyondFlashText() {
    if (FlashCapacityKnown(gFlashId)) return "Range beyond flash size";
    return "Flash size unknown (ID " + HexByte(gFlashId[0]) + " " + HexByte(gFlashId[1]) + " " +
           HexByte(gFlashId[2]) + "): range beyond " + std::to_string(kUnknownFlashLimit / 1024) +
           " KB refused";
}

bool ImageFitsRange(const AutoOptions& options, uint32_t imageLength) {
    if (!options.assignRange) return true;
    const uint64_t size = uint64_t{options.sizeKb} * 1024;
    return size != 0 && imageLength <= size;
}

AutoResult RunAutoSequence(const AutoOptions& options, IspReporter& caller) {
    gIspFail = false;
    const LinkRunScope run(gDevice);
    const size_t lossesBefore = gDevice.LinkLosses();
    ShownTexts report(caller);
    StepLog log(report, lossesBefore);

    SetRange(options.assignRange, options.startKb, options.sizeKb);

    report.ProcessInfo("Enter ISP Mode");
    report.ProcessMessages();
    gDevice.OpenDevice();
    const bool inIspMode = !options.ispMode || SetIspMode(true);
    if (!inIspMode) log.Fail("isp-mode", "Enter ISP Mode Fail");
    const bool identified = FlashReadId();
    gPageSize = PageSizeFor(gFlashId);
    if (!inIspMode) {
        // A chip whose mode switch or ISP registers were not all set is not ready to be
        // erased and written: the run is failing already, so nothing is risked on it.
        gIspFail = true;
    } else if (!identified) {
        // Without the identification neither the page size nor the capacity is known.
        Refuse("flash-id", "Flash ID Read Fail", report, log);
    } else if (!RangeFitsFlash(options, gImageLength)) {
        // Past the capacity addresses wrap round to the start of the flash.
        Refuse("range", RangeBeyondFlashText(), report, log);
    } else if (!ImageFitsRange(options, gImageLength)) {
        Refuse("range", "Image larger than range", report, log);
    }
    const WorkRange range = CurrentWorkRange(options.assignRange);

    if (options.erase && !gIspFail && !gStopRequest) UnprotectAndErase(options, report, log);

    if (!gDevice.HasHandle()) gDevice.OpenDevice();
    RunRangeStep(options.blank, "blank", "Start Blanking Check", "Blanking Success",
                 kBlankJob, range, report, log);
    RunRangeStep(options.program, "program", "Start Programming", "Programming Success",
                 kProgramJob, range, report, log);
    RunRangeStep(options.verify, "verify", "Start Verifying Check", "Verifying Success",
                 kVerifyJob, range, report, log);

    FinishAutoRun(options.protect, options.ispMode, lossesBefore, report, log.result);
    return log.result;
}

void FinishAutoRun(bool protect, bool leaveIspMode, size_t lossesBefore, IspReporter& report,
                   AutoResult& result) {
    {
        // The chip is never left writable or stuck in ISP mode.
        LinkCleanupScope cleanup(gDevice);
        if (protect && !WriteStatusChecked(0xFF)) {
            report.ProcessInfo("Flash Protect Fail");
            result.AddFailedStep("protect", CauseOf("Flash Protect Fail", lossesBefore));
        }
        if (leaveIspMode && !LeaveIspMode())
            result.AddFailedStep("leave-isp-mode", CauseOf("Leave ISP Mode Fail", lossesBefore));
    }
    result.linkLost = gDevice.LinkLosses() != lossesBefore;
    result.linkGone = result.linkLost && gDevice.LastLossWasGone();
    gDevice.CloseDevice();

    result.stopped = gStopRequest;
    if (result.stopped) report.ProcessInfo("Stopped");
    result.success = !result.stopped && result.failedSteps.empty() && !gIspFail;
}
