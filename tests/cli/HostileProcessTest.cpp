// What a hostile user tried, on the installed tool as a child process: a child
// of an --all run killed with kill -9, a FIFO with no reader as the output, and an --all
// read-back into a folder that takes no files.

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "StateDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kTool = QUORVEL_STAGED_CLI;
constexpr int kBench = 4;

// One line from `fd`, without its newline; false at the end of the stream.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (::read(fd, &c, 1) == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return !line.empty();
}

// The processes `parent` started, from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::istringstream in(ReadText("/proc/" + std::to_string(parent) + "/task/" +
                                   std::to_string(parent) + "/children"));
    for (pid_t pid; in >> pid;) children.push_back(pid);
    return children;
}

// The child of `parent` whose command line holds `text`, or -1.
pid_t ChildWith(pid_t parent, const std::string& text) {
    for (const pid_t child : ChildrenOf(parent)) {
        const std::string command = ReadText("/proc/" + std::to_string(child) + "/cmdline");
        if (command.find(text) != std::string::npos) return child;
    }
    return -1;
}

// A child that a signal killed did not stop as asked and did no
// clean-up: the table says so, never "ok" or "stopped", and the run fails.
TEST(HostileProcess, AChildKilledWithKill9IsReportedAsKilled) {
    WorkDir work;
    const std::string image = (work.Path() / "image.bin").string();
    WriteBytes(image, Pattern(0x10000, 3));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ToolProcess tool(kTool,
                     {"--sim-state", (work.Path() / "bench").string(), "--sim-count",
                      std::to_string(kBench), "--sim-latency-us", "100", "auto", image, "--all"},
                     work.Path(), out[1]);
    ::close(out[1]);
    // Once every device has begun its blank check, chip 2's child is killed.
    std::string seen, line;
    std::set<std::string> begun;
    while (begun.size() < size_t{kBench} && ReadLine(out[0], line)) {
        seen += line + "\n";
        const size_t colon = line.find(": Start Blanking Check");
        if (colon != std::string::npos) begun.insert(line.substr(0, colon));
    }
    ASSERT_EQ(begun.size(), size_t{kBench}) << seen;
    const pid_t victim = ChildWith(tool.Pid(), "#1-2#");
    ASSERT_GT(victim, 0);
    ASSERT_EQ(::kill(victim, SIGKILL), 0);
    char c;
    while (::read(out[0], &c, 1) == 1) seen += c;
    ::close(out[0]);
    const ToolResult run = tool.Wait();
    EXPECT_EQ(run.rc, 1) << seen << run.err;
    EXPECT_NE(seen.find("\n1-2     killed by signal 9   137  "), std::string::npos) << seen;
    for (const char* other : {"\n1-1     ok", "\n1-3     ok", "\n1-4     ok"})
        EXPECT_NE(seen.find(other), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Stopped"), std::string::npos) << seen;
    EXPECT_NE(seen.find("3 of 4 devices succeeded\n"), std::string::npos) << seen;
    EXPECT_NE(run.err.find("#1-2#{7a31c2e8-5b94-4d07-a6f3-1e82c950b47d} (killed by signal 9: the chip "
                           "may be left unprotected and in ISP mode)\n"),
              std::string::npos)
        << run.err;
}

// An output FIFO that no one reads is waited for, and a stop request ends the
// wait within a second (exit 128 + the signal), the FIFO left as it was.
TEST(HostileProcess, AStopEndsTheWaitForAFifosReader) {
    WorkDir work;
    Bytes firmware = Pattern(4096, 9);
    const std::string signature = "DEVIR_Odave01";
    std::copy(signature.begin(), signature.end(), firmware.begin() + 0x100);
    const std::string in = (work.Path() / "fw.bin").string();
    WriteBytes(in, firmware);
    StateDir state(work.Path() / "state");
    state.Write(Bytes(1 << 20, 0xFF), "");
    const struct {
        std::vector<std::string> args;
        const char* ready;  // the last line before the wait
        bool idleReader;    // a reader that never reads: 128 KB fill the pipe and wait
    } cases[] = {
        {{"gen-bin", in, "FIFO"}, "Load file ready", false},
        {{"--sim-state", state.Arg(), "--sim-clock", "virtual", "read-flash", "FIFO"}, "Read Flash content Success", false},
        {{"--sim-state", state.Arg(), "--sim-clock", "virtual", "read-flash", "FIFO"}, "Read Flash content Success", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.idleReader ? " (a reader that never reads)" : ""));
        const fs::path fifo = work.Path() / "pipe";
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const int idle = c.idleReader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        std::vector<std::string> args = c.args;
        args.back() = fifo.string();
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        ToolProcess tool(kTool, args, work.Path(), out[1]);
        ::close(out[1]);
        std::string seen;
        ASSERT_TRUE(ReadUntilLine(out[0], c.ready, seen)) << seen;
        tool.Signal(SIGINT);
        const auto stopped = std::chrono::steady_clock::now();
        // A tool that never ends the wait is let go after 5 s by a reader, so the test ends.
        std::mutex mutex;
        std::condition_variable endedChanged;
        bool ended = false;
        std::thread rescue([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (endedChanged.wait_for(lock, std::chrono::seconds(5), [&] { return ended; })) return;
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            char buffer[4096];
            for (int i = 0; i < 100 && reader >= 0; ++i) {
                while (::read(reader, buffer, sizeof buffer) > 0) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (reader >= 0) ::close(reader);
        });
        char ch;
        while (::read(out[0], &ch, 1) == 1) seen += ch;
        ::close(out[0]);
        const ToolResult run = tool.Wait();
        const auto waited = std::chrono::steady_clock::now() - stopped;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ended = true;
        }
        endedChanged.notify_one();
        rescue.join();
        if (idle >= 0) ::close(idle);
        // A stop is looked for every 100 ms; the bound leaves room for a loaded machine and
        // still tells a tool that waits for the rescue reader at 5 s.
        EXPECT_LT(waited, std::chrono::seconds(3));
        EXPECT_EQ(run.rc, 130) << seen << run.err;
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
}

// --all: the folder of the devices' files is tried before any child starts.
TEST(HostileProcess, AllDevicesReadBackIntoAFolderThatTakesNoFilesIsRefused) {
    WorkDir work;
    const ToolResult run = RunTool(
        kTool, {"--sim-state", (work.Path() / "bench").string(), "--sim-count", "2", "read-flash", "/proc", "--all"},
        work.Path());
    EXPECT_EQ(run.rc, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("the folder /proc takes no new files"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(work.Path() / "bench" / "1" / "chip.txt"));
}

}  // namespace
