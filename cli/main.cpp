/*
 * Installs the stop handlers, then runs the command line on the standard streams.
 */
#include <iostream>

#include "cli/CliApp.h"
#include "cli/StopSignals.h"
#include "cli/Terminal.h"

int main(int argc, char** argv) {
    InstallStopSignals();
    return RunCli(argc, argv, std::cout, std::cerr, OutputIsTerminal());
}
