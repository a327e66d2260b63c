#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

#include "cli/ConsoleEvents.h"
#include "cli/StopSignals.h"
#include "isp/IspState.h"

// Windows has no SIGTERM or SIGHUP from outside and no SIGPIPE; a console's Ctrl+C and
// Ctrl+Break arrive as control events on a thread of their own. Ctrl+C counts as SIGINT,
// Ctrl+Break as SIGTERM, so the exit codes match those of the POSIX build.

namespace {

// Each event runs on a thread the system starts for it, so two may run at once.
std::atomic<int> gFirstSignal{0};
std::atomic<int> gLatestSignal{0};
std::atomic<int> gSignalCount{0};
std::atomic<bool> gCountOnly{false};
std::atomic<ULONGLONG> gFirstAtMs{0};

// A Ctrl+Break typed on the console reaches every process attached to it, a child of an
// --all run too, and a moment later the parent passes it on to the child's group: one key
// press that arrives twice. Within this time after the first, a Ctrl+Break is taken as
// that same press and not as the second interrupt that would end the process at once,
// unprotected.
constexpr ULONGLONG kSamePressMs = 500;

BOOL WINAPI OnConsoleEvent(DWORD event) { return OnConsoleControlEvent(event) ? TRUE : FALSE; }

}  // namespace

bool OnConsoleControlEvent(unsigned long event) {
    int signal = 0;
    if (event == CTRL_C_EVENT)
        signal = SIGINT;
    else if (event == CTRL_BREAK_EVENT)
        signal = SIGTERM;
    else
        return false;  // closing the console or logging off: the system's default
    const ULONGLONG now = GetTickCount64();
    int first = 0;
    if (!gFirstSignal.compare_exchange_strong(first, signal)) {
        // The first one's time is 0 while its thread has yet to note it: at the same moment.
        const ULONGLONG firstAt = gFirstAtMs;
        if (signal == SIGTERM && first == SIGTERM && (firstAt == 0 || now - firstAt < kSamePressMs))
            return true;
        gSignalCount.fetch_add(1);
        gLatestSignal = signal;
        if (gCountOnly) return true;
        static const char kWarning[] =
            "quorvel-isp: interrupted again: stopping at once; the chip may be left "
            "unprotected and in ISP mode\n";
        ::_write(2, kWarning, sizeof kWarning - 1);
        std::_Exit(128 + signal);
    }
    gFirstAtMs = now;
    gLatestSignal = signal;
    gSignalCount.fetch_add(1);
    gStopRequest = true;
    if (!gCountOnly) {
        // Said at once: a flash erase under way cannot be cut short, and the wait for it
        // (then the protection and leaving ISP mode) can take seconds.
        static const char kStopping[] =
            "quorvel-isp: stopping: finishing the request in flight and waiting for a flash "
            "erase or write under way (at most about 10 s), then protecting the flash and "
            "leaving ISP mode; interrupt again to quit at once\n";
        ::_write(2, kStopping, sizeof kStopping - 1);
    }
    return true;
}

void InstallStopSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int ReceivedStopSignal() { return gFirstSignal; }

void CountFurtherStopSignals() { gCountOnly = true; }

int StopSignalCount() { return gSignalCount; }

int LatestStopSignal() { return gLatestSignal; }

// No descriptor turns readable on a console event: an --all run on Windows looks at the
// count between short waits instead.
int StopSignalWakeFd() { return -1; }
