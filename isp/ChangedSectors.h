#pragma once
// What an update that keeps what is already right has to do: which 4 KB sectors of the
// flash must be erased and which pages programmed so that the flash ends holding the
// image over its addresses and its old bytes everywhere else. Pure functions over bytes;
// nothing here talks to the device.

#include <cstdint>
#include <vector>

inline constexpr uint32_t kSectorBytes = 0x1000;

// The sectors an image of `length` bytes at `start` touches: [first, end).
struct SectorSpan {
    uint32_t first = 0;
    uint32_t end = 0;
    uint32_t Bytes() const { return end - first; }
    uint32_t Sectors() const { return Bytes() / kSectorBytes; }
};
SectorSpan SectorsOf(uint32_t start, uint32_t length);

// What the flash must hold over `span` afterwards: `old` (the flash as read over the span)
// with the image's `length` bytes laid over it from address `start`.
std::vector<uint8_t> TargetContent(const std::vector<uint8_t>& old, const SectorSpan& span,
                                   const uint8_t* image, uint32_t start, uint32_t length);

// Whether going from `old` to `target` needs an erase: programming only clears bits, so
// any bit that must go from 0 to 1 does.
bool NeedsErase(const uint8_t* old, const uint8_t* target, uint32_t count);

// What the operations cost on the device, for choosing between erasing the sectors that
// need it and erasing the whole chip. The defaults are a typical flash's datasheet busy
// times and the request counts of the operations that poll them.
struct FlashCosts {
    uint64_t requestMicros = 125;
    uint64_t sectorEraseMicros = 45'000;
    uint64_t chipEraseMicros = 2'000'000;
    // A page's 0.8 ms program time lies under the 1 ms sleep that follows every page.
    uint64_t pageProgramMicros = 1'000;
    uint64_t requestsPerSectorErase = 2 + 3 * 6;  // write enable, erase, status polls
    uint64_t requestsPerPage = 7;                 // idle check, write enable, two requests, ready
    uint64_t requestsPerBlock = 3;                // command, ready, fetch
    uint32_t blockBytes = 128;
};

struct ChangePlan {
    bool chipErase = false;
    std::vector<uint32_t> eraseSectors;  // sector addresses, ascending (empty for a chip erase)
    std::vector<uint32_t> programPages;  // page addresses, ascending
    uint32_t sectorsRead = 0;
    uint32_t sectorsErased = 0;      // the span's sectors that the erase clears
    uint32_t sectorsProgrammed = 0;  // sectors with at least one programmed page
    uint32_t sectorsSkipped = 0;     // sectors neither erased nor programmed
    uint64_t bytesProgrammed = 0;
    bool NothingToDo() const { return !chipErase && eraseSectors.empty() && programPages.empty(); }
};

// Plans the update of `span` from `old` to `target` with pages of `pageSize` bytes.
// A sector that needs an erase is erased and every page of it that does not end up blank
// is programmed; in any other sector only the pages that differ are programmed, which
// turns the old bytes into the new ones as no bit has to rise. The whole-chip erase is
// chosen instead only when `spanIsWholeFlash` (so every byte the erase clears was read and
// is written back) and it costs less by `costs`.
ChangePlan PlanChanges(const std::vector<uint8_t>& old, const std::vector<uint8_t>& target,
                       const SectorSpan& span, uint32_t pageSize, bool spanIsWholeFlash,
                       const FlashCosts& costs = {});

// The virtual time the plan's erase, blank check, programming and verification cost.
uint64_t PlanMicros(const ChangePlan& plan, const SectorSpan& span, uint32_t pageSize,
                    const FlashCosts& costs = {});
