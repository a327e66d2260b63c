#include "files/ReplaceFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "files/FileDescriptor.h"
#include "files/SystemIo.h"

namespace fs = std::filesystem;

namespace {

std::string SystemText(int error) { return std::generic_category().message(error); }

constexpr int kStopLookMs = 100;

// Writes all of `data`, going on after partial writes and interrupted calls, and, on a
// descriptor that does not wait (a FIFO in place), waiting for room until `stop` says so.
bool WriteAll(int fd, const uint8_t* data, size_t size, const WriteStop& stop = {}) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (stop && stop()) return false;
                WaitUntilWritable(fd, kStopLookMs);
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens a file of a fresh name next to `target`, refusing names that exist, so that two
// writers never share a temporary file.
int CreateTemporaryNextTo(const fs::path& target, fs::path& temporary) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = target;
        temporary += ".tmp-" + std::to_string(random() % 1000000000u);
        const int fd = CreateNewFile(temporary.string());
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Where the bytes of `name` really go: a symbolic link is followed to its final target,
// which need not exist yet (a dangling link gets its target created), so the link itself
// stays in place. A loop of links is left to the system to refuse.
fs::path FinalTarget(const fs::path& name) {
    fs::path current = name;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

bool WriteInPlace(const fs::path& target, const uint8_t* data, size_t size, std::string& error,
                  const WriteStop& stop) {
    // A FIFO opens for writing only once it has a reader: looked for again and again,
    // never waited for in the open, so that a stop is seen.
    int opened = OpenForWritingInPlace(target.string());
    while (opened < 0 && errno == ENXIO) {
        if (stop && stop()) {
            error = "stopped while waiting for a reader of \"" + target.string() + "\"";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kStopLookMs));
        opened = OpenForWritingInPlace(target.string());
    }
    FileDescriptor fd(opened);
    if (fd.get() < 0) {
        error = "cannot open \"" + target.string() + "\" (" + SystemText(errno) + ")";
        return false;
    }
    if (!WriteAll(fd.get(), data, size, stop)) {
        error = stop && stop() ? "stopped while writing \"" + target.string() + "\""
                               : "cannot write \"" + target.string() + "\" (" + SystemText(errno) + ")";
        return false;
    }
    if (!fd.Close()) {
        error = "cannot write \"" + target.string() + "\" (" + SystemText(errno) + ")";
        return false;
    }
    return true;
}

// The folder a new file named `name` goes into.
fs::path FolderOf(const fs::path& name) {
    return name.parent_path().empty() ? fs::path(".") : name.parent_path();
}

}  // namespace

bool SyncFolderOf(const std::string& name) {
    fs::path folder = fs::path(name).parent_path();
    if (folder.empty()) folder = ".";
    return SyncFolder(folder.string());
}

bool WriteFileSynced(const std::string& name, const uint8_t* data, size_t size,
                     std::string& error) {
    FileDescriptor fd(CreateOrTruncateFile(name));
    if (fd.get() < 0) {
        error = "cannot create \"" + name + "\" (" + SystemText(errno) + ")";
        return false;
    }
    if (!WriteAll(fd.get(), data, size) || !SyncDescriptor(fd.get()) || !fd.Close()) {
        error = "cannot write \"" + name + "\" (" + SystemText(errno) + ")";
        return false;
    }
    return true;
}

bool RenameSynced(const std::string& from, const std::string& to, std::string& error) {
    if (!RenameReplacing(from, to)) {
        error = "cannot rename \"" + from + "\" to \"" + to + "\" (" + SystemText(errno) + ")";
        return false;
    }
    if (!SyncFolderOf(to)) {
        error = "cannot flush the folder of \"" + to + "\" (" + SystemText(errno) + ")";
        return false;
    }
    return true;
}

bool WriteTemporaryNextTo(const std::string& target, const uint8_t* data, size_t size,
                          std::string& temporary, std::string& error) {
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    fs::path path;
    FileDescriptor fd(CreateTemporaryNextTo(target, path));
    if (fd.get() < 0) {
        error = "cannot create a file in the folder of \"" + target + "\" (" + SystemText(errno) + ")";
        return false;
    }
    bool written = WriteAll(fd.get(), data, size);
    if (written && exists) written = CopyPermissionBits(fd.get(), old.st_mode);
    if (written) written = SyncDescriptor(fd.get());
    int writeError = errno;
    if (!fd.Close() && written) {
        written = false;
        writeError = errno;
    }
    if (!written) {
        ::unlink(path.string().c_str());
        error = "cannot write \"" + target + "\" (" + SystemText(writeError != 0 ? writeError : EIO) + ")";
        return false;
    }
    temporary = path.string();
    return true;
}

bool CanCreateFileIn(const std::string& folder, std::string& error) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        error = "its folder " + folder + " does not exist";
        return false;
    }
    if (!fs::is_directory(folder, ec)) {
        error = folder + " is not a folder";
        return false;
    }
    fs::path probe;
    const int fd = CreateTemporaryNextTo(fs::path(folder) / "quorvel-probe", probe);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.string().c_str());
        return true;
    }
    // A folder that exists and still answers "no such file" (/proc, /sys) is one that
    // takes no files at all.
    error = errno == ENOENT ? "the folder " + folder + " takes no new files"
                            : "cannot create a file in the folder " + folder + " (" + SystemText(errno) + ")";
    return false;
}

bool CanWriteFile(const std::string& name, std::string& error, bool tryCreate) {
    if (name.empty() || !fs::path(name).has_filename()) {
        error = "no file name";
        return false;
    }
    const fs::path target = FinalTarget(name);
    struct stat old {};
    if (::stat(target.string().c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode)) {
            error = "is a folder";
            return false;
        }
        if (!S_ISREG(old.st_mode)) {
            // Written in place (a device, a FIFO): opening a FIFO here would wait for its
            // reader, so only the permission is asked.
            if (MayWrite(target.string())) return true;
            error = "cannot be written (" + SystemText(errno) + ")";
            return false;
        }
    }
    const std::string folder = FolderOf(target).string();
    if (tryCreate) return CanCreateFileIn(folder, error);
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    error = fs::exists(folder, ec) ? folder + " is not a folder" : "its folder " + folder + " does not exist";
    return false;
}

bool WriteFileReplacing(const std::string& name, const uint8_t* data, size_t size,
                        std::string& error, const WriteStop& stop) {
    if (name.empty() || !fs::path(name).has_filename()) {
        error = "no file name";
        return false;
    }
    const fs::path target = FinalTarget(name);
    struct stat old {};
    const bool exists = ::stat(target.string().c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        error = "\"" + name + "\" is a folder";
        return false;
    }
    if (exists && !S_ISREG(old.st_mode)) return WriteInPlace(target, data, size, error, stop);

    std::string temporary;
    if (!WriteTemporaryNextTo(target.string(), data, size, temporary, error)) return false;
    if (!RenameReplacing(temporary, target.string())) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        error = "cannot replace \"" + name + "\" (" + SystemText(renameError) + ")";
        return false;
    }
    if (!SyncFolderOf(target.string())) {
        error = "cannot flush the folder of \"" + name + "\" (" + SystemText(errno) + ")";
        return false;
    }
    return true;
}
