// The installed tool given input that cannot work: ranges the image does not fit, output
// paths it cannot write, files cut short or too long, values the chip or the image cannot
// hold, options that contradict each other. Each is refused (exit 2, naming what is
// wrong) or handled, and the chip's state and every file are compared byte for byte
// before and after.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "StateDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = QUORVEL_STAGED_CLI;

// Every file, link and folder below `root`, with its bytes (a link: its target).
using Snapshot = std::map<std::string, std::string>;
Snapshot Files(const fs::path& root) {
    Snapshot files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (fs::is_symlink(it->symlink_status())) {
            files[name] = "-> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(it->symlink_status())) {
            files[name] = "(folder)";
        } else {
            files[name] = ReadText(it->path());
        }
    }
    return files;
}

std::string HexByte(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// `bytes` as Intel HEX records of 16 bytes (within 64 KB), with or without the end record.
std::string HexText(const Bytes& bytes, bool endRecord) {
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t count = std::min<size_t>(16, bytes.size() - at);
        unsigned sum = unsigned(count) + (at >> 8) + (at & 0xFF);
        std::string line = ":" + HexByte(unsigned(count)) + HexByte(unsigned(at >> 8)) +
                           HexByte(unsigned(at)) + "00";
        for (size_t i = 0; i < count; ++i) {
            line += HexByte(bytes[at + i]);
            sum += bytes[at + i];
        }
        text += line + HexByte(0x100 - (sum & 0xFF)) + "\n";
    }
    if (endRecord) text += ":00000001FF\n";
    return text;
}

constexpr size_t kTableAt = 0x200;
constexpr size_t kStringAt = kTableAt + 17;

// A 48 KB firmware with a parameter table: VID 1234, PID 5678, five texts.
Bytes Firmware() {
    Bytes image = Pattern(48 * 1024, 9);
    const std::string signature = "DEVIR_Odave01";
    std::copy(signature.begin(), signature.end(), image.begin() + kTableAt);
    const uint8_t ids[4] = {0x12, 0x34, 0x56, 0x78};
    std::copy(ids, ids + 4, image.begin() + kTableAt + 13);
    const char* texts[5] = {"Maker", "Product", "QVUA000001", "Play", "Record"};
    for (int i = 0; i < 5; ++i) {
        std::string field(texts[i]);
        field.resize(32, ' ');
        std::copy(field.begin(), field.end(), image.begin() + kStringAt + 32 * i);
    }
    return image;
}

class RefusedInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldFirmware = Pattern(1 << 20, 3);
        // The comment goes with any save: a refused run that saved would show.
        state.Write(oldFirmware, "# written by the test\nflash-status 1c\n");
        // The lock file a run leaves is there from the start.
        std::ofstream(state.Path() / ".lock");
        firmware = Firmware();
        WriteBytes(File("fw.bin"), firmware);
        std::ofstream(File("fw.hex")) << HexText(firmware, true);
        std::ofstream(File("cut.hex")) << HexText(firmware, false);
        WriteBytes(File("big.bin"), Pattern(300000, 5));
        WriteBytes(File("notable.bin"), Pattern(4096, 4));
    }

    std::string File(const std::string& name) const { return (data.Path() / name).string(); }

    ToolResult Run(std::vector<std::string> args, bool withState = true) {
        if (withState)
            args.insert(args.begin(), {"--sim-state", state.Arg(), "--sim-clock", "virtual",
                                       "--sim-device", "7c3d-6000"});
        return RunTool(kTool, args, logs.Path());
    }

    // The run exits with `rc`, says `says` on stderr, and changes no file at all.
    void ExpectRefused(const std::vector<std::string>& args, const std::string& says, int rc = 2,
                       bool withState = true) {
        const Snapshot before = Files(data.Path());
        const ToolResult run = Run(args, withState);
        EXPECT_EQ(run.rc, rc) << run.out << run.err;
        EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
        EXPECT_EQ(Files(data.Path()), before) << "a file changed";
    }

    WorkDir data;  // the state directory and the files of the runs
    WorkDir logs;  // the runs' stdout and stderr
    StateDir state{data.Path() / "state"};
    Bytes oldFirmware, firmware;
};

std::string Joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

