// The Windows build's console event handler, called as the system calls it. Wine cannot
// send a console event to another process (GenerateConsoleCtrlEvent fails there), so the
// Ctrl+Break that an --all parent passes on to its children is delivered here directly.

#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>

#include "cli/ChildProcess.h"
#include "cli/ConsoleEvents.h"
#include "cli/StopSignals.h"
#include "isp/IspState.h"

namespace {

TEST(ConsoleEventsDeathTest, ASecondInterruptEndsTheProcessAtOnceWithItsCode) {
    EXPECT_EXIT(
        {
            OnConsoleControlEvent(CTRL_C_EVENT);
            OnConsoleControlEvent(CTRL_C_EVENT);
        },
        ::testing::ExitedWithCode(128 + SIGINT), "interrupted again: stopping at once");
}

// One process-wide state, so one test walks through it in order.
TEST(ConsoleEvents, CtrlBreakStopsTheRunOnceAndLaterEventsAreCountedForAnAllRun) {
    EXPECT_FALSE(OnConsoleControlEvent(CTRL_CLOSE_EVENT)) << "closing keeps the system's default";
    EXPECT_EQ(StopSignalCount(), 0);
    EXPECT_FALSE(gStopRequest);

    EXPECT_TRUE(OnConsoleControlEvent(CTRL_BREAK_EVENT));
    EXPECT_TRUE(gStopRequest);
    EXPECT_EQ(ReceivedStopSignal(), SIGTERM);  // the run then exits with 143
    EXPECT_EQ(StopSignalCount(), 1);

    // The same key press, once from the console and once passed on by the --all parent:
    // still the first interrupt, so the process goes on to protect the chip.
    EXPECT_TRUE(OnConsoleControlEvent(CTRL_BREAK_EVENT));
    EXPECT_EQ(StopSignalCount(), 1);

    // A parent of an --all run counts a further interrupt and lives on to pass it on.
    CountFurtherStopSignals();
    EXPECT_TRUE(OnConsoleControlEvent(CTRL_C_EVENT));
    EXPECT_EQ(StopSignalCount(), 2);
    EXPECT_EQ(LatestStopSignal(), SIGINT);
    EXPECT_EQ(ReceivedStopSignal(), SIGTERM);
}

// The command line of an --all child, split again by Windows: every argument comes back
// as it was, device paths with their backslashes among them.
TEST(ChildCommandLine, SplitsBackIntoTheSameArguments) {
    const std::vector<std::string> argv{
        "Z:\\bench tools\\quorvel-isp.exe",
        "--device",
        "\\\\?\\usb#vid_7c3d&pid_6012#1-3#{7a31c2e8-5b94-4d07-a6f3-1e82c950b47d}",
        "",
        "say \"hi\"",
        "C:\\ends in\\",
        "a\\\\\"b",
        "tab\there"};
    const std::string line = QuotedCommandLine(argv);
    int count = 0;
    const std::wstring wide(line.begin(), line.end());
    LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, static_cast<int>(argv.size())) << line;
    for (int i = 0; i < count; ++i) {
        const std::wstring arg(split[i]);
        EXPECT_EQ(std::string(arg.begin(), arg.end()), argv[i]) << "argument " << i << " of " << line;
    }
    LocalFree(split);
}

}  // namespace
