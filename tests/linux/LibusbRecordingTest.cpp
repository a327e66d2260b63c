// An update over the system's USB stack (libusb on the emulated bus) recorded with
// --record, then replayed with no bus at all: the same outcome byte for byte, from what
// the libusb backend returned. With QUORVEL_RECORD_INTO=FOLDER the session is also kept
// there (scripts/record-sessions.sh puts it into tests/recordings/).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "LibusbChipFixture.h"
#include "RecordedSessions.h"
#include "SessionOutcome.h"
#include "TempFolder.h"
#include "diag/ByteImages.h"
#include "files/FileGlobals.h"
#include "isp/IspState.h"

namespace fs = std::filesystem;

namespace {

class LibusbRecording : public LibusbChipTest {
protected:
    void SetUp() override {
        LibusbChipTest::SetUp();
        // The layers' globals are cleared after the chip fixture's setup, so the recorded run
        // starts from the same state the replay will.
        ResetLayers();
    }
    // Static and shared because it runs again between the record and the replay.
    static void ResetLayers() {
        ResetChipGlobals();
        ResetIspGlobals();
        ResetFileGlobals();
        ResetByteImages();
    }
};

TEST_F(LibusbRecording, AnUpdateOverTheBusReplaysWithNoBusToTheSameOutcome) {
    OldFirmwareChip(*chip);
    TempFolder folder;
    const std::string recording = folder / "libusb-auto.jsonl";
    // The {in} placeholder is filled from the recordings folder, the same folder firmware.bin is
    // read from below.
    const SessionFolders folders{QUORVEL_RECORDINGS_DIR, folder.Path().generic_string()};
    const std::vector<std::string> args = {"auto", "{in}/firmware.bin", "--range", "0", "4"};
    std::vector<std::string> recordArgs = {"--record", recording};
    std::vector<std::string> replayArgs = {"--replay", recording};
    // The same filled arguments follow both --record and --replay, so the two runs differ only in
    // where their answers come from.
    for (const std::string& arg : args) {
        recordArgs.push_back(folders.Fill(arg));
        replayArgs.push_back(folders.Fill(arg));
    }

    const InProcessRun recorded = RunTool(recordArgs, nullptr);
    ASSERT_EQ(recorded.rc, 0) << recorded.err;
    // The flash is checked right after the recorded run, to prove the image really reached the
    // chip over the bus.
    const std::vector<uint8_t> flash = chip->Flash().Contents();
    const std::string image = FileText(fs::path(QUORVEL_RECORDINGS_DIR) / "firmware.bin");
    ASSERT_GE(flash.size(), image.size());
    ASSERT_EQ(std::string(flash.begin(), flash.begin() + image.size()), image)
        << "the update went over the bus";
    EXPECT_NE(FileText(recording).find("\"platform\":\"libusb\""), std::string::npos);

    // Clearing the bus's request list and every layer's globals lets the replay start as the
    // recording did, and makes any request it sends show up below.
    device->ClearRequests();
    ResetLayers();
    const InProcessRun replayed = RunTool(replayArgs, nullptr);
    EXPECT_EQ(replayed.rc, recorded.rc);
    EXPECT_EQ(replayed.out, recorded.out);
    EXPECT_EQ(replayed.err, recorded.err);
    EXPECT_TRUE(device->Requests().empty()) << "the replay left the bus alone";

    // Only when the variable is set are the recording and its expected outcome copied into that
    // folder. The output passes through folders.Mark first, and the arguments are kept unfilled.
    if (const char* into = std::getenv("QUORVEL_RECORD_INTO")) {
        fs::copy_file(recording, fs::path(into) / "libusb-auto.jsonl", fs::copy_options::overwrite_existing);
        WriteOutcome(fs::path(into) / "libusb-auto.outcome.json",
                     {args, recorded.rc, folders.Mark(recorded.out), folders.Mark(recorded.err), {}});
    }
}

}  // namespace
