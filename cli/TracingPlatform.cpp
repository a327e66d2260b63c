/*
 * Decorating platforms: TracingPlatform forwards each I/O control call and hands its sink one text
 * line about it; SinglePathPlatform narrows every listing to its one path.
 */
#include "cli/TracingPlatform.h"

#include <algorithm>
#include <cstdio>

#include "recording/RequestText.h"

std::string TraceLine(uint32_t code, const uint8_t* input, size_t inputSize, const uint8_t* output,
                      size_t outputSize, bool ok) {
    return IoctlRequestText(code, input, inputSize) + " out=" + TraceHex(output, outputSize) +
           (ok ? " ok" : " fail");
}

bool TracingPlatform::IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input,
                                size_t inputSize, uint8_t* output, size_t outputSize) {
    const bool ok = inner_.IoControl(handle, code, input, inputSize, output, outputSize);
    // Traced after the call, so `out` shows the buffer as the inner platform left it.
    sink_(TraceLine(code, input, inputSize, output, outputSize, ok));
    return ok;
}

bool SinglePathPlatform::ListInterfaces(const Guid& cls, std::vector<std::string>& paths) {
    if (!inner_.ListInterfaces(cls, paths)) return false;
    // An absent path gives true with an empty list, so a search finds nothing instead of failing.
    const bool listed = std::find(paths.begin(), paths.end(), path_) != paths.end();
    paths.clear();
    if (listed) paths.push_back(path_);
    return true;
}
