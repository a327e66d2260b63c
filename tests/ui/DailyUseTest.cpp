// The window for daily use at a bench: one start from a double-click, a deliberate stop
// that says at once what it waits for, pass and fail at a glance in fixed colours, the
// keyboard alone after a run, and only what the chip said.

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "IspPageFixture.h"
#include "ui/RunResultArea.h"

namespace {

class DailyUseTest : public IspPageFixture {
protected:
    QLabel* Result() const { return form->ui.lblRunResult; }
    std::string ResultText() const { return Result()->text().toStdString(); }
    // The result area's background as painted: a pixel inside its padding.
    QColor ResultBackground() const { return Result()->grab().toImage().pixelColor(2, 2); }
    // Whether the painted area holds pixels of the given colour (its text, say).
    bool ResultShows(const QColor& colour) const {
        const QImage picture = Result()->grab().toImage();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == colour) return true;
        return false;
    }
    static QColor Colour(const char* name) { return QColor(QString::fromLatin1(name)); }
    // Shows the window and makes it the active one, so that the keyboard focus is real.
    void ShowActive() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Runs in which the chip was put into ISP mode.
    size_t IspEntries() const { return Count(0x84); }
};

// The second click of a double-click arrives while the run it started is under way (the
// run handles input as it goes); it is not a Stop.
TEST_F(DailyUseTest, ADoubleClickOnAutoStartsOneRunThatEndsProgrammed) {
    const auto image = Pattern(0x8000);
    ChooseFile(WriteImage("fw.bin", image));
    bool secondClickSent = false;
    services.onProcessMessages = [&] {
        if (secondClickSent) return;
        secondClickSent = true;
        // What the window system delivers for the second click of a double-click.
        QTest::mouseDClick(form->ui.btnUSBISPAuto, Qt::LeftButton);
        QTest::mouseRelease(form->ui.btnUSBISPAuto, Qt::LeftButton);
    };
    QTest::mouseClick(form->ui.btnUSBISPAuto, Qt::LeftButton);
    services.onProcessMessages = nullptr;
    ASSERT_TRUE(secondClickSent);
    EXPECT_EQ(Info(), "Verifying Success");
    EXPECT_TRUE(FlashHolds(image));
    EXPECT_EQ(IspEntries(), 1u) << "one run";
    EXPECT_EQ(ResultText(), "PASS");
    EXPECT_EQ(ResultBackground(), Colour(kPassedColours.background));
}

// A click later than that is the Stop; after the erase began it leaves an incomplete image,
// and the result says so (the status label keeps its "Stopped").
TEST_F(DailyUseTest, AStopAfterTheEraseBeganSaysTheImageIsIncomplete) {
    RunAutoStoppedAtItsFourthPage();
    EXPECT_EQ(Info(), "Stopped");
    EXPECT_EQ(ResultText(), "STOPPED: the flash holds an incomplete image: run Auto again");
    EXPECT_EQ(ResultBackground(), Colour(kFailedColours.background));
}

// Stop on a flash that stays busy: the clean-up takes about 20 s of waits, and the window
// says at once that it is stopping and what it waits for.
TEST_F(DailyUseTest, AStopSaysAtOnceWhatItStillWaitsFor) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    sim->Flash().SetStuckAfterFirstWrite(true);
    std::string shownAtStop, shownAfter;
    uint64_t stoppedAt = 0;
    services.onProcessMessages = [&] {
        if (stoppedAt == 0 && Info().rfind("Flash Erase All", 0) == 0 && clock.NowMicros() > 1'000'000) {
            form->ui.btnUSBISPAuto->click();
            stoppedAt = clock.NowMicros();
            shownAtStop = ResultText();
        } else if (stoppedAt != 0 && shownAfter.empty() && clock.NowMicros() - stoppedAt > 5'000'000) {
            shownAfter = ResultText();
        }
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    ASSERT_NE(stoppedAt, 0u);
    EXPECT_GT(clock.NowMicros() - stoppedAt, 15'000'000u) << "the stop waited for the flash";
    const std::string stopping = StoppingText(form->ui.chkProtect->isChecked(), true);
    EXPECT_EQ(shownAtStop, stopping);
    EXPECT_EQ(shownAfter, stopping) << "it stays while the run unwinds";
    EXPECT_EQ(Info(), "Stopped");
    // The flash could not be protected again: that is a failure, not only a stop.
    EXPECT_EQ(ResultText(), "FAIL: Flash Protect Fail; the flash holds an incomplete image: run Auto again");
}

