/*
 * Converts a command-line argument to Latin-1. Utf8CodePoints decodes the text strictly.
 * Latin1FromArgument then keeps the raw bytes when the text is not UTF-8, or turns each code point
 * into one byte, refusing any above 0xFF.
 */
#include "cli/Latin1Text.h"

#include <cstdint>
#include <vector>

namespace {

// The code points of `text` when it is valid UTF-8 (shortest forms only), else nothing.
std::optional<std::vector<uint32_t>> Utf8CodePoints(const std::string& text) {
    std::vector<uint32_t> points;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte sets the sequence length; a continuation byte (10xxxxxx) or 0xF8 and above
        // gives 0, which rejects the text.
        const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                              : (lead & 0xF8) == 0xF0                 ? 4
                                                                      : 0;
        if (length == 0 || i + length > text.size()) return std::nullopt;
        // The mask keeps the lead's payload bits, e.g. length 2 masks with 0x7F >> 2 = 0x1F, five
        // bits.
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = point << 6 | (next & 0x3F);
        }
        // The smallest code point each length may encode; anything below is an overlong form, e.g.
        // C0 80 decodes to 0, under 0x80.
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points.push_back(point);
        i += length;
    }
    return points;
}

}  // namespace

std::optional<std::string> Latin1FromArgument(const std::string& text, std::string& why) {
    const std::optional<std::vector<uint32_t>> points = Utf8CodePoints(text);
    // Not UTF-8: the bytes are passed on unchanged.
    if (!points) return text;
    std::string latin1;
    size_t at = 0;  // byte offset of the current character in `text`
    for (const uint32_t point : *points) {
        // Re-derives the character's UTF-8 length so `at` tracks its bytes in `text` and a refused
        // character is quoted exactly as typed; this holds because only shortest forms got
        // through.
        const size_t length = point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
        if (point > 0xFF) {
            why = "holds '" + text.substr(at, length) +
                  "', which is not a Latin-1 character (the field keeps one byte a character)";
            return std::nullopt;
        }
        latin1 += static_cast<char>(point);
        at += length;
    }
    return latin1;
}
