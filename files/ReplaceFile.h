#pragma once
// Writes a new file so that the target is either its old self or the complete new file,
// and stays so after a crash or a power loss.
//
// - A regular target (or none yet): the bytes go to a temporary file with a unique name
//   in the same folder, which is flushed to disk, given the old file's permission bits
//   and renamed over the target; then the folder is flushed, so the rename itself lasts.
//   A reader never sees a half-written file, and a failed write leaves the target as it
//   was.
// - A symbolic link: its final target is replaced, and the link stays a link.
// - A target that exists and is not a regular file (a device such as /dev/null, a FIFO)
//   is written in place, never replaced by a file.
// - A folder is refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Asked about every 100 ms while a write waits (a FIFO with no reader yet, a pipe whose
// reader does not read): true gives the write up.
using WriteStop = std::function<bool()>;

// Writes `size` bytes to the file `name`, creating or replacing it as above. On failure
// returns false with the reason in `error`; the temporary file is removed. A write in
// place waits for a FIFO's reader until `stop` says otherwise.
bool WriteFileReplacing(const std::string& name, const uint8_t* data, size_t size,
                        std::string& error, const WriteStop& stop = {});

// Whether WriteFileReplacing could write `name`, found out without changing anything
// there: a name that is no folder, and a folder that exists and (with `tryCreate`) takes
// a new file, tried with a temporary file that is removed at once; or a device or FIFO
// that may be written. On false `error` says why in words ("is a folder", "its folder /x
// does not exist", "the folder /proc takes no new files", ...).
bool CanWriteFile(const std::string& name, std::string& error, bool tryCreate = true);
// Whether a new file can be created in `folder` (tried as above).
bool CanCreateFileIn(const std::string& folder, std::string& error);

// Writes `size` bytes to a new file with a unique name in the folder of `target`
// ("<target>.tmp-<number>"), flushed to disk and given the permission bits of `target`
// when that is an existing regular file. Returns its name in `temporary`. On failure the
// new file is removed and `error` says why. For callers that rename it into place
// themselves.
bool WriteTemporaryNextTo(const std::string& target, const uint8_t* data, size_t size,
                          std::string& temporary, std::string& error);

// Creates or truncates `name`, writes `size` bytes and flushes them to disk. For callers
// that rename the file into place themselves (under a lock of their own).
bool WriteFileSynced(const std::string& name, const uint8_t* data, size_t size,
                     std::string& error);

// Renames `from` over `to` and flushes the folder of `to`, so the rename survives a crash.
bool RenameSynced(const std::string& from, const std::string& to, std::string& error);

// Flushes the folder that holds `name` (its entries: creations, renames, removals).
bool SyncFolderOf(const std::string& name);
