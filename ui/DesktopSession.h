#pragma once
// The window program and the desktop session it runs in.
//
// SIGTERM, SIGHUP and SIGINT (a logout, `kill`, Ctrl-C in the terminal the window was
// started from) close the window as its close button does: a run in progress stops safely
// (the flash protected, ISP mode left), the settings and the simulator state are saved,
// and the program ends with exit code 0. A message box that is open is closed first, so
// nothing waits for a person who is gone. On Windows, where these signals do not reach a
// window program, both calls do nothing.

#include <string>
#include <vector>

class QWidget;

// Catches the signals. Called first thing, so that a signal that comes while the window
// is still being set up is not lost: it closes the window as soon as CloseOnSignals runs.
void InstallCloseSignals();

// From now on (and for a signal that came before) a signal closes the open message boxes,
// then `window` (when given); for as long as `window` (or the application) exists.
void CloseOnSignals(QWidget* window);

// Whether a window can be shown at all: on X11 or Wayland only when the environment names
// a display (Qt ends the program when it cannot reach one); always with any other
// platform (offscreen, Windows). `arguments` may choose it with "-platform NAME".
bool WindowSystemReachable(const std::vector<std::string>& arguments);