TEST_F(RefusedInputTest, ImageThatDoesNotFitTheAssignedRangeIsRefusedBeforeTheDevice) {
    const std::string fw = File("fw.bin");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        // 48 KB into 4 KB: the erase would clear 4 KB and programming run past it.
        {{"auto", fw, "--range", "4", "4"}, "Image larger than range"},
        {{"auto", File("fw.hex"), "--range", "4", "44"}, "Image larger than range"},
        {{"program", fw, "--range", "4", "4"}, "Image larger than range"},
        {{"blank", fw, "--range", "4", "4"}, "Image larger than range"},
        {{"verify", fw, "--range", "4", "4"}, "Image larger than range"},
        // Size 0: nothing erased, yet programming would write over old data.
        {{"auto", fw, "--range", "0", "0", "--skip", "blank"}, "--range 0 0"},
        {{"erase", "--range", "8", "0"}, "--range 8 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefused(c.args, c.says);
    }
    // The same image in a range that holds it goes through.
    const ToolResult run =
        Run({"auto", fw, "--range", "4", "48", "--skip", "protect"});
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    const Bytes flash = state.Flash();
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 4096));
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 4096, oldFirmware.begin()));
}

TEST_F(RefusedInputTest, ReadFlashOutputThatCannotBeWrittenIsRefusedBeforeReading) {
    struct Case {
        std::string out;
        const char* says;
    } cases[] = {
        {File("no/such/folder/x.bin"), "does not exist"},
        {data.Path().string(), "is a folder"},
        {File("state"), "is a folder"},
        {"", "no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        ExpectRefused({"read-flash", c.out}, c.says);
    }
}

TEST_F(RefusedInputTest, ReadThatFailsOrIsStoppedKeepsTheExistingBackup) {
    const Bytes backup = Pattern(0x20000, 11);
    WriteBytes(File("backup.bin"), backup);
    // Part way through the read's 12,000 or so requests.
    for (const char* fault : {"fault unplug-after 3000\n", "fault wedged-after 3000\n"}) {
        SCOPED_TRACE(fault);
        state.Write(oldFirmware, fault);
        const ToolResult run = Run({"read-flash", File("backup.bin")});
        EXPECT_EQ(run.rc, 1) << run.err;
        EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(File("backup.bin")), std::string(backup.begin(), backup.end()));
    }
    // Stopped with Ctrl-C while it reads (each request costs real time).
    state.Write(oldFirmware, "");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ToolProcess tool(kTool,
                     {"--sim-state", state.Arg(), "--sim-latency-us", "200", "read-flash",
                      File("backup.bin")},
                     logs.Path(), out[1]);
    ::close(out[1]);
    std::string seen;
    ASSERT_TRUE(ReadUntilLine(out[0], "Read Flash data back", seen)) << seen;
    tool.Signal(SIGINT);
    char c;
    while (::read(out[0], &c, 1) == 1) seen += c;
    ::close(out[0]);
    const ToolResult run = tool.Wait();
    EXPECT_EQ(run.rc, 128 + SIGINT) << seen << run.err;
    EXPECT_NE(run.err.find("nothing was saved"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(File("backup.bin")), std::string(backup.begin(), backup.end()));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(data.Path())) names.insert(entry.path().filename());
    EXPECT_EQ(names.size(), 7u) << "no temporary file beside the backup";
}

TEST_F(RefusedInputTest, ProgramFilesCutShortOrTooLongAreRefused) {
    struct Case {
        std::string file;
        const char* says;
    } cases[] = {
        {File("cut.hex"), "no end-of-file record (the file may be cut short)"},
        {File("big.bin"), "larger than the 256 KB image"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"auto", c.file}, {"program", c.file}, {"verify", c.file},
              {"checksum", c.file}, {"gen-bin", c.file, File("out.bin")}}) {
            SCOPED_TRACE(Joined(args));
            ExpectRefused(args, c.says);
        }
    }
    // The whole file, end record and all, is fine.
    const ToolResult run = Run({"checksum", File("fw.hex")});
    EXPECT_EQ(run.rc, 0) << run.err;
}

