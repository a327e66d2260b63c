#pragma once
// A recorded session's expected outcome, kept next to its recording as NAME.outcome.json:
// the arguments of the run, its exit code, its stdout and stderr, and the files it wrote
// (each kept as NAME.FILE). "{in}" in the texts stands for the folder of the recordings
// (where the program files of the sessions lie), "{out}" for the folder the run writes to,
// so the outcome does not depend on where the sources or the test's files are.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessCli.h"

struct SessionOutcome {
    std::vector<std::string> args;
    int exit = 0;
    std::string out, err;
    std::vector<std::string> files;  // names inside {out}
};

inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct SessionFolders {
    std::string in, out;
    std::string Fill(const std::string& text) const {
        return Replaced(Replaced(text, "{in}", in), "{out}", out);
    }
    std::string Mark(const std::string& text) const {
        return Replaced(Replaced(text, out, "{out}"), in, "{in}");
    }
};

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFileText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline SessionOutcome ReadOutcome(const std::filesystem::path& path) {
    const nlohmann::json j = nlohmann::json::parse(FileText(path));
    return {j.at("args").get<std::vector<std::string>>(), j.at("exit").get<int>(),
            j.at("stdout").get<std::string>(), j.at("stderr").get<std::string>(),
            j.at("files").get<std::vector<std::string>>()};
}

inline void WriteOutcome(const std::filesystem::path& path, const SessionOutcome& o) {
    nlohmann::ordered_json j = {{"args", o.args}, {"exit", o.exit}, {"stdout", o.out},
                                {"stderr", o.err}, {"files", o.files}};
    WriteFileText(path, j.dump(2) + "\n");
}

// Runs the tool in this process on the platform given (none: the tool's own choice, as
// for --replay), with a fresh reset of the layers' state and a virtual clock.
inline InProcessRun RunTool(const std::vector<std::string>& args, DevicePlatform* platform) {
    std::vector<const char*> argv = {"quorvel-isp"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    InProcessRun run;
    run.rc = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, false, platform);
    run.out = out.str();
    run.err = err.str();
    return run;
}
