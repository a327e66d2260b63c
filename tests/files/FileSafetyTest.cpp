// What the tool does with paths that are not plain files: written files replace their
// target safely (or are written in place into devices and FIFOs), read program files must
// be regular and of a sane size.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "FileTestSupport.h"
#include "files/FlashImage.h"
#include "files/ProgramFile.h"
#include "files/ReplaceFile.h"

namespace fs = std::filesystem;

namespace {

class FileSafetyTest : public FilesTest {
protected:
    // Passes the text's bytes to WriteFileReplacing; on failure it returns false and error holds
    // the reason.
    bool Write(const std::string& name, const std::string& text, std::string& error) {
        return WriteFileReplacing(name, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                  error);
    }
    TempDir dir;
};

TEST_F(FileSafetyTest, ReplacedFileKeepsItsPermissionBits) {
    const std::string target = dir.Write("backup.bin", "old");
    // 0600 is not a default mode, so finding only owner read and write afterwards shows the
    // replacement took the old file's bits.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::string error;
    ASSERT_TRUE(Write(target, "new", error)) << error;
    EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The single entry is backup.bin itself: the write leaves no temporary file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1)
        << "no temporary file is left behind";
}

TEST_F(FileSafetyTest, SymbolicLinkStaysALinkAndItsTargetIsReplaced) {
    const std::string target = dir.Write("real.bin", "old");
    const std::string link = dir.File("link.bin");
    // The link target is relative and resolved against the link's folder, so the link points at
    // real.bin.
    fs::create_symlink("real.bin", link);
    std::string error;
    ASSERT_TRUE(Write(link, "new", error)) << error;
    // The link is written through, not replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadAll(target), (Bytes{'n', 'e', 'w'}));
}

TEST_F(FileSafetyTest, DanglingSymbolicLinkGetsItsTargetCreated) {
    fs::create_directories(dir.Path() / "out");
    const std::string link = dir.File("link.bin");
    fs::create_symlink("out/new.bin", link);  // relative to the link's folder
    std::string error;
    ASSERT_TRUE(Write(link, "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadAll(dir.File("out/new.bin")), (Bytes{'n', 'e', 'w'}));
    // out holds only new.bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "out"), fs::directory_iterator{}), 1);
}

// A file size limit makes the write fail part way, as a full disk does: the old file
// stays whole and the temporary file goes.
TEST_F(FileSafetyTest, WriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    const std::string target = dir.Write("backup.bin", "old");
    // SIGXFSZ is ignored so that going over the file size limit makes the write call fail instead
    // of ending the test process.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    // 4096 bytes is well under the 65536-byte write below, so the write fails part way.
    limit.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    // The write is the only step run under the limit. The old limit and handler are put back at
    // once, before any check could end the test, so later tests are not limited.
    const bool written = Write(target, std::string(65536, 'x'), error);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(target), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator{}), 1)
        << "no temporary file is left behind";
}

TEST_F(FileSafetyTest, DevicesAndFifosAreWrittenInPlaceNeverReplaced) {
    std::string error;
    // /dev/null must be written into and still be a character device afterwards, not swapped for a
    // regular file.
    ASSERT_TRUE(Write("/dev/null", "anything", error)) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader is there first, so the write does not wait for one.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Write(fifo, "through", error)) << error;
    char got[16] = {};
    // 7 is the length of "through". got is zero-filled and larger than that, so STREQ finds its
    // terminator.
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    ::close(reader);
    // The FIFO is still a FIFO after the write.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(FileSafetyTest, FolderIsRefused) {
    std::string error;
    // A folder is refused with "is a folder" in the error and left in place.
    EXPECT_FALSE(Write(dir.Path().string(), "x", error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir.Path()));
}

TEST_F(FileSafetyTest, ProgramFilesMustBeRegularAndOfSaneSize) {
    const std::string fifo = dir.File("firmware.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.File("zero.hex");
    // The link is followed to a device, so it too counts as not a regular file.
    fs::create_symlink("/dev/zero", zero);
    // 17 MiB of text that would otherwise be read whole.
    const std::string huge = dir.Write("huge.hex", std::string((size_t{17} << 20), '\n'));
    struct Case {
        std::string name;
        const char* reason;
    } cases[] = {
        {fifo, "is not a regular file"},  // would wait for a writer for ever
        {zero, "is not a regular file"},  // would never end
        {huge, "is too large"},
    };
    // This link is read through ReadBinaryFile directly, so the binary reader's own check of the
    // file kind is tested apart from LoadProgramFile.
    fs::create_symlink("/dev/zero", dir.File("zero.bin.link"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramFileLoad load = LoadProgramFile(c.name);
        EXPECT_FALSE(load.ok);
        EXPECT_FALSE(gProgramFileReady);
        // Starts-with test on the reason; each case also clears the ready flag.
        EXPECT_EQ(load.reason.rfind(c.reason, 0), 0u) << load.reason;
    }
    const ProgramFileLoad device = ReadBinaryFile(dir.File("zero.bin.link"));
    EXPECT_EQ(device.reason, "is not a regular file");
}

// Names ending in .ihx count as Intel HEX, in either case.
TEST_F(FileSafetyTest, IhxNamesAreReadAsIntelHex) {
    const std::string name =
        dir.Write("firmware.ihx", DataRecord(0x0010, {0x12, 0x34}) + "\n" + EndRecord() + "\n");
    const ProgramFileLoad load = LoadProgramFile(name);
    ASSERT_TRUE(load.ok) << load.message;
    // The length counts from offset 0: 0x10 + 2 bytes = 0x12.
    EXPECT_EQ(load.length, 0x12u);
    EXPECT_EQ(gFlashImage[0x10], 0x12);
    EXPECT_EQ(ProgramFileTypeOf("FIRMWARE.IHX"), ProgramFileType::Hex);
}

}  // namespace
