#include "ui/DesktopSession.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cstdlib>

namespace {

// The handler only writes a byte to a pipe; the window's event loop reads it.
int gSignalRead = -1;
int gSignalWrite = -1;

void OnSignal(int) {
    const int saved = errno;
    const ssize_t ignored = ::write(gSignalWrite, "!", 1);  // a full pipe is readable already
    (void)ignored;
    errno = saved;
}

void CloseEverything(QWidget* window) {
    char bytes[64];
    while (::read(gSignalRead, bytes, sizeof bytes) > 0) {
    }
    // A message box waits in a loop of its own: it is closed (as Esc would), and its
    // handler goes on; so are boxes that open after it, one after the other.
    QWidget* last = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == last) break;  // one that refuses to close
        last = modal;
        modal->close();
    }
    if (window != nullptr) window->close();
}

}  // namespace

void InstallCloseSignals() {
    if (gSignalRead < 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        gSignalRead = fds[0];
        gSignalWrite = fds[1];
    }
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
}

void CloseOnSignals(QWidget* window) {
    if (gSignalRead < 0) return;
    QObject* owner = window != nullptr ? static_cast<QObject*>(window) : QCoreApplication::instance();
    auto* notifier = new QSocketNotifier(gSignalRead, QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [window] { CloseEverything(window); });
}

bool WindowSystemReachable(const std::vector<std::string>& arguments) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    std::string platform = chosen != nullptr ? chosen : "";
    for (size_t i = 1; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform") platform = arguments[i + 1];
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && *value != '\0';
    };
    // Qt's own choice when none is made: X11, or Wayland in a Wayland session.
    if (platform.empty()) return named("DISPLAY") || named("WAYLAND_DISPLAY");
    if (platform.rfind("xcb", 0) == 0) return named("DISPLAY");
    if (platform.rfind("wayland", 0) == 0) return named("WAYLAND_DISPLAY");
    return true;
}