TEST_F(DailyUseTest, ACloseDuringARunSaysAtOnceThatItIsStopping) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x8000)));
    form->show();
    std::string shownAtClose;
    services.onProcessMessages = [&] {
        if (!shownAtClose.empty() || Info() != "Start Programming") return;
        form->close();
        shownAtClose = ResultText();
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    EXPECT_EQ(shownAtClose, StoppingText(form->ui.chkProtect->isChecked(), true));
    EXPECT_FALSE(form->isVisible());
}

// An unplug while programming leaves "Flash Protect Fail" in the status label; the result
// names the cause first.
TEST_F(DailyUseTest, TheResultNamesTheFirstCause) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x8000)));
    services.onProcessMessages = [&] {
        if (Info() == "Start Programming" && sim->Present()) sim->Unplug();
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    EXPECT_EQ(Info(), "Flash Protect Fail");
    EXPECT_EQ(ResultText(),
              "FAIL: USB device lost: it went away; the flash holds an incomplete image: run Auto again");
    EXPECT_EQ(ResultBackground(), Colour(kFailedColours.background));
}

// Neutral while a run goes on; a refused run does not leave the last run's verdict shown.
TEST_F(DailyUseTest, TheResultIsNeutralDuringARun) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    form->ui.btnUSBISPAuto->click();
    ASSERT_EQ(ResultText(), "PASS");
    std::string during;
    QColor duringColour;
    services.onProcessMessages = [&] {
        if (!during.empty()) return;
        during = ResultText();
        duringColour = ResultBackground();
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    EXPECT_EQ(during, "Running...");
    EXPECT_EQ(duringColour, Colour(kNeutralColours.background));
    form->ui.cbxReadISPFile->setEditText(dir.filePath(QStringLiteral("missing.bin")));
    form->ui.btnUSBISPAuto->click();
    EXPECT_EQ(ResultText(), "");
}

// The keyboard alone: after a run the focus is on Auto again, so Space or Enter starts the
// next run and nothing else; the Detect Device box is never reached.
TEST_F(DailyUseTest, AfterARunSpaceAndEnterStartTheNextRun) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    ShowActive();
    form->ui.btnUSBISPAuto->setFocus();
    QWidget* focusDuringRun = nullptr;
    services.onProcessMessages = [&] {
        if (focusDuringRun == nullptr) focusDuringRun = QApplication::focusWidget();
    };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(IspEntries(), 1u);
    EXPECT_EQ(focusDuringRun, form->ui.btnUSBISPAuto);
    EXPECT_EQ(QApplication::focusWidget(), form->ui.btnUSBISPAuto);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(IspEntries(), 2u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(IspEntries(), 3u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(IspEntries(), 4u);
    services.onProcessMessages = nullptr;
    EXPECT_EQ(Info(), "Verifying Success");
    EXPECT_TRUE(form->ui.chkDetectUSB->isChecked());
    EXPECT_EQ(gDetectEnabled, 1);
}

// A stray Space while a stopped run unwinds (its button disabled) reaches no control.
TEST_F(DailyUseTest, AStraySpaceWhileAStoppedRunUnwindsSwitchesNothing) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x8000)));
    ShowActive();
    bool stopped = false;
    QWidget* focusAfterStop = form->ui.btnUSBISPAuto;
    services.onProcessMessages = [&] {
        if (stopped || Info() != "Start Programming") return;
        stopped = true;
        QTest::keyClick(form->ui.btnUSBISPAuto, Qt::Key_Space);  // the Stop
        focusAfterStop = QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    };
    form->ui.btnUSBISPAuto->setFocus();
    QTest::keyClick(form->ui.btnUSBISPAuto, Qt::Key_Space);
    services.onProcessMessages = nullptr;
    ASSERT_TRUE(stopped);
    EXPECT_EQ(Info(), "Stopped");
    EXPECT_EQ(focusAfterStop, form.get()) << "parked on the window, not on a control";
    EXPECT_TRUE(form->ui.chkDetectUSB->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), form->ui.btnUSBISPAuto);
}

