// The installed tool's --version: the project's version and the commit of this build,
// with no subcommand needed, and listed in the help.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ToolProcess.h"
#include "version/BuildVersion.h"

namespace {

TEST(VersionTest, NamesTheVersionAndTheCommitOfThisBuild) {
    const std::filesystem::path work = std::filesystem::path(::testing::TempDir()) / "cli-version";
    std::filesystem::create_directories(work);
    const ToolResult r = RunTool(QUORVEL_STAGED_CLI, {"--version"}, work);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, VersionText("quorvel-isp"));
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex(R"(quorvel-isp \d+\.\d+\.\d+ \((commit [0-9a-f]{12}(-dirty)?|no commit: not built from a git checkout)\)\n)")))
        << r.out;

    const ToolResult help = RunTool(QUORVEL_STAGED_CLI, {"--help"}, work);
    EXPECT_EQ(help.rc, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos);
}

}  // namespace
