// One command line object parsing one command line after another (as the arguments fuzzer
// does, to build the command tree once): each parse starts from the defaults, so nothing
// typed in an earlier command line reaches a later one's checks or its command.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessCli.h"

namespace {

struct Outcome {
    int rc = 0;
    bool ran = false;
    std::string out, err;
};

// Parses `args` and, when the parse leaves a command to run, runs it on a fresh simulated
// chip.
Outcome Use(CliCommandLine& commandLine, const std::vector<std::string>& args) {
    std::vector<const char*> argv = {"quorvel-isp"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    Outcome outcome;
    const std::optional<int> rc = commandLine.Parse(static_cast<int>(argv.size()), argv.data(), out, err);
    if (rc) {
        outcome.rc = *rc;
    } else {
        InProcessChip chip;
        outcome.ran = true;
        outcome.rc = commandLine.Run(out, err, &chip.chip);
    }
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

TEST(CommandLineReuse, AnEarlierCommandLineLeavesNothingBehind) {
    const std::string longText(40, 'x');
    const std::string recording = (std::filesystem::temp_directory_path() / "quorvel-reuse.jsonl").string();
    const struct {
        const char* name;
        std::vector<std::string> first, second;
    } cases[] = {
        {"a refused VID", {"--vid", "12345", "detect"}, {"detect"}},
        {"an accepted VID", {"--vid", "abcd", "detect"}, {"detect"}},
        {"a range of size 0", {"erase", "--range", "4", "0"}, {"status"}},
        {"a range", {"erase", "--range", "64", "4"}, {"erase"}},
        {"a recording, then --all", {"--record", recording, "status"}, {"verify", "missing.bin", "--all"}},
        {"a gen-bin text too long", {"gen-bin", "a.bin", "b.bin", "--str0", longText}, {"gen-bin", "a.bin", "b.bin"}},
        {"a named option field", {"param", "set", "--mclk", "256"}, {"param", "set", "A1000000"}},
        {"a register count", {"i2c", "read", "20", "5", "3"}, {"i2c", "read", "20", "5"}},
        {"a usage error", {"auto"}, {"reg", "read", "10"}},
        {"the help", {"--help"}, {"reg", "read", "10"}},
        {"json output", {"--json", "status", "extra"}, {"reg", "read", "10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CliCommandLine fresh(false);
        const Outcome alone = Use(fresh, c.second);
        CliCommandLine reused(false);
        Use(reused, c.first);
        const Outcome after = Use(reused, c.second);
        EXPECT_EQ(after.rc, alone.rc);
        EXPECT_EQ(after.ran, alone.ran);
        EXPECT_EQ(after.out, alone.out);
        EXPECT_EQ(after.err, alone.err);
    }
    std::filesystem::remove(recording);
}

}  // namespace
