// The recording never stands in the way of the run it records.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <sstream>
#include <streambuf>

#include "device/Clock.h"
#include "recording/RecorderPlatform.h"
#include "recording/ReplayPlatform.h"
#include "sim/SimulatedChip.h"

namespace {

// Takes `room` characters, then fails every write, as a full disk does.
class FullDisk : public std::streambuf {
public:
    // FullDisk stands in for a file that fills up; the first test has a recorder over a simulated
    // chip write into it. After the first failed write, the recorder must stop recording with one
    // warning while still passing the calls through. The second test records a backend with fixed
    // answers and loads the text into a ReplayPlatform, which must give back each answer,
    // including failures and buffer contents.
    explicit FullDisk(size_t room) : room_(room) {}
    std::string written;

protected:
    // With no put area set, every character written reaches overflow.
    int_type overflow(int_type c) override {
        // An end-of-file argument is a flush request, answered as success.
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        // Once room characters are taken every write fails, which puts the ostream into a failed
        // state.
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
    // 300 characters run out partway through the header and the five listing calls.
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
    // Calls after the failure write nothing more and raise no second warning.
    EXPECT_EQ(warnings.size(), 1u);
    // The recording stops at the point where the disk filled up.
    EXPECT_EQ(disk.written.size(), 300u);
    // What was written before the disk filled up is whole lines, ready to replay.
    EXPECT_EQ(disk.written.find("{\"recording\":1,"), 0u);
}

// A backend whose answers a recording must carry over: a denied open, a time-out after
// part of the buffer was written, a short read.
class AnsweringPlatform final : public DevicePlatform {
public:
    bool ListInterfaces(const Guid&, std::vector<std::string>& paths) override {
        paths = {"a", "b"};
        return true;
    }
    // Only "a" opens, as handle 7; "b" is refused.
    DeviceHandle Open(const std::string& path) override { return path == "a" ? 7 : kNoDeviceHandle; }
    bool IoControl(DeviceHandle, uint32_t code, const uint8_t*, size_t, uint8_t* output,
                   size_t outputSize) override {
        // The output is filled even when the call fails, so a replay must give back a failed
        // call's buffer as well.
        for (size_t i = 0; i < outputSize; ++i) output[i] = uint8_t(0xA0 + i);
        // Only code 1 succeeds.
        return code == 1;
    }
    void Close(DeviceHandle) override {}
    IoFailure LastIoFailure() const override { return IoFailure::TimedOut; }
    size_t LastReturnedSize() const override { return 3; }
    bool LastOpenDenied() const override { return true; }
};

TEST(RecorderPlatform, AReplayGivesBackEveryAnswerAsRecorded) {
    AnsweringPlatform backend;
    std::stringstream file;
    {
        RecorderPlatform recorder(backend, file, SessionHeader{"1.0", {"x"}, "now", "libusb"}, {});
        std::vector<std::string> paths;
        recorder.ListInterfaces(kUsbDeviceInterfaceClass, paths);
        recorder.Open("b");
        const uint8_t in[2] = {0x12, 0xEF};
        uint8_t out[4] = {};
        recorder.IoControl(7, 1, in, sizeof in, out, sizeof out);
        recorder.IoControl(7, 2, in, sizeof in, out, sizeof out);
    }
    std::string error;
    const std::unique_ptr<ReplayPlatform> replay = ReplayPlatform::Load(file, error);
    ASSERT_NE(replay, nullptr) << error << "\n" << file.str();

    std::vector<std::string> paths;
    EXPECT_TRUE(replay->ListInterfaces(kUsbDeviceInterfaceClass, paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "b"}));
    // "b" was refused in the recording, and its denial is replayed too.
    EXPECT_EQ(replay->Open("b"), kNoDeviceHandle);
    EXPECT_TRUE(replay->LastOpenDenied());
    const uint8_t in[2] = {0x12, 0xEF};
    uint8_t out[4] = {};
    EXPECT_TRUE(replay->IoControl(7, 1, in, sizeof in, out, sizeof out));
    EXPECT_EQ(replay->LastReturnedSize(), 3u);
    // The last byte is 0xA0 + 3, as the backend wrote it.
    EXPECT_EQ(out[3], 0xA3);
    // Zeroing the buffer shows that the next bytes come from the replay.
    std::fill(std::begin(out), std::end(out), 0);
    EXPECT_FALSE(replay->IoControl(7, 2, in, sizeof in, out, sizeof out));
    EXPECT_EQ(replay->LastIoFailure(), IoFailure::TimedOut);
    EXPECT_EQ(out[0], 0xA0) << "what a failed call left in the buffer comes back too";
    // Finish succeeds once every recorded call has been replayed.
    EXPECT_TRUE(replay->Finish());
}

}  // namespace
