/*
 * Turns the window's argument list into a WindowCommandLine, scanning left to right from the first
 * argument after the program's name. --help and --version print at once and end the scan with exit
 * code 0. The window's own options fill the result's fields, and Qt's options are skipped together
 * with any value that follows them. Anything else stops the scan with exit code 2 through
 * UsageError. The clash between --sim and --sim-state is checked only after the scan.
 */
#include "ui/WindowCommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "version/BuildVersion.h"

namespace {

// Prefixes every usage error and names the program in the help and version texts.
constexpr const char* kProgram = "quorvel-isp-tool";

// The options QApplication reads from the command line (its own, QGuiApplication's and
// the X11 platform's). Qt takes them with one dash or two.
constexpr std::array kQtOptionsWithValue = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style", "stylesheet",
    "name", "title", "visual", "fontengine"};
// These take no value, so the argument after one of them is read as an argument of its own.
constexpr std::array kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync",
                                 "testability"};

// The name of a Qt option without its dashes and any "=value"; empty when `arg` is none.
std::string_view QtOptionName(std::string_view arg) {
    // An argument without a leading dash, or a lone "-", gives the empty name, which matches no
    // table and so ends as a usage error; "--style=fusion" gives "style" and "-platform" gives
    // "platform".
    if (arg.size() < 2 || arg[0] != '-') return {};
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return arg.substr(0, arg.find('='));
}

bool Contains(const auto& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Returns 2 so that the caller can store it directly as the exit code.
int UsageError(std::ostream& err, const std::string& message) {
    err << kProgram << ": " << message << "\n"
        << "Run '" << kProgram << " --help' for the options.\n";
    return 2;
}

}  // namespace

std::string WindowHelpText() {
    return std::string("Usage: ") + kProgram + R"( [OPTIONS]

The maintenance window of the Quorvel USB ISP Tool: updates and inspects the
firmware of a Quorvel USB audio bridge chip.

Options:
  --sim               use the embedded simulated chip (fresh, blank flash)
  --sim-state DIR     use the simulated chip whose state lives in DIR: loaded at
                      the start, saved when the window closes (the same state as
                      quorvel-isp --sim-state DIR; one program at a time)
  --engineering       show the engineering pages and controls
  --record FILE       write every driver call to FILE, one JSON object a line, for
                      replaying with quorvel-isp --replay FILE (docs/recording.md)
  --version           print the version and the commit it was built from
  -h, --help          print this help

Qt's own options, such as -platform NAME or -style NAME, are accepted as well.

Exit codes: 0 the window was closed, 1 the state directory is in use or the
program failed, 2 a usage error or a state that cannot be loaded.
)";
}

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& arguments,
                                         std::ostream& out, std::ostream& err) {
    WindowCommandLine result;
    SimulatorOptions& simulator = result.simulator;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "--help" || arg == "-h") {
            out << WindowHelpText();
            result.exitCode = 0;
            return result;
        }
        if (arg == "--version") {
            out << VersionText(kProgram);
            result.exitCode = 0;
            return result;
        }
        if (arg == "--sim") {
            simulator.sim = true;
        } else if (arg == "--engineering") {
            result.window.engineering = true;
        } else if (arg == "--sim-state" || arg.starts_with("--sim-state=")) {
            // Both "--sim-state DIR" and "--sim-state=DIR" are taken; when the option is repeated,
            // the last directory wins.
            if (arg == "--sim-state") {
                if (i + 1 == arguments.size()) {
                    result.exitCode = UsageError(err, "--sim-state needs a directory");
                    return result;
                }
                simulator.simState = arguments[++i];
            } else {
                simulator.simState = arg.substr(std::string_view("--sim-state=").size());
            }
            // Also catches "--sim-state=" with nothing after the sign, and an empty next argument.
            if (simulator.simState.empty()) {
                result.exitCode = UsageError(err, "--sim-state needs a directory");
                return result;
            }
        } else if (arg == "--record" || arg.starts_with("--record=")) {
            // "--record" as the last argument takes nothing and leaves record unchanged; if no
            // earlier --record set it, record is still empty and the check below reports it.
            if (arg == "--record" && i + 1 < arguments.size()) result.record = arguments[++i];
            else if (arg != "--record") result.record = arg.substr(std::string_view("--record=").size());
            if (result.record.empty()) {
                result.exitCode = UsageError(err, "--record needs a file");
                return result;
            }
        } else if (const std::string_view name = QtOptionName(arg);
                   Contains(kQtOptionsWithValue, name)) {
            // The value follows as the next argument unless given as -name=value.
            if (arg.find('=') == std::string::npos) ++i;
        } else if (Contains(kQtFlags, name) || name.starts_with("qmljsdebugger")) {
            // Qt's; nothing to do here.
        } else {
            // A leading dash decides between "unknown option" and "unexpected argument".
            result.exitCode = UsageError(
                err, (arg.starts_with("-") ? "unknown option '" : "unexpected argument '") + arg + "'");
            return result;
        }
    }
    // Checked after the scan, so the two options are refused in either order; the result keeps its
    // other fields.
    if (simulator.sim && !simulator.simState.empty()) {
        result.exitCode = UsageError(err, "--sim and --sim-state exclude each other");
    }
    return result;
}
