#pragma once
// How the window is started: the options of its command line (WindowCommandLine.h).

#include <string>

struct WindowOptions {
    // --engineering: the five hidden pages, the Function Test panel, the range group and
    // the seven option boxes are shown; without it the window offers only the ISP page's
    // file controls, Auto button and status labels.
    bool engineering = false;
};

// Which simulated chip the window works on, if any.
struct SimulatorOptions {
    // --sim: the simulated chip, fresh, instead of the USB stack.
    bool sim = false;
    // --sim-state DIR: the simulated chip whose state lives in DIR, loaded at the start and
    // saved when the window closes; the same files and lock as the command-line tool's.
    std::string simState;

    bool Used() const { return sim || !simState.empty(); }
};
