// The Auto sequence against the simulated chip: whole updates, options, ranges, faults and
// Stop.

#include <algorithm>

#include "IspFixture.h"
#include "files/ProgramFile.h"
#include "isp/FlashErase.h"
#include "isp/IspOperations.h"

namespace {

// Fixture for whole Auto runs: each test loads an image, shapes the simulated flash and its
// faults, runs the sequence into the recording reporter, then checks flash contents, logged
// requests and reported texts.
class AutoSequenceTest : public IspFixture {
protected:
    // Default options give the full sequence; each run reports into the shared report, so its
    // infos and LastInfo keep the latest run until a test replaces the reporter.
    AutoResult Run(const AutoOptions& options = {}) { return RunAutoSequence(options, report); }
    // Compares the image with flash starting at byte offset at; at plus the image length must stay
    // within the flash size, because std::equal reads as many flash bytes as the image holds.
    bool FlashHolds(const std::vector<uint8_t>& image, uint32_t at = 0) const {
        const auto& flash = sim->Flash().Contents();
        return std::equal(image.begin(), image.end(), flash.begin() + at);
    }
    // True when the chip logged at least one request with this bRequest since the log was last
    // cleared.
    bool Sent(uint8_t bRequest) const { return !Requests(bRequest).empty(); }
    // Status bits these tests treat as protection: a good run must leave all of them set, and some
    // failure cases check only that at least one stays set.
    static constexpr uint8_t kProtectBits = 0x1C;
};

// Starts from old data on every byte and a protected chip, so the run must unprotect, erase,
// blank-check, program, verify and protect again, in the order that the expected texts list.
TEST_F(AutoSequenceTest, WholeUpdateOf256KBinary) {
    const auto image = Pattern(0x40000);
    LoadImage(image);
    sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);  // old firmware everywhere
    sim->Flash().SetStatus(kProtectBits);                        // and protected

    const AutoResult result = Run();

    EXPECT_TRUE(result.success) << result.failedStep;
    EXPECT_TRUE(FlashHolds(image));
    EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
    // After the run the chip is out of ISP mode, and the device handle is closed.
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_FALSE(gDevice.HasHandle());
    EXPECT_FALSE(report.progressWentBack);
    const std::vector<std::string> expected = {
        "Enter ISP Mode",       "Clear Status register", "Flash Erase All ",
        "Start Blanking Check", "Blanking Success",      "Start Programming",
        "Programming Success",  "Start Verifying Check", "Verifying Success"};
    // Keeps every info text except longer ones that begin with "Flash Erase All ", so only the
    // exact erase line enters the comparison, however many other erase texts were shown.
    std::vector<std::string> seen;
    for (const auto& t : report.infos)
        if (t.rfind("Flash Erase All ", 0) != 0 || t == "Flash Erase All ") seen.push_back(t);
    EXPECT_EQ(seen, expected);
}

TEST_F(AutoSequenceTest, WholeUpdateOf64KHexImage) {
    // The image goes through the program file parser rather than LoadImage, so the HEX loading is
    // part of the update.
    const std::string path = ::testing::TempDir() + "auto64k.hex";
    {
        // 64 KiB as Intel HEX records, 16 bytes each.
        std::FILE* f = std::fopen(path.c_str(), "w");
        const auto data = Pattern(0x10000, 9);
        for (uint32_t at = 0; at < data.size(); at += 16) {
            // Record checksum: the byte count 16, both address bytes and type 0, plus the data
            // added in the loop, then two's complement; for at = 0x0100 the sum starts at 16 + 1 +
            // 0 = 17, and uint8_t keeps it modulo 256.
            uint8_t sum = 16 + (at >> 8) + (at & 0xFF);
            // Data record: byte count 0x10, a 16-bit address and type 00; at stays below 0x10000,
            // so four hex digits hold every address and no extended address record is needed.
            std::fprintf(f, ":10%04X00", at);
            for (int i = 0; i < 16; ++i) {
                std::fprintf(f, "%02X", data[at + i]);
                sum += data[at + i];
            }
            std::fprintf(f, "%02X\n", uint8_t(-sum));
        }
        // End-of-file record.
        std::fprintf(f, ":00000001FF\n");
        std::fclose(f);
    }
    ASSERT_TRUE(LoadProgramFile(path).ok);
    // The parsed file must fill the first 64 KiB of gFlashImage with exactly the written pattern.
    const std::vector<uint8_t> image(gFlashImage, gFlashImage + 0x10000);
    EXPECT_EQ(image, Pattern(0x10000, 9));

    EXPECT_TRUE(Run().success);
    EXPECT_TRUE(FlashHolds(image));
    EXPECT_EQ(report.LastInfo(), "Verifying Success");
    EXPECT_NE(sim->Flash().Status() & kProtectBits, 0);
}

