// What an Auto run says at a glance: its first cause (a lost device before the failures it
// caused), how far the flash got, and the verdict the window shows from them.

#include <algorithm>

#include "IspFixture.h"
#include "isp/AutoVerdict.h"
#include "isp/IspOperations.h"

namespace {

// The protect write: request 0x80 with exactly {0x01, 0xFF}.
bool IsProtectWrite(const SimRequest& r) {
    return r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0x01, 0xFF};
}

// Same runner as the sequence tests; these tests check the cause and flash-state flags in
// AutoResult and the verdict VerdictOf builds from them.
class AutoVerdictTest : public IspFixture {
protected:
    AutoResult Run(const AutoOptions& options = {}) { return RunAutoSequence(options, report); }
};

// A clean run changes the flash, writes the image, names no cause, and gives Passed with "PASS".
TEST_F(AutoVerdictTest, AWholeRunPasses) {
    LoadImage(Pattern(0x2000));
    const AutoResult result = Run();
    EXPECT_TRUE(result.flashChanged);
    EXPECT_TRUE(result.imageWritten);
    EXPECT_EQ(result.firstCause, "");
    const AutoVerdict verdict = VerdictOf(result);
    EXPECT_EQ(verdict.outcome, RunOutcome::Passed);
    EXPECT_EQ(verdict.text, "PASS");
}

// An unplug while programming ends on "Flash Protect Fail"; the cause named first is the
// device that went.
TEST_F(AutoVerdictTest, AnUnplugIsTheFirstCauseNotTheProtectFailureAfterIt) {
    LoadImage(Pattern(0x8000));
    report.onPump = [&](size_t) {
        if (!PageData().empty() && sim->Present()) sim->Unplug();
    };
    const AutoResult result = Run();
    ASSERT_EQ(report.LastInfo(), "Flash Protect Fail");
    EXPECT_EQ(result.failedStep, "program");
    EXPECT_EQ(result.firstCause, "USB device lost: it went away");
    // Flash changed but image not written: the verdict appends the incomplete-image note to the
    // cause.
    EXPECT_TRUE(result.flashChanged);
    EXPECT_FALSE(result.imageWritten);
    const AutoVerdict verdict = VerdictOf(result);
    EXPECT_EQ(verdict.outcome, RunOutcome::Failed);
    EXPECT_EQ(verdict.text,
              "FAIL: USB device lost: it went away; the flash holds an incomplete image: run Auto again");
}

// The wedge starts one call after the first pump that shows "Start Verifying Check", so the image
// is written and the verdict carries only the cause.
TEST_F(AutoVerdictTest, AWedgedDeviceIsNamedAsOneThatStoppedAnswering) {
    LoadImage(Pattern(0x4000));
    bool wedged = false;
    report.onPump = [&](size_t) {
        if (!wedged && report.LastInfo() == "Start Verifying Check") {
            wedged = true;
            sim->WedgeFromCall(sim->Calls() + 1);
        }
    };
    const AutoResult result = Run();
    ASSERT_TRUE(wedged);
    EXPECT_EQ(result.failedStep, "verify");
    EXPECT_EQ(result.firstCause, "USB device lost: it stopped answering");
    EXPECT_TRUE(result.imageWritten);
    EXPECT_EQ(VerdictOf(result).text, "FAIL: USB device lost: it stopped answering");
}

// A step that fails on its own keeps its own message as the cause, even when a later
// step fails too.
TEST_F(AutoVerdictTest, AFailedStepIsNamedByTheMessageItShowed) {
    // Verify fails at the changed byte, and every protect write is refused; the cause stays the
    // verify message, not the later protect failure.
    LoadImage(Pattern(2048));
    sim->CorruptReadByteAt(0x000456, 0x01);
    sim->FailRequestsMatching(IsProtectWrite);
    AutoOptions options;
    options.blank = false;
    const AutoResult result = Run(options);
    EXPECT_EQ(result.failedSteps, (std::vector<std::string>{"verify", "protect"}));
    EXPECT_EQ(report.LastInfo(), "Flash Protect Fail");
    EXPECT_EQ(result.firstCause, "Verifying Fail at 0x000456");
    EXPECT_EQ(VerdictOf(result).text, "FAIL: Verifying Fail at 0x000456");
}

// A size 0 range refuses the image before anything changes, so the verdict is just the cause.
TEST_F(AutoVerdictTest, ARefusedRangeIsNamedAndNothingChanged) {
    LoadImage(Pattern(0x3000));
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 64;
    options.sizeKb = 0;
    const AutoResult result = Run(options);
    EXPECT_EQ(result.firstCause, "Image larger than range");
    EXPECT_FALSE(result.flashChanged);
    EXPECT_EQ(VerdictOf(result).text, "FAIL: Image larger than range");
    EXPECT_EQ(StoredRangeNote(64, 0),
              "the stored range is start 64 KB, size 0 KB; it is set in the engineering view "
              "(quorvel-isp-tool --engineering)");
}

// One Stop point and the verdict it must give.
struct StopCase {
    const char* name;
    const char* stopAt;  // the first pump showing this text raises the Stop
    RunOutcome outcome;
    const char* text;
};

// gtest prints a parameter through PrintTo; the name keeps failure output short.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class AutoStopVerdictTest : public AutoVerdictTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(AutoStopVerdictTest, SaysHowFarTheFlashGot) {
    LoadImage(Pattern(0x8000));
    report.onPump = [&](size_t) {
        // rfind from 0 is a prefix test, so "Flash Erase All" matches the erase text with its
        // trailing space.
        if (!gStopRequest && report.LastInfo().rfind(GetParam().stopAt, 0) == 0) gStopRequest = true;
    };
    const AutoResult result = Run();
    ASSERT_TRUE(result.stopped);
    EXPECT_EQ(report.LastInfo(), "Stopped");
    const AutoVerdict verdict = VerdictOf(result);
    EXPECT_EQ(verdict.outcome, GetParam().outcome);
    EXPECT_EQ(verdict.text, GetParam().text);
}

// Before the erase, the flash is unchanged (Stopped); during the erase or programming it is
// Incomplete; during verify the image is written but unverified, still Stopped.
INSTANTIATE_TEST_SUITE_P(
    Stops, AutoStopVerdictTest,
    ::testing::Values(
        StopCase{"BeforeTheErase", "Enter ISP Mode", RunOutcome::Stopped, "STOPPED: the flash was not changed"},
        StopCase{"DuringTheErase", "Flash Erase All", RunOutcome::Incomplete,
                 "STOPPED: the flash holds an incomplete image: run Auto again"},
        StopCase{"DuringProgramming", "Start Programming", RunOutcome::Incomplete,
                 "STOPPED: the flash holds an incomplete image: run Auto again"},
        StopCase{"DuringVerify", "Start Verifying Check", RunOutcome::Stopped,
                 "STOPPED: the image was written but not verified: run Auto again"}),
    [](const auto& info) { return std::string(info.param.name); });

// With both flags true the text adds the wait for protection and leaving ISP mode; with both false
// only the wait for the step under way.
TEST(StoppingText, SaysWhatTheStopStillWaitsFor) {
    EXPECT_EQ(StoppingText(true, true),
              "Stopping... waiting for the step under way to end (an erase cannot be cut short: up to about "
              "10 s), then for the flash to be protected and ISP mode left");
    EXPECT_EQ(StoppingText(false, false),
              "Stopping... waiting for the step under way to end (an erase cannot be cut short: up to about 10 s)");
}

}  // namespace
