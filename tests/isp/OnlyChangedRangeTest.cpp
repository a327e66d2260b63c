// The update that changes only what differs, where a fault would touch bytes it must keep:
// a range that does not start at 0 or not on a sector, a range past the flash's end, a
// sector that does not erase, a page program that is refused.

#include <algorithm>
#include <string>

#include "IspFixture.h"
#include "isp/OnlyChangedRun.h"

namespace {

constexpr uint8_t kProtectBits = 0x1C;

class OnlyChangedRangeTest : public IspFixture {
protected:
    // A 256 KB flash holding a pattern, protected, and an image of `imageBytes`.
    void Prepare(uint32_t imageBytes) {
        sim->Flash().SetJedecId(0xC2, 0x20, 0x12);
        sim->Flash().Contents() = Pattern(0x40000, 5);
        sim->Flash().SetStatus(kProtectBits);
        image = Pattern(imageBytes, 21);
        LoadImage(image);
        sim->ClearLog();
    }
    OnlyChangedResult Run(uint32_t startKb, uint32_t sizeKb) {
        AutoOptions options;
        options.assignRange = true;
        options.startKb = startKb;
        options.sizeKb = sizeKb;
        before = sim->Flash().Contents();
        return RunOnlyChangedSequence(options, report);
    }
    // The flash before the run with the image at `at`.
    std::vector<uint8_t> Expected(uint32_t at) const {
        std::vector<uint8_t> expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + at);
        return expected;
    }
    // Addresses of the page programs sent, in order.
    std::vector<uint32_t> ProgrammedPages() const {
        std::vector<uint32_t> out;
        for (const SimRequest& r : FlashWrites(0))
            if (r.data.size() == 4 && r.data[0] == 0x02)
                out.push_back(uint32_t(r.data[1]) << 16 | uint32_t(r.data[2]) << 8 | r.data[3]);
        return out;
    }
    bool Reported(const std::string& text) const {
        return std::find(report.infos.begin(), report.infos.end(), text) != report.infos.end();
    }

    std::vector<uint8_t> image, before;
};

// A range that ends at the flash's end but starts above 0 is not the whole flash: a chip
// erase (cheaper here than 48 sector erases) would wipe the 64 KB below it.
TEST_F(OnlyChangedRangeTest, ARangeUpToTheEndKeepsTheBytesBelowIt) {
    Prepare(192 * 1024);
    const OnlyChangedResult result = Run(64, 192);
    EXPECT_TRUE(result.run.success) << result.run.failedStep;
    EXPECT_FALSE(result.plan.chipErase);
    EXPECT_TRUE(FlashCommands(0xC7).empty()) << "a chip erase under a range that starts at 64 KB";
    const std::vector<uint8_t>& flash = sim->Flash().Contents();
    EXPECT_TRUE(std::equal(flash.begin(), flash.begin() + 0x10000, before.begin()))
        << "bytes below the range changed";
    EXPECT_TRUE(flash == Expected(0x10000));
}

// A range start on a kilobyte inside a sector: the image is compared and written at the
// range's start, not at the start of its first sector.
TEST_F(OnlyChangedRangeTest, ARangeInsideASectorIsComparedAndWrittenAtItsStart) {
    for (const uint32_t startKb : {66u, 1u, 71u}) {
        const uint32_t start = startKb * 1024;
        for (const bool holdsImage : {true, false}) {
            SCOPED_TRACE(std::to_string(startKb) + (holdsImage ? " KB, image already there" : " KB"));
            Prepare(10 * 1024 + 100);
            if (holdsImage) std::copy(image.begin(), image.end(), sim->Flash().Contents().begin() + start);
            const OnlyChangedResult result = Run(startKb, 12);
            EXPECT_TRUE(result.run.success) << result.run.failedStep;
            EXPECT_EQ(result.alreadyHeld, holdsImage);
            EXPECT_TRUE(sim->Flash().Contents() == Expected(start)) << "flash differs from what it must hold";
            if (holdsImage) {
                EXPECT_TRUE(ProgrammedPages().empty());
            }
        }
    }
}

// Past the flash's end the addresses wrap round to 0: such a range is refused before the
// flash is read, erased or written.
TEST_F(OnlyChangedRangeTest, ARangePastTheFlashEndIsRefusedBeforeAnythingIsTouched) {
    const struct {
        const char* name;
        uint32_t imageBytes, startKb, sizeKb;
    } cases[] = {
        {"the image runs past the end", 100 * 1024, 192, 128},
        {"only the range runs past the end", 32 * 1024, 192, 128},
        {"the range starts past the end", 4 * 1024, 256, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.imageBytes);
        const OnlyChangedResult result = Run(c.startKb, c.sizeKb);
        EXPECT_FALSE(result.run.success);
        EXPECT_EQ(result.run.failedStep, "range");
        EXPECT_TRUE(Reported("Range beyond flash size"));
        EXPECT_FALSE(result.compared);
        for (const SimRequest& r : Requests(0x81))
            EXPECT_NE(r.data.at(0), 0x03) << "the flash was read";
        EXPECT_TRUE(FlashCommands(0x20).empty());
        EXPECT_TRUE(FlashCommands(0xC7).empty());
        EXPECT_TRUE(ProgrammedPages().empty());
        EXPECT_TRUE(sim->Flash().Contents() == before);
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
    }
}

// A cell that stays programmed late in an erased sector fails the blank check at its own
// address; nothing is programmed over it.
TEST_F(OnlyChangedRangeTest, AByteThatStaysUnerasedLateInASectorFailsTheBlankCheck) {
    for (const uint32_t stuck : {0x10F3Fu, 0x11800u, 0x10100u}) {
        SCOPED_TRACE(HexAddress(stuck));
        Prepare(8 * 1024);
        sim->Flash().CorruptReadByteAt(stuck, 0xFF);
        const OnlyChangedResult result = Run(64, 8);
        sim->Flash().ClearReadCorruption();
        EXPECT_FALSE(result.run.success);
        EXPECT_EQ(result.run.failedStep, "blank");
        EXPECT_TRUE(Reported("Blanking Fail at " + HexAddress(stuck))) << report.LastInfo();
        EXPECT_TRUE(ProgrammedPages().empty());
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        report.infos.clear();
    }
}

// A page program the device refuses ends the run at that page, named; no later page is
// programmed.
TEST_F(OnlyChangedRangeTest, ARefusedPageProgramStopsTheRunAtThatPage) {
    for (const uint32_t refused : {0x10000u, 0x10700u, 0x11F00u}) {
        SCOPED_TRACE(HexAddress(refused));
        Prepare(8 * 1024);
        uint32_t lastPage = UINT32_MAX;
        sim->FailRequestsMatching([&](const SimRequest& r) {
            if (r.setup.bRequest != 0x80) return false;
            if (r.setup.wIndex == 0 && r.data.size() == 4 && r.data[0] == 0x02)
                lastPage = uint32_t(r.data[1]) << 16 | uint32_t(r.data[2]) << 8 | r.data[3];
            return r.setup.wIndex == 1 && lastPage == refused && r.data.size() > 4;
        }, 1);
        const OnlyChangedResult result = Run(64, 8);
        sim->ClearFaults();
        EXPECT_FALSE(result.run.success);
        EXPECT_EQ(result.run.failedStep, "program");
        EXPECT_TRUE(Reported("Programming Fail at " + HexAddress(refused))) << report.LastInfo();
        const std::vector<uint32_t> pages = ProgrammedPages();
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back(), refused) << "programming went on after the refused page";
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_FALSE(sim->InIspMode());
        report.infos.clear();
    }
}

}  // namespace
