// The window's own frames around the flash operations, with each request failing in turn
// (refused, or answered one byte short): a success text shows only over a chip that holds
// what it says, a saved read-back is a copy of the flash, and whatever happened the chip
// ends out of ISP mode (and, after Auto, protected).

#include <QFile>

#include "IspPageFixture.h"

namespace {

constexpr uint8_t kProtectBits = 0x1C;

enum class Mode { Stall, ShortRead };

class WindowRequestSweep : public IspPageFixture {
protected:
    // Fails request `k` of the next action, counted from 1.
    void FailRequest(Mode mode, size_t k) {
        if (mode == Mode::Stall) sim->StallCall(sim->Calls() + k);
        else sim->ShortReadCall(sim->Calls() + k);
    }
    bool Protected() const { return (sim->Flash().Status() & kProtectBits) == kProtectBits; }
};

TEST_F(WindowRequestSweep, AutoShowsSuccessOnlyOverAnUpdatedChip) {
    const auto image = Pattern(1000);
    ChooseFile(WriteImage("fw.bin", image));
    const auto oldFirmware = [&] {
        sim->Flash().Contents().assign(sim->Flash().Size(), 0x00);
        sim->Flash().SetStatus(kProtectBits);
    };
    oldFirmware();
    const size_t start = sim->Calls();
    form->ui.btnUSBISPAuto->click();
    ASSERT_EQ(Info(), "Verifying Success");
    const size_t requests = sim->Calls() - start;

    size_t successes = 0;
    for (Mode mode : {Mode::Stall, Mode::ShortRead}) {
        for (size_t k = 1; k <= requests; ++k) {
            SCOPED_TRACE(::testing::Message() << (mode == Mode::Stall ? "stall " : "short read ") << k);
            oldFirmware();
            FailRequest(mode, k);
            form->ui.btnUSBISPAuto->click();
            if (Info() == "Verifying Success") {
                ++successes;
                EXPECT_TRUE(FlashHolds(image)) << "a success text over a flash without the image";
            }
            EXPECT_TRUE(Protected()) << Info();
            EXPECT_FALSE(sim->InIspMode()) << Info();
            if (HasFailure()) return;
        }
    }
    // A refused poll or a block read once more are no reason to fail: some runs succeed.
    EXPECT_GT(successes, 0u);
}

TEST_F(WindowRequestSweep, ReadFlashSavesOnlyACopyOfTheFlash) {
    sim->Flash().SetJedecId(0xC2, 0x20, 0x10);  // 64 KB
    const auto contents = Pattern(0x10000);
    std::copy(contents.begin(), contents.end(), sim->Flash().Contents().begin());
    form->ui.btnEnterISP->click();
    const std::string path = dir.filePath(QStringLiteral("back.bin")).toStdString();
    const auto readBack = [&] {
        QFile::remove(QString::fromStdString(path));
        services.saveAnswers.push_back(path);
        form->ui.btnReadBack->click();
        services.saveAnswers.clear();
    };
    const size_t start = sim->Calls();
    readBack();
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));
    const size_t requests = sim->Calls() - start;

    // Every block costs the same requests: a stride through all of them that falls on
    // every position within a block in turn.
    for (Mode mode : {Mode::Stall, Mode::ShortRead}) {
        for (size_t k = 1; k <= requests; k += 97) {
            SCOPED_TRACE(::testing::Message() << (mode == Mode::Stall ? "stall " : "short read ") << k);
            FailRequest(mode, k);
            readBack();
            QFile file(QString::fromStdString(path));
            if (!file.open(QIODevice::ReadOnly)) continue;  // nothing saved: fine
            const QByteArray saved = file.read(0x10000);
            ASSERT_EQ(saved.size(), 0x10000);
            EXPECT_TRUE(std::equal(contents.begin(), contents.end(),
                                   reinterpret_cast<const uint8_t*>(saved.constData())))
                << "a saved read-back that is not the flash";
            if (HasFailure()) return;
        }
    }
}

}  // namespace
