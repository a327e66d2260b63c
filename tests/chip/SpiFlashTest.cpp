// The serial-flash relay commands: request layouts, bounded waits, and failure results.

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "chip/SpiFlash.h"

namespace {

// Request codes of the relay: flash write, command-then-read, fetch of the read bytes, and the
// one-byte ready question.
constexpr uint8_t kFlashWrite = 0x80;
constexpr uint8_t kCommandRead = 0x81;
constexpr uint8_t kFetch = 0x82;
constexpr uint8_t kReady = 0x83;

// The ready question as it appears in the log: an IN request of one byte with zero value and
// index.
SimReq Ready() { return VendorIn(kReady, 0, 0, 1); }

// Compares only the request code, whatever the value, index or data.
bool IsRequest(const SimRequest& r, uint8_t code) { return r.setup.bRequest == code; }

// gDevice open on a chip in ISP mode, log cleared.
class SpiFlash : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(SetIspMode(true));
        // The log is cleared after entering ISP mode, so the mode switch's requests stay out of
        // each test's log.
        sim->ClearLog();
    }
};

struct CommandCase {
    const char* name;
    std::function<bool()> call;
    // The bytes expected in the single flash-write request the call makes.
    std::vector<uint8_t> sent;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SpiFlashCommand : public SpiFlash, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SpiFlashCommand, IsOneFlashWriteEndingTheCommand) {
    EXPECT_TRUE(GetParam().call());
    // A command is a single flash-write request with index 1, the index that marks the request
    // ending the command.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(kFlashWrite, 0, 1, GetParam().sent)}));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SpiFlashCommand,
    ::testing::Values(
        CommandCase{"WriteEnable", [] { return FlashWriteEnable(); }, {0x06}},
        CommandCase{"WriteDisable", [] { return FlashWriteDisable(); }, {0x04}},
        CommandCase{"EraseChip", [] { return FlashEraseChip(); }, {0xC7}},
        CommandCase{"EraseSector", [] { return FlashEraseSector(0x012345); }, {0x20, 0x01, 0x23, 0x45}},
        CommandCase{"EraseSectorSendsLow24Bits", [] { return FlashEraseSector(0xAB012345); },
                    {0x20, 0x01, 0x23, 0x45}},
        CommandCase{"WriteStatus", [] { return FlashWriteStatus(0xFF); }, {0x01, 0xFF}},
        CommandCase{"SendCommandWithThreeBytes",
                    [] {
                        const uint8_t data[3] = {1, 2, 3};
                        return FlashSendCommand(0xAA, 3, data);
                    },
                    {0xAA, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpiFlash, SendCommandRefusesMoreThanThreeDataBytes) {
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(FlashSendCommand(0xAA, 4, data));
    // More than three data bytes are refused before any request.
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(SpiFlash, ReadBlockSendsReadDataThenFetches) {
    sim->Flash().Contents()[0x1000] = 0x42;
    uint8_t block[64] = {};
    EXPECT_TRUE(FlashReadBlock(0x001000, 64, block));
    EXPECT_EQ(block[0], 0x42);
    // The read request carries the length (64) as its value and 0x03 plus the three address bytes,
    // followed by one ready question answered at once and a fetch of 64 bytes.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(kCommandRead, 64, 1, {0x03, 0x00, 0x10, 0x00}),
                                              Ready(), VendorIn(kFetch, 0, 0, 64)}));
}

TEST_F(SpiFlash, ReadBlockWaitsAtMostAHundredQuestions) {
    sim->SetReadyNeverSet(true);
    uint8_t block[64];
    std::fill(std::begin(block), std::end(block), 0x77);
    EXPECT_FALSE(FlashReadBlock(0, 64, block));
    // The read gives up after 100 questions without fetching, and the block keeps its bytes.
    EXPECT_EQ(Requests(kReady).size(), 100u);
    EXPECT_TRUE(Requests(kFetch).empty());
    EXPECT_EQ(clock.SleptMs(), 99u);  // 1 ms after each "not ready" but the last
    EXPECT_EQ(block[10], 0x77);
}

TEST_F(SpiFlash, ReadBlockPausesOneMillisecondPerNotReady) {
    // Three "not ready" answers, then ready: 4 questions and 3 ms of pauses.
    sim->Relay().SetReadyLatency(3);
    uint8_t block[64];
    EXPECT_TRUE(FlashReadBlock(0, 64, block));
    EXPECT_EQ(Requests(kReady).size(), 4u);
    EXPECT_EQ(clock.SleptMs(), 3u);
}

TEST_F(SpiFlash, ReadBlockRefusesWhatOneFetchCannotCarry) {
    uint8_t block[256];
    // 256 bytes is more than one fetch carries, so the read is refused before any request.
    EXPECT_FALSE(FlashReadBlock(0, 256, block));
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(SpiFlash, ReadBlockFailsWhenTheReadRequestFails) {
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, kCommandRead); });
    uint8_t block[64];
    EXPECT_FALSE(FlashReadBlock(0, 64, block));
    // The log holds only the refused read request.
    EXPECT_EQ(Summary().size(), 1u);  // no ready question, no fetch
}

