// Feeds arbitrary text to the reader of recorded sessions (a file a user sends in) and
// replays what it accepts. Besides the sanitizers' checks: a rejected text names a line
// within the text, and an accepted one serves its calls to a run that makes other calls
// without crashing, ending in a failed replay.

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "recording/ReplayPlatform.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

size_t Lines(const std::string& text) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::string error;
    const std::unique_ptr<ReplayPlatform> replay = ReplayPlatform::Load(in, error);
    if (!replay) {
        Check(!error.empty());
        if (error.rfind("line ", 0) == 0) Check(std::stoul(error.substr(5)) <= Lines(text));
        return 0;
    }
    std::vector<std::string> reports;
    replay->SetReport([&](const std::string& report) { reports.push_back(report); });
    std::vector<std::string> paths;
    replay->ListInterfaces(kAudioDriverInterfaceClass, paths);
    const DeviceHandle handle = replay->Open(paths.empty() ? std::string("none") : paths.front());
    uint8_t input[24] = {0x14, 0x6f};
    uint8_t output[64] = {};
    replay->IoControl(handle, 0x2F0003, input, sizeof input, output, sizeof output);
    replay->IoControl(handle, 0x22242E, input, sizeof input, nullptr, 0);
    replay->Close(handle);
    const bool finished = replay->Finish();
    Check(finished != replay->Failed());
    Check(reports.size() == (replay->Failed() ? 1u : 0u));
    return 0;
}
