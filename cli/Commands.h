#pragma once
// The commands of the command-line tool. Each returns an exit code (see CliApp.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliSession.h"
#include "diag/OptionBlock.h"
#include "isp/IspOperations.h"

// Options shared by the flash commands.
struct FlashCommandOptions {
    bool ispMode = true;       // enter and leave ISP mode around the operation
    bool assignRange = false;  // --range START SIZE, in KB
    uint32_t startKb = 0;
    uint32_t sizeKb = 0;
    bool progressBar = false;
    // auto: read the flash first and erase and program only the sectors that differ.
    bool onlyChanged = false;
};

int DetectCommand(CliSession& session);
int ChecksumCommand(CliSession& session, const std::string& file);
int AutoCommand(CliSession& session, const std::string& file, const FlashCommandOptions& flash,
                const std::vector<std::string>& skip);

// The Auto run's options from --skip and --range, checked against the loaded image; a
// refusal is said on stderr (exit 2).
std::optional<AutoOptions> CheckedAutoOptions(CliSession& session, const FlashCommandOptions& flash,
                                              const std::vector<std::string>& skip);

// A production run of auto: --wait, --count, --log and the serial numbers.
struct ProductionOptions {
    std::string file;
    bool wait = false;
    unsigned count = 0;  // with wait: stop after this many devices; 0: until stopped
    std::string log;
    std::string serialStart;
    std::string serialList;
    bool serialInImage = false;
    FlashCommandOptions flash;
    std::vector<std::string> skip;
};
// Each device reported PASS or FAIL (with its category) and logged; a log that cannot be
// written stops the line before the next device (exit 2). With wait, ends with the
// summary. Exit 0 when every device passed, 1 when any failed or none was found.
int ProductionCommand(CliSession& session, const ProductionOptions& options);

enum class SingleOperation { ChipId, Status, WriteStatus, Erase, Blank, Program, Verify, ReadFlash };
// `argument` is the file (blank, program, verify), the output path (read-flash) or the
// hexadecimal status value (write-status).
int SingleOperationCommand(CliSession& session, SingleOperation op, const std::string& argument,
                           const FlashCommandOptions& flash);

// The values gen-bin writes into the image's table; one left out keeps what the image
// holds.
struct GenBinOptions {
    std::optional<std::string> vid;
    std::optional<std::string> pid;
    std::optional<std::string> strings[5];
};
int GenBinCommand(CliSession& session, const std::string& in, const std::string& out,
                  const GenBinOptions& options);

// The Register page's operations: a register read as selecting its cell does, a write
// with its read-back as the Enter key does, the bank select (register 0), the Read Bank
// walk printed as the page's grid.
struct RegRequest {
    enum Action { Read, Write, Bank, Dump } action = Read;
    uint8_t reg = 0;
    uint8_t value = 0;
};
int RegCommand(CliSession& session, const RegRequest& request);

// The I2C Access page's reads and writes of slave registers (one register per transfer,
// each write read back), and the Information page's raw command/data transfers. The I2C
// master is set up first.
struct I2cRequest {
    enum Action { Read, Write, RawWrite, RawRead } action = Read;
    uint8_t slave = 0x20;
    uint8_t reg = 0;
    unsigned count = 1;
    std::vector<uint8_t> command;  // raw transfers: the command bytes
    std::vector<uint8_t> bytes;    // writes: the data bytes
};
int I2cCommand(CliSession& session, const I2cRequest& request);

// A hexadecimal value with or without "0x", at most `max`.
std::optional<uint32_t> ParseHexArgument(const std::string& text, uint32_t max);
// Hexadecimal bytes separated by commas ("01,a0,FF").
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

// The Parameter page: the option block read (printed as named fields) or set (as given,
// or read, changed in the named fields only and written back), VID, PID and strings.
struct ParamRequest {
    enum Action { Read, Set, Vid, Pid, String } action = Read;
    OptionBlock block{};
    std::vector<std::pair<OptionField, unsigned>> changes;
    std::string text;
    int number = 1;
};
int ParamCommand(CliSession& session, const ParamRequest& request);
// The Information page's status: connection, play state, input format and rate.
int InfoCommand(CliSession& session);
// One HID media key, by its number (0 prev .. 4 next).
int HidCommand(CliSession& session, int key);