// Each identification sets gPageSize, and every page the run sends must carry that many bytes:
// 1000 bytes take 32 pages of 32, or 4 pages of 256, so the last page is sent at full length too.
TEST_F(AutoSequenceTest, PageSizeFollowsFlashId) {
    struct Case {
        uint8_t id[3];
        size_t page;
    };
    for (const Case& c : {Case{{0xC2, 0x22, 0x13}, 32}, Case{{0xC2, 0x20, 0x14}, 256},
                          Case{{0xEF, 0x40, 0x14}, 256}}) {
        sim->Flash().SetJedecId(c.id[0], c.id[1], c.id[2]);
        // Flash is erased and the log cleared before each case, so PageData and FlashHolds see
        // only this case.
        sim->Flash().Contents().assign(sim->Flash().Size(), 0xFF);
        sim->ClearLog();
        const auto image = Pattern(1000);
        LoadImage(image);
        EXPECT_TRUE(Run().success);
        EXPECT_EQ(gPageSize, c.page);
        const auto pages = PageData();
        ASSERT_FALSE(pages.empty());
        for (const auto& p : pages) EXPECT_EQ(p.length, c.page);
        EXPECT_TRUE(FlashHolds(image));
    }
}

// With the erase off, the blank check meets the 0x00 at offset 10 and reports 0x00000A;
// programming and verify are skipped, yet exactly one status write, the protect {0x01, 0xFF},
// still goes out, and ISP mode is left with 0x85.
TEST_F(AutoSequenceTest, FailedBlankCheckWithoutEraseSkipsProgramAndVerifyButProtects) {
    LoadImage(Pattern(4096));
    sim->Flash().Contents()[10] = 0x00;
    AutoOptions options;
    options.erase = false;

    const AutoResult result = Run(options);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failedStep, "blank");
    EXPECT_TRUE(gIspFail);
    EXPECT_EQ(report.LastInfo(), "Blanking Fail at 0x00000A");
    EXPECT_TRUE(PageData().empty());
    EXPECT_EQ(std::count(report.infos.begin(), report.infos.end(), "Start Verifying Check"), 0);
    const auto statusWrites = FlashCommands(0x01);
    ASSERT_EQ(statusWrites.size(), 1u);
    EXPECT_EQ(statusWrites[0].data, (std::vector<uint8_t>{0x01, 0xFF}));
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_TRUE(Sent(0x85));
}

// With ispMode off, neither 0x84 nor 0x85 is sent, yet the first info text is still "Enter ISP
// Mode".
TEST_F(AutoSequenceTest, WithoutIspModeNoModeRequestIsSent) {
    LoadImage(Pattern(256));
    AutoOptions options;
    options.ispMode = false;
    Run(options);
    EXPECT_FALSE(Sent(0x84));
    EXPECT_FALSE(Sent(0x85));
    EXPECT_EQ(report.infos.front(), "Enter ISP Mode");
}

