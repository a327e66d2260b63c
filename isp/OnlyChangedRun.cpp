#include "isp/OnlyChangedRun.h"

#include <algorithm>
#include <functional>
#include <string>

#include "chip/SpiFlash.h"
#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "files/FlashImage.h"
#include "isp/FlashErase.h"
#include "isp/IspState.h"

namespace {

constexpr int kAttemptsPerBlock = 3;
constexpr int kReadyPolls = 10;

// Addresses [start, end).
struct Span {
    uint32_t start;
    uint32_t end;
};

// Joins runs of `unit`-byte pieces at ascending addresses into spans.
std::vector<Span> Spans(const std::vector<uint32_t>& pieces, uint32_t unit) {
    std::vector<Span> spans;
    for (uint32_t a : pieces) {
        if (!spans.empty() && spans.back().end == a) {
            spans.back().end = a + unit;
        } else {
            spans.push_back({a, a + unit});
        }
    }
    return spans;
}

struct BlockWalk {
    IspStage stage;
    const char* progressText;  // followed by the block address
    const char* failureText;   // followed by the failing address
    uint32_t blockBytes;
    // Looks at the `count` bytes read at `address`; returns the offset of the first bad
    // byte, or count when all are as they must be.
    std::function<uint32_t(uint32_t address, const uint8_t* bytes, uint32_t count)> check;
};

// Reads the spans block by block. A block that cannot be read or does not pass is looked
// at again, up to three times in all, before the walk fails at its address. Checks the
// Stop request between blocks; a stopped walk returns false without a message.
bool WalkBlocks(const BlockWalk& walk, const std::vector<Span>& spans, IspReporter& report) {
    uint64_t total = 0;
    for (const Span& s : spans) total += s.end - s.start;
    uint64_t done = 0;
    std::vector<uint8_t> buffer(walk.blockBytes);
    for (const Span& s : spans) {
        for (uint32_t b = s.start; b < s.end;) {
            const uint32_t count = std::min(walk.blockBytes, s.end - b);
            uint32_t bad = 0;
            bool passed = false;
            for (int attempt = 0; attempt < kAttemptsPerBlock && !passed; ++attempt) {
                if (gStopRequest) return false;
                // A fresh buffer for every read: a short read never passes as data.
                std::fill(buffer.begin(), buffer.end(), uint8_t{0});
                if (!FlashReadBlock(b, static_cast<uint16_t>(count), buffer.data())) {
                    bad = 0;
                    if (gDevice.LinkLost()) break;
                    continue;
                }
                report.ProcessAddress(walk.progressText + HexDigits6(b));
                report.ProcessMessages();
                bad = walk.check(b, buffer.data(), count);
                passed = bad == count;
            }
            if (!passed) {
                if (!gStopRequest) report.ProcessInfo(walk.failureText + HexDigits6(b + bad));
                return false;
            }
            b += count;
            done += count;
            report.Progress(walk.stage, done, total);
        }
    }
    return true;
}

// Offset of the first byte of `bytes` that differs from `expected`, or count.
uint32_t FirstDifference(const uint8_t* bytes, const uint8_t* expected, uint32_t count) {
    return static_cast<uint32_t>(std::mismatch(bytes, bytes + count, expected).first - bytes);
}

class OnlyChangedRun {
public:
    OnlyChangedRun(const AutoOptions& options, IspReporter& report, const FlashCosts& costs)
        : options_(options), report_(report), costs_(costs) {}

    OnlyChangedResult Run();

private:
    void Fail(const char* step) {
        result_.run.AddFailedStep(step);
        gIspFail = true;
    }
    bool Refuse(const char* step, const std::string& text) {
        report_.ProcessInfo(text);
        Fail(step);
        return false;
    }
    bool Proceed() const { return !gIspFail && !gStopRequest; }

    bool EnterAndIdentify();
    bool ReadSpan();
    void Update();
    bool Erase();
    bool BlankCheck();
    bool Program();
    bool Verify();
    // Runs one step when nothing failed or stopped before it; a failure names the step.
    void Step(const char* name, const char* startText, const char* successText, bool (OnlyChangedRun::*body)());

