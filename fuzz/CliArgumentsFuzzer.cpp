// Feeds arbitrary command lines to the command-line tool's parser: the input, split at
// NUL bytes, is the argument list after the program name. Only the parse and its checks
// of the values run (never a command: no device is opened, no file written). Besides the
// sanitizers' checks: the parse ends in help (0), a usage error (2, with a message) or a
// command ready to run.
//
// The command tree is built once and parses every input: building it costs far more
// than a parse, and each parse starts from the defaults, as a fresh one would.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // long lines say nothing more to the parser
    static CliCommandLine commandLine(false);
    std::vector<std::string> args{"quorvel-isp"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());

    std::ostringstream out, err;
    const std::optional<int> rc =
        commandLine.Parse(static_cast<int>(argv.size()), argv.data(), out, err);
    if (!rc) return 0;  // a command ready to run
    if (*rc == 2 && err.str().empty()) std::abort();
    if (*rc != 0 && *rc != 2) std::abort();
    return 0;
}
