/*
 * Builds the diagnostic subcommands reg, i2c, param, info and hid on a CLI11 app. Each subcommand
 * binds its arguments as text into the shared DiagArguments. Its parse callback only stores into
 * `command` a closure. When run with a CliSession, that closure checks the texts, turning them
 * into numbers, bytes or fields, and calls RegCommand, I2cCommand, ParamCommand, InfoCommand or
 * HidCommand. HexArguments gathers the checks: it prints the first error and the closure then
 * returns kExitUsage. Several subcommands write into the same DiagArguments fields, and
 * ClearDiagArguments empties them.
 */
#include "cli/DiagCommandLine.h"

#include <cstdio>
#include <memory>

#include "cli/CliApp.h"
#include "cli/Commands.h"
#include "chip/Mailbox.h"
#include "cli/Latin1Text.h"
#include "diag/OptionBlock.h"
#include "diag/PlayStatus.h"

namespace {

// A hexadecimal argument; a bad one is a usage error that names it.
class HexArguments {
public:
    // The session is held by reference only to write errors to its err stream.
    explicit HexArguments(CliSession& session) : session_(session) {}
    // Take parses with ParseHexArgument up to max and casts into T; on failure out keeps its
    // earlier value and the error is recorded. Example: "1A" with max 0xFF gives 26, while "100"
    // gives "is not a hexadecimal value up to FF".
    template <typename T>
    void Take(const char* name, const std::string& text, uint32_t max, T& out) {
        const std::optional<uint32_t> value = ParseHexArgument(text, max);
        if (value) {
            out = static_cast<T>(*value);
            return;
        }
        Bad(name, text, "is not a hexadecimal value up to " + TwoHexOrMore(max));
    }
    // A list of bytes that one transfer carries (its length travels as one byte).
    void TakeBytes(const char* name, const std::string& text, std::vector<uint8_t>& out) {
        // An empty list is refused like an unreadable one, and on any refusal out is left as it
        // was. Example: 300 bytes give "has 300 bytes; one transfer carries at most 255", naming
        // the argument by its first 40 characters.
        const auto bytes = ParseHexBytes(text);
        if (!bytes || bytes->empty()) {
            Bad(name, text, "is not a list of hexadecimal bytes such as 01,A0");
        } else if (bytes->size() > kMaxTransferBytes) {
            Bad(name, Shortened(text), "has " + std::to_string(bytes->size()) +
                                           " bytes; one transfer carries at most " +
                                           std::to_string(kMaxTransferBytes));
        } else {
            out = *bytes;
        }
    }
    bool Ok() const { return ok_; }
    // Only the first error is printed, because ok_ is checked before printing; later ones just
    // keep ok_ false, so a run shows one message.
    void Bad(const char* name, const std::string& text, const std::string& why) {
        if (ok_) session_.err << "quorvel-isp: " << name << ": '" << text << "' " << why << "\n";
        ok_ = false;
    }