// Start 64 KB and size 128 KB give 128 / 4 = 32 sector erases of 4 KB, from 0x10000 to 0x2F000; no
// chip erase is sent, and the 5000-byte image lands at 0x10000.
TEST_F(AutoSequenceTest, AssignedRangeErasesItsSectorsAndPlacesTheImage) {
    const auto image = Pattern(5000);
    LoadImage(image);
    sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 64;
    options.sizeKb = 128;

    EXPECT_TRUE(Run(options).success);

    const auto erases = FlashCommands(0x20);
    ASSERT_EQ(erases.size(), 32u);
    for (size_t i = 0; i < erases.size(); ++i) {
        const uint32_t a = 0x10000 + uint32_t(i) * 0x1000;
        // Sector erase: 0x20 then a three-byte big-endian address; for i = 1 that is {0x20, 0x01,
        // 0x10, 0x00}.
        EXPECT_EQ(erases[i].data, (std::vector<uint8_t>{0x20, uint8_t(a >> 16), uint8_t(a >> 8), 0}));
    }
    EXPECT_TRUE(FlashCommands(0xC7).empty());
    EXPECT_TRUE(FlashHolds(image, 0x10000));
    // 0xFFFF is the byte just before the range, and 0x30000 (0x10000 + 0x20000) the first byte
    // after it.
    EXPECT_EQ(sim->Flash().Contents()[0xFFFF], 0x00) << "outside the range nothing changed";
    EXPECT_EQ(sim->Flash().Contents()[0x30000], 0x00);
}

TEST_F(AutoSequenceTest, FlashStuckBusyFailsTheEraseAfterThousandPolls) {
    LoadImage(Pattern(256));
    sim->Flash().SetStuckAfterFirstWrite(true);  // hangs in the chip erase
    const AutoResult result = Run();
    EXPECT_FALSE(result.success);
    // Protect is still tried after the failed erase and fails on the same busy chip, so both steps
    // are recorded in that order.
    EXPECT_EQ(result.failedSteps, (std::vector<std::string>{"erase", "protect"}));
    EXPECT_TRUE(gIspFail);
    EXPECT_NE(std::find(report.infos.begin(), report.infos.end(), "Erase Flash Fail"),
              report.infos.end());
    EXPECT_EQ(report.LastInfo(), "Flash Protect Fail") << "the unprotected chip is not hidden";
    EXPECT_TRUE(PageData().empty());
    EXPECT_TRUE(Sent(0x85)) << "ISP mode is still left";
}

// Status writes (0x80 with data starting 0x01) are refused for the whole run, so the protection
// cannot be cleared: no chip erase and no page follow, and ISP mode is still left.
TEST_F(AutoSequenceTest, FlashThatCannotBeUnprotectedIsNotErased) {
    LoadImage(Pattern(256));
    sim->Flash().SetStatus(kProtectBits);
    // Every status write is refused.
    sim->FailRequestsMatching([](const SimRequest& r) {
        return r.setup.bRequest == 0x80 && !r.data.empty() && r.data[0] == 0x01;
    });
    const AutoResult result = Run();
    EXPECT_EQ(result.failedStep, "unprotect");
    EXPECT_NE(std::find(report.infos.begin(), report.infos.end(), "Flash Unprotect Fail"),
              report.infos.end());
    EXPECT_TRUE(FlashCommands(0xC7).empty());
    EXPECT_TRUE(PageData().empty());
    EXPECT_FALSE(sim->InIspMode());
}

// Reads return a changed byte at 0x000456: verify reports that address, and protection is set
// again afterwards.
TEST_F(AutoSequenceTest, CorruptedReadFailsVerifyAtItsAddress) {
    LoadImage(Pattern(2048));
    sim->CorruptReadByteAt(0x000456, 0x01);
    AutoOptions options;
    options.blank = false;  // the corruption would show in the blank check first
    const AutoResult result = Run(options);
    EXPECT_EQ(result.failedStep, "verify");
    EXPECT_EQ(report.LastInfo(), "Verifying Fail at 0x000456");
    EXPECT_NE(sim->Flash().Status() & kProtectBits, 0);
}

TEST_F(AutoSequenceTest, RefusedPageProgramIsReported) {
    LoadImage(Pattern(1024));
    sim->FailRequestsMatching(
        [](const SimRequest& r) {
            return r.setup.bRequest == 0x80 && r.setup.wIndex == 0 && r.data.size() == 4 &&
                   r.data[0] == 0x02 && r.data[2] == 0x01;  // the page at 0x000100
        },
        1);
    AutoOptions options;
    options.verify = false;  // the failure must show without a verify
    const AutoResult result = Run(options);
    EXPECT_EQ(result.failedStep, "program");
    EXPECT_EQ(report.LastInfo(), "Programming Fail at 0x000100");
    EXPECT_FALSE(sim->InIspMode());
}

