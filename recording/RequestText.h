#pragma once
// How a driver call is named to a person: the words of --trace, shared by the trace and
// by the replay's divergence message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/DevicePlatform.h"
#include "device/Guid.h"

// Upper-case hex digits of `size` bytes, none for a null pointer.
std::string TraceHex(const uint8_t* bytes, size_t size);

// "ioctl 0x%06X in=<hex>": the call's code and its input block.
std::string IoctlRequestText(uint32_t code, const uint8_t* input, size_t inputSize);

// The request of one I/O control call before it is made: the code and the input block,
// then the data sent for a host-to-device request ("out=<hex>"), or the size asked for
// otherwise ("out=(N bytes)", "out=(1 byte)").
std::string IoctlCallText(uint32_t code, const uint8_t* input, size_t inputSize,
                          const uint8_t* output, size_t outputSize);

// Whether an I/O control call sends the bytes of its output buffer to the device (a
// host-to-device control request) rather than receiving into it.
bool SendsOutputBuffer(uint32_t code);

std::string ListRequestText(const Guid& interfaceClass);
std::string OpenRequestText(const std::string& path);
std::string CloseRequestText(DeviceHandle handle);
// "handle H": the handle a call is made on.
std::string HandleText(DeviceHandle handle);
