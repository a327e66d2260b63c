/*
 * Keeps a working copy of a firmware image apart from gFlashImage, finds the parameter table in
 * it, patches the table and writes the copy out. LoadModifyImageFile reuses the program-file
 * readers and then restores the flash image they overwrote. FindParameterTable must run after each
 * load, because loading clears gTableFound and patching refuses a copy that has not been searched.
 * PatchParameterTable edits gModifyImage in place; WriteModifiedImage adds the file write.
 */
#include "files/ParameterTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "files/IntegerText.h"
#include "files/ProgramFile.h"
#include "files/ReplaceFile.h"

uint8_t gModifyImage[kFlashImageSize];
uint32_t gModifyLength = 0;
uint32_t gTableOffset = 0;
bool gTableFound = false;

namespace {

bool TableFits(uint32_t offset) {
    const uint32_t length = std::min(gModifyLength, kFlashImageSize);
    // The length test comes first so that length - kTableSize cannot wrap below zero. With length
    // 200, offset 23 is the last that fits (200 - 177).
    return length >= kTableSize && offset <= length - kTableSize;
}

void PatchString(uint32_t at, const std::string& text) {
    const size_t used = std::min<size_t>(text.size(), kTableStringSize);
    // The whole field is blanked before the copy, so a shorter text leaves no old characters
    // behind and a longer one is cut at 32 bytes.
    std::memset(gModifyImage + at, 0x20, kTableStringSize);
    std::memcpy(gModifyImage + at, text.data(), used);
}

void PatchWord(uint32_t at, int64_t value) {
    // High byte first, and only the low 16 bits are kept: 0x12345 is stored as 0x23 0x45.
    gModifyImage[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
    gModifyImage[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

TableWrite Failed(TableWriteError error, std::string message) {
    TableWrite write;
    write.error = error;
    write.message = std::move(message);
    return write;
}

}  // namespace

bool LoadModifyImage(const std::string& name) { return LoadModifyImageFile(name).ok; }

ProgramFileLoad LoadModifyImageFile(const std::string& name) {
    gTableFound = false;
    // The readers fill the flash image; it is put back afterwards, as it holds the program
    // file that the ISP page programs, which this load must not replace.
    const std::vector<uint8_t> programImage(gFlashImage, gFlashImage + kFlashImageSize);
    const uint32_t programLength = gImageLength;
    ProgramFileLoad load = ReadImageFile(name);
    if (load.ok) {
        // Copied only on success, so a rejected file leaves the working copy as it was.
        std::memcpy(gModifyImage, gFlashImage, gImageLength);
        gModifyLength = gImageLength;
    }
    std::memcpy(gFlashImage, programImage.data(), kFlashImageSize);
    gImageLength = programLength;
    return load;
}

bool FindParameterTable() {
    gTableOffset = 0;
    gTableFound = false;
    const uint32_t length = std::min(gModifyLength, kFlashImageSize);
    if (length < kTableSize) return false;
    // The first match wins, and only positions where all 177 bytes fit are tried.
    for (uint32_t p = 0; p <= length - kTableSize; ++p) {
        // Only the first kSignatureMatchLength bytes are compared, so later version characters may
        // differ.
        if (std::memcmp(gModifyImage + p, kTableSignature, kSignatureMatchLength) == 0) {
            gTableOffset = p;
            gTableFound = true;
            return true;
        }
    }
    return false;
}

TableValues CurrentTableValues() {
    const auto word = [](uint32_t at) {
        char text[8];
        // Two bytes as four uppercase hex digits: 0x04 0xD8 gives "04D8", which StrToIntHex reads
        // back unchanged.
        std::snprintf(text, sizeof text, "%02X%02X", gModifyImage[at], gModifyImage[at + 1]);
        return std::string(text);
    };
    TableValues values;
    const uint32_t t = gTableOffset;
    values.vid = word(t + kTableVidOffset);
    values.pid = word(t + kTablePidOffset);
    for (uint32_t i = 0; i < kTableStringCount; ++i) {
        const auto* at = reinterpret_cast<const char*>(gModifyImage + t + kTableStringOffset +
                                                       kTableStringSize * i);
        values.texts[i].assign(at, kTableStringSize);
    }
    return values;
}

std::string ShownTableText(const std::string& field) {
    // Built with an explicit length; a plain literal would end at the '\0' and leave out the zero
    // byte.
    const size_t end = field.find_last_not_of(std::string(" \0", 2));
    return end == std::string::npos ? std::string() : field.substr(0, end + 1);
}

std::string TableTextToPatch(const std::string& shown, const std::string& field) {
    // An unchanged edit gives back the field itself, keeping its original filler bytes; any edited
    // text is blank-filled by PatchString.
    return shown == ShownTableText(field) ? field : shown;
}

TableWrite PatchParameterTable(const std::string& vidText, const std::string& pidText,
                               const TableTexts& texts) {
    const uint32_t t = gTableOffset;
    // Both the search flag and the bounds for the current length are required before any byte is
    // touched.
    if (!gTableFound || !TableFits(t)) {
        return Failed(TableWriteError::NoTable, "No parameter table was found in the image");
    }
    for (uint32_t i = 0; i < kTableStringCount; ++i) {
        PatchString(t + kTableStringOffset + kTableStringSize * i, texts[i]);
    }
    const std::optional<int64_t> vid = StrToIntHex(vidText);
    if (!vid) return Failed(TableWriteError::InvalidInteger, InvalidHexIntegerMessage(vidText));
    PatchWord(t + kTableVidOffset, *vid);
    const std::optional<int64_t> pid = StrToIntHex(pidText);
    if (!pid) return Failed(TableWriteError::InvalidInteger, InvalidHexIntegerMessage(pidText));
    PatchWord(t + kTablePidOffset, *pid);

    TableWrite write;
    write.ok = true;
    // Summed over the whole working copy, not just the table.
    write.sum = ImageChecksum(gModifyImage, gModifyLength);
    return write;
}

TableWrite WriteModifiedImage(const std::string& saveName, const std::string& vidText,
                              const std::string& pidText, const TableTexts& texts,
                              const WriteStop& stop) {
    TableWrite write = PatchParameterTable(vidText, pidText, texts);
    if (!write.ok) return write;
    std::string error;
    if (!WriteFileReplacing(saveName, gModifyImage, gModifyLength, error, stop)) {
        return Failed(TableWriteError::WriteFailed, "Save failed: " + error);
    }
    return write;
}
