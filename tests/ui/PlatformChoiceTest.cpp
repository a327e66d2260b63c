// The device platform the window starts with.

#include <gtest/gtest.h>

#include "sim/SimulatedChip.h"
#include "ui/PlatformChoice.h"

namespace {

// A simulator flag or a simulator directory gives a SimulatedChip whose flash timing is scaled by
// kSimulatedFlashTimingScale; the default options give a platform that is not null and not the
// simulator.
TEST(PlatformChoiceTest, SimulatedChipOnlyWithASimulatorOption) {
    for (const SimulatorOptions& options : {SimulatorOptions{true, ""}, SimulatorOptions{false, "dir"}}) {
        const auto sim = ChooseDevicePlatform(options);
        auto* chip = dynamic_cast<SimulatedChip*>(sim.get());
        ASSERT_NE(chip, nullptr);
        EXPECT_DOUBLE_EQ(chip->Flash().TimingScale(), kSimulatedFlashTimingScale);
    }
    const auto platform = ChooseDevicePlatform(SimulatorOptions{});
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(dynamic_cast<SimulatedChip*>(platform.get()), nullptr);
}

}  // namespace
