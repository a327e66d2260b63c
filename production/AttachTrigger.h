#pragma once
// When "start on attach" starts a run: when detection finds a device after it saw none for
// a while. A board that was just updated often drops off the bus and comes back (leaving
// ISP mode resets it into its normal identity); that must not start a second run on the
// same board, so after a run a start needs the bus to have been empty for kQuietMicros
// first, longer than such a reset takes and shorter than changing boards does.

#include <cstdint>
#include <optional>

class AttachTrigger {
public:
    static constexpr uint64_t kQuietMicros = 3'000'000;

    // One detection result at `nowMicros`. True when a run is to start now.
    bool OnDetection(bool found, uint64_t nowMicros);
    // A run (started by the trigger or by hand) ended at `nowMicros`: the device on the
    // bus is the one just run.
    void RunEnded(uint64_t nowMicros);

private:
    bool armed_ = true;
    std::optional<uint64_t> emptySince_;
};
