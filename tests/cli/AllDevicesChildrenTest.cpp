// How an --all run reports its children's ends, with stand-in children (a shell script in
// place of the tool) that end every way a child can: it succeeds, fails, stops as asked,
// is killed by a signal or crashes, or ends its last line without a newline.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#include "StateDir.h"
#include "cli/AllDevices.h"
#include "cli/CliSession.h"
#include "device/Clock.h"
#include "sim/SimBench.h"
#include "sim/SimulatedChip.h"

namespace {

// The child's last argument says how it ends.
constexpr const char* kChildScript = R"(#!/bin/sh
ulimit -c 0
for last; do :; done
say() { printf '{"type":"message","text":"%s"}\n' "$1"; }
case "$last" in
  ok)        say "Verifying Success"; exit 0 ;;
  fails)     say "Verifying Fail at 0x000010"; echo "quorvel-isp: step 'verify' failed" >&2; exit 1 ;;
  stopped)   say "Stopped"; exit 130 ;;
  killed)    say "Start Programming"; kill -9 $$ ;;
  crashed)   say "Start Verifying Check"; kill -SEGV $$ ;;
  out-cut)   say "Start Programming"; printf '{"type":"message","text":"Programming Fail at 0x000100"}'; exit 1 ;;
  err-cut)   say "Start Programming"; printf 'quorvel-isp: lost the device' >&2; exit 1 ;;
esac
exit 3
)";

// How each device's child ends, keyed by the run's device name and passed to the child as its last
// argument.
const std::map<std::string, std::string> kEnds = {
    {"1-1", "ok"},     {"1-2", "fails"},   {"1-3", "stopped"}, {"1-4", "killed"},
    {"1-5", "crashed"}, {"1-6", "out-cut"}, {"1-7", "err-cut"},
};

class AllDevicesChildren : public ::testing::Test {
protected:
    void SetUp() override {
        // The global clock points at this fixture's clock until TearDown resets it to null.
        SetCurrentClock(&clock);
        for (size_t i = 0; i < chips.size(); ++i) {
            // Seven chips on bench ports 1 to 7, one for each entry of kEnds.
            chips[i] = std::make_unique<SimulatedChip>(clock);
            chips[i]->SetPort(SimBenchPort(static_cast<int>(i) + 1));
            bench.Add(*chips[i]);
        }
        script = (work.Path() / "child.sh").string();
        // The script is written into the work directory and made executable so it can be started
        // in place of the tool.
        std::ofstream(script) << kChildScript;
        ::chmod(script.c_str(), 0755);
    }
    void TearDown() override { SetCurrentClock(nullptr); }

    // Runs the job over the bench; the exit code, stdout and stderr.
    int Run(std::string& out, std::string& err, nlohmann::json& devices) {
        GlobalOptions options;
        options.platform = &bench;
        std::ostringstream o, e;
        int rc = -1;
        {
            CliSession session(options, o, e);
            EXPECT_EQ(session.Start(), 0);
            AllDevicesJob job;
            job.program = script;
            job.commandArguments = [](const DeviceRun& run) {
                // Every child gets the same leading arguments; only the last one, looked up by
                // device name, chooses how it ends.
                return std::vector<std::string>{"auto", "firmware.hex", kEnds.at(run.name)};
            };
            rc = AllDevicesCommand(session, job);
            // Taken while the session still exists, since the data belongs to the session.
            devices = session.Data()["devices"];
        }
        // The streams are read only after the session's block has closed.
        out = o.str();
        err = e.str();
        return rc;
    }

    VirtualClock clock;
    std::array<std::unique_ptr<SimulatedChip>, 7> chips;
    SimBench bench;
    WorkDir work;
    std::string script;
};

TEST_F(AllDevicesChildren, EveryEndIsReportedAsWhatItWas) {
    std::string out, err;
    nlohmann::json devices;
    const int rc = Run(out, err, devices);
    EXPECT_EQ(rc, 1) << "one device that did not succeed fails the run";
    // A last line without its newline reaches the screen like any other.
    EXPECT_NE(out.find("1-6: Programming Fail at 0x000100\n"), std::string::npos) << out;
    EXPECT_NE(err.find("1-7: quorvel-isp: lost the device\n"), std::string::npos) << err;
    // The summary table starts at the first line that begins with "device ".
    const std::string table = out.substr(out.find("\ndevice "));
    // Signal ends show as 128 plus the signal (9 → 137, 11 → 139); for 1-2 the last message is its
    // stderr line with the tool's prefix removed, not its last stdout message.
    EXPECT_EQ(table,
              "\ndevice  result               exit  last message\n"
              "1-1     ok                      0  Verifying Success\n"
              "1-2     failed                  1  step 'verify' failed\n"
              "1-3     stopped               130  Stopped\n"
              "1-4     killed by signal 9    137  Start Programming\n"
              "1-5     killed by signal 11   139  Start Verifying Check\n"
              "1-6     failed                  1  Programming Fail at 0x000100\n"
              "1-7     failed                  1  lost the device\n"
              "1 of 7 devices succeeded\n");
    const std::string path4 = chips[3]->InterfacePath(), path5 = chips[4]->InterfacePath();
    // Only killed devices get the note about being left unprotected in ISP mode; the stopped 1-3
    // is listed by its path alone.
    EXPECT_NE(err.find("  " + path4 + " (killed by signal 9: the chip may be left unprotected and in ISP mode)\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("  " + path5 + " (killed by signal 11: the chip may be left unprotected and in ISP mode)\n"),
              std::string::npos) << err;
    EXPECT_NE(err.find("  " + chips[2]->InterfacePath() + "\n"), std::string::npos) << "a stop is no kill";

    ASSERT_EQ(devices.size(), 7u) << devices.dump();
    for (const auto& device : devices) {
        SCOPED_TRACE(device.dump());
        const std::string name = device["name"];
        // Only 1-1 is ok, and killed_by_signal appears only for the two killed children.
        EXPECT_EQ(device["ok"].get<bool>(), name == "1-1");
        EXPECT_EQ(device.contains("killed_by_signal"), name == "1-4" || name == "1-5");
    }
    // The array follows bench order, so index 3 is 1-4 and index 4 is 1-5.
    EXPECT_EQ(devices[3]["killed_by_signal"], 9);
    EXPECT_EQ(devices[4]["killed_by_signal"], 11);
}

}  // namespace
