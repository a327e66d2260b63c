/*
 * Parses Intel HEX text line by line into a caller's image buffer. Run erases the buffer and
 * splits the text into lines. Record checks each line's digits, length and checksum, then
 * dispatches on the record type. Data stores bytes at the addresses that Addressing derives from
 * the last extended address record. The first failure is recorded in result_ and stops the parse.
 * Success needs at least one data byte and an end-of-file record.
 */
#include "files/IntelHex.h"

#include <cstring>

#include "files/FlashImage.h"

namespace {

// A record's byte count is one byte, so at most 255 data bytes plus five fixed bytes ever reach
// the buffer.
constexpr size_t kMaxRecordBytes = 5 + 255;  // count, address (2), type, data, checksum

bool IsLineEndBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Digit values by character, 0xFF for a character that is not a hexadecimal digit. A table
// instead of comparisons: random data makes the digit/letter branches unpredictable, and
// this loop is where a HEX file's load time goes.
struct HexDigitTable {
    uint8_t value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c) value[c] = 0xFF;
        for (int d = 0; d < 10; ++d) value['0' + d] = static_cast<uint8_t>(d);
        for (int d = 0; d < 6; ++d) {
            value['A' + d] = static_cast<uint8_t>(10 + d);
            value['a' + d] = static_cast<uint8_t>(10 + d);
        }
    }
};
constexpr HexDigitTable kHexDigits;

uint8_t HexValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

