// A signal (a logout, `kill`) closes the window as its close button does: a run under way
// stops safely first. (POSIX only: these signals do not reach a window program on Windows.)

#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <csignal>

#include "IspPageFixture.h"
#include "ui/DesktopSession.h"

namespace {

class CloseOnSignalTest : public IspPageFixture {};

TEST_F(CloseOnSignalTest, ASignalDuringARunClosesTheWindowTheSafeWay) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x8000)));
    form->show();
    InstallCloseSignals();
    CloseOnSignals(form.get());
    bool signalled = false;
    services.onProcessMessages = [&] {
        if (!signalled && Info() == "Start Programming") {
            signalled = true;
            ::raise(SIGTERM);
        }
        QCoreApplication::processEvents();  // as the real window's pump does
    };
    form->ui.btnUSBISPAuto->click();
    services.onProcessMessages = nullptr;
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ::signal(s, SIG_DFL);
    ASSERT_TRUE(signalled);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Info(), "Stopped");
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(sim->Flash().Status() & 0x1C, 0x1C);
    EXPECT_EQ(QSettings(QString::fromStdString(IniFile()), QSettings::IniFormat).value("UsbPIDSet").toString(),
              "6012");
}

// A message box that is open when the signal comes is closed first, so that nothing waits
// for a person who has logged out; then the window closes.
TEST_F(CloseOnSignalTest, ASignalClosesAnOpenMessageBoxAndThenTheWindow) {
    form->show();
    InstallCloseSignals();
    CloseOnSignals(form.get());
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Dialog"), QStringLiteral("a question"), QMessageBox::Ok);
    QTimer::singleShot(0, [] { ::raise(SIGHUP); });
    box.exec();  // returns once the signal has closed it
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ::signal(s, SIG_DFL);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
