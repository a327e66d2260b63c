// I2C master transfers: bus steps as register accesses, bounded polls and attempts.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "SimFixture.h"
#include "chip/I2cMaster.h"
#include "chip/Registers.h"

namespace {

using Kind = SimI2cEvent::Kind;
// No slave answers at this address on the simulated bus, so every address byte sent to it goes
// unacknowledged.
constexpr uint8_t kAbsent = 0x40;
// The address the simulated slave acknowledges; with its low bit set (0x61) it is the read address
// seen on the bus.
constexpr uint8_t kSlave = 0x60;

// Bus events in the form the simulator records them: kind, byte and acknowledge flag; Start and
// Stop carry a zero byte and no acknowledge.
SimI2cEvent Start() { return {Kind::Start, 0, false}; }
SimI2cEvent Stop() { return {Kind::Stop, 0, false}; }
SimI2cEvent Sent(uint8_t b, bool ack = true) { return {Kind::Sent, b, ack}; }
// Got has no default acknowledge, because the master acknowledges every received byte except the
// last.
SimI2cEvent Got(uint8_t b, bool ack) { return {Kind::Received, b, ack}; }

// gDevice open, the master set up, logs cleared.
class I2cMaster : public SimFixture {
protected:
    void SetUp() override {
        SimFixture::SetUp();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(I2CMasterSetup());
        // The log and bus record are cleared after setup, so each test compares only its own
        // requests and bus events.
        sim->ClearLog();
        sim->I2c().ClearBus();
    }

    // Values written to register `reg`, in order.
    std::vector<uint8_t> WritesTo(uint16_t reg) const {
        std::vector<uint8_t> out;
        // Keeps the writes in order, which the control-register sequences below depend on.
        for (const auto& [r, v] : RegisterWrites()) {
            if (r == reg) out.push_back(v);
        }
        return out;
    }
    size_t ReadsOf(uint16_t reg) const {
        const auto reads = RegisterReads();
        return static_cast<size_t>(std::count(reads.begin(), reads.end(), reg));
    }
};

// Each request of a one-register read refused in turn (polls aside): the read fails and
// the caller's byte is left alone; a refused request never passes as a value read.
TEST_F(I2cMaster, EveryRefusedRequestFailsTheRead) {
    sim->SetI2cSlaveRegister(kSlave, 0x05, 0x3C);
    uint8_t value = 0;
    ASSERT_TRUE(I2CReadRegisters(kSlave, 0x05, 1, &value));
    ASSERT_EQ(value, 0x3C);
    // The successful read fixes how many requests a read makes; each pass below refuses exactly
    // one of them, the k-th.
    const size_t calls = sim->Log().size();
    for (size_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE(k);
        sim->SetI2cSlaveRegister(kSlave, 0x05, 0x3C);
        sim->ClearLog();
        size_t seen = 0;
        // The predicate counts every request and matches only the k-th one; the limit of 1 keeps
        // later requests from being refused.
        sim->FailRequestsMatching([&seen, k](const SimRequest&) { return ++seen == k; }, 1);
        value = 0xA5;
        const bool ok = I2CReadRegisters(kSlave, 0x05, 1, &value);
        sim->ClearFaults();
        // The log also holds the refused request, so its k-th entry is the one that was refused.
        const SimRequest& failed = sim->Log().at(k - 1);
        // A refused register read (0x91) of register 0x10 that is followed by another read of 0x10
        // is a done poll that was retried; only that case may still end in success.
        const bool poll = failed.setup.bRequest == 0x91 && failed.setup.wIndex == 0x10 &&
                          k < sim->Log().size() && sim->Log().at(k).setup.bRequest == 0x91 &&
                          sim->Log().at(k).setup.wIndex == 0x10;
        if (ok) {
            EXPECT_TRUE(poll) << "only a failed done poll may be followed by success";
            EXPECT_EQ(value, 0x3C);
        } else {
            EXPECT_EQ(value, 0xA5);
        }
        EXPECT_EQ(sim->I2cSlaveRegister(kSlave, 0x05), 0x3C) << "a read wrote to the slave";
    }
}

TEST_F(I2cMaster, SetupSelectsBank14EveryTime) {
    ASSERT_TRUE(SelectBank(3));
    sim->ClearLog();
    EXPECT_TRUE(I2CMasterSetup());
    EXPECT_TRUE(I2CMasterSetup());
    // Both calls give the same two writes, so the bank is written every time even when the first
    // call has already selected bank 14.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{RegWrite(0, 14), RegWrite(0x11, 4), RegWrite(0, 14),
                                              RegWrite(0x11, 4)}));
}