TEST_F(RefusedInputTest, ValuesTheChipOrTheImageCannotHoldAreRefusedNamingTheArgument) {
    const std::string fw = File("fw.bin"), out = File("out.bin");
    std::string cmd256, data300;
    for (int i = 0; i < 256; ++i) cmd256 += std::string(i ? "," : "") + "01";
    for (int i = 0; i < 300; ++i) data300 += std::string(i ? "," : "") + "02";
    struct Case {
        std::vector<std::string> args;
        const char* names;
        const char* says;
    } cases[] = {
        {{"param", "vid", "zzzz"}, "TEXT: 'zzzz'", "hexadecimal digits"},
        {{"param", "vid", ""}, "TEXT: ''", "hexadecimal digits"},
        {{"param", "vid", "7C3D5"}, "TEXT: '7C3D5'", "hexadecimal digits"},
        {{"param", "pid", "60 1"}, "TEXT: '60 1'", "hexadecimal digits"},
        {{"param", "string", "3", std::string(32, 's')}, "TEXT:", "at most 31"},
        {{"gen-bin", fw, out, "--vid", "10000"}, "--vid: '10000'", "hexadecimal digits"},
        {{"gen-bin", fw, out, "--vid", "12345"}, "--vid: '12345'", "hexadecimal digits"},
        {{"gen-bin", fw, out, "--pid", ""}, "--pid: ''", "hexadecimal digits"},
        {{"gen-bin", fw, out, "--pid", "0x12"}, "--pid: '0x12'", "hexadecimal digits"},
        {{"gen-bin", fw, out, "--str2", std::string(33, 'n')}, "--str2:", "holds 32"},
        {{"i2c", "raw-write", "60", "--cmd", cmd256}, "--cmd:", "at most 255"},
        {{"i2c", "raw-write", "60", "--cmd", "01", "--data", data300}, "--data:", "at most 255"},
        {{"i2c", "raw-read", "60", "--cmd", "01", "--count", "0"}, "--count: '0'", "at least one"},
        {{"i2c", "write", "20", "FF", "01", "02", "03"}, "BYTE:", "past register FF"},
        {{"i2c", "read", "20", "FF", "4"}, "COUNT: '4'", "past register FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefused(c.args, c.names);
        const ToolResult again = Run(c.args);
        EXPECT_NE(again.err.find(c.says), std::string::npos) << again.err;
    }
    // The message of a zero count says what is wrong with it, nothing about register FF.
    EXPECT_EQ(Run({"i2c", "raw-read", "60", "--cmd", "01", "--count", "0"}).err.find("FF"),
              std::string::npos);

    // What fits is stored as given: two digits are two characters, the rest zeros.
    ASSERT_EQ(Run({"param", "vid", "7c"}).rc, 0);
    EXPECT_EQ(state.Value("vid"), "37 63 00 00");
}

TEST_F(RefusedInputTest, GenBinChangesOnlyTheValuesGiven) {
    const std::string fw = File("fw.bin"), out = File("out.bin");
    ToolResult run = Run({"gen-bin", fw, out}, false);
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(ReadText(out), ReadText(fw)) << "nothing given: the image as it was";

    run = Run({"gen-bin", fw, out, "--str2", "QVUA000002", "--pid", "abcd"}, false);
    ASSERT_EQ(run.rc, 0) << run.err;
    Bytes expected = firmware;
    expected[kTableAt + 15] = 0xAB;
    expected[kTableAt + 16] = 0xCD;
    std::string serial = "QVUA000002";
    serial.resize(32, ' ');
    std::copy(serial.begin(), serial.end(), expected.begin() + kStringAt + 64);
    EXPECT_EQ(ReadText(out), std::string(expected.begin(), expected.end()));

    // No table to patch is a file error; nothing is written.
    fs::remove(out);
    const Snapshot before = Files(data.Path());
    run = Run({"gen-bin", File("notable.bin"), out}, false);
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("no parameter table"), std::string::npos) << run.err;
    EXPECT_EQ(Files(data.Path()), before);
}

TEST_F(RefusedInputTest, OptionsThatContradictOrWrapAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--sim-state", state.Arg(), "--sim-latency-us", "-1", "chip-id"}, "--sim-latency-us"},
        {{"--sim-state", state.Arg(), "--sim-latency-us", "18446744073709551615", "chip-id"},
         "--sim-latency-us"},
        {{"--sim", "--sim-state", state.Arg(), "chip-id"}, "--sim"},
        {{"--sim-state", state.Arg(), "--device", "", "chip-id"}, "--device"},
        {{"--sim-state", state.Arg(), "auto", File("fw.bin"), "--jobs", "2"}, "--jobs"},
        {{"--sim-state", state.Arg(), "checksum", File("notes.txt")}, ".ihx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.args));
        ExpectRefused(c.args, c.says, 2, false);
    }
}

TEST_F(RefusedInputTest, HelpOfACommandLeavesTheSimulatorFaultsToTheToolsHelp) {
    const ToolResult tool = Run({"--help"}, false);
    EXPECT_NE(tool.out.find("fault unplug-after"), std::string::npos);
    for (const char* command : {"auto", "read-flash", "gen-bin", "param"}) {
        SCOPED_TRACE(command);
        const ToolResult help = Run({command, "--help"}, false);
        EXPECT_EQ(help.rc, 0);
        EXPECT_EQ(help.out.find("fault "), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("Exit codes"), std::string::npos) << help.out;
    }
}

