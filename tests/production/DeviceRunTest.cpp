// One device of a production run on a simulated chip: the record, the serial in the
// EEPROM or in the image, failures that give the serial back, and a crash at any request.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "IspFixture.h"
#include "TempFolder.h"
#include "files/ParameterTable.h"
#include "production/DeviceRun.h"
#include "production/RunLog.h"
#include "production/SerialNumbers.h"
#include "production/Sha256.h"

namespace {

constexpr uint32_t kTableAt = 0x100;
constexpr uint32_t kSerialAt = kTableAt + kTableStringOffset + 2 * kTableStringSize;

class DeviceRunTest : public IspFixture {
protected:
    void SetUp() override {
        IspFixture::SetUp();
        std::vector<uint8_t> image = Pattern(2048);
        std::memcpy(image.data() + kTableAt, kTableSignature, 13);
        LoadImage(image);
        std::string error;
        std::optional<SerialSource> source = SerialSource::FromStart("QVUA000001", error);
        ASSERT_TRUE(serials.Open(folder / "runs.jsonl.serials", *source, error)) << error;
        settings.imageName = "fw.bin";
        settings.checksum = 0x1234;
        settings.serials = &serials;
    }

    DeviceRunOutcome Run(uint64_t seq = 1) {
        return RunProductionDevice(settings, gDevice.DevicePath(), seq, report);
    }
    std::string NextSerial() {
        std::string error;
        const std::optional<std::string> serial = serials.Reserve(error);
        return serial.value_or("none: " + error);
    }

    TempFolder folder;
    SerialAllocator serials;
    DeviceRunSettings settings;
};

TEST_F(DeviceRunTest, APassedDeviceGetsTheSerialInItsEepromAndTheRecordSaysSo) {
    const std::string sha = Sha256Hex(gFlashImage, gImageLength);
    const DeviceRunOutcome outcome = Run(3);
    const RunRecord& r = outcome.record;
    EXPECT_TRUE(r.ok) << r.category << ": " << r.message;
    EXPECT_EQ(r.serial, "QVUA000001");
    EXPECT_EQ(sim->Eeprom().StringText(3), "QVUA000001");
    EXPECT_EQ(r.seq, 3u);
    EXPECT_EQ(r.length, 2048u);
    EXPECT_EQ(r.checksum, 0x1234);
    EXPECT_EQ(r.sha256, sha);
    ASSERT_TRUE(r.flashId);
    EXPECT_EQ(r.flashId->size(), 6u);
    EXPECT_EQ(r.category, "");
    EXPECT_EQ(NextSerial(), "QVUA000002");
}

TEST_F(DeviceRunTest, AFailedDevicesSerialGoesToTheNextDevice) {
    struct Case {
        const char* name;
        std::function<void(SimulatedChip&)> fault;
        const char* category;
    };
    const Case cases[] = {
        {"no EEPROM", [](SimulatedChip& chip) { chip.Eeprom().present = false; }, "serial"},
        // A flash byte that reads wrong: the blank check after the erase finds it.
        {"bad flash", [](SimulatedChip& chip) { chip.CorruptReadByteAt(0x10, 0x01); }, "blank"},
        {"stopped", [](SimulatedChip&) { gStopRequest = true; }, "stopped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearFaults();
        sim->Flash().ClearReadCorruption();
        sim->Eeprom().present = true;
        c.fault(*sim);
        const DeviceRunOutcome outcome = Run();
        gStopRequest = false;
        EXPECT_FALSE(outcome.record.ok);
        EXPECT_EQ(outcome.record.category, c.category);
        EXPECT_FALSE(outcome.record.message.empty());
        EXPECT_EQ(outcome.record.serial, std::nullopt);
        // The serial it would have had is the next one handed out.
        EXPECT_EQ(NextSerial(), "QVUA000001");
        std::string error;
        ASSERT_TRUE(serials.GiveBack("QVUA000001", error));
    }
}

TEST_F(DeviceRunTest, ASerialInTheImageGoesOnlyIntoThatDevicesCopy) {
    settings.serialIn = SerialTarget::Image;
    const std::vector<uint8_t> before(gFlashImage, gFlashImage + gImageLength);
    const DeviceRunOutcome outcome = Run();
    ASSERT_TRUE(outcome.record.ok) << outcome.record.message;
    EXPECT_EQ(outcome.record.serial, "QVUA000001");
    std::string field(32, ' ');
    std::memcpy(field.data(), "QVUA000001", 10);
    std::string flashed(32, '\0');
    for (uint32_t i = 0; i < 32; ++i) flashed[i] = static_cast<char>(sim->Flash().Contents()[kSerialAt + i]);
    EXPECT_EQ(flashed, field);
    // The program file's bytes are back for the next device; the record names the copy.
    EXPECT_EQ(std::vector<uint8_t>(gFlashImage, gFlashImage + gImageLength), before);
    EXPECT_NE(outcome.record.sha256, Sha256Hex(before.data(), before.size()));
    // An image without a table cannot take a serial: nothing is programmed.
    gFlashImage[kTableAt] = 'X';
    const DeviceRunOutcome refused = Run();
    EXPECT_EQ(refused.record.category, "serial");
    EXPECT_EQ(NextSerial(), "QVUA000002");
}

// A crash (kill -9) at every request of a serialised run, then the line goes on: no
// serial ever reaches two devices and the log holds only whole records.
TEST_F(DeviceRunTest, AKillAtAnyRequestNeverGivesASerialTwice) {
    const std::string logPath = folder / "runs.jsonl";
    // The number of requests of a whole run, the serial's included.
    size_t total = 0;
    sim->FailRequestsMatching([&](const SimRequest&) {
        ++total;
        return false;
    });
    ASSERT_TRUE(Run().record.ok);
    std::string error;
    ASSERT_TRUE(serials.GiveBack("QVUA000001", error));
    ASSERT_GT(total, 100u);
    // Every request early on and around the serial's write; every seventh in the long
    // program and verify stretch between.
    std::string expected = "QVUA000001";
    for (size_t kill = 1; kill <= total + 1; kill += (kill < 60 || kill + 200 > total) ? 1 : 7) {
        SCOPED_TRACE(kill);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            size_t n = 0;
            sim->FailRequestsMatching([&](const SimRequest&) {
                if (++n == kill) ::raise(SIGKILL);
                return false;
            });
            RunLog log;
            std::string childError;
            if (!log.Open(logPath, childError)) _exit(3);
            const DeviceRunOutcome outcome = Run(kill);
            _exit(log.Append(outcome.record, childError) ? 0 : 2);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool finished = WIFEXITED(status);
        EXPECT_TRUE(finished ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGKILL);
        // The child reserved `expected` before its first request: it is never handed out
        // again, whether or not it reached the device.
        const std::string next = NextSerial();
        EXPECT_NE(next, expected);
        expected = next;
        ASSERT_TRUE(serials.GiveBack(next, error));  // the parent used none
    }
    // Only whole records; only the one finished run has a serial.
    std::ifstream in(logPath);
    size_t withSerial = 0;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        withSerial += record["serial"].is_string();
    }
    EXPECT_EQ(withSerial, 1u);
}

}  // namespace
