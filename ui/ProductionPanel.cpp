#include "ui/ProductionPanel.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QWidget>
#include <filesystem>

#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "files/ProgramFile.h"
#include "files/FlashImage.h"
#include "production/DeviceRun.h"
#include "ui/UiServices.h"

std::string DefaultRunLogPath() {
    // The generic data folder is $XDG_DATA_HOME (~/.local/share) on Linux and
    // %LOCALAPPDATA% on Windows.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quorvel/runs.jsonl")).toStdString();
}

ProductionPanel::ProductionPanel(QWidget* page, int x, int y, UiServices& services)
    : QObject(page), services_(services), logPath_(DefaultRunLogPath()) {
    startOnAttach = new QCheckBox(QStringLiteral("Start on attach"), page);
    startOnAttach->setObjectName(QStringLiteral("chkStartOnAttach"));
    startOnAttach->setGeometry(x, y, 130, 20);
    counters = new QLabel(page);
    counters->setObjectName(QStringLiteral("lblProductionCounters"));
    counters->setGeometry(x + 136, y, 300, 20);
    QFont big = counters->font();
    big.setBold(true);
    counters->setFont(big);
    resetCounters = new QPushButton(QStringLiteral("Reset"), page);
    resetCounters->setObjectName(QStringLiteral("btnResetCounters"));
    resetCounters->setGeometry(x + 480, y - 2, 80, 24);
    logLabel = new QLabel(page);
    logLabel->setObjectName(QStringLiteral("lblRunLog"));
    logLabel->setGeometry(x, y + 26, 470, 20);
    openLogFolder = new QPushButton(QStringLiteral("Log Folder"), page);
    openLogFolder->setObjectName(QStringLiteral("btnOpenLogFolder"));
    openLogFolder->setGeometry(x + 480, y + 24, 80, 24);
    connect(resetCounters, &QPushButton::clicked, this, [this] {
        tally_.Reset();
        ShowCounters();
    });
    connect(openLogFolder, &QPushButton::clicked, this, [this] {
        const std::filesystem::path folder = std::filesystem::path(logPath_).parent_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        services_.OpenFolder(folder.string());
    });
    ShowCounters();
    ShowLog();
}

ProductionPanel::~ProductionPanel() = default;

void ProductionPanel::MoveTo(int x, int y) {
    startOnAttach->move(x, y);
    counters->move(x + 136, y);
    resetCounters->move(x + 480, y - 2);
    logLabel->move(x, y + 26);
    openLogFolder->move(x + 480, y + 24);
}

void ProductionPanel::ShowCounters() {
    counters->setText(QStringLiteral("Passed %1   Failed %2   Total %3")
                          .arg(tally_.Passed())
                          .arg(tally_.Failed())
                          .arg(tally_.Total()));
}

void ProductionPanel::ShowLog() {
    const QString text = logError_.empty() ? QStringLiteral("Run log: %1").arg(QString::fromStdString(logPath_))
                                           : QStringLiteral("Run log not written: %1")
                                                 .arg(QString::fromStdString(logError_));
    logLabel->setText(text);
    logLabel->setToolTip(text);
}

AutoResult ProductionPanel::RunDevice(const AutoOptions& options, IspReporter& report) {
    DeviceRunSettings settings;
    settings.autoOptions = options;
    settings.imageName = std::filesystem::path(gProgramFileName).filename().string();
    settings.checksum = ImageChecksum(gFlashImage, gImageLength);
    const uint64_t start = CurrentClock().NowMicros();
    const DeviceRunOutcome outcome = RunProductionDevice(settings, gDevice.DevicePath(), ++seq_, report);
    tally_.Add(outcome.record.ok, CurrentClock().NowMicros() - start);
    trigger_.RunEnded(CurrentClock().NowMicros());
    ShowCounters();
    // The log is opened for each run: its folder may be made or fixed while the window is
    // open, and a failed write is shown, not hidden.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(logPath_).parent_path(), ignored);
    logError_.clear();
    if (!log_.Open(logPath_, logError_) || !log_.Append(outcome.record, logError_)) {
        if (logError_.empty()) logError_ = "cannot be written";
    }
    ShowLog();
    return outcome.autoResult;
}

bool ProductionPanel::StartOnDetection(bool found) {
    const bool start = trigger_.OnDetection(found, CurrentClock().NowMicros());
    return start && startOnAttach->isChecked();
}
