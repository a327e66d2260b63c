#pragma once
// What --version reports: the project's version and the commit the program was built from.

#include <string>

// The project's version, e.g. "0.1.0".
const char* ProjectVersion();

// The commit of the git checkout the program was built from (12 hex digits, "-dirty" when
// tracked files had uncommitted changes); empty when it was built outside a checkout or
// without git.
const char* BuildCommit();

// The --version text of a program, one line ending in a newline:
// "quorvel-isp 0.1.0 (commit 1a2b3c4d5e6f)" or "... (no commit: not built from a git checkout)".
std::string VersionText(const std::string& program);
