/*
 * Counts passed and failed devices and keeps every cycle time; the derived figures are computed
 * from these on each call rather than stored.
 */
#include "production/StationTally.h"

#include <algorithm>
#include <cstdio>

void StationTally::Add(bool passed, uint64_t cycleMicros) {
    (passed ? passed_ : failed_) += 1;
    cycles_.push_back(cycleMicros);
}

double StationTally::YieldPercent() const {
    return Total() == 0 ? 0.0 : 100.0 * passed_ / Total();
}

double StationTally::DevicesPerHour(uint64_t elapsedMicros) const {
    // An hour is 3600e6 microseconds: 5 devices over 1800e6 µs gives 10 devices per hour.
    return elapsedMicros == 0 ? 0.0 : Total() * 3600e6 / double(elapsedMicros);
}

uint64_t StationTally::MedianCycleMicros() const {
    if (cycles_.empty()) return 0;
    std::vector<uint64_t> sorted = cycles_;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    // An even count averages the two middle values: cycles of 4 s and 8 s give 6 s. The sum is
    // divided in integer microseconds, so it rounds down.
    return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

uint64_t StationTally::SlowestCycleMicros() const {
    return cycles_.empty() ? 0 : *std::max_element(cycles_.begin(), cycles_.end());
}

std::string StationTally::Summary(uint64_t elapsedMicros) const {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%u passed, %u failed, yield %.1f %%, %.0f devices per hour, cycle median "
                  "%.1f s, slowest %.1f s",
                  passed_, failed_, YieldPercent(), DevicesPerHour(elapsedMicros),
                  MedianCycleMicros() / 1e6, SlowestCycleMicros() / 1e6);
    return text;
}
