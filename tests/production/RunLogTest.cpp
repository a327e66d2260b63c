// The run log: whole lines, shared by several processes, and failures that stop a line.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "production/RunLog.h"

namespace {

// Checks the run log through the file it leaves behind: Lines reads that file back split at
// newlines, and Record builds a record whose long message would expose interleaved writes. The
// tests fork several processes that append to one path, append after a cut last line, open paths
// that cannot hold a log, and write to a device whose every write fails. Each test calls Open
// first and only then Append, and expects Append to fail on a log whose Open failed.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The seq and device pair is unique per record, so the reader can tell lost or doubled lines
// apart.
RunRecord Record(uint64_t seq, const std::string& device) {
    RunRecord r;
    r.seq = seq;
    r.device = device;
    // A long line, so that mixed writes would show.
    r.message = std::string(3000, 'x');
    r.ok = true;
    return r;
}

TEST(RunLog, SeveralProcessesAppendWholeLines) {
    TempFolder folder;
    const std::string path = folder / "runs.jsonl";
    // 6 processes times 200 lines gives 1200 lines expected.
    constexpr int kProcesses = 6, kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // Each child opens its own RunLog on the shared path and appends its records under device
        // "port-p"; its exit code carries whether every call succeeded.
        if (child == 0) {
            RunLog log;
            std::string error;
            bool ok = log.Open(path, error);
            for (int i = 1; ok && i <= kLines; ++i)
                ok = log.Append(Record(i, "port-" + std::to_string(p)), error);
            // _exit leaves the process without running the exit handling of the test state copied
            // from the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        // An exit status of 0 means every Open and Append in that child returned true.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<std::string> lines = Lines(path);
    // A missing newline would merge two records into one line and lower this count.
    ASSERT_EQ(lines.size(), size_t{kProcesses * kLines});
    std::set<std::pair<std::string, uint64_t>> seen;
    for (const std::string& line : lines) {
        const nlohmann::json json = nlohmann::json::parse(line);  // throws on a mixed line
        seen.insert({json["device"].get<std::string>(), json["seq"].get<uint64_t>()});
    }
    // 1200 distinct (device, seq) pairs among 1200 lines means every record appears exactly once.
    EXPECT_EQ(seen.size(), lines.size());
}

TEST(RunLog, ACutLastLineIsEndedBeforeTheNextRecord) {
    TempFolder folder;
    const std::string path = folder / "runs.jsonl";
    // The file starts with a record cut off mid-key and no trailing newline.
    std::ofstream(path, std::ios::binary) << "{\"time\":\"2026-12-13T10:00:00.000Z\",\"seq\":1,\"dev";
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(path, error)) << error;
    ASSERT_TRUE(log.Append(Record(2, "a"), error)) << error;
    const std::vector<std::string> lines = Lines(path);
    // The fragment stays as its own line and the new record starts on a fresh line instead of
    // being glued to it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(nlohmann::json::accept(lines[0]));
    EXPECT_EQ(nlohmann::json::parse(lines[1])["seq"], 2);
}

TEST(RunLog, RefusesWhatCannotBeALog) {
    TempFolder folder;
    RunLog log;
    std::string error;
    // An empty path, a folder (the error must say "folder") and a file in a missing folder are all
    // refused.
    EXPECT_FALSE(log.Open("", error));
    EXPECT_FALSE(log.Open(folder.Path().string(), error));
    EXPECT_NE(error.find("folder"), std::string::npos);
    EXPECT_FALSE(log.Open(folder / "missing/runs.jsonl", error));
    // After only failed opens the log stays closed and refuses appends.
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Append(Record(1, "a"), error));
}

TEST(RunLog, AFullDiskFailsTheAppend) {
    // /dev/full opens normally but fails every write for lack of space.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/dev/full", error)) << error;
    EXPECT_FALSE(log.Append(Record(1, "a"), error));
    // The error names the path that could not be written.
    EXPECT_NE(error.find("/dev/full"), std::string::npos);
}

}  // namespace
