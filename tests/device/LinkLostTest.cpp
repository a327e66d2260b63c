// When the device link gives up on a device: time-outs in a row, a device gone, and what a
// stall, a new handle and the clean-up of a run change.

#include <gtest/gtest.h>

#include <vector>

#include "RecordingPlatform.h"
#include "device/QuorvelUsb.h"

namespace {

class LinkLostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers one device path under the USB interface class so the FindDevice call in SetUp
        // has a device to find.
        platform.interfaces[kUsbDeviceInterfaceClass.Text()] = {"\\\\?\\usb#vid_0b7e&pid_6000#1"};
        // Each call answers with the next scripted outcome; past the script, success.
        platform.responder = [this](const RecordingPlatform::Call&, uint8_t*, size_t) {
            // Past the script the responder succeeds, so a request reaches the driver and succeeds
            // unless the link turns it away first.
            if (next_ >= script.size()) return true;
            const Outcome o = script[next_++];
            if (o == Ok) return true;
            // Maps each failing outcome onto the platform's failure kind before returning false,
            // so the link can tell a stall from a time-out or a device gone.
            platform.failure = o == Stall ? IoFailure::Refused
                               : o == Timeout ? IoFailure::TimedOut
                                              : IoFailure::Gone;
            return false;
        };
        ASSERT_TRUE(link.FindDevice());
        ASSERT_TRUE(link.OpenDevice());
        // Clears the calls made by FindDevice and OpenDevice, so Send counts only the test's own
        // requests.
        platform.calls.clear();
    }
    bool Request() {
        uint8_t value = 0;
        return link.ControlTransfer(0xC3, 0x91, 0, 1, &value, 1);
    }
    // Sends `n` requests; returns how many reached the driver.
    size_t Send(size_t n) {
        // Counts driver calls, not return values: a request the link rejects without calling the
        // driver counts as zero.
        const size_t before = platform.calls.size();
        for (size_t i = 0; i < n; ++i) Request();
        return platform.calls.size() - before;
    }

    enum Outcome { Ok, Stall, Timeout, Gone };
    std::vector<Outcome> script;
    // Index into script; tests that replace the script reset it to 0 so the new one starts at its
    // first entry.
    size_t next_ = 0;
    RecordingPlatform platform;
    QuorvelUsb link{&platform};
};

TEST_F(LinkLostTest, OutcomesThatLoseTheLinkAndThoseThatDoNot) {
    struct Case {
        const char* name;
        std::vector<Outcome> script;
        bool lost;
    } cases[] = {
        {"three time-outs in a row", {Timeout, Timeout, Timeout}, true},
        {"a success breaks the row", {Timeout, Timeout, Ok, Timeout, Timeout}, false},
        {"stalls do not count", {Stall, Stall, Stall, Stall, Timeout, Timeout}, false},
        {"a device gone at once", {Gone}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopening gives each case a fresh handle, which clears the previous case's loss, so the
        // cases do not affect each other.
        ASSERT_TRUE(link.OpenDevice());
        script = c.script;
        next_ = 0;
        // Every scripted outcome still reaches the driver; in "stalls do not count", four stalls
        // and then two time-outs never make three time-outs in a row.
        EXPECT_EQ(Send(c.script.size()), c.script.size());
        EXPECT_EQ(link.LinkLost(), c.lost);
        // Once lost, further requests fail without a driver call.
        EXPECT_EQ(Send(5), c.lost ? 0u : 5u);
        EXPECT_EQ(Request(), !c.lost);
    }
}

TEST_F(LinkLostTest, ANewHandleStartsAfreshAndTheLossesAreCounted) {
    script = {Gone};
    Send(1);
    ASSERT_TRUE(link.LinkLost());
    EXPECT_TRUE(link.LastLossWasGone());
    EXPECT_EQ(link.LinkLosses(), 1u);
    ASSERT_TRUE(link.OpenDevice());
    EXPECT_FALSE(link.LinkLost());
    EXPECT_TRUE(Request());
    EXPECT_EQ(link.LinkLosses(), 1u);
}

TEST_F(LinkLostTest, CleanUpTriesEachRequestOnceOnALostLinkUntilOneTimesOut) {
    struct Case {
        const char* name;
        std::vector<Outcome> cleanupScript;  // what the clean-up's requests meet
        size_t reached;                      // of its three requests, those sent to the driver
    } cases[] = {
        {"the device came back", {Ok, Ok, Ok}, 3},
        {"a stall is an answer", {Stall, Ok, Ok}, 3},
        {"the device is gone", {Gone, Gone, Gone}, 3},
        {"still wedged: one more time-out, then nothing", {Timeout, Ok, Ok}, 1},
        {"wedged again after an answer", {Ok, Timeout, Ok}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(link.OpenDevice());
        // Three time-outs lose the link first; the case's entries follow and are met by the
        // clean-up's requests.
        script = {Timeout, Timeout, Timeout};
        script.insert(script.end(), c.cleanupScript.begin(), c.cleanupScript.end());
        next_ = 0;
        Send(3);
        ASSERT_TRUE(link.LinkLost());
        {
            LinkCleanupScope cleanup(link);
            // For {Ok, Timeout, Ok}, the first request is answered and the second times out, so
            // the third is never sent: 2 reached.
            EXPECT_EQ(Send(3), c.reached);
        }
        EXPECT_EQ(Send(2), 0u) << "after the clean-up the link is lost as before";
    }
    // Each of the five cases lost its own handle once; the clean-up's extra time-outs add nothing
    // to the count.
    EXPECT_EQ(link.LinkLosses(), 5u) << "a loss is counted once per handle";
}

TEST_F(LinkLostTest, ARunThatLostItsDeviceKeepsTheLossWhenItOpensTheHandleAgain) {
    script = {Gone};
    Send(1);
    ASSERT_TRUE(link.LinkLost());
    {
        // Inside the run, a loss from before the run is cleared by reopening, but a loss made
        // during the run survives it.
        LinkRunScope run(link);
        ASSERT_TRUE(link.OpenDevice());
        EXPECT_FALSE(link.LinkLost()) << "a loss from before the run is not the run's";
        script = {Timeout, Timeout, Timeout};
        next_ = 0;
        Send(3);
        ASSERT_TRUE(link.LinkLost());
        ASSERT_TRUE(link.OpenDevice());
        EXPECT_TRUE(link.LinkLost()) << "the run's next step opens the handle again";
        EXPECT_EQ(Send(2), 0u);
    }
    // Once the run scope ends, reopening clears the loss and requests reach the driver again.
    ASSERT_TRUE(link.OpenDevice());
    EXPECT_FALSE(link.LinkLost()) << "the next run starts afresh";
    EXPECT_EQ(Send(2), 2u);
}

TEST_F(LinkLostTest, EveryCleanUpGetsItsOwnTry) {
    // The fourth time-out meets the first clean-up's first request, so its second request is never
    // sent; the later clean-up's single request meets Ok.
    script = {Timeout, Timeout, Timeout, Timeout, Ok};
    Send(3);
    {
        LinkCleanupScope cleanup(link);
        EXPECT_EQ(Send(2), 1u);
    }
    LinkCleanupScope again(link);
    EXPECT_EQ(Send(1), 1u) << "a later clean-up still tries once";
    // An answer during a clean-up does not bring the lost link back.
    EXPECT_TRUE(link.LinkLost());
}

}  // namespace
