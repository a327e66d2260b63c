#pragma once
// The sessions recorded into tests/recordings/ from the simulated chip: each command of
// the tool on a chip prepared for it, both driver paths of an update, and runs whose
// device was lost (unplugged, or no longer answering).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/SimulatedChip.h"

struct RecordedSession {
    const char* name;
    std::vector<std::string> args;  // "{in}" and "{out}" as in SessionOutcome.h
    std::function<void(SimulatedChip&)> prepare;
};

// The program file of the sessions, in the recordings' folder: 1000 bytes, so an update
// programs four pages, the last one partly.
inline std::string SessionImage() {
    std::string image(1000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 11) & 0xFF);
    return image;
}

inline void SessionChip(SimulatedChip& chip) {
    chip.Flash().SetJedecId(0xC2, 0x20, 0x10);  // 64 KB, the smallest flash
    std::fill(chip.Flash().Contents().begin(), chip.Flash().Contents().end(), 0xFF);
    chip.SetRegister(0, 0x2A, 0x3C);
    for (uint8_t i = 0; i < 8; ++i) chip.SetI2cSlaveRegister(0x20, uint8_t(0x05 + i), uint8_t(0x3C + i));
    chip.SetI2cSlaveRegister(0x60, 0x12, 0x81);
    chip.SetI2cSlaveRegister(0x60, 0x13, 0x82);
    chip.Mailbox().Eeprom().SetStringText(1, "Quorvel");
}

// An older firmware in the first 4 KB, protected: what an update starts from.
inline void OldFirmwareChip(SimulatedChip& chip) {
    SessionChip(chip);
    for (size_t i = 0; i < 4096; ++i) chip.Flash().Contents()[i] = static_cast<uint8_t>(i * 3);
    chip.Flash().SetStatus(0x1C);
}

inline void ImageChip(SimulatedChip& chip) {
    SessionChip(chip);
    const std::string image = SessionImage();
    std::copy(image.begin(), image.end(), chip.Flash().Contents().begin());
}

inline const std::vector<RecordedSession>& RecordedSessions() {
    const std::string image = "{in}/firmware.bin";
    static const std::vector<RecordedSession> sessions = {
        {"detect", {"detect"}, SessionChip},
        {"auto-audio-driver", {"auto", image, "--range", "0", "4"}, OldFirmwareChip},
        {"auto-generic-driver", {"auto", image, "--range", "0", "4"},
         [](SimulatedChip& chip) {
             OldFirmwareChip(chip);
             chip.SetIdentity(SimIdentity::Update7C3D);
         }},
        {"auto-unplugged", {"auto", image, "--range", "0", "4"},
         [](SimulatedChip& chip) {
             OldFirmwareChip(chip);
             chip.UnplugAfter(40);
         }},
        {"program-not-answering", {"program", image},
         [](SimulatedChip& chip) {
             SessionChip(chip);
             chip.WedgeFromCall(30);
         }},
        {"read-flash", {"read-flash", "{out}/flash.bin"}, ImageChip},
        {"chip-id", {"chip-id"}, SessionChip},
        {"status", {"status"}, SessionChip},
        {"write-status", {"write-status", "00"}, OldFirmwareChip},
        {"erase", {"erase", "--range", "0", "4"}, ImageChip},
        {"blank", {"blank", image}, SessionChip},
        {"program", {"program", image}, SessionChip},
        {"verify", {"verify", image}, ImageChip},
        {"reg-read", {"reg", "read", "2A"}, SessionChip},
        {"reg-write", {"reg", "write", "2A", "5C"}, SessionChip},
        {"reg-dump", {"reg", "dump"}, SessionChip},
        {"reg-bank", {"reg", "bank", "0D"}, SessionChip},
        {"i2c-read", {"i2c", "read", "20", "05", "4"}, SessionChip},
        {"i2c-write", {"i2c", "write", "20", "05", "5A", "5B"}, SessionChip},
        {"i2c-raw-write", {"i2c", "raw-write", "60", "--cmd", "12,30", "--data", "FF"}, SessionChip},
        {"i2c-raw-read", {"i2c", "raw-read", "60", "--cmd", "12", "--count", "2"}, SessionChip},
        {"param-read", {"param", "read"}, SessionChip},
        {"param-set", {"param", "set", "--mclk", "512"}, SessionChip},
        {"param-vid", {"param", "vid", "1234"}, SessionChip},
        {"param-pid", {"param", "pid", "4321"}, SessionChip},
        {"param-string", {"param", "string", "2", "Quorvel USB Audio Bridge"}, SessionChip},
        {"info", {"info"}, SessionChip},
        {"hid", {"hid", "play"}, SessionChip},
        // The commands that work on files alone: their recordings hold no call.
        {"checksum", {"checksum", image}, SessionChip},
        {"gen-bin", {"gen-bin", image, "{out}/new.bin", "--vid", "1234"}, SessionChip},
    };
    return sessions;
}
