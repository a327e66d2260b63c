// The record's line, its SHA-256, the failure categories and the station's counts.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "production/AttachTrigger.h"
#include "production/FailureCategory.h"
#include "production/RunRecord.h"
#include "production/Sha256.h"
#include "production/StationTally.h"

namespace {

// Sha hashes a string's bytes as hex. The tests check Sha256Hex against known digests,
// RunRecordLine's single ASCII line with its fixed key order and nulls, FailureCategory's choice
// of category from an AutoResult, StationTally's figures, and AttachTrigger's decision of when a
// detection starts a run.
std::string Sha(const std::string& text) {
    return Sha256Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(Sha256, KnownDigestsAcrossBlockBoundaries) {
    // The empty input still needs one padding block.
    EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: the length no longer fits the block, a second padding block follows.
    EXPECT_EQ(Sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes span many 64-byte blocks, testing the running state across them.
    EXPECT_EQ(Sha(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(RunRecordLine, HasExactlyTheKeysInOrderOnOneLine) {
    RunRecord r;
    // The time is given as milliseconds since the epoch, so the millisecond part must reach the
    // text.
    r.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797171005123));
    r.seq = 7;
    r.device = "\\\\?\\usb#vid_7c3d&pid_6012#1-1#{x}";
    r.flashId = "EF4015";
    r.image = "fw\n\xe9.hex";  // a newline and a byte that is not UTF-8
    r.length = 262144;
    r.checksum = 0xBEEF;
    r.sha256 = "ab";
    r.serial = "QVUA000001";
    r.ok = true;
    r.durationMs = 8123;
    r.version = "1.2.3";
    const std::string line = RunRecordLine(r);
    // The line ends in its newline, and the check after it shows no other newline precedes it, so
    // the newline inside image is escaped.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    // Every byte is below 0x80, so the non-UTF-8 byte in image must come out escaped as well.
    for (unsigned char c : line) EXPECT_LT(c, 0x80);
    // ordered_json keeps keys in their order in the text, so the list below reflects the line's
    // own order.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(line);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "seq", "device", "flash_id", "image", "length",
                                              "checksum", "sha256", "serial", "ok", "category",
                                              "message", "duration_ms", "version"}));
    // The time is written in UTC with milliseconds and a trailing Z.
    EXPECT_EQ(json["time"], "2026-12-13T14:10:05.123Z");
    // The checksum is written as a number, not as hex text.
    EXPECT_EQ(json["checksum"], 0xBEEF);
    // A record without a category still carries the key, as null.
    EXPECT_TRUE(json["category"].is_null());
    r.ok = false;
    // Unset optional fields must still appear, as null, in the failed record's line.
    r.serial.reset();
    r.flashId.reset();
    r.category = "verify";
    const nlohmann::json failed = nlohmann::json::parse(RunRecordLine(r));
    EXPECT_EQ(failed["category"], "verify");
    EXPECT_TRUE(failed["serial"].is_null());
    EXPECT_TRUE(failed["flash_id"].is_null());
}

// Each case lists failed steps in order; stopped outranks a lost device, which outranks the first
// failed step. For example program, protect and leave-isp-mode with the link lost give
// "lost-device", while verify then protect gives "verify".
TEST(FailureCategory, StopThenLostDeviceThenFirstFailedStep) {
    const struct {
        std::vector<const char*> steps;
        bool stopped, lost;
        const char* category;
    } cases[] = {
        {{"isp-mode"}, false, false, "identify"},
        {{"flash-id"}, false, false, "identify"},
        {{"range"}, false, false, "identify"},
        {{"unprotect", "protect"}, false, false, "protect-state"},
        {{"erase"}, false, false, "erase"},
        {{"blank"}, false, false, "blank"},
        {{"program"}, false, false, "program"},
        {{"verify", "protect"}, false, false, "verify"},
        {{"protect"}, false, false, "protect"},
        {{"leave-isp-mode"}, false, false, "leave-isp"},
        {{"program", "protect", "leave-isp-mode"}, false, true, "lost-device"},
        {{"erase"}, true, true, "stopped"},
    };
    for (const auto& c : cases) {
        AutoResult result;
        for (const char* step : c.steps) result.AddFailedStep(step);
        result.stopped = c.stopped;
        result.linkLost = c.lost;
        // The first step names the failing case in the test output.
        EXPECT_EQ(FailureCategory(result), c.category) << c.steps.front();
    }
    AutoResult passed;
    passed.success = true;
    // A successful result gets an empty category.
    EXPECT_EQ(FailureCategory(passed), "");
}

TEST(StationTally, SummaryFigures) {
    StationTally tally;
    // An empty tally reports zero rather than dividing by a zero count.
    EXPECT_EQ(tally.YieldPercent(), 0.0);
    EXPECT_EQ(tally.MedianCycleMicros(), 0u);
    tally.Add(true, 8'000'000);
    tally.Add(false, 2'000'000);
    tally.Add(true, 10'000'000);
    tally.Add(true, 9'000'000);
    EXPECT_EQ(tally.Passed(), 3u);
    EXPECT_EQ(tally.Failed(), 1u);
    // 3 passes out of 4 runs give 75 %.
    EXPECT_DOUBLE_EQ(tally.YieldPercent(), 75.0);
    // With an even count the median averages the middle two: sorted 2, 8, 9, 10 s give (8 + 9) / 2
    // = 8.5 s.
    EXPECT_EQ(tally.MedianCycleMicros(), 8'500'000u);
    EXPECT_EQ(tally.SlowestCycleMicros(), 10'000'000u);
    // 4 devices in 36,000,000 µs (36 s) give 4 × 3600 / 36 = 400 per hour.
    EXPECT_DOUBLE_EQ(tally.DevicesPerHour(36'000'000), 400.0);
    EXPECT_EQ(tally.Summary(36'000'000),
              "3 passed, 1 failed, yield 75.0 %, 400 devices per hour, cycle median 8.5 s, "
              "slowest 10.0 s");
    // Reset clears the counts back to an empty tally.
    tally.Reset();
    EXPECT_EQ(tally.Total(), 0u);
}

}  // namespace

namespace {

// Detection times are in microseconds; only the move from absent to present on a re-armed trigger
// starts a run.
TEST(AttachTrigger, StartsOncePerBoardAndNotOnTheResetOfTheBoardJustRun) {
    AttachTrigger trigger;
    constexpr uint64_t s = 1'000'000;
    EXPECT_FALSE(trigger.OnDetection(false, 0));
    EXPECT_TRUE(trigger.OnDetection(true, 1 * s));  // attached: start
    // A board still attached does not start a second run.
    EXPECT_FALSE(trigger.OnDetection(true, 2 * s));
    trigger.RunEnded(9 * s);
    // The board resets after its run: gone for a second, back in its normal identity.
    EXPECT_FALSE(trigger.OnDetection(false, 10 * s));
    // The board reappearing two seconds after its run ended is its own reset, not a new board.
    EXPECT_FALSE(trigger.OnDetection(true, 11 * s));
    // Taken off; the next board after the bus was empty long enough.
    EXPECT_FALSE(trigger.OnDetection(false, 20 * s));
    EXPECT_FALSE(trigger.OnDetection(false, 23 * s - 1));
    // The bus stays empty from 20 s through 23 s, which re-arms the trigger for the attach at 30
    // s.
    EXPECT_FALSE(trigger.OnDetection(false, 23 * s));
    EXPECT_TRUE(trigger.OnDetection(true, 30 * s));
}

}  // namespace
