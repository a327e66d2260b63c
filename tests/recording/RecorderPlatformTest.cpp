// The recording never stands in the way of the run it records.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <streambuf>

#include "device/Clock.h"
#include "recording/RecorderPlatform.h"
#include "sim/SimulatedChip.h"

namespace {

// Takes `room` characters, then fails every write, as a full disk does.
class FullDisk : public std::streambuf {
public:
    explicit FullDisk(size_t room) : room_(room) {}
    std::string written;

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (written.size() >= room_) return traits_type::eof();
        written += traits_type::to_char_type(c);
        return c;
    }

private:
    size_t room_;
};

TEST(RecorderPlatform, AWriteErrorStopsTheRecordingWithOneWarningAndTheCallsGoOn) {
    VirtualClock clock;
    SimulatedChip chip(clock);
    FullDisk disk(300);
    std::ostream sink(&disk);
    std::vector<std::string> warnings;
    RecorderPlatform recorder(chip, sink, SessionHeader{"1.0", {"quorvel-isp", "detect"}, "now", "simulator"},
                              [&](const std::string& text) { warnings.push_back(text); });

    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(recorder.ListInterfaces(kAudioDriverInterfaceClass, paths));
        ASSERT_EQ(paths.size(), 1u);
    }
    const DeviceHandle handle = recorder.Open(paths.front());
    EXPECT_NE(handle, kNoDeviceHandle);
    recorder.Close(handle);

    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(disk.written.size(), 300u);
    // What was written before the disk filled up is whole lines, ready to replay.
    EXPECT_EQ(disk.written.find("{\"recording\":1,"), 0u);
}

}  // namespace
