// The Information page against the simulated chip: the status display from the chip's
// registers, the HID keys that reach it, and the raw I2C transfers on its bus.

#include <QScrollBar>

#include "IspPageFixture.h"
#include "diag/ByteImages.h"
#include "ui/DeviceAction.h"

namespace {

using Kind = SimI2cEvent::Kind;

// Helpers shared by the Information page tests; form, sim, services and PressKey come from
// IspPageFixture.
class PageInformationTest : public IspPageFixture {
protected:
    // Converted to std::string so that EXPECT_EQ compares the text by content with the cases' C
    // strings.
    std::string Label(QLabel* label) const { return label->text().toStdString(); }
    // Cmd(i) and Dat(i) are the i-th command and data edits of the raw I2C transfer, looked up by
    // their name prefix; the tests use indices 0 to 4.
    QLineEdit* Cmd(int i) const { return form->SpecI2cEdit("edtI2Ccmd", i); }
    QLineEdit* Dat(int i) const { return form->SpecI2cEdit("edtI2Cdat", i); }
    // The address is taken only on Return (another key changes nothing, as a later test shows), so
    // the helper always presses it after typing.
    void SetAddress(const char* text) {
        form->ui.edtMI2CAddr1->setText(QString::fromLatin1(text));
        PressKey(form->ui.edtMI2CAddr1, Qt::Key_Return);
    }
};

// One chip state and what the page shows for it; status and rate go to sim->SetAudioStatus as its
// third and first arguments.
struct StatusCase {
    uint8_t status;
    uint8_t rate;
    const char* connect;
    const char* mute;    // nullptr: greyed out
    const char* format;  // nullptr: format and rate greyed out, captions kept
    const char* freq;
};
// Lets gtest name a failing case by its two bytes instead of printing the struct as raw bytes.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "status " << int(c.status) << " rate " << int(c.rate);
}

class PageInformationStatusTest : public PageInformationTest,
                                  public ::testing::WithParamInterface<StatusCase> {};

