#include "cli/CliApp.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/AllDevices.h"
#include "cli/CliSession.h"
#include "cli/DiagCommandLine.h"
#include "cli/JsonLines.h"
#include "cli/Latin1Text.h"
#include "cli/Commands.h"
#include "cli/StopSignals.h"
#include "files/IntegerText.h"
#include "files/ParameterTable.h"
#include "files/ProgramFile.h"
#include "files/ReplaceFile.h"
#include "production/RunLog.h"
#include "version/BuildVersion.h"

namespace {

// Adds --range START SIZE (in KB) to a flash command.
void AddRangeOption(CLI::App& cmd, std::vector<uint32_t>& range) {
    cmd.add_option("--range", range,
                   "work on an assigned flash range: START SIZE, in KB, multiples of 4, "
                   "ending at or below 16 MB and within the flash (within its first 256 KB "
                   "when its identification gives no size)")
        ->expected(2);
}

// Every command's help ends with the exit codes; the tool's own help adds the simulator's
// faults and bench (they are no one command's business).
constexpr const char* kExitCodesFooter = R"(Exit codes: 0 every step succeeded, 1 a step failed or no device was found,
2 a file or usage error, 128+N stopped by signal N (Ctrl-C: 130). An interrupt
lets the running step finish, then protects the flash and leaves ISP mode; a
second one stops at once.)";

constexpr const char* kSimulatorFooter = R"(Faults of the simulated chip: lines in DIR/chip.txt of --sim-state, read at the
start of the run and not written back (N counts requests from 1):
  fault unplug-after N       unplugged once it has answered N requests
  fault stall-request N      request N fails as a stall
  fault wedged-after N       from request N on, every request times out (1000 ms)
  fault never-ready          the flash relay never reports ready
  fault stuck-busy           the flash stays busy after its first erase or program
  fault always-busy          the flash is busy from the start and never finishes
  fault corrupt-read ADDR    reads of the flash byte at ADDR (hex) return it inverted
  fault refuse-page-data N   the first page-program data request at or after
                             request N fails
  fault ignore-writes        erase and program are accepted and change nothing
  fault short-read N         request N returns one byte less than asked, yet
                             reports success

A simulated bench: --sim-state DIR --sim-count N gives N chips on ports 1-1 ..
1-N, kept in DIR/1 .. DIR/N, for trying --all with no hardware. A simulated
production line: --sim-state DIR --sim-line N presents the boards DIR/1 .. DIR/N
one at a time (each made fresh when missing); a wait for removal (auto --wait)
takes the board off and attaches the next. With --sim-count P as well, port P
has its own line DIR/P/1 .. DIR/P/N.)";

// An option that names a file or folder takes no empty value: an unset shell
// variable ("--sim-state $DIR") would otherwise leave the option out and send the command
// to the real USB bus.
CLI::Validator NonEmpty(const std::string& names) {
    return CLI::Validator(
        [names](const std::string& value) {
            return value.empty() ? "an empty value names no " + names : std::string();
        },
        "", "non-empty");
}

// --all and --jobs N of the commands that can run on every device at once.
struct AllDevicesOptions {
    bool all = false;
    unsigned jobs = 0;
};

void AddAllDevicesOptions(CLI::App& cmd, AllDevicesOptions& options) {
    CLI::Option* all = cmd.add_flag(
        "--all", options.all, "run on every matching device at once, each in a process of its own");
    cmd.add_option("--jobs", options.jobs, "with --all: at most N devices at a time")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u))
        ->needs(all);
}

// The global options a child of an --all run needs to find the same devices.
std::vector<std::string> ChildGlobalArguments(const GlobalOptions& global) {
    std::vector<std::string> args;
    if (global.sim) args.push_back("--sim");
    if (!global.simState.empty()) args.insert(args.end(), {"--sim-state", global.simState});
    if (global.simCount != 0) args.insert(args.end(), {"--sim-count", std::to_string(global.simCount)});
    if (global.simLine != 0) args.insert(args.end(), {"--sim-line", std::to_string(global.simLine)});
    args.insert(args.end(), {"--sim-device", global.simDevice, "--sim-clock", global.simClock,
                             "--sim-latency-us", std::to_string(global.simLatencyUs), "--vid",
                             global.vid, "--pid", global.pid});
    if (global.trace) args.push_back("--trace");
    return args;
}

