#pragma once
// The command-line tool: parses the arguments, sets up the device platform (real, or the
// simulated chip), runs one command and returns the exit code.
//   0  every step that ran succeeded
//   1  a step failed, or the device was not found
//   2  a file or usage error
//   128 + N  stopped by signal N (after the clean-up of the running operation)

#include <iosfwd>
#include <memory>
#include <optional>

class DevicePlatform;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `platform`, when given, is the device platform the command works on in place of the
// system's USB stack or the simulated chip of --sim: for a program that embeds the tool
// with a device model of its own. The simulator options are then refused.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool outIsTerminal, DevicePlatform* platform = nullptr);

// The same in two steps: Parse reads and checks the arguments without touching a device
// or writing a file (it prints the help and its messages); it returns the exit code when the
// run ends there (help, a usage error), nothing when Run is to follow. Parse may be called
// again for another command line: each parse starts from the defaults, and building the
// command tree once serves any number of them.
class CliCommandLine {
public:
    explicit CliCommandLine(bool outIsTerminal);
    ~CliCommandLine();
    CliCommandLine(const CliCommandLine&) = delete;
    CliCommandLine& operator=(const CliCommandLine&) = delete;

    std::optional<int> Parse(int argc, const char* const* argv, std::ostream& out,
                             std::ostream& err);
    int Run(std::ostream& out, std::ostream& err, DevicePlatform* platform = nullptr);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};
