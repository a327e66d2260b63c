#pragma once
// An Auto run that reads the flash first and erases and programs only what differs.
//
// ISP mode, flash ID and the same refusals as the plain run; then the flash is read over
// the 4 KB sectors the image touches and compared. When nothing differs, ISP mode is left
// without any other request: the protection and the status stay as they were. Otherwise
// unprotect, erase the sectors that need it (or the whole chip, where that keeps every
// byte and costs less), blank-check what was erased, program the pages that differ,
// verify them, protect and leave ISP mode. Bytes outside the image keep their old values,
// in the touched sectors (read and written back) and everywhere else (never erased).
//
// Of the options, ispMode, protect and the range are honoured; the erase, blank check,
// program and verify steps are the plan's. A Stop request skips the remaining work; the
// protection (when it was cleared) and leaving ISP mode still run. A read that fails ends
// the run as failed ("read"), never as "nothing differs".

#include "isp/ChangedSectors.h"
#include "isp/IspOperations.h"

struct OnlyChangedResult {
    // Steps as in the plain run, plus "read" for the comparison read.
    AutoResult run;
    // Whether the image's sectors were read whole and compared; the plan is what the
    // comparison asked for (empty before it).
    bool compared = false;
    bool alreadyHeld = false;
    ChangePlan plan;
};

OnlyChangedResult RunOnlyChangedSequence(const AutoOptions& options, IspReporter& report,
                                         const FlashCosts& costs = {});
