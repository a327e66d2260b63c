// Every recording in tests/recordings/ replayed with no device behind it: the run must
// end as it did when it was recorded (exit code, stdout, stderr, written files). A change
// to the requests a command sends fails here, naming the call where it differs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "SessionOutcome.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRecordings = QUORVEL_RECORDINGS_DIR;

std::vector<std::string> RecordingNames() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(kRecordings))
        if (entry.path().extension() == ".jsonl") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplayedRecording : public testing::TestWithParam<std::string> {};

TEST_P(ReplayedRecording, EndsAsTheRecordedRunDid) {
    const std::string name = GetParam();
    const SessionOutcome expected = ReadOutcome(kRecordings / (name + ".outcome.json"));
    TempFolder out;
    const SessionFolders folders{kRecordings.generic_string(), out.Path().generic_string()};
    std::vector<std::string> args = {"--replay", (kRecordings / (name + ".jsonl")).generic_string()};
    for (const std::string& arg : expected.args) args.push_back(folders.Fill(arg));

    InProcessChip fresh;  // the layers' state reset; its chip is not used
    const InProcessRun run = RunTool(args, nullptr);

    EXPECT_EQ(run.rc, expected.exit);
    EXPECT_EQ(folders.Mark(run.out), expected.out);
    EXPECT_EQ(folders.Mark(run.err), expected.err);
    std::set<std::string> written;
    for (const fs::directory_entry& file : fs::directory_iterator(out.Path()))
        written.insert(file.path().filename().string());
    EXPECT_EQ(written, std::set<std::string>(expected.files.begin(), expected.files.end()));
    for (const std::string& file : expected.files)
        EXPECT_TRUE(FileText(out.Path() / file) == FileText(kRecordings / (name + "." + file)))
            << file << " differs from the recorded run's";
    EXPECT_EQ(fresh.chip.Calls(), 0u);
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, ReplayedRecording, testing::ValuesIn(RecordingNames()), TestName);

}  // namespace
