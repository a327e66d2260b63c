/*
 * Replays a recording written one call a line. Load splits the text into lines and parses the
 * header and then each call. The platform then hands out the recorded calls in order through
 * next_. Each call method asks Next for a call of its own kind, checks its arguments against it,
 * and only on a full match advances next_ and returns the recorded result. Any mismatch goes
 * through Diverge, which sets failed_, so every later Next returns null at once. Finish checks
 * that the run used every recorded call.
 */
#include "recording/ReplayPlatform.h"

#include <algorithm>
#include <iterator>

#include "recording/RequestText.h"

std::string RecordedCallText(const RecordedCall& call) {
    switch (call.kind) {
        case RecordedCall::Kind::List: return "list " + call.interfaceClass;
        case RecordedCall::Kind::Open: return OpenRequestText(call.path);
        case RecordedCall::Kind::Close: return CloseRequestText(call.handle);
        case RecordedCall::Kind::Ioctl: break;
    }
    return IoctlCallText(call.code, call.in.data(), call.in.size(), call.out.data(), call.outSize);
}

std::unique_ptr<ReplayPlatform> ReplayPlatform::Load(std::istream& in, std::string& error) {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        error = "cannot be read";
        return nullptr;
    }
    std::vector<std::string> lines;
    // A last line without its newline is taken when it holds a whole record.
    bool lastLineOpen = false;
    size_t start = 0;
    // Lines are split on LF, and a trailing CR is dropped. A text that ends in a newline makes no
    // empty last line, because the loop stops once start reaches the end.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lastLineOpen = end == std::string::npos;
        if (lastLineOpen) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty()) {
        error = "is empty";
        return nullptr;
    }
    std::optional<SessionHeader> header = ParseHeaderLine(lines.front(), error);
    if (!header) {
        error = "line 1: not the first line of a recording: " + error;
        return nullptr;
    }
    std::vector<RecordedCall> calls;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Blank lines after the header are skipped but keep their place in the line numbers of
        // errors.
        if (lines[i].empty()) continue;
        std::optional<RecordedCall> call = ParseCallLine(lines[i], error);
        if (!call) {
            // A run that died while writing leaves its last record cut short; a replay of
            // the calls before it would end at a place the session never ended.
            if (lastLineOpen && i + 1 == lines.size()) error = "cut short inside its record (" + error + ")";
            error = "line " + std::to_string(i + 1) + ": " + error;
            return nullptr;
        }
        calls.push_back(std::move(*call));
    }
    return std::make_unique<ReplayPlatform>(std::move(*header), std::move(calls));
}

ReplayPlatform::ReplayPlatform(SessionHeader header, std::vector<RecordedCall> calls)
    : header_(std::move(header)), calls_(std::move(calls)) {}

const RecordedCall* ReplayPlatform::Diverge(const std::string& expected, const std::string& got) {
    failed_ = true;
    if (report_)
        report_("replay diverged at call " + std::to_string(next_ + 1) + ": expected " + expected +
                ", got " + got);
    return nullptr;
}

const RecordedCall* ReplayPlatform::Next(RecordedCall::Kind kind,
                                         const std::function<std::string()>& got) {
    // After the first divergence, every call returns null with no further report, which is why the
    // message appears once.
    if (failed_) return nullptr;
    if (next_ >= calls_.size()) {
        failed_ = true;
        if (report_)
            report_("replay ran past the end of the recording at call " +
                    std::to_string(next_ + 1) + " (it holds " + std::to_string(calls_.size()) +
                    " calls): got " + got());
        return nullptr;
    }
    const RecordedCall& call = calls_[next_];
    // A call of the wrong kind diverges before any argument is compared.
    if (call.kind != kind) return Diverge(RecordedCallText(call), got());
    return &call;
}

bool ReplayPlatform::ListInterfaces(const Guid& interfaceClass, std::vector<std::string>& paths) {
    // Cleared first, so a failed or diverging listing leaves no paths.
    paths.clear();
    const auto got = [&] { return ListRequestText(interfaceClass); };
    const RecordedCall* call = Next(RecordedCall::Kind::List, got);
    if (call == nullptr) return false;
    if (call->interfaceClass != interfaceClass.Text()) {
        Diverge(RecordedCallText(*call), got());
        return false;
    }
    // next_ advances only after a match, so a divergence message numbers the call that differed.
    ++next_;
    if (call->ok) paths = call->paths;
    return call->ok;
}

DeviceHandle ReplayPlatform::Open(const std::string& path) {
    lastDenied_ = false;
    const auto got = [&] { return OpenRequestText(path); };
    const RecordedCall* call = Next(RecordedCall::Kind::Open, got);
    if (call == nullptr) return kNoDeviceHandle;
    if (call->path != path) {
        Diverge(RecordedCallText(*call), got());
        return kNoDeviceHandle;
    }
    ++next_;
    // Denied is true only for a recorded failure to open.
    lastDenied_ = call->handle == kNoDeviceHandle && call->denied;
    return call->handle;
}

bool ReplayPlatform::IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input,
                               size_t inputSize, uint8_t* output, size_t outputSize) {
    // Set before matching, so after a divergence or past the end of the recording these report a
    // device that is gone.
    lastReturned_ = SIZE_MAX;
    lastFailure_ = IoFailure::Gone;  // what every call after a divergence reports
    const auto got = [&] { return IoctlCallText(code, input, inputSize, output, outputSize); };
    const RecordedCall* call = Next(RecordedCall::Kind::Ioctl, got);
    if (call == nullptr) return false;
    const bool sameInput = call->in.size() == inputSize &&
                           (inputSize == 0 || std::equal(call->in.begin(), call->in.end(), input));
    // For codes that send their output buffer, its contents are part of the request and must
    // match. For the others, the recorded output is copied into the buffer once the call matches.
    const bool sends = SendsOutputBuffer(code);
    const bool sameData =
        !sends || output == nullptr || std::equal(call->out.begin(), call->out.end(), output);
    if (call->code != code || !sameInput || call->outSize != outputSize || !sameData) {
        Diverge(RecordedCallText(*call), got());
        return false;
    }
    // The same request on another handle (one the run never opened) is another call.
    if (call->handle != handle) {
        // The handle is compared last. Both handles are added to the message, since the request
        // text alone would read the same on each side.
        Diverge(RecordedCallText(*call) + " on " + HandleText(call->handle),
                got() + " on " + HandleText(handle));
        return false;
    }
    ++next_;
    if (!sends && output != nullptr) std::copy(call->out.begin(), call->out.end(), output);
    lastReturned_ = call->returned;
    lastFailure_ = call->failure;
    return call->ok;
}

void ReplayPlatform::Close(DeviceHandle handle) {
    const auto got = [&] { return CloseRequestText(handle); };
    const RecordedCall* call = Next(RecordedCall::Kind::Close, got);
    if (call == nullptr) return;
    if (call->handle != handle) {
        Diverge(RecordedCallText(*call), got());
        return;
    }
    ++next_;
}

bool ReplayPlatform::Finish() {
    // Recorded calls left unmade count as a divergence at the first one missed. A replay that has
    // already failed is not reported again.
    if (!failed_ && next_ < calls_.size()) Diverge(RecordedCallText(calls_[next_]), "the end of the run");
    return !failed_;
}
