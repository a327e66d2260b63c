// The bank-0 mailbox: register order, bounded polls on the virtual clock, string records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "chip/Mailbox.h"

namespace {

class Mailbox : public SimFixture {
protected:
    // The register writes of each transfer (each one begins by selecting bank 0).
    std::vector<std::vector<std::pair<uint16_t, uint8_t>>> Transfers() const {
        std::vector<std::vector<std::pair<uint16_t, uint8_t>>> out;
        // Each write to register 0 starts a new group; writes made before the first bank selection
        // belong to no group and are dropped.
        for (const auto& w : RegisterWrites()) {
            if (w.first == 0) out.emplace_back();
            if (!out.empty()) out.back().push_back(w);
        }
        return out;
    }
    static size_t DataWrites(const std::vector<std::pair<uint16_t, uint8_t>>& transfer) {
        size_t n = 0;
        // Counts the writes to the data registers, which start at 0x93.
        for (const auto& w : transfer) n += w.first >= 0x93 ? 1 : 0;
        return n;
    }
};

TEST_F(Mailbox, WriteTransferOrderAndClear) {
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(SysParaTransfer(0x10, 0x20, 0, 4, data));
    // The order is bank 0, the data registers, item (0x91), index (0x92), then the command into
    // 0x90, one poll of 0x90 and the clear of 0x90 to 0; the data is in place before the command
    // is given.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{RegWrite(0, 0), RegWrite(0x93, 1), RegWrite(0x94, 2),
                                              RegWrite(0x95, 3), RegWrite(0x96, 4), RegWrite(0x91, 0x20),
                                              RegWrite(0x92, 0), RegWrite(0x90, 0x10), RegRead(0x90),
                                              RegWrite(0x90, 0)}));
    EXPECT_EQ(sim->Eeprom().option, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    // The transfer leaves no handle open afterwards.
    EXPECT_FALSE(gDevice.HasHandle());
    EXPECT_EQ(clock.SleptMs(), 10u);  // even an immediate answer waits once
}

TEST_F(Mailbox, ReadTransferReadsDataAfterThePoll) {
    sim->Eeprom().option = {0x12, 0x34, 0x56, 0x01};
    uint8_t block[4] = {};
    EXPECT_TRUE(ReadSysPara(block));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x81}));
    // A read writes no data register and does not clear the command; the data registers are read
    // only after the poll.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{RegWrite(0, 0), RegWrite(0x91, 0x21), RegWrite(0x92, 0),
                                              RegWrite(0x90, 0x10), RegRead(0x90), RegRead(0x93),
                                              RegRead(0x94), RegRead(0x95), RegRead(0x96)}));
}

TEST_F(Mailbox, NeverCompletingCostsTwentyPollsOfTenMilliseconds) {
    sim->SetMailboxLatency(-1);
    uint8_t data[4] = {9, 9, 9, 9};
    EXPECT_FALSE(SetSysPara(data));
    const auto polls = Requests(0x91);
    // Twenty polls, every one of them a read of the command register 0x90.
    ASSERT_EQ(polls.size(), 20u);
    for (size_t i = 0; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].setup.wIndex, 0x90);
        // Poll i comes at (i + 1) × 10 ms: the first at 10 ms, the last at 200 ms.
        EXPECT_EQ(polls[i].timeMicros, (i + 1) * 10'000u);
    }
    EXPECT_EQ(clock.SleptMs(), 200u);
    // Even after a timeout the command register is cleared to 0.
    EXPECT_EQ(RegisterWrites().back(), (std::pair<uint16_t, uint8_t>{0x90, 0}));
    EXPECT_NE(sim->Eeprom().option[0], 9);
}

TEST_F(Mailbox, ReadThatNeverCompletesStillReadsTheDataAndSaysSo) {
    sim->SetMailboxLatency(-1);
    // Loads 0x36 to 0x39 straight into the data registers, so the test can see they are still read
    // after the timeout.
    for (uint8_t i = 0; i < 4; ++i) sim->SetRegister(0, uint8_t(0x93 + i), uint8_t(0x36 + i));
    uint8_t block[4] = {0xA0, 0xA1, 0xA2, 0xA3};
    EXPECT_FALSE(ReadSysPara(block));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{0x36, 0x37, 0x38, 0x39}));
    std::vector<uint16_t> expected(20, 0x90);
    for (uint16_t r = 0x93; r <= 0x96; ++r) expected.push_back(r);
    // 20 polls of 0x90, then the four data registers 0x93 to 0x96 in order.
    EXPECT_EQ(RegisterReads(), expected);
    // A read never writes the data registers and leaves the command register alone.
    for (const auto& w : RegisterWrites()) EXPECT_LT(w.first, 0x93);
    EXPECT_EQ(RegisterWrites().back(), (std::pair<uint16_t, uint8_t>{0x90, 0x10}));
}