// The flash command's options as its children take them.
std::vector<std::string> FlashArguments(const FlashCommandOptions& flash, bool noIspMode) {
    std::vector<std::string> args;
    if (flash.assignRange)
        args.insert(args.end(), {"--range", std::to_string(flash.startKb), std::to_string(flash.sizeKb)});
    if (noIspMode) args.push_back("--no-isp-mode");
    return args;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
    return text;
}

void ApplyRange(const std::vector<uint32_t>& range, FlashCommandOptions& flash) {
    flash.assignRange = range.size() == 2;
    if (flash.assignRange) {
        flash.startKb = range[0];
        flash.sizeKb = range[1];
    }
}

// Whether the file of --record is none of the files the command reads or writes: opened
// at the start, the recording would empty a program file before it is read.
bool RecordFileIsFree(const std::string& record, int argc, const char* const* argv,
                      std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path recordPath = fs::absolute(record, ignored).lexically_normal();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--record") {
            ++i;
            continue;
        }
        if (arg.rfind("--record=", 0) == 0) continue;
        std::error_code error;
        const bool same = fs::equivalent(arg, record, error) ||
                          fs::absolute(arg, ignored).lexically_normal() == recordPath;
        if (same) {
            err << "quorvel-isp: --record " << record << " would overwrite " << arg
                << ", which the command uses\n";
            return false;
        }
    }
    return true;
}

// Whether the file of --record lies outside the folder of --sim-state: the simulator
// writes its state there at the end of the run (flash.bin, chip.txt, and temporary files
// renamed over them), and a recording in it could be lost under the state.
bool RecordOutsideSimState(const std::string& record, const std::string& simState,
                           std::ostream& err) {
    namespace fs = std::filesystem;
    if (simState.empty()) return true;
    std::error_code error;
    // Links and ".." resolved, so that another spelling of the folder is found too.
    fs::path folder = fs::weakly_canonical(fs::absolute(simState, error), error);
    if (!folder.has_filename()) folder = folder.parent_path();  // "DIR/"
    const fs::path file = fs::weakly_canonical(fs::absolute(record, error), error);
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    (void)rest;
    if (end != folder.end()) return true;
    err << "quorvel-isp: --record " << record << " lies in the simulator's state folder "
        << simState << ", whose files the run writes; record to a file outside it\n";
    return false;
}

// The command as typed, subcommands included ("reg read").
std::string CommandName(const CLI::App& app) {
    std::string name;
    const CLI::App* level = &app;
    while (!level->get_subcommands().empty()) {
        level = level->get_subcommands().front();
        name += (name.empty() ? "" : " ") + level->get_name();
    }
    return name;
}

// --vid and --pid take one to four hexadecimal digits: they become the match string.
bool ValidIds(const GlobalOptions& global, std::ostream& err) {
    for (const auto& [name, text] : {std::pair{"--vid", global.vid}, std::pair{"--pid", global.pid}}) {
        if (IsHexId(text)) continue;
        err << "quorvel-isp: " << name << ": '" << text << "' is not one to four hexadecimal digits\n";
        return false;
    }
    return true;
}

// An assigned range of size 0 has nothing to erase, check or program.
bool ValidRange(const std::vector<uint32_t>& range, std::ostream& err) {
    if (range.size() != 2 || range[1] != 0) return true;
    err << "quorvel-isp: --range " << range[0] << " 0: a range of size 0 holds nothing\n";
    return false;
}

// The file that read-flash or gen-bin writes must be one it can create: checked before
// the flash is read or the image loaded, so a typing error does not cost a whole read.
// The parse looks only (no name, a folder, a folder missing); the run, before anything is
// opened, also tries a file in the folder (/proc exists and takes none).
bool ValidOutputFile(const std::string& name, const char* nothingDone, bool tryCreate, std::ostream& err) {
    std::string why;
    if (CanWriteFile(name, why, tryCreate)) return true;
    err << "quorvel-isp: OUT: '" << name << "': " << why << "; " << nothingDone << "\n";
    return false;
}

