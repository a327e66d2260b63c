// What a replay does with a recording that does not fit the run byte for byte: a reply of
// another size than the read asks for, a write whose data differs, a file cut short or a
// line whose data does not match its stated size; and a recorded session in which the
// flash identification's request failed while the chip still answered the fetch.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "SessionOutcome.h"
#include "TempFolder.h"
#include "device/DriverBlocks.h"
#include "recording/ReplayPlatform.h"
#include "recording/RequestText.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRecordings = QUORVEL_RECORDINGS_DIR;

const std::string kHeader =
    R"({"recording":1,"version":"0.1.0","command":["quorvel-isp","chip-id"],"date":"2026-12-12T17:39:22Z","platform":"embedded"})";
// A generic-driver read of three bytes (a flash fetch), as its input block.
const std::string kFetchIn = "00000000c382000000000000000000000000000000000000";

std::string ReadLine(size_t outSize, const std::string& out) {
    return R"({"call":"ioctl","handle":1,"code":"0x22242e","in":")" + kFetchIn + R"(","out_size":)" +
           std::to_string(outSize) + R"(,"ok":true,"out":")" + out + R"(","returned":)" +
           std::to_string(outSize) + "}";
}

struct Loaded {
    std::unique_ptr<ReplayPlatform> replay;
    std::string error;
    std::vector<std::string> reports;
};

Loaded Load(const std::string& text) {
    Loaded loaded;
    std::istringstream in(text);
    loaded.replay = ReplayPlatform::Load(in, loaded.error);
    if (loaded.replay)
        loaded.replay->SetReport([&reports = loaded.reports](const std::string& t) { reports.push_back(t); });
    return loaded;
}

// The fetch of three bytes into a buffer of exactly three, as the chip layer makes it.
bool Fetch(ReplayPlatform& replay, uint8_t* buffer) {
    const std::vector<uint8_t> in = *ParseHex(kFetchIn);
    return replay.IoControl(1, kIoctlGenericRead, in.data(), in.size(), buffer, 3);
}

