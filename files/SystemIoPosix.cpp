/*
 * POSIX versions of the calls declared in SystemIo.h, each a thin wrapper over open, fcntl, flock,
 * fsync, fchmod, rename, poll or access. Every descriptor is opened with O_CLOEXEC so child
 * processes do not inherit it, and new files ask for mode 0666, which the process umask narrows.
 */
#include "files/SystemIo.h"

#include <sys/file.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "files/FileDescriptor.h"

int OpenForReadingNoWait(const std::string& name) {
    return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void RestoreBlockingReads(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared and the other status flags are kept; when F_GETFL fails the
    // descriptor is left as it was.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int OpenForWritingInPlace(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

int CreateNewFile(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

int CreateOrTruncateFile(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int OpenForAppending(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

bool LockDescriptorWaiting(int fd) {
    int rc;
    // A signal arriving while the lock is awaited makes flock fail with EINTR; the loop waits
    // again rather than report a failure.
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool SyncDescriptor(int fd) { return ::fsync(fd) == 0; }

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file-type bits
// a stat mode carries.
bool CopyPermissionBits(int fd, mode_t mode) { return ::fchmod(fd, mode & 07777) == 0; }

bool RenameReplacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

bool WaitUntilWritable(int fd, int timeoutMs) {
    pollfd writable{fd, POLLOUT, 0};
    return ::poll(&writable, 1, timeoutMs) > 0;
}

bool MayWrite(const std::string& name) { return ::access(name.c_str(), W_OK) == 0; }
