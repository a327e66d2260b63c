// Runs `auto --only-changed`'s sequence on a 256 KB image against the simulated chip, under
// the virtual clock with a latency model, next to the plain Auto run of the same image
// from the same flash, for five flashes:
//   (a) nothing differs            the flash already holds the image
//   (b) one sector differs         one 4 KB sector holds other bytes
//   (c) table patched              the image is the flash's with the parameter table
//                                  patched as gen-bin does (new VID, PID and strings)
//   (d) every sector differs       the flash holds another firmware
//   (e) erased chip                the flash is blank
//
//   only_changed_bench [LATENCY_US]        (default 125)
//
// For each case: the plain run's virtual duration, the run's own duration and control
// requests, its floor, the ratio to the plain run and the ratio to the floor. The floor
// is what the run's plan needs when every poll succeeds as early as the flash allows: its
// requests times the latency, plus the sleeps that cover the flash's busy times (sector
// erase 45 ms, chip erase 2 s, status writes 10 ms, 0.8 ms per page under the 1 ms sleep
// after each page). Exits 1 when a run fails or leaves the flash other than it must be.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchChip.h"
#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "files/FlashImage.h"
#include "files/ParameterTable.h"
#include "isp/IspOperations.h"
#include "isp/OnlyChangedRun.h"
#include "sim/SimulatedChip.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kImageBytes = 0x40000;
constexpr uint32_t kTableAt = 0x800;
constexpr uint8_t kProtectBits = 0x1C;

struct Floor {
    uint64_t requests = 0;
    uint64_t sleepMicros = 0;
};

constexpr uint64_t kStatusRead = 3;  // command, ready, fetch

// A busy wait polled every `sleepMs` after a first read: the reads and sleeps it takes at
// best for a busy time of `busyMicros` that starts `headStartMicros` before the first read.
void AddBusyWait(Floor& f, uint64_t latency, uint64_t busyMicros, uint64_t sleepMs,
                 uint64_t headStartMicros = 0) {
    const uint64_t remaining = busyMicros > headStartMicros ? busyMicros - headStartMicros : 0;
    const uint64_t round = sleepMs * 1000 + kStatusRead * latency;
    const uint64_t sleeps = (remaining + round - 1) / round;
    f.requests += (sleeps + 1) * kStatusRead;
    f.sleepMicros += sleeps * sleepMs * 1000;
}

uint64_t BlockReads(uint64_t bytes, uint32_t blockBytes) { return (bytes + blockBytes - 1) / blockBytes; }

// Bytes the verification reads: the programmed pages, joined where they follow each other.
uint64_t VerifyBlocks(const std::vector<uint32_t>& pages, uint32_t pageSize, uint32_t blockBytes) {
    uint64_t blocks = 0;
    for (size_t i = 0; i < pages.size();) {
        size_t j = i + 1;
        while (j < pages.size() && pages[j] == pages[j - 1] + pageSize) ++j;
        blocks += BlockReads(uint64_t{pageSize} * (j - i), blockBytes);
        i = j;
    }
    return blocks;
}

Floor RunFloor(uint64_t latency, const ChangePlan& plan, uint32_t spanBytes, uint32_t pageSize) {
    const FlashCosts costs;
    Floor f;
    f.requests += 4;                       // enter ISP mode and its three register writes
    f.requests += 3;                       // flash ID
    f.requests += kStatusRead;             // the flash is idle before the read
    f.requests += BlockReads(spanBytes, costs.blockBytes) * 3;
    if (!plan.NothingToDo()) {
        f.requests += 2;                   // write enable, status 0x00
        AddBusyWait(f, latency, SimFlash::kStatusWriteMicros, 10);
        const uint64_t erases = plan.chipErase ? 1 : plan.eraseSectors.size();
        const uint64_t busy = plan.chipErase ? SimFlash::kChipEraseMicros : SimFlash::kSectorEraseMicros;
        for (uint64_t i = 0; i < erases; ++i) {
            f.requests += 2;               // write enable, erase
            f.sleepMicros += 10'000;       // the sleep after the erase command
            AddBusyWait(f, latency, busy, 10, 10'000);
        }
        const uint64_t erased = uint64_t{plan.sectorsErased} * kSectorBytes;
        f.requests += BlockReads(erased, costs.blockBytes) * 3;  // blank check
        // Each page: idle check, write enable, two program requests, one ready question.
        f.requests += plan.programPages.size() * (kStatusRead + 1 + 2 + 1);
        f.sleepMicros += plan.programPages.size() * 1000;
        f.requests += VerifyBlocks(plan.programPages, pageSize, costs.blockBytes) * 3;
        f.requests += 2;                   // write enable, status 0xFF
        AddBusyWait(f, latency, SimFlash::kStatusWriteMicros, 10);
    }
    f.requests += 3;                       // leave ISP mode, two register writes
    return f;
}

Bytes Random(size_t size, uint32_t seed) {
    Bytes v(size);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t((seed >> 24) | 1);  // never 0xFF pages
    }
    return v;
}

// A 256 KB firmware of varied bytes holding a parameter table.
Bytes Firmware() {
    Bytes image = Random(kImageBytes, 7);
    std::memcpy(image.data() + kTableAt, kTableSignature, 13);
    const uint8_t ids[4] = {0x7C, 0x3D, 0x60, 0x12};
    std::memcpy(image.data() + kTableAt + kTableVidOffset, ids, 4);
    for (uint32_t i = 0; i < kTableStringCount; ++i)
        std::memset(image.data() + kTableAt + kTableStringOffset + i * kTableStringSize, ' ', kTableStringSize);
    return image;
}

