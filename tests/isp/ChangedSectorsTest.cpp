// The plan of an update that keeps what is already right, on bytes alone.

#include <gtest/gtest.h>

#include <vector>

#include "isp/ChangedSectors.h"

namespace {

TEST(ChangedSectorsTest, AnEraseIsNeededOnlyWhereABitMustRise) {
    const struct {
        uint8_t old, target;
        bool erase;
    } cases[] = {{0xFF, 0x00, false}, {0x5A, 0x5A, false}, {0xF0, 0x30, false},
                 {0x00, 0x01, true},  {0x30, 0xF0, true}};
    for (const auto& c : cases)
        EXPECT_EQ(NeedsErase(&c.old, &c.target, 1), c.erase) << int(c.old) << " -> " << int(c.target);
}

TEST(ChangedSectorsTest, TheSpanCoversEverySectorTheImageTouches) {
    EXPECT_EQ(SectorsOf(0, 1).end, kSectorBytes);
    EXPECT_EQ(SectorsOf(0x8000, 0x1000).first, 0x8000u);
    EXPECT_EQ(SectorsOf(0x8000, 0x1000).end, 0x9000u);
    EXPECT_EQ(SectorsOf(0x8800, 0x1000).first, 0x8000u);
    EXPECT_EQ(SectorsOf(0x8800, 0x1000).end, 0xA000u);
    EXPECT_EQ(SectorsOf(0, 0).Sectors(), 0u);
}

TEST(ChangedSectorsTest, PlanErasesRisingSectorsAndProgramsOnlyDifferingPages) {
    const SectorSpan span{0, 3 * kSectorBytes};
    std::vector<uint8_t> old(span.Bytes(), 0x00);
    std::vector<uint8_t> target = old;
    target[kSectorBytes + 5] = 0x01;      // sector 1 needs an erase
    old[2 * kSectorBytes + 0x300] = 0xFF;  // sector 2: one page goes down only
    target[2 * kSectorBytes + 0x300] = 0x0F;
    const ChangePlan plan = PlanChanges(old, target, span, 256, true);
    EXPECT_FALSE(plan.chipErase);
    EXPECT_EQ(plan.eraseSectors, std::vector<uint32_t>{kSectorBytes});
    // Every page of the erased sector holds zeros again, and the one page of sector 2.
    std::vector<uint32_t> pages;
    for (uint32_t p = kSectorBytes; p < 2 * kSectorBytes; p += 256) pages.push_back(p);
    pages.push_back(2 * kSectorBytes + 0x300);
    EXPECT_EQ(plan.programPages, pages);
    EXPECT_EQ(plan.sectorsRead, 3u);
    EXPECT_EQ(plan.sectorsErased, 1u);
    EXPECT_EQ(plan.sectorsProgrammed, 2u);
    EXPECT_EQ(plan.sectorsSkipped, 1u);
    EXPECT_EQ(plan.bytesProgrammed, 17u * 256);
}

// The chip erase wins once enough sectors need an erase, and only over the whole flash.
TEST(ChangedSectorsTest, ChipEraseOnlyWhenItKeepsEveryByteAndCostsLess) {
    const SectorSpan span{0, 64 * kSectorBytes};
    const std::vector<uint8_t> old(span.Bytes(), 0x00);
    std::vector<uint8_t> oneSector = old, allSectors(span.Bytes(), 0x01);
    oneSector[5] = 0x01;
    EXPECT_FALSE(PlanChanges(old, oneSector, span, 256, true).chipErase);
    const ChangePlan all = PlanChanges(old, allSectors, span, 256, true);
    EXPECT_TRUE(all.chipErase);
    EXPECT_TRUE(all.eraseSectors.empty());
    EXPECT_EQ(all.sectorsErased, 64u);
    EXPECT_FALSE(PlanChanges(old, allSectors, span, 256, false).chipErase)
        << "bytes past the span were never read: a chip erase would lose them";
}

TEST(ChangedSectorsTest, NothingToDoWhenEqual) {
    const SectorSpan span{0, kSectorBytes};
    const std::vector<uint8_t> same(kSectorBytes, 0x42);
    const ChangePlan plan = PlanChanges(same, same, span, 32, true);
    EXPECT_TRUE(plan.NothingToDo());
    EXPECT_EQ(plan.sectorsSkipped, 1u);
}

}  // namespace
