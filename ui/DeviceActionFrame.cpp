// The frame every handler that talks to the device runs in: one device action at a time,
// a fresh Stop request for each, the program file and range fixed while it runs, and a
// close that waits until the device is free.

#include <QPointer>
#include <algorithm>
#include <utility>
#include <vector>

#include "chip/SpiFlash.h"
#include "device/QuorvelUsb.h"
#include "isp/IspOperations.h"
#include "isp/IspState.h"
#include "ui/DeviceAction.h"
#include "ui/Unit1.h"
#include "ui/WindowGlobals.h"

namespace {

// Carries out a deferred close when the frame is left, also when the handler failed.
class CloseAfterAction {
public:
    explicit CloseAfterAction(std::function<void()> close) : close_(std::move(close)) {}
    ~CloseAfterAction() { close_(); }
    CloseAfterAction(const CloseAfterAction&) = delete;
    CloseAfterAction& operator=(const CloseAfterAction&) = delete;

private:
    std::function<void()> close_;
};

// Controls disabled while a device action runs, each back to its own state however the
// action ends. A control that had the keyboard focus gets it back; meanwhile the focus is
// parked on the window, not handed on to another control.
class ControlsLocked {
public:
    ControlsLocked(TForm1& form, const std::vector<QWidget*>& controls) : focused_(form.focusWidget()) {
        if (std::find(controls.begin(), controls.end(), focused_) != controls.end()) form.ParkFocus();
        for (QWidget* control : controls) {
            held_.push_back({control, !control->testAttribute(Qt::WA_Disabled)});
            control->setEnabled(false);
        }
    }
    ~ControlsLocked() {
        for (const auto& [control, enabled] : held_) control->setEnabled(enabled);
        if (focused_ != nullptr && focused_->isEnabled()) focused_->setFocus();
    }
    ControlsLocked(const ControlsLocked&) = delete;
    ControlsLocked& operator=(const ControlsLocked&) = delete;

private:
    QPointer<QWidget> focused_;
    std::vector<std::pair<QWidget*, bool>> held_;
};

}  // namespace

bool TForm1::RunDeviceAction(const std::function<void()>& work) {
    // Declared before the action, so it runs after the action has released the device.
    const CloseAfterAction closeAfter([this] { CloseIfPending(); });
    const DeviceAction action;
    if (!action) return false;
    // A Stop raised for an earlier run (or a run that ended before it looked) must not end
    // this one at its first check.
    gStopRequest = false;
    const ControlsLocked locked(*this, ControlsLockedDuringAction());
    work();
    return true;
}

std::vector<QWidget*> TForm1::ControlsLockedDuringAction() const {
    return {
        // What a flash operation works on, the program file and the range: changed
        // meanwhile, they would mix two images or two ranges in the flash.
        ui.USBLoadFileBitBtn, ui.cbxReadISPFile, ui.gbxISPRange,
        // Every other button that talks to the device would do nothing meanwhile, so it
        // does not look as if it would. A run whose button is its Stop enables that button
        // again for its length.
        ui.btnUSBISPAuto, ui.btnEnterISP, ui.btnUSBChipID, ui.btnUSBReadStatus, ui.btnUSBWriteEnable,
        ui.btnUSBWriteDisable, ui.btnUSBErase, ui.btnUSBBlank, ui.btnUSBProgram, ui.btnUSBVerify,
        ui.btnReadBack, ui.btnReadAll, ui.btnReadMI2C, ui.btnReadPara, ui.btnSetPara, ui.btnUpdateStatus,
        ui.btnHID0, ui.btnHID1, ui.btnHID2, ui.btnHID3, ui.btnHID4, ui.btnWriteSpecI2C, ui.btnReadSpecI2C,
    };
}

void TForm1::CloseIfPending() {
    if (closePending_ && !DeviceAction::Held()) close();
}

bool TForm1::WithOpenDevice(const std::function<void()>& requests) {
    return RunDeviceAction([&] {
        gDevice.OpenDevice();
        requests();
        gDevice.CloseDevice();
    });
}

LabelReporter TForm1::IspReporterForPage() {
    return LabelReporter(ui.lblUSBProcessInfo, ui.lblUSBISPProcess, ui.lblUSBISPStatusReg, pump_);
}

void TForm1::RunIspOperation(const std::function<void(LabelReporter&)>& operation) {
    RunDeviceAction([&] {
        LabelReporter report = IspReporterForPage();
        operation(report);
    });
}

void TForm1::EndIspModeForClose() {
    const DeviceAction action;
    if (!action) return;
    gDevice.OpenDevice();
    {
        // Tried once even on a lost link: the device may be back, and a chip left writable
        // is worse than a few more time-outs.
        const LinkCleanupScope cleanup(gDevice);
        if (ui.chkProtect->isChecked()) WriteStatusChecked(0xFF);
        LeaveIspMode();
    }
    gDevice.CloseDevice();
    ShowIspMode(false);
}
