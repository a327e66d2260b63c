// Saving and loading the simulated chip's lasting state.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/Clock.h"
#include "sim/SimStateLock.h"
#include "sim/SimulatedChip.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a state folder under the system temporary folder, named after the process and the
// test and removed before and after. The folder exists only once a test writes a file into it or
// saves.
class SimState : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps two runs of the suite on one machine apart.
        dir = fs::temp_directory_path() /
              ("quorvel-simstate-" + std::to_string(::getpid()) + "-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void WriteFile(const std::string& name, const std::string& bytes) {
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }

    VirtualClock clock;
    fs::path dir;
};

TEST_F(SimState, RoundTrip) {
    SimulatedChip a(clock);
    a.SetIdentity(SimIdentity::Update0B7E);
    a.SetNormalIds(0x1234, 0x5678);
    a.Flash().SetJedecId(0xC2, 0x22, 0x12);
    // The first and last flash bytes are set so that a save or load that shifts or shortens the
    // contents shows up.
    a.Flash().Contents()[0] = 0x00;
    a.Flash().Contents().back() = 0x5A;
    a.Flash().SetStatus(0x9C);
    a.Eeprom().option = {1, 2, 3, 4};
    a.Eeprom().vid = {'A', 'B', 'C', 'D'};
    a.Eeprom().SetStringText(3, "serial 42");
    a.Eeprom().present = false;
    std::string error;
    ASSERT_TRUE(a.SaveState(dir.string(), &error)) << error;
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "temporary files are renamed";
    }

    SimulatedChip b(clock);
    ASSERT_TRUE(b.LoadState(dir.string(), &error)) << error;
    EXPECT_EQ(b.Identity(), SimIdentity::Update0B7E);
    EXPECT_EQ(b.InterfacePath(), a.InterfacePath());
    // Vid and Pid are read after switching to Normal, where the normal ids set above are the ones
    // reported.
    b.SetIdentity(SimIdentity::Normal);
    EXPECT_EQ(b.Vid(), 0x1234);
    EXPECT_EQ(b.Pid(), 0x5678);
    EXPECT_EQ(b.Flash().JedecId(), (std::array<uint8_t, 3>{0xC2, 0x22, 0x12}));
    EXPECT_EQ(b.Flash().Contents(), a.Flash().Contents());
    EXPECT_EQ(b.Flash().Status(), 0x9C);
    EXPECT_EQ(b.Eeprom(), a.Eeprom());
}

TEST_F(SimState, MissingDirectoryMeansDefaults) {
    SimulatedChip chip(clock);
    chip.Flash().Contents()[0] = 0;
    chip.Eeprom().SetStringText(1, "changed");
    // Loading from a folder that does not exist succeeds and puts back the defaults, undoing the
    // changes made above.
    ASSERT_TRUE(chip.LoadState(dir.string()));
    EXPECT_EQ(chip.Flash().Contents(), std::vector<uint8_t>(SimFlash::kDefaultSize, 0xFF));
    EXPECT_EQ(chip.Eeprom(), SimEeprom{});
    EXPECT_EQ(chip.Identity(), SimIdentity::Normal);
}

TEST_F(SimState, BadFilesChangeNothing) {
    // Each case writes chip.txt and, when flashSize is not 0, a zeroed flash.bin of that size.
    // errorPart is the file the error must name, and for chip.txt also the line, counted from 1.
    struct Case {
        const char* name;
        std::string chip;
        size_t flashSize;
        const char* errorPart;
    };
    const Case cases[] = {
        {"unknown key", "colour blue\n", 0, "chip.txt:1"},
        {"bad byte", "# comment\n\noption 10 00 zz 80\n", 0, "chip.txt:3"},
        {"too few bytes", "jedec c2 20\n", 0, "chip.txt:1"},
        {"unknown identity", "identity other\n", 0, "chip.txt:1"},
        {"flash too large for its part", "jedec c2 20 10\n", 0x10001, "flash.bin"},
        // A cut-short copy would otherwise read as a partly erased chip.
        {"flash shorter than its part", "", 3, "flash.bin"},
        {"unknown fault", "fault melt\n", 0, "chip.txt:1"},
        {"fault without its count", "fault stall-request\n", 0, "chip.txt:1"},
        {"fault with a count of 0", "fault wedged-after 0\n", 0, "chip.txt:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so no file of the previous case is read.
        fs::remove_all(dir);
        WriteFile("chip.txt", c.chip);
        if (c.flashSize > 0) WriteFile("flash.bin", std::string(c.flashSize, '\0'));
        SimulatedChip chip(clock);
        // A byte set before the load must survive it, which shows that a failed load changes
        // nothing.
        chip.Flash().Contents()[7] = 0x07;
        std::string error;
        EXPECT_FALSE(chip.LoadState(dir.string(), &error));
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        EXPECT_EQ(chip.Flash().Contents()[7], 0x07);
        EXPECT_EQ(chip.Flash().Size(), SimFlash::kDefaultSize);
    }
}

// Every entry of a folder with its bytes (a link as its target), to compare before/after.
std::map<std::string, std::string> Listing(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // symlink_status does not follow the link, so a link is listed as its target path and a
        // link replaced by a file shows as a change.
        if (fs::is_symlink(entry.symlink_status())) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        entries[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return entries;
}

TEST_F(SimState, ChipFileWithWindowsLineEndsLoads) {
    // CR LF line ends, blank lines and a line of spaces must all load as a file with LF ends
    // would.
    WriteFile("chip.txt",
              "# written on Windows\r\n\r\nidentity update-7c3d\r\nnormal-ids 1234 5678\r\n"
              "flash-status 1c\r\n   \r\nvid 41 42 43 44\r\nfault never-ready\r\n");
    SimulatedChip chip(clock);
    std::string error;
    ASSERT_TRUE(chip.LoadState(dir.string(), &error)) << error;
    EXPECT_EQ(chip.Identity(), SimIdentity::Update7C3D);
    chip.SetIdentity(SimIdentity::Normal);
    EXPECT_EQ(chip.Vid(), 0x1234);
    EXPECT_EQ(chip.Pid(), 0x5678);
    // Only the three bits set in the file are checked.
    EXPECT_EQ(chip.Flash().Status() & 0x1C, 0x1C);
    EXPECT_EQ(chip.Eeprom().vid, (std::array<uint8_t, 4>{'A', 'B', 'C', 'D'}));
    // fault never-ready leaves the relay reporting 0 from Ready.
    EXPECT_EQ(chip.Relay().Ready(), 0);
}

TEST_F(SimState, SaveKeepsThePermissionBitsOfTheFilesItReplaces) {
    SimulatedChip chip(clock);
    ASSERT_TRUE(chip.SaveState(dir.string()));
    // chip.txt is made read-only, yet the second save must still replace it and keep 0444.
    ASSERT_EQ(::chmod((dir / "flash.bin").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir / "chip.txt").c_str(), 0444), 0);
    chip.Flash().Contents()[0] = 0x00;
    std::string error;
    ASSERT_TRUE(chip.SaveState(dir.string(), &error)) << error;
    const auto mode = [&](const char* file) {
        struct stat st {};
        ::stat((dir / file).c_str(), &st);
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("flash.bin"), 0600u);
    EXPECT_EQ(mode("chip.txt"), 0444u);
    SimulatedChip again(clock);
    ASSERT_TRUE(again.LoadState(dir.string()));
    // Flash byte 0 shows that the second save was written, not only that its permission bits were
    // kept.
    EXPECT_EQ(again.Flash().Contents()[0], 0x00);
}

// A save that cannot write (a full disk, here a file size limit) leaves the old state and
// no temporary file that would keep the disk full.
TEST_F(SimState, FailedSaveLeavesTheOldStateAndNoTemporaryFile) {
    SimulatedChip chip(clock);
    chip.Flash().Contents()[0] = 0x11;
    ASSERT_TRUE(chip.SaveState(dir.string()));
    const auto before = Listing(dir);
    chip.Flash().Contents()[0] = 0x22;
    {
        // SIGXFSZ is ignored so that a write past the limit fails with an error the save must
        // report, instead of ending the test process.
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit limit = saved;
        // Only the soft limit is lowered, so it can be raised back to saved afterwards.
        limit.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string error;
        const bool ok = chip.SaveState(dir.string(), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &old, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
        // The folder's entries and bytes must match the listing taken after the first save.
        EXPECT_EQ(Listing(dir), before);
    }
}

// Whatever lies at a name an older save used for its temporary file is removed, never
// written through (a link there would otherwise have its target overwritten).
TEST_F(SimState, SaveNeverWritesThroughAFileAtAFixedTemporaryName) {
    SimulatedChip chip(clock);
    ASSERT_TRUE(chip.SaveState(dir.string()));
    // The target lies beside the state folder, outside it, so the final listing of the folder
    // holds only the save's own files.
    const fs::path victim = dir.parent_path() / (dir.filename().string() + "-victim");
    { std::ofstream(victim) << "keep"; }
    // Links at both temporary names an older save used, each pointing at the target.
    fs::create_symlink(victim, dir / ".flash.bin.new");
    fs::create_symlink(victim, dir / ".chip.txt.new");
    chip.Flash().Contents()[0] = 0x00;
    ASSERT_TRUE(chip.SaveState(dir.string()));
    std::ifstream in(victim);
    std::string text;
    in >> text;
    // The target still reads keep, so the save removed the links instead of writing through them.
    EXPECT_EQ(text, "keep");
    fs::remove(victim);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    // Both links are gone and no temporary file is left.
    EXPECT_EQ(names, (std::set<std::string>{"chip.txt", "flash.bin"}));
}

TEST_F(SimState, SaveIntoAPathThatIsAFileFails) {
    WriteFile("occupied", "x");
    SimulatedChip chip(clock);
    std::string error;
    // The path given is an existing regular file, so no state folder can be made there.
    EXPECT_FALSE(chip.SaveState((dir / "occupied").string(), &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SimState, FaultLinesSwitchOnFaultsAndAreNotSavedBack) {
    WriteFile("chip.txt", "fault never-ready\nfault corrupt-read 1a\nfault wedged-after 7\n");
    SimulatedChip chip(clock);
    ASSERT_TRUE(chip.LoadState(dir.string()));
    EXPECT_EQ(chip.Relay().Ready(), 0);
    // Reads through the relay see the byte at 0x1A inverted.
    chip.Flash().Select();
    // Command byte 0x03 and the three address bytes 00 00 1A start an SPI flash read at 0x1A; the
    // expected 0x00 is 0xFF inverted.
    for (uint8_t b : {0x03, 0x00, 0x00, 0x1A}) chip.Flash().Exchange(b);
    EXPECT_EQ(chip.Flash().Exchange(0), 0x00);
    chip.Flash().Deselect();
    ASSERT_TRUE(chip.SaveState(dir.string()));
    std::ifstream in(dir / "chip.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fault lines are not written back, so the saved chip.txt has none and a reload starts without
    // faults, with Ready back at 1.
    EXPECT_EQ(text.find("fault"), std::string::npos);
    SimulatedChip again(clock);
    ASSERT_TRUE(again.LoadState(dir.string()));
    EXPECT_EQ(again.Relay().Ready(), 1);
}

TEST_F(SimState, IspModeRegistersAndSlavesLastFromOneRunToTheNext) {
    SimulatedChip chip(clock);
    WriteFile("chip.txt", "isp-mode 1\n");
    ASSERT_TRUE(chip.LoadState(dir.string()));
    EXPECT_TRUE(chip.InIspMode());
    chip.SetRegister(0x0D, 0x07, 0x10);
    chip.SetRegister(0, 0xA4, 0x05);  // differs from its power-on value
    chip.SetRegister(0, 0, 0x0D);
    chip.SetI2cSlaveRegister(0x60, 0x10, 0x99);
    ASSERT_TRUE(chip.SaveState(dir.string()));
    SimulatedChip next(clock);
    ASSERT_TRUE(next.LoadState(dir.string()));
    EXPECT_TRUE(next.InIspMode());
    // Writing 0x0D to register 0 of bank 0 is expected to come back as the selected bank.
    EXPECT_EQ(next.SelectedBank(), 0x0D);
    EXPECT_EQ(next.Register(0x0D, 0x07), 0x10);
    EXPECT_EQ(next.Register(0, 0xA4), 0x05);
    EXPECT_EQ(next.Register(0, 0xA6), 0x01);
    EXPECT_EQ(next.I2cSlaveRegister(0x60, 0x10), 0x99);
}

TEST_F(SimState, SecondLockOnTheSameDirectoryIsRefused) {
    // The second Acquire on the same folder must fail even from the same process.
    SimStateLock first, second;
    std::string error;
    ASSERT_TRUE(first.Acquire(dir.string(), error)) << error;
    EXPECT_FALSE(second.Acquire(dir.string(), error));
    EXPECT_EQ(error, "state directory in use");
}

// A save killed at any point leaves the old state or the new one, never one file of each.
TEST_F(SimState, SaveKilledAtRandomPointsLeavesOneWholeState) {
    // Sets the normal ids and every flash byte to one value, so each saved file shows which state
    // it came from.
    const auto mark = [](SimulatedChip& chip, uint8_t value) {
        chip.SetNormalIds(value, value);
        std::fill(chip.Flash().Contents().begin(), chip.Flash().Contents().end(), value);
    };
    SimulatedChip first(clock);
    mark(first, 1);
    ASSERT_TRUE(first.SaveState(dir.string()));
    // A fixed seed gives the same kill points on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two states in turn for ever, telling the parent after each save.
            ::close(ready[0]);
            // The child alternates saves of state 1 and state 2, writing one byte to the pipe
            // after each.
            SimulatedChip a(clock), b(clock);
            mark(a, 1);
            mark(b, 2);
            for (int n = 0;; ++n) {
                (n % 2 ? b : a).SaveState(dir.string());
                if (::write(ready[1], "s", 1) != 1) ::_exit(0);
            }
        }
        ::close(ready[1]);
        // Let a random number of saves complete, then kill the child inside the next.
        char byte;
        // Waits for 0 to 3 completed saves, then kills the child while it may be inside the next
        // one; with 0, the kill can land in the first save or before it.
        for (int n = static_cast<int>(random() % 4); n > 0; --n) ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(ready[0]);

        SimulatedChip loaded(clock);
        std::string error;
        ASSERT_TRUE(loaded.LoadState(dir.string(), &error)) << error;
        const uint16_t saved = loaded.Vid();
        // Vid tells which save's chip.txt was loaded; the flash must be filled with the same
        // value, or the two files came from different saves.
        ASSERT_TRUE(saved == 1 || saved == 2) << saved;
        const auto& flash = loaded.Flash().Contents();
        EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [&](uint8_t v) { return v == saved; }))
            << "round " << round << ": chip.txt of one save, flash.bin of another";
    }
}

}  // namespace
