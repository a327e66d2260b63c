// A session recorded on the simulated chip and replayed with no chip behind it, and what
// a replay does with a recording that was edited, cut short or does not fit the run.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "RecordedSessions.h"
#include "SessionOutcome.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

// What one run left behind: its exit code and both streams in run, and every file of the out
// folder keyed by its name, so two runs compare as a whole with ==.
struct Outcome {
    InProcessRun run;
    std::map<std::string, std::string> files;  // what the run wrote into {out}
};

// Each test records a session to the recording path inside its own TempFolder, may rewrite that
// recording through Lines and WriteLines, then replays it. SetUp gives both runs the same program
// file, and Run empties the out folder before each run.
class RecordAndReplay : public testing::Test {
protected:
    void SetUp() override {
        // Run fills {in} with this files folder, so a session that names firmware.bin finds the
        // image both when it is recorded and when it is replayed.
        fs::create_directories(folder.Path() / "files");
        WriteFileText(folder.Path() / "files" / "firmware.bin", SessionImage());
    }

    // Runs `session` on its simulated chip, recording it.
    Outcome Record(const RecordedSession& session) {
        // The chip is built before prepare so that the session can set its state, and it lives
        // until the recording run returns.
        InProcessChip chip;
        session.prepare(chip.chip);
        return Run({"--record", recording}, session.args, &chip.chip);
    }

    // Runs `args` on the recording, with no chip.
    Outcome Replay(const std::vector<std::string>& args) {
        // This chip is never handed to the run; its call count staying 0 shows that the replay
        // reached no chip.
        InProcessChip fresh;
        Outcome outcome = Run({"--replay", recording}, args, nullptr);
        EXPECT_EQ(fresh.chip.Calls(), 0u);
        return outcome;
    }

    // getline drops each newline, so WriteLines puts one after every line, the last included.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream text(FileText(recording));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    void WriteLines(const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        WriteFileText(recording, text);
    }

    TempFolder folder;
    // Declared after folder, so folder is built first and its path exists when this member is
    // initialized.
    const std::string recording = folder / "session.jsonl";

private:
    // The out folder is emptied first, so files written by the recording run cannot be counted as
    // the replay's.
    Outcome Run(std::vector<std::string> args, const std::vector<std::string>& sessionArgs,
                DevicePlatform* platform) {
        const fs::path out = folder.Path() / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        const SessionFolders folders{(folder.Path() / "files").generic_string(), out.generic_string()};
        for (const std::string& arg : sessionArgs) args.push_back(folders.Fill(arg));
        Outcome outcome;
        outcome.run = RunTool(args, platform);
        for (const fs::directory_entry& file : fs::directory_iterator(out))
            outcome.files[file.path().filename().string()] = FileText(file.path());
        return outcome;
    }
};

const RecordedSession& Session(const std::string& name) {
    for (const RecordedSession& session : RecordedSessions())
        if (session.name == name) return session;
    throw std::runtime_error("no session " + name);
}

