/*
 * Forwards each DevicePlatform call to the inner platform, then writes a line describing the call
 * and its result. The recording therefore holds what the device answered, not only what was asked.
 */
#include "recording/RecorderPlatform.h"

RecorderPlatform::RecorderPlatform(DevicePlatform& inner, std::ostream& sink,
                                   const SessionHeader& header, Warning warning)
    : inner_(inner), sink_(sink), warning_(std::move(warning)) {
    // The header is written before any call can be made, so it is the first line of the recording.
    Write(HeaderLine(header));
}

void RecorderPlatform::Write(const std::string& line) {
    if (!recording_) return;
    sink_ << line << '\n';
    sink_.flush();
    if (sink_) return;
    // Clearing recording_ makes every later Write return at once, so the warning is given only
    // once.
    recording_ = false;
    if (warning_) warning_("the recording could not be written; it stops here, the run goes on");
}

bool RecorderPlatform::ListInterfaces(const Guid& interfaceClass,
                                      std::vector<std::string>& paths) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::List;
    call.interfaceClass = interfaceClass.Text();
    call.ok = inner_.ListInterfaces(interfaceClass, paths);
    call.paths = paths;
    Write(CallLine(call));
    return call.ok;
}

DeviceHandle RecorderPlatform::Open(const std::string& path) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Open;
    call.path = path;
    call.handle = inner_.Open(path);
    // Whether the open was denied is asked of the inner platform only when the open failed.
    if (call.handle == kNoDeviceHandle) call.denied = inner_.LastOpenDenied();
    Write(CallLine(call));
    return call.handle;
}

bool RecorderPlatform::IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input,
                                 size_t inputSize, uint8_t* output, size_t outputSize) {
    const bool ok = inner_.IoControl(handle, code, input, inputSize, output, outputSize);
    // Once recording has stopped, no record is built, which spares copying both buffers.
    if (!recording_) return ok;
    RecordedCall call;
    call.kind = RecordedCall::Kind::Ioctl;
    call.handle = handle;
    call.code = code;
    if (input != nullptr) call.in.assign(input, input + inputSize);
    call.outSize = outputSize;
    if (output != nullptr) call.out.assign(output, output + outputSize);
    call.out.resize(outputSize);  // a null buffer of a nonzero size records as zeros
    call.ok = ok;
    // A success records the returned size and a failure records its kind; the replay hands back
    // whichever was recorded.
    if (ok) call.returned = inner_.LastReturnedSize();
    else call.failure = inner_.LastIoFailure();
    Write(CallLine(call));
    return ok;
}

void RecorderPlatform::Close(DeviceHandle handle) {
    inner_.Close(handle);
    RecordedCall call;
    call.kind = RecordedCall::Kind::Close;
    call.handle = handle;
    Write(CallLine(call));
}
