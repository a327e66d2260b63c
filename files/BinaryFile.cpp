/*
 * Loads a binary program file into the flash image. The file is read whole and refused when it is
 * longer than kFlashImageSize. It is then laid over an erased (0xFF) scratch buffer, and
 * ReplaceImage gets the buffer with the file's own length.
 */
#include "files/BinaryFile.h"

#include <cstring>
#include <vector>

#include "files/FileBytes.h"
#include "files/FlashImage.h"

ProgramFileLoad ReadBinaryFile(const std::string& name) {
    // A longer file would load its first 256 KB and program a firmware without its end.
    const FileBytes file = ReadFileBytes(name, kFlashImageSize, BeyondLimit::Refuse);
    if (file.status == FileBytes::TooLarge)
        return ProgramFileFailed(name, ProgramFileError::TooLarge, "is larger than the 256 KB image");
    if (auto failure = ProgramFileUnreadable(name, file)) return *failure;

    static std::vector<uint8_t> image(kFlashImageSize);
    // Erased on every call, because the static buffer still holds the previous load's bytes past
    // this file's end.
    std::memset(image.data(), 0xFF, kFlashImageSize);
    std::memcpy(image.data(), file.bytes.data(), file.bytes.size());
    const auto length = static_cast<uint32_t>(file.bytes.size());
    return ProgramFileLoaded(length, ReplaceImage(image.data(), length));
}