TEST_F(SpiFlash, ProgramPageSendsHeaderThenData) {
    std::vector<uint8_t> page(256);
    std::iota(page.begin(), page.end(), uint8_t{0});
    // Write enable goes first; the log is then cleared so only the page's own requests are
    // compared.
    ASSERT_TRUE(FlashWriteEnable());
    sim->ClearLog();
    EXPECT_TRUE(FlashProgramPage(0x000100, 256, page.data()));
    // The header (0x02 and the three address bytes) goes with index 0, which does not end the
    // command; the page data follows with index 1.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(kFlashWrite, 0, 0, {0x02, 0x00, 0x01, 0x00}),
                                              VendorOut(kFlashWrite, 0, 1, page)}));
    EXPECT_TRUE(std::equal(page.begin(), page.end(), sim->Flash().Contents().begin() + 0x100));
}

TEST_F(SpiFlash, ProgramPageFailsWhenEitherRequestFails) {
    const uint8_t data[4] = {1, 2, 3, 4};
    // Refuses the header (index 0), then the data (index 1), once each.
    for (uint16_t failingIndex : {0, 1}) {
        SCOPED_TRACE(failingIndex);
        sim->FailRequestsMatching(
            [failingIndex](const SimRequest& r) {
                return IsRequest(r, kFlashWrite) && r.setup.wIndex == failingIndex;
            },
            1);
        EXPECT_FALSE(FlashProgramPage(0, 4, data));
    }
    // With no refusal left the same call succeeds, so each failure above came from its refused
    // request.
    EXPECT_TRUE(FlashProgramPage(0, 4, data));
}

TEST_F(SpiFlash, ProgramPageRefusesLengthsOutsideOneToAPage) {
    std::vector<uint8_t> data(257, 0);
    EXPECT_FALSE(FlashProgramPage(0, 0, data.data()));
    // Zero and 257 are both refused before any request, while 256 is accepted as the page test
    // shows.
    EXPECT_FALSE(FlashProgramPage(0, 257, data.data()));
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(SpiFlash, ReadIdFillsTheGlobal) {
    sim->Flash().SetJedecId(0xC2, 0x22, 0x13);
    EXPECT_TRUE(FlashReadId());
    EXPECT_EQ(std::vector<uint8_t>(gFlashId, gFlashId + 3), (std::vector<uint8_t>{0xC2, 0x22, 0x13}));
    // The ID is command 0x9F with a three-byte read length as its value.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(kCommandRead, 3, 1, {0x9F}), Ready(),
                                              VendorIn(kFetch, 0, 0, 3)}));
}

TEST_F(SpiFlash, ReadIdFailureKeepsTheGlobal) {
    // Stores the sim's current ID, which the failures below must leave in place.
    ASSERT_TRUE(FlashReadId());
    sim->Flash().SetJedecId(0xEF, 0x40, 0x14);

    sim->SetReadyNeverSet(true);
    sim->ClearLog();
    EXPECT_FALSE(FlashReadId());
    EXPECT_EQ(Requests(kReady).size(), 100u);
    // Unlike a block read, the ID read asks its 100 questions back to back without pausing.
    EXPECT_EQ(clock.SleptMs(), 0u);  // questions back to back

    sim->SetReadyNeverSet(false);
    // Only the fetch fails this time.
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, kFetch); }, 1);
    EXPECT_FALSE(FlashReadId());
    // This is still the ID from the first read, not the 0xEF, 0x40, 0x14 set afterwards.
    EXPECT_EQ(std::vector<uint8_t>(gFlashId, gFlashId + 3), (std::vector<uint8_t>{0xC2, 0x20, 0x14}));
}

TEST_F(SpiFlash, ReadStatusReturnsTheStatusByte) {
    sim->Flash().SetStatus(0x1C);
    uint8_t status = 0;
    EXPECT_TRUE(FlashReadStatus(&status));
    EXPECT_EQ(status, 0x1C);
    // Status is command 0x05 with a one-byte read.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(kCommandRead, 1, 1, {0x05}), Ready(),
                                              VendorIn(kFetch, 0, 0, 1)}));
}

// Each request of a status read refused in turn: no value comes out, never a stale byte
// kept by the chip or 0xFF (which would read as "protected").
TEST_F(SpiFlash, ReadStatusGivesNoValueWhenAnyRequestFails) {
    sim->Flash().SetStatus(0x00);
    uint8_t status = 0;
    ASSERT_TRUE(FlashReadStatus(&status));  // the chip keeps 0x00 as its last fetched byte
    sim->Flash().SetStatus(0x1C);
    for (uint8_t code : {kCommandRead, kFetch}) {
        SCOPED_TRACE(code);
        // Each pass refuses one request code once: first the read command, then the fetch.
        sim->FailRequestsMatching([code](const SimRequest& r) { return IsRequest(r, code); }, 1);
        status = 0xA5;
        EXPECT_FALSE(FlashReadStatus(&status));
        EXPECT_EQ(status, 0xA5);
    }
    sim->SetReadyNeverSet(true);
    sim->ClearLog();
    EXPECT_FALSE(FlashReadStatus(&status));
    // A status read asks only 10 times, not 100, and fetches nothing.
    EXPECT_EQ(Requests(kReady).size(), 10u);
    EXPECT_TRUE(Requests(kFetch).empty());
    sim->SetReadyNeverSet(false);
    EXPECT_TRUE(FlashReadStatus(&status));
    // The read recovers once nothing is refused.
    EXPECT_EQ(status, 0x1C);
}