// The hook unplugs the chip at the first pump after a page was logged; program, protect and
// leaving ISP mode then fail, and the link is marked both lost and gone.
TEST_F(AutoSequenceTest, UnplugDuringProgrammingEndsWithoutHanging) {
    LoadImage(Pattern(0x8000));
    // Let the run get into programming, then pull the cable.
    uint64_t unpluggedAt = 0;
    report.onPump = [&](size_t) {
        if (!PageData().empty() && sim->Present()) {
            sim->Unplug();
            unpluggedAt = clock.NowMicros();
        }
    };
    const AutoResult result = Run();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.failedSteps,
              (std::vector<std::string>{"program", "protect", "leave-isp-mode"}));
    EXPECT_TRUE(result.linkLost && result.linkGone);
    EXPECT_NE(std::find_if(report.infos.begin(), report.infos.end(),
                           [](const std::string& t) { return t.rfind("Programming Fail at 0x", 0) == 0; }),
              report.infos.end());
    EXPECT_EQ(report.LastInfo(), "Flash Protect Fail");
    EXPECT_FALSE(gDevice.HasHandle());
    // 100'000 on the fixture clock is 0.1 s, so no time-out is waited on once the device is gone.
    EXPECT_LT(clock.NowMicros() - unpluggedAt, 100'000u) << "a device that went away costs no waits";
}

// Stop is raised once five pages are logged: at most one more page follows, no verify starts,
// protect and leaving ISP mode still run, and the result is stopped with no failed step.
TEST_F(AutoSequenceTest, StopDuringProgrammingStillProtectsAndLeavesIspMode) {
    LoadImage(Pattern(0x8000));
    size_t pagesAtStop = 0;
    report.onPump = [&](size_t) {
        // Checking gStopRequest keeps the hook from raising the Stop twice.
        if (PageData().size() == 5 && !gStopRequest) {
            gStopRequest = true;
            pagesAtStop = PageData().size();
        }
    };
    const AutoResult result = Run();
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.failedSteps.empty()) << "stopped, not failed: " << result.failedStep;
    EXPECT_LE(PageData().size(), pagesAtStop + 1) << "stops at the next page";
    EXPECT_EQ(std::count(report.infos.begin(), report.infos.end(), "Start Verifying Check"), 0);
    EXPECT_NE(sim->Flash().Status() & kProtectBits, 0);
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(report.LastInfo(), "Stopped");
}

// Verify of a 256 KB image also reads the byte at 0x40000 and expects it erased; after a good run
// the test writes 0x00 there, enters ISP mode again and runs the verify alone.
TEST_F(AutoSequenceTest, FullImageVerifyComparesBytePastTheImageWithErased) {
    LoadImage(Pattern(0x40000));
    ASSERT_TRUE(Run().success);
    sim->Flash().Contents()[0x40000] = 0x00;  // the byte one past the image
    gDevice.OpenDevice();
    SetIspMode(true);
    gDevice.CloseDevice();
    EXPECT_FALSE(RunVerify(false, report));
    EXPECT_EQ(report.LastInfo(), "Verifying Fail at 0x040000");
}

// A status write of this value: request 0x80 carrying exactly {0x01, value}.
bool IsStatusWrite(const SimRequest& r, uint8_t value) {
    return r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0x01, value};
}