std::string TwoHexDigits(unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

// The address state that the extended address records set.
struct Addressing {
    uint32_t base = 0;
    bool segmented = false;  // offsets wrap within 64 KB under a segment address

    // 64-bit, so that a linear address near 4 GB cannot wrap back into the image.
    uint64_t ByteAddress(uint32_t offset, uint32_t index) const {
        // Segment example: base 0x10000, offset 0xFFFF, index 2 gives 0x10000 + 1 = 0x10001.
        // Linear example: base 0x30000, offset 0xFFFF, index 1 gives 0x40000, which Data then
        // rejects as beyond the image.
        return segmented ? uint64_t{base} + ((offset + index) & 0xFFFF)
                         : uint64_t{base} + offset + index;
    }
};

class HexParser {
public:
    explicit HexParser(uint8_t* image) : image_(image) {}

    IntelHexParse Run(std::string_view text) {
        // Bytes that no record sets read as erased flash.
        std::memset(image_, 0xFF, kFlashImageSize);
        size_t pos = 0;
        while (pos < text.size() && !endOfFile_) {
            // Counted for blank lines too, so a reported line number matches the file's own line.
            ++line_;
            const size_t newline = text.find('\n', pos);
            const size_t stop = newline == std::string_view::npos ? text.size() : newline;
            std::string_view lineText = text.substr(pos, stop - pos);
            // For a last line without a newline, pos becomes size + 1 and the loop ends.
            pos = stop + 1;
            while (!lineText.empty() && IsLineEndBlank(lineText.back())) lineText.remove_suffix(1);
            if (lineText.empty()) continue;
            if (!Record(lineText)) return result_;
        }
        if (!anyData_) {
            result_.noData = true;
            return Fail(0, "holds no data");
        }
        // Without its last record a file cut at a line boundary would load as a shorter,
        // well-formed image, and part of a firmware would be programmed and verified.
        if (!endOfFile_) return Fail(0, "has no end-of-file record (the file may be cut short)");
        result_.ok = true;
        result_.length = end_;
        return result_;
    }

private:
    IntelHexParse Fail(uint32_t line, std::string reason) {
        result_.ok = false;
        result_.line = line;
        result_.reason = std::move(reason);
        return result_;
    }
    bool Reject(std::string reason) {
        Fail(line_, std::move(reason));
        return false;
    }

    bool Record(std::string_view lineText) {
        if (lineText.front() != ':') return Reject("text outside a record");
        const std::string_view digits = lineText.substr(1);
        uint8_t invalid = 0;
        // Each digit's value has a zero high nibble; a non-digit's 0xFF gives 0xF0. One pass over
        // the line thus tells whether any character is bad.
        for (const char c : digits) invalid |= HexValue(c) & 0xF0;
        if (invalid != 0) {
            size_t i = 0;
            while (HexValue(digits[i]) != 0xFF) ++i;
            return Reject("a character that is not a hexadecimal digit at column " +
                          std::to_string(i + 2));
        }
        // Ten digits hold count, address, type and checksum. Checking this first keeps
        // Byte(digits, 0) within the text.
        if (digits.size() < 10) return Reject("record cut short");
        const size_t count = Byte(digits, 0);
        // For example, count 0x10 expects 2 * (16 + 5) = 42 digits.
        const size_t expected = 2 * (count + 5);
        if (digits.size() < expected) return Reject("record cut short");
        if (digits.size() > expected) return Reject("record too long");

        uint8_t bytes[kMaxRecordBytes];
        unsigned sum = 0;
        for (size_t i = 0; i < count + 5; ++i) {
            bytes[i] = Byte(digits, i);
            sum += bytes[i];
        }
        // All bytes, checksum included, must add to 0 modulo 256.
        if ((sum & 0xFF) != 0) return Reject("wrong record checksum");

        const uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
        const uint8_t type = bytes[3];
        const uint8_t* data = bytes + 4;
        switch (type) {
            case 0x00: return Data(offset, data, count);
            case 0x01:
                if (count != 0) return Reject("wrong byte count for an end-of-file record");
                endOfFile_ = true;
                return true;
            case 0x02:
            case 0x04: {
                if (count != 2) return Reject("wrong byte count for an address record");
                const uint32_t value = (uint32_t{data[0]} << 8) | data[1];
                addressing_.segmented = type == 0x02;
                // A type 04 value 0x0003 gives base 0x30000; a type 02 value 0x1000 gives 0x10000.
                // Each record also switches the wrap mode.
                addressing_.base = addressing_.segmented ? value << 4 : value << 16;
                return true;
            }
            case 0x03:
            case 0x05:
                // Only the byte count is checked; the start address itself is dropped.
                if (count != 4) return Reject("wrong byte count for a start address record");
                return true;
            default: return Reject("unknown record type " + TwoHexDigits(type));
        }
    }

    bool Data(uint32_t offset, const uint8_t* data, size_t count) {
        if (count == 0) {
            // An empty data record still reaches its address, as its end address.
            const uint64_t at = uint64_t{addressing_.base} + offset;
            // Uses > rather than >=: an end address equal to the image size is a valid length,
            // though no byte lands there. anyData_ stays unset, so a text of only empty records
            // still counts as no data.
            if (at > kFlashImageSize) return Reject("data beyond 256 KB");
            Raise(static_cast<uint32_t>(at));
            return true;
        }
        for (size_t i = 0; i < count; ++i) {
            const uint64_t at = addressing_.ByteAddress(offset, static_cast<uint32_t>(i));
            // Checked byte by byte, so bytes before the first out-of-range one are already written
            // when the record is rejected.
            if (at >= kFlashImageSize) return Reject("data beyond 256 KB");
            image_[at] = data[i];
            // The length is the highest end address, so gaps below it are included and stay 0xFF.
            Raise(static_cast<uint32_t>(at + 1));
        }
        anyData_ = true;
        return true;
    }

    void Raise(uint32_t end) {
        if (end > end_) end_ = end;
    }

    static uint8_t Byte(std::string_view digits, size_t index) {
        // Only called after Record has validated every digit, so both nibbles are 0 to 15.
        return static_cast<uint8_t>((HexValue(digits[2 * index]) << 4) | HexValue(digits[2 * index + 1]));
    }

    uint8_t* image_;
    IntelHexParse result_;
    Addressing addressing_;
    uint32_t line_ = 0;
    // Never lowered, so records out of address order or overlapping cannot shrink the length.
    uint32_t end_ = 0;
    bool anyData_ = false;
    bool endOfFile_ = false;
};

}  // namespace

IntelHexParse ParseIntelHex(std::string_view text, uint8_t* image) {
    return HexParser(image).Run(text);
}