TEST_F(SpiFlash, ReadStatusAsksTheChipOnceMoreAfterAFailedReadyQuestion) {
    sim->Flash().SetStatus(0x02);
    // Only a single ready question is refused.
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, kReady); }, 1);
    uint8_t status = 0;
    EXPECT_TRUE(FlashReadStatus(&status));  // a failed poll is "not ready yet", not a failure
    EXPECT_EQ(status, 0x02);
}

TEST_F(SpiFlash, AnIdentificationOfAllOnesOrZerosNamesNoFlash) {
    ASSERT_TRUE(FlashReadId());
    const std::vector<uint8_t> known(gFlashId, gFlashId + 3);
    // An ID of all 0xFF or all 0x00 is rejected, and the ID from the first read stays.
    for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x00}}) {
        sim->Flash().SetJedecId(fill, fill, fill);
        EXPECT_FALSE(FlashReadId());
        EXPECT_EQ(std::vector<uint8_t>(gFlashId, gFlashId + 3), known);
    }
}

TEST_F(SpiFlash, ModeSwitchFailsWhenAnyOfItsRegisterWritesFails) {
    // Refuses, in turn, the bank selection (register 0), register 7 and register 1; each refusal
    // alone fails the switch.
    for (uint16_t reg : {0, 7, 1}) {
        SCOPED_TRACE(reg);
        sim->FailRequestsMatching(
            [reg](const SimRequest& r) { return IsRequest(r, 0x90) && r.setup.wIndex == reg; }, 1);
        EXPECT_FALSE(SetIspMode(true));
    }
}

TEST_F(SpiFlash, LeavingIspModeIsTriedTwice) {
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, 0x85); }, 1);
    // The first leave request is refused and the second attempt succeeds.
    EXPECT_TRUE(LeaveIspMode());
    EXPECT_FALSE(sim->InIspMode());
    ASSERT_TRUE(SetIspMode(true));
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, 0x85); }, 2);
    // Two refusals use up both attempts, so the chip stays in ISP mode.
    EXPECT_FALSE(LeaveIspMode());
    EXPECT_TRUE(sim->InIspMode());
}

TEST_F(SpiFlash, EnteringIspModeWritesBank13Registers) {
    // Leaves ISP mode first, so the entry is made from outside ISP mode.
    ASSERT_TRUE(SetIspMode(false));
    sim->ClearLog();
    EXPECT_TRUE(SetIspMode(true));
    EXPECT_TRUE(sim->InIspMode());
    // Entry is request 0x84 with a fixed value and index, then bank 13 is selected and registers 7
    // and 1 are written.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{VendorOut(0x84, 0x3F49, 0x7C1A, {}), RegWrite(0, 0x0D),
                                              RegWrite(7, 0x10), RegWrite(1, 0x03)}));
    EXPECT_EQ(sim->Register(0x0D, 7), 0x10);
}

TEST_F(SpiFlash, LeavingIspModeWritesRegistersEvenWhenRefused) {
    sim->FailRequestsMatching([](const SimRequest& r) { return IsRequest(r, 0x85); }, 1);
    // The register writes still go out after the refused leave request; the call reports failure
    // and the chip stays in ISP mode.
    EXPECT_FALSE(SetIspMode(false));
    EXPECT_TRUE(sim->InIspMode());
    EXPECT_TRUE(SetIspMode(false));
    EXPECT_FALSE(sim->InIspMode());
    const SimReq leave = VendorOut(0x85, 0x1B8D, 0x9A4E, {});
    // Each call makes one leave request, because SetIspMode(false) does not retry the way
    // LeaveIspMode does.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{leave, RegWrite(0, 0x0D), RegWrite(7, 0x00), leave,
                                              RegWrite(0, 0x0D), RegWrite(7, 0x00)}));
}

TEST_F(SpiFlash, EveryCommandFailsWithoutAHandle) {
    gDevice.CloseDevice();
    uint8_t block[64];
    EXPECT_FALSE(SpiReady());
    EXPECT_FALSE(FlashWriteEnable());
    EXPECT_FALSE(FlashReadBlock(0, 64, block));
    EXPECT_FALSE(FlashReadId());
    uint8_t status = 0;
    EXPECT_FALSE(FlashReadStatus(&status));
    EXPECT_FALSE(SetIspMode(false));
    // Every call fails before sending anything.
    EXPECT_TRUE(sim->Log().empty());
}

}  // namespace