TEST_F(AutoSequenceTest, ProtectionIsReadBackAndWrittenAgainUntilItHolds) {
    struct Case {
        const char* name;
        int refusedWrites;  // protect writes the chip refuses (-1: all)
        bool success;
        size_t writes;
    } cases[] = {
        {"taken at once", 0, true, 1},
        {"taken at the second attempt", 1, true, 2},
        {"never taken", -1, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Globals, log, faults and status are reset in each case, so refusals and counts from the
        // case before do not carry over.
        ResetIspGlobals();
        sim->ClearLog();
        sim->ClearFaults();
        sim->Flash().SetStatus(0);
        LoadImage(Pattern(512));
        if (c.refusedWrites != 0)
            sim->FailRequestsMatching([](const SimRequest& r) { return IsStatusWrite(r, 0xFF); },
                                      c.refusedWrites);
        // Fresh reporter, so LastInfo reads this case only.
        report = RecordingReporter{};
        const AutoResult result = Run();
        EXPECT_EQ(result.success, c.success);
        // Subtracting the one write that clears the protection leaves the protect writes: one when
        // taken at once, two after one refusal, and three when all are refused, so the protect
        // stops after three writes.
        EXPECT_EQ(FlashCommands(0x01).size() - 1, c.writes) << "one write clears the protection";
        EXPECT_EQ((sim->Flash().Status() & kProtectBits) != 0, c.success);
        if (!c.success) {
            EXPECT_EQ(result.failedSteps, std::vector<std::string>{"protect"});
            EXPECT_EQ(report.LastInfo(), "Flash Protect Fail");
        }
        EXPECT_FALSE(sim->InIspMode());
    }
}

TEST_F(AutoSequenceTest, RefusedPageDataEndsThePageCommandHarmlessly) {
    const auto image = Pattern(1024);
    LoadImage(image);
    sim->RefusePageDataFromCall(1);  // the first page's data
    AutoOptions options;
    options.verify = false;
    const AutoResult result = Run(options);
    // Only the program step fails; the protect after it is taken.
    EXPECT_EQ(result.failedSteps, std::vector<std::string>{"program"});
    EXPECT_EQ(report.LastInfo(), "Programming Fail at 0x000000");
    // Without the closing byte the write enable of the protection would have been shifted
    // into the open page command and programmed there.
    const auto& flash = sim->Flash().Contents();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 256, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
    EXPECT_FALSE(sim->InIspMode());
}

TEST_F(AutoSequenceTest, PageDataIsNotSentWithoutItsHeader) {
    // 0xC7 first: sent without the page header it would reach the flash as a chip erase.
    std::vector<uint8_t> image(256, 0xC7);
    LoadImage(image);
    // Refuses once the first 0x80 request with wIndex 0; erase, blank and verify are off, so any
    // erase would come from page data sent without its header, and the 0x00 at 0x1000 would be
    // wiped.
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x80 && r.setup.wIndex == 0; }, 1);
    AutoOptions options;
    options.erase = options.blank = options.verify = false;
    sim->Flash().Contents()[0x1000] = 0x00;
    EXPECT_FALSE(Run(options).success);
    EXPECT_EQ(sim->Flash().Stats().chipErases, 0u);
    EXPECT_EQ(sim->Flash().Contents()[0x1000], 0x00);
}

// Each case puts the range or image past the capacity: 1024 KB starts at the end of 1 MB, 960 +
// 128 = 1088 KB, 960 KB + 128 KB of image = 1088 KB, and 128 KB exceeds 64 KB; the run must stop
// at "range" before any erase or page.
TEST_F(AutoSequenceTest, RangesPastTheFlashAreRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        uint8_t capacityCode;  // third identification byte
        uint32_t imageLength;
        bool assign;
        uint32_t startKb, sizeKb;
    } cases[] = {
        {"assigned range past 1 MB", 0x14, 0x10000, true, 1024, 64},
        {"assigned range reaching past 1 MB, its image inside", 0x14, 0x8000, true, 960, 128},
        {"image past the end of an assigned start", 0x14, 0x20000, true, 960, 32},
        {"whole image larger than a 64 KB flash", 0x10, 0x20000, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetIspGlobals();
        sim->ClearLog();
        sim->Flash().SetJedecId(0xC2, 0x20, c.capacityCode);
        sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);  // the firmware in place
        sim->Flash().SetStatus(kProtectBits);
        LoadImage(Pattern(c.imageLength));
        report = RecordingReporter{};
        AutoOptions options;
        options.assignRange = c.assign;
        options.startKb = c.startKb;
        options.sizeKb = c.sizeKb;
        const AutoResult result = Run(options);
        EXPECT_EQ(result.failedSteps, std::vector<std::string>{"range"});
        EXPECT_EQ(report.LastInfo(), "Range beyond flash size");
        EXPECT_TRUE(FlashCommands(0xC7).empty());
        EXPECT_TRUE(FlashCommands(0x20).empty());
        EXPECT_TRUE(PageData().empty());
        EXPECT_EQ(sim->Flash().Contents()[0], 0x00);
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_FALSE(sim->InIspMode());
    }
}

