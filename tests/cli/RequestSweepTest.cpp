// Every command of the command-line tool, run again with each of its requests failing in
// turn: refused (a stall), answered one byte short, the device unplugged after it, and
// every request timing out from it on. A run may fail, but never with a wrong result:
//   - exit 0 means the same outcome as the run without a fault: the same chip state, the
//     same values printed, the same file written;
//   - otherwise stderr says what failed, nothing but the command's own target changed,
//     every value printed is one the chip holds, and a chip that still answers is out of
//     ISP mode (and protected, after an update);
//   - every run ends within 30 s of simulated time.
//
// The commands run in this process on a simulated chip. QUORVEL_SWEEP_EVERY=N takes every
// N-th request only (the default suite samples every tenth; the full sweep takes them
// all). A sample of double faults comes from a seeded generator: QUORVEL_SWEEP_SEED
// repeats one. QUORVEL_SWEEP_ONLY=NAME runs one command of the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessCli.h"
#include "StateDir.h"
#include "device/QuorvelUsb.h"

namespace {

constexpr uint8_t kProtectBits = 0x1C;
constexpr uint64_t kRunLimitMicros = 30'000'000;
constexpr size_t kImageSize = 1000;  // four pages, the last one partly

// What a command may change, and what the sweep compares.
struct Snapshot {
    Bytes flash;
    uint8_t protect = 0;
    bool ispMode = false;
    SimEeprom eeprom;
    std::vector<uint8_t> registers;  // banks 0..15, the function-owned registers left out
    uint8_t selectedBank = 0;
    std::array<uint8_t, 256> slave20{}, slave60{};
    std::vector<uint8_t> hidKeys;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

bool FunctionOwned(int bank, int reg) {
    // Register 0 (it reads back the selected bank, compared on its own), the mailbox's
    // registers, the I2C master's, and the ISP mode's switches: each command that uses
    // one of these functions leaves them as its requests happened to.
    return reg == 0 || (bank == 0 && reg >= 0x90 && reg <= 0x9F) || (bank == 14 && reg >= 0x10 && reg <= 0x14) ||
           (bank == 13 && (reg == 1 || reg == 7));
}

Snapshot Take(const SimulatedChip& chip) {
    Snapshot s;
    s.flash = chip.Flash().Contents();
    s.protect = chip.Flash().Status() & kProtectBits;
    s.ispMode = chip.InIspMode();
    s.eeprom = chip.Mailbox().Eeprom();
    for (int bank = 0; bank < 16; ++bank)
        for (int reg = 0; reg < 256; ++reg)
            s.registers.push_back(FunctionOwned(bank, reg) ? 0 : chip.Register(uint8_t(bank), uint8_t(reg)));
    s.selectedBank = chip.SelectedBank();
    for (int reg = 0; reg < 256; ++reg) {
        s.slave20[reg] = chip.I2cSlaveRegister(0x20, uint8_t(reg));
        s.slave60[reg] = chip.I2cSlaveRegister(0x60, uint8_t(reg));
    }
    s.hidKeys = chip.HidKeys();
    return s;
}

// Names the parts in which two snapshots differ, for a failure message.
std::string Differences(const Snapshot& a, const Snapshot& b) {
    std::string d;
    if (a.flash != b.flash) d += " flash";
    if (a.protect != b.protect) d += " protect";
    if (a.ispMode != b.ispMode) d += " isp-mode";
    if (!(a.eeprom == b.eeprom)) d += " eeprom";
    if (a.registers != b.registers) {
        for (size_t i = 0; i < std::min(a.registers.size(), b.registers.size()); ++i)
            if (a.registers[i] != b.registers[i]) {
                char text[48];
                std::snprintf(text, sizeof text, " register %zu/%02zX (%02X, %02X)", i / 256, i % 256,
                              a.registers[i], b.registers[i]);
                d += text;
            }
        if (a.registers.size() != b.registers.size()) d += " registers";
    }
    if (a.selectedBank != b.selectedBank) d += " bank";
    if (a.slave20 != b.slave20) d += " slave-20";
    if (a.slave60 != b.slave60) d += " slave-60";
    if (a.hidKeys != b.hidKeys) d += " hid-keys";
    return d;
}

// The parts that a power loss (an unplug) resets: registers and modes.
void ForgetPowerState(Snapshot& s) {
    s.registers.clear();
    s.selectedBank = 0;
    s.ispMode = false;
}

struct SweepCommand {
    const char* name;
    std::vector<std::string> args;  // IMAGE and OUT stand for the files
    std::function<void(SimulatedChip&)> prepare;
    // Blanks, in a snapshot, what the command is there to change; what is left must not
    // change when the command fails.
    std::function<void(Snapshot&)> target;
    bool entersIspMode = false;
    bool protects = false;        // an update: the chip ends protected whatever happened
    bool printsValues = true;     // stdout holds values only (no progress texts)
};

Bytes Image() { return Pattern(kImageSize, 11); }

void BaseChip(SimulatedChip& chip) {
    chip.Flash().SetJedecId(0xC2, 0x20, 0x10);  // 64 KB: read-flash reads all of it
    std::fill(chip.Flash().Contents().begin(), chip.Flash().Contents().end(), 0xFF);
    chip.SetRegister(0, 0x2A, 0x3C);
    chip.SetRegister(0, 0x2B, 0x77);
    for (uint8_t i = 0; i < 8; ++i) chip.SetI2cSlaveRegister(0x20, uint8_t(0x05 + i), uint8_t(0x3C + i));
    chip.SetI2cSlaveRegister(0x60, 0x12, 0x81);
    chip.SetI2cSlaveRegister(0x60, 0x13, 0x82);
    chip.Mailbox().Eeprom().SetStringText(1, "Quorvel");
}

// An older firmware everywhere, protected: the flash a real update starts from.
void OldFirmware(SimulatedChip& chip) {
    BaseChip(chip);
    const Bytes old = Pattern(chip.Flash().Size(), 3);
    std::copy(old.begin(), old.end(), chip.Flash().Contents().begin());
    chip.Flash().SetStatus(kProtectBits);
}
void HoldsImage(SimulatedChip& chip) {
    BaseChip(chip);
    const Bytes image = Image();
    std::copy(image.begin(), image.end(), chip.Flash().Contents().begin());
}
void HoldsImageButOneByte(SimulatedChip& chip) {
    HoldsImage(chip);
    chip.Flash().Contents()[kImageSize - 3] ^= 0x10;
}
void Protected(SimulatedChip& chip) {
    HoldsImage(chip);
    chip.Flash().SetStatus(kProtectBits);
}
// The flash holds the image but one byte, which has only bits to clear: one page is
// programmed, nothing erased.
void ProtectedButOneByte(SimulatedChip& chip) {
    Protected(chip);
    chip.Flash().Contents()[0x150] = 0xFF;
}
void ErasedProtected(SimulatedChip& chip) {
    BaseChip(chip);
    chip.Flash().SetStatus(kProtectBits);
}

void Flash(Snapshot& s) {
    s.flash.clear();
    s.protect = 0;
}
// An update that keeps what is right may change only the sectors the image lies in (the
// image is smaller than one), and the protection.
void ImageSectors(Snapshot& s) {
    std::fill(s.flash.begin(), s.flash.begin() + 0x1000, 0);
    s.protect = 0;
}
void NoTarget(Snapshot&) {}
void Registers(Snapshot& s) { s.registers.clear(); }
void Eeprom(Snapshot& s) { s.eeprom = SimEeprom(); }
void Slave20(Snapshot& s) { s.slave20 = {}; }
void Slave60(Snapshot& s) { s.slave60 = {}; }
void HidKeys(Snapshot& s) { s.hidKeys.clear(); }

const std::vector<SweepCommand>& Commands() {
    static const std::vector<SweepCommand> commands = {
        {"auto", {"auto", "IMAGE"}, OldFirmware, Flash, true, true, false},
        {"auto-skip", {"auto", "IMAGE", "--skip", "blank,verify"}, OldFirmware, Flash, true, true, false},
        {"auto-changed-none", {"auto", "IMAGE", "--only-changed"}, Protected, ImageSectors, true, true, false},
        {"auto-changed-page", {"auto", "IMAGE", "--only-changed"}, ProtectedButOneByte, ImageSectors, true, true,
         false},
        {"auto-changed-all", {"auto", "IMAGE", "--only-changed"}, OldFirmware, ImageSectors, true, true, false},
        {"auto-changed-erased", {"auto", "IMAGE", "--only-changed"}, ErasedProtected, ImageSectors, true, true,
         false},
        {"erase", {"erase"}, HoldsImage, Flash, true, false, false},
        {"blank-erased", {"blank", "IMAGE"}, BaseChip, NoTarget, true, false, false},
        {"blank-programmed", {"blank", "IMAGE"}, HoldsImage, NoTarget, true, false, false},
        {"program", {"program", "IMAGE"}, BaseChip, Flash, true, false, false},
        {"verify-equal", {"verify", "IMAGE"}, HoldsImage, NoTarget, true, false, false},
        {"verify-differs", {"verify", "IMAGE"}, HoldsImageButOneByte, NoTarget, true, false, false},
        {"read-flash", {"read-flash", "OUT"}, HoldsImage, NoTarget, true, false, false},
        {"write-status", {"write-status", "00"}, Protected, Flash, true, false, false},
        {"status", {"status"}, Protected, NoTarget, true},
        {"chip-id", {"chip-id"}, HoldsImage, NoTarget, true},
        {"reg-read", {"reg", "read", "2A"}, BaseChip, NoTarget},
        {"reg-write", {"reg", "write", "2A", "5C"}, BaseChip, Registers},
        {"reg-bank", {"reg", "bank", "0D"}, BaseChip, Registers},
        {"reg-dump", {"reg", "dump"}, BaseChip, NoTarget},
        {"i2c-read", {"i2c", "read", "20", "05", "4"}, BaseChip, NoTarget},
        {"i2c-write", {"i2c", "write", "20", "05", "5A", "5B"}, BaseChip, Slave20},
        {"i2c-raw-write", {"i2c", "raw-write", "60", "--cmd", "12,30", "--data", "FF"}, BaseChip, Slave60},
        {"i2c-raw-read", {"i2c", "raw-read", "60", "--cmd", "12", "--count", "2"}, BaseChip, Slave60},
        {"param-read", {"param", "read"}, BaseChip, NoTarget},
        {"param-set", {"param", "set", "--mclk", "512"}, BaseChip, Eeprom},
        {"param-vid", {"param", "vid", "1234"}, BaseChip, Eeprom},
        {"param-pid", {"param", "pid", "4321"}, BaseChip, Eeprom},
        {"param-string", {"param", "string", "2", "Quorvel USB Audio Bridge"}, BaseChip, Eeprom},
        {"info", {"info"}, BaseChip, NoTarget},
        {"hid", {"hid", "play"}, BaseChip, HidKeys},
    };
    return commands;
}

enum class Mode { Stall, ShortRead, UnplugAfter, TimeOutsFrom };
const char* ModeName(Mode m) {
    switch (m) {
        case Mode::Stall: return "stall";
        case Mode::ShortRead: return "short read";
        case Mode::UnplugAfter: return "unplug after";
        case Mode::TimeOutsFrom: return "time-outs from";
    }
    return "";
}
constexpr Mode kModes[] = {Mode::Stall, Mode::ShortRead, Mode::UnplugAfter, Mode::TimeOutsFrom};

struct Fault {
    Mode mode;
    size_t request;
};

void Apply(SimulatedChip& chip, const Fault& fault) {
    switch (fault.mode) {
        case Mode::Stall: chip.StallCall(fault.request); break;
        case Mode::ShortRead: chip.ShortReadCall(fault.request); break;
        case Mode::UnplugAfter: chip.UnplugAfter(fault.request); break;
        case Mode::TimeOutsFrom: chip.WedgeFromCall(fault.request); break;
    }
}

// Whether the chip can still be asked anything after the run.
bool ChipAnswersAfter(const std::vector<Fault>& faults) {
    return std::none_of(faults.begin(), faults.end(), [](const Fault& f) {
        return f.mode == Mode::UnplugAfter || f.mode == Mode::TimeOutsFrom;
    });
}
bool PowerLost(const std::vector<Fault>& faults) {
    return std::any_of(faults.begin(), faults.end(),
                       [](const Fault& f) { return f.mode == Mode::UnplugAfter; });
}

struct Outcome {
    int rc = 0;
    std::string out, err;
    Snapshot before, after;
    Bytes file;  // read-flash's OUT
    bool fileWritten = false;
    uint64_t micros = 0;
    size_t requests = 0;
    bool ispModeAfter = false;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Whether a line printed by a failed run tells only the truth: it is a line of the run
// without a fault, or that line with some values shown as unknown ("??").
bool TruthfulLine(const std::string& line, const std::vector<std::string>& clean) {
    const std::vector<std::string> words = Words(line);
    for (const std::string& c : clean) {
        const std::vector<std::string> expected = Words(c);
        if (expected.size() != words.size()) continue;
        bool same = true;
        for (size_t i = 0; i < words.size() && same; ++i)
            same = words[i] == expected[i] || words[i] == "??";
        if (same) return true;
    }
    return false;
}

class RequestSweep : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(work.Path() / "image.bin", Image());
        if (const char* every = std::getenv("QUORVEL_SWEEP_EVERY")) every_ = std::max(1, std::atoi(every));
        if (const char* only = std::getenv("QUORVEL_SWEEP_ONLY")) only_ = only;
    }