// A reply of another size than asked for diverges: nothing is copied into the caller's
// buffer, which is exactly as long as the read (AddressSanitizer sees any write past it).
TEST(ReplayFaults, AReadWhoseRecordedReplyHasAnotherSizeDiverges) {
    const struct {
        const char* name;
        size_t outSize;
        std::string out;
    } cases[] = {{"longer", 4, "c2201099"}, {"shorter", 2, "c220"}, {"far longer", 64, std::string(128, 'a')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = Load(kHeader + "\n" + ReadLine(c.outSize, c.out) + "\n");
        ASSERT_TRUE(loaded.replay) << loaded.error;
        const auto buffer = std::make_unique<uint8_t[]>(3);
        std::fill_n(buffer.get(), 3, uint8_t{0x5A});
        EXPECT_FALSE(Fetch(*loaded.replay, buffer.get()));
        EXPECT_TRUE(loaded.replay->Failed());
        EXPECT_EQ(buffer[0], 0x5A) << "the recorded reply was copied";
        ASSERT_EQ(loaded.reports.size(), 1u);
        EXPECT_EQ(loaded.reports[0].rfind("replay diverged at call 1: expected ", 0), 0u) << loaded.reports[0];
        EXPECT_NE(loaded.reports[0].find("out=(" + std::to_string(c.outSize) + " bytes), got "), std::string::npos)
            << loaded.reports[0];
        EXPECT_NE(loaded.reports[0].find("out=(3 bytes)"), std::string::npos) << loaded.reports[0];
    }
    // The same read with a reply of the size asked for passes it on.
    Loaded loaded = Load(kHeader + "\n" + ReadLine(3, "c22010") + "\n");
    ASSERT_TRUE(loaded.replay) << loaded.error;
    uint8_t buffer[3] = {};
    EXPECT_TRUE(Fetch(*loaded.replay, buffer));
    EXPECT_EQ(buffer[0], 0xC2);
    EXPECT_EQ(buffer[2], 0x10);
    EXPECT_TRUE(loaded.replay->Finish());
}

// A line whose data is not as long as its stated size is refused when the file is loaded,
// naming the line.
TEST(ReplayFaults, ALineWhoseDataDiffersFromItsStatedSizeIsRefusedAtLoad) {
    const struct {
        const char* name;
        size_t outSize;
        std::string out;
    } cases[] = {{"more data", 3, "c2201099"}, {"less data", 3, "c220"}, {"no data", 1, ""}, {"none stated", 0, "c2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = Load(kHeader + "\n" + ReadLine(3, "c22010") + "\n" + ReadLine(c.outSize, c.out) + "\n");
        EXPECT_FALSE(loaded.replay);
        EXPECT_EQ(loaded.error, "line 3: \"out\" does not hold out_size bytes");
    }
}

// A last line without its newline is a whole record and replays; a line cut inside its
// record is refused with its number.
TEST(ReplayFaults, ALastLineWithoutNewlineReplaysAndOneCutInsideItsRecordIsRefused) {
    const std::string first = ReadLine(3, "c22010"), last = ReadLine(3, "ef4016");
    Loaded whole = Load(kHeader + "\n" + first + "\n" + last);
    ASSERT_TRUE(whole.replay) << whole.error;
    uint8_t buffer[3] = {};
    EXPECT_TRUE(Fetch(*whole.replay, buffer));
    EXPECT_TRUE(Fetch(*whole.replay, buffer));
    EXPECT_EQ(buffer[0], 0xEF) << "the last line was not replayed";
    EXPECT_TRUE(whole.replay->Finish());

    for (const size_t keep : {size_t{1}, last.size() / 2, last.size() - 1}) {
        SCOPED_TRACE(keep);
        const Loaded cut = Load(kHeader + "\n" + first + "\n" + last.substr(0, keep));
        EXPECT_FALSE(cut.replay);
        EXPECT_EQ(cut.error.rfind("line 3: ", 0), 0u) << cut.error;
        EXPECT_NE(cut.error.find("cut short"), std::string::npos) << cut.error;
    }
}

// A recorded session changed in one place and replayed through the whole tool.
class EditedSession : public testing::Test {
protected:
    // The recording `name`'s lines; line 0 is its header.
    static std::vector<std::string> Lines(const std::string& name) {
        std::vector<std::string> lines;
        std::istringstream text(FileText(kRecordings / (name + ".jsonl")));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    InProcessRun Replay(const std::vector<std::string>& lines, std::vector<std::string> args) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        WriteFileText(recording, text);
        args.insert(args.begin(), {"--replay", recording});
        InProcessChip fresh;
        InProcessRun run = RunTool(args, nullptr);
        EXPECT_EQ(fresh.chip.Calls(), 0u);
        return run;
    }

    TempFolder folder;
    const std::string recording = folder / "session.jsonl";
};

// The same command on another image diverges at the data of the first page that differs.
TEST_F(EditedSession, AWriteOfOtherDataDivergesAtTheFirstPageThatDiffers) {
    const std::vector<std::string> lines = Lines("auto-generic-driver");
    const std::string original = FileText(kRecordings / "firmware.bin");
    ASSERT_EQ(original.size(), 1000u);
    for (const size_t changed : {size_t{0x2A0}, size_t{0x100}, size_t{999}}) {
        SCOPED_TRACE(changed);
        std::string image = original;
        image[changed] = static_cast<char>(image[changed] ^ 0x01);
        const std::string file = folder / "changed.bin";
        WriteFileText(file, image);
        // The recorded call that carries the changed page's data: the write right after the
        // page's program command.
        const uint32_t page = static_cast<uint32_t>(changed & ~size_t{0xFF});
        const std::string header = LowerHex(std::vector<uint8_t>{0x02, 0, uint8_t(page >> 8), 0}.data(), 4);
        size_t dataLine = 0;
        for (size_t i = 1; i + 1 < lines.size() && dataLine == 0; ++i)
            if (nlohmann::json::parse(lines[i]).value("out", "") == header) dataLine = i + 1;
        ASSERT_NE(dataLine, 0u);

        const InProcessRun run = Replay(lines, {"auto", file, "--range", "0", "4"});

        EXPECT_EQ(run.rc, 1);
        const std::string expected = "replay diverged at call " + std::to_string(dataLine) + ": expected ";
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        const size_t length = std::min<size_t>(256, image.size() - page);
        const std::string sent = TraceHex(reinterpret_cast<const uint8_t*>(image.data()) + page, length);
        EXPECT_NE(run.err.find(", got ioctl 0x222429 in="), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" out=" + sent), std::string::npos) << "the divergence names other data";
    }
}

// The identification's command was refused but the chip answers the fetch with the bytes
// it kept from before: no ID is shown and the command fails.
TEST_F(EditedSession, AFailedIdentificationRequestShowsNoId) {
    std::vector<std::string> lines = Lines("chip-id");
    size_t command = 0;
    for (size_t i = 1; i < lines.size() && command == 0; ++i)
        if (nlohmann::json::parse(lines[i]).value("out", "") == "9f") command = i;
    ASSERT_NE(command, 0u);
    nlohmann::ordered_json refused = nlohmann::ordered_json::parse(lines[command]);
    refused["ok"] = false;
    refused["failure"] = "refused";
    lines[command] = refused.dump();

    const InProcessRun run = Replay(lines, {"chip-id"});

    EXPECT_NE(run.rc, 0);
    EXPECT_EQ(run.out.find("0xC2"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("replay"), std::string::npos) << "the run left the recording: " << run.err;
}

}  // namespace
