// The window shows only what the chip said and acts only on what was read: a chip ID that
// was not read, the ISP mode the chip was left in, an erase or program of a protected
// flash, a range that could hold no image, the Gen. Bin File page's texts, the checksum of
// the file the box names.

#include <QFile>
#include <QSettings>
#include <QTest>
#include <cstring>

#include "IspPageFixture.h"
#include "files/ParameterTable.h"

namespace {

class HonestValuesTest : public IspPageFixture {
protected:
    // The window again, in the engineering view, with the device found.
    void StartEngineeringView() {
        form.reset();  // one window at a time: a new one wraps the device platform it finds
        form = std::make_unique<TForm1>(services, Settings(), WindowOptions{true});
        form->Timer1->stop();
        gDevice.ClearFound();
        for (int i = 0; i < 3 && !gDevice.IsFound(); ++i) Tick();
        ASSERT_TRUE(gDevice.IsFound());
        sim->ClearLog();
    }
    QString Shown(QLabel* label) const { return label->text(); }
};

TEST_F(HonestValuesTest, AChipIdThatWasNotReadIsShownAsNone) {
    StartEngineeringView();
    EXPECT_EQ(Shown(form->ui.lblUSBChipID), "") << "nothing read yet";
    EXPECT_EQ(Shown(form->ui.lblUSBStatus), "");
    form->ui.btnEnterISP->click();
    form->ui.btnUSBChipID->click();
    form->ui.btnUSBReadStatus->click();
    EXPECT_EQ(Shown(form->ui.lblUSBChipID), "0xC2,  0x20,  0x14,  ");
    EXPECT_EQ(Shown(form->ui.lblUSBStatus).left(2), "0x");
    // A read that fails (the chip out of ISP mode refuses the flash relay) shows nothing,
    // not the last identification.
    form->ui.btnEnterISP->click();
    ASSERT_FALSE(sim->InIspMode());
    form->ui.btnUSBChipID->click();
    form->ui.btnUSBReadStatus->click();
    EXPECT_EQ(Shown(form->ui.lblUSBChipID), "");
    EXPECT_EQ(Shown(form->ui.lblUSBStatus), "");
}

// Auto leaves ISP mode: the Enter ISP button no longer reads "Exit ISP" afterwards.
TEST_F(HonestValuesTest, TheIspButtonFollowsTheModeAutoLeftTheChipIn) {
    StartEngineeringView();
    form->ui.btnEnterISP->click();
    ASSERT_EQ(form->ui.btnEnterISP->text(), "Exit ISP");
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    form->ui.btnUSBISPAuto->click();
    ASSERT_EQ(Info(), "Verifying Success");
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(form->ui.btnEnterISP->text(), "Enter ISP");
    EXPECT_FALSE(gIspMode);
    // The button then enters ISP mode again, as its caption says.
    form->ui.btnEnterISP->click();
    EXPECT_TRUE(sim->InIspMode());
    EXPECT_EQ(form->ui.btnEnterISP->text(), "Exit ISP");
    // An entry the chip refuses leaves the caption as it was.
    form->ui.btnEnterISP->click();
    sim->FailRequestsMatching([](const SimRequest& r) { return r.setup.bRequest == 0x84; });
    form->ui.btnEnterISP->click();
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(form->ui.btnEnterISP->text(), "Enter ISP");
}

// A protected flash takes erase and program commands and changes nothing: the single
// operations fail and name the status instead of reporting a success.
TEST_F(HonestValuesTest, EraseAndProgramOfAProtectedFlashFailAndNameTheStatus) {
    StartEngineeringView();
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    form->ui.btnEnterISP->click();
    sim->Flash().Contents()[0x100] = 0x00;
    sim->Flash().SetStatus(0x1C);
    form->ui.btnUSBErase->click();
    EXPECT_EQ(Info(), "Erase Flash Fail: the flash is protected (status 0x1C)");
    EXPECT_EQ(sim->Flash().Contents()[0x100], 0x00);
    form->ui.btnUSBProgram->click();
    EXPECT_EQ(Info(), "Programming Fail: the flash is protected (status 0x1C)");
    EXPECT_EQ(sim->Flash().Stats().chipErases, 0u);
    EXPECT_EQ(sim->Flash().Stats().pagePrograms, 0u);
    EXPECT_EQ(sim->Flash().Stats().refused, 0u) << "no erase or page reached the flash";
    // Unprotected, both work as before.
    sim->Flash().SetStatus(0x00);
    form->ui.btnUSBErase->click();
    EXPECT_EQ(sim->Flash().Stats().chipErases, 1u);
    EXPECT_EQ(sim->Flash().Contents()[0x100], 0xFF);
    form->ui.btnUSBProgram->click();
    EXPECT_EQ(Info(), "Programming Success");
}

// An emptied Size box goes back to the size it held, and no empty or zero size is stored.
TEST_F(HonestValuesTest, AnEmptyOrZeroSizeIsNeverStored) {
    StartEngineeringView();
    form->show();
    form->ui.rbnRange1->click();
    form->ui.lbledISPRange->setFocus();
    form->ui.lbledISPRange->selectAll();
    QTest::keyClicks(form->ui.lbledISPRange, QStringLiteral("48"));
    QTest::keyClick(form->ui.lbledISPRange, Qt::Key_Return);
    for (const char* typed : {"", "0", "5"}) {
        form->ui.lbledISPRange->selectAll();
        QTest::keyClick(form->ui.lbledISPRange, Qt::Key_Delete);
        QTest::keyClicks(form->ui.lbledISPRange, QString::fromLatin1(typed));
        QTest::keyClick(form->ui.lbledISPRange, Qt::Key_Return);
        EXPECT_EQ(form->ui.lbledISPRange->text(), "48") << "'" << typed << "' (stored as 0)";
    }
    // Emptied without leaving the box, then closed: the last size is stored.
    form->ui.lbledISPRange->clear();
    CloseWindow();
    EXPECT_EQ((QSettings(QString::fromStdString(IniFile()), QSettings::IniFormat).value("ISPSetting").toUInt() >> 8) &
                  0xFF,
              48u / 8);
}

// A range stored as 0 (by an earlier version) refuses Auto in the default view, where the
// range is not shown: the result names it and where it is set. The next close stores a
// size again.
TEST_F(HonestValuesTest, ARangeRefusedInTheDefaultViewIsNamed) {
    form.reset();
    WriteIni("[General]\nISPSetting=" + std::to_string(0x7F | (64 / 8) << 16) + "\n");
    StartWindow();
    Tick();
    ASSERT_TRUE(form->ui.rbnRange1->isChecked());
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    form->ui.btnUSBISPAuto->click();
    EXPECT_EQ(Info(), "Image larger than range");
    EXPECT_EQ(form->ui.lblRunResult->text().toStdString(),
              "FAIL: Image larger than range; the stored range is start 64 KB, size 0 KB; it is set in the "
              "engineering view (quorvel-isp-tool --engineering)");
    CloseWindow();
    EXPECT_NE((QSettings(QString::fromStdString(IniFile()), QSettings::IniFormat).value("ISPSetting").toUInt() >> 8) &
                  0xFF,
              0u);
}

// The Gen. Bin File page starts from the image's own table: its serial number stays
// QVUA000001 unless the user changes it (the design-time QVUA170405 once replaced it).
TEST_F(HonestValuesTest, GenBinKeepsWhatTheImageHoldsAndCaptionsItsSum) {
    std::vector<uint8_t> image(0x2000, 0x5A);
    const size_t at = 0x300;
    std::memcpy(image.data() + at, kTableSignature, 13);
    image[at + 13] = 0x12;
    image[at + 14] = 0x34;
    image[at + 15] = 0xAB;
    image[at + 16] = 0xCD;
    const char* texts[] = {"Maker", "Model", "QVUA000001", "Play", "Record"};
    for (int i = 0; i < 5; ++i) {
        std::memset(image.data() + at + 17 + 32 * i, ' ', 32);
        std::memcpy(image.data() + at + 17 + 32 * i, texts[i], std::strlen(texts[i]));
    }
    services.openAnswers.push_back(WriteImage("fw.bin", image));
    form->ui.CurrentFileBitBtn->click();
    ASSERT_EQ(form->ui.lblStatusReport->text(), "Load file ready");
    EXPECT_EQ(form->ui.labedtNewVID->text(), "1234");
    EXPECT_EQ(form->ui.labedtNewPID->text(), "ABCD");
    EXPECT_EQ(form->ui.edtNewStr2->text(), "QVUA000001");
    EXPECT_EQ(form->ui.edtNewStr0->text(), "Maker");

    const std::string out = dir.filePath(QStringLiteral("out.bin")).toStdString();
    services.saveAnswers.push_back(out);
    form->ui.btnSaveBitBin->click();
    form->ui.edtNewStr1->setText(QStringLiteral("New Model"));
    form->ui.btnSaveBin->click();
    QFile saved(QString::fromStdString(out));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    auto expected = image;
    std::memset(expected.data() + at + 17 + 32, ' ', 32);
    std::memcpy(expected.data() + at + 17 + 32, "New Model", 9);
    EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())))
        << "only the changed text changed";
    EXPECT_EQ(form->ui.lblSaveSumCaption->text(), "File sum:");
    EXPECT_EQ(form->ui.lblSaveDone->text().size(), 4);
    EXPECT_TRUE(form->ui.lblSaveSumCaption->geometry().right() < form->ui.lblSaveDone->geometry().left());
}

