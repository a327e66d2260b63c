/*
 * The device link over a replaceable DevicePlatform. ListMatches lists the interface class of the
 * current driver path and keeps paths holding the match string; FindDevice stores and probes each,
 * CheckPresence only counts them. ControlTransfer goes through TransferChecked, which refuses
 * requests on a lost link, has Transfer encode them, and reports each driver result to
 * NoteOutcome. Time-outs and vanished devices counted there set the lost-link state that
 * OpenDevice, SetRun and the clean-up flags read.
 */
#include "device/QuorvelUsb.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "device/DriverBlocks.h"

namespace {
// Fallback when no platform is given, so platform_ is never null.
NullDevicePlatform gNoDevices;
}

QuorvelUsb gDevice;

QuorvelUsb::QuorvelUsb(DevicePlatform* platform)
    : platform_(platform != nullptr ? platform : &gNoDevices) {
    std::strcpy(matchString, "vid_0b7e&pid_6000");
}

QuorvelUsb::~QuorvelUsb() { CloseDevice(); }

void QuorvelUsb::SetPlatform(DevicePlatform* platform) {
    // Closed first, so a handle is never passed to a platform that did not open it.
    CloseDevice();
    platform_ = platform != nullptr ? platform : &gNoDevices;
}

bool QuorvelUsb::SetMatchString(const char* text) {
    if (text == nullptr) return false;
    const size_t len = std::strlen(text);
    if (len >= kMatchStringSize) return false;
    std::memcpy(matchString, text, len + 1);
    return true;
}

bool QuorvelUsb::Matches(const char* path) const {
    // A plain, case-sensitive substring test; an empty match string matches nothing.
    return matchString[0] != '\0' && std::strstr(path, matchString) != nullptr;
}

bool QuorvelUsb::ListMatches(size_t& matches, bool storeAndProbe, bool& probeResult) {
    // The kernel-streaming path searches the audio driver's class, the generic path the standard
    // USB one.
    const Guid& cls = ksPath ? kAudioDriverInterfaceClass : kUsbDeviceInterfaceClass;
    std::vector<std::string> paths;
    if (!platform_->ListInterfaces(cls, paths)) return false;
    matches = 0;
    for (const std::string& path : paths) {
        // A path that does not fit the fixed field is never taken.
        if (path.size() >= kDevicePathSize || !Matches(path.c_str())) continue;
        ++matches;
        if (storeAndProbe) {
            // The size check above guarantees room; the +1 copies the terminator.
            std::memcpy(devicePath, path.c_str(), path.size() + 1);
            found = 1;
            // Each match overwrites devicePath and probeResult, so with two matches only the last
            // one's probe counts.
            probeResult = ProbeDevice();
        }
    }
    return true;
}

bool QuorvelUsb::FindDevice() {
    size_t matches = 0;
    bool result = false;
    if (!ListMatches(matches, true, result)) return false;
    // When no list is obtained, found and devicePath stay as they were.
    return matches > 0 && result;
}

bool QuorvelUsb::CheckPresence() {
    size_t matches = 0;
    bool unused = false;
    if (!ListMatches(matches, false, unused)) {
        // A list that cannot be obtained counts as no device.
        found = 0;
        return false;
    }
    found = matches > 0 ? 1 : 0;
    return found != 0;
}

bool QuorvelUsb::IsFound() { return found != 0; }

bool QuorvelUsb::ProbeDevice() {
    const DeviceHandle probe = platform_->Open(devicePath);
    if (probe == kNoDeviceHandle) return false;
    bool ok = false;
    if (ksPath) {
        const std::vector<uint8_t> query = MakeKsSupportQuery();
        ok = platform_->IoControl(probe, kIoctlKsProperty, query.data(), query.size(), nullptr, 0);
    } else {
        const std::vector<uint8_t> block =
            MakeGenericRequestBlock(kDescriptorProbeSetup, kDeviceDescriptorSize);
        uint8_t descriptor[kDeviceDescriptorSize] = {};
        ok = platform_->IoControl(probe, GenericIoctlCode(kDescriptorProbeSetup.bmRequestType),
                                  block.data(), block.size(), descriptor, sizeof descriptor);
    }
    platform_->Close(probe);
    return ok;
}

