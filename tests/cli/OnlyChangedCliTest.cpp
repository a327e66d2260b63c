// `auto --only-changed` in this process on a simulated chip: what its result data says it
// did, and its refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "InProcessCli.h"
#include "StateDir.h"

namespace {

// 3 × 4096 + 100 = 12388 bytes, so sector 3 holds only 100 bytes of the image, and the image spans
// 49 pages of 256 bytes (12388 / 256 rounds up to 49).
constexpr size_t kImageSize = 3 * 4096 + 100;  // four sectors, the last one partly

class OnlyChangedCli : public ::testing::Test {
protected:
    // Puts the flash into a state that already holds the image, with different bytes after it and
    // status bits 0x1C set, so that each case below starts from one known change.
    void SetUp() override {
        image = Pattern(kImageSize, 4);
        WriteBytes(work.Path() / "image.bin", image);
        Bytes& flash = device.chip.Flash().Contents();
        flash = Pattern(flash.size(), 9);
        std::copy(image.begin(), image.end(), flash.begin());
        device.chip.Flash().SetStatus(0x1C);
    }
    InProcessRun Run(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--json", "auto", (work.Path() / "image.bin").string(), "--only-changed"};
        args.insert(args.end(), extra.begin(), extra.end());
        return device.Run(args);
    }
    // The result data: the last line of the output.
    static nlohmann::json Data(const InProcessRun& run) {
        std::istringstream in(run.out);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return nlohmann::json::parse(last).at("data");
    }

    WorkDir work;
    InProcessChip device;
    Bytes image;
};

TEST_F(OnlyChangedCli, ResultDataSaysWhatWasDone) {
    const struct {
        const char* name;
        std::function<void(Bytes&)> change;
        bool alreadyHeld;
        int erased, programmed, skipped, bytes;
    } cases[] = {
        {"nothing differs", [](Bytes&) {}, true, 0, 0, 4, 0},
        {"one sector differs", [](Bytes& f) { f[0x1010] ^= 0xFF; }, false, 1, 1, 3, 4096},
        // Nothing to erase: the image's 49 pages are programmed, the erased rest stays so.
        {"erased sectors", [](Bytes& f) { std::fill(f.begin(), f.begin() + 0x4000, 0xFF); }, false, 0, 4, 0,
         49 * 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for each case because the fixture runs SetUp only once per test; without
        // it, a case would start from the flash the previous case left.
        SetUp();
        c.change(device.chip.Flash().Contents());
        const InProcessRun run = Run();
        ASSERT_EQ(run.rc, 0) << run.err;
        const nlohmann::json data = Data(run);
        EXPECT_EQ(data.at("already_held"), c.alreadyHeld);
        EXPECT_EQ(data.at("sectors_read"), 4);
        EXPECT_EQ(data.at("sectors_erased"), c.erased);
        EXPECT_EQ(data.at("sectors_programmed"), c.programmed);
        EXPECT_EQ(data.at("sectors_skipped"), c.skipped);
        EXPECT_EQ(data.at("bytes_programmed"), c.bytes);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), device.chip.Flash().Contents().begin()));
    }
}

TEST_F(OnlyChangedCli, AReadThatFailsExitsOne) {
    // Fails only those requests with this request code that are longer than 3 bytes; the run must
    // report 'read' as its failed step and must not claim a comparison.
    device.chip.FailRequestsMatching([](const SimRequest& r) { return r.setup.bRequest == 0x82 && r.length > 3; });
    const InProcessRun run = Run();
    EXPECT_EQ(run.rc, 1);
    const nlohmann::json data = Data(run);
    EXPECT_EQ(data.at("failed_steps"), nlohmann::json({"read"}));
    EXPECT_EQ(data.at("compared"), false);
    EXPECT_EQ(data.at("already_held"), false);
    EXPECT_NE(run.err.find("step 'read' failed"), std::string::npos) << run.err;
}

TEST_F(OnlyChangedCli, StepsOfThePlanCannotBeSkipped) {
    const InProcessRun refused = Run({"--skip", "erase"});
    EXPECT_EQ(refused.rc, 2);
    EXPECT_NE(refused.err.find("cannot be combined with --only-changed"), std::string::npos) << refused.err;
    // A refusal leaves the device call count at zero.
    EXPECT_EQ(device.chip.Calls(), 0u);
    // One changed byte gives the run a sector to write, instead of finding the image already held.
    device.chip.Flash().Contents()[0x10] ^= 0x01;
    const InProcessRun unprotected = Run({"--skip", "protect"});
    EXPECT_EQ(unprotected.rc, 0) << unprotected.err;
    EXPECT_EQ(device.chip.Flash().Status() & 0x1C, 0) << "left unprotected as asked";
}

}  // namespace