    static constexpr size_t kMaxTransferBytes = 255;

private:
    // A long argument is named by its start.
    static std::string Shortened(const std::string& text) {
        // Example: a 41-character text becomes its first 40 characters plus "...", 43 in all.
        return text.size() <= 40 ? text : text.substr(0, 40) + "...";
    }
    static std::string TwoHexOrMore(uint32_t max) {
        // Prints max in uppercase hex without leading zeros: 0xFF gives "FF" and 0x100 gives
        // "100". The 16-byte buffer holds the eight digits of 0xFFFFFFFF and the terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%X", max);
        return text;
    }
    CliSession& session_;
    bool ok_ = true;
};

// reg read|write|dump|bank.
void AddRegCommands(CLI::App& app, DiagArguments& a, std::function<int(CliSession&)>& command) {
    auto* reg = app.add_subcommand("reg", "read and write the chip's registers (the Register page)");
    reg->require_subcommand(1);
    // The closures keep references to these DiagArguments fields, so the arguments must live as
    // long as the app and the stored command. read and write share REG, and bank puts N into the
    // value field.
    std::string& regText = a.reg;
    std::string& valueText = a.value;
    auto* read = reg->add_subcommand("read", "read one register of the selected bank");
    read->add_option("REG", regText, "register (hex)")->required();
    auto* write = reg->add_subcommand("write", "write one register and read it back");
    write->add_option("REG", regText, "register (hex)")->required();
    write->add_option("VALUE", valueText, "value (hex)")->required();
    auto* dump = reg->add_subcommand("dump", "read all 256 registers of the selected bank");
    auto* bank = reg->add_subcommand("bank", "select a register bank (register 0)");
    bank->add_option("N", valueText, "bank (hex)")->required();
    // define makes the CLI11 callback for one action. The callback runs after parsing and only
    // picks the command, so no chip is touched while arguments are parsed.
    const auto define = [&command, &regText, &valueText](RegRequest::Action action) {
        return [&command, &regText, &valueText, action] {
            command = [action, &regText, &valueText](CliSession& s) {
                RegRequest request;
                request.action = action;
                HexArguments args(s);
                // dump takes no argument; bank's N goes into request.value, not request.reg.
                if (action == RegRequest::Read || action == RegRequest::Write)
                    args.Take("REG", regText, 0xFF, request.reg);
                if (action == RegRequest::Write) args.Take("VALUE", valueText, 0xFF, request.value);
                if (action == RegRequest::Bank) args.Take("N", valueText, 0xFF, request.value);
                return args.Ok() ? RegCommand(s, request) : kExitUsage;
            };
        };
    };
    read->callback(define(RegRequest::Read));
    write->callback(define(RegRequest::Write));
    dump->callback(define(RegRequest::Dump));
    bank->callback(define(RegRequest::Bank));
}

// i2c read|write|raw-write|raw-read.
void AddI2cCommands(CLI::App& app, DiagArguments& a, std::function<int(CliSession&)>& command) {
    auto* i2c = app.add_subcommand("i2c", "transfers to I2C slaves behind the chip (the I2C Access page)");
    i2c->require_subcommand(1);
    std::string &slave = a.slave, &reg = a.reg, &count = a.count, &cmd = a.cmd, &data = a.data;
    std::vector<std::string>& bytes = a.bytes;
    auto* read = i2c->add_subcommand("read", "read COUNT registers of a slave from REG on");
    read->add_option("SLAVE", slave, "slave address, 8-bit write form (hex)")->required();
    read->add_option("REG", reg, "first register (hex)")->required();
    read->add_option("COUNT", count, "how many registers (hex, default 1)");
    auto* write = i2c->add_subcommand("write", "write bytes to a slave's registers from REG on");
    write->add_option("SLAVE", slave, "slave address (hex)")->required();
    write->add_option("REG", reg, "first register (hex)")->required();
    write->add_option("BYTE", bytes, "values (hex)")->required();
    auto* rawWrite = i2c->add_subcommand("raw-write", "send command bytes, then data bytes");
    rawWrite->add_option("SLAVE", slave, "slave address (hex)")->required();
    rawWrite->add_option("--cmd", cmd, "command bytes, e.g. 01,A0")->required();
    rawWrite->add_option("--data", data, "data bytes");
    auto* rawRead = i2c->add_subcommand("raw-read", "send command bytes, then read N bytes");
    rawRead->add_option("SLAVE", slave, "slave address (hex)")->required();
    rawRead->add_option("--cmd", cmd, "command bytes, e.g. 01,A0")->required();
    rawRead->add_option("--count", count, "bytes to read (hex)")->required();
    // The closure captures the whole DiagArguments by reference and reads its texts only when it
    // runs.
    const auto define = [&command, &a](I2cRequest::Action action) {
        return [&command, &a, action] {
            command = [action, &a](CliSession& s) {
                const std::string &slave = a.slave, &reg = a.reg, &count = a.count, &cmd = a.cmd,
                                  &data = a.data;
                I2cRequest request;
                request.action = action;
                HexArguments args(s);
                // Every action needs SLAVE, so the request's default of 0x20 is always replaced or
                // the run refused.
                args.Take("SLAVE", slave, 0xFF, request.slave);
                if (action == I2cRequest::Read || action == I2cRequest::Write)
                    args.Take("REG", reg, 0xFF, request.reg);
                // An empty COUNT leaves request.count at 1. Its limit is 0x100, so one read can
                // cover all 256 registers from register 00, while raw-read's --count stops at
                // 0xFF.
                if (action == I2cRequest::Read && !count.empty())
                    args.Take("COUNT", count, 0x100, request.count);
                if (action == I2cRequest::RawRead) args.Take("--count", count, 0xFF, request.count);
                const char* countName = action == I2cRequest::Read ? "COUNT" : "--count";
                // write and raw-write never take a count, so request.count stays 1 for them and
                // only read and raw-read can meet these checks. Example: REG F0 with COUNT 10
                // reaches exactly 0x100 and passes, while COUNT 11 is refused.
                if (request.count == 0)
                    args.Bad(countName, count, "is no count: at least one byte is read");
                else if (action == I2cRequest::Read && request.reg + request.count > 0x100)
                    args.Bad(countName, count, "reaches past register FF");
                if (action == I2cRequest::Write) {
                    // A bad BYTE still pushes 0, so the size check below counts every value given.
                    // Example: REG FE with three values gives 0x101 and is refused.
                    for (const std::string& b : a.bytes) {
                        uint8_t value = 0;
                        args.Take("BYTE", b, 0xFF, value);
                        request.bytes.push_back(value);
                    }
                    // Registers past FF would wrap round to 00 and overwrite those.
                    if (request.reg + request.bytes.size() > 0x100)
                        args.Bad("BYTE", std::to_string(a.bytes.size()) + " values",
                                 "from register " + reg + " on reach past register FF");
                }
                // --cmd is required for both raw transfers, and --data is optional for raw-write.
                if (action == I2cRequest::RawWrite || action == I2cRequest::RawRead)
                    args.TakeBytes("--cmd", cmd, request.command);
                if (action == I2cRequest::RawWrite && !data.empty())
                    args.TakeBytes("--data", data, request.bytes);
                return args.Ok() ? I2cCommand(s, request) : kExitUsage;
            };
        };
    };
    read->callback(define(I2cRequest::Read));
    write->callback(define(I2cRequest::Write));
    rawWrite->callback(define(I2cRequest::RawWrite));
    rawRead->callback(define(I2cRequest::RawRead));
}

// param read|set|vid|pid|string, info, hid.
void AddParamCommands(CLI::App& app, DiagArguments& a, std::function<int(CliSession&)>& command) {
    auto* param = app.add_subcommand("param", "the chip's stored parameters (the Parameter page)");
    param->require_subcommand(1);
    param->add_subcommand("read", "read the option block")->callback([&command] {
        command = [](CliSession& s) { return ParamCommand(s, {}); };
    });
    auto* set = param->add_subcommand(
        "set", "write the option block: HEX8 as given, or the named fields changed in the block read");
    set->add_option("HEX8", a.value, "the four bytes, e.g. A1000000");
    // A static local, so the set closure below can use fields without capturing it.
    static const std::vector<OptionFieldInfo>& fields = OptionFields();
    // One text per field, in the order of OptionFields, so a.fields[i] always belongs to
    // fields[i].
    a.fields.assign(fields.size(), std::string());
    for (size_t i = 0; i < fields.size(); ++i) {
        std::string help = "one of";
        for (unsigned v : fields[i].values) help += " " + std::to_string(v);
        set->add_option(std::string("--") + fields[i].name, a.fields[i], help);
    }
    set->callback([&command, &a] {
        command = [&a](CliSession& s) {
            ParamRequest request;
            request.action = ParamRequest::Set;
            HexArguments args(s);
            // Each named value is tried on a zeroed probe block with SetOptionValue. A text stoul
            // cannot read becomes 0xFFFFFFFF and is checked the same way.
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::string& text = a.fields[i];
                if (text.empty()) continue;
                const std::string name = std::string("--") + fields[i].name;
                OptionBlock probe{};
                unsigned value = 0;
                try {
                    value = static_cast<unsigned>(std::stoul(text));
                } catch (const std::exception&) {
                    value = 0xFFFFFFFF;
                }
                if (!SetOptionValue(probe, fields[i].field, value)) {
                    args.Bad(name.c_str(), text, "is not one of the field's values");
                    continue;
                }
                request.changes.emplace_back(fields[i].field, value);
            }
            // Exactly one form must be given: HEX8 alone, or named fields alone. Neither or both
            // is refused.
            if (a.value.empty() == request.changes.empty())
                args.Bad("HEX8", a.value, "is needed alone, or named fields without it");
            if (!a.value.empty()) {
                uint32_t packed = 0;
                // Only eight digits, or ten with a 0x prefix, are accepted, because the loop below
                // always fills four bytes. Example: A1000000 gives block[0]=A1 and zero for blocks
                // 1 to 3; the first two digits are byte 0.
                const bool prefixed = a.value.rfind("0x", 0) == 0 || a.value.rfind("0X", 0) == 0;
                if (a.value.size() != (prefixed ? 10u : 8u))
                    args.Bad("HEX8", a.value, "is not eight hexadecimal digits (four bytes)");
                args.Take("HEX8", a.value, 0xFFFFFFFF, packed);
                for (int i = 0; i < 4; ++i) request.block[i] = uint8_t(packed >> (24 - 8 * i));
            }
            return args.Ok() ? ParamCommand(s, request) : kExitUsage;
        };
    });
    for (const char* which : {"vid", "pid"}) {
        auto* id = param->add_subcommand(which, std::string("write the ") + which + " text");
        id->add_option("TEXT", a.data, "one to four hexadecimal digits, sent as characters")
            ->required();
        // The loop runs only over "vid" and "pid", so the first letter is enough to tell them
        // apart.
        const bool vid = which[0] == 'v';
        id->callback([&command, &a, vid] {
            command = [&a, vid](CliSession& s) {
                ParamRequest request;
                request.action = vid ? ParamRequest::Vid : ParamRequest::Pid;
                request.text = a.data;
                // The chip keeps four characters: a longer text would be cut, an empty
                // one stored as zeros, and other characters are no ID.
                HexArguments args(s);
                // Examples: "12345" is refused as too long, and "0x1A" because x is no hex digit.
                if (a.data.empty() || a.data.size() > 4 ||
                    a.data.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    args.Bad("TEXT", a.data, "is not one to four hexadecimal digits");
                return args.Ok() ? ParamCommand(s, request) : kExitUsage;
            };
        });
    }
    auto* string = param->add_subcommand("string", "write USB string 1, 2 or 3 (31 Latin-1 characters at most)");
    string->add_option("N", a.count, "1 manufacturer, 2 model name, 3 serial number")->required();
    string->add_option("TEXT", a.data, "the text")->required();
    string->callback([&command, &a] {
        command = [&a](CliSession& s) {
            ParamRequest request;
            request.action = ParamRequest::String;
            request.text = a.data;
            // N is compared as text, so "01" or "0x1" is refused; after this test a.count[0] - '0'
            // is 1, 2 or 3.
            if (a.count != "1" && a.count != "2" && a.count != "3") {
                s.err << "quorvel-isp: N: '" << a.count << "' is not 1, 2 or 3\n";
                return kExitUsage;
            }
            request.number = a.count[0] - '0';
            // The record keeps one Latin-1 character a byte, as the window sends it.
            std::string why;
            // The length limit is checked on the converted Latin-1 text, not on the argument as
            // typed. A non-empty why, from the conversion or from the length, ends the run.
            const std::optional<std::string> latin1 = Latin1FromArgument(a.data, why);
            if (latin1 && latin1->size() > kSysStringMaxChars) {
                why = "has " + std::to_string(latin1->size()) + " characters; a string holds at most " +
                      std::to_string(kSysStringMaxChars);
            }
            if (!why.empty()) {
                s.err << "quorvel-isp: TEXT: '" << a.data << "' " << why << "\n";
                return kExitUsage;
            }
            request.text = *latin1;
            return ParamCommand(s, request);
        };
    });

    app.add_subcommand("info", "what the chip plays (the Information page)")->callback([&command] {
        command = [](CliSession& s) { return InfoCommand(s); };
    });
    auto* hid = app.add_subcommand("hid", "send a HID media key: prev, vol-down, play, vol-up, next");
    hid->add_option("KEY", a.reg, "the key")->required();
    hid->callback([&command, &a] {
        command = [&a](CliSession& s) {
            // The key's place in kHidKeyNames is the number given to HidCommand, 0 to 4, matching
            // the help order prev, vol-down, play, vol-up, next.
            for (int k = 0; k < 5; ++k)
                if (a.reg == kHidKeyNames[k]) return HidCommand(s, k);
            s.err << "quorvel-isp: KEY: '" << a.reg << "' is not prev, vol-down, play, vol-up or next\n";
            return kExitUsage;
        };
    });
}

}  // namespace

void ClearDiagArguments(DiagArguments& a) {
    // Only the texts are emptied; fields keeps its size, one text per option field.
    for (std::string* text : {&a.reg, &a.value, &a.slave, &a.count, &a.cmd, &a.data}) text->clear();
    a.bytes.clear();
    for (std::string& field : a.fields) field.clear();
}

void AddDiagCommands(CLI::App& app, DiagArguments& arguments,
                     std::function<int(CliSession&)>& command) {
    // All three groups share the one command slot, and only the callback of the chosen subcommand
    // fills it.
    AddRegCommands(app, arguments, command);
    AddI2cCommands(app, arguments, command);
    AddParamCommands(app, arguments, command);
}
