// What the command-line tool prints and returns when the chip cannot give a value: no
// value is made up (0xFF, a pre-filled buffer, a byte kept from an earlier read), and the
// run exits 1. The commands run in this process on a simulated chip.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "InProcessCli.h"
#include "StateDir.h"

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(SimulatedChip&)> fault;
    int rc;
    const char* neverPrinted;  // a value that would be a lie (empty: none)
};

bool Is(const SimRequest& r, uint8_t bRequest, uint16_t wIndex) {
    return r.setup.bRequest == bRequest && r.setup.wIndex == wIndex;
}

class HonestResults : public ::testing::TestWithParam<Case> {};

TEST_P(HonestResults, NoValueWithoutARead) {
    const Case& c = GetParam();
    InProcessChip device;
    device.chip.SetRegister(0, 0x2A, 0x3C);
    device.chip.SetI2cSlaveRegister(0x20, 0x05, 0x3C);
    c.fault(device.chip);
    const InProcessRun run = device.Run(c.args);
    EXPECT_EQ(run.rc, c.rc) << run.out << run.err;
    if (*c.neverPrinted) EXPECT_EQ(run.out.find(c.neverPrinted), std::string::npos) << run.out;
    if (c.rc != 0) EXPECT_NE(run.err.find("quorvel-isp: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, HonestResults,
    ::testing::Values(
        // An unreadable status would print 0xFF: "protected" to a script.
        Case{"StatusNeverReady", {"status"}, [](SimulatedChip& c) { c.SetReadyNeverSet(true); }, 1, "0x"},
        Case{"StatusFetchRefused",
             {"status"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return r.setup.bRequest == 0x82; }, 1);
             },
             1, "0x"},
        // A flash busy with an erase answers all ones: no identification.
        Case{"ChipIdOfAnAlwaysBusyFlash", {"chip-id"}, [](SimulatedChip& c) { c.Flash().SetStuckBusy(true); }, 1,
             "0xFF"},
        // The read-back of a register write refused: the value written is not what was read.
        Case{"RegWriteWithoutReadBack",
             {"reg", "write", "2A", "5C"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return Is(r, 0x91, 0x2A); }, 1);
             },
             1, "2A = 5C"},
        Case{"RegBankWithoutReadBack",
             {"reg", "bank", "0D"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return Is(r, 0x91, 0x00); }, 1);
             },
             1, "00 = 0D"},
        // One request of the I2C master refused: the register is not "00".
        Case{"I2cReadWithARefusedRequest",
             {"i2c", "read", "20", "05", "1"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return Is(r, 0x91, 0x13); }, 1);
             },
             1, "05 ="},
        Case{"RegDumpWithReadsFailing",
             {"reg", "dump"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return Is(r, 0x91, 0x2A); }, 1);
             },
             1, ""},
        Case{"InfoWithTheRateUnreadable",
             {"info"},
             [](SimulatedChip& c) {
                 c.FailRequestsMatching([](const SimRequest& r) { return Is(r, 0x91, 0xA4); }, 1);
             },
             1, "Input Freq"},
        // The last register alone is within the slave's registers; two from it are not.
        Case{"I2cReadOfTheLastRegister", {"i2c", "read", "20", "FF"}, [](SimulatedChip&) {}, 0, ""},
        Case{"I2cReadPastTheLastRegister", {"i2c", "read", "20", "FF", "2"}, [](SimulatedChip&) {}, 2, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A flash that takes the erase and keeps its data: the blank check finds it, and the
// message names the erase.
TEST(HonestResultsAuto, AnEraseThatDidNotTakeIsNamed) {
    WorkDir work;
    const std::string image = (work.Path() / "image.bin").string();
    WriteBytes(image, Pattern(4096));
    InProcessChip device;
    SimulatedChip& chip = device.chip;
    chip.Flash().Contents().assign(chip.Flash().Size(), 0x00);
    chip.Flash().SetIgnoreWrites(true);
    const InProcessRun run = device.Run({"auto", image});
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.err.find("the erase did not take"), std::string::npos) << run.err;
    EXPECT_EQ(chip.Flash().Status() & 0x1C, 0x1C);
    EXPECT_FALSE(chip.InIspMode());
}

}  // namespace