    bool Skipped(const SweepCommand& command) const { return !only_.empty() && only_ != command.name; }

    Outcome Run(const SweepCommand& command, const std::vector<Fault>& faults) {
        InProcessChip device;
        SimulatedChip& chip = device.chip;
        chip.SetLogEnabled(false);
        command.prepare(chip);
        for (const Fault& f : faults) Apply(chip, f);

        const std::filesystem::path out = work.Path() / "out.bin";
        std::filesystem::remove(out);
        std::vector<std::string> args;
        for (const std::string& a : command.args)
            args.push_back(a == "IMAGE" ? (work.Path() / "image.bin").string() : a == "OUT" ? out.string() : a);

        Outcome o;
        o.before = Take(chip);
        const InProcessRun run = device.Run(args);
        o.rc = run.rc;
        o.out = run.out;
        o.err = run.err;
        o.micros = device.clock.NowMicros();
        o.requests = chip.Calls();
        o.ispModeAfter = chip.InIspMode();
        o.after = Take(chip);
        o.fileWritten = std::filesystem::exists(out);
        if (o.fileWritten) {
            const std::string text = ReadText(out);
            o.file.assign(text.begin(), text.end());
        }
        return o;
    }

    // Checks one faulty run against the run without a fault. Returns whether it held.
    bool Check(const SweepCommand& command, const Outcome& clean, const Outcome& run,
               const std::vector<Fault>& faults) {
        const bool before = !::testing::Test::HasFailure();
        EXPECT_LE(run.micros, kRunLimitMicros) << "the run took too long";
        if (run.rc == 0) {
            EXPECT_EQ(clean.rc, 0) << "exit 0 where the command must fail\n" << run.out;
            Snapshot expected = clean.after, got = run.after;
            if (PowerLost(faults)) {
                ForgetPowerState(expected);
                ForgetPowerState(got);
            }
            EXPECT_TRUE(got == expected) << "exit 0 with another chip state than a clean run:"
                                         << Differences(expected, got);
            if (command.printsValues) EXPECT_EQ(run.out, clean.out) << "exit 0 printing other values";
            EXPECT_EQ(run.fileWritten, clean.fileWritten);
            if (clean.fileWritten) EXPECT_TRUE(run.file == clean.file) << "exit 0 with another file";
        } else {
            EXPECT_NE(run.err.find("quorvel-isp: "), std::string::npos) << "a failure that says nothing";
            Snapshot was = run.before, now = run.after;
            command.target(was);
            command.target(now);
            was.selectedBank = now.selectedBank;  // every function selects its own bank
            was.ispMode = now.ispMode;            // checked below
            if (PowerLost(faults)) {
                ForgetPowerState(was);
                ForgetPowerState(now);
            }
            EXPECT_TRUE(now == was) << "a failed run changed more than its target:" << Differences(was, now);
            if (command.printsValues) {
                const std::vector<std::string> clean_lines = Lines(clean.out);
                for (const std::string& line : Lines(run.out))
                    EXPECT_TRUE(TruthfulLine(line, clean_lines)) << "printed a value the chip does not hold: " << line;
            }
            if (ChipAnswersAfter(faults)) {
                EXPECT_FALSE(run.ispModeAfter) << "left in ISP mode";
                if (command.protects) EXPECT_EQ(run.after.protect, kProtectBits) << "left unprotected";
            }
        }
        const bool held = before == !::testing::Test::HasFailure();
        if (!held) ADD_FAILURE() << "exit " << run.rc << "\nstderr:\n" << run.err;
        return held;
    }