// Enter and Space click every push button, as Space always did; the main buttons have
// mnemonics, and Alt with one clicks its button.
TEST_F(DailyUseTest, EnterAndSpaceWorkOnEveryButtonAndTheMainButtonsHaveMnemonics) {
    gDevice.ClearFound();  // the device buttons then do nothing
    ShowActive();
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        if (!button->isEnabled()) continue;
        services.openAnswers.assign(2, std::nullopt);
        services.saveAnswers.assign(2, std::nullopt);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        QTest::keyClick(button, Qt::Key_Return);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_EQ(clicks.count(), 2);
        // A held Enter clicks once.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(button, &repeat);
        EXPECT_EQ(clicks.count(), 2);
    }
    services.openAnswers.clear();
    services.saveAnswers.clear();
    services.messages.clear();
    EXPECT_EQ(form->ui.USBLoadFileBitBtn->text(), "&File");
    EXPECT_EQ(form->ui.btnUSBISPAuto->text(), "&Auto");
    QSignalSpy autoClicks(form->ui.btnUSBISPAuto, &QAbstractButton::clicked);
    // A mnemonic clicks its button the way Qt animates it: a moment later.
    QTest::keyClick(form.get(), Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(autoClicks.wait(1000));
    QSignalSpy fileClicks(form->ui.USBLoadFileBitBtn, &QAbstractButton::clicked);
    services.openAnswers.push_back(std::nullopt);
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(fileClicks.wait(1000));
}

// Off and on again, detection keeps finding the device, and the settings keep its PID.
TEST_F(DailyUseTest, DetectionOffAndOnKeepsFindingTheDevice) {
    EXPECT_EQ(form->ui.lbledtPID->text(), "6012");
    form->ui.chkDetectUSB->click();
    form->ui.chkDetectUSB->click();
    gDevice.ClearFound();
    Tick(2);
    EXPECT_TRUE(gDevice.IsFound());
    CloseWindow();
    EXPECT_EQ(QSettings(QString::fromStdString(IniFile()), QSettings::IniFormat).value("UsbPIDSet").toString(),
              "6012");
}

// The result area and the detection panel keep their meaning under a dark style.
TEST_F(DailyUseTest, TheColoursHoldUnderADarkStyle) {
    const QPalette palette = QApplication::palette();
    const QString styleName = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3A));
    dark.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setPalette(dark);
    form.reset();
    StartWindow();
    form->show();
    Tick();
    const auto panel = [&] { return form->ui.pnlUSBExist->grab().toImage().pixelColor(36, 11); };
    EXPECT_EQ(panel(), QColor(0x00, 0xFF, 0x00)) << "found: lime";

    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    form->ui.btnUSBISPAuto->click();
    ASSERT_EQ(ResultText(), "PASS");
    EXPECT_EQ(ResultBackground(), Colour(kPassedColours.background));
    EXPECT_TRUE(ResultShows(Colour(kPassedColours.text))) << "the text is drawn in its fixed colour";
    form->ui.cbxReadISPFile->setEditText(QString::fromStdString(WriteImage("big.bin", Pattern(0x8000))));
    form->ui.chkProtect->setChecked(false);
    services.onProcessMessages = [&] {
        if (Info() == "Start Programming" && sim->Present()) sim->Unplug();
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    EXPECT_EQ(ResultBackground(), Colour(kFailedColours.background));
    EXPECT_TRUE(ResultShows(Colour(kFailedColours.text)));

    gDevice.ClearFound();
    Tick();  // searching, nothing there
    EXPECT_EQ(panel(), dark.color(QPalette::Button)) << "searching: the style's button face";
    form->ui.chkDetectUSB->click();
    EXPECT_EQ(panel(), QColor(0x80, 0x80, 0x80)) << "off: grey";

    form.reset();
    QApplication::setPalette(palette);
    QApplication::setStyle(QStyleFactory::create(styleName));
}

}  // namespace
