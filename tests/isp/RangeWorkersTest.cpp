// The single flash operations and their workers against the simulated sim->

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "IspFixture.h"
#include "isp/FlashErase.h"
#include "isp/IspOperations.h"
#include "isp/RangeWorkers.h"

namespace {

// Each test starts with the device open and in ISP mode, so the workers can be called directly.
class RangeWorkersTest : public IspFixture {
protected:
    void SetUp() override {
        IspFixture::SetUp();
        // The workers run with the handle open, in ISP mode.
        gDevice.OpenDevice();
        SetIspMode(true);
        // Clearing the log after opening and entering ISP mode keeps those setup requests out of
        // every count a test makes.
        sim->ClearLog();
    }
    // Fetches of 64-byte blocks, by address of their read command.
    std::vector<uint32_t> BlockReads() const {
        std::vector<uint32_t> out;
        // Only 0x81 requests with a 4-byte payload starting 0x03 count, and bytes 1 to 3 give the
        // address high byte first: {0x03, 0x00, 0x01, 0x00} gives 0x100.
        for (const SimRequest& r : Requests(0x81))
            if (r.data.size() == 4 && r.data[0] == 0x03)
                out.push_back(uint32_t(r.data[1]) << 16 | uint32_t(r.data[2]) << 8 | r.data[3]);
        return out;
    }
};

TEST_F(RangeWorkersTest, SectorEraseOfAssignedRange) {
    struct Case {
        uint32_t startKb, sizeKb;
        size_t sectors;
    };
    // Each case gives a range start, a size and how many erases it must cost. 32 KB at 32 KB
    // covers eight 0x1000 sectors, a zero size erases none, and 4 KB at 64 KB is one sector.
    for (const Case& c : {Case{32, 32, 8}, Case{0, 0, 0}, Case{64, 4, 1}}) {
        sim->ClearLog();
        SetRange(true, c.startKb, c.sizeKb);
        // The flag is reset for each case so a failure left by an earlier case cannot show here;
        // it must still be false afterwards.
        gIspFail = false;
        EXPECT_TRUE(EraseFlash(EraseMode::AssignedSectors, report));
        EXPECT_FALSE(gIspFail);
        const auto erases = FlashCommands(0x20);
        ASSERT_EQ(erases.size(), c.sectors);
        const auto enables = FlashCommands(0x06);
        // Every erase must be preceded by its own write enable, so the two counts match.
        EXPECT_EQ(enables.size(), c.sectors);
        for (size_t i = 0; i < c.sectors; ++i) {
            // The i-th erase is at start plus i sectors: for 32 KB at 32 KB and i = 3 that is
            // 0x8000 + 0x3000 = 0xB000. Only bytes 1 and 2 are checked, since these sector
            // addresses end in a zero byte.
            const uint32_t a = c.startKb * 1024 + uint32_t(i) * 0x1000;
            EXPECT_EQ(erases[i].data[1], uint8_t(a >> 16));
            EXPECT_EQ(erases[i].data[2], uint8_t(a >> 8));
        }
    }
    // The last message comes from the final case, whose first sector 0x10000 has 0x01 as its high
    // byte.
    EXPECT_EQ(report.infos.back().rfind("Flash Sector Erase: 0x 01", 0), 0u) << report.infos.back();
}

TEST_F(RangeWorkersTest, ChipEraseShowsStatusAndDots) {
    // Zeroing the whole flash first means every byte must have turned to 0xFF before the check
    // below passes.
    sim->Flash().Contents().assign(sim->Flash().Size(), 0);
    EXPECT_TRUE(EraseFlash(EraseMode::WholeChip, report));
    EXPECT_TRUE(std::all_of(sim->Flash().Contents().begin(), sim->Flash().Contents().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(report.statusTexts.back(), "Status Register: 0x00");
    // A datasheet chip erase takes seconds: the dots must have appeared and wrapped.
    EXPECT_NE(std::find(report.infos.begin(), report.infos.end(), "Flash Erase All ."),
              report.infos.end());
}

TEST_F(RangeWorkersTest, BlankCheckOfEmptyImageLooksAtOneByte) {
    // With an empty image, only the block at address 0 is fetched and only its first byte is
    // judged, so this zero must not fail the check.
    sim->Flash().Contents()[1] = 0x00;  // beyond the start byte: not examined
    gImageLength = 0;
    EXPECT_TRUE(BlankCheckRange(0, 0, report));
    EXPECT_EQ(BlockReads(), std::vector<uint32_t>{0});
}

TEST_F(RangeWorkersTest, BadByteFailsAfterThreeReadsOfItsBlock) {
    // Byte 0x123 lies in the 64-byte block at 0x100. That block is fetched three times before the
    // check gives up, and the failure names the byte itself.
    sim->Flash().Contents()[0x000123] = 0x00;
    EXPECT_FALSE(BlankCheckRange(0, 0x1000, report));
    const auto reads = BlockReads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0x100u), 3);
    EXPECT_EQ(report.LastInfo(), "Blanking Fail at 0x000123");
}

TEST_F(RangeWorkersTest, UnreadableBlockFailsAtItsOwnAddress) {
    // With no count given, every fetch of the block at 0x200 fails, so the failure names the
    // block's start address.
    sim->FailRequestsMatching([](const SimRequest& r) {
        return r.setup.bRequest == 0x81 && r.data.size() == 4 && r.data[2] == 0x02;  // 0x000200
    });
    EXPECT_FALSE(BlankCheckRange(0, 0x400, report));
    EXPECT_EQ(report.LastInfo(), "Blanking Fail at 0x000200");
}

TEST_F(RangeWorkersTest, BlockThatFailsOnceThenPassesLetsTheCheckGoOn) {
    // Only the first 64-byte fetch fails. The block at 0 is read again and passes, then the block
    // at 64 covers bytes 64 to 99, giving reads {0, 0, 64}.
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x82 && r.length == 64; }, 1);
    EXPECT_TRUE(BlankCheckRange(0, 100, report));  // a passing last, partial block
    EXPECT_EQ(BlockReads(), (std::vector<uint32_t>{0, 0, 64}));
}