TEST_F(Mailbox, LateCompletionIsWaitedFor) {
    sim->SetMailboxLatency(5);
    uint8_t block[4] = {};
    EXPECT_TRUE(ReadSysPara(block));
    // A latency of 5 takes 6 polls, plus the 4 data reads; all of them are register reads (0x91).
    EXPECT_EQ(Requests(0x91).size(), 6u + 4u);
    // 6 polls × 10 ms = 60 ms.
    EXPECT_EQ(clock.SleptMs(), 60u);
}

TEST_F(Mailbox, FailedCommandWriteIsNotCompletion) {
    uint8_t block[4] = {};
    ASSERT_TRUE(ReadSysPara(block));  // leaves 0xEE in the command register
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x90; }, 1);
    EXPECT_FALSE(ReadSysPara(block));
}

TEST_F(Mailbox, FailedDataRegisterFailsTheTransfer) {
    // One data register of a write is refused: the command is not given, so the chip
    // stores nothing (it would have taken the byte the register held before).
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x95; }, 1);
    const uint8_t block[4] = {0x5C, 0x80, 0x12, 0x80};
    const auto before = sim->Eeprom().option;
    EXPECT_FALSE(SetSysPara(block));
    EXPECT_EQ(sim->Eeprom().option, before);
    for (const auto& [reg, value] : RegisterWrites()) EXPECT_NE(reg, 0x90) << "no command";
    // The same block goes through once nothing is refused.
    EXPECT_TRUE(SetSysPara(block));
    EXPECT_EQ(sim->Eeprom().option, (std::array<uint8_t, 4>{0x5C, 0x80, 0x12, 0x80}));
    // One data register of a read is refused: that byte of the caller's block is not read.
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x91 && r.setup.wIndex == 0x94; }, 1);
    uint8_t read[4] = {1, 2, 3, 4};
    EXPECT_FALSE(ReadSysPara(read));
    // The byte from 0x93 is still read, while the byte meant to come from the refused 0x94 keeps
    // the caller's value.
    EXPECT_EQ(read[0], 0x5C);
    EXPECT_EQ(read[1], 2);
}

// Every register the command reads (bank, data, item, index) refused in turn: no command
// is given. Given over a stale item register, a VID write would store the PID.
TEST_F(Mailbox, ARefusedSetupWriteGivesNoCommand) {
    // Bank, first and last data registers, item and index, with one refusal per pass.
    for (uint16_t reg : {0x00, 0x93, 0x96, 0x91, 0x92}) {
        SCOPED_TRACE(reg);
        uint8_t block[4] = {};
        // Runs first in each pass so that the item register holds the read's item rather than the
        // vendor item.
        ASSERT_TRUE(ReadSysPara(block));  // the item register now holds another item
        const SimEeprom before = sim->Eeprom();
        sim->ClearLog();
        sim->FailRequestsMatching(
            [reg](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == reg; }, 1);
        // Four characters fill 0x93 to 0x96, so refusing 0x96 refuses the last data byte.
        EXPECT_FALSE(SetSysId(SysId::Vendor, "1234"));
        for (const auto& [r, value] : RegisterWrites()) EXPECT_NE(r, 0x90) << "no command";
        EXPECT_EQ(sim->Eeprom().vid, before.vid);
        EXPECT_EQ(sim->Eeprom().pid, before.pid);
    }
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x91; }, 1);
    // A HID key goes through the item register, so refusing that write fails the key and records
    // nothing.
    EXPECT_FALSE(SendHidKey(0x10));
    EXPECT_TRUE(sim->HidKeys().empty());
}

TEST_F(Mailbox, ARefusedClearOfTheCommandFailsTheWrite) {
    sim->FailRequestsMatching(
        [](const SimRequest& r) {
            // Matches only the clear, a write of 0 to the command register, and not the command
            // itself.
            return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x90 && r.data == std::vector<uint8_t>{0};
        },
        1);
    const uint8_t block[4] = {0x10, 0, 0, 0x80};
    // The command completed, but the refused clear still fails the call.
    EXPECT_FALSE(SetSysPara(block));
}

TEST_F(Mailbox, AFailedStringBlockEndsTheRecord) {
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x92 && r.data[0] == 1; }, 1);
    EXPECT_FALSE(SetSysString(1, "Quorvel Audio Labs"));
    // Blocks 0 and 1 were tried; block 2 never was.
    size_t indexWrites = 0;
    for (const auto& [r, value] : RegisterWrites()) indexWrites += r == 0x92 ? 1 : 0;
    // The index is written once per block: block 0 succeeded, block 1 was refused, and no later
    // block was started.
    EXPECT_EQ(indexWrites, 2u);
}

TEST_F(Mailbox, LengthZeroTouchesNoDataRegister) {
    // A length of zero accepts a null pointer for both a write item (0x20) and a read item (0x21).
    EXPECT_TRUE(SysParaTransfer(0x10, 0x20, 0, 0, nullptr));
    EXPECT_TRUE(SysParaTransfer(0x10, 0x21, 0, 0, nullptr));
    for (const auto& w : RegisterWrites()) EXPECT_LT(w.first, 0x93);
    for (uint16_t r : RegisterReads()) EXPECT_LT(r, 0x93);
}

