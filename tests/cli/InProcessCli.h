#pragma once
// The command-line tool run in this process on a simulated chip of its own: a fresh
// chip on a fresh virtual clock, the process-wide state of the layers reset, and the
// command's exit code and output captured.

#include <sstream>
#include <string>
#include <vector>

#include "chip/SpiFlash.h"
#include "cli/CliApp.h"
#include "device/Clock.h"
#include "diag/ByteImages.h"
#include "files/FileGlobals.h"
#include "isp/IspState.h"
#include "sim/SimulatedChip.h"

struct InProcessRun {
    int rc = 0;
    std::string out, err;
};

class InProcessChip {
public:
    InProcessChip() : chip(clock) {
        ResetChipGlobals();
        ResetIspGlobals();
        ResetFileGlobals();
        ResetByteImages();
        SetCurrentClock(&clock);
    }
    ~InProcessChip() { SetCurrentClock(nullptr); }
    InProcessChip(const InProcessChip&) = delete;
    InProcessChip& operator=(const InProcessChip&) = delete;

    // Runs the tool with `args` (after the program's name) on the chip.
    InProcessRun Run(const std::vector<std::string>& args) {
        std::vector<const char*> argv = {"quorvel-isp"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::ostringstream out, err;
        InProcessRun run;
        run.rc = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false, &chip);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    VirtualClock clock;
    SimulatedChip chip;
};
