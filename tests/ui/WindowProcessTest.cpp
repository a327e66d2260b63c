// The built window program as a child process: what it does with its command line before
// any window opens. Every case here ends without a window; a fault that opened one instead
// would leave the program running until the test's time limit.

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST_F(WindowProcessTest, AStateDirectoryInUseOrUnreadableOpensNoWindow) {
    const fs::path state = work_ / "chip";
    {
        SimStateLock held;
        std::string error;
        ASSERT_TRUE(held.Acquire(state.string(), error)) << error;
        const ToolResult r = Run({"--sim-state", state.string()});
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(state.string() + ": state directory in use"), std::string::npos) << r.err;
    }
    std::ofstream(state / "chip.txt") << "bank zz\n";
    const ToolResult r = Run({"--sim-state", state.string()});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot load simulator state"), std::string::npos) << r.err;
}

}  // namespace
