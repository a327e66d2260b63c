// The Auto run that reads first and changes only what differs, on the simulated chip.

#include <algorithm>
#include <functional>

#include "IspFixture.h"
#include "isp/OnlyChangedRun.h"

namespace {

constexpr uint8_t kProtectBits = 0x1C;
// Five whole sectors and part of a sixth, so that the last touched sector holds old bytes
// that must be kept.
constexpr uint32_t kImageLength = 5 * 0x1000 + 1000;

class OnlyChangedRunTest : public IspFixture {
protected:
    void SetUp() override {
        IspFixture::SetUp();
        image = Pattern(kImageLength, 21);
        LoadImage(image);
        old = Pattern(sim->Flash().Size(), 5);
    }
    // The flash before the run: `old`, with the image placed at `at` when asked.
    void Prepare(bool holdsImage, uint32_t at = 0) {
        std::vector<uint8_t>& flash = sim->Flash().Contents();
        flash = old;
        if (holdsImage) std::copy(image.begin(), image.end(), flash.begin() + at);
        sim->Flash().SetStatus(kProtectBits);
        sim->ClearLog();
    }
    // What the flash must hold afterwards: the flash before, with the image at `at`.
    std::vector<uint8_t> Expected(uint32_t at = 0) const {
        std::vector<uint8_t> expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + at);
        return expected;
    }
    OnlyChangedResult Run(const AutoOptions& options = {}) {
        before = sim->Flash().Contents();
        return RunOnlyChangedSequence(options, report);
    }
    std::vector<uint32_t> ErasedSectors() const {
        std::vector<uint32_t> out;
        for (const SimRequest& r : FlashCommands(0x20))
            out.push_back(uint32_t(r.data[1]) << 16 | uint32_t(r.data[2]) << 8 | r.data[3]);
        return out;
    }

    std::vector<uint8_t> image, old, before;
};

// The cases of a bench: what differs, what is erased, programmed and left alone.
TEST_F(OnlyChangedRunTest, FlashEndsHoldingTheImageAndTheOldBytesElsewhere) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;  // applied to a flash holding the image
        std::vector<uint32_t> erased;
        size_t pages;
    } cases[] = {
        {"one sector differs", [&](auto& f) { std::copy_n(old.begin() + 0x2000, 0x1000, f.begin() + 0x2000); },
         {0x2000}, 16},
        {"one byte has bits to clear",
         [&](auto& f) {
             const auto at = std::find_if(image.begin() + 0x3456, image.end(), [](uint8_t b) { return b != 0xFF; });
             f[at - image.begin()] = 0xFF;
         },
         {}, 1},
        {"every sector differs", [&](auto& f) { std::copy_n(old.begin(), 0x6000, f.begin()); },
         {0, 0x1000, 0x2000, 0x3000, 0x4000, 0x5000}, 96},
        {"erased chip", [](auto& f) { std::fill(f.begin(), f.end(), 0xFF); }, {}, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(true);
        c.change(sim->Flash().Contents());
        const OnlyChangedResult result = Run();
        EXPECT_TRUE(result.run.success) << result.run.failedStep;
        EXPECT_FALSE(result.alreadyHeld);
        EXPECT_TRUE(sim->Flash().Contents() == Expected()) << "flash differs from what it must hold";
        EXPECT_EQ(ErasedSectors(), c.erased);
        EXPECT_TRUE(FlashCommands(0xC7).empty()) << "a chip erase on a flash larger than the image";
        EXPECT_EQ(PageData().size(), c.pages);
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_FALSE(sim->InIspMode());
        EXPECT_FALSE(report.progressWentBack);
    }
}

