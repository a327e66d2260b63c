/*
 * Lets several simulated chips answer as one device platform. Listing joins the chips' paths in
 * the order they were added. Opening asks each chip in turn and gives the first that accepts a new
 * bench handle, routed to that chip's own handle. Later calls find the chip through routes_.
 * Remove drops a chip and its routes, so its handles then fail as Gone.
 */
#include "sim/SimBench.h"

#include <filesystem>

std::string SimBenchPort(int index) { return "1-" + std::to_string(index); }

std::string SimBenchStateDir(const std::string& dir, int index) {
    return (std::filesystem::path(dir) / std::to_string(index)).string();
}

void SimBench::Remove(const SimulatedChip& chip) {
    // Both the chip and every route to it are removed, so no pointer to it remains on the bench.
    std::erase(chips_, &chip);
    std::erase_if(routes_, [&](const auto& route) { return route.second.chip == &chip; });
}

bool SimBench::ListInterfaces(const Guid& interfaceClass, std::vector<std::string>& paths) {
    paths.clear();
    for (SimulatedChip* chip : chips_) {
        std::vector<std::string> own;
        chip->ListInterfaces(interfaceClass, own);
        paths.insert(paths.end(), own.begin(), own.end());
    }
    return true;
}

DeviceHandle SimBench::Open(const std::string& path) {
    for (SimulatedChip* chip : chips_) {
        const DeviceHandle own = chip->Open(path);
        if (own == kNoDeviceHandle) continue;
        // Bench handles count up from 1 and are never reused, so equal handles from two chips stay
        // distinct.
        const DeviceHandle handle = nextHandle_++;
        routes_[handle] = Route{chip, own};
        return handle;
    }
    return kNoDeviceHandle;
}

bool SimBench::IoControl(DeviceHandle handle, uint32_t code, const uint8_t* input,
                         size_t inputSize, uint8_t* output, size_t outputSize) {
    const auto route = routes_.find(handle);
    if (route == routes_.end()) {
        // A handle this bench never gave out, or one already closed.
        lastFailure_ = IoFailure::Gone;
        return false;
    }
    SimulatedChip& chip = *route->second.chip;
    const bool ok = chip.IoControl(route->second.handle, code, input, inputSize, output, outputSize);
    // Copied after each routed call so LastIoFailure and LastReturnedSize describe it. For an
    // unknown handle only the failure is set, and lastReturned_ keeps the previous call's value.
    lastFailure_ = chip.LastIoFailure();
    lastReturned_ = chip.LastReturnedSize();
    return ok;
}

void SimBench::Close(DeviceHandle handle) {
    const auto route = routes_.find(handle);
    // Closing an unknown or already closed handle does nothing.
    if (route == routes_.end()) return;
    route->second.chip->Close(route->second.handle);
    routes_.erase(route);
}
