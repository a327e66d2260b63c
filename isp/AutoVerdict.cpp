/*
 * Turns an Auto run's result into an outcome and one line of text, and builds the texts shown
 * while a run stops and when a stored range is refused.
 */
#include "isp/AutoVerdict.h"

namespace {

constexpr const char* kIncomplete = "the flash holds an incomplete image: run Auto again";

}  // namespace

AutoVerdict VerdictOf(const AutoResult& result) {
    const bool failed = !result.failedSteps.empty() || result.linkLost;
    // The flash was changed but the image not completed, as when an erase finished and programming
    // was stopped partway.
    const bool incomplete = result.flashChanged && !result.imageWritten;
    // A failure outranks a stop: a run with a failed step or a lost link reads FAIL even when it
    // was also stopped, with the incomplete-image note appended.
    if (failed) {
        // A run that lost its device did not do all it was asked, whatever its steps said.
        const std::string cause = result.firstCause.empty() ? LostDeviceText(result.linkGone) : result.firstCause;
        std::string text = "FAIL: " + cause;
        if (incomplete) text += "; " + std::string(kIncomplete);
        return {RunOutcome::Failed, text};
    }
    if (result.stopped) {
        if (incomplete) return {RunOutcome::Incomplete, std::string("STOPPED: ") + kIncomplete};
        if (result.imageWritten)
            return {RunOutcome::Stopped, "STOPPED: the image was written but not verified: run Auto again"};
        return {RunOutcome::Stopped, "STOPPED: the flash was not changed"};
    }
    // A run that neither failed nor stopped but did not report success still reads a bare FAIL.
    if (!result.success) return {RunOutcome::Failed, "FAIL"};
    return {RunOutcome::Passed, "PASS"};
}

std::string StoppingText(bool protect, bool leaveIspMode) {
    std::string text = "Stopping... waiting for the step under way to end (an erase cannot be cut short: up to about 10 s)";
    if (protect && leaveIspMode)
        text += ", then for the flash to be protected and ISP mode left";
    else if (protect)
        text += ", then for the flash to be protected";
    else if (leaveIspMode)
        text += ", then for ISP mode to be left";
    return text;
}

std::string StoredRangeNote(uint32_t startKb, uint32_t sizeKb) {
    return "the stored range is start " + std::to_string(startKb) + " KB, size " + std::to_string(sizeKb) +
           " KB; it is set in the engineering view (quorvel-isp-tool --engineering)";
}
