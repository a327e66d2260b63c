// The ISP page's production controls: every Auto run logged in the data folder and
// counted, the counters' Reset, the log folder button, and "start on attach" with its
// setting.

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <nlohmann/json.hpp>
#include <sstream>

#include "IspPageFixture.h"
#include "ui/ProductionPanel.h"

namespace {

// Points XDG_DATA_HOME at the test's scratch folder, so the run log lands in
// dir/Quorvel/runs.jsonl.
class ProductionPanelTest : public IspPageFixture {
protected:
    void SetUp() override {
        // The run log goes to the data folder, here the test's own.
        savedDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        IspPageFixture::SetUp();
    }
    void TearDown() override {
        IspPageFixture::TearDown();
        qputenv("XDG_DATA_HOME", savedDataHome_);
    }
    std::string Counters() const { return form->production->counters->text().toStdString(); }
    // Parses the JSON Lines log one object per line; a missing file gives an empty vector, so the
    // test fails on the record count rather than here.
    std::vector<nlohmann::json> LogRecords() const {
        QFile file(dir.filePath(QStringLiteral("Quorvel/runs.jsonl")));
        std::vector<nlohmann::json> records;
        if (!file.open(QIODevice::ReadOnly)) return records;
        std::istringstream lines(file.readAll().toStdString());
        for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
        return records;
    }

private:
    QByteArray savedDataHome_;
};

TEST_F(ProductionPanelTest, EveryAutoRunIsLoggedAndCounted) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the run log lies in the user's local application data folder, "
                    "which a test cannot move to a scratch folder; the log is written by the same "
                    "code on both systems";
#endif
    ChooseFile(WriteImage("fw.bin", Pattern(0x2000)));
    form->ui.btnUSBISPAuto->click();
    EXPECT_EQ(Counters(), "Passed 1   Failed 0   Total 1");
    // Corrupts the next run's read-back so that the second Auto run fails; its record has category
    // "blank" and seq 2.
    sim->CorruptReadByteAt(0x20, 0x01);
    form->ui.btnUSBISPAuto->click();
    EXPECT_EQ(Counters(), "Passed 1   Failed 1   Total 2");
    const std::vector<nlohmann::json> records = LogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["ok"], true);
    EXPECT_EQ(records[0]["image"], "fw.bin");
    EXPECT_EQ(records[0]["length"], 0x2000);
    EXPECT_EQ(records[1]["category"], "blank");
    EXPECT_EQ(records[1]["seq"], 2);
    EXPECT_NE(form->production->logLabel->text().indexOf(QStringLiteral("runs.jsonl")), -1);
    form->production->resetCounters->click();
    EXPECT_EQ(Counters(), "Passed 0   Failed 0   Total 0");
    form->production->openLogFolder->click();
    ASSERT_EQ(services.openedFolders.size(), 1u);
    // canonicalPath resolves symbolic links in the temporary path, so the same folder compares
    // equal.
    EXPECT_EQ(QDir(QString::fromStdString(services.openedFolders[0])).canonicalPath(),
              QDir(dir.filePath(QStringLiteral("Quorvel"))).canonicalPath());
}

TEST_F(ProductionPanelTest, StartOnAttachRunsEachNewBoardOnceAndIsSaved) {
    ChooseFile(WriteImage("fw.bin", Pattern(0x1000)));
    EXPECT_FALSE(form->production->startOnAttach->isChecked());  // off by default
    // Unplugs, lets 20 detection ticks pass with clock.Sleep(300) between them so that the absence
    // is noticed, then plugs back in and lets the attach handling run through its ticks and queued
    // events.
    const auto replug = [&] {
        sim->Unplug();
        for (int i = 0; i < 20; ++i) {
            Tick();
            clock.Sleep(300);
        }
        sim->Plug();
        Tick(2);
        QCoreApplication::processEvents();
    };
    replug();
    // With the box off, an attach runs nothing.
    EXPECT_EQ(form->production->Tally().Total(), 0u);
    form->production->startOnAttach->setChecked(true);
    replug();
    EXPECT_EQ(form->production->Tally().Total(), 1u);
    // Still attached: no second run.
    Tick(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->production->Tally().Total(), 1u);
    replug();
    EXPECT_EQ(form->production->Tally().Total(), 2u);
    // Reopening the window shows the box checked, so the choice was saved as a setting.
    CloseWindow();
    StartWindow();
    EXPECT_TRUE(form->production->startOnAttach->isChecked());
}

}  // namespace
