/*
 * Runs one command on every device a search found, each in its own child process of the tool, and
 * turns each child's JSON lines into a per-device state that the screen shows. AllDevicesCommand
 * names the runs and hands them to AllDevicesRun::Run. Run loops through these steps: pass on new
 * stop signals, launch children up to the job limit, wait for output, then collect lines from each
 * live child and reap those whose output closed. Once a stop signal is counted, no further child
 * starts and every run not yet launched becomes NotStarted. Report stores every device's outcome
 * in the session data and, without JSON output, prints the summary.
 */
#include "cli/AllDevices.h"

#include <memory>
#include <set>
#include <nlohmann/json.hpp>

#include "cli/ChildProcess.h"
#include "cli/CliApp.h"
#include "cli/JsonLines.h"
#include "cli/StopSignals.h"

namespace {

constexpr int kRedrawMs = 100;
const std::string kToolPrefix = "quorvel-isp: ";
const std::string kSimulatedTime = "simulated time: ";

// The devices of one search, each with a short name of its own.
std::vector<DeviceRun> DeviceRuns(const std::vector<DeviceMatch>& matches) {
    // Equal short names get a numbered suffix: three paths that all shorten to "7" become "7",
    // "7-2" and "7-3". If a suffixed name is already taken by a real device, the loop tries the
    // next number.
    std::vector<DeviceRun> runs;
    std::set<std::string> taken;
    for (const DeviceMatch& match : matches) {
        DeviceRun run;
        run.path = match.path;
        const std::string base = ShortDeviceName(match.path);
        run.name = base;
        for (int copy = 2; !taken.insert(run.name).second; ++copy)
            run.name = base + "-" + std::to_string(copy);
        runs.push_back(std::move(run));
    }
    return runs;
}

class AllDevicesRun {
public:
    AllDevicesRun(CliSession& session, const AllDevicesJob& job, std::vector<DeviceRun> runs)
        : session_(session), job_(job), runs_(std::move(runs)),
          children_(runs_.size()), screen_(session.out, session.err, job.terminal && !Json()) {}

    int Run();

private:
    JsonLines* Json() const { return session_.Json(); }
    bool Stopping() const { return StopSignalCount() > 0; }
    void Launch(size_t index);
    void PassOnSignals();
    void WaitForOutput();
    void Collect(size_t index);
    void OnOutLine(DeviceRun& run, const std::string& line);
    void OnErrLine(DeviceRun& run, const std::string& line);
    void Report();

