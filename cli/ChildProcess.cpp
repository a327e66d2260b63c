/*
 * POSIX side of the child processes. Start spawns the program with its stdout and stderr on pipes,
 * and the parent's read ends are made non-blocking so that LineReader::Read takes only what is
 * already there. WaitForChildOutput polls every open pipe together with the stop-signal wake
 * descriptor, and the caller then reads. Once both pipes have closed, Wait reaps the child and
 * turns its status into an exit code and a signal. The destructor kills and reaps a child that is
 * still running.
 */
#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/StopSignals.h"

extern char** environ;

void LineReader::Read(std::vector<std::string>& lines) {
    if (handle_ < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Nothing more for now: return, and keep any unfinished line in the splitter for the next
        // call.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {  // end of the stream, or an error that ends it just the same
            splitter_.Finish(lines);
            Close();
            return;
        }
        splitter_.Feed(buffer, static_cast<size_t>(n), lines);
    }
}

void LineReader::Close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

ChildProcess::~ChildProcess() {
    if (process_ > 0) {
        // Only reached when the parent gives up early; a child is never left unreaped.
        ::kill(static_cast<pid_t>(process_), SIGKILL);
        Wait();
    }
    out_.Close();
    err_.Close();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         std::string& error) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of every spawned child; the dup2 onto descriptors
    // 1 and 2 gives this child its own copies, which do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&files, errPipe[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, raw.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The write ends were closed just above, whether or not the spawn worked; if one stayed open
    // in the parent, Read would never see the end of the stream.
    if (rc != 0) {
        error = std::strerror(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    // Only the parent's read ends are made non-blocking; the child's stdout and stderr stay
    // blocking.
    for (int fd : {outPipe[0], errPipe[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    process_ = pid;
    out_ = LineReader(outPipe[0]);
    err_ = LineReader(errPipe[0]);
    return true;
}

bool ChildProcess::Signal(int signal, std::string& error) const {
    // With no child, or with one already gone (ESRCH), the signal counts as passed on.
    if (process_ <= 0 || ::kill(static_cast<pid_t>(process_), signal) == 0 || errno == ESRCH) return true;
    error = std::strerror(errno);
    return false;
}

ChildEnd ChildProcess::Wait() {
    if (process_ <= 0) return {};
    int status = 0;
    // Retried when a signal, such as a stop signal, interrupts the wait.
    while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
    }
    process_ = -1;
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    // Example: a child killed by SIGINT (2) gives exit 130 and signal 2.
    return {128 + WTERMSIG(status), WTERMSIG(status)};
}

void WaitForChildOutput(const std::vector<std::unique_ptr<ChildProcess>>& children, int timeoutMs) {
    std::vector<pollfd> fds;
    // Polling the wake descriptor as well lets a stop signal end the wait at once.
    if (StopSignalWakeFd() >= 0) fds.push_back({StopSignalWakeFd(), POLLIN, 0});
    for (const auto& child : children) {
        if (!child) continue;
        for (LineReader* reader : {&child->Out(), &child->Err()})
            if (reader->Open()) fds.push_back({static_cast<int>(reader->Handle()), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), timeoutMs);
    // Drained, or the next poll would return at once for the same signal.
    if (StopSignalWakeFd() >= 0) {
        char drained[64];
        while (::read(StopSignalWakeFd(), drained, sizeof drained) > 0) {
        }
    }
}

std::string OwnProgramPath() {
    char path[4096];
    // readlink writes no terminating zero, so the returned length builds the string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) return std::string(path, static_cast<size_t>(n));
    // Without /proc: the name the program was started by.
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    return started ? started : "quorvel-isp";
}