TEST_F(OnlyChangedRunTest, NothingDiffersLeavesIspModeWithoutAnyOtherChange) {
    Prepare(true);
    sim->Flash().SetStatus(0x00);  // unprotected, and left so
    const OnlyChangedResult result = Run();
    EXPECT_TRUE(result.run.success);
    EXPECT_TRUE(result.alreadyHeld);
    EXPECT_EQ(result.plan.sectorsSkipped, 6u);
    EXPECT_TRUE(sim->Flash().Contents() == before);
    EXPECT_EQ(sim->Flash().Status(), 0x00);
    EXPECT_TRUE(FlashCommands(0x01).empty()) << "status written";
    EXPECT_TRUE(FlashCommands(0x06).empty()) << "write enabled";
    EXPECT_TRUE(PageData().empty());
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(report.LastInfo(), "The flash already holds the image");
}

TEST_F(OnlyChangedRunTest, AnAssignedRangeKeepsTheBytesAroundIt) {
    Prepare(false);
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 64;
    options.sizeKb = 32;
    const OnlyChangedResult result = Run(options);
    EXPECT_TRUE(result.run.success) << result.run.failedStep;
    EXPECT_TRUE(sim->Flash().Contents() == Expected(0x10000));
    EXPECT_EQ(result.plan.sectorsRead, 6u);
}

// Sixty-four sector erases cost more than one chip erase; sixteen would not.
TEST_F(OnlyChangedRunTest, ChipEraseWhenTheImageCoversTheWholeFlash) {
    sim->Flash().SetJedecId(0xC2, 0x20, 0x12);  // 256 KB
    sim->Flash().Contents().assign(0x40000, 0x00);
    image = Pattern(0x40000, 8);
    LoadImage(image);
    sim->ClearLog();
    const OnlyChangedResult result = Run();
    EXPECT_TRUE(result.run.success) << result.run.failedStep;
    EXPECT_TRUE(result.plan.chipErase);
    EXPECT_EQ(FlashCommands(0xC7).size(), 1u);
    EXPECT_TRUE(FlashCommands(0x20).empty());
    EXPECT_TRUE(sim->Flash().Contents() == image);
}

// A read that fails is a failed run: nothing is erased, written or unprotected.
TEST_F(OnlyChangedRunTest, AFailedReadIsAFailureNotNothingDiffers) {
    for (const bool holdsImage : {true, false}) {
        SCOPED_TRACE(holdsImage ? "flash holds the image" : "flash differs");
        Prepare(holdsImage);
        // From the twentieth request on (inside the read) the device no longer answers.
        sim->WedgeFromCall(sim->Calls() + 20);
        const OnlyChangedResult result = Run();
        EXPECT_FALSE(result.run.success);
        EXPECT_EQ(result.run.failedStep, "read");
        EXPECT_FALSE(result.alreadyHeld);
        EXPECT_TRUE(sim->Flash().Contents() == before);
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_LE(clock.NowMicros(), 30'000'000u) << "a lost device ends the run quickly";
        sim->WedgeFromCall(SIZE_MAX);
    }
}

TEST_F(OnlyChangedRunTest, StopDuringProgrammingStillProtectsAndLeavesIspMode) {
    Prepare(false);
    report.onPump = [&](size_t) {
        if (PageData().size() == 3) gStopRequest = true;
    };
    const OnlyChangedResult result = Run();
    EXPECT_TRUE(result.run.stopped);
    EXPECT_FALSE(result.run.success);
    EXPECT_TRUE(result.run.failedSteps.empty()) << result.run.failedStep;
    EXPECT_LE(PageData().size(), 4u);
    EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(report.LastInfo(), "Stopped");
}

// A refused erase fails the run before anything is programmed over old bytes.
TEST_F(OnlyChangedRunTest, ARefusedSectorEraseFailsTheRun) {
    Prepare(false);
    sim->FailRequestsMatching([](const SimRequest& r) {
        return r.setup.bRequest == 0x80 && r.data.size() == 4 && r.data[0] == 0x20;
    }, 1);
    const OnlyChangedResult result = Run();
    EXPECT_FALSE(result.run.success);
    EXPECT_EQ(result.run.failedStep, "erase");
    EXPECT_TRUE(PageData().empty());
    EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
}

}  // namespace
