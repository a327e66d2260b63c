#include <windows.h>

#include <algorithm>

#include "cli/ChildProcess.h"

namespace {

// Anonymous pipes cannot be waited for on Windows: the parent waits for a child's end at
// most this long, then looks at the pipes again.
constexpr DWORD kPipeTickMs = 20;
// Room for a burst of progress lines while the parent is busy drawing.
constexpr DWORD kPipeBytes = 64 * 1024;

HANDLE AsHandle(NativeHandle handle) { return reinterpret_cast<HANDLE>(handle); }
NativeHandle AsNative(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n != 0 && text ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message;
}

// A pipe whose write end the child inherits and whose read end stays with the parent.
bool ChildPipe(HANDLE& read, HANDLE& write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, kPipeBytes)) return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Data waiting in the pipe, or its writer gone: a Read now has something to do.
bool Readable(const LineReader& reader) {
    if (!reader.Open()) return false;
    DWORD available = 0;
    return !PeekNamedPipe(AsHandle(reader.Handle()), nullptr, 0, nullptr, &available, nullptr) ||
           available > 0;
}

// The stop request reaches a child as a console event, which one process can send another
// only when both are attached to the same console. A parent started without one (a
// detached program, a service) makes one, hidden, before the first child, which then
// shares it (else each child would get a console window of its own); the parent's own
// standard handles stay where they were.
void ShareConsoleWithChildren() {
    static bool done = false;
    if (done) return;
    done = true;
    HANDLE console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console != INVALID_HANDLE_VALUE) {
        CloseHandle(console);
        return;
    }
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE saved[3];
    for (int i = 0; i < 3; ++i) saved[i] = GetStdHandle(kinds[i]);
    if (!AllocConsole()) return;  // then the stop cannot be passed on, and each says so
    if (HWND window = GetConsoleWindow()) ShowWindow(window, SW_HIDE);
    for (int i = 0; i < 3; ++i) SetStdHandle(kinds[i], saved[i]);
}

}  // namespace

void LineReader::Read(std::vector<std::string>& lines) {
    if (handle_ == -1) return;
    char buffer[4096];
    for (;;) {
        DWORD available = 0;
        // Fails once the child's end is closed and everything it wrote has been read.
        if (!PeekNamedPipe(AsHandle(handle_), nullptr, 0, nullptr, &available, nullptr)) break;
        if (available == 0) return;
        DWORD n = 0;
        if (!ReadFile(AsHandle(handle_), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr) ||
            n == 0)
            break;
        splitter_.Feed(buffer, n, lines);
    }
    splitter_.Finish(lines);
    Close();
}

void LineReader::Close() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
}

ChildProcess::~ChildProcess() {
    if (process_ != -1) {
        // Only reached when the parent gives up early; a child is never left behind
        // half-watched.
        TerminateProcess(AsHandle(process_), 1);
        Wait();
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
    ShareConsoleWithChildren();
    HANDLE outRead, outWrite, errRead, errWrite;
    if (!ChildPipe(outRead, outWrite)) {
        error = SystemMessage(GetLastError());
        return false;
    }
    if (!ChildPipe(errRead, errWrite)) {
        error = SystemMessage(GetLastError());
        for (HANDLE h : {outRead, outWrite}) CloseHandle(h);
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string commandLine = QuotedCommandLine(argv);
    PROCESS_INFORMATION info{};
    // A process group of its own: the console's Ctrl+C does not reach it (the parent
    // passes the stop on as a Ctrl+Break to the group). The child shares the parent's
    // console, which that needs, and outlives a parent that is killed.
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
    const DWORD startError = GetLastError();
    // The child holds its own copies now; the write ends must close here, or the pipes
    // would never reach their end.
    for (HANDLE h : {outWrite, errWrite}) CloseHandle(h);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        error = SystemMessage(startError);
        for (HANDLE h : {outRead, errRead}) CloseHandle(h);
        return false;
    }
    CloseHandle(info.hThread);
    process_ = AsNative(info.hProcess);
    id_ = info.dwProcessId;
    out_ = LineReader(AsNative(outRead));
    err_ = LineReader(AsNative(errRead));
    return true;
}

bool ChildProcess::Signal(int, std::string& error) const {
    if (process_ == -1 || GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_)) return true;
    error = SystemMessage(GetLastError());
    return false;
}

ChildEnd ChildProcess::Wait() {
    if (process_ == -1) return {};
    WaitForSingleObject(AsHandle(process_), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(AsHandle(process_), &code);
    CloseHandle(AsHandle(process_));
    process_ = -1;
    // Windows has no signals: a process that was ended from outside has the exit code
    // it was given.
    return {static_cast<int>(code), 0};
}

void WaitForChildOutput(const std::vector<std::unique_ptr<ChildProcess>>& children, int timeoutMs) {
    std::vector<HANDLE> running;
    for (const auto& child : children) {
        if (!child) continue;
        if (Readable(child->Out()) || Readable(child->Err())) return;
        if (child->Process() != -1) running.push_back(AsHandle(child->Process()));
    }
    const DWORD wait = timeoutMs < 0 ? kPipeTickMs : std::min<DWORD>(timeoutMs, kPipeTickMs);
    if (running.empty() || running.size() > MAXIMUM_WAIT_OBJECTS)
        Sleep(wait);
    else
        WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, wait);
}

std::string OwnProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "quorvel-isp.exe";
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
