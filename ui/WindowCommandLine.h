#pragma once
// The window's command line, read before anything of Qt starts, so that --help, --version
// and a usage error need no display and open no window. Qt's own options (-platform,
// -style, ...) are passed over here and left to QApplication.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ui/WindowOptions.h"

struct WindowCommandLine {
    // Set when the program ends without a window: 0 after --help or --version (printed on
    // `out`), 2 for a usage error (explained on `err`).
    std::optional<int> exitCode;
    WindowOptions window;
    SimulatorOptions simulator;
    // --record FILE: every device platform call written to FILE (empty: none).
    std::string record;
};

// `arguments` starts with the program's name.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments,
                                         std::ostream& out, std::ostream& err);

// The --help text.
std::string WindowHelpText();