// The image with its table patched as gen-bin patches it.
Bytes Patched(const Bytes& image) {
    std::copy(image.begin(), image.end(), gModifyImage);
    gModifyLength = static_cast<uint32_t>(image.size());
    if (!FindParameterTable()) return {};
    const TableTexts texts = {"Bench Maker", "Bench Audio Bridge", "SN-000042", "Bench Play", "Bench Record"};
    if (!PatchParameterTable("1A2B", "3C4D", texts).ok) return {};
    return Bytes(gModifyImage, gModifyImage + image.size());
}

struct Case {
    const char* name;
    const char* goal;
    double maxRatio;
    Bytes flash;  // before the run
    Bytes image;
};

struct Measured {
    double seconds = 0;
    uint64_t requests = 0;
    bool ok = false;
};

}  // namespace

int main(int argc, char** argv) {
    const uint64_t latency = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 125;
    VirtualClock clock;
    SetCurrentClock(&clock);
    SimulatedChip chip(clock);
    ServeBenchChip(chip);
    uint64_t requests = 0;
    chip.SetTraceSink([&](uint32_t, const uint8_t*, size_t, const uint8_t*, size_t, bool) { ++requests; });
    chip.SetRequestLatencyMicros(latency);

    const uint32_t flashBytes = chip.Flash().Size();
    const Bytes firmware = Firmware();
    const Bytes other = Random(flashBytes, 99);  // another firmware, and old bytes past the image
    Bytes holds = other;
    std::copy(firmware.begin(), firmware.end(), holds.begin());
    Bytes oneSector = holds;
    std::copy_n(other.begin() + 0x20000, kSectorBytes, oneSector.begin() + 0x20000);

    std::vector<Case> cases = {
        {"(a) nothing differs", "0.25", 0.25, holds, firmware},
        {"(b) one sector differs", "0.3", 0.3, oneSector, firmware},
        {"(c) table patched", "0.3", 0.3, holds, Patched(firmware)},
        {"(d) every sector differs", "1.25", 1.25, other, firmware},
        {"(e) erased chip", "1.0", 1.0, Bytes(flashBytes, 0xFF), firmware},
    };

    const auto measure = [&](const Case& c, const std::function<bool()>& run) {
        chip.Flash().Contents() = c.flash;
        chip.Flash().SetStatus(kProtectBits);
        FillImage(0xFF);
        std::copy(c.image.begin(), c.image.end(), gFlashImage);
        gImageLength = static_cast<uint32_t>(c.image.size());
        requests = 0;
        const uint64_t start = clock.NowMicros();
        Measured m;
        m.ok = run();
        m.seconds = double(clock.NowMicros() - start) / 1e6;
        m.requests = requests;
        return m;
    };

    bool allOk = true;
    std::printf("%-26s %9s %9s %9s %9s %8s %6s %8s\n", "case", "plain s", "changed s", "requests",
                "floor s", "ratio", "goal", "/floor");
    for (const Case& c : cases) {
        if (c.image.empty()) {
            std::printf("%-26s the image could not be patched\n", c.name);
            allOk = false;
            continue;
        }
        const Measured plain = measure(c, [] {
            SilentReporter silent;
            return RunAutoSequence(AutoOptions{}, silent).success;
        });
        OnlyChangedResult result;
        const Measured changed = measure(c, [&] {
            SilentReporter silent;
            result = RunOnlyChangedSequence(AutoOptions{}, silent);
            return result.run.success;
        });
        // The flash must hold the image, and its old bytes everywhere else.
        Bytes expected = c.flash;
        std::copy(c.image.begin(), c.image.end(), expected.begin());
        const bool right = chip.Flash().Contents() == expected;
        const SectorSpan span = SectorsOf(0, gImageLength);
        const Floor floor = RunFloor(latency, result.plan, span.Bytes(), chip.Flash().PageSize());
        const double floorSeconds = double(floor.requests * latency + floor.sleepMicros) / 1e6;
        const double ratio = changed.seconds / plain.seconds;
        const bool ok = plain.ok && changed.ok && right && ratio <= c.maxRatio;
        allOk = allOk && ok;
        std::printf("%-26s %9.3f %9.3f %9llu %9.3f %8.3f %6s %8.3f%s\n", c.name, plain.seconds,
                    changed.seconds, static_cast<unsigned long long>(changed.requests), floorSeconds, ratio,
                    c.goal, changed.seconds / floorSeconds,
                    ok ? "" : (!changed.ok ? "  FAILED" : !right ? "  WRONG FLASH" : "  OVER GOAL"));
        std::printf("%-26s %u sectors read, %u erased%s, %u programmed, %u skipped; %llu bytes programmed; "
                    "floor %llu requests\n",
                    "", result.plan.sectorsRead, result.plan.sectorsErased,
                    result.plan.chipErase ? " (chip erase)" : "", result.plan.sectorsProgrammed,
                    result.plan.sectorsSkipped, static_cast<unsigned long long>(result.plan.bytesProgrammed),
                    static_cast<unsigned long long>(floor.requests));
    }
    gDevice.SetPlatform(nullptr);
    SetCurrentClock(nullptr);
    return allOk ? 0 : 1;
}