// The erase would clear only the range, and programming would run on into flash that was
// never erased (or, for a range of size 0, program over old data everywhere).
TEST_F(AutoSequenceTest, ImageLongerThanTheAssignedRangeIsRefusedBeforeAnythingIsErased) {
    struct Case {
        const char* name;
        uint32_t imageLength;
        uint32_t startKb, sizeKb;
        bool blank;
    } cases[] = {
        {"48 KB image in a 4 KB range", 48 * 1024, 4, 4, true},
        {"one byte too many", 4097, 8, 4, true},
        {"range of size 0, blank check skipped", 512, 0, 0, false},
    };
    // 48 KB exceeds 4 KB; 4097 is one byte over 4096; a size of 0 holds nothing, even with the
    // blank check off.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetIspGlobals();
        sim->ClearLog();
        sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);  // the firmware in place
        sim->Flash().SetStatus(kProtectBits);
        LoadImage(Pattern(c.imageLength));
        report = RecordingReporter{};
        AutoOptions options;
        options.assignRange = true;
        options.startKb = c.startKb;
        options.sizeKb = c.sizeKb;
        options.blank = c.blank;
        const AutoResult result = Run(options);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.failedSteps, std::vector<std::string>{"range"});
        EXPECT_EQ(report.LastInfo(), "Image larger than range");
        EXPECT_TRUE(FlashCommands(0xC7).empty());
        EXPECT_TRUE(FlashCommands(0x20).empty());
        EXPECT_TRUE(PageData().empty());
        // Every byte is still 0x00, so nothing was erased or programmed.
        EXPECT_TRUE(std::all_of(sim->Flash().Contents().begin(), sim->Flash().Contents().end(),
                                [](uint8_t b) { return b == 0x00; }));
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_FALSE(sim->InIspMode());
    }
    // An image exactly the range's size fits.
    ResetIspGlobals();
    LoadImage(Pattern(4096));
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 8;
    options.sizeKb = 4;
    EXPECT_TRUE(Run(options).success);
}

// A 64 KB chip with the range from 32 KB, size 32 KB, ends exactly at 0x10000; every read command
// must address 0x8000 to 0xFFFF.
TEST_F(AutoSequenceTest, RangeEndingAtTheCapacityNeverReadsPastIt) {
    sim->Flash().SetJedecId(0xC2, 0x20, 0x10);  // 64 KB
    sim->Flash().Contents()[0] = 0x00;          // would be read if an address wrapped round
    const auto image = Pattern(0x8000);
    LoadImage(image);
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 32;
    options.sizeKb = 32;
    const AutoResult result = Run(options);
    EXPECT_TRUE(result.success) << result.failedStep;
    EXPECT_TRUE(FlashHolds(image, 0x8000));
    for (const SimRequest& r : Requests(0x81)) {
        // Requests without four data bytes, such as the status read {0x05}, carry no address.
        if (r.data.size() != 4) continue;
        // The read address is bytes 1 to 3, big-endian.
        const uint32_t a = uint32_t{r.data[1]} << 16 | uint32_t{r.data[2]} << 8 | r.data[3];
        EXPECT_GE(a, 0x8000u);
        EXPECT_LT(a, 0x10000u);
    }
}

// Every three-byte fetch with request 0x82 is refused; the run stops at "flash-id" before any
// erase or page, and byte 0 stays 0x00.
TEST_F(AutoSequenceTest, UnreadableFlashIdErasesNothing) {
    LoadImage(Pattern(512));
    sim->Flash().Contents()[0] = 0x00;
    // The fetch of the three identification bytes fails.
    sim->FailRequestsMatching(
        [](const SimRequest& r) { return r.setup.bRequest == 0x82 && r.length == 3; });
    const AutoResult result = Run();
    EXPECT_EQ(result.failedSteps, std::vector<std::string>{"flash-id"});
    EXPECT_EQ(report.LastInfo(), "Flash ID Read Fail");
    EXPECT_TRUE(FlashCommands(0xC7).empty());
    EXPECT_TRUE(PageData().empty());
    EXPECT_EQ(sim->Flash().Contents()[0], 0x00);
    EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits) << "still protected";
    EXPECT_FALSE(sim->InIspMode());
}