TEST_F(I2cMaster, SendByteTransmitsAfterTheCommandAndReadsTheAcknowledge) {
    I2CStart();
    sim->ClearLog();
    EXPECT_TRUE(I2CSendByte(kSlave));
    // One byte costs four requests: a command write to 0x14, the byte into 0x12, then two reads of
    // 0x10 (a done poll that is answered at once, and the acknowledge read).
    EXPECT_EQ(Summary(), (std::vector<SimReq>{RegWrite(0x14, 0x01), RegWrite(0x12, kSlave),
                                              RegRead(0x10), RegRead(0x10)}));
    I2CStart();
    EXPECT_FALSE(I2CSendByte(kAbsent));
}

TEST_F(I2cMaster, WriteThenReadRegistersRoundTrip) {
    const uint8_t data[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_TRUE(I2CWriteRegisters(kSlave, 0x10, 3, data));
    uint8_t back[3] = {};
    EXPECT_TRUE(I2CReadRegisters(kSlave, 0x10, 3, back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(data, data + 3));
    // The slave's register pointer advances with each byte, so the third byte written from 0x10
    // lands in 0x12.
    EXPECT_EQ(sim->I2cSlaveRegister(kSlave, 0x12), 0xC3);
    EXPECT_EQ(sim->I2c().Bus(),
              (std::vector<SimI2cEvent>{Start(), Sent(0x60), Sent(0x10), Sent(0xA1), Sent(0xB2),
                                        Sent(0xC3), Stop(), Start(), Sent(0x60), Sent(0x10),
                                        Start(), Sent(0x61), Got(0xA1, true), Got(0xB2, true),
                                        Got(0xC3, false), Stop()}));
    // Every byte but the last is acknowledged by the master.
    EXPECT_EQ(WritesTo(0x10), (std::vector<uint8_t>{0xC0, 0xA0, 0xC0, 0xC0, 0x80, 0x80, 0x90, 0xA0}));
}

TEST_F(I2cMaster, OneByteReadIsTheLastByte) {
    sim->SetI2cSlaveRegister(kSlave, 0x05, 0x5A);
    uint8_t value = 0;
    EXPECT_TRUE(I2CReadRegisters(kSlave, 0x05, 1, &value));
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(WritesTo(0x10), (std::vector<uint8_t>{0xC0, 0xC0, 0x90, 0xA0}));
    // The cheapest one-byte read: 11 writes and 8 reads.
    EXPECT_EQ(RegisterWrites().size(), 11u);
    // Each of the three sent bytes (0x60, 0x05, 0x61) costs a done poll and an acknowledge read,
    // and the received byte costs a done poll and a data read: 3 × 2 + 2 = 8.
    EXPECT_EQ(RegisterReads().size(), 8u);
}

TEST_F(I2cMaster, CountZeroTransfersStillRunTheirPhases) {
    // With a count of zero the data pointer is never used, so null is accepted; the address and
    // register phases still go out.
    EXPECT_TRUE(I2CWriteRegisters(kSlave, 0x07, 0, nullptr));
    EXPECT_TRUE(I2CReadRegisters(kSlave, 0x07, 0, nullptr));
    EXPECT_TRUE(I2CReadCommandData(kSlave, 0, nullptr, 0, nullptr));
    // A zero-length read still turns the bus around with a restart and the read address, then
    // stops without receiving; a command read with no command bytes sends only the write address
    // before the restart.
    EXPECT_EQ(sim->I2c().Bus(),
              (std::vector<SimI2cEvent>{Start(), Sent(0x60), Sent(0x07), Stop(),                  //
                                        Start(), Sent(0x60), Sent(0x07), Start(), Sent(0x61), Stop(),
                                        Start(), Sent(0x60), Start(), Sent(0x61), Stop()}));
}

TEST_F(I2cMaster, SilentSlaveGetsTenAttemptsAndOneStop) {
    uint8_t dest[2] = {0x11, 0x22};
    const uint8_t data[1] = {0x33};
    struct Case {
        const char* name;
        bool result;
    };
    // The initializers run in order as the array is built, so all four transfers happen before any
    // check, in this order, and the combined write lists below follow that order.
    const Case cases[] = {
        {"write", I2CWriteRegisters(kAbsent, 0x07, 1, data)},
        {"read", I2CReadRegisters(kAbsent, 0x07, 2, dest)},
        {"command write", I2CWriteCommandData(kAbsent, 1, data, 1, data)},
        {"command read", I2CReadCommandData(kAbsent, 1, data, 2, dest)},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.result) << c.name;
    // Each transfer: ten 0xC0, one 0xA0, only the address transmitted.
    std::vector<uint8_t> control;
    for (int t = 0; t < 4; ++t) {
        control.insert(control.end(), 10, 0xC0);
        control.push_back(0xA0);
    }
    EXPECT_EQ(WritesTo(0x10), control);
    // Only addresses reach register 0x12, 4 transfers × 10 attempts = 40, because no register
    // number or data byte follows a refused address.
    EXPECT_EQ(WritesTo(0x12), std::vector<uint8_t>(40, kAbsent));
    EXPECT_EQ(dest[0], 0x11);
    EXPECT_EQ(dest[1], 0x22);
}

TEST_F(I2cMaster, ReadAddressNotAcknowledged) {
    // The slave acknowledges its write address but not its read address, so only the read-address
    // phase fails.
    sim->I2c().Slave(kSlave)->ackRead = false;
    uint8_t dest = 0x44;
    EXPECT_FALSE(I2CReadRegisters(kSlave, 0x07, 1, &dest));
    EXPECT_EQ(dest, 0x44);
    // One write address, one register number, then ten read-address attempts.
    std::vector<uint8_t> sent = {0x60, 0x07};
    // The write-address phase is not repeated: after the register number, only the read address is
    // retried, ten times.
    sent.insert(sent.end(), 10, 0x61);
    EXPECT_EQ(WritesTo(0x12), sent);
    EXPECT_EQ(WritesTo(0x10).back(), 0xA0);
    EXPECT_EQ(WritesTo(0x10).size(), 12u);  // 1 + 10 starts, 1 stop
}

TEST_F(I2cMaster, AddressWithReadBitIsSentUnchanged) {
    uint8_t dest = 0;
    // The result is ignored because only the addresses sent matter here; both phases send 0x61,
    // since the write phase does not clear the low bit and setting it for the read phase changes
    // nothing.
    I2CReadRegisters(0x61, 0x00, 1, &dest);
    EXPECT_EQ(WritesTo(0x12).front(), 0x61);
    EXPECT_EQ(WritesTo(0x12).back(), 0x61);
}

TEST_F(I2cMaster, DataByteNotAcknowledgedDoesNotStopTheWrite) {
    sim->I2c().Slave(kSlave)->nackWriteByteAt = 2;  // the second data byte
    const uint8_t data[3] = {1, 2, 3};
    // A refused data byte still returns true: the remaining bytes are sent and the transfer ends
    // with a stop.
    EXPECT_TRUE(I2CWriteRegisters(kSlave, 0x20, 3, data));
    EXPECT_EQ(WritesTo(0x12), (std::vector<uint8_t>{0x60, 0x20, 1, 2, 3}));
    EXPECT_EQ(sim->I2c().Bus().back(), Stop());
}

TEST_F(I2cMaster, DoneThatNeverComesCostsTwentyPollsAndOneAcknowledgeReadAndFails) {
    // A latency of -1 means the done bit is never set.
    sim->SetI2cDoneLatency(-1);
    I2CStart();
    sim->ClearLog();
    EXPECT_FALSE(I2CSendByte(kSlave));
    // 20 polls that never see done, plus the acknowledge read that is still made, give 21; the
    // send fails.
    EXPECT_EQ(ReadsOf(0x10), 21u);
}

TEST_F(I2cMaster, DonePollStopsAtTheDoneBit) {
    sim->SetI2cDoneLatency(4);
    I2CStart();
    sim->ClearLog();
    I2CSendByte(kSlave);
    // A latency of 4 gives 5 polls, the last of which sees done, plus the acknowledge read.
    EXPECT_EQ(ReadsOf(0x10), 5u + 1u);
}

TEST_F(I2cMaster, FailedStatusReadsCountAsNotDoneAndEndTheTransfer) {
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x91 && r.setup.wIndex == 0x10; });
    const uint8_t data[1] = {9};
    EXPECT_FALSE(I2CWriteRegisters(kSlave, 0x07, 1, data));
    // Twenty polls, then the refused acknowledge read ends the address phase: no second
    // attempt, one stop.
    EXPECT_EQ(ReadsOf(0x10), 21u);
    EXPECT_EQ(WritesTo(0x10), (std::vector<uint8_t>{0xC0, 0xA0}));
    // The slave register keeps its old value because no data byte was ever sent.
    EXPECT_NE(sim->I2cSlaveRegister(kSlave, 0x07), 9);
}

