#pragma once
// The failure categories of a device run, for the run log and the PASS/FAIL line:
// not-found, identify, protect-state, erase, blank, program, verify, protect, leave-isp,
// serial, lost-device, stopped. A factory system counts and routes boards by them.

#include <string>

#include "isp/IspOperations.h"

// The category of an Auto run that did not succeed (empty for one that did). A stop
// comes first (nothing is wrong with the board), then a lost device (whatever step it
// broke), then the first step that failed.
std::string FailureCategory(const AutoResult& result);

// The category of a failed step of an Auto run ("flash-id" → "identify").
std::string CategoryOfStep(const std::string& step);
