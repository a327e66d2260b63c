// Records the sessions of RecordedSessions.h into a folder (tests/recordings/ through
// scripts/record-sessions.sh): for each one the recording NAME.jsonl, its outcome
// NAME.outcome.json and the files it wrote; and the program file they use.
//   record_sessions FOLDER

#include <filesystem>
#include <iostream>

#include "RecordedSessions.h"
#include "SessionOutcome.h"

namespace fs = std::filesystem;

// For each recorded session, a simulated chip is prepared and the tool is run in-process with
// --record into the folder, with placeholders filled from SessionFolders. The outcome keeps the
// arguments as written, the exit code, the output with those folders marked back, and the names of
// the files the run wrote into its empty scratch folder. Those files are copied beside the
// recording as NAME.FILE.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: record_sessions FOLDER\n";
        return 2;
    }
    // The folder is made absolute before it is filled into the tool's arguments.
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder);
    WriteFileText(folder / "firmware.bin", SessionImage());
    for (const RecordedSession& session : RecordedSessions()) {
        const fs::path out = fs::temp_directory_path() / ("quorvel-record-" + std::string(session.name));
        // The scratch folder is emptied first so only this run's files are listed and copied.
        fs::remove_all(out);
        fs::create_directories(out);
        const SessionFolders folders{folder.generic_string(), out.generic_string()};

        InProcessChip chip;
        session.prepare(chip.chip);
        std::vector<std::string> args = {"--record", (folder / session.name).generic_string() + ".jsonl"};
        SessionOutcome outcome;
        for (const std::string& arg : session.args) {
            args.push_back(folders.Fill(arg));
            // The tool gets the filled argument while the outcome keeps the placeholder form.
            outcome.args.push_back(arg);
        }
        const InProcessRun run = RunTool(args, &chip.chip);
        outcome.exit = run.rc;
        outcome.out = folders.Mark(run.out);
        outcome.err = folders.Mark(run.err);
        for (const fs::directory_entry& file : fs::directory_iterator(out)) {
            const std::string name = file.path().filename().string();
            outcome.files.push_back(name);
            fs::copy_file(file.path(), folder / (std::string(session.name) + "." + name),
                          fs::copy_options::overwrite_existing);
        }
        WriteOutcome(folder / (std::string(session.name) + ".outcome.json"), outcome);
        fs::remove_all(out);
        std::cout << session.name << ": exit " << run.rc << "\n";
    }
    return 0;
}
