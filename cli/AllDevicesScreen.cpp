/*
 * Shows the state of every device run. On a terminal it is a block of lines redrawn in place with
 * ANSI escape sequences, at most once every 100 ms unless forced; elsewhere messages and errors
 * are printed as lines prefixed by the device name. On a terminal, error lines are held back and
 * printed in Summary after the final redraw. The summary ends with a result table and the paths of
 * the devices that did not succeed. ShortDeviceName and FileNameFor derive the per-device names.
 */
#include "cli/AllDevicesScreen.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kMessageWidth = 48;

// A finished run falls out of the switch and is described by its signal or exit code.
std::string StateText(const DeviceRun& run) {
    switch (run.state) {
        case DeviceRun::State::Waiting: return "waiting";
        case DeviceRun::State::Running: return run.stage.empty() ? "running" : run.stage;
        case DeviceRun::State::NotStarted: return "not run";
        case DeviceRun::State::Finished: break;
    }
    // A child that a signal killed (a crash, a kill -9) did not stop as asked: it did no
    // clean-up, unlike one that ended with 128 + N after a stop request.
    if (run.Killed()) return "killed by signal " + std::to_string(run.signal);
    if (run.exit == 0) return "ok";
    return run.exit > 128 ? "stopped" : "failed";
}

// Width must be at least 3. With width 48, a 60-character text becomes its first 45 characters
// plus "...".
std::string Cut(const std::string& text, size_t width) {
    if (text.size() <= width) return text;
    std::string cut(text, 0, width - 3);
    cut += "...";
    return cut;
}

}  // namespace

std::string ShortDeviceName(const std::string& path) {
    // \\?\usb#vid_xxxx&pid_xxxx#PORT#{class}
    const size_t first = path.find('#');
    const size_t second = first == std::string::npos ? first : path.find('#', first + 1);
    const size_t third = second == std::string::npos ? second : path.find('#', second + 1);
    // A path with fewer than three '#' characters, or with an empty third field, is kept whole.
    // For example, "x#y#7&1#z" gives "7&1".
    if (third == std::string::npos || third == second + 1) return path;
    return path.substr(second + 1, third - second - 1);
}

// Every character other than a letter, a digit, '.', '-' or '_' becomes '_'. For example, "a/b:c"
// gives "a_b_c", ".." gives "_..", and an empty name gives "_".
std::string FileNameFor(const std::string& name) {
    std::string file = name;
    for (char& c : file) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!safe) c = '_';
    }
    if (file.empty() || file[0] == '.') file = "_" + file;  // never hidden, never ".."
    return file;
}

std::string AllDevicesScreen::Line(const DeviceRun& run) const {
    char percent[16] = "";
    // The percent column stays blank unless the run is running and its percent is not negative.
    if (run.state == DeviceRun::State::Running && run.percent >= 0)
        std::snprintf(percent, sizeof percent, "%3d%%", run.percent);
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %-8s %4s  %s", run.name.c_str(), StateText(run).c_str(),
                  percent, Cut(run.message, kMessageWidth).c_str());
    return line;
}

void AllDevicesScreen::Redraw(const std::vector<DeviceRun>& runs) {
    // ESC[nF moves the cursor up n lines, and ESC[2K clears each line before it is rewritten.
    // drawn_ records how far to go back on the next redraw.
    if (drawn_ > 0) out_ << "\x1b[" << drawn_ << "F";  // back to the first line
    for (const DeviceRun& run : runs) out_ << "\x1b[2K" << Line(run) << '\n';
    out_.flush();
    drawn_ = runs.size();
    lastDraw_ = std::chrono::steady_clock::now();
}

void AllDevicesScreen::Message(const std::vector<DeviceRun>& runs, const DeviceRun& run,
                               const std::string& text) {
    if (terminal_) {
        Update(runs);
        return;
    }
    out_ << run.name << ": " << text << '\n';
    out_.flush();
}

void AllDevicesScreen::Error(const DeviceRun& run, const std::string& line) {
    if (terminal_) {
        kept_.push_back(run.name + ": " + line);
        return;
    }
    err_ << run.name << ": " << line << '\n';
    err_.flush();
}

void AllDevicesScreen::Update(const std::vector<DeviceRun>& runs, bool force) {
    if (!terminal_) return;
    // An unforced update is skipped when a block is already drawn and the last draw was less than
    // 100 ms ago.
    if (!force && drawn_ > 0 && std::chrono::steady_clock::now() - lastDraw_ < kRedrawInterval)
        return;
    Redraw(runs);
}

void AllDevicesScreen::Summary(const std::vector<DeviceRun>& runs) {
    if (terminal_) Redraw(runs);
    for (const std::string& line : kept_) err_ << line << '\n';
    // The columns start at least as wide as their header words and grow to fit the longest name
    // and state.
    size_t width = 6, resultWidth = 7;
    for (const DeviceRun& run : runs) {
        width = std::max(width, run.name.size());
        resultWidth = std::max(resultWidth, StateText(run).size());
    }
    char line[240];
    std::snprintf(line, sizeof line, "%-*s  %-*s  %4s  %s\n", static_cast<int>(width), "device",
                  static_cast<int>(resultWidth), "result", "exit", "last message");
    out_ << '\n' << line;
    size_t failed = 0;
    for (const DeviceRun& run : runs) {
        // A negative exit is shown as "-".
        const std::string exit = run.exit < 0 ? "-" : std::to_string(run.exit);
        std::snprintf(line, sizeof line, "%-*s  %-*s  %4s  %s\n", static_cast<int>(width),
                      run.name.c_str(), static_cast<int>(resultWidth), StateText(run).c_str(),
                      exit.c_str(), Cut(run.message, 100).c_str());
        out_ << line;
        if (!run.Succeeded()) ++failed;
    }
    out_ << runs.size() - failed << " of " << runs.size() << " devices succeeded\n";
    out_.flush();
    if (failed == 0) return;
    err_ << "quorvel-isp: " << failed << " of " << runs.size() << " devices did not succeed:\n";
    for (const DeviceRun& run : runs) {
        if (run.Succeeded()) continue;
        err_ << "  " << run.path;
        // A killed child did no clean-up, so its path carries a warning.
        if (run.Killed())
            err_ << " (killed by signal " << run.signal
                 << ": the chip may be left unprotected and in ISP mode)";
        err_ << '\n';
    }
    err_.flush();
}
