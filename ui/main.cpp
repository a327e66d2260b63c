// quorvel-isp-tool: the maintenance window. Started with --sim or --sim-state DIR it talks
// to the simulated chip instead of the USB stack; --engineering shows the engineering pages
// and controls. The command line is read before Qt starts, so that --help, --version and a
// usage error end the program without a display or a window.

#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/QuorvelUsb.h"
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

int RunWindow(int argc, char** argv) {
    const WindowCommandLine commandLine =
        ParseWindowCommandLine(std::vector<std::string>(argv, argv + argc), std::cout, std::cerr);
    if (commandLine.exitCode) return *commandLine.exitCode;
    // The state directory is locked and loaded before the window opens: one in use or
    // unreadable ends the program at once.
    WindowPlatform platform;
    if (const int rc = platform.Open(commandLine.simulator, std::cerr)) return rc;
    if (!commandLine.record.empty())
        if (const int rc = platform.Record(commandLine.record, {argv, argv + argc}, std::cerr))
            return rc;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel USB ISP Tool"));
    gDevice.SetPlatform(platform.Platform());

    QtUiServices services;
    int result = 0;
    try {
        TForm1 Form1(services, SettingsLocation{}, commandLine.window);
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