std::string Upper(std::string text) {
    // The cast to unsigned char keeps toupper defined for bytes above 0x7F; hex text such as
    // 2f0003 becomes 2F0003, the case the expected messages are built in.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The line of `err` that starts with `start`, or a text that says it is missing.
std::string LineStarting(const std::string& err, const std::string& start) {
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    // On no match, the whole of stderr goes into the returned text, so a failing EXPECT_EQ shows
    // what the run printed.
    return "(no line starting with \"" + start + "\" in:\n" + err + ")";
}

TEST_F(RecordAndReplay, EverySessionReplaysToTheSameOutcomeByteForByte) {
    for (const RecordedSession& session : RecordedSessions()) {
        SCOPED_TRACE(session.name);
        const Outcome recorded = Record(session);
        const Outcome replayed = Replay(session.args);
        EXPECT_EQ(replayed.run.rc, recorded.run.rc);
        EXPECT_EQ(replayed.run.out, recorded.run.out);
        EXPECT_EQ(replayed.run.err, recorded.run.err);
        // The maps compare names and bytes, so a file that is missing, extra or different on
        // replay fails here.
        EXPECT_TRUE(replayed.files == recorded.files);
    }
}

TEST_F(RecordAndReplay, AnEditedRequestInputEndsTheRunAtThatCall) {
    const RecordedSession& session = Session("status");
    ASSERT_EQ(Record(session).run.rc, 0);
    std::vector<std::string> lines = Lines();
    // The third I/O control call: line numbers count the first line, calls do not.
    size_t line = 0;
    for (int ioctls = 0; line + 1 < lines.size() && ioctls < 3;)
        if (lines[++line].find("\"call\":\"ioctl\"") != std::string::npos) ++ioctls;
    const nlohmann::json original = nlohmann::json::parse(lines[line]);
    nlohmann::json edited = original;
    std::string in = original["in"];
    // Flips the last character between 0 and 1, and any other last character becomes 0: 30 turns
    // to 31, a5 to a0.
    in.back() = in.back() == '0' ? '1' : '0';
    edited["in"] = in;
    lines[line] = edited.dump();
    WriteLines(lines);

    const Outcome replayed = Replay(session.args);

    const std::string code = "ioctl 0x" + Upper(std::string(original["code"]).substr(2));
    ASSERT_EQ(int(original["out_size"]), 1) << "a status read asks for one byte";
    const std::string size = " out=(1 byte)";
    EXPECT_EQ(replayed.run.rc, 1);
    // The recording now holds the edited input, so that is the expected side, while the run still
    // sends the original input.
    EXPECT_EQ(LineStarting(replayed.run.err, "quorvel-isp: replay diverged"),
              "quorvel-isp: replay diverged at call " + std::to_string(line) + ": expected " +
                  code + " in=" + Upper(in) + size + ", got " + code + " in=" +
                  Upper(std::string(original["in"])) + size);
}

TEST_F(RecordAndReplay, ARecordingCutShortIsRefusedAtItsCutLineAndSavesNothing) {
    const RecordedSession& session = Session("read-flash");
    ASSERT_EQ(Record(session).run.rc, 0);
    const std::vector<std::string> lines = Lines();
    const size_t cut = lines.size() / 2;  // cut in the middle of this line, as a dying run
    std::string text;
    for (size_t i = 0; i < cut; ++i) text += lines[i] + "\n";
    text += lines[cut].substr(0, lines[cut].size() / 2);
    WriteFileText(recording, text);

    const Outcome replayed = Replay(session.args);

    // A recording that cannot be read ends with 2, while a replay that diverges ends with 1.
    EXPECT_EQ(replayed.run.rc, 2);
    EXPECT_EQ(replayed.run.err.rfind("quorvel-isp: " + recording + ": line " + std::to_string(cut + 1) +
                                         ": cut short inside its record (",
                                     0),
              0u)
        << replayed.run.err;
    EXPECT_TRUE(replayed.files.empty());
}

TEST_F(RecordAndReplay, RecordedCallsTheRunDoesNotMakeFailTheReplay) {
    const RecordedSession& session = Session("reg-read");
    ASSERT_EQ(Record(session).run.rc, 0);
    std::vector<std::string> lines = Lines();
    lines.push_back(R"({"call":"close","handle":99})");
    WriteLines(lines);

    const Outcome replayed = Replay(session.args);

    EXPECT_EQ(replayed.run.rc, 1);
    // After push_back, lines.size() - 1 is the index of the appended record, which is its call
    // number by the same count as in the edit test.
    EXPECT_EQ(LineStarting(replayed.run.err, "quorvel-isp: replay"),
              "quorvel-isp: replay diverged at call " + std::to_string(lines.size() - 1) +
                  ": expected close handle 99, got the end of the run");
}

TEST_F(RecordAndReplay, AnotherCommandOnTheRecordingDivergesWithTheRequestsNamed) {
    ASSERT_EQ(Record(Session("reg-read")).run.rc, 0);

    // Same recording with another register, so the first differing call is an ioctl on both sides;
    // only the form of the message is checked.
    const Outcome replayed = Replay({"reg", "read", "2B"});

    EXPECT_EQ(replayed.run.rc, 1);
    const std::string line = LineStarting(replayed.run.err, "quorvel-isp: replay diverged at call ");
    EXPECT_NE(line.find(": expected ioctl 0x"), std::string::npos) << line;
    EXPECT_NE(line.find(", got ioctl 0x"), std::string::npos) << line;
}

TEST_F(RecordAndReplay, ARecordingThatIsNotOneIsAFileError) {
    ASSERT_EQ(Record(Session("reg-read")).run.rc, 0);
    std::vector<std::string> lines = Lines();
    lines[2] = R"({"call":"ioctl","code":"0x2f0003","in":"zz"})";
    WriteLines(lines);
    const Outcome edited = Replay({"reg", "read", "2A"});
    EXPECT_EQ(edited.run.rc, 2);
    EXPECT_EQ(edited.run.err, "quorvel-isp: " + recording + ": line 3: no \"handle\"\n");

    fs::remove(recording);
    const Outcome missing = Replay({"reg", "read", "2A"});
    EXPECT_EQ(missing.run.rc, 2);
    EXPECT_EQ(missing.run.err, "quorvel-isp: " + recording + ": cannot be opened\n");
}

TEST_F(RecordAndReplay, OptionsThatCannotGoTogetherAreRefusedBeforeTheDeviceIsTouched) {
    const std::string nowhere = folder / "missing-folder/session.jsonl";
    const std::string image = folder / "files/firmware.bin";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--replay", recording, "--sim", "status"}, "--sim excludes --replay"},
        {{"--replay", recording, "--record", recording, "status"}, "--record excludes --replay"},
        {{"--record", recording, "auto", "firmware.bin", "--all"}, "not --all"},
        {{"--record", nowhere, "status"}, "cannot create the recording " + nowhere},
        {{"--record", image, "program", image}, "--record " + image + " would overwrite " + image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case gets a chip so that any device call would show in Calls; the refusal must come
        // before such a call.
        InProcessChip chip;
        const InProcessRun run = RunTool(c.args, &chip.chip);
        EXPECT_EQ(run.rc, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(chip.chip.Calls(), 0u);
    }
    EXPECT_EQ(FileText(image), SessionImage()) << "the program file is as it was";
}

}  // namespace
