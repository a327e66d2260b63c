/*
 * Builds the ISP page's production controls and connects the run log and counters to each
 * production run. The page owns the panel's widgets, and the panel is itself a child of the page,
 * so all of them go when the page does. RunDevice is the core path: it builds the run settings
 * from the loaded program file and flash image, runs the device, adds the outcome to the tally and
 * trigger, and then appends the record to the JSON-lines log. ShowCounters and ShowLog re-read
 * tally_, logPath_ and logError_ after every change so the labels always match that state.
 */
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
#include "ui/ElidedPath.h"
#include "ui/UiServices.h"

std::string DefaultRunLogPath() {
    // The generic data folder is $XDG_DATA_HOME (~/.local/share) on Linux and
    // %LOCALAPPDATA% on Windows.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quorvel/runs.jsonl")).toStdString();
}

ProductionPanel::ProductionPanel(QWidget* page, int x, int y, int width, UiServices& services)
    : QObject(page), services_(services), logPath_(DefaultRunLogPath()) {
    startOnAttach = new QCheckBox(QStringLiteral("Start on attach"), page);
    startOnAttach->setObjectName(QStringLiteral("chkStartOnAttach"));
    counters = new QLabel(page);
    counters->setObjectName(QStringLiteral("lblProductionCounters"));
    QFont big = counters->font();
    big.setBold(true);
    counters->setFont(big);
    resetCounters = new QPushButton(QStringLiteral("Reset"), page);
    resetCounters->setObjectName(QStringLiteral("btnResetCounters"));
    logLabel = new QLabel(page);
    logLabel->setObjectName(QStringLiteral("lblRunLog"));
    openLogFolder = new QPushButton(QStringLiteral("Log Folder"), page);
    openLogFolder->setObjectName(QStringLiteral("btnOpenLogFolder"));
    connect(resetCounters, &QPushButton::clicked, this, [this] {
        tally_.Reset();
        ShowCounters();
    });
    connect(openLogFolder, &QPushButton::clicked, this, [this] {
        // The folder is created first so the file manager has something to open, and a creation
        // error is ignored.
        const std::filesystem::path folder = std::filesystem::path(logPath_).parent_path();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        services_.OpenFolder(folder.string());
    });
    Place(x, y, width);
}

ProductionPanel::~ProductionPanel() = default;

void ProductionPanel::Place(int x, int y, int width) {
    // Two rows: the counters with their reset, then the option, the log's place and the
    // button that opens its folder; the buttons keep to the right edge.
    constexpr int kButtonWidth = 80;
    const int buttonX = x + width - kButtonWidth;
    // Worked example with the constructor's band (x 112, width 456): buttonX is 488, the counters
    // get 368 pixels, and the log label runs from 248 for 232 pixels, leaving an 8 pixel gap
    // before each button.
    counters->setGeometry(x, y, buttonX - x - 8, 20);
    resetCounters->setGeometry(buttonX, y - 2, kButtonWidth, 24);
    startOnAttach->setGeometry(x, y + 24, 130, 17);
    logLabel->setGeometry(x + 136, y + 24, buttonX - x - 144, 17);
    openLogFolder->setGeometry(buttonX, y + 21, kButtonWidth, 24);
    // The texts are set again because ShowLog elides to the label's width, which has just changed.
    ShowCounters();
    ShowLog();
}

void ProductionPanel::ShowCounters() {
    counters->setText(QStringLiteral("Passed %1   Failed %2   Total %3")
                          .arg(tally_.Passed())
                          .arg(tally_.Failed())
                          .arg(tally_.Total()));
}

void ProductionPanel::ShowLog() {
    // An empty logError_ means no run has failed to write yet, so the path is shown instead of an
    // error.
    const QString text = logError_.empty() ? QStringLiteral("Run log: %1").arg(QString::fromStdString(logPath_))
                                           : QStringLiteral("Run log not written: %1")
                                                 .arg(QString::fromStdString(logError_));
    // The whole text is in the tooltip; the label shows what fits, the file name kept.
    logLabel->setText(ElidePathToWidth(logLabel->fontMetrics(), text, logLabel->width()));
    logLabel->setToolTip(text);
}

AutoResult ProductionPanel::RunDevice(const AutoOptions& options, IspReporter& report) {
    DeviceRunSettings settings;
    settings.autoOptions = options;
    settings.imageName = std::filesystem::path(gProgramFileName).filename().string();
    settings.checksum = ImageChecksum(gFlashImage, gImageLength);
    const uint64_t start = CurrentClock().NowMicros();
    // Sequence numbers start at 1 for each panel and go up by one per run, whatever the outcome.
    const DeviceRunOutcome outcome = RunProductionDevice(settings, gDevice.DevicePath(), ++seq_, report);
    // The duration in microseconds covers only the device run and not the log write that follows.
    tally_.Add(outcome.record.ok, CurrentClock().NowMicros() - start);
    trigger_.RunEnded(CurrentClock().NowMicros());
    ShowCounters();
    // The log is opened for each run: its folder may be made or fixed while the window is
    // open, and a failed write is shown, not hidden.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(logPath_).parent_path(), ignored);
    logError_.clear();
    if (!log_.Open(logPath_, logError_) || !log_.Append(outcome.record, logError_)) {
        // If Open or Append fails without giving a reason, a fallback text is used so that ShowLog
        // still reports the failure.
        if (logError_.empty()) logError_ = "cannot be written";
    }
    ShowLog();
    return outcome.autoResult;
}

bool ProductionPanel::StartOnDetection(bool found) {
    // The trigger sees every detection even while the box is unchecked, so its state follows the
    // device; the box only gates the answer.
    const bool start = trigger_.OnDetection(found, CurrentClock().NowMicros());
    return start && startOnAttach->isChecked();
}
