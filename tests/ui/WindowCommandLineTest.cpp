// The window's command line: its options, Qt's options passed over, --help, --version and
// usage errors; and a simulated chip kept on disk, loaded before the window opens and
// saved after it closes.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "WindowFixture.h"
#include "sim/SimulatedChip.h"
#include "recording/ReplayPlatform.h"
#include "ui/PlatformChoice.h"
#include "ui/WindowCommandLine.h"
#include "version/BuildVersion.h"

namespace {

// One command line and what parsing it must give; the fields after exitCode are checked only for
// the outcome they belong to.
struct ParseCase {
    std::vector<std::string> args;  // after the program's name
    // nullopt: the program goes on to open the window; 0: --help or --version was printed; 2: a
    // usage error.
    std::optional<int> exitCode;
    bool engineering = false;       // compared when the program goes on
    // Whether to simulate and the state directory, compared field by field.
    SimulatorOptions simulator;
    std::string errorPart;          // a part of the message on stderr for exit code 2
};

TEST(WindowCommandLineTest, ReadsItsOptionsAndPassesQtsOver) {
    // Qt's own options, and the value after those that take one, are passed over instead of
    // refused. --sim-state takes its directory as the next word or after '=', and an empty
    // directory is refused.
    const ParseCase cases[] = {
        {{}, std::nullopt, false, {}, ""},
        {{"--sim", "--engineering"}, std::nullopt, true, {true, ""}, ""},
        {{"--sim"}, std::nullopt, false, {true, ""}, ""},
        {{"--sim-state", "/tmp/chip"}, std::nullopt, false, {false, "/tmp/chip"}, ""},
        {{"--sim-state=/tmp/chip", "--engineering"}, std::nullopt, true, {false, "/tmp/chip"}, ""},
        // Qt's options, with their values, are left for QApplication.
        {{"-platform", "offscreen", "--sim"}, std::nullopt, false, {true, ""}, ""},
        {{"--platform", "offscreen", "-style=Fusion", "-reverse", "--engineering"},
         std::nullopt, true, {}, ""},
        {{"-stylesheet", "a.qss", "-qwindowtitle", "--sim", "--sim"}, std::nullopt, false,
         {true, ""}, ""},
        // Usage errors.
        {{"--engineer"}, 2, false, {}, "unknown option '--engineer'"},
        {{"--sim", "--simulate"}, 2, false, {}, "unknown option '--simulate'"},
        {{"-x"}, 2, false, {}, "unknown option '-x'"},
        {{"sim"}, 2, false, {}, "unexpected argument 'sim'"},
        {{"--sim-state"}, 2, false, {}, "--sim-state needs a directory"},
        {{"--sim-state="}, 2, false, {}, "--sim-state needs a directory"},
        {{"--sim", "--sim-state", "/tmp/chip"}, 2, false, {}, "--sim and --sim-state exclude each other"},
        // --help and --version end the program, whatever else is given.
        {{"--engineering", "--help", "--nonsense"}, 0, false, {}, ""},
        {{"-h"}, 0, false, {}, ""},
        {{"--version"}, 0, false, {}, ""},
    };
    for (const ParseCase& c : cases) {
        // Each case is parsed behind the program's name, with both streams captured so that each
        // outcome can be checked for what it printed and where.
        std::vector<std::string> args{"quorvel-isp-tool"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::ostringstream out, err;
        const WindowCommandLine parsed = ParseWindowCommandLine(args, out, err);
        const std::string label = ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.exitCode, c.exitCode) << label;
        if (!c.exitCode) {
            EXPECT_EQ(parsed.window.engineering, c.engineering) << label;
            EXPECT_EQ(parsed.simulator.sim, c.simulator.sim) << label;
            EXPECT_EQ(parsed.simulator.simState, c.simulator.simState) << label;
            // A run that goes on prints nothing at all.
            EXPECT_EQ(out.str() + err.str(), "") << label;
        } else if (*c.exitCode == 2) {
            EXPECT_EQ(out.str(), "") << label;
            // A usage error names the program first and points to --help, all on stderr.
            EXPECT_NE(err.str().find("quorvel-isp-tool: " + c.errorPart), std::string::npos)
                << label << ": " << err.str();
            EXPECT_NE(err.str().find("--help"), std::string::npos) << label;
        } else {
            // --help and --version write something to stdout and nothing to stderr.
            EXPECT_EQ(err.str(), "") << label;
            EXPECT_NE(out.str(), "") << label;
        }
    }
}

// --record takes its file as the next word or after '='; with neither, or with an empty name,
// parsing ends with exit code 2.
TEST(WindowCommandLineTest, RecordTakesAFile) {
    const struct {
        std::vector<std::string> args;
        std::optional<int> exitCode;
        std::string record;
    } cases[] = {
        {{"quorvel-isp-tool", "--record", "s.jsonl", "--sim"}, std::nullopt, "s.jsonl"},
        {{"quorvel-isp-tool", "--record=s.jsonl"}, std::nullopt, "s.jsonl"},
        {{"quorvel-isp-tool", "--record"}, 2, ""},
        {{"quorvel-isp-tool", "--record="}, 2, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream out, err;
        const WindowCommandLine parsed = ParseWindowCommandLine(c.args, out, err);
        EXPECT_EQ(parsed.exitCode, c.exitCode) << c.args.back();
        if (c.exitCode) EXPECT_NE(err.str().find("--record needs a file"), std::string::npos) << err.str();
        else EXPECT_EQ(parsed.record, c.record);
    }
}

TEST(WindowCommandLineTest, HelpListsEveryOptionAndVersionNamesTheBuild) {
    std::ostringstream out, err;
    ParseWindowCommandLine({"quorvel-isp-tool", "--help"}, out, err);
    EXPECT_EQ(out.str(), WindowHelpText());
    // "--sim " keeps its blank so that it cannot be found inside "--sim-state".
    for (const char* option : {"--sim ", "--sim-state DIR", "--engineering", "--record FILE", "--version",
                               "--help", "-platform"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;

    std::ostringstream version;
    ParseWindowCommandLine({"quorvel-isp-tool", "--version"}, version, err);
    EXPECT_EQ(version.str(), VersionText("quorvel-isp-tool"));
    // rfind from position 0 matches only at the start, so this checks that the version text begins
    // with the program name, the project version and an opening parenthesis.
    EXPECT_EQ(version.str().rfind(std::string("quorvel-isp-tool ") + ProjectVersion() + " (", 0), 0u)
        << version.str();
}

// A state directory on disk for WindowPlatform, with the window on its chip.
class WindowStateTest : public WindowFixture {
protected:
    // The chip's state folder, inside the test's temporary directory.
    std::filesystem::path StateDir() const { return dir.filePath(QStringLiteral("chip")).toStdString(); }
    void WriteChipText(const std::string& text) const {
        std::filesystem::create_directories(StateDir());
        std::ofstream(StateDir() / "chip.txt") << text;
    }
    std::string ChipText() const {
        std::ifstream in(StateDir() / "chip.txt");
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The window on the platform's chip until it is closed, as the program runs it.
    void RunWindowOn(WindowPlatform& platform, int ticks) {
        gDevice.SetPlatform(platform.Platform());
        StartWindow();
        Tick(ticks);
        CloseWindow();
        // Unhooks the global device from the platform again, since the platform is a local of the
        // calling test and ends with it.
        gDevice.SetPlatform(nullptr);
    }
    // Simulation off, and the state kept in StateDir().
    SimulatorOptions Options() const { return {false, StateDir().string()}; }
};

TEST_F(WindowStateTest, LoadsTheStateBeforeAndSavesItAfterTheWindow) {
    // A comment line and one register line, which the loaded chip must read as Register(0x0d,
    // 0x07) == 0x10.
    WriteChipText("# kept by the test\nregister 0d 07 10\n");
    WindowPlatform platform;
    std::ostringstream err;
    ASSERT_EQ(platform.Open(Options(), err), 0) << err.str();
    ASSERT_NE(platform.Chip(), nullptr);
    EXPECT_EQ(platform.Chip()->Register(0x0d, 0x07), 0x10);

    // Not yet used, the chip's files stay as they are, comment and all.
    ASSERT_TRUE(platform.SaveState(err));
    EXPECT_NE(ChipText().find("# kept by the test"), std::string::npos);

    // What the window did to the chip is on disk once it is closed.
    platform.Chip()->SetRegister(0x0d, 0x07, 0x2a);
    // Three ticks let detection find the chip and make calls to it before the window closes.
    RunWindowOn(platform, 3);
    ASSERT_GT(platform.Chip()->Calls(), 0u);
    ASSERT_TRUE(platform.SaveState(err)) << err.str();
    const std::string saved = ChipText();
    // The value set before the window ran is written back in the same register-line format.
    EXPECT_NE(saved.find("register 0d 07 2a"), std::string::npos) << saved;
}

TEST_F(WindowStateTest, KeepsTheIdentitySavedWithTheState) {
    WriteChipText("identity update-0b7e\n");
    WindowPlatform platform;
    std::ostringstream err;
    ASSERT_EQ(platform.Open(Options(), err), 0) << err.str();
    EXPECT_EQ(platform.Chip()->Identity(), SimIdentity::Update0B7E);
}

TEST_F(WindowStateTest, RefusesADirectoryInUseAndAStateThatDoesNotLoad) {
    std::ostringstream err;
    {
        SimStateLock other;
        std::string error;
        ASSERT_TRUE(other.Acquire(StateDir().string(), error)) << error;
        WindowPlatform platform;
        // Another holder of the directory's lock makes Open return 1 and say that the directory is
        // in use.
        EXPECT_EQ(platform.Open(Options(), err), 1);
        EXPECT_NE(err.str().find("in use"), std::string::npos) << err.str();
    }
    WriteChipText("identity sideways\n");
    WindowPlatform platform;
    err.str("");
    // An identity the loader does not know makes Open return 2 and leaves the file as it was
    // written.
    EXPECT_EQ(platform.Open(Options(), err), 2);
    EXPECT_NE(err.str().find("cannot load simulator state"), std::string::npos) << err.str();
    EXPECT_EQ(ChipText(), "identity sideways\n");
}

TEST_F(WindowStateTest, RecordsTheCallsOfTheWindowForAReplay) {
    WindowPlatform platform;
    std::ostringstream err;
    // A simulated chip with no state kept on disk.
    ASSERT_EQ(platform.Open({true, ""}, err), 0) << err.str();
    const std::string file = dir.filePath(QStringLiteral("window.jsonl")).toStdString();
    // The command line passed here is stored in the recording's header, as the check of its last
    // word shows.
    ASSERT_EQ(platform.Record(file, {"quorvel-isp-tool", "--record", file}, err), 0) << err.str();
    RunWindowOn(platform, 3);

    std::ifstream in(file, std::ios::binary);
    std::string error;
    const std::unique_ptr<ReplayPlatform> replay = ReplayPlatform::Load(in, error);
    ASSERT_NE(replay, nullptr) << error;
    EXPECT_EQ(replay->Header().platform, "simulator");
    EXPECT_EQ(replay->Header().command.back(), file);
    // Detection lists the interfaces: the replay serves those calls first.
    std::vector<std::string> paths;
    // Detection's interface listing comes first among the recorded calls, so the replay answers it
    // first; one interface was listed.
    EXPECT_TRUE(replay->ListInterfaces(kAudioDriverInterfaceClass, paths)) << error;
    EXPECT_FALSE(replay->Failed());
    EXPECT_EQ(paths.size(), 1u);

    WindowPlatform other;
    ASSERT_EQ(other.Open({true, ""}, err), 0);
    // A file in a folder that does not exist cannot be created, so Record returns 2.
    EXPECT_EQ(other.Record(dir.filePath(QStringLiteral("no/such/folder.jsonl")).toStdString(), {}, err), 2);
    EXPECT_NE(err.str().find("cannot create the recording"), std::string::npos) << err.str();
}

}  // namespace
