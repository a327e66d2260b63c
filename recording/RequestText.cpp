/*
 * Turns driver calls into the one-line texts of the trace. Each builder puts a verb ("ioctl",
 * "list", "open", "close") before the call's arguments, and every byte block goes through TraceHex
 * as two upper-case digits per byte. IoctlCallText shows the output buffer's bytes only for the
 * generic write, whose buffer carries data to the device; for any other code it shows only the
 * size asked for.
 */
#include "recording/RequestText.h"

#include <cstdio>

#include "device/DriverBlocks.h"

std::string TraceHex(const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    // The null check sits in the loop condition, so a null pointer gives an empty string whatever
    // `size` says.
    for (size_t i = 0; bytes != nullptr && i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string IoctlRequestText(uint32_t code, const uint8_t* input, size_t inputSize) {
    char head[24];
    // "%06X" pads to at least six digits, so code 0x22 prints as "ioctl 0x000022". A wider code
    // prints in full, and the 24 characters hold the widest 32-bit code.
    std::snprintf(head, sizeof head, "ioctl 0x%06X", static_cast<unsigned>(code));
    return std::string(head) + " in=" + TraceHex(input, inputSize);
}

bool SendsOutputBuffer(uint32_t code) {
    // The generic write is the one call whose buffer carries the data stage to the device;
    // the audio driver's set request carries its data inside the input block.
    return code == kIoctlGenericWrite;
}

std::string IoctlCallText(uint32_t code, const uint8_t* input, size_t inputSize,
                          const uint8_t* output, size_t outputSize) {
    std::string text = IoctlRequestText(code, input, inputSize);
    if (SendsOutputBuffer(code))
        return text + " out=" + TraceHex(output, outputSize);
    // Only exactly one byte is singular: 0 gives "(0 bytes)", 1 gives "(1 byte)", 8 gives "(8
    // bytes)".
    return text + " out=(" + std::to_string(outputSize) + (outputSize == 1 ? " byte)" : " bytes)");
}

std::string ListRequestText(const Guid& interfaceClass) { return "list " + interfaceClass.Text(); }

std::string OpenRequestText(const std::string& path) { return "open " + path; }

std::string HandleText(DeviceHandle handle) { return "handle " + std::to_string(handle); }

std::string CloseRequestText(DeviceHandle handle) { return "close " + HandleText(handle); }
