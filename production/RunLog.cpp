#include "production/RunLog.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "files/FileDescriptor.h"
#include "files/SystemIo.h"

struct RunLog::File {
    explicit File(int fd) : descriptor(fd) {}
    FileDescriptor descriptor;
    bool regular = false;
};

namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// Whether the regular file `name` is non-empty and does not end with a newline.
bool EndsInCutLine(const std::string& name) {
    const int fd = OpenForReadingNoWait(name);
    if (fd < 0) return false;
    FileDescriptor reader(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size == 0) return false;
    char last = '\n';
    if (::lseek(fd, info.st_size - 1, SEEK_SET) < 0 || ::read(fd, &last, 1) != 1) return false;
    return last != '\n';
}

}  // namespace

RunLog::RunLog() = default;
RunLog::~RunLog() = default;

bool RunLog::IsOpen() const { return file_ != nullptr; }

bool RunLog::Open(const std::string& path, std::string& error) {
    file_.reset();
    path_ = path;
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = path + ": is a folder";
        return false;
    }
    const int fd = OpenForAppending(path);
    if (fd < 0) {
        error = path + ": " + Reason(errno);
        return false;
    }
    auto file = std::make_unique<File>(fd);
    struct stat info {};
    file->regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    file_ = std::move(file);
    if (file_->regular && EndsInCutLine(path) && !AppendLine("\n", error)) {
        file_.reset();
        return false;
    }
    return true;
}

bool RunLog::Append(const RunRecord& record, std::string& error) {
    return AppendLine(RunRecordLine(record), error);
}

bool RunLog::AppendLine(const std::string& line, std::string& error) {
    if (!file_) {
        error = "the run log is not open";
        return false;
    }
    const int fd = file_->descriptor.get();
    // One write: with O_APPEND the whole line lands at the end of the file in one piece,
    // between the lines of other processes. A short write is not continued: the rest
    // could land after another process's line.
    long written;
    do {
        written = static_cast<long>(::write(fd, line.data(), line.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        error = path_ + ": " + Reason(errno);
        return false;
    }
    if (static_cast<size_t>(written) != line.size()) {
        error = path_ + ": the line was written only in part (the disk may be full)";
        return false;
    }
    // Only a file on a disk can be flushed; a device or a pipe has nothing to flush.
    if (file_->regular && !SyncDescriptor(fd)) {
        error = path_ + ": cannot flush to disk: " + Reason(errno);
        return false;
    }
    return true;
}
