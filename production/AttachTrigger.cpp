/*
 * Arms after kQuietMicros of unbroken empty detections; the next found device disarms it and
 * starts exactly one run.
 */
#include "production/AttachTrigger.h"

bool AttachTrigger::OnDetection(bool found, uint64_t nowMicros) {
    if (!found) {
        if (!emptySince_) emptySince_ = nowMicros;
        if (nowMicros - *emptySince_ >= kQuietMicros) armed_ = true;
        return false;
    }
    // A found device restarts the quiet period, so 2 s empty, a blip, then 2 s empty never arms.
    emptySince_.reset();
    if (!armed_) return false;
    armed_ = false;
    return true;
}

void AttachTrigger::RunEnded(uint64_t) {
    armed_ = false;
    emptySince_.reset();
}