TEST_F(Mailbox, LengthBeyondTheDataRegistersIsRefused) {
    uint8_t data[9] = {};
    // The check comes before any request: nothing is logged, not even the bank selection.
    EXPECT_FALSE(SysParaTransfer(0x10, 0x20, 0, 9, data));
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(Mailbox, SetSysIdSendsFourCharacters) {
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"6012", {0x36, 0x30, 0x31, 0x32}},
                          {"60", {0x36, 0x30, 0x00, 0x00}},
                          {"601234", {0x36, 0x30, 0x31, 0x32}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim->ClearLog();
        EXPECT_TRUE(SetSysId(SysId::Product, c.text));
        std::vector<uint8_t> data;
        for (const auto& w : RegisterWrites()) {
            // Only data-register writes are collected, so this is exactly the bytes sent.
            if (w.first >= 0x93) data.push_back(w.second);
        }
        EXPECT_EQ(data, c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(sim->Eeprom().pid.begin(), sim->Eeprom().pid.end()), c.bytes);
    }
    EXPECT_TRUE(SetSysId(SysId::Vendor, "1a2B"));
    // Vendor characters are stored as given, with their case kept.
    EXPECT_EQ(sim->Eeprom().vid, (std::array<uint8_t, 4>{'1', 'a', '2', 'B'}));
}

TEST_F(Mailbox, StringRecordsGoInEightByteBlocks) {
    struct Case {
        size_t chars;
        std::vector<size_t> blocks;
    };
    // The first data byte of the first block is the text length, capped at 31, so a record is 1 +
    // length bytes in blocks of 8: 0 chars → one block of 1; 7 → 8; 8 → 8 + 1; 31 → 32, four full
    // blocks; 40 is cut to 31 and gives the same.
    const Case cases[] = {{0, {1}}, {7, {8}}, {8, {8, 1}}, {31, {8, 8, 8, 8}}, {40, {8, 8, 8, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chars);
        std::string text;
        for (size_t i = 0; i < c.chars; ++i) text += static_cast<char>('A' + i % 26);
        sim->ClearLog();
        // Clears the completed-command history so that index k below refers to this record's
        // blocks.
        sim->Mailbox().ClearHistory();
        const uint64_t sleptBefore = clock.SleptMs();
        EXPECT_TRUE(SetSysString(2, text));

        const auto transfers = Transfers();
        ASSERT_EQ(transfers.size(), c.blocks.size());
        for (size_t k = 0; k < transfers.size(); ++k) {
            EXPECT_EQ(DataWrites(transfers[k]), c.blocks[k]) << "block " << k;
            // Each block is its own completed command 0x10 on item 0x14, with the block number as
            // its index.
            EXPECT_EQ(sim->Mailbox().Completed()[k],
                      (SimMailboxCommand{0x10, 0x14, static_cast<uint8_t>(k)}));
        }
        EXPECT_EQ(transfers[0][1], (std::pair<uint16_t, uint8_t>{0x93, std::min<size_t>(c.chars, 31)}));
        EXPECT_EQ(sim->Eeprom().StringText(2), text.substr(0, 31));
        // Each block costs 60 ms: the 10 ms before its poll and a 50 ms pause.
        EXPECT_EQ(clock.SleptMs() - sleptBefore, c.blocks.size() * 60u);  // poll + pause
    }
}

TEST_F(Mailbox, StringNumberOutsideOneToThreeIsRefused) {
    EXPECT_FALSE(SetSysString(0, "x"));
    EXPECT_FALSE(SetSysString(4, "x"));
    // Both numbers are refused before any request.
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(Mailbox, HidKeyPollsForItsOwnCode) {
    EXPECT_TRUE(SendHidKey(0x10));
    EXPECT_EQ(sim->HidKeys(), (std::vector<uint8_t>{0x10}));
    // A key is its code in the item register plus command 0x30, polled once; unlike a parameter
    // transfer, the command is not cleared afterwards.
    EXPECT_EQ(Summary(), (std::vector<SimReq>{RegWrite(0, 0), RegWrite(0x91, 0x10), RegWrite(0x90, 0x30),
                                              RegRead(0x90)}));

    sim->SetMailboxLatency(-1);
    sim->ClearLog();
    EXPECT_FALSE(SendHidKey(0x40));
    // A key waits only 10 polls, half of a parameter transfer's 20.
    EXPECT_EQ(RegisterReads(), std::vector<uint16_t>(10, 0x90));
    // The command stays in place after the timeout too.
    EXPECT_EQ(RegisterWrites().back(), (std::pair<uint16_t, uint8_t>{0x90, 0x30}));
    EXPECT_FALSE(gDevice.HasHandle());
}

TEST_F(Mailbox, WithoutADeviceNoCommandIsGivenAndNothingChanges) {
    sim->Unplug();
    uint8_t block[4] = {1, 2, 3, 4};
    // With the chip unplugged the read fails and the block keeps every byte.
    EXPECT_FALSE(ReadSysPara(block));
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(clock.SleptMs(), 0u) << "no completion is waited for when no command went out";
}

}  // namespace