TEST_F(RangeWorkersTest, ProgramLayoutWith32BytePages) {
    sim->Flash().SetJedecId(0xC2, 0x22, 0x13);
    // With 32-byte pages, 100 bytes make four pages at 0, 32, 64 and 96. The last page holds only
    // 4 image bytes and is padded with 0xFF.
    gPageSize = 32;
    const auto image = Pattern(100);
    LoadImage(image);
    EXPECT_TRUE(ProgramRange(0, 100, report));
    const auto pages = PageData();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(report.addresses, (std::vector<std::string>{"0x000000", "0x000020", "0x000040",
                                                          "0x000060"}));
    std::vector<uint8_t> last(image.begin() + 96, image.end());
    last.resize(32, 0xFF);
    EXPECT_EQ(pages[3].data, last);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), sim->Flash().Contents().begin()));
}

TEST_F(RangeWorkersTest, ErasedPagesAreSkippedEntirely) {
    std::vector<uint8_t> image(768, 0xFF);
    // With 256-byte pages, byte 600 lies in the third page (512 to 767). The two all-0xFF pages
    // cost no write enable, no program and no status read.
    image[600] = 0x12;  // only the third page holds data
    LoadImage(image);
    EXPECT_TRUE(ProgramRange(0, 768, report));
    EXPECT_EQ(PageData().size(), 1u);
    EXPECT_EQ(FlashCommands(0x06).size(), 1u);
    EXPECT_EQ(Requests(0x81).size(), 1u) << "one status read, for the one page sent";
    EXPECT_EQ(sim->Flash().Contents()[600], 0x12);
}