    CliSession& session_;
    const AllDevicesJob& job_;
    std::vector<DeviceRun> runs_;
    std::vector<std::unique_ptr<ChildProcess>> children_;
    AllDevicesScreen screen_;
    // Uses job_, which is initialized first because it is declared earlier.
    std::string program_ = job_.program.empty() ? OwnProgramPath() : job_.program;
    // next_ indexes the next run to launch, running_ counts live children, and passedOn_ counts
    // the stop signals already forwarded.
    size_t next_ = 0;
    size_t running_ = 0;
    int passedOn_ = 0;
};

void AllDevicesRun::Launch(size_t index) {
    DeviceRun& run = runs_[index];
    std::vector<std::string> args = job_.globalArguments;
    for (const char* a : {"--device", run.path.c_str(), "--json"}) args.emplace_back(a);
    const std::vector<std::string> command = job_.commandArguments(run);
    args.insert(args.end(), command.begin(), command.end());
    auto child = std::make_unique<ChildProcess>();
    std::string error;
    // A child that cannot start is marked finished and failed at once, and it is never counted in
    // running_.
    if (!child->Start(program_, args, error)) {
        run.state = DeviceRun::State::Finished;
        run.exit = kExitFailed;
        run.message = "cannot start " + program_ + ": " + error;
        screen_.Error(run, run.message);
        return;
    }
    run.state = DeviceRun::State::Running;
    children_[index] = std::move(child);
    ++running_;
}

void AllDevicesRun::PassOnSignals() {
    const int count = StopSignalCount();
    // Only signals that are new since the last call are forwarded. Several signals that arrive
    // between two calls result in a single LatestStopSignal to each live child.
    if (count == passedOn_) return;
    passedOn_ = count;
    for (size_t i = 0; i < children_.size(); ++i) {
        std::string error;
        if (children_[i] && !children_[i]->Signal(LatestStopSignal(), error))
            screen_.Error(runs_[i], "quorvel-isp: cannot pass the stop on (" + error +
                                        "); this device's run goes on to its end");
    }
}

void AllDevicesRun::WaitForOutput() {
    // On a terminal the lines are redrawn now and then even while nothing arrives.
    WaitForChildOutput(children_, job_.terminal ? kRedrawMs : -1);
}

void AllDevicesRun::Collect(size_t index) {
    ChildProcess& child = *children_[index];
    DeviceRun& run = runs_[index];
    std::vector<std::string> lines;
    child.Out().Read(lines);
    for (const std::string& line : lines) OnOutLine(run, line);
    lines.clear();
    child.Err().Read(lines);
    for (const std::string& line : lines) OnErrLine(run, line);
    // The child is reaped only once its output has closed, so all of its lines have been handled
    // before its exit is recorded.
    if (!child.OutputClosed()) return;
    const ChildEnd end = child.Wait();
    run.exit = end.exit;
    run.signal = end.signal;
    run.state = DeviceRun::State::Finished;
    children_[index].reset();
    --running_;
    screen_.Update(runs_, true);
}

void AllDevicesRun::OnOutLine(DeviceRun& run, const std::string& line) {
    // With exceptions off, a line that is not valid JSON parses to a discarded value, which is not
    // an object. Its type is then empty, and it is handled as plain text below.
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    const std::string type = object.is_object() ? object.value("type", "") : "";
    if (type == "progress") {
        run.stage = object.value("stage", "");
        const uint64_t done = object.value("done", uint64_t{0});
        const uint64_t total = object.value("total", uint64_t{0});
        // For example, done 30 of total 120 gives 25. A done at or past the total gives 100, and a
        // total of 0 gives 0.
        run.percent = total == 0 ? 0 : static_cast<int>(done >= total ? 100 : done * 100 / total);
        screen_.Update(runs_);
    } else if (type == "result") {
        run.data = object.value("data", nlohmann::json::object());
        return;  // the parent's own result carries it
    } else {
        // A status text; a line that is not one of ours is shown as it came.
        run.message = type == "message" ? object.value("text", "") : line;
        if (!Json()) screen_.Message(runs_, run, run.message);
    }
    // In JSON mode every line except a result is emitted again, tagged with the device path. A
    // non-JSON line is wrapped as a message object.
    if (Json()) {
        if (!object.is_object()) object = {{"type", "message"}, {"text", line}};
        object["device"] = run.path;
        Json()->Emit(object);
    }
}

void AllDevicesRun::OnErrLine(DeviceRun& run, const std::string& line) {
    // Every stderr line is kept, including the simulated-time notes that do not replace the
    // message.
    run.errors.push_back(line);
    // The simulated time is a note, not news about the run.
    if (line.rfind(kSimulatedTime, 0) != 0)
        run.message = line.rfind(kToolPrefix, 0) == 0 ? line.substr(kToolPrefix.size()) : line;
    if (Json()) {
        Json()->Emit({{"type", "message"}, {"device", run.path}, {"text", line}, {"stderr", true}});
        return;
    }
    screen_.Error(run, line);
}

void AllDevicesRun::Report() {
    bool stopped = false;
    nlohmann::json devices = nlohmann::json::array();
    for (const DeviceRun& run : runs_) {
        // A run counts as stopped when it never started, or when it exited above 128 without being
        // killed, which is the 128 + N exit after a stop request.
        stopped = stopped || run.state == DeviceRun::State::NotStarted ||
                  (run.exit > 128 && !run.Killed());
        nlohmann::json device = {{"path", run.path},
                                 {"name", run.name},
                                 {"ok", run.Succeeded()},
                                 {"exit", run.exit},
                                 {"message", run.message},
                                 {"data", run.data}};
        if (run.Killed()) device["killed_by_signal"] = run.signal;
        devices.push_back(std::move(device));
    }
    session_.Data()["devices"] = devices;
    if (Json()) return;
    screen_.Summary(runs_);
    // "Stopped" is printed only when a stop signal was actually counted, not for an exit code
    // above 128 alone.
    if (stopped && Stopping()) session_.out << "Stopped\n";
}

int AllDevicesRun::Run() {
    // A further Ctrl-C must reach the children, not end this process under them.
    CountFurtherStopSignals();
    // A jobs value of 0 lets every device run at once.
    const size_t limit = job_.jobs == 0 ? runs_.size() : job_.jobs;
    screen_.Update(runs_, true);
    for (;;) {
        PassOnSignals();
        while (!Stopping() && running_ < limit && next_ < runs_.size()) Launch(next_++);
        // next_ is moved to the end so that the loop can finish as soon as the running children
        // are done.
        if (Stopping()) {
            for (; next_ < runs_.size(); ++next_) runs_[next_].state = DeviceRun::State::NotStarted;
        }
        if (running_ == 0 && next_ == runs_.size()) break;
        WaitForOutput();
        // Called again because a signal may have arrived during the wait.
        PassOnSignals();
        for (size_t i = 0; i < children_.size(); ++i)
            if (children_[i]) Collect(i);
        screen_.Update(runs_);
    }
    Report();
    // The exit is a failure when any run did not succeed, and that includes runs that were never
    // started.
    for (const DeviceRun& run : runs_)
        if (!run.Succeeded()) return kExitFailed;
    return kExitOk;
}

}  // namespace

int AllDevicesCommand(CliSession& session, const AllDevicesJob& job) {
    std::vector<DeviceRun> runs = DeviceRuns(session.Matches());
    // When the search found nothing, the command fails before anything is started.
    if (runs.empty()) {
        session.err << "quorvel-isp: no device is available\n";
        return kExitFailed;
    }
    return AllDevicesRun(session, job, std::move(runs)).Run();
}