TEST_F(RefusedInputTest, FailedUnprotectSaysUnprotect) {
    state.Write(oldFirmware, "flash-status 1c\nfault always-busy\n");
    const ToolResult run = Run({"write-status", "00"});
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.out.find("Flash Unprotect Fail"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Flash Protect Fail"), std::string::npos) << run.out;
}

// A run that loses its device is not a success, whatever its operation reported: the
// device goes away after each number of requests in turn.
TEST_F(RefusedInputTest, RunThatLostTheDeviceDoesNotExitZero) {
    int losses = 0;
    for (const char* command : {"status", "chip-id"}) {
        for (int after = 1; after <= 12; ++after) {
            SCOPED_TRACE(std::string(command) + " " + std::to_string(after));
            state.Write(oldFirmware, "fault unplug-after " + std::to_string(after) + "\n");
            const ToolResult run = Run({command});
            if (run.err.find("lost the device") == std::string::npos) continue;
            ++losses;
            EXPECT_EQ(run.rc, 1) << run.out << run.err;
        }
    }
    EXPECT_GT(losses, 0) << "no run lost its device: the faults came too early or too late";
}

TEST_F(RefusedInputTest, OutputThroughADanglingLinkCreatesTheLinksTarget) {
    fs::create_directories(data.Path() / "images");
    struct Case {
        const char* link;
        std::vector<std::string> args;
        bool withState;
    } cases[] = {
        {"gen.bin", {"gen-bin", File("fw.bin"), File("gen.bin"), "--pid", "1"}, false},
        {"back.bin", {"read-flash", File("back.bin")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = data.Path() / c.link, target = data.Path() / "images" / c.link;
        fs::create_symlink(fs::path("images") / c.link, link);
        const ToolResult run = Run(c.args, c.withState);
        EXPECT_EQ(run.rc, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        ASSERT_TRUE(fs::is_regular_file(target));
        EXPECT_GT(fs::file_size(target), 0u);
    }
}

TEST_F(RefusedInputTest, StateFilesKeepTheirPermissionBits) {
    ASSERT_EQ(::chmod((state.Path() / "flash.bin").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((state.Path() / "chip.txt").c_str(), 0444), 0);
    const ToolResult run = Run({"write-status", "00"});
    ASSERT_EQ(run.rc, 0) << run.err;
    EXPECT_FALSE(state.Protected()) << "the run was saved";
    EXPECT_EQ(fs::status(state.Path() / "flash.bin").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(state.Path() / "chip.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// A state directory on a full disk: a small tmpfs when this process may mount one (as
// root), otherwise a file size limit on the tool, which fails its writes the same way.
TEST_F(RefusedInputTest, StateSaveOnAFullDiskKeepsTheOldStateAndLeavesNoTemporaryFile) {
    const fs::path mountPoint = data.Path() / "small";
    fs::create_directories(mountPoint);
    const bool mounted = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1536k") == 0;
    StateDir small(mountPoint / "state");
    small.Write(oldFirmware, "flash-status 1c\n");
    std::ofstream(small.Path() / ".lock");
    const Snapshot before = Files(small.Path());
    const std::vector<std::string> args = {"--sim-state", small.Arg(), "--sim-clock", "virtual",
                                           "write-status", "00"};
    ToolResult run;
    if (mounted) {
        RecordProperty("full_disk", "tmpfs");
        run = RunTool(kTool, args, logs.Path());
    } else {
        RecordProperty("full_disk", "RLIMIT_FSIZE");
        // The limit and an ignored SIGXFSZ pass to the child; the test's own files are
        // written before and after.
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limit = saved;
        limit.rlim_cur = 64 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        ToolProcess tool(kTool, args, logs.Path());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &old, nullptr);
        run = tool.Wait();
    }
    EXPECT_EQ(run.rc, 1) << run.err;
    EXPECT_NE(run.err.find("cannot save simulator state"), std::string::npos) << run.err;
    EXPECT_EQ(Files(small.Path()), before) << "old state, no temporary file";
    if (mounted) {
        EXPECT_NE(run.err.find("No space left"), std::string::npos) << run.err;
        ::umount(mountPoint.c_str());
    }
}

}  // namespace
