#pragma once
// A child process of the tool whose output is read line by line: stdin from the null
// device, stdout and stderr into pipes. It runs in a process group of its own, so a Ctrl-C
// on the terminal reaches only the parent, which passes it on once; its stop signals
// start at their defaults whatever the parent inherited. The process calls are the
// system's own: ChildProcess.cpp (POSIX) or ChildProcessWindows.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A file descriptor, or a Windows HANDLE; -1 for none.
using NativeHandle = std::intptr_t;

// Cuts a byte stream into lines (without their newline or a CR before it).
class LineSplitter {
public:
    void Feed(const char* bytes, size_t count, std::vector<std::string>& lines);
    // The end of the stream: an unterminated last line is a line too.
    void Finish(std::vector<std::string>& lines);

private:
    std::string partial_;
};

// Collects the lines of one pipe.
class LineReader {
public:
    explicit LineReader(NativeHandle handle = -1) : handle_(handle) {}
    LineReader(LineReader&& other) noexcept;
    LineReader& operator=(LineReader&& other) noexcept;
    ~LineReader() { Close(); }
    NativeHandle Handle() const { return handle_; }
    bool Open() const { return handle_ != -1; }
    // Reads what is there without waiting for more; appends the complete lines (without
    // their newline) to `lines`. At the end of the stream the last unterminated line is
    // appended too and the pipe is closed.
    void Read(std::vector<std::string>& lines);
    void Close();

private:
    NativeHandle handle_;
    LineSplitter splitter_;
};

// How a child process ended.
struct ChildEnd {
    // Its exit code; 128 + the signal for one that a signal killed, as a shell says it.
    int exit = -1;
    // The signal that killed it (POSIX), 0 when it ended by itself: a crash (SIGSEGV) or
    // a kill -9 is no stop the child was asked for, and it did no clean-up.
    int signal = 0;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `args` (argv[0] is `program`). False with the reason in
    // `error` when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               std::string& error);
    LineReader& Out() { return out_; }
    LineReader& Err() { return err_; }
    // Both pipes are at their end: the child has exited or is about to.
    bool OutputClosed() const { return !out_.Open() && !err_.Open(); }
    // Passes a stop signal on; false with the reason in `error` when it could not be sent.
    // On Windows every signal becomes a Ctrl+Break to the child's process group, the one
    // console event such a group receives.
    bool Signal(int signal, std::string& error) const;
    // Waits for the child to end; how it ended.
    ChildEnd Wait();
    NativeHandle Process() const { return process_; }

private:
    NativeHandle process_ = -1;  // the pid, or the process handle on Windows
    [[maybe_unused]] unsigned long id_ = 0;  // the process id (and process group) on Windows
    LineReader out_, err_;
};

// Waits until one of the children has output to read or has ended, a stop signal has
// arrived, or `timeoutMs` have passed (-1: no limit).
void WaitForChildOutput(const std::vector<std::unique_ptr<ChildProcess>>& children, int timeoutMs);

// A command line that the C runtime of a Windows program splits back into `argv`.
std::string QuotedCommandLine(const std::vector<std::string>& argv);

// The path of the running program, for starting copies of it.
std::string OwnProgramPath();
