// The Parameter page against the simulated chip: what "Set", "Read back" and Enter in the
// edits put into the chip's EEPROM, and what each option control changes in the block.

#include <QTest>
#include <array>

#include "IspPageFixture.h"
#include "diag/OptionBlock.h"

namespace {

using Block = std::array<uint8_t, 4>;

class PageParameterTest : public IspPageFixture {
protected:
    Block Stored() const { return sim->Eeprom().option; }
    void ReadBack(const Block& chip) {
        sim->Eeprom().option = chip;
        form->ui.btnReadPara->click();
    }
    // The data-register bytes of each mailbox command, one vector per command.
    std::vector<std::vector<uint8_t>> DataBlocks() const {
        std::vector<std::vector<uint8_t>> blocks;
        std::vector<uint8_t> data;
        for (const auto& [reg, value] : RegisterWrites()) {
            if (reg >= 0x93 && reg <= 0x9A) data.push_back(value);
            if (reg == 0x90 && value == 0x10) {
                blocks.push_back(data);
                data.clear();
            }
        }
        return blocks;
    }
};

// Before a read the page shows no setting as the chip's, and "Set" is refused: it would
// send the start-up block and clear the EEPROM flag the user never saw (30 00 00 80 once
// became A1 00 00 00).
TEST_F(PageParameterTest, NothingIsShownOrSetBeforeARead) {
    TForm1& w = *form;
    sim->Eeprom().option = {0x30, 0x00, 0x00, 0x80};
    EXPECT_EQ(w.ui.lblEepAvail->text().toStdString(), "");
    for (QAbstractButton* b : w.ui.Parameter->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    w.ui.btnSetPara->click();
    EXPECT_EQ(services.messages, std::vector<std::string>{"Read back the parameters first: nothing was set"});
    EXPECT_TRUE(sim->Log().empty()) << "nothing was sent";
    EXPECT_EQ(Stored(), (Block{0x30, 0x00, 0x00, 0x80}));
    // A click on an option before the read changes nothing the chip holds either.
    w.ui.rbnMCLKOutFreq0->click();
    w.ui.btnSetPara->click();
    EXPECT_EQ(Stored(), (Block{0x30, 0x00, 0x00, 0x80}));

    // Once read, "Set" sends the block as read, with the user's changes only.
    services.messages.clear();
    w.ui.btnReadPara->click();
    EXPECT_EQ(w.ui.lblEepAvail->text().toStdString(), "EEPROM Exist");
    EXPECT_TRUE(w.ui.rbnMCLKOutFreq3->isChecked());
    w.ui.btnSetPara->click();
    EXPECT_EQ(Stored(), (Block{0x30, 0x00, 0x00, 0x80}));
    // "128 Fs" changes bits 4-5 only.
    w.ui.rbnMCLKOutFreq0->click();
    w.ui.btnSetPara->click();
    EXPECT_EQ(Stored(), (Block{0x00, 0x00, 0x00, 0x80}));
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PageParameterTest, ReadBlockIsShownAndSentBackUnchanged) {
    TForm1& w = *form;
    ReadBack({0x5C, 0x80, 0x12, 0x80});
    EXPECT_EQ(w.ui.lblEepAvail->text().toStdString(), "EEPROM Exist");
    EXPECT_TRUE(w.ui.rbnI2Slen1->isChecked());
    EXPECT_TRUE(w.ui.rbnSPDIFlen1->isChecked());
    EXPECT_TRUE(w.ui.chkI2SLRSwap->isChecked());
    EXPECT_TRUE(w.ui.chkDSDLRSwap->isChecked());
    EXPECT_TRUE(w.ui.rbnMCLKOutFreq1->isChecked());
    EXPECT_TRUE(w.ui.rbnI2SFormat1->isChecked());
    EXPECT_TRUE(w.ui.rbnDSDOut1->isChecked());
    EXPECT_TRUE(w.ui.chkMCLKOutOff->isChecked());
    EXPECT_FALSE(w.ui.chkI2SOutOff->isChecked());
    EXPECT_FALSE(w.ui.chkSPDIFOutOff->isChecked());
    sim->Eeprom().option = {0, 0, 0, 0x80};
    w.ui.btnSetPara->click();
    EXPECT_EQ(Stored(), (Block{0x5C, 0x80, 0x12, 0x80}));
}

struct ClickCase {
    const char* control;
    Block sent;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.control; }

class PageParameterClickTest : public PageParameterTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(PageParameterClickTest, ClickChangesOnlyItsOwnBits) {
    // Bits without a control (byte 1 bits 0-4, byte 2, byte 3 bits 0-6) are set in the
    // chip's block, so a handler that touched them would show.
    ReadBack({0x5C, 0x9F, 0x12, 0xFF});
    auto* control = form->findChild<QAbstractButton*>(QString::fromLatin1(GetParam().control));
    ASSERT_NE(control, nullptr);
    control->click();
    form->ui.btnSetPara->click();
    EXPECT_EQ(Stored(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, PageParameterClickTest,
    ::testing::Values(ClickCase{"rbnI2Slen0", {0x5D, 0x9F, 0x12, 0xFF}},
                      ClickCase{"rbnSPDIFlen0", {0x5E, 0x9F, 0x12, 0xFF}},
                      ClickCase{"chkI2SLRSwap", {0x58, 0x9F, 0x12, 0xFF}},
                      ClickCase{"chkDSDLRSwap", {0x54, 0x9F, 0x12, 0xFF}},
                      ClickCase{"rbnMCLKOutFreq0", {0x4C, 0x9F, 0x12, 0xFF}},
                      ClickCase{"rbnMCLKOutFreq3", {0x7C, 0x9F, 0x12, 0xFF}},
                      ClickCase{"rbnI2SFormat0", {0x1C, 0x9F, 0x12, 0xFF}},
                      ClickCase{"rbnDSDOut0", {0xDC, 0x9F, 0x12, 0xFF}},
                      ClickCase{"chkMCLKOutOff", {0x5C, 0x1F, 0x12, 0xFF}},
                      ClickCase{"chkI2SOutOff", {0x5C, 0xDF, 0x12, 0xFF}},
                      ClickCase{"chkSPDIFOutOff", {0x5C, 0xBF, 0x12, 0xFF}}),
    [](const auto& info) { return std::string(info.param.control); });

TEST_F(PageParameterTest, EnterSendsIdsAndStrings) {
    TForm1& w = *form;
    sim->Eeprom().vid = {0, 0, 0, 0};
    sim->Eeprom().pid = {0, 0, 0, 0};
    // Other keys send nothing.
    for (QLineEdit* edit : {w.ui.lbledSysVID, w.ui.lbledSysPID, w.ui.lbledSysStr1, w.ui.lbledSysStr3})
        PressKey(edit, Qt::Key_A);
    EXPECT_TRUE(sim->Log().empty());

    w.ui.lbledSysVID->setText(QStringLiteral("7c30"));
    w.ui.lbledSysPID->setText(QStringLiteral("6012"));
    w.ui.lbledSysStr2->setText(QStringLiteral("Quorvel-inc UAC2 22"));
    w.ui.lbledSysStr3->setText(QStringLiteral("QVUA170203"));
    PressKey(w.ui.lbledSysVID, Qt::Key_Return);
    EXPECT_EQ(sim->Eeprom().vid, (Block{'7', 'c', '3', '0'}));
    PressKey(w.ui.lbledSysPID, Qt::Key_Enter);
    EXPECT_EQ(sim->Eeprom().pid, (Block{'6', '0', '1', '2'}));

    sim->ClearLog();
    PressKey(w.ui.lbledSysStr3, Qt::Key_Return);
    EXPECT_EQ(sim->Eeprom().StringText(3), "QVUA170203");
    const auto blocks = DataBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], (std::vector<uint8_t>{10, 'Q', 'V', 'U', 'A', '1', '7', '0'}));
    EXPECT_EQ(blocks[1], (std::vector<uint8_t>{'2', '0', '3'}));

    w.ui.lbledSysStr1->setText(QStringLiteral("Maker"));
    PressKey(w.ui.lbledSysStr1, Qt::Key_Return);
    PressKey(w.ui.lbledSysStr2, Qt::Key_Return);
    EXPECT_EQ(sim->Eeprom().StringText(1), "Maker");
    EXPECT_EQ(sim->Eeprom().StringText(2), "Quorvel-inc UAC2 22");
    EXPECT_TRUE(services.messages.empty());
}

// What the chip cannot hold is refused with a message, never cut or sent as it stands: an
// ID of anything but one to four hexadecimal digits ("zzzzz" was once written as 7a7a7a7a),
// a string of more than 31 characters (40 were once cut to 31 without a word). The texts
// reach the chip one byte a character, in Latin-1.
TEST_F(PageParameterTest, EditsRefuseWhatTheChipCannotHoldAndSendLatin1) {
    TForm1& w = *form;
    const QString longText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD");
    w.ui.lbledSysStr2->clear();
    QTest::keyClicks(w.ui.lbledSysStr2, longText);
    EXPECT_EQ(w.ui.lbledSysStr2->text(), longText) << "nothing is cut while typing";
    PressKey(w.ui.lbledSysStr2, Qt::Key_Return);
    for (const char* id : {"zzzzz", "1abcde", "7G3D", ""}) {
        w.ui.lbledSysVID->setText(QString::fromLatin1(id));
        PressKey(w.ui.lbledSysVID, Qt::Key_Return);
    }
    w.ui.lbledSysPID->setText(QStringLiteral("60 12"));
    PressKey(w.ui.lbledSysPID, Qt::Key_Return);
    EXPECT_TRUE(sim->Log().empty()) << "nothing was sent";
    EXPECT_EQ(services.messages,
              (std::vector<std::string>{
                  "String 2 has 40 characters; the chip holds at most 31: nothing was sent",
                  "VID 'zzzzz' is not one to four hexadecimal digits: nothing was sent",
                  "VID '1abcde' is not one to four hexadecimal digits: nothing was sent",
                  "VID '7G3D' is not one to four hexadecimal digits: nothing was sent",
                  "VID '' is not one to four hexadecimal digits: nothing was sent",
                  "PID '60 12' is not one to four hexadecimal digits: nothing was sent"}));
    services.messages.clear();
    w.ui.lbledSysStr2->setText(longText.left(31));
    PressKey(w.ui.lbledSysStr2, Qt::Key_Return);
    EXPECT_EQ(sim->Eeprom().StringText(2), longText.left(31).toStdString());
    w.ui.lbledSysVID->setText(QStringLiteral("7C3D"));
    PressKey(w.ui.lbledSysVID, Qt::Key_Return);
    EXPECT_EQ(sim->Eeprom().vid, (Block{'7', 'C', '3', 'D'}));

    // A character that Latin-1 has no byte for is not taken.
    w.ui.lbledSysStr1->clear();
    for (const QString& typed : {QStringLiteral("M"), QStringLiteral("\u20AC"), QStringLiteral("\u00FC")}) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(w.ui.lbledSysStr1, &key);
    }
    EXPECT_EQ(w.ui.lbledSysStr1->text(), QStringLiteral("M\u00FC"));
    sim->ClearLog();
    PressKey(w.ui.lbledSysStr1, Qt::Key_Return);
    EXPECT_EQ(DataBlocks(), (std::vector<std::vector<uint8_t>>{{2, 0x4D, 0xFC}}));
    EXPECT_EQ(sim->Eeprom().StringText(1), "M\xFC");
    EXPECT_TRUE(services.messages.empty());
}

TEST_F(PageParameterTest, FailedTransfersAreShownAndAFailedReadKeepsTheBlock) {
    TForm1& w = *form;
    ReadBack({0x5C, 0x80, 0x12, 0x80});
    // One data register of the read is refused: nothing of that read reaches the block.
    sim->Eeprom().option = {0x01, 0x02, 0x03, 0x80};
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x91 && r.setup.wIndex == 0x94; }, 1);
    w.ui.btnReadPara->click();
    EXPECT_EQ(services.messages, (std::vector<std::string>{"Parameter read failed"}));
    EXPECT_EQ(gSysPara, (Block{0x5C, 0x80, 0x12, 0x80}));
    // What the failed read did not bring is not shown as the chip's, and not set.
    EXPECT_FALSE(w.ui.chkI2SLRSwap->isChecked());
    EXPECT_EQ(w.ui.lblEepAvail->text(), "");
    w.ui.btnSetPara->click();
    EXPECT_EQ(services.messages.back(), "Read back the parameters first: nothing was set");

    // A data register of the write is refused.
    ReadBack({0x5C, 0x80, 0x12, 0x80});
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x90 && r.setup.wIndex == 0x95; }, 1);
    w.ui.btnSetPara->click();
    EXPECT_EQ(services.messages.back(), "Parameter set failed");

    // The chip is gone: every entry says it failed.
    sim->Unplug();
    services.messages.clear();
    w.ui.lbledSysVID->setText(QStringLiteral("7c3d"));
    w.ui.lbledSysPID->setText(QStringLiteral("6012"));
    w.ui.lbledSysStr2->setText(QStringLiteral("Model"));
    w.ui.btnSetPara->click();
    PressKey(w.ui.lbledSysVID, Qt::Key_Return);
    PressKey(w.ui.lbledSysPID, Qt::Key_Return);
    PressKey(w.ui.lbledSysStr2, Qt::Key_Return);
    w.ui.btnReadPara->click();
    EXPECT_EQ(services.messages, (std::vector<std::string>{"Parameter set failed", "VID set failed",
                                                           "PID set failed", "String 2 set failed",
                                                           "Parameter read failed"}));
    EXPECT_EQ(gSysPara, (Block{0x5C, 0x80, 0x12, 0x80}));
}

}  // namespace