// gen-bin's values: a VID or PID the table's 16-bit fields hold, texts within their
// 32-byte fields, which keep one Latin-1 character a byte (the texts are converted here).
bool ValidGenBinValues(GenBinOptions& options, std::ostream& err) {
    for (const auto& [name, value] : {std::pair{"--vid", &options.vid}, std::pair{"--pid", &options.pid}}) {
        if (!*value || IsHexId(**value)) continue;
        err << "quorvel-isp: " << name << ": '" << **value << "' is not one to four hexadecimal digits\n";
        return false;
    }
    for (size_t i = 0; i < std::size(options.strings); ++i) {
        std::optional<std::string>& text = options.strings[i];
        if (!text) continue;
        std::string why;
        const std::optional<std::string> latin1 = Latin1FromArgument(*text, why);
        if (latin1 && latin1->size() > kTableStringSize) {
            why = "has " + std::to_string(latin1->size()) + " characters; the field holds " +
                  std::to_string(kTableStringSize);
        }
        if (!why.empty()) {
            err << "quorvel-isp: --str" << i << ": '" << *text << "' " << why << "\n";
            return false;
        }
        text = latin1;
    }
    return true;
}

// The options of a production run of auto.
void AddProductionOptions(CLI::App& cmd, ProductionOptions& options, std::string& serialIn) {
    CLI::Option* wait = cmd.add_flag(
        "--wait", options.wait,
        "production: wait for a device, run it, print PASS or FAIL, wait for its removal, "
        "go on with the next; a summary at the end (Ctrl-C ends the current device safely)");
    cmd.add_option("--count", options.count, "with --wait: stop after N devices (with --all: per port)")
        ->type_name("N")
        ->check(CLI::Range(1u, 100000000u))
        ->needs(wait);
    cmd.add_option("--log", options.log,
                   "append one JSON line per device run to FILE (opened before any device is "
                   "touched; a write that fails stops the run before the next device)")
        ->type_name("FILE")
        ->check(NonEmpty("file"));
    CLI::Option* start = cmd.add_option(
        "--serial-start", options.serialStart,
        "give each passed device the next serial number from TEXT (a prefix and a number "
        "whose width is kept, as QVUA000001); the state is kept in the --log FILE.serials");
    start->type_name("TEXT");
    cmd.add_option("--serial-list", options.serialList,
                   "give each passed device the next serial number of FILE (one a line)")
        ->type_name("FILE")
        ->check(NonEmpty("file"))
        ->excludes(start);
    cmd.add_option("--serial-in", serialIn,
                   "where the serial goes: eeprom (string 3, written after verify and read "
                   "back) or image (the image table's serial string of that device's copy)")
        ->check(CLI::IsMember({"eeprom", "image"}))
        ->capture_default_str();
}

bool IsProductionRun(const ProductionOptions& options) {
    return options.wait || !options.log.empty() || !options.serialStart.empty() ||
           !options.serialList.empty();
}

// The production options as the children of --all take them: each serves its port and
// appends to the one shared log.
std::vector<std::string> ProductionArguments(const ProductionOptions& options,
                                             const std::string& serialIn) {
    std::vector<std::string> args;
    if (options.wait) args.push_back("--wait");
    if (options.count != 0) args.insert(args.end(), {"--count", std::to_string(options.count)});
    if (!options.log.empty()) args.insert(args.end(), {"--log", options.log});
    if (!options.serialStart.empty()) args.insert(args.end(), {"--serial-start", options.serialStart});
    if (!options.serialList.empty()) args.insert(args.end(), {"--serial-list", options.serialList});
    if (!options.serialStart.empty() || !options.serialList.empty())
        args.insert(args.end(), {"--serial-in", serialIn});
    return args;
}

