#pragma once
// The requests of one chip command: the command succeeded only when none of them failed.
// Every chip command that sends more than one request holds one of these from its first
// request to its result, so a request whose result a call site ignored still counts.

#include <cstddef>

#include "device/QuorvelUsb.h"

class RequestCheck {
public:
    RequestCheck() : failedAtStart_(gDevice.FailedRequests()) {}
    // True while no request (other than a poll's) has failed since construction.
    bool AllSucceeded() const { return gDevice.FailedRequests() == failedAtStart_; }

private:
    size_t failedAtStart_;
};