    const AutoOptions& options_;
    IspReporter& report_;
    FlashCosts costs_;
    OnlyChangedResult result_;
    SectorSpan span_;
    std::vector<uint8_t> old_, target_;
    bool unprotectTried_ = false;
};

bool OnlyChangedRun::EnterAndIdentify() {
    report_.ProcessInfo("Enter ISP Mode");
    report_.ProcessMessages();
    gDevice.OpenDevice();
    const bool inIspMode = !options_.ispMode || SetIspMode(true);
    const bool identified = inIspMode && FlashReadId();
    gPageSize = PageSizeFor(gFlashId);
    if (!inIspMode) {
        Fail("isp-mode");
        return false;
    }
    // Without the identification neither the page size nor the capacity is known.
    if (!identified) return Refuse("flash-id", "Flash ID Read Fail");
    if (!RangeFitsFlash(options_, gImageLength)) return Refuse("range", RangeBeyondFlashText());
    if (!ImageFitsRange(options_, gImageLength)) return Refuse("range", "Image larger than range");
    return true;
}

bool OnlyChangedRun::ReadSpan() {
    // A flash still busy with an earlier write answers reads with whatever it shifts out.
    if (!WaitWhileBusy(100)) {
        report_.ProcessInfo("Reading Fail at 0x" + HexDigits6(span_.first));
        return false;
    }
    old_.assign(span_.Bytes(), 0xFF);
    const BlockWalk walk{IspStage::ReadBack, "Reading Addr: 0x", "Reading Fail at 0x", costs_.blockBytes,
                         [this](uint32_t address, const uint8_t* bytes, uint32_t count) {
                             std::copy_n(bytes, count, old_.begin() + (address - span_.first));
                             return count;
                         }};
    return WalkBlocks(walk, {{span_.first, span_.end}}, report_);
}

bool OnlyChangedRun::Erase() {
    const ChangePlan& plan = result_.plan;
    bool ok = false;
    if (plan.chipErase) {
        ok = EraseFlash(EraseMode::WholeChip, report_);  // reports its own failure
        if (!gDevice.HasHandle()) gDevice.OpenDevice();
        return ok;
    }
    ok = EraseSectorList(plan.eraseSectors, report_);
    if (!ok && !gStopRequest) report_.ProcessInfo("Erase Flash Fail");
    return ok;
}

bool OnlyChangedRun::BlankCheck() {
    const std::vector<Span> spans = result_.plan.chipErase ? std::vector<Span>{{span_.first, span_.end}}
                                                           : Spans(result_.plan.eraseSectors, kSectorBytes);
    const BlockWalk walk{IspStage::BlankCheck, "Blanking Addr: 0x", "Blanking Fail at 0x", costs_.blockBytes,
                         [](uint32_t, const uint8_t* bytes, uint32_t count) {
                             return static_cast<uint32_t>(std::find_if(bytes, bytes + count,
                                                                       [](uint8_t v) { return v != 0xFF; }) -
                                                          bytes);
                         }};
    return WalkBlocks(walk, spans, report_);
}

bool OnlyChangedRun::Program() {
    const std::vector<uint32_t>& pages = result_.plan.programPages;
    const uint64_t total = uint64_t{gPageSize} * pages.size();
    uint64_t done = 0;
    for (const uint32_t address : pages) {
        if (gStopRequest) return false;
        report_.Progress(IspStage::Program, done, total);
        // The flash must have finished the page before: up to about 100 ms.
        const bool idle = WaitWhileBusy(11);
        const bool enabled = idle && FlashWriteEnable();
        report_.ProcessAddress(HexAddress(address));
        report_.ProcessMessages();
        const uint8_t* data = target_.data() + (address - span_.first);
        if (!enabled || !FlashProgramPage(address, gPageSize, data)) {
            report_.ProcessInfo("Programming Fail at " + HexAddress(address));
            return false;
        }
        const PollScope poll(gDevice);
        for (int i = 0; i < kReadyPolls; ++i) {
            CurrentClock().Sleep(1);
            if (SpiReady()) break;
        }
        done += gPageSize;
    }
    report_.Progress(IspStage::Program, total, total);
    return true;
}

bool OnlyChangedRun::Verify() {
    const BlockWalk walk{IspStage::Verify, "Verifying Addr: 0x", "Verifying Fail at 0x", costs_.blockBytes,
                         [this](uint32_t address, const uint8_t* bytes, uint32_t count) {
                             return FirstDifference(bytes, target_.data() + (address - span_.first), count);
                         }};
    return WalkBlocks(walk, Spans(result_.plan.programPages, gPageSize), report_);
}

void OnlyChangedRun::Step(const char* name, const char* startText, const char* successText,
                          bool (OnlyChangedRun::*body)()) {
    if (!Proceed()) return;
    if (startText != nullptr) report_.ProcessInfo(startText);
    const bool ok = (this->*body)();
    if (gStopRequest) return;  // stopped, not failed
    if (!ok) {
        Fail(name);
    } else if (successText != nullptr) {
        report_.ProcessInfo(successText);
    }
}

void OnlyChangedRun::Update() {
    report_.ProcessInfo("Clear Status register");
    unprotectTried_ = true;
    if (!WriteStatusChecked(0x00)) {
        // A protected flash ignores erase and program.
        Refuse("unprotect", "Flash Unprotect Fail");
        return;
    }
    const ChangePlan& plan = result_.plan;
    if (plan.chipErase || !plan.eraseSectors.empty()) {
        Step("erase", nullptr, nullptr, &OnlyChangedRun::Erase);
        Step("blank", "Start Blanking Check", "Blanking Success", &OnlyChangedRun::BlankCheck);
    }
    if (!plan.programPages.empty()) {
        Step("program", "Start Programming", "Programming Success", &OnlyChangedRun::Program);
        Step("verify", "Start Verifying Check", "Verifying Success", &OnlyChangedRun::Verify);
    }
}

OnlyChangedResult OnlyChangedRun::Run() {
    gIspFail = false;
    const LinkRunScope run(gDevice);
    const size_t lossesBefore = gDevice.LinkLosses();
    SetRange(options_.assignRange, options_.startKb, options_.sizeKb);
    const uint32_t start = options_.assignRange ? gRangeStart : 0;
    span_ = SectorsOf(start, gImageLength);

    if (EnterAndIdentify() && !gStopRequest) {
        report_.ProcessInfo("Start Reading Flash");
        const bool read = ReadSpan();
        if (!read && !gStopRequest) Fail("read");
        if (read && !gStopRequest) {
            result_.compared = true;
            target_ = TargetContent(old_, span_, gFlashImage, start, gImageLength);
            // A chip erase clears the whole part: of one whose size is unknown, more than
            // was read may lie past the span.
            const bool wholeFlash = FlashCapacityKnown(gFlashId) && span_.first == 0 &&
                                    span_.end >= FlashCapacityFor(gFlashId);
            result_.plan = PlanChanges(old_, target_, span_, gPageSize, wholeFlash, costs_);
            result_.alreadyHeld = result_.plan.NothingToDo();
            if (result_.alreadyHeld) {
                report_.ProcessInfo("The flash already holds the image");
            } else {
                Update();
            }
        }
    }

    if (!gDevice.HasHandle()) gDevice.OpenDevice();
    // The protection is written back only when it was cleared (or a clear was tried): a
    // flash that already held the image keeps its status untouched.
    FinishAutoRun(options_.protect && unprotectTried_, options_.ispMode, lossesBefore, report_, result_.run);
    return result_;
}

}  // namespace

OnlyChangedResult RunOnlyChangedSequence(const AutoOptions& options, IspReporter& report,
                                         const FlashCosts& costs) {
    return OnlyChangedRun(options, report, costs).Run();
}
