// The ISP page's Auto button: the whole firmware update in one run, its deliberate Stop,
// and the run's result at a glance.

#include <algorithm>

#include "device/Clock.h"
#include "device/QuorvelUsb.h"
#include "files/ProgramFile.h"
#include "isp/AutoVerdict.h"
#include "isp/IspOperations.h"
#include "isp/IspState.h"
#include "ui/ConvertError.h"
#include "ui/LabelReporter.h"
#include "ui/ProductionPanel.h"
#include "ui/RunResultArea.h"
#include "ui/Unit1.h"
#include "ui/WindowGlobals.h"

namespace {

// A click on the button within this time of the run's start is the second click of the
// double-click (or the bounce of the key) that started it, not a Stop.
constexpr uint64_t kStopGraceMicros = 500'000;

// Puts the button back to "Auto" and lets detection resume however the run ends. The
// button stays usable during the run, as its Stop, and keeps the keyboard focus.
class AutoRunScope {
public:
    AutoRunScope(QPushButton* button, bool& running, uint64_t& startedAt) : button_(button), running_(running) {
        gIspBusy = 1;
        running_ = true;
        startedAt = CurrentClock().NowMicros();
        button_->setText(QStringLiteral("&Stop"));
        button_->setEnabled(true);
        button_->setFocus();
    }
    ~AutoRunScope() {
        button_->setText(QStringLiteral("&Auto"));
        running_ = false;
        gIspBusy = 0;
    }
    AutoRunScope(const AutoRunScope&) = delete;
    AutoRunScope& operator=(const AutoRunScope&) = delete;

private:
    QPushButton* button_;
    bool& running_;
};

}  // namespace

AutoOptions TForm1::AutoOptionsFromPage() const {
    AutoOptions options;
    options.ispMode = ui.chkISPMode->isChecked();
    options.erase = ui.chkErase->isChecked();
    options.blank = ui.chkBlank->isChecked();
    options.program = ui.chkProgram->isChecked();
    options.verify = ui.chkVerify->isChecked();
    options.protect = ui.chkProtect->isChecked();
    options.assignRange = AssignRangeChecked();
    if (options.assignRange) {
        options.startKb = static_cast<uint32_t>(DecimalEditValue(ui.lbledISPStart->text().toStdString()));
        options.sizeKb = static_cast<uint32_t>(DecimalEditValue(ui.lbledISPRange->text().toStdString()));
    }
    return options;
}

void TForm1::btnUSBISPAutoClick() {
    // A click during a run is its Stop, unless it is the rest of the click that started
    // it; the run itself notices between steps, still protects the flash and leaves ISP
    // mode, and detection resumes once it is over.
    if (autoRunning_) {
        if (gStopRequest || CurrentClock().NowMicros() - autoStartedAt_ < kStopGraceMicros) return;
        ui.btnUSBISPAuto->setText(QStringLiteral("&Auto"));
        // Disabled until the run has unwound: a click meanwhile could start nothing. The
        // focus stays off the other controls, where a stray Space would act.
        ParkFocus();
        ui.btnUSBISPAuto->setEnabled(false);
        gStopRequest = true;
        ShowStopping();
        return;
    }
    gIspFail = false;
    if (!gDevice.IsFound()) {
        services_.MessageBox("USB device is NOT available !!    ");
        return;
    }
    if (!gProgramFileReady && ui.cbxReadISPFile->currentText().isEmpty()) {
        services_.MessageBox("Program File Not Ready !!    ");
        return;
    }
    // A run that is still unwinding after a Stop holds the device: this click does nothing.
    RunDeviceAction([this] {
        // The labels start from their first texts: a run refused below must not leave the
        // last run's result showing as if it were this one's.
        ui.lblUSBProcessInfo->setText(QStringLiteral("Status:"));
        ui.lblUSBISPProcess->setText(QStringLiteral("Process Addr: 0x000000"));
        ui.lblUSBISPStatusReg->setText(QStringLiteral("Status Register: 0x00"));
        ShowRunNote(ui.lblRunResult, "");
        // Nothing is sent to the device for a program file that did not load: erasing the
        // chip and programming nothing would leave it without firmware. The load has shown
        // why, naming the file.
        if (!LoadBoxedProgramFile()) return;
        AutoRunScope running(ui.btnUSBISPAuto, autoRunning_, autoStartedAt_);
        ShowRunNote(ui.lblRunResult, "Running...");
        const AutoOptions options = AutoOptionsFromPage();
        LabelReporter report = IspReporterForPage();
        // One device of the production line: logged and counted.
        const AutoResult result = production->RunDevice(options, report);
        // The Enter ISP button's caption follows the mode the run left the chip in.
        if (options.ispMode) ShowIspMode(std::count(result.failedSteps.begin(), result.failedSteps.end(),
                                                    "leave-isp-mode") != 0);
        AutoVerdict verdict = VerdictOf(result);
        // A range refused in the default view is one the user cannot see: say which, and where
        // it is set.
        if (result.failedStep == "range" && options.assignRange && !options_.engineering)
            verdict.text += "; " + StoredRangeNote(options.startKb, options.sizeKb);
        ShowAutoResult(verdict);
    });
    // Space or Enter now starts the next run, and reaches nothing else.
    ui.btnUSBISPAuto->setFocus();
}

void TForm1::ShowAutoResult(const AutoVerdict& verdict) { ShowRunResult(ui.lblRunResult, verdict); }

void TForm1::ShowStopping() {
    // An Auto run ends as its options say; any other action ends, and a chip the Enter ISP
    // button left in ISP mode is taken out of it at the close.
    const bool protect = ui.chkProtect->isChecked() && (autoRunning_ || gIspMode);
    const bool leave = autoRunning_ ? ui.chkISPMode->isChecked() : gIspMode;
    ShowRunNote(ui.lblRunResult, StoppingText(protect, leave));
}

bool TForm1::LoadBoxedProgramFile() {
    // The run programs the file the box names. "Reload File" reads it again in any case;
    // without it the image loaded last is used only when it is that file's: a name typed
    // into the box, or a remembered file that was never loaded, is loaded now.
    const std::string boxed = ui.cbxReadISPFile->currentText().toStdString();
    const bool imageIsBoxedFile = gProgramFileReady && boxed == gProgramFileName;
    if (ui.chkReadFile->isChecked() || !imageIsBoxedFile) {
        gProgramFileName = boxed;
        ReadProgramFile();
    }
    return gProgramFileReady;
}