TEST_F(I2cMaster, ReceivedByteThatCannotBeReadIsNotInvented) {
    sim->SetI2cSlaveRegister(kSlave, 0, 0x10);
    sim->SetI2cSlaveRegister(kSlave, 1, 0x20);
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x91 && r.setup.wIndex == 0x13; }, 1);
    uint8_t dest[2] = {0xAA, 0xBB};
    EXPECT_FALSE(I2CReadRegisters(kSlave, 0, 2, dest));
    // Neither byte is given: not the one that failed, nor the one after it.
    EXPECT_EQ(dest[0], 0xAA);
    EXPECT_EQ(dest[1], 0xBB);
    EXPECT_EQ(sim->I2c().Bus().back(), Stop());
}

TEST_F(I2cMaster, CommandDataTransfers) {
    const uint8_t command[2] = {0x12, 0x30};
    const uint8_t data[1] = {0xFF};
    EXPECT_TRUE(I2CWriteCommandData(kSlave, 2, command, 1, data));
    EXPECT_EQ(sim->I2c().Bus(), (std::vector<SimI2cEvent>{Start(), Sent(0x60), Sent(0x12), Sent(0x30),
                                                          Sent(0xFF), Stop()}));
    sim->I2c().ClearBus();
    uint8_t back[2] = {};
    // The single command byte 0x12 sets the slave's register pointer; the write above left 0x30 in
    // 0x12 and 0xFF in 0x13.
    EXPECT_TRUE(I2CReadCommandData(kSlave, 1, command, 2, back));  // pointer 0x12
    EXPECT_EQ(back[0], 0x30);
    EXPECT_EQ(back[1], 0xFF);
}

TEST_F(I2cMaster, TransfersSelectNoBank) {
    // In another bank the master's registers are plain storage, so the bus stays idle.
    ASSERT_TRUE(SelectBank(0));
    sim->ClearLog();
    uint8_t dest = 0;
    I2CReadRegisters(kSlave, 0, 1, &dest);
    // Register 0 is never written, so the transfer runs in whatever bank was selected last.
    for (const auto& write : RegisterWrites()) EXPECT_NE(write.first, 0);
    EXPECT_TRUE(sim->I2c().Bus().empty());
}

}  // namespace
