#pragma once
// The Windows build's handler of the console's control events, as the system calls it on
// a thread of its own: Ctrl+C counts as SIGINT, Ctrl+Break as SIGTERM. True when the event
// was handled; false for the others (closing the console, logging off), which keep the
// system's default.
bool OnConsoleControlEvent(unsigned long event);
