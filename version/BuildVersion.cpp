#include "version/BuildVersion.h"

#include "BuildVersionInfo.h"

const char* ProjectVersion() { return QUORVEL_VERSION; }

const char* BuildCommit() { return QUORVEL_COMMIT; }

std::string VersionText(const std::string& program) {
    const std::string commit = BuildCommit();
    // An empty commit switches the bracketed part to the no-commit text.
    return program + " " + ProjectVersion() + " (" +
           (commit.empty() ? std::string("no commit: not built from a git checkout")
                           : "commit " + commit) +
           ")\n";
}
