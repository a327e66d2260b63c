// The installed tool off the happy path: interrupts, a reader that goes away, ranges that
// do not fit, odd output and input paths, and two runs on one state directory.

#include <sys/stat.h>

#include "StateDir.h"

namespace fs = std::filesystem;

namespace {

// Path of the staged tool binary; every test here starts it as a separate process through RunTool
// or ToolProcess, so exit codes, stdout and stderr are the real ones.
const std::string kTool = QUORVEL_STAGED_CLI;

class CliSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 256 KB image: long enough that a slow Auto run is still programming when the signal
        // arrives.
        image = Pattern(0x40000);
        imagePath = (work.Path() / "image.bin").string();
        WriteBytes(imagePath, image);
    }
    // An Auto run on the real clock, slow enough (each request costs real time) to be
    // interrupted while it programs; its stdout comes through `pipe`.
    std::vector<std::string> SlowAuto() const {
        // Blank check and verify are skipped, so the run goes straight to programming, and a
        // "Start Verifying Check" line in the output would show the run went past the interrupt.
        return {"--sim-state", state.Arg(), "--sim-latency-us", "100", "auto", imagePath,
                "--skip", "blank,verify"};
    }
    WorkDir work;
    // Declared after `work` because it is built from `work.Path()`; members are constructed in
    // declaration order.
    StateDir state{work.Path() / "state"};
    Bytes image;
    std::string imagePath;
};

// Starts a slow Auto run and signals it once programming has begun.
ToolResult InterruptWhileProgramming(const std::vector<std::string>& args, const fs::path& work,
                                     std::vector<int> signals) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    // The child writes its stdout into `out[1]`; the parent closes its own copy next so that reads
    // on `out[0]` see end of stream once the child exits, instead of waiting forever.
    ToolProcess tool(kTool, args, work, out[1]);
    ::close(out[1]);
    std::string seen;
    const bool programming = ReadUntilLine(out[0], "Start Programming", seen);
    EXPECT_TRUE(programming) << seen;
    // Signals go back to back, so with two of them the second lands while the first one's clean-up
    // is still running.
    for (int s : signals) tool.Signal(s);
    char c;
    while (::read(out[0], &c, 1) == 1) seen += c;
    ::close(out[0]);
    ToolResult result = tool.Wait();
    // stdout went into the pipe, not to the result, so the collected text takes its place.
    result.out = seen;
    return result;
}

TEST_F(CliSafetyTest, InterruptDuringProgrammingProtectsLeavesIspModeAndExits128PlusSignal) {
    // Exit codes follow the shell convention: SIGINT (2) gives 130, SIGTERM (15) gives 143.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Each round starts from a protected chip, so the run has to lift the protection to
        // program, and the checks below show it was put back and ISP mode was left.
        state.Write(Bytes(1 << 20, 0x00), "flash-status 1c\n");
        const ToolResult run = InterruptWhileProgramming(SlowAuto(), work.Path(), {signal});
        EXPECT_EQ(run.rc, 128 + signal) << run.err;
        // Said at once, from the signal handler: what the run still waits for.
        EXPECT_EQ(run.err.rfind("quorvel-isp: stopping: ", 0), 0u) << run.err;
        EXPECT_NE(run.out.find("\nStopped\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Start Verifying Check"), std::string::npos);
        EXPECT_TRUE(state.Protected()) << state.Value("flash-status");
        EXPECT_FALSE(state.InIspMode());
    }
}

TEST_F(CliSafetyTest, SecondSignalDuringTheCleanUpEndsAtOnceWithAWarning) {
    state.Write(Bytes(1 << 20, 0x00), "");
    const ToolResult run = InterruptWhileProgramming(SlowAuto(), work.Path(), {SIGINT, SIGTERM});
    // Either code is accepted: the run may end on whichever of the two signals is handled last.
    EXPECT_TRUE(run.rc == 128 + SIGINT || run.rc == 128 + SIGTERM) << run.rc;
    EXPECT_NE(run.err.find("may be left unprotected"), std::string::npos) << run.err;
}

