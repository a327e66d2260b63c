#include "ui/DesktopSession.h"

// A window program on Windows gets no SIGTERM or SIGHUP; a logout closes its window
// through the window system, which runs the close handler already.
void InstallCloseSignals() {}

void CloseOnSignals(QWidget*) {}

// The window system of Windows is always there for a window program.
bool WindowSystemReachable(const std::vector<std::string>&) { return true; }