    WorkDir work;
    int every_ = 10;
    std::string only_;
};

TEST_F(RequestSweep, EveryRequestOfEveryCommandFailingInTurn) {
    size_t runs = 0;
    const auto started = std::chrono::steady_clock::now();
    for (const SweepCommand& command : Commands()) {
        if (Skipped(command)) continue;
        SCOPED_TRACE(command.name);
        const Outcome clean = Run(command, {});
        ASSERT_GT(clean.requests, 0u);
        if (command.protects) ASSERT_EQ(clean.rc, 0) << clean.err;
        std::printf("request sweep: %-16s %5zu requests, %6zu runs\n", command.name, clean.requests,
                    4 * ((clean.requests + every_ - 1) / every_));
        for (Mode mode : kModes) {
            for (size_t k = 1; k <= clean.requests; k += every_) {
                const std::vector<Fault> faults = {{mode, k}};
                ++runs;
                if (!Check(command, clean, Run(command, faults), faults)) {
                    ADD_FAILURE() << command.name << ": " << ModeName(mode) << " " << k << " of "
                                  << clean.requests;
                    return;  // one broken cell tells enough; the rest would repeat it
                }
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("request sweep: %zu runs (every %d request) in %.1f s\n", runs, every_, seconds);
}

TEST_F(RequestSweep, SampledDoubleFaults) {
    const char* given = std::getenv("QUORVEL_SWEEP_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                : std::random_device{}();
    SCOPED_TRACE("QUORVEL_SWEEP_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (const SweepCommand& command : Commands()) {
        if (Skipped(command)) continue;
        SCOPED_TRACE(command.name);
        const Outcome clean = Run(command, {});
        std::uniform_int_distribution<size_t> request(1, clean.requests);
        for (int sample = 0; sample < 12; ++sample) {
            // Two faults of different kinds (the chip holds one of each kind).
            const Mode first = kModes[random() % 4];
            Mode second = kModes[random() % 4];
            if (second == first) second = kModes[(static_cast<int>(first) + 1) % 4];
            const std::vector<Fault> faults = {{first, request(random)}, {second, request(random)}};
            if (!Check(command, clean, Run(command, faults), faults)) {
                ADD_FAILURE() << command.name << ": " << ModeName(faults[0].mode) << " "
                              << faults[0].request << " and " << ModeName(faults[1].mode) << " "
                              << faults[1].request;
                return;
            }
        }
    }
}

}  // namespace
