#pragma once
// Which device platform the window talks to: the simulated chip when the program is
// started with --sim or --sim-state, otherwise the platform's own USB stack.

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device/DevicePlatform.h"
#include "recording/RecorderPlatform.h"
#include "sim/SimStateLock.h"
#include "ui/WindowOptions.h"

class SimulatedChip;

// The platform for these options, with a fresh simulated chip for either simulator
// option. The simulated chip runs on the real clock with its flash busy times scaled
// down, so that a whole update takes seconds.
std::unique_ptr<DevicePlatform> ChooseDevicePlatform(const SimulatorOptions& options);

// How much faster than the datasheet the simulated flash works in the window.
inline constexpr double kSimulatedFlashTimingScale = 0.01;

// The window's platform for its whole run. With --sim-state the state directory is
// locked for as long as this lives, so that the command-line tool or a second window
// cannot work on the same chip meanwhile and lose one side's changes.
class WindowPlatform {
public:
    // Chooses the platform and, with --sim-state, takes the lock and loads the state.
    // Returns 0, 1 when the directory is in use or cannot be locked, or 2 when its state
    // cannot be loaded; the reason goes to `err`.
    int Open(const SimulatorOptions& options, std::ostream& err);

    // Puts a recording of every call into `file` over the platform (see RecorderPlatform);
    // `commandLine` is named in its first line. Returns 0, or 2 when the file cannot be
    // created. A write error later stops the recording with a warning on `err`.
    int Record(const std::string& file, const std::vector<std::string>& commandLine,
               std::ostream& err);

    DevicePlatform* Platform() const {
        return recorder_ ? static_cast<DevicePlatform*>(recorder_.get()) : platform_.get();
    }
    SimulatedChip* Chip() const { return chip_; }

    // Saves the state of a chip kept on disk. A chip that was sent no request is left as
    // it was loaded, so its files (with their fault lines and comments) stay untouched.
    // False, with the reason on `err`, when the save fails.
    bool SaveState(std::ostream& err) const;

private:
    std::unique_ptr<DevicePlatform> platform_;
    SimulatedChip* chip_ = nullptr;
    SimStateLock lock_;
    std::string stateDir_;
    std::ofstream recordFile_;
    std::unique_ptr<RecorderPlatform> recorder_;
};
