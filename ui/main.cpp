// quorvel-isp-tool: the maintenance window. Started with --sim or --sim-state DIR it talks
// to the simulated chip instead of the USB stack; --engineering shows the engineering pages
// and controls. The command line is read before Qt starts, so that --help, --version and a
// usage error end the program without a display or a window.

#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "device/QuorvelUsb.h"
#include "ui/DesktopSession.h"
#include "ui/PlatformChoice.h"
#include "ui/QtUiServices.h"
#include "ui/Unit1.h"
#include "ui/WindowCommandLine.h"

namespace {

// The standard error display for an error that escapes start-up or the message loop.
void ShowFatalError(const std::string& message) {
    if (QApplication::instance() != nullptr) {
        QtUiServices().ShowError(message);
    } else {
        std::cerr << "quorvel-isp-tool: " << message << '\n';
    }
}

// Writes through to stderr and keeps what was written, so that a reason the window cannot
// start can be shown in a message box as well.
class StderrKept final : public std::streambuf {
public:
    const std::string& Kept() const { return kept_; }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        kept_.push_back(static_cast<char>(c));
        std::cerr.put(static_cast<char>(c));
        return c;
    }
    int sync() override {
        std::cerr.flush();
        return 0;
    }

private:
    std::string kept_;
};

// A window that cannot start has said why on stderr; started from a desktop menu, with no
// terminal to read, it says so in a message box as well (when there is a display for it).
int StartFailed(int rc, const std::string& message, int argc, char** argv) {
    if (!WindowSystemReachable(std::vector<std::string>(argv, argv + argc))) return rc;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel USB ISP Tool"));
    CloseOnSignals(nullptr);
    // The box names the program in its caption; its text is the reason alone.
    QString shown = QString::fromStdString(message).trimmed();
    shown.replace(QStringLiteral("quorvel-isp-tool: "), QString());
    QtUiServices().ShowError("The window cannot start: " + shown.toStdString());
    return rc;
}

int RunWindow(int argc, char** argv) {
    const WindowCommandLine commandLine =
        ParseWindowCommandLine(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
    if (commandLine.exitCode) return *commandLine.exitCode;
    // From here on a logout or a kill closes the window the safe way, also one that comes
    // while the window is still being set up.
    InstallCloseSignals();
    // The state directory is locked and loaded before the window opens: one in use or
    // unreadable ends the program at once. (The recording's later warnings go to stderr
    // through the same stream, which outlives the platform.)
    StderrKept keptErr;
    std::ostream err(&keptErr);
    WindowPlatform platform;
    int rc = platform.Open(commandLine.simulator, err);
    if (rc == 0 && !commandLine.record.empty()) rc = platform.Record(commandLine.record, {argv, argv + argc}, err);
    if (rc != 0) return StartFailed(rc, keptErr.Kept(), argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel USB ISP Tool"));
    gDevice.SetPlatform(platform.Platform());

    QtUiServices services;
    int result = 0;
    try {
        TForm1 Form1(services, SettingsLocation{}, commandLine.window);
        CloseOnSignals(&Form1);
        Form1.show();
        result = QApplication::exec();
    } catch (...) {
        // The handle goes back to its platform before the platform goes.
        gDevice.SetPlatform(nullptr);
        throw;
    }
    // FormClose has closed a found device's handle; any other handle still open is closed
    // here, while the platform that owns it is alive.
    gDevice.SetPlatform(nullptr);
    // The simulated chip's state is written once the window is closed and the device
    // handle is back. A save that fails is the run's failure, shown as well as printed:
    // started from a desktop menu, the program has no terminal to print to.
    std::ostringstream saveError;
    if (!platform.SaveState(saveError)) {
        std::cerr << saveError.str();
        services.ShowError(saveError.str());
        if (result == 0) result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return RunWindow(argc, argv);
    } catch (const std::exception& error) {
        ShowFatalError(error.what());
    } catch (...) {
        ShowFatalError(std::string());
    }
    return 1;
}