TEST_F(CliSafetyTest, ReaderThatGoesAwayNeverStopsTheRun) {
    // A blank chip, so the Auto run can program without any earlier state getting in the way.
    state.Write(Bytes(1 << 20, 0xFF), "");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);  // like `| head -c0`: every write fails
    ToolProcess tool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "auto", imagePath},
                     work.Path(), out[1]);
    ::close(out[1]);
    // An exit code of 0 means failed writes to stdout did not end the run; the flash check below
    // shows the image was written all the same.
    const ToolResult run = tool.Wait();
    EXPECT_EQ(run.rc, 0) << run.err;
    const Bytes flash = state.Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// Ranges are in KB: 1024 + 256 runs past the 1 MB flash (rc 1, found from the chip); 1 is not a
// multiple of 4; 16380 + 8 = 16388 > 16384. The last two are refused as usage errors (rc 2).
TEST_F(CliSafetyTest, RangesThatDoNotFitAreRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
        const char* says;
    } cases[] = {
        {"past the 1 MB flash", {"auto", imagePath, "--range", "1024", "256"}, 1, "Range beyond flash size"},
        {"erase of part of a sector", {"erase", "--range", "1", "4"}, 2, "multiples of 4 KB"},
        {"past the 16 MB of addresses", {"erase", "--range", "16380", "8"}, 2, "16 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a zeroed, protected flash; still all zero and still protected
        // afterwards means nothing was erased and the protection was never lifted.
        state.Write(Bytes(1 << 20, 0x00), "flash-status 1c\n");
        std::vector<std::string> args = {"--sim-state", state.Arg(), "--sim-clock", "virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult run = RunTool(kTool, args, work.Path());
        EXPECT_EQ(run.rc, c.rc) << run.err;
        // The message may come on either stream, so both are searched.
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        const Bytes flash = state.Flash();
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(state.Protected());
    }
}

TEST_F(CliSafetyTest, RangeEndingAtSixteenMegabytesDoesNotWrapToAddressZero) {
    // A 16 MB flash, so that a range can end exactly at the top of the address space.
    Bytes flash(16 << 20, 0xFF);
    flash[0] = 0x00;  // the boot code that a wrapped address would hit
    state.Write(flash, "jedec c2 20 18\n");
    const Bytes small(image.begin(), image.begin() + 0x10000);
    // The image is cut to 64 KB so that it fills the range exactly.
    WriteBytes(imagePath, small);
    // 16320 KB + 64 KB = 16384 KB, so the last byte is at 0xFFFFFF; an end address kept in 24 bits
    // would wrap to 0.
    const ToolResult run = RunTool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "auto",
                                           imagePath, "--range", "16320", "64"},
                                   work.Path());
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    const Bytes after = state.Flash();
    // Byte 0 is 0x00 and would turn to 0xFF if the erase had wrapped to address zero.
    EXPECT_EQ(after[0], 0x00);
    // 16320 << 10 = 0xFF0000, where the image must land.
    EXPECT_TRUE(std::equal(small.begin(), small.end(), after.begin() + (16320 << 10)));
}

