#pragma once
// The ISP page's production controls beside the result: "Start on attach", the passed,
// failed and total counters with their Reset, and the run log with a button that opens
// its folder. What a run does, what its log line holds and what the counters count are the
// production layer's (production/); the panel only shows them.

#include <QObject>
#include <memory>
#include <string>

#include "isp/IspOperations.h"
#include "production/AttachTrigger.h"
#include "production/RunLog.h"
#include "production/StationTally.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;
class UiServices;

// The run log's default place: $XDG_DATA_HOME/Quorvel/runs.jsonl (~/.local/share/...), on
// Windows %LOCALAPPDATA%\Quorvel\runs.jsonl.
std::string DefaultRunLogPath();

class ProductionPanel : public QObject {
public:
    // Builds the controls on `page`, in a band `width` pixels wide from the top left `x`, `y`.
    ProductionPanel(QWidget* page, int x, int y, int width, UiServices& services);
    ~ProductionPanel() override;
    // Lays the controls out in another band (the engineering view shows more above them).
    void Place(int x, int y, int width);

    // Runs the Auto sequence as one device of the production line: the record goes to the
    // run log and into the counters. The program file is loaded.
    AutoResult RunDevice(const AutoOptions& options, IspReporter& report);
    // One detection result: true when "start on attach" is to start a run now.
    bool StartOnDetection(bool found);

    QCheckBox* startOnAttach;
    QLabel* counters;
    QPushButton* resetCounters;
    QLabel* logLabel;
    QPushButton* openLogFolder;
    const StationTally& Tally() const { return tally_; }

private:
    void ShowCounters();
    void ShowLog();

    UiServices& services_;
    StationTally tally_;
    AttachTrigger trigger_;
    RunLog log_;
    std::string logPath_;
    std::string logError_;
    uint64_t seq_ = 0;
};
