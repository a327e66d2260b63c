// Production runs of the installed tool on simulated lines of boards: PASS/FAIL lines, the
// summary, the run log shared by several processes, serial numbers, and logs that cannot
// be written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StateDir.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = QUORVEL_STAGED_CLI;
constexpr size_t kFlashSize = 1 << 20;

std::vector<nlohmann::json> LogRecords(const fs::path& log) {
    std::vector<nlohmann::json> records;
    std::istringstream lines(ReadText(log));
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    return records;
}

class ProductionCli : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(image, Pattern(8 * 1024)); }
    // The simulated line in `line`, with the production options after "auto IMAGE".
    ToolResult Run(std::vector<std::string> options, std::vector<std::string> global = {}) {
        std::vector<std::string> args = {"--sim-state", line.string(), "--sim-clock", "virtual"};
        args.insert(args.end(), global.begin(), global.end());
        args.insert(args.end(), {"auto", image.string()});
        args.insert(args.end(), options.begin(), options.end());
        return RunTool(kTool, args, work.Path());
    }
    // Gives board `n` of the line a fault for its run.
    void Fault(const fs::path& board, const std::string& fault) {
        StateDir(board).Write(Bytes(kFlashSize, 0xFF), fault + "\n");
    }

    WorkDir work;
    fs::path line = work.Path() / "line";
    fs::path image = work.Path() / "fw.bin";
    fs::path log = work.Path() / "runs.jsonl";
};

TEST_F(ProductionCli, ALineOfBoardsIsRunLoggedAndSerialisedInTurn) {
    Fault(line / "2", "fault ignore-writes");
    const ToolResult run = Run({"--wait", "--log", log.string(), "--serial-start", "QVUA000001"},
                               {"--sim-line", "4"});
    EXPECT_EQ(run.rc, 1) << run.out << run.err;
    // One PASS or FAIL line per board, then the summary.
    std::vector<std::string> verdicts;
    std::istringstream out(run.out);
    for (std::string text; std::getline(out, text);)
        if (text.rfind("PASS ", 0) == 0 || text.rfind("FAIL ", 0) == 0) verdicts.push_back(text.substr(0, 4));
    EXPECT_EQ(verdicts, (std::vector<std::string>{"PASS", "FAIL", "PASS", "PASS"})) << run.out;
    EXPECT_NE(run.out.find(" verify: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("3 passed, 1 failed, yield 75.0 %"), std::string::npos) << run.out;
    const std::vector<nlohmann::json> records = LogRecords(log);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1]["category"], "verify");
    EXPECT_TRUE(records[1]["serial"].is_null());
    // The failed board's serial went to the next board.
    std::vector<std::string> serials;
    for (const nlohmann::json& r : records)
        if (r["ok"] == true) serials.push_back(r["serial"]);
    EXPECT_EQ(serials, (std::vector<std::string>{"QVUA000001", "QVUA000002", "QVUA000003"}));
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i]["seq"], i + 1);
    // The boards keep what they were given.
    EXPECT_NE(StateDir(line / "3").Value("string3").find("51 56 55 41"), std::string::npos)
        << StateDir(line / "3").Value("string3");
    // The next run goes on with the next serial; --count stops it after one board.
    fs::remove_all(line);
    const ToolResult next = Run({"--wait", "--count", "1", "--log", log.string(), "--serial-start",
                                 "QVUA000001"},
                                {"--sim-line", "3"});
    EXPECT_EQ(next.rc, 0) << next.err;
    EXPECT_EQ(LogRecords(log).back()["serial"], "QVUA000004");
    EXPECT_FALSE(fs::exists(line / "2"));
}

