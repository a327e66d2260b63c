#pragma once
// A decorator that writes every call of the platform below it to a recording, one line a
// call, as the run goes: each line is flushed at once, so a run that dies leaves every
// call it made. The recording is never in the way of the run: when a line cannot be
// written the recording stops, with one warning, and the calls go on as before.

#include <functional>
#include <ostream>
#include <string>

#include "device/DevicePlatform.h"
#include "recording/SessionFormat.h"

class RecorderPlatform final : public DevicePlatform {
public:
    using Warning = std::function<void(const std::string& text)>;
    // Writes the header line to `sink` at once. `sink` and `inner` outlive this.
    RecorderPlatform(DevicePlatform& inner, std::ostream& sink, const SessionHeader& header,
                     Warning warning);

    bool ListInterfaces(const Guid& interfaceClass, std::vector<std::string>& paths) override;
    DeviceHandle Open(const std::string& path) override;
    bool IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input, size_t inputSize,
                   uint8_t* output, size_t outputSize) override;
    void Close(DeviceHandle handle) override;
    IoFailure LastIoFailure() const override { return inner_.LastIoFailure(); }
    size_t LastReturnedSize() const override { return inner_.LastReturnedSize(); }
    bool LastOpenDenied() const override { return inner_.LastOpenDenied(); }

    // False once a line could not be written.
    bool Recording() const { return recording_; }

private:
    void Write(const std::string& line);

    DevicePlatform& inner_;
    std::ostream& sink_;
    Warning warning_;
    bool recording_ = true;
};
