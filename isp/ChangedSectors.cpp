/*
 * Plans a flash update sector by sector: SectorsOf widens the image's range to whole sectors,
 * TargetContent lays the image over the bytes read there, and PlanChanges compares old with target
 * to pick sectors to erase and pages to program. When the span covers the whole flash it also
 * builds a chip-erase plan and keeps whichever PlanMicros rates cheaper.
 */
#include "isp/ChangedSectors.h"

#include <algorithm>

namespace {

bool AllErased(const uint8_t* bytes, uint32_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
}

// Adds the pages of one sector that must be programmed: after an erase every page that
// does not stay blank, otherwise every page that differs.
void AddPages(ChangePlan& plan, const std::vector<uint8_t>& old, const std::vector<uint8_t>& target,
              const SectorSpan& span, uint32_t sector, uint32_t pageSize, bool erased) {
    // Offset of this sector within the vectors, which start at span.first; pages step by pageSize,
    // which PlanChanges makes divide a sector.
    const uint32_t base = sector - span.first;
    for (uint32_t p = 0; p < kSectorBytes; p += pageSize) {
        const uint8_t* want = target.data() + base + p;
        // After an erase the page reads all 0xFF, so only pages whose target is not blank need
        // programming.
        const bool program = erased ? !AllErased(want, pageSize)
                                    : !std::equal(want, want + pageSize, old.data() + base + p);
        if (program) plan.programPages.push_back(sector + p);
    }
}

// Fills in the figures of a plan whose erase and pages are chosen.
void Count(ChangePlan& plan, const SectorSpan& span, uint32_t pageSize) {
    plan.sectorsRead = span.Sectors();
    plan.sectorsErased = plan.chipErase ? span.Sectors() : static_cast<uint32_t>(plan.eraseSectors.size());
    plan.bytesProgrammed = uint64_t{pageSize} * plan.programPages.size();
    plan.sectorsProgrammed = 0;
    // Pages arrive ascending, so counting changes of sector gives the number of distinct sectors
    // programmed.
    uint32_t lastSector = UINT32_MAX;
    for (uint32_t page : plan.programPages) {
        const uint32_t sector = page - page % kSectorBytes;
        if (sector != lastSector) ++plan.sectorsProgrammed;
        lastSector = sector;
    }
    // A sector is skipped when it is neither erased nor programmed.
    uint32_t touched = 0;
    // binary_search and lower_bound rely on both address lists being ascending, as the sector
    // loops build them.
    for (uint32_t s = span.first; s < span.end; s += kSectorBytes) {
        const bool erased = plan.chipErase ||
                            std::binary_search(plan.eraseSectors.begin(), plan.eraseSectors.end(), s);
        const auto page = std::lower_bound(plan.programPages.begin(), plan.programPages.end(), s);
        const bool programmed = page != plan.programPages.end() && *page < s + kSectorBytes;
        if (erased || programmed) ++touched;
    }
    plan.sectorsSkipped = span.Sectors() - touched;
}

uint64_t Blocks(uint64_t bytes, uint32_t blockBytes) { return (bytes + blockBytes - 1) / blockBytes; }

}  // namespace

SectorSpan SectorsOf(uint32_t start, uint32_t length) {
    SectorSpan span;
    // Example: start 0x1800, length 0x2000 gives first 0x1000 and end 0x3800 rounded up to 0x4000,
    // three sectors; the sum is taken in 64 bits.
    span.first = start - start % kSectorBytes;
    const uint64_t end = uint64_t{start} + length;
    span.end = static_cast<uint32_t>((end + kSectorBytes - 1) / kSectorBytes * kSectorBytes);
    // An empty image touches no sector: the span is empty at the start's sector.
    if (length == 0) span.end = span.first;
    return span;
}

std::vector<uint8_t> TargetContent(const std::vector<uint8_t>& old, const SectorSpan& span,
                                   const uint8_t* image, uint32_t start, uint32_t length) {
    std::vector<uint8_t> target = old;
    std::copy(image, image + length, target.begin() + (start - span.first));
    return target;
}

bool NeedsErase(const uint8_t* old, const uint8_t* target, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if ((~old[i] & target[i]) != 0) return true;
    return false;
}

uint64_t PlanMicros(const ChangePlan& plan, const SectorSpan& span, uint32_t pageSize,
                    const FlashCosts& costs) {
    const uint64_t r = costs.requestMicros;
    uint64_t micros = 0;
    uint64_t erasedBytes = 0;
    if (plan.chipErase) {
        // A chip erase pays its busy time once, plus one sector erase's worth of requests.
        micros += costs.chipEraseMicros + costs.requestsPerSectorErase * r;
        erasedBytes = span.Bytes();
    } else {
        micros += plan.eraseSectors.size() * (costs.sectorEraseMicros + costs.requestsPerSectorErase * r);
        erasedBytes = uint64_t{kSectorBytes} * plan.eraseSectors.size();
    }
    const uint64_t programmed = uint64_t{pageSize} * plan.programPages.size();
    // Blank check over every erased byte, counted in whole blocks: 4096 bytes at 128 per block are
    // 32 blocks.
    micros += Blocks(erasedBytes, costs.blockBytes) * costs.requestsPerBlock * r;     // blank check
    micros += plan.programPages.size() * (costs.requestsPerPage * r + costs.pageProgramMicros);
    micros += Blocks(programmed, costs.blockBytes) * costs.requestsPerBlock * r;      // verify
    return micros;
}

ChangePlan PlanChanges(const std::vector<uint8_t>& old, const std::vector<uint8_t>& target,
                       const SectorSpan& span, uint32_t pageSize, bool spanIsWholeFlash,
                       const FlashCosts& costs) {
    // A page size of zero or one that does not divide a sector falls back to 256 bytes.
    if (pageSize == 0 || kSectorBytes % pageSize != 0) pageSize = 256;
    ChangePlan sectors;
    for (uint32_t s = span.first; s < span.end; s += kSectorBytes) {
        const uint32_t o = s - span.first;
        const bool erase = NeedsErase(old.data() + o, target.data() + o, kSectorBytes);
        if (erase) sectors.eraseSectors.push_back(s);
        AddPages(sectors, old, target, span, s, pageSize, erase);
    }
    Count(sectors, span, pageSize);
    // Without an erase a chip erase could only cost more, and outside the whole flash it would
    // clear bytes never read.
    if (!spanIsWholeFlash || sectors.eraseSectors.empty()) return sectors;

    ChangePlan chip;
    chip.chipErase = true;
    for (uint32_t s = span.first; s < span.end; s += kSectorBytes)
        AddPages(chip, old, target, span, s, pageSize, true);
    Count(chip, span, pageSize);
    // On equal cost the sector plan is kept.
    return PlanMicros(chip, span, pageSize, costs) < PlanMicros(sectors, span, pageSize, costs) ? chip
                                                                                                 : sectors;
}