// Checks what an --all run can check once for all its devices. Returns an exit code.
int PrepareAllDevices(const std::string& command, const GlobalOptions& global,
                      const std::string& value, const std::string& file, std::ostream& err) {
    if (!global.device.empty()) {
        err << "quorvel-isp: --all and --device exclude each other\n";
        return kExitUsage;
    }
    if (command == "read-flash") {
        // One file per device, in the folder given.
        std::error_code error;
        std::filesystem::create_directories(value, error);
        if (!std::filesystem::is_directory(value)) {
            err << "quorvel-isp: " << value << ": not a folder to put the devices' files in"
                << (error ? ": " + error.message() : std::string()) << "\n";
            return kExitUsage;
        }
        std::string why;
        if (!CanCreateFileIn(value, why)) {
            err << "quorvel-isp: " << value << ": " << why << "; no device was read\n";
            return kExitUsage;
        }
        return kExitOk;
    }
    // A program file that does not load fails every device alike: say so once.
    const ProgramFileLoad load = LoadProgramFile(command == "auto" ? file : value);
    if (!load.ok) {
        err << "quorvel-isp: " << load.message << "\n";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace

// The command line of one run: the options and commands, their values once parsed, and
// the command chosen. The callbacks refer to the members, so it stays where it was made.
struct CliCommandLine::Parts {
    explicit Parts(bool terminal) : outIsTerminal(terminal) { Build(); }
    void Build();
    // Every value back to its default, in place (the options hold their addresses).
    void ResetValues();

    bool outIsTerminal;
    CLI::App app{"Updates and inspects the firmware of a Quorvel USB audio bridge chip.",
                 "quorvel-isp"};
    GlobalOptions global;
    std::function<int(CliSession&)> command;
    // Set by the commands that can run on every device: what each device's child runs.
    std::function<std::vector<std::string>(const DeviceRun&)> allDevicesArguments;
    AllDevicesOptions allDevices;
    std::string file, output, value;
    std::vector<uint32_t> range;
    std::vector<std::string> skip;
    bool noIspMode = false;
    FlashCommandOptions flash;
    ProductionOptions production;
    std::string serialIn = "eeprom";
    GenBinOptions genBin;
    DiagArguments diag;
    // gen-bin's values as typed; an option left out keeps the value the image holds.
    std::string genVid, genPid, genStrings[5];
    CLI::Option* genVidOption = nullptr;
    CLI::Option* genPidOption = nullptr;
    CLI::Option* genStringOptions[5] = {};
};

void CliCommandLine::Parts::Build() {
    app.require_subcommand(1);
    // The same command line on every system: on Windows CLI11 would otherwise take an
    // argument that starts with "/" (a file name such as /data/app.hex) for an option.
    app.allow_windows_style_options(false);
    app.footer(kExitCodesFooter);
    std::string version = VersionText("quorvel-isp");
    version.pop_back();  // the parser ends the line itself
    app.set_version_flag("--version", version, "print the version and the commit it was built from");
    CLI::Option* sim =
        app.add_flag("--sim", global.sim, "use the embedded simulated chip (fresh, blank flash)");
    CLI::Option* simState = app.add_option("--sim-state", global.simState,
                   "use the simulated chip whose state lives in DIR (saved back afterwards)")
        ->type_name("DIR")
        ->check(NonEmpty("folder"))
        ->excludes(sim);
    app.add_option("--sim-count", global.simCount,
                   "a bench of N simulated chips, their states in DIR/1 .. DIR/N of --sim-state "
                   "(only with --sim or --sim-state)")
        ->type_name("N")
        ->check(CLI::Range(1, 64));
    app.add_option("--sim-line", global.simLine,
                   "a production line of N simulated boards per port, DIR/1 .. DIR/N of "
                   "--sim-state (DIR/P/1 .. with --sim-count): the next board is attached "
                   "when a wait for removal takes the last one off")
        ->type_name("N")
        ->check(CLI::Range(1, 100000))
        ->needs(simState);
    app.add_option("--sim-device", global.simDevice,
                   "identity of the simulated chip: normal, 7c3d-6000 or 0b7e-6000")
        ->capture_default_str();
    app.add_option("--sim-clock", global.simClock,
                   "simulator time: real (flash busy times scaled down) or virtual (datasheet "
                   "times, no real waiting)")
        ->capture_default_str();
    app.add_option("--sim-latency-us", global.simLatencyUs,
                   "time each control request costs on the simulated chip (waited out on the "
                   "real clock, added on the virtual one), 0 to 1000000")
        ->type_name("US")
        ->check(CLI::Range(uint64_t{0}, uint64_t{1000000}));
    app.add_flag("--trace", global.trace, "print every driver call on stderr");
    CLI::Option* record = app.add_option(
        "--record", global.record,
        "write every driver call to FILE, one JSON object a line (see docs/recording.md); "
        "not a file the command uses, nor one in the folder of --sim-state");
    record->type_name("FILE")->check(NonEmpty("file"));
    app.add_option("--replay", global.replay,
                   "run on the driver calls recorded in FILE instead of a device; a call "
                   "that differs from the recorded one ends the run (exit 1)")
        ->type_name("FILE")
        ->check(NonEmpty("file"))
        ->excludes(sim)
        ->excludes(simState)
        ->excludes(record);
    app.add_option("--vid", global.vid, "VID of the normal device (one to four hex digits)")
        ->capture_default_str();
    app.add_option("--pid", global.pid, "PID of the normal device (one to four hex digits)")
        ->capture_default_str();
    app.add_flag("--json", global.json,
                 "print one JSON object per line: messages, progress, then the result");
    app.add_option("--device", global.device, "use the device with this interface path")
        ->type_name("PATH")
        // An empty path would match every device, the opposite of what it says.
        ->check(NonEmpty("device"));

    ResetValues();

    app.add_subcommand("detect", "search for the normal and the firmware-update devices")
        ->callback([&] { command = DetectCommand; });

    auto* checksum = app.add_subcommand("checksum", "load a program file and print its checksum");
    checksum->add_option("FILE", file, "Intel HEX (.hex, .h00) or binary (.bin)")->required();
    checksum->callback([&] { command = [&](CliSession& s) { return ChecksumCommand(s, file); }; });

    auto* autoCmd = app.add_subcommand(
        "auto", "update the firmware: ISP mode, erase, blank check, program, verify, protect");
    autoCmd->add_option("FILE", file, "program file")->required();
    AddRangeOption(*autoCmd, range);
    autoCmd->add_option("--skip", skip, "steps to leave out: isp-mode, erase, blank, program, "
                                        "verify, protect")
        ->delimiter(',')
        ->type_name("STEP[,STEP...]");
    autoCmd->add_flag("--only-changed", flash.onlyChanged,
                      "read the flash first; erase and program only the 4 KB sectors that "
                      "differ, and when none does change nothing. The image is every byte "
                      "from its start (0, or START of --range) to the file's last byte: a HEX "
                      "file's gaps count as 0xFF and are written so. Everything outside the image "
                      "keeps its bytes, unlike the plain run, which leaves the rest of the chip "
                      "(or of --range) erased");
    AddAllDevicesOptions(*autoCmd, allDevices);
    AddProductionOptions(*autoCmd, production, serialIn);
    autoCmd->callback([&] {
        ApplyRange(range, flash);
        production.file = file;
        production.flash = flash;
        production.skip = skip;
        production.serialInImage = serialIn == "image";
        command = [&](CliSession& s) {
            return IsProductionRun(production) ? ProductionCommand(s, production)
                                               : AutoCommand(s, file, flash, skip);
        };
        allDevicesArguments = [&](const DeviceRun&) {
            std::vector<std::string> args{"auto", file};
            const std::vector<std::string> own = FlashArguments(flash, false);
            args.insert(args.end(), own.begin(), own.end());
            if (!skip.empty()) args.insert(args.end(), {"--skip", Joined(skip)});
            if (flash.onlyChanged) args.push_back("--only-changed");
            const std::vector<std::string> line = ProductionArguments(production, serialIn);
            args.insert(args.end(), line.begin(), line.end());
            return args;
        };
    });

    struct Single {
        const char* name;
        const char* help;
        SingleOperation op;
        const char* argument;  // name of the positional argument, or null
        bool hasRange;
    };
    const Single singles[] = {
        {"chip-id", "read the flash identification", SingleOperation::ChipId, nullptr, false},
        {"status", "read the flash status register", SingleOperation::Status, nullptr, false},
        {"write-status", "write the flash status register", SingleOperation::WriteStatus, "HEX", false},
        {"erase", "erase the whole chip, or the sectors of --range, and check it is blank", SingleOperation::Erase, nullptr, true},
        {"blank", "check that the flash is erased where FILE goes", SingleOperation::Blank, "FILE", true},
        {"program", "program FILE into the flash and verify it", SingleOperation::Program, "FILE", true},
        {"verify", "compare the flash with FILE: exactly its bytes, not what follows them", SingleOperation::Verify, "FILE", true},
        {"read-flash", "save the first 128 KB of the flash to OUT", SingleOperation::ReadFlash, "OUT", false},
    };
    for (const Single& single : singles) {
        auto* cmd = app.add_subcommand(single.name, single.help);
        if (single.argument) cmd->add_option(single.argument, value, single.argument)->required();
        if (single.hasRange) AddRangeOption(*cmd, range);
        cmd->add_flag("--no-isp-mode", noIspMode, "leave the ISP mode alone");
        const SingleOperation op = single.op;
        const bool onAll = op == SingleOperation::Verify || op == SingleOperation::ReadFlash;
        if (onAll) AddAllDevicesOptions(*cmd, allDevices);
        const std::string name = single.name;
        cmd->callback([&, op, name, onAll] {
            ApplyRange(range, flash);
            flash.ispMode = !noIspMode;
            command = [&, op](CliSession& s) { return SingleOperationCommand(s, op, value, flash); };
            if (!onAll) return;
            allDevicesArguments = [&, op, name](const DeviceRun& run) {
                // read-flash --all takes a folder and writes one file per device into it.
                const std::string argument =
                    op == SingleOperation::ReadFlash
                        ? (std::filesystem::path(value) / (FileNameFor(run.name) + ".bin")).string()
                        : value;
                std::vector<std::string> args{name, argument};
                const std::vector<std::string> own = FlashArguments(flash, noIspMode);
                args.insert(args.end(), own.begin(), own.end());
                return args;
            };
        });
    }

    AddDiagCommands(app, diag, command);

    auto* gen = app.add_subcommand(
        "gen-bin", "write a copy of a firmware image with a new VID, PID and texts");
    gen->add_option("IN", file, "firmware image (.hex, .h00 or .bin)")->required();
    gen->add_option("OUT", output, "new binary file")->required();
    // An option left out keeps the value the image holds.
    genVidOption =
        gen->add_option("--vid", genVid, "new VID, one to four hex digits (default: the image's)");
    genPidOption =
        gen->add_option("--pid", genPid, "new PID, one to four hex digits (default: the image's)");
    const char* stringHelp[5] = {"manufacturer", "product name", "serial number",
                                 "play-port name", "record-port name"};
    for (int i = 0; i < 5; ++i)
        genStringOptions[i] = gen->add_option("--str" + std::to_string(i), genStrings[i],
                                              std::string(stringHelp[i]) +
                                                  ", at most 32 Latin-1 characters (default: the image's)");
    gen->callback([&] {
        if (genVidOption->count() > 0) genBin.vid = genVid;
        if (genPidOption->count() > 0) genBin.pid = genPid;
        for (int i = 0; i < 5; ++i)
            if (genStringOptions[i]->count() > 0) genBin.strings[i] = genStrings[i];
        command = [&](CliSession& s) { return GenBinCommand(s, file, output, genBin); };
    });

    // After the commands: they take their footer from the tool's when they are added.
    app.footer(std::string(kExitCodesFooter) + "\n\n" + kSimulatorFooter);

}

void CliCommandLine::Parts::ResetValues() {
    global = GlobalOptions{};
    command = nullptr;
    allDevicesArguments = nullptr;
    allDevices = AllDevicesOptions{};
    for (std::string* text : {&file, &output, &value, &genVid, &genPid}) text->clear();
    for (std::string& text : genStrings) text.clear();
    range.clear();
    skip.clear();
    noIspMode = false;
    flash = FlashCommandOptions{};
    flash.progressBar = outIsTerminal;
    genBin = GenBinOptions{};
    ClearDiagArguments(diag);
}

CliCommandLine::CliCommandLine(bool outIsTerminal)
    : parts_(std::make_unique<Parts>(outIsTerminal)) {}

CliCommandLine::~CliCommandLine() = default;

std::optional<int> CliCommandLine::Parse(int argc, const char* const* argv, std::ostream& out,
                                         std::ostream& err) {
    Parts& p = *parts_;
    // The parser clears what an earlier parse left in it; the values it filled are
    // cleared here.
    p.ResetValues();
    try {
        p.app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return p.app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return p.app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return p.app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        p.app.exit(e, out, err);
        if (p.global.json) JsonLines(out).Result(CommandName(p.app), kExitUsage, {{"error", e.what()}});
        return kExitUsage;
    }
    // What the parser cannot see: checked before anything is opened or read.
    const std::string command = CommandName(p.app);
    p.global.commandLine.assign(argv, argv + argc);
    bool valid = ValidIds(p.global, err) && ValidRange(p.range, err);
    if (valid && p.allDevices.all && (!p.global.record.empty() || !p.global.replay.empty())) {
        // Each device of an --all run is served by a process of its own.
        err << "quorvel-isp: --record and --replay take one device, not --all\n";
        valid = false;
    }
    if (valid && !p.global.record.empty())
        valid = RecordFileIsFree(p.global.record, argc, argv, err) &&
                RecordOutsideSimState(p.global.record, p.global.simState, err);
    if (valid && command == "read-flash" && !p.allDevices.all)
        valid = ValidOutputFile(p.value, "nothing was read", false, err);
    if (valid && command == "gen-bin")
        valid = ValidGenBinValues(p.genBin, err) && ValidOutputFile(p.output, "nothing was written", false, err);
    if (valid && command == "auto" && p.flash.onlyChanged && IsProductionRun(p.production)) {
        err << "quorvel-isp: --only-changed cannot be combined with --wait, --log or serial numbers\n";
        valid = false;
    }
    if (valid) return std::nullopt;
    if (p.global.json) JsonLines(out).Result(command, kExitUsage, {});
    return kExitUsage;
}

int CliCommandLine::Run(std::ostream& out, std::ostream& err, DevicePlatform* platform) {
    Parts& p = *parts_;
    p.global.platform = platform;
    std::unique_ptr<JsonLines> json = p.global.json ? std::make_unique<JsonLines>(out) : nullptr;
    CliSession session(p.global, json ? json->Messages() : out, err, json.get());
    const std::string commandName = CommandName(p.app);
    int rc = kExitOk;
    // Before the platform is started (a recording created, a simulator state locked).
    if (commandName == "read-flash" && !p.allDevices.all &&
        !ValidOutputFile(p.value, "nothing was read", true, err))
        rc = kExitUsage;
    if (commandName == "gen-bin" && !ValidOutputFile(p.output, "nothing was written", true, err))
        rc = kExitUsage;
    if (rc == kExitOk && p.allDevices.all) {
        rc = PrepareAllDevices(commandName, p.global, p.value, p.file, err);
        // The shared log is proven writable before any child touches a device.
        RunLog log;
        std::string error;
        if (rc == kExitOk && !p.production.log.empty() && !log.Open(p.production.log, error)) {
            err << "quorvel-isp: --log: " << error << "; no device was touched\n";
            rc = kExitUsage;
        }
        p.command = [&p](CliSession& s) {
            AllDevicesJob job;
            job.globalArguments = ChildGlobalArguments(p.global);
            job.commandArguments = p.allDevicesArguments;
            job.jobs = p.allDevices.jobs;
            job.terminal = p.outIsTerminal;
            return AllDevicesCommand(s, job);
        };
        // The children lock, load and save the simulated chips; this process only looks.
        session.ListDevicesOnly();
    }
    if (rc == kExitOk) rc = session.Start();
    if (rc == kExitOk) {
        rc = p.command(session);
        if (!session.Finish() && rc == kExitOk) rc = kExitFailed;
        if (const int signal = ReceivedStopSignal()) rc = 128 + signal;
    }
    if (json) json->Result(commandName, rc, session.Data());
    return rc;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool outIsTerminal, DevicePlatform* platform) {
    CliCommandLine commandLine(outIsTerminal);
    if (const std::optional<int> rc = commandLine.Parse(argc, argv, out, err)) return *rc;
    return commandLine.Run(out, err, platform);
}