// The checksum shows as soon as the box names a file that loads: at start-up for the
// remembered file, and when a file is picked from the box's list.
TEST_F(HonestValuesTest, TheChecksumShowsForTheFileTheBoxNames) {
    const auto first = std::vector<uint8_t>(0x100, 0x01);   // sum 0x0100
    const auto second = std::vector<uint8_t>(0x100, 0x02);  // sum 0x0200
    const std::string firstPath = WriteImage("first.bin", first);
    const std::string secondPath = WriteImage("second.bin", second);
    form.reset();
    WriteIni("[General]\nISPFileName=" + firstPath + "\n");
    StartWindow();
    EXPECT_EQ(form->ui.cbxReadISPFile->currentText().toStdString(), firstPath);
    EXPECT_EQ(form->ui.lblUSBChecksum->text().toStdString(), ChecksumCaption(0x0100));
    EXPECT_TRUE(sim->Log().empty()) << "loading a file talks to no device";

    ChooseFile(secondPath);
    ASSERT_EQ(form->ui.lblUSBChecksum->text().toStdString(), ChecksumCaption(0x0200));
    // Picked from the list.
    form->show();
    const int firstIndex = form->ui.cbxReadISPFile->findText(QString::fromStdString(firstPath));
    ASSERT_GE(firstIndex, 0);
    form->ui.cbxReadISPFile->setCurrentIndex(firstIndex);
    emit form->ui.cbxReadISPFile->textActivated(form->ui.cbxReadISPFile->currentText());
    EXPECT_EQ(form->ui.lblUSBChecksum->text().toStdString(), ChecksumCaption(0x0100));
    EXPECT_EQ(gProgramFileName, firstPath);
    // Typing another name: the sum shown is no longer the box's file's.
    form->ui.cbxReadISPFile->lineEdit()->setFocus();
    QTest::keyClick(form->ui.cbxReadISPFile->lineEdit(), Qt::Key_X);
    EXPECT_EQ(form->ui.lblUSBChecksum->text(), "Checksum :");
    EXPECT_TRUE(services.messages.empty());
}

}  // namespace