// Each case expects the same traffic from one Update click, and checks both the texts and the
// enabled state; a greyed label must keep the caption set just before.
TEST_P(PageInformationStatusTest, UpdateShowsTheChipsStatus) {
    const StatusCase& c = GetParam();
    TForm1& w = *form;
    // Captions the decoding must leave alone where it greys a label out.
    w.ui.lblMute->setText(QStringLiteral("before"));
    w.ui.lblCurrentFormat1->setText(QStringLiteral("fmt"));
    w.ui.lblCurrentFreq1->setText(QStringLiteral("freq"));
    sim->SetAudioStatus(c.rate, 0x00, c.status);
    w.ui.btnUpdateStatus->click();
    // Exactly these three reads in this order and a single write of 0 to register 0; any extra
    // request makes the vectors differ.
    EXPECT_EQ(RegisterReads(), (std::vector<uint16_t>{0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(RegisterWrites(), (std::vector<std::pair<uint16_t, uint8_t>>{{0, 0}}));
    EXPECT_EQ(Label(w.ui.lblConnect), c.connect);
    EXPECT_EQ(w.ui.lblMute->isEnabled(), c.mute != nullptr);
    EXPECT_EQ(Label(w.ui.lblMute), c.mute ? c.mute : "before");
    // The enabled state is checked on all four labels, the text only on the two value labels; the
    // object name in the message tells which label failed.
    for (QLabel* label : {w.ui.lblCurrentFormat0, w.ui.lblCurrentFormat1, w.ui.lblCurrentFreq0, w.ui.lblCurrentFreq1})
        EXPECT_EQ(label->isEnabled(), c.format != nullptr) << label->objectName().toStdString();
    EXPECT_EQ(Label(w.ui.lblCurrentFormat1), c.format ? c.format : "fmt");
    EXPECT_EQ(Label(w.ui.lblCurrentFreq1), c.format ? c.freq : "freq");
}

// Per the table, status 0x01 shows PCM, 0x03 DSD, 0x05 only "Mute", and 0x00 and 0x06 "USB
// Disconnected"; a rate with no text shows eight spaces, so the label width stays the same.
INSTANTIATE_TEST_SUITE_P(
    Registers, PageInformationStatusTest,
    ::testing::Values(StatusCase{0x01, 0x04, "USB connected", "Playing", "PCM", "176.4KHz"},
                      StatusCase{0x03, 0x08, "USB connected", "Playing", "DSD", " DSD  64"},
                      StatusCase{0x03, 0x01, "USB connected", "Playing", "DSD", " DoP 128"},
                      StatusCase{0x03, 0x05, "USB connected", "Playing", "DSD", "        "},
                      StatusCase{0x01, 0xF3, "USB connected", "Playing", "PCM", "   96KHz"},
                      StatusCase{0x01, 0x0A, "USB connected", "Playing", "PCM", "        "},
                      StatusCase{0x01, 0x0F, "USB connected", "Playing", "PCM", "        "},
                      StatusCase{0x05, 0x04, "USB connected", "Mute", nullptr, nullptr},
                      StatusCase{0x00, 0x04, "USB Disconnected", nullptr, nullptr, nullptr},
                      StatusCase{0x06, 0x04, "USB Disconnected", nullptr, nullptr, nullptr}),
    [](const auto& info) {
        // "Status%02XRate%02X" takes at most 14 characters for byte values, so 32 bytes is enough;
        // status 0x01 with rate 0xF3 gives the name suffix Status01RateF3.
        char name[32];
        std::snprintf(name, sizeof name, "Status%02XRate%02X", info.param.status, info.param.rate);
        return std::string(name);
    });

// A read that failed shows nothing: not the last read's values, nor a held rate decoded
// with a fresh format (once " DoP 256").
TEST_F(PageInformationTest, AFailedStatusReadShowsNothing) {
    // A first read that succeeds, so the labels hold " 88.2KHz" that a failed read could wrongly
    // leave in place.
    sim->SetAudioStatus(0x02, 0x00, 0x01);
    form->ui.btnUpdateStatus->click();
    EXPECT_EQ(Label(form->ui.lblCurrentFreq1), " 88.2KHz");
    // The chip changes state, and only the first matching request (count 1) fails, so the click at
    // 88 fails and the one after succeeds.
    sim->SetAudioStatus(0x07, 0x00, 0x03);
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x91 && r.setup.wIndex == 0xA4; }, 1);
    form->ui.btnUpdateStatus->click();
    for (QLabel* value : {form->ui.lblConnect, form->ui.lblMute, form->ui.lblCurrentFormat1, form->ui.lblCurrentFreq1})
        EXPECT_EQ(Label(value), "") << value->objectName().toStdString();
    // One message for the whole failed update, not one per register.
    EXPECT_EQ(services.messages, std::vector<std::string>{"Status read failed"});
    // The next read that succeeds shows the chip's status.
    form->ui.btnUpdateStatus->click();
    EXPECT_EQ(Label(form->ui.lblCurrentFormat1), "DSD");
}

// The five buttons are clicked in order, so the key vector pairs each button with the key it sent.
TEST_F(PageInformationTest, EachHidButtonSendsItsKey) {
    TForm1& w = *form;
    for (QPushButton* b : {w.ui.btnHID0, w.ui.btnHID1, w.ui.btnHID2, w.ui.btnHID3, w.ui.btnHID4}) b->click();
    EXPECT_EQ(sim->HidKeys(), (std::vector<uint8_t>{0x40, 0x02, 0x10, 0x01, 0x20}));
    // Ties the second key, 0x02, to the button captioned "HID Vol -".
    EXPECT_EQ(w.ui.btnHID1->text().toStdString(), "HID Vol -");
}

// A length n shows n in its label and enables the first n of the five edits.
TEST_F(PageInformationTest, LengthsEnableTheirEdits) {
    TForm1& w = *form;
    w.ui.srblen0->setValue(3);
    EXPECT_EQ(Label(w.ui.lbllencmd), "3");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Cmd(i)->isEnabled(), i < 3) << i;
    // Raising to 5 and lowering to 2 checks that edits enabled earlier are disabled again.
    w.ui.srblen1->setValue(5);
    w.ui.srblen1->setValue(2);
    EXPECT_EQ(Label(w.ui.lbllendat), "2");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Dat(i)->isEnabled(), i < 2) << i;
}

// The Information page's address box sets the shared gI2CSlaveAddress and copies the value in
// upper case into the I2C page's box, while its own text stays as typed.
TEST_F(PageInformationTest, AddressEntrySetsTheSharedAddressAndTheI2cPageBox) {
    TForm1& w = *form;
    EXPECT_EQ(gI2CSlaveAddress, 0x20);
    SetAddress("6c");
    EXPECT_EQ(gI2CSlaveAddress, 0x6C);
    EXPECT_EQ(w.ui.edtMI2CAddr->text().toStdString(), "6C");
    EXPECT_EQ(w.ui.edtMI2CAddr1->text().toStdString(), "6c");
    // Another key does nothing; a text that is not hexadecimal shows the conversion error.
    w.ui.edtMI2CAddr1->setText(QStringLiteral("10"));
    // A text changed without Return leaves the shared address at 0x6C.
    PressKey(w.ui.edtMI2CAddr1, Qt::Key_A);
    EXPECT_EQ(gI2CSlaveAddress, 0x6C);
    // The text is prefixed with "0x" before conversion, as the error shows; a failed conversion
    // changes neither the global nor the mirrored box.
    SetAddress("xy");
    EXPECT_EQ(services.errors, (std::vector<std::string>{"'0xxy' is not a valid integer value"}));
    EXPECT_EQ(gI2CSlaveAddress, 0x6C);
    EXPECT_EQ(w.ui.edtMI2CAddr->text().toStdString(), "6C");
}

TEST_F(PageInformationTest, WritePutsCommandAndDataOnTheBus) {
    TForm1& w = *form;
    SetAddress("60");
    // Command length 2 sends only Cmd(0) and Cmd(1); the data length is left as the fixture set
    // it, and only Dat(0) appears on the bus.
    w.ui.srblen0->setValue(2);
    Cmd(0)->setText(QStringLiteral("12"));
    Cmd(1)->setText(QStringLiteral("3"));
    Cmd(2)->setText(QStringLiteral("77"));  // beyond the length: not sent
    Dat(0)->setText(QStringLiteral("ff"));
    // Drops earlier bus events so the compared vector holds only this write.
    sim->I2c().ClearBus();
    w.ui.btnWriteSpecI2C->click();
    // A single-digit text is sent as its high nibble: "3" goes out as 0x30, not 0x03.
    EXPECT_EQ(sim->I2c().Bus(), (std::vector<SimI2cEvent>{{Kind::Start, 0, false},
                                                          {Kind::Sent, 0x60, true},
                                                          {Kind::Sent, 0x12, true},
                                                          {Kind::Sent, 0x30, true},
                                                          {Kind::Sent, 0xFF, true},
                                                          {Kind::Stop, 0, false}}));
    // The simulated slave takes the first command byte as its register pointer and stores the rest
    // from there: 0x12 gets 0x30 and 0x13 gets 0xFF, while register 0x30 stays 0.
    EXPECT_EQ(sim->I2cSlaveRegister(0x60, 0x30), 0x00);
    EXPECT_EQ(sim->I2cSlaveRegister(0x60, 0x12), 0x30);
    EXPECT_EQ(sim->I2cSlaveRegister(0x60, 0x13), 0xFF);
}

TEST_F(PageInformationTest, ReadFillsItsDataEditsOnlyWhenTheSlaveAnswers) {
    TForm1& w = *form;
    SetAddress("60");
    sim->SetI2cSlaveRegister(0x60, 0x40, 0x0A);
    sim->SetI2cSlaveRegister(0x60, 0x41, 0xB7);
    Cmd(0)->setText(QStringLiteral("40"));
    w.ui.srblen1->setValue(2);
    // Every edit is prefilled, so an edit the read wrongly touches shows up, including those
    // beyond the data length.
    for (int i = 0; i < 5; ++i) Dat(i)->setText(QStringLiteral("x%1").arg(i));
    w.ui.btnReadSpecI2C->click();
    EXPECT_EQ(Dat(0)->text().toStdString(), "0A");
    EXPECT_EQ(Dat(1)->text().toStdString(), "B7");
    for (int i = 2; i < 5; ++i) EXPECT_EQ(Dat(i)->text().toStdString(), "x" + std::to_string(i));

    // No slave at the address: no bytes are shown (not the last read's, nor 00s), and the
    // user is told.
    SetAddress("6c");
    w.ui.btnReadSpecI2C->click();
    EXPECT_EQ(Dat(0)->text().toStdString(), "");
    EXPECT_EQ(Dat(1)->text().toStdString(), "");
    EXPECT_EQ(Dat(2)->text().toStdString(), "x2") << "beyond the data length";
    EXPECT_EQ(services.messages.back(), "I2C read of slave 0x6C failed: nothing was received");
    // A read the slave refuses after the command.
    SetAddress("60");
    // The slave acks the command but refuses the read; Dat(0) is prefilled so that emptying it is
    // visible, and the count of 2 shows that this failure added one message.
    sim->I2c().Slave(0x60)->ackRead = false;
    Dat(0)->setText(QStringLiteral("55"));
    w.ui.btnReadSpecI2C->click();
    EXPECT_EQ(Dat(0)->text().toStdString(), "");
    EXPECT_EQ(services.messages.size(), 2u);
}

TEST_F(PageInformationTest, DeviceHandlersWaitForTheRunningAction) {
    // Another action holds the device (as a long run that lets input through would): the
    // handlers that talk to the chip do nothing, the others still work.
    TForm1& w = *form;
    sim->SetAudioStatus(0x04, 0x00, 0x00);
    {
        // While this DeviceAction is alive the device counts as busy; every handler below is
        // invoked inside the block, and the checks run after it ends.
        const DeviceAction running;
        w.ui.btnUpdateStatus->click();
        w.ui.btnHID2->click();
        w.ui.btnWriteSpecI2C->click();
        w.ui.btnReadSpecI2C->click();
        w.ui.btnSetPara->click();
        w.ui.btnReadPara->click();
        PressKey(w.ui.lbledSysStr1, Qt::Key_Return);
        SetAddress("6c");
    }
    // None of the handlers sent a request, yet the address entry, which does not talk to the chip,
    // still set the global.
    EXPECT_TRUE(sim->Log().empty());
    EXPECT_EQ(Label(w.ui.lblConnect), "") << "nothing was read";
    EXPECT_EQ(gI2CSlaveAddress, 0x6C);
    // "Set" is refused before anything else looks at the device: nothing was read.
    EXPECT_EQ(services.messages, std::vector<std::string>{"Read back the parameters first: nothing was set"});
    sim->SetAudioStatus(0x04, 0x00, 0x01);
    w.ui.btnUpdateStatus->click();
    EXPECT_EQ(Label(w.ui.lblMute), "Playing");
    // The HID click made inside the block was dropped, not queued for later.
    EXPECT_EQ(sim->HidKeys().size(), 0u);
}

TEST_F(PageInformationTest, TransfersNeedAFoundDevice) {
    // With no device found and an empty log, any request sent by either transfer would show.
    gDevice.ClearFound();
    sim->ClearLog();
    form->ui.btnWriteSpecI2C->click();
    form->ui.btnReadSpecI2C->click();
    EXPECT_TRUE(sim->Log().empty());
}

}  // namespace