TEST_F(AutoSequenceTest, WedgedDeviceEndsTheRunWithinSeconds) {
    for (size_t wedgedFrom : {size_t{1}, size_t{60}, size_t{2000}}) {
        SCOPED_TRACE(wedgedFrom);
        ResetIspGlobals();
        // The chip is reset and its identity restored, and the device found again, since the case
        // before left it wedged.
        sim->ResetToDefaults();
        sim->SetIdentity(InitialIdentity());
        gDevice.FindDevice();
        LoadImage(Pattern(0x10000));
        sim->ClearLog();
        // The wedge starts 1, 60 or 2000 calls ahead, so it hits the run at different points.
        sim->WedgeFromCall(sim->Calls() + wedgedFrom);
        const AutoResult result = Run();
        EXPECT_FALSE(result.success);
        EXPECT_TRUE(result.linkLost);
        EXPECT_FALSE(result.linkGone);
        const auto firstTimeOut = std::find_if(sim->Log().begin(), sim->Log().end(),
                                               [](const SimRequest& r) { return !r.ok; });
        ASSERT_NE(firstTimeOut, sim->Log().end());
        // Three time-outs of a second lose the link; the clean-up meets one more.
        EXPECT_LE(clock.NowMicros() - firstTimeOut->timeMicros, 4'100'000u);
    }
}

// With a range stored and Stop already raised, the sector erase returns false before any 0x20,
// without setting gIspFail or the erase fail text.
TEST_F(AutoSequenceTest, StoppedSectorEraseIsNotASuccess) {
    SetRange(true, 32, 32);
    gStopRequest = true;
    EXPECT_FALSE(EraseFlash(EraseMode::AssignedSectors, report));
    EXPECT_TRUE(FlashCommands(0x20).empty());
    EXPECT_FALSE(gIspFail) << "stopped, not failed";
    EXPECT_EQ(std::count(report.infos.begin(), report.infos.end(), "Erase Flash Fail"), 0);
}

// A request of each kind that the update cannot do without, refused once: the run fails
// and names the step whose request it was, and a refused erase is never left for the
// blank check to find (or, with the blank check skipped, not found at all).
TEST_F(AutoSequenceTest, ARefusedRequestFailsTheStepItBelongsTo) {
    struct Case {
        const char* name;
        SimulatedChip::RequestFilter refuse;
        std::vector<std::string> failedSteps;
    } cases[] = {
        {"chip erase", [](const SimRequest& r) { return r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0xC7}; },
         {"erase"}},
        {"write enable before the erase",
         [n = 0](const SimRequest& r) mutable {
             // The first two write enables belong to the unprotect.
             return r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0x06} && ++n == 2;
         },
         {"erase"}},
        {"write enable before a page",
         [n = 0](const SimRequest& r) mutable {
             // n counts only write enables, since && stops before ++n for other requests; with two
             // in the unprotect and one before the erase, the fifth falls before a page.
             return r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0x06} && ++n == 5;
         },
         {"program"}},
        {"status read command while unprotecting",
         [](const SimRequest& r) { return r.setup.bRequest == 0x81 && r.data == std::vector<uint8_t>{0x05}; },
         {}},  // read again: the run goes on
    };
    // Blank and verify are off, so only the step that owns the refused request can fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetIspGlobals();
        sim->ClearLog();
        sim->ClearFaults();
        sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);
        sim->Flash().SetStatus(kProtectBits);
        LoadImage(Pattern(2048));
        report = RecordingReporter{};
        sim->FailRequestsMatching(c.refuse, 1);
        AutoOptions options;
        options.blank = false;
        options.verify = false;
        const AutoResult result = Run(options);
        EXPECT_EQ(result.failedSteps, c.failedSteps);
        EXPECT_EQ(result.success, c.failedSteps.empty());
        // Only a passing run must hold the image; every case must end protected and out of ISP
        // mode.
        if (result.success) EXPECT_TRUE(FlashHolds(Pattern(2048)));
        EXPECT_EQ(sim->Flash().Status() & kProtectBits, kProtectBits);
        EXPECT_FALSE(sim->InIspMode());
    }
}