TEST_F(CliSafetyTest, ReadBackIntoDevicesLinksAndFifos) {
    Bytes flash(1 << 20, 0xFF);
    std::copy(image.begin(), image.end(), flash.begin());
    state.Write(flash, "");
    const auto readFlash = [&](const std::string& out) {
        return RunTool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "read-flash", out},
                       work.Path());
    };
    EXPECT_EQ(readFlash("/dev/null").rc, 0);
    // /dev/null is still a character device: the tool wrote through it rather than putting a file
    // in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const fs::path real = work.Path() / "real.bin", link = work.Path() / "link.bin";
    WriteBytes(real, {1, 2, 3});
    fs::create_symlink(real, link);
    EXPECT_EQ(readFlash(link.string()).rc, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    // The link is followed: its target now holds the 0x20000 bytes that were read, and the link
    // itself stays a link.
    EXPECT_EQ(fs::file_size(real), 0x20000u);

    const fs::path fifo = work.Path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ToolProcess tool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "read-flash", fifo.string()},
                     work.Path());
    // Opening for reading waits for the tool to open the FIFO for writing; a tool that
    // replaced it by a file would never come, so the run's end is awaited in the read.
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string got;
    char buffer[4096];
    // Reads until the tool closes its end; the size and first bytes of what came through are
    // checked below.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_EQ(tool.Wait().rc, 0);
    EXPECT_EQ(got.size(), 0x20000u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, image.begin(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
    // Still a FIFO, not turned into a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(CliSafetyTest, ProgramFilesThatAreNotRegularFilesAreRefused) {
    const fs::path fifo = work.Path() / "firmware.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = work.Path() / "zero.hex";
    fs::create_symlink("/dev/zero", zero);
    // Neither input has a fixed length to load: a FIFO with no writer would block, and /dev/zero
    // never ends, so both must be refused with rc 2.
    for (const fs::path& input : {fifo, zero}) {
        SCOPED_TRACE(input);
        const ToolResult run = RunTool(kTool, {"--sim", "auto", input.string()}, work.Path());
        EXPECT_EQ(run.rc, 2);
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    }
}

TEST_F(CliSafetyTest, SecondRunOnAStateDirectoryInUseFailsAtOnceAndChangesNothing) {
    state.Write(Bytes(1 << 20, 0xFF), "");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ToolProcess first(kTool, SlowAuto(), work.Path(), out[1]);
    ::close(out[1]);
    std::string seen;
    ASSERT_TRUE(ReadUntilLine(out[0], "Enter ISP Mode", seen)) << seen;  // it holds the lock

    // A separate working directory, so the only thing the second run shares with the first is the
    // state directory.
    const WorkDir other;
    const ToolResult second = RunTool(
        kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "erase"}, other.Path());
    EXPECT_EQ(second.rc, 1);
    EXPECT_NE(second.err.find("state directory in use"), std::string::npos) << second.err;

    char c;
    // Drain the first run's stdout so it can finish, then check that its update was not disturbed.
    while (::read(out[0], &c, 1) == 1) {
    }
    ::close(out[0]);
    EXPECT_EQ(first.Wait().rc, 0);
    const Bytes flash = state.Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << "the first run's update stands";
}

TEST_F(CliSafetyTest, BusyOrProtectedFlashIsNotTouchedAndSaysWhy) {
    Bytes programmed(1 << 20, 0xFF);
    std::copy(image.begin(), image.end(), programmed.begin());
    struct Case {
        const char* chip;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        // A busy flash reads 0xFF: a blank check would pass on a programmed chip.
        {"fault always-busy\n", {"blank", imagePath}, "stays busy"},
        {"fault always-busy\n", {"read-flash", (work.Path() / "back.bin").string()}, "stays busy"},
        {"fault always-busy\n", {"erase"}, "stays busy"},
        // A protected flash ignores erase and program: they would change nothing.
        {"flash-status 1c\n", {"erase"}, "write-status 00"},
        {"flash-status 1c\n", {"program", imagePath}, "write-status 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chip) + c.args[0]);
        // The state is rewritten for each case, so each one starts from the same programmed flash.
        state.Write(programmed, c.chip);
        std::vector<std::string> args = {"--sim-state", state.Arg(), "--sim-clock", "virtual"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult run = RunTool(kTool, args, work.Path());
        EXPECT_EQ(run.rc, 1) << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        // Flash unchanged and no read-back file written: the tool stopped before acting on a busy
        // or protected chip.
        EXPECT_EQ(state.Flash(), programmed);
        EXPECT_FALSE(std::filesystem::exists(work.Path() / "back.bin")) << "no file of 0xFF";
    }
    // Cleared as the message says, the erase goes ahead.
    state.Write(programmed, "flash-status 1c\n");
    // Clearing the status as the message says lifts the protection; after that the erase succeeds
    // and every byte reads 0xFF.
    EXPECT_EQ(RunTool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "write-status", "00"},
                      work.Path()).rc, 0);
    EXPECT_EQ(RunTool(kTool, {"--sim-state", state.Arg(), "--sim-clock", "virtual", "erase"},
                      work.Path()).rc, 0);
    const Bytes erased = state.Flash();
    EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace
