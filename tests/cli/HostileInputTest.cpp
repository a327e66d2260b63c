// What a hostile user tried, run in this process: a flash whose identification
// gives no size, empty file options, a verify after an update of changed sectors, edited
// recordings, a recording inside the simulator's state, files that cannot be written,
// texts beyond the table's encoding, and a HEX image with holes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessCli.h"
#include "StateDir.h"

namespace fs = std::filesystem;

namespace {

// The tool with no device model behind it: what it does is decided before the platform
// is chosen (a refusal), or by the recording it replays. Were a refusal missing, the run
// would go on to the system's USB bus, which has no chip here: exit 1, never 2.
InProcessRun RunWithoutDevice(const std::vector<std::string>& args) {
    ResetChipGlobals();
    ResetIspGlobals();
    ResetFileGlobals();
    std::vector<const char*> argv = {"quorvel-isp"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    InProcessRun run;
    run.rc = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false, nullptr);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The lines of stderr that the tool wrote as its own ("quorvel-isp: ...").
std::vector<std::string> ToolLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("quorvel-isp: ", 0) == 0) lines.push_back(line);
    return lines;
}

std::string HexByteText(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Intel HEX of data records at the given addresses (below 64 KB), 16 bytes a record.
std::string HexRecords(const std::map<uint32_t, Bytes>& pieces) {
    std::string text;
    for (const auto& [start, bytes] : pieces) {
        for (size_t at = 0; at < bytes.size(); at += 16) {
            const size_t count = std::min<size_t>(16, bytes.size() - at);
            const uint32_t address = start + static_cast<uint32_t>(at);
            unsigned sum = unsigned(count) + (address >> 8) + (address & 0xFF);
            std::string line = ":" + HexByteText(unsigned(count)) + HexByteText(address >> 8) +
                               HexByteText(address) + "00";
            for (size_t i = 0; i < count; ++i) {
                line += HexByteText(bytes[at + i]);
                sum += bytes[at + i];
            }
            text += line + HexByteText(0x100 - (sum & 0xFF)) + "\n";
        }
    }
    return text + ":00000001FF\n";
}

class HostileInput : public ::testing::Test {
protected:
    std::string File(const std::string& name) const { return (work.Path() / name).string(); }
    Bytes& Flash() { return device.chip.Flash().Contents(); }

    WorkDir work;
    InProcessChip device;
};

// A flash whose identification gives no capacity is worked on within its
// first 256 KB only. A real 512 KB part with such an ID takes an address at 1 MB as its
// address 0: its boot code.
TEST_F(HostileInput, FlashOfUnknownSizeRefusesARangeBeyond256KB) {
    const std::string image = File("image.bin");
    WriteBytes(image, Pattern(8 * 1024, 3));
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"auto", image, "--range", "1024", "8"}},
        {{"auto", image, "--range", "1024", "8", "--only-changed"}},
        {{"auto", image, "--range", "252", "8"}},  // one sector past 256 KB
        {{"program", image, "--range", "1024", "8"}},
        {{"erase", "--range", "1024", "8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
        device.chip.Flash().SetJedecId(0xBF, 0x25, 0x8D);  // the simulator makes it 1 MB
        const Bytes before = Pattern(Flash().size(), 5);
        Flash() = before;
        device.chip.Flash().SetStatus(0x00);
        const InProcessRun run = device.Run(c.args);
        EXPECT_EQ(run.rc, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("Flash size unknown (ID BF 25 8D): range beyond 256 KB refused\n"),
                  std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Success"), std::string::npos) << run.out;
        EXPECT_TRUE(Flash() == before) << "nothing was erased or programmed";
        EXPECT_FALSE(device.chip.InIspMode());
    }
    // Within the first 256 KB the same part is updated.
    Flash() = Bytes(Flash().size(), 0xFF);
    const InProcessRun run = device.Run({"auto", image, "--range", "64", "8"});
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    const Bytes expected = Pattern(8 * 1024, 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Flash().begin() + 64 * 1024));
}

// A whole-chip erase clears all of a part whose size is unknown, also what lies past the
// 256 KB the update read: --only-changed erases sectors only.
TEST_F(HostileInput, OnlyChangedNeverErasesAWholeFlashOfUnknownSize) {
    device.chip.Flash().SetJedecId(0xBF, 0x25, 0x8D);
    Flash() = Pattern(Flash().size(), 5);
    const Bytes image = Pattern(kFlashImageSize, 6);  // every sector differs
    WriteBytes(File("image.bin"), image);
    const Bytes past(Flash().begin() + kFlashImageSize, Flash().end());
    const InProcessRun run = device.Run({"--json", "auto", File("image.bin"), "--only-changed"});
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_NE(run.out.find("\"chip_erase\":false"), std::string::npos) << run.out;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), Flash().begin()));
    EXPECT_TRUE(std::equal(past.begin(), past.end(), Flash().begin() + kFlashImageSize))
        << "the flash past 256 KB keeps its bytes";
}

// A flash that holds the image verifies, whatever follows the image in its
// last sector; a byte of the image that differs still fails.
TEST_F(HostileInput, VerifyAgreesWithOnlyChangedOnWhatTheFlashHolds) {
    const Bytes image = Pattern(5000, 8);
    WriteBytes(File("image.bin"), image);
    Flash() = Pattern(Flash().size(), 2);  // old bytes everywhere, 0x1388 included
    ASSERT_NE(Flash()[5000], 0xFF);
    const InProcessRun update = device.Run({"auto", File("image.bin"), "--only-changed"});
    ASSERT_EQ(update.rc, 0) << update.out << update.err;
    ASSERT_NE(Flash()[5000], 0xFF) << "the last sector kept its old bytes past the image";

    const InProcessRun verify = device.Run({"verify", File("image.bin")});
    EXPECT_EQ(verify.rc, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("Verifying Success\n"), std::string::npos) << verify.out;
    const InProcessRun ranged = device.Run({"verify", File("image.bin"), "--range", "0", "8"});
    EXPECT_EQ(ranged.rc, 0) << ranged.out << ranged.err;

    Flash()[4999] ^= 0x01;
    const InProcessRun differs = device.Run({"verify", File("image.bin")});
    EXPECT_EQ(differs.rc, 1);
    EXPECT_NE(differs.out.find("Verifying Fail at 0x001387\n"), std::string::npos) << differs.out;
}

// An empty value (an unset shell variable) names no file or folder; it is
// refused before any device is looked for, never taken as "option not given".
TEST_F(HostileInput, EmptyFileOptionsAreRefused) {
    WriteBytes(File("image.bin"), Pattern(4096, 1));
    const struct {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"--sim-state", "", "status"}, "--sim-state"},
        {{"--replay", "", "status"}, "--replay"},
        {{"--record", "", "status"}, "--record"},
        {{"--sim-state", "", "auto", File("image.bin")}, "--sim-state"},
        {{"auto", File("image.bin"), "--wait", "--log", ""}, "--log"},
        {{"auto", File("image.bin"), "--log", File("runs.jsonl"), "--serial-list", ""}, "--serial-list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const InProcessRun run = RunWithoutDevice(c.args);
        EXPECT_EQ(run.rc, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.option), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("an empty value names no"), std::string::npos) << run.err;
    }
}

// A recording of `status` on the simulated chip, its ioctl lines given to `edit`.
std::string RecordStatus(InProcessChip& device, const std::string& file,
                         const std::function<void(nlohmann::json&)>& edit) {
    EXPECT_EQ(device.Run({"--record", file, "status"}).rc, 0);
    std::ifstream in(file);
    std::string text;
    size_t index = 0;
    for (std::string line; std::getline(in, line); ++index) {
        nlohmann::json object = nlohmann::json::parse(line);
        if (index > 0 && object.value("call", "") == "ioctl") edit(object);
        text += object.dump() + "\n";
    }
    std::ofstream(file, std::ios::trunc) << text;
    return file;
}

// The handle of an I/O control call is part of the call.
TEST_F(HostileInput, ReplayComparesTheHandleOfEachCall) {
    const std::string intact = RecordStatus(device, File("intact.jsonl"), [](nlohmann::json&) {});
    const InProcessRun same = RunWithoutDevice({"--replay", intact, "status"});
    EXPECT_EQ(same.rc, 0) << same.err;
    for (const int handle : {77, 0}) {
        SCOPED_TRACE(handle);
        const std::string edited = RecordStatus(device, File("edited.jsonl"), [handle](nlohmann::json& call) {
            call["handle"] = handle;
        });
        const InProcessRun run = RunWithoutDevice({"--replay", edited, "status"});
        EXPECT_EQ(run.rc, 1) << run.out << run.err;
        const std::vector<std::string> lines = ToolLines(run.err);
        ASSERT_FALSE(lines.empty()) << run.err;
        EXPECT_EQ(lines.front().rfind("quorvel-isp: replay diverged at call ", 0), 0u) << run.err;
        EXPECT_NE(lines.front().find(" on handle " + std::to_string(handle) + ", got ioctl "),
                  std::string::npos) << run.err;
    }
}

// Once a replay has diverged, the failures that follow from it are none the
// recorded device had; the divergence is the one cause said.
TEST_F(HostileInput, ADivergedReplayReportsTheDivergenceAlone) {
    WriteBytes(File("image.bin"), Pattern(4096, 1));
    const struct {
        std::vector<std::string> command;
        size_t call;  // the ioctl whose input is changed
    } cases[] = {
        {{"chip-id"}, 6},  // while the flash is identified
        {{"status"}, 6},
        {{"auto", File("image.bin")}, 8},
        {{"verify", File("image.bin")}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0]);
        device.chip.Flash().SetStatus(0x00);
        std::vector<std::string> record = {"--record", File("s.jsonl")};
        record.insert(record.end(), c.command.begin(), c.command.end());
        ASSERT_EQ(device.Run(record).rc, 0);
        std::ifstream in(File("s.jsonl"));
        std::string text;
        size_t ioctls = 0;
        for (std::string line; std::getline(in, line);) {
            nlohmann::json object = nlohmann::json::parse(line);
            if (object.value("call", "") == "ioctl" && ++ioctls == c.call) {
                std::string input = object["in"];
                input[input.size() - 1] = input.back() == '0' ? '1' : '0';
                object["in"] = input;
            }
            text += object.dump() + "\n";
        }
        std::ofstream(File("s.jsonl"), std::ios::trunc) << text;

        std::vector<std::string> replay = {"--replay", File("s.jsonl")};
        replay.insert(replay.end(), c.command.begin(), c.command.end());
        const InProcessRun run = RunWithoutDevice(replay);
        EXPECT_EQ(run.rc, 1) << run.out << run.err;
        const std::vector<std::string> lines = ToolLines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines.front().rfind("quorvel-isp: replay diverged at call ", 0), 0u) << run.err;
        EXPECT_EQ(run.out.find("Fail"), std::string::npos) << "no step failed on the device:\n" << run.out;
    }
}

// A bench is of simulated chips; a replay would ignore the count.
TEST_F(HostileInput, SimCountWithAReplayIsAUsageError) {
    const std::string recording = RecordStatus(device, File("s.jsonl"), [](nlohmann::json&) {});
    const InProcessRun run = RunWithoutDevice({"--replay", recording, "--sim-count", "3", "status"});
    EXPECT_EQ(run.rc, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--sim-count needs --sim or --sim-state"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The simulator writes its state folder at the end of the run; a recording in it
// would be lost under the state.
TEST_F(HostileInput, ARecordingInsideTheSimulatorsStateFolderIsRefused) {
    const StateDir state(work.Path() / "d");
    state.Write(Bytes(1 << 20, 0xFF), "");
    const std::string chipText = ReadText(state.Path() / "chip.txt");
    fs::create_directories(work.Path() / "elsewhere");
    for (const std::string& record :
         {File("d/chip.txt"), File("d/session.jsonl"), File("elsewhere/../d/chip.txt"), File("d/bench/1/flash.bin")}) {
        SCOPED_TRACE(record);
        const InProcessRun run = RunWithoutDevice({"--sim-state", state.Arg(), "--record", record, "status"});
        EXPECT_EQ(run.rc, 2) << run.out << run.err;
        EXPECT_NE(run.err.find("state folder"), std::string::npos) << run.err;
        EXPECT_EQ(ReadText(state.Path() / "chip.txt"), chipText);
    }
    // Beside the folder it records.
    const InProcessRun run = RunWithoutDevice(
        {"--sim-state", state.Arg(), "--sim-clock", "virtual", "--record", File("d.jsonl"), "status"});
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_GT(ReadText(File("d.jsonl")).size(), 100u);
}

// A firmware of 4 KB with a parameter table at 0x100.
Bytes TableFirmware() {
    Bytes image = Pattern(4096, 9);
    const std::string signature = "DEVIR_Odave01";
    std::copy(signature.begin(), signature.end(), image.begin() + 0x100);
    return image;
}

// An OUT that cannot be created is refused before the device is touched, with
// the real cause.
TEST_F(HostileInput, AnOutputThatCannotBeCreatedIsRefusedBeforeTheDeviceIsTouched) {
    WriteBytes(File("fw.bin"), TableFirmware());
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"read-flash", "/proc/out.bin"}, "the folder /proc takes no new files"},
        {{"gen-bin", File("fw.bin"), "/proc/out.bin"}, "the folder /proc takes no new files"},
        {{"gen-bin", File("fw.bin"), ""}, "no file name"},
        {{"gen-bin", File("fw.bin"), File("missing/out.bin")}, "does not exist"},
        {{"gen-bin", File("fw.bin"), work.Path().string()}, "is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const size_t calls = device.chip.Calls();
        const InProcessRun run = device.Run(c.args);
        EXPECT_EQ(run.rc, 2) << run.out << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("No such file or directory"), std::string::npos) << run.err;
        EXPECT_EQ(device.chip.Calls(), calls) << "no request reached the device";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(work.Path()), fs::directory_iterator{}), 1)
        << "no file was left behind";
}

// The table's texts keep one Latin-1 character a byte, as the window stores
// them: a text is counted in characters and stored in that encoding, and a character it
// cannot hold is refused.
TEST_F(HostileInput, GenBinTextsAreLatin1Characters) {
    WriteBytes(File("fw.bin"), TableFirmware());
    std::string accented17, accented33;
    for (int i = 0; i < 17; ++i) accented17 += "\xC3\xA9";  // é in UTF-8
    for (int i = 0; i < 33; ++i) accented33 += "\xC3\xA9";
    const InProcessRun stored = device.Run({"gen-bin", File("fw.bin"), File("out.bin"), "--str1", accented17});
    ASSERT_EQ(stored.rc, 0) << stored.err;
    const std::string out = ReadText(File("out.bin"));
    const std::string expected = std::string(17, '\xE9') + std::string(15, ' ');
    EXPECT_EQ(out.substr(0x100 + 17 + 32, 32), expected);

    const struct {
        std::string text;
        const char* says;
    } refused[] = {
        {accented33, "has 33 characters; the field holds 32"},
        {std::string(33, 'a'), "has 33 characters; the field holds 32"},
        {"Ma\xCE\xA9ker", "holds '\xCE\xA9', which is not a Latin-1 character"},  // Ω
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const InProcessRun run = device.Run({"gen-bin", File("fw.bin"), File("x.bin"), "--str0", c.text});
        EXPECT_EQ(run.rc, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(File("x.bin")));
    }
    // Bytes that are no UTF-8 (a Latin-1 terminal, a Windows code page) are characters as
    // they are.
    const InProcessRun latin1 =
        device.Run({"gen-bin", File("fw.bin"), File("out.bin"), "--str1", std::string(32, '\xE9')});
    EXPECT_EQ(latin1.rc, 0) << latin1.err;
    EXPECT_EQ(ReadText(File("out.bin")).substr(0x100 + 17 + 32, 32), std::string(32, '\xE9'));
}

// The chip's EEPROM strings the same way (31 characters at most).
TEST_F(HostileInput, ParamStringsAreLatin1Characters) {
    std::string accented31, accented32;
    for (int i = 0; i < 31; ++i) accented31 += "\xC3\xA9";
    accented32 = accented31 + "\xC3\xA9";
    const InProcessRun sent = device.Run({"param", "string", "1", accented31});
    ASSERT_EQ(sent.rc, 0) << sent.err;
    EXPECT_EQ(device.chip.Eeprom().StringText(1), std::string(31, '\xE9'));
    const InProcessRun run = device.Run({"param", "string", "2", accented32});
    EXPECT_EQ(run.rc, 2);
    EXPECT_NE(run.err.find("has 32 characters; a string holds at most 31"), std::string::npos) << run.err;
}

// The image of a HEX file is its span, holes included as 0xFF; --only-changed
// writes it so (its help says it) and verify then agrees.
TEST_F(HostileInput, OnlyChangedWritesTheHolesOfAHexImageAsErased) {
    const Bytes low = Pattern(256, 1), high = Pattern(256, 2);
    std::ofstream(File("holes.hex")) << HexRecords({{0x0000, low}, {0x2000, high}});
    Flash() = Pattern(Flash().size(), 4);
    const InProcessRun run = device.Run({"auto", File("holes.hex"), "--only-changed"});
    ASSERT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_TRUE(std::equal(low.begin(), low.end(), Flash().begin()));
    EXPECT_TRUE(std::equal(high.begin(), high.end(), Flash().begin() + 0x2000));
    EXPECT_TRUE(std::all_of(Flash().begin() + 256, Flash().begin() + 0x2000, [](uint8_t b) { return b == 0xFF; }))
        << "the hole between the records is part of the image";
    EXPECT_EQ(device.Run({"verify", File("holes.hex")}).rc, 0);

    const InProcessRun help = RunWithoutDevice({"auto", "--help"});
    std::string words;  // the help's text with its line breaks and indents as single blanks
    std::istringstream in(help.out);
    for (std::string word; in >> word;) words += word + " ";
    EXPECT_NE(words.find("a HEX file's gaps count as 0xFF"), std::string::npos) << help.out;
}

}  // namespace