TEST_F(RangeWorkersTest, VerifyWithAssignedRangeComparesAtTheRangeStart) {
    const auto image = Pattern(300);
    LoadImage(image);
    SetRange(true, 64, 32);
    // The image is placed at the 64 KB range start, so the verify must compare there. The failure
    // below names the flash address 0x010007, not the image offset 7.
    std::copy(image.begin(), image.end(), sim->Flash().Contents().begin() + 0x10000);
    EXPECT_TRUE(RunVerify(true, report));
    EXPECT_EQ(report.LastInfo(), "Verifying Success");
    sim->Flash().Contents()[0x10000 + 7] ^= 0xFF;
    EXPECT_FALSE(RunVerify(true, report));
    EXPECT_EQ(report.LastInfo(), "Verifying Fail at 0x010007");
}

TEST_F(RangeWorkersTest, ReadBackSavesExactly128K) {
    auto& flash = sim->Flash().Contents();
    // The i * 7 pattern wraps in a byte, so neighbouring bytes differ and any shift in the saved
    // file would show.
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = uint8_t(i * 7);
    EXPECT_TRUE(RunReadBack(report));
    EXPECT_EQ(report.LastInfo(), "Read Flash content Success");
    const auto dir = std::filesystem::path(::testing::TempDir()) / "readback";
    std::filesystem::create_directories(dir);
    const auto file = (dir / "flash.bin").string();
    ASSERT_TRUE(SaveReadBackImage(file, 0x20000));
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(saved.size(), 131072u);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), flash.begin()));
    std::string error;
    // The folder "missing" is never created, so the save must fail and put a reason in error.
    EXPECT_FALSE(SaveReadBackImage((dir / "missing" / "x.bin").string(), 0x20000, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(RangeWorkersTest, ReadBackOfAnUnstableBlockFails) {
    auto& flash = sim->Flash().Contents();
    for (size_t i = 0; i < flash.size(); ++i) flash[i] = uint8_t(i * 7 + 1);
    // The second read of the block at 0x40 never arrives, so the two copies disagree.
    int fetches = 0;
    // Fetches 1 and 2 read block 0 twice and agree. From fetch 4 on, every even fetch fails, so
    // block 0x40's second copy is lost.
    sim->FailRequestsMatching([&](const SimRequest& r) {
        if (r.setup.bRequest != 0x82 || r.length != 64) return false;
        ++fetches;
        return fetches >= 4 && fetches % 2 == 0;
    });
    EXPECT_FALSE(RunReadBack(report));
    EXPECT_EQ(report.LastInfo(), "Verifying Fail at 0x000040");
    // Byte 0x80 lies past the failed block and must still hold 0x5A. Byte 0x3F, the last byte of
    // the block that passed, must match the flash.
    EXPECT_EQ(gReadBackImage[0x80], 0x5A) << "bytes never read";
    EXPECT_EQ(gReadBackImage[0x3F], flash[0x3F]);
}

// Every byte of the range ends erased, also where the range starts or ends inside a
// sector: the sector holding its last partial kilobytes is erased too.
TEST_F(RangeWorkersTest, SectorEraseClearsEveryByteOfARangeThatEndsInsideASector) {
    const struct {
        uint32_t startKb, sizeKb;
    } cases[] = {{64, 6}, {2, 4}, {1, 1}, {60, 5}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.startKb) + " KB + " + std::to_string(c.sizeKb) + " KB");
        std::vector<uint8_t>& flash = sim->Flash().Contents();
        // The flash is zeroed for each case, so any byte left unerased shows as something other
        // than 0xFF.
        std::fill(flash.begin(), flash.end(), 0x00);
        SetRange(true, c.startKb, c.sizeKb);
        gIspFail = false;
        EXPECT_TRUE(EraseFlash(EraseMode::AssignedSectors, report));
        const auto first = flash.begin() + c.startKb * 1024;
        const auto end = first + c.sizeKb * 1024;
        const auto unerased = std::find_if(first, end, [](uint8_t b) { return b != 0xFF; });
        EXPECT_TRUE(unerased == end) << "byte at " << std::hex << (unerased - flash.begin()) << " not erased";
    }
}

}  // namespace
