#pragma once
// The run log: one line per device run, appended to a file that several processes (one
// per port) may share. Each line goes out whole in one append and is flushed to disk
// before the caller goes on to the next device, so a crash loses at most the line being
// written, and a reader never finds two records mixed on one line.

#include <memory>
#include <string>

#include "production/RunRecord.h"

class RunLog {
public:
    RunLog();
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

    // Opens (creating when missing) the log for appending. A folder, an empty name or a
    // file that cannot be opened for writing is refused with the reason in `error`. A log
    // whose last line was cut off (a crash while writing it) gets a newline first, so the
    // next record starts a line of its own.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Appends the record's line and flushes it to disk. False with the reason when the
    // line could not be written whole and made durable (a full disk, a file gone
    // read-only): the caller must then start no further device.
    bool Append(const RunRecord& record, std::string& error);
    // The same for a line already formatted (ending with a newline).
    bool AppendLine(const std::string& line, std::string& error);

private:
    struct File;
    std::unique_ptr<File> file_;
    std::string path_;
};
