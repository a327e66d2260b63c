#pragma once
// A device platform that serves a recorded session: every call must be the next recorded
// one (the same kind; for a listing the same interface class, for an open the same path,
// for an I/O control call the same code, input bytes, output size, for a host-to-device
// request the same data, and the same handle), and gets the recorded answer, failures and
// time-outs included. The first call that differs, or one past the end of the recording,
// is reported once; from then on every call fails as if the device were gone, so the run
// ends quickly, and Failed() tells the caller to end it with a failure.

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "device/DevicePlatform.h"
#include "recording/SessionFormat.h"

class ReplayPlatform final : public DevicePlatform {
public:
    using Report = std::function<void(const std::string& text)>;

    // Reads a recording. A last line without its newline counts when it is a whole record;
    // one cut short inside its record (a run that died while writing it), like any other
    // line that is not a recorded call, is an error, named with its line number in `error`.
    static std::unique_ptr<ReplayPlatform> Load(std::istream& in, std::string& error);

    ReplayPlatform(SessionHeader header, std::vector<RecordedCall> calls);

    // Receives the one message of a divergence ("replay diverged at call N: ...").
    void SetReport(Report report) { report_ = std::move(report); }

    bool ListInterfaces(const Guid& interfaceClass, std::vector<std::string>& paths) override;
    DeviceHandle Open(const std::string& path) override;
    bool IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input, size_t inputSize,
                   uint8_t* output, size_t outputSize) override;
    void Close(DeviceHandle handle) override;
    IoFailure LastIoFailure() const override { return lastFailure_; }
    size_t LastReturnedSize() const override { return lastReturned_; }
    bool LastOpenDenied() const override { return lastDenied_; }

    // Called when the run is over: recorded calls that the run did not make are a
    // divergence too. Returns false when the replay has failed.
    bool Finish();
    bool Failed() const { return failed_; }
    const SessionHeader& Header() const { return header_; }

private:
    // The next recorded call when it is of `kind`, or null (after reporting) when the
    // recording differs or has ended. `got` names the call being made; it is only asked
    // for on a divergence, so a replay that matches builds no texts.
    const RecordedCall* Next(RecordedCall::Kind kind, const std::function<std::string()>& got);
    // Reports the divergence at the current call. Returns null for Next's convenience.
    const RecordedCall* Diverge(const std::string& expected, const std::string& got);

    SessionHeader header_;
    std::vector<RecordedCall> calls_;
    size_t next_ = 0;
    bool failed_ = false;
    Report report_;
    IoFailure lastFailure_ = IoFailure::Refused;
    size_t lastReturned_ = SIZE_MAX;
    bool lastDenied_ = false;
};

// The words of a recorded call, as the divergence message names it.
std::string RecordedCallText(const RecordedCall& call);
