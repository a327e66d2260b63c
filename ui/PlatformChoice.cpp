/*
 * Chooses the device platform the window talks to and keeps it for the whole run.
 * ChooseDevicePlatform returns the system USB platform, or a simulated chip with scaled flash
 * timing when a simulator option is used. WindowPlatform::Open must come first: Record and
 * SaveState use the platform and chip pointer it sets. Record wraps that platform in a recorder,
 * and Platform() then hands out the recorder instead.
 */
#include "ui/PlatformChoice.h"

#include "device/SystemPlatform.h"
#include "sim/SimulatedChip.h"
#include "version/BuildVersion.h"

namespace {
constexpr const char* kProgram = "quorvel-isp-tool";
}

std::unique_ptr<DevicePlatform> ChooseDevicePlatform(const SimulatorOptions& options) {
    if (!options.Used()) return MakeSystemPlatform();
    auto chip = std::make_unique<SimulatedChip>(CurrentClock());
    chip->Flash().SetTimingScale(kSimulatedFlashTimingScale);
    // Nobody reads the request log in the program; kept, it would grow with every request.
    chip->SetLogEnabled(false);
    return chip;
}

int WindowPlatform::Open(const SimulatorOptions& options, std::ostream& err) {
    platform_ = ChooseDevicePlatform(options);
    // Null unless the simulator was chosen; Chip() hands out this same pointer.
    chip_ = dynamic_cast<SimulatedChip*>(platform_.get());
    // Without a state directory stateDir_ stays empty, so SaveState later does nothing and the
    // chip starts fresh.
    if (options.simState.empty()) return 0;
    std::string error;
    if (!lock_.Acquire(options.simState, error)) {
        err << kProgram << ": " << options.simState << ": " << error << "\n";
        return 1;
    }
    // The identity saved with the state is kept: the window has no option to choose one.
    if (!chip_->LoadState(options.simState, &error)) {
        err << kProgram << ": cannot load simulator state " << options.simState << ": " << error
            << "\n";
        return 2;
    }
    stateDir_ = options.simState;
    return 0;
}

int WindowPlatform::Record(const std::string& file, const std::vector<std::string>& commandLine,
                           std::ostream& err) {
    recordFile_.open(file, std::ios::binary | std::ios::trunc);
    if (!recordFile_) {
        err << kProgram << ": cannot create the recording " << file << "\n";
        return 2;
    }
    const SessionHeader header{ProjectVersion(), commandLine, UtcTimestamp(),
                               chip_ != nullptr ? "simulator" : SystemPlatformName()};
    // The warning callback holds err by reference, so that stream must outlive the recorder.
    recorder_ = std::make_unique<RecorderPlatform>(
        *platform_, recordFile_, header,
        [&err](const std::string& warning) { err << kProgram << ": " << warning << "\n"; });
    return 0;
}

bool WindowPlatform::SaveState(std::ostream& err) const {
    if (stateDir_.empty() || chip_->Calls() == 0) return true;
    std::string error;
    if (chip_->SaveState(stateDir_, &error)) return true;
    err << kProgram << ": cannot save simulator state " << stateDir_ << ": " << error << "\n";
    return false;
}