// A status read whose command was refused would fetch the byte the chip kept from the
// read before: the wait after the unprotect must not take it for "idle".
TEST_F(AutoSequenceTest, AStaleStatusIsNeverTakenForIdle) {
    LoadImage(Pattern(2048));
    sim->Flash().SetStatus(kProtectBits);
    // Every status read command refused while the status write after the unprotect runs.
    bool unprotecting = false;
    sim->FailRequestsMatching([&](const SimRequest& r) {
        // A status write {0x01, 0} opens the window and any other status write closes it, as does
        // a chip erase; only status read commands inside the window are refused.
        if (r.setup.bRequest == 0x80 && r.data.size() == 2 && r.data[0] == 0x01) unprotecting = r.data[1] == 0;
        if (r.setup.bRequest == 0x80 && r.data == std::vector<uint8_t>{0xC7}) unprotecting = false;
        return unprotecting && r.setup.bRequest == 0x81 && r.data == std::vector<uint8_t>{0x05};
    });
    AutoOptions options;
    options.blank = false;
    options.verify = false;
    const AutoResult result = Run(options);
    EXPECT_EQ(result.failedStep, "unprotect");
    EXPECT_TRUE(FlashCommands(0xC7).empty()) << "no erase sent to a flash that may be busy";
    EXPECT_TRUE(PageData().empty());
}

// 0x85 is refused once; the run sends it again, succeeds, and logs two 0x85 requests.
TEST_F(AutoSequenceTest, LeavingIspModeIsTriedAgainOnce) {
    LoadImage(Pattern(512));
    sim->FailRequestsMatching([](const SimRequest& r) { return r.setup.bRequest == 0x85; }, 1);
    const AutoResult result = Run();
    EXPECT_TRUE(result.success) << result.failedStep;
    EXPECT_FALSE(sim->InIspMode());
    EXPECT_EQ(Requests(0x85).size(), 2u);
}

// A flash that hangs in its first sector erase costs one busy wait, not one per sector.
TEST_F(AutoSequenceTest, AStuckSectorEraseEndsTheEraseAtThatSector) {
    // Range 0 to 1024 KB is 256 sectors, but the chip hangs after the first write: only one 0x20
    // is sent, and the run stays under 25 s on the fixture clock.
    LoadImage(Pattern(4096));
    sim->Flash().SetStuckAfterFirstWrite(true);
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 0;
    options.sizeKb = 1024;
    const uint64_t start = clock.NowMicros();
    const AutoResult result = Run(options);
    EXPECT_EQ(result.failedSteps, (std::vector<std::string>{"erase", "protect"}));
    EXPECT_EQ(FlashCommands(0x20).size(), 1u);
    EXPECT_LT(clock.NowMicros() - start, 25'000'000u) << "one erase wait and one protect wait";
}

TEST_F(AutoSequenceTest, AStopWhileEnteringIspModeErasesNothing) {
    LoadImage(Pattern(4096));
    sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);
    // Pump 0 comes before "Enter ISP Mode"; the Stop at pump 1 must leave byte 0 as 0x00, with no
    // erase of any kind.
    report.onPump = [](size_t pump) {
        if (pump == 1) gStopRequest = true;  // the pump after "Enter ISP Mode"
    };
    const AutoResult result = Run();
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.failedSteps.empty());
    EXPECT_TRUE(FlashCommands(0xC7).empty());
    EXPECT_TRUE(FlashCommands(0x20).empty());
    EXPECT_EQ(sim->Flash().Contents()[0], 0x00);
    EXPECT_FALSE(sim->InIspMode());
}

// The byte one past the image lies at the end of the assigned range: it is outside what
// was erased, so the checks must not look at it.
TEST_F(AutoSequenceTest, ChecksOfAnImageFillingItsRangeEndAtTheRange) {
    // A 0x8000 image at 32 KB fills the range up to 0x10000; the 0x00 there must not fail the
    // blank check or verify.
    const auto image = Pattern(0x8000);
    LoadImage(image);
    sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);  // data after 64 KB too
    AutoOptions options;
    options.assignRange = true;
    options.startKb = 32;
    options.sizeKb = 32;
    const AutoResult result = Run(options);
    EXPECT_TRUE(result.success) << result.failedStep;
    EXPECT_TRUE(FlashHolds(image, 0x8000));
    EXPECT_EQ(sim->Flash().Contents()[0x10000], 0x00);
}

}  // namespace
