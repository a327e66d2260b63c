// The built window program as a child process: what it does with its command line before
// any window opens. Every case here ends without a window; a fault that opened one instead
// would leave the program running until the test's time limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "../cli/ToolProcess.h"
#include "sim/SimStateLock.h"
#include "ui/WindowCommandLine.h"
#include "version/BuildVersion.h"

namespace {

namespace fs = std::filesystem;

class WindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::path(::testing::TempDir()) /
                ("window-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    ToolResult Run(const std::vector<std::string>& args) {
        return RunTool(QUORVEL_WINDOW_PROGRAM, args, work_);
    }
    fs::path work_;
};

TEST_F(WindowProcessTest, HelpAndVersionNeedNoDisplay) {
    // A platform that needs an X server, and none to be had: Qt must not start at all.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const ToolResult help = Run({"--sim", "--help"});
    const ToolResult version = Run({"--version"});
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    EXPECT_EQ(help.rc, 0) << help.err;
    EXPECT_EQ(help.out, WindowHelpText());
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(version.rc, 0) << version.err;
    EXPECT_EQ(version.out, VersionText("quorvel-isp-tool"));
    EXPECT_EQ(version.err, "");
}

TEST_F(WindowProcessTest, UsageErrorsEndWithCodeTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--nonsense"}, {"--sim", "extra"}, {"--sim-state"}, {"--sim", "--sim-state", "x"}}) {
        const ToolResult r = Run(args);
        EXPECT_EQ(r.rc, 2) << args.front();
        EXPECT_EQ(r.out, "") << args.front();
        EXPECT_EQ(r.err.rfind("quorvel-isp-tool: ", 0), 0u) << r.err;
    }
}

TEST_F(WindowProcessTest, QtsOwnOptionsStillReachQt) {
    // The window would open on this platform; Qt refuses it, which shows the option got
    // past the program's own command line and into QApplication.
    const ToolResult r = Run({"-platform", "nosuchplatform", "--sim"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.rc, 2) << r.err;
    EXPECT_NE(r.err.find("nosuchplatform"), std::string::npos) << r.err;
}

// Waits (up to 20 s) until `done` holds.
template <typename Condition>
bool WaitFor(Condition done) {
    for (int i = 0; i < 2000 && !done(); ++i) ::usleep(10'000);
    return done();
}

// A window that cannot start says why on stderr, then in a message box that waits for the
// user (here, for a signal to close it) before the program ends with the failure's code;
// no window opens.
TEST_F(WindowProcessTest, AStateDirectoryInUseOrUnreadableSaysWhyInAMessageBox) {
    const fs::path state = work_ / "chip";
    const auto failsWith = [&](int rc, const std::string& reason) {
        ToolProcess window(QUORVEL_WINDOW_PROGRAM, {"--sim-state", state.string()}, work_);
        ASSERT_TRUE(WaitFor([&] { return ReadText(work_ / "stderr").find(reason) != std::string::npos; }))
            << ReadText(work_ / "stderr");
        ::usleep(300'000);
        EXPECT_TRUE(window.Running()) << "the message box waits";
        window.Signal(SIGTERM);
        const ToolResult r = window.Wait();
        EXPECT_EQ(r.rc, rc);
        EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    };
    {
        SimStateLock held;
        std::string error;
        ASSERT_TRUE(held.Acquire(state.string(), error)) << error;
        failsWith(1, state.string() + ": state directory in use");
    }
    std::ofstream(state / "chip.txt") << "bank zz\n";
    failsWith(2, "cannot load simulator state");
}

// A logout, `kill` or Ctrl-C closes the window as its close button does: exit code 0, the
// settings and the simulator state saved (the default action once ended it with 128 + the
// signal and lost both).
class WindowSignalTest : public WindowProcessTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowSignalTest, ClosesTheWindowAndSavesEverything) {
    const fs::path state = work_ / "chip";
    const fs::path config = work_ / "xdg";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path record = work_ / "calls.jsonl";
    ToolProcess window(QUORVEL_WINDOW_PROGRAM, {"--sim-state", state.string(), "--record", record.string()}, work_);
    // The window has talked to the chip (its first detection tick, a second after start):
    // the recording holds a call after its header line.
    ASSERT_TRUE(WaitFor([&] {
        const std::string calls = ReadText(record);
        return std::count(calls.begin(), calls.end(), '\n') >= 2;
    }));
    window.Signal(GetParam());
    const ToolResult r = window.Wait();
    EXPECT_EQ(r.rc, 0) << r.err;
    const std::string settings = ReadText(config / "Quorvel" / "VARIvor.conf");
    EXPECT_NE(settings.find("UsbPIDSet=6012"), std::string::npos) << settings;
    EXPECT_TRUE(fs::exists(state / "flash.bin")) << "the simulator state was saved";
    EXPECT_TRUE(fs::exists(state / "chip.txt"));
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