TEST_F(ProductionCli, ALogThatCannotBeWrittenStopsBeforeTheNextBoard) {
    // Cannot be opened: refused before any board is touched.
    fs::create_directories(work.Path() / "folder");
    const ToolResult refused = Run({"--wait", "--log", (work.Path() / "folder").string()}, {"--sim-line", "2"});
    EXPECT_EQ(refused.rc, 2) << refused.err;
    EXPECT_NE(refused.err.find("--log"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(line / "1" / "flash.bin"));
    // Fails at its first write: the board that was run is the last one.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const ToolResult full = Run({"--wait", "--log", "/dev/full"}, {"--sim-line", "3"});
    EXPECT_EQ(full.rc, 2) << full.out << full.err;
    EXPECT_NE(full.err.find("stopped before the next device"), std::string::npos) << full.err;
    EXPECT_TRUE(fs::exists(line / "1" / "flash.bin"));
    EXPECT_FALSE(fs::exists(line / "2" / "flash.bin"));
}

TEST_F(ProductionCli, EveryPortOfABenchAppendsWholeLinesToOneLog) {
    const ToolResult run = Run({"--all", "--wait", "--log", log.string(), "--serial-start", "SN001"},
                               {"--sim-count", "3", "--sim-line", "3"});
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    const std::vector<nlohmann::json> records = LogRecords(log);
    ASSERT_EQ(records.size(), 9u) << ReadText(log);
    std::map<std::string, int> perDevice;
    std::set<std::string> serials;
    for (const nlohmann::json& r : records) {
        EXPECT_EQ(r["ok"], true) << r;
        ++perDevice[r["device"]];
        serials.insert(r["serial"].get<std::string>());
    }
    EXPECT_EQ(perDevice.size(), 3u);
    EXPECT_EQ(serials.size(), 9u);
    EXPECT_EQ(*serials.rbegin(), "SN009");
}

TEST_F(ProductionCli, CtrlCEndsTheCurrentBoardSafelyAndStartsNoOther) {
    WriteBytes(image, Pattern(32 * 1024));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // The real clock and a slow bus, so that the interrupt lands while board 2 programs.
    ToolProcess tool(kTool,
                     {"--sim-state", line.string(), "--sim-line", "3", "--sim-latency-us", "1000",
                      "auto", image.string(), "--wait", "--log", log.string()},
                     work.Path(), out[1]);
    ::close(out[1]);
    std::string seen;
    ASSERT_TRUE(ReadUntilLine(out[0], "Verifying Success", seen)) << seen;
    ASSERT_TRUE(ReadUntilLine(out[0], "Start Programming", seen)) << seen;
    tool.Signal(SIGINT);
    char c;
    while (::read(out[0], &c, 1) == 1) seen += c;
    ::close(out[0]);
    const ToolResult run = tool.Wait();
    EXPECT_EQ(run.rc, 128 + SIGINT) << seen << run.err;
    EXPECT_NE(seen.find("FAIL "), std::string::npos) << seen;
    EXPECT_NE(seen.find("1 passed, 1 failed"), std::string::npos) << seen;
    const std::vector<nlohmann::json> records = LogRecords(log);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["category"], "stopped");
    const StateDir board2(line / "2");
    EXPECT_FALSE(board2.InIspMode());
    EXPECT_TRUE(board2.Protected()) << board2.Value("flash-status");
    EXPECT_FALSE(fs::exists(line / "3"));
}

TEST_F(ProductionCli, OneLoggedRunWithoutWaitAndJsonEvents) {
    const ToolResult once = Run({"--log", log.string()});
    EXPECT_EQ(once.rc, 0) << once.err;
    ASSERT_EQ(LogRecords(log).size(), 1u);
    EXPECT_EQ(LogRecords(log)[0]["image"], "fw.bin");
    const ToolResult json = Run({"--wait", "--count", "2"}, {"--sim-line", "2", "--json"});
    EXPECT_EQ(json.rc, 0) << json.err;
    std::vector<std::string> types;
    std::istringstream lines(json.out);
    for (std::string text; std::getline(lines, text);) {
        const nlohmann::json event = nlohmann::json::parse(text);
        if (event["type"] != "message" && event["type"] != "progress") types.push_back(event["type"]);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"device", "device", "summary", "result"})) << json.out;
    // Serial numbers are kept beside a log: none without one.
    EXPECT_EQ(Run({"--serial-start", "SN1"}).rc, 2);
}

}  // namespace
