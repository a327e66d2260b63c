#pragma once
// The counts of a production station: passed, failed, and the cycle times from which the
// summary takes yield, devices per hour, median and slowest cycle. The window's counters
// and the command line's summary are this one tally.

#include <cstdint>
#include <string>
#include <vector>

class StationTally {
public:
    // One device done; `cycleMicros` is its whole cycle (attach to the next attach, or
    // to its run's end for the last one).
    void Add(bool passed, uint64_t cycleMicros);
    void Reset() { *this = StationTally(); }

    unsigned Passed() const { return passed_; }
    unsigned Failed() const { return failed_; }
    unsigned Total() const { return passed_ + failed_; }
    // Passed of total, in percent; 0 when none ran.
    double YieldPercent() const;
    // Devices per hour over `elapsedMicros` of station time; 0 for no time.
    double DevicesPerHour(uint64_t elapsedMicros) const;
    uint64_t MedianCycleMicros() const;
    uint64_t SlowestCycleMicros() const;

    // "5 passed, 1 failed, yield 83.3 %, 412 devices per hour, cycle median 8.2 s, slowest 9.0 s"
    std::string Summary(uint64_t elapsedMicros) const;

private:
    unsigned passed_ = 0;
    unsigned failed_ = 0;
    std::vector<uint64_t> cycles_;
};
