#pragma once
// What a person at the bench reads of an Auto run at a glance: passed, failed with its
// first cause, or stopped (with the flash unchanged, or holding an incomplete image that
// needs another run); and, while a stopped run unwinds, what it still waits for. The
// window shows these in its result area; nothing here knows of a window.

#include <string>

#include "isp/IspOperations.h"

enum class RunOutcome {
    Passed,
    Failed,
    // Stopped with the flash as it was (nothing erased yet), or with the whole image
    // written and only its verify left undone.
    Stopped,
    // Stopped after the erase began and before the image was whole: the chip holds no
    // complete firmware until Auto runs again.
    Incomplete,
};

struct AutoVerdict {
    RunOutcome outcome = RunOutcome::Passed;
    // One line: "PASS", "FAIL: USB device lost: it went away", "STOPPED: ...".
    std::string text;
};

AutoVerdict VerdictOf(const AutoResult& result);

// Said at once when a run is asked to stop (a Stop click, a close of the window): the
// step under way ends first (an erase cannot be cut short), then the flash is protected
// and ISP mode left, as the run's options say.
std::string StoppingText(bool protect, bool leaveIspMode);

// A run refused for the range it was given, when that range is not in view (the default
// window): which range, and where it is set.
std::string StoredRangeNote(uint32_t startKb, uint32_t sizeKb);
