// Intel HEX program files: the records honoured, the layout they give, and the files
// that are rejected with their line number and load nothing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FileTestSupport.h"
#include "files/FlashImage.h"
#include "files/HexFile.h"

namespace {

// Every Load writes image.hex afresh and reads it, so messages always name that one file.
class HexFileTest : public FilesTest {
protected:
    ProgramFileLoad Load(const std::string& text) { return ReadHexFile(dir.Write("image.hex", text)); }
    // Seq(16, 0x01) gives 0x01..0x10; the uint8_t cast wraps values past 0xFF back to 0.
    static Bytes Seq(size_t size, uint8_t first) {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
        return bytes;
    }
    // Checks that each byte outside [from, to) is 0xFF, stopping at the first that is not.
    static void ExpectErasedExcept(uint32_t from, uint32_t to) {
        for (uint32_t i = 0; i < kFlashImageSize; ++i) {
            if (i < from || i >= to) {
                ASSERT_EQ(gFlashImage[i], 0xFF) << "offset " << i;
            }
        }
    }
};

TEST_F(HexFileTest, SixteenBytesAtOneHundredCountTheLeadingErasedBytes) {
    const Bytes data = Seq(16, 0x01);
    const ProgramFileLoad load = Load(DataRecord(0x0100, data) + "\n" + EndRecord() + "\n");
    ASSERT_TRUE(load.ok) << load.message;
    // The length runs from offset 0 to the last data byte: 0x100 + 16 = 0x110.
    EXPECT_EQ(gImageLength, 0x110u);
    EXPECT_EQ(load.length, 0x110u);
    // The 256 erased bytes before the data count in the sum. 256 × 0xFF = 0xFF00, and 1+…+16 =
    // 0x88, giving 0xFF88.
    EXPECT_EQ(load.checksum, static_cast<uint16_t>(256 * 0xFF + Sum16(data.data(), 16)));
    EXPECT_EQ(0, std::memcmp(gFlashImage + 0x100, data.data(), 16));
    ExpectErasedExcept(0x100, 0x110);
}

TEST_F(HexFileTest, RecordsWithinSixtyFourKilobytesLoadAtTheirAddresses) {
    // Lower-case digits, CRLF line ends, blank lines and trailing blanks; overlapping
    // records (the later wins) and a record running past 0xFFFF, which without an address
    // record continues above 64 KB.
    const std::string text = DataRecord(0x0000, {0x11, 0x22, 0x33, 0x44}) + "\r\n\r\n" +
                             DataRecord(0x0002, {0xAA}) + "  \t\r\n" +
                             "\n" + DataRecord(0xFFF8, Seq(16, 0x80)) + "\r\n" +
                             EndRecord() + "\r\n";
    // Lower-casing changes every hex digit and leaves ':', blanks and line ends as they are.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const ProgramFileLoad load = Load(lower);
    ASSERT_TRUE(load.ok) << load.message;
    // The last record starts at 0xFFF8 with 16 bytes, so it ends at 0x10007 and the length is
    // 0x10008. The byte at 0x10007 is 0x80 + 15 = 0x8F.
    EXPECT_EQ(gImageLength, 0x10008u);
    EXPECT_EQ(gFlashImage[0], 0x11);
    // The later one-byte record at 2 replaces 0x33 and leaves 0x44 at 3.
    EXPECT_EQ(gFlashImage[2], 0xAA);
    EXPECT_EQ(gFlashImage[3], 0x44);
    EXPECT_EQ(gFlashImage[4], 0xFF);
    EXPECT_EQ(gFlashImage[0xFFF8], 0x80);
    EXPECT_EQ(gFlashImage[0x10007], 0x8F);
    EXPECT_EQ(gFlashImage[0x10008], 0xFF);
    EXPECT_EQ(load.checksum, Sum16(gFlashImage, 0x10008));
}

TEST_F(HexFileTest, AddressRecordsSelectTheUpperImage) {
    // A linear record gives the bits above 16, so 0x0001 means 0x10000, and the 16-bit offset runs
    // on past 0xFFFF. A segment record gives value × 16, so 0x1000 also means 0x10000, but its
    // offset wraps within 16 bits: 0xFFF8 + 8 lands at 0x10000. The length is the highest written
    // offset plus one. A linear 0000 coming after a segment record sets the base back to 0.
    struct Case {
        const char* what;
        std::string text;
        uint32_t at;       // where the data record's first byte lands
        uint32_t wrapAt;   // where its ninth byte lands
        uint32_t length;
    } cases[] = {
        {"linear 0001", LinearRecord(0x0001) + "\n" + DataRecord(0x0000, Seq(16, 1)), 0x10000,
         0x10008, 0x10010},
        {"linear 0003 near the top", LinearRecord(0x0003) + "\n" + DataRecord(0xFFF0, Seq(16, 1)),
         0x3FFF0, 0x3FFF8, 0x40000},
        {"linear offsets run on", LinearRecord(0x0001) + "\n" + DataRecord(0xFFF8, Seq(16, 1)),
         0x1FFF8, 0x20000, 0x20008},
        {"segment 1000", SegmentRecord(0x1000) + "\n" + DataRecord(0x0010, Seq(16, 1)), 0x10010,
         0x10018, 0x10020},
        {"segment offsets wrap", SegmentRecord(0x1000) + "\n" + DataRecord(0xFFF8, Seq(16, 1)),
         0x1FFF8, 0x10000, 0x20000},
        {"linear 0000 after a segment", SegmentRecord(0x2000) + "\n" + LinearRecord(0x0000) +
         "\n" + DataRecord(0x0020, Seq(16, 1)), 0x20, 0x28, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramFileLoad load = Load(c.text + "\n" + EndRecord() + "\n");
        ASSERT_TRUE(load.ok) << load.message;
        EXPECT_EQ(gFlashImage[c.at], 0x01);
        EXPECT_EQ(gFlashImage[c.wrapAt], 0x09);
        EXPECT_EQ(gImageLength, c.length);
        // The address record is no data: the image start stays erased.
        EXPECT_EQ(gFlashImage[0], 0xFF);
        EXPECT_EQ(gFlashImage[1], 0xFF);
        EXPECT_EQ(load.checksum, Sum16(gFlashImage, c.length));
    }
}

TEST_F(HexFileTest, EndOfFileStopsAndStartAddressesAreIgnored) {
    // Type 03 and 05 records carry start addresses and load nothing. Everything after the end
    // record is ignored, even text that is no record.
    const std::string text = HexRecord(0x03, 0, {0x00, 0x00, 0x12, 0x34}) + "\n" +
                             HexRecord(0x05, 0, {0x00, 0x00, 0x01, 0x00}) + "\n" +
                             DataRecord(0x0000, {0x5A}) + "\n" + EndRecord() + "\n" +
                             DataRecord(0x0100, {0x01}) + "\ntrailing text after the end\n";
    const ProgramFileLoad load = Load(text);
    ASSERT_TRUE(load.ok) << load.message;
    // Only the one byte at 0 loads, so the length is 1 and the checksum 0x5A.
    EXPECT_EQ(gImageLength, 1u);
    EXPECT_EQ(load.checksum, 0x005A);
    ExpectErasedExcept(0, 1);
}

TEST_F(HexFileTest, MalformedFilesAreRejectedWithTheirLineAndLoadNothing) {
    // A 32-byte image of 0x40..0x5F is loaded first. Every rejected file below must leave it byte
    // for byte.
    ASSERT_TRUE(Load(DataRecord(0x0000, Seq(32, 0x40)) + "\n" + EndRecord() + "\n").ok);
    const Bytes before(gFlashImage, gFlashImage + kFlashImageSize);

    const std::string good = DataRecord(0x0000, Seq(16, 0x10));
    std::string badSum = DataRecord(0x0010, Seq(16, 0x20));
    // Changing the last digit of the checksum field makes the record checksum wrong while every
    // character stays a hex digit.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    std::string badDigit = DataRecord(0x0010, Seq(16, 0x20));
    // Index 15 is column 16 counting from 1, which the reason reports.
    badDigit[15] = 'G';
    const std::string full = DataRecord(0x0010, Seq(16, 0x20));

    struct Case {
        const char* what;
        std::string text;
        uint32_t line;
        std::string reasonStart;
    } cases[] = {
        {"wrong checksum", good + "\n" + badSum + "\n", 2, "wrong record checksum"},
        {"not a hex digit", good + "\n\n" + badDigit + "\n", 3,
         "a character that is not a hexadecimal digit at column 16"},
        {"cut short", good + "\n" + full.substr(0, full.size() - 2) + "\n", 2, "record cut short"},
        {"header cut short", ":1000\n", 1, "record cut short"},
        {"too long", good + "00\n", 1, "record too long"},
        {"split over two lines", full.substr(0, 20) + "\n" + full.substr(20) + "\n", 1,
         "record cut short"},
        {"unknown type", good + "\n" + HexRecord(0x06, 0, {}) + "\n", 2, "unknown record type 06"},
        {"address record of three bytes", HexRecord(0x04, 0, {0, 1, 2}) + "\n", 1,
         "wrong byte count for an address record"},
        {"end record with data", good + "\n" + HexRecord(0x01, 0, {0}) + "\n", 2,
         "wrong byte count for an end-of-file record"},
        {"text between records", good + "\n; comment\n", 2, "text outside a record"},
        {"leading blank", " " + good + "\n", 1, "text outside a record"},
        {"blank inside a record", good.substr(0, 9) + " " + good.substr(9) + "\n", 1,
         "a character that is not a hexadecimal digit"},
        {"data beyond 256 KB", good + "\n" + LinearRecord(0x0003) + "\n" +
         DataRecord(0xFFF8, Seq(16, 0)) + "\n", 3, "data beyond 256 KB"},
        {"upper address beyond 256 KB", LinearRecord(0x0004) + "\n" + DataRecord(0, {1}) + "\n",
         2, "data beyond 256 KB"},
        {"linear address near 4 GB", LinearRecord(0xFFFF) + "\n" + DataRecord(0xFFFF, {1, 2}) + "\n",
         2, "data beyond 256 KB"},
        {"0xFF byte after the records", good + "\n\xFF", 2, "text outside a record"},
        {"no data", EndRecord() + "\n", 0, "holds no data"},
        {"only an empty data record", DataRecord(0x0100, {}) + "\n", 0, "holds no data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramFileLoad load = Load(c.text);
        EXPECT_FALSE(load.ok);
        EXPECT_EQ(load.error, c.line == 0 ? ProgramFileError::NoData : ProgramFileError::Malformed);
        EXPECT_EQ(load.line, c.line);
        EXPECT_EQ(load.reason.rfind(c.reasonStart, 0), 0u) << load.reason;
        // With a line the message reads ", line N: reason"; without one, a single space separates
        // the quoted name and the reason.
        const std::string where = c.line == 0 ? " " : ", line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(load.message, "Program file \"" + dir.File("image.hex") + "\"" + where + load.reason);
        // The 32-byte length is kept as well as the bytes.
        EXPECT_EQ(gImageLength, 32u);
        EXPECT_EQ(0, std::memcmp(gFlashImage, before.data(), kFlashImageSize));
    }
}

// A file cut at a line boundary is a well-formed, shorter image but for its missing
// end-of-file record: it would program part of a firmware and verify it as a success.
TEST_F(HexFileTest, FileWithoutEndOfFileRecordIsRefusedAsCutShort) {
    // The good 32-byte image is loaded first so each refusal can be seen to keep it.
    ASSERT_TRUE(Load(DataRecord(0x0000, Seq(32, 0x40)) + "\n" + EndRecord() + "\n").ok);
    const Bytes before(gFlashImage, gFlashImage + kFlashImageSize);
    const std::string lines[] = {LinearRecord(0x0000), DataRecord(0x0000, Seq(16, 1)),
                                 DataRecord(0x0010, Seq(16, 2)), DataRecord(0x0020, Seq(16, 3))};
    std::string text;
    // Each pass adds one more line and loads the whole text so far, so every prefix of the file
    // cut at a line end is tried.
    for (const std::string& line : lines) {
        text += line + "\r\n";
        SCOPED_TRACE(text);
        const ProgramFileLoad load = Load(text);
        EXPECT_FALSE(load.ok);
        // The first prefix holds only the linear record; the 2 is its CRLF.
        if (text.size() == lines[0].size() + 2) {
            EXPECT_EQ(load.error, ProgramFileError::NoData);  // no data yet: that says more
            continue;
        }
        EXPECT_EQ(load.error, ProgramFileError::Malformed);
        EXPECT_EQ(load.reason, "has no end-of-file record (the file may be cut short)");
        EXPECT_NE(load.message.find("image.hex"), std::string::npos);
        EXPECT_EQ(0, std::memcmp(gFlashImage, before.data(), kFlashImageSize));
    }
    // The same lines plus an end record load, so every refusal came from the missing end alone.
    EXPECT_TRUE(Load(text + EndRecord() + "\n").ok) << "the whole file loads";
}

}  // namespace