bool QuorvelUsb::OpenDevice() {
    CloseDevice();
    // A run that lost its device and opens it again for its next step keeps the loss.
    const bool stayLost = inRun_ && linkLost_ && linkLosses_ != lossesAtRunStart_;
    if (!stayLost) timeoutsInARow_ = 0;
    handle = platform_->Open(devicePath);
    // Without a handle every request fails at once; the link counts as lost so that the
    // waits built on those requests end at once too.
    linkLost_ = stayLost || handle == kNoDeviceHandle;
    return handle != kNoDeviceHandle;
}

void QuorvelUsb::SetRun(bool run) {
    inRun_ = run;
    // Snapshot that lets OpenDevice tell losses in this run from earlier ones.
    lossesAtRunStart_ = linkLosses_;
}

void QuorvelUsb::CloseDevice() {
    if (handle == kNoDeviceHandle) return;
    platform_->Close(handle);
    handle = kNoDeviceHandle;
}

bool QuorvelUsb::ControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                 uint16_t wIndex, uint8_t* buffer, uint32_t length) {
    const bool ok = TransferChecked(bmRequestType, bRequest, wValue, wIndex, buffer, length);
    // Failures at any poll depth above zero, nested polls included, are left out of the count.
    if (!ok && pollDepth_ == 0) ++failedRequests_;
    return ok;
}

bool QuorvelUsb::TransferChecked(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                                 uint16_t wIndex, uint8_t* buffer, uint32_t length) {
    if (handle == kNoDeviceHandle) return false;
    if (length > 0 && buffer == nullptr) return false;
    // A lost link refuses without a driver call, except during clean-up until one clean-up request
    // has timed out.
    if (linkLost_ && (!cleanup_ || cleanupWedged_)) return false;
    bool ok = Transfer(bmRequestType, bRequest, wValue, wIndex, buffer, length);
    NoteOutcome(ok);
    // Only a time-out wedges the clean-up; a refusal shows the device answered again.
    if (!ok && cleanup_ && linkLost_ && platform_->LastIoFailure() == IoFailure::TimedOut)
        cleanupWedged_ = true;
    // A reply shorter than asked leaves the rest of the buffer as it was: without the
    // whole value there is no value.
    const bool deviceToHost = (bmRequestType & 0x80) != 0;
    // E.g. a 4-byte read that returns 2 bytes fails; backends that report SIZE_MAX never trip
    // this.
    if (ok && deviceToHost && length > 0 && platform_->LastReturnedSize() < length) ok = false;
    return ok;
}

void QuorvelUsb::NoteOutcome(bool ok) {
    if (ok) {
        timeoutsInARow_ = 0;
        return;
    }
    switch (platform_->LastIoFailure()) {
        case IoFailure::Refused:
            break;  // the device answered: nothing wrong with the link
        case IoFailure::TimedOut:
            // The third time-out in a row loses the link; any success in between resets the count.
            if (++timeoutsInARow_ >= kTimeoutsForLostLink) LoseLink(false);
            break;
        case IoFailure::Gone:
            LoseLink(true);
            break;
    }
}

void QuorvelUsb::LoseLink(bool gone) {
    // An outage is counted once: later failures change neither the count nor the gone flag.
    if (linkLost_) return;
    linkLost_ = true;
    ++linkLosses_;
    lastLossGone_ = gone;
}

bool QuorvelUsb::Transfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                          uint16_t wIndex, uint8_t* buffer, uint32_t length) {
    const ControlSetup setup{bmRequestType, bRequest, wValue, wIndex};
    if (!ksPath) {
        const std::vector<uint8_t> block = MakeGenericRequestBlock(setup);
        return platform_->IoControl(handle, GenericIoctlCode(bmRequestType), block.data(),
                                    block.size(), buffer, length);
    }
    try {
        // One zero-filled block per request, released when it goes out of scope.
        const std::vector<uint8_t> block = MakeKsRequestBlock(setup, buffer, length);
        return platform_->IoControl(handle, kIoctlKsProperty, block.data(), block.size(),
                                    buffer, length);
    } catch (const std::bad_alloc&) {
        return false;  // no block, no request
    }
}
