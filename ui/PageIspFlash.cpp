// The ISP page's program file and single flash operations (the Function Test panel).

#include <string>

#include "chip/Registers.h"
#include "chip/SpiFlash.h"
#include "device/QuorvelUsb.h"
#include "files/FlashImage.h"
#include "files/ProgramFile.h"
#include "isp/FlashErase.h"
#include "isp/IspOperations.h"
#include "isp/IspState.h"
#include "ui/ConvertError.h"
#include "ui/DeviceAction.h"
#include "ui/LabelReporter.h"
#include "ui/Unit1.h"
#include "ui/WindowGlobals.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool TForm1::AssignRangeChecked() const { return ui.rbnRange1->isChecked(); }

void TForm1::USBLoadFileBitBtnClick() {
    // The image is in use while a device action runs: a file chosen now would mix two
    // images in the flash, and the run would wait on the dialog with the flash writable.
    if (DeviceAction::Held()) return;
    const auto chosen = services_.OpenFile(OpenBinFileDialog);
    if (!chosen) return;
    gProgramFileName = *chosen;
    ReadProgramFile();
}

void TForm1::ReadProgramFile() {
    if (gProgramFileName.empty()) {
        services_.MessageBox("Program File Not Ready !!    ");
        gProgramFileReady = false;
        return;
    }
    RememberProgramFile();
    const ProgramFileLoad load = LoadProgramFile(gProgramFileName);
    if (!load.ok) {
        // The image is left as it was; the label must not show its sum as this file's.
        ui.lblUSBChecksum->setText(QStringLiteral("Checksum :"));
        services_.MessageBox(load.message);
        return;
    }
    ui.lblUSBChecksum->setText(Text(ChecksumCaption(load.checksum)));
}

void TForm1::btnEnterISPClick() {
    if (!gDevice.IsFound()) return;
    WithOpenDevice([this] {
        // The caption follows the mode the chip was left in: a request that failed left
        // it where it was.
        if (gIspMode) {
            ShowIspMode(!LeaveIspMode());
        } else {
            WriteRegister(0, 0x0D);
            WriteRegister(1, 0x03);
            ShowIspMode(SetIspMode(true));
        }
    });
}

void TForm1::ShowIspMode(bool inIspMode) {
    gIspMode = inIspMode;
    ui.btnEnterISP->setText(inIspMode ? QStringLiteral("Exit ISP") : QStringLiteral("Enter ISP"));
}

void TForm1::btnUSBChipIDClick() {
    bool read = false;
    if (!WithOpenDevice([&] { read = FlashReadId(); })) return;
    // An identification that could not be read is shown as none, never as the last one.
    std::string text;
    if (read)
        for (uint8_t byte : gFlashId) text += "0x" + HexByte(byte) + ",  ";
    ui.lblUSBChipID->setText(Text(text));
}

void TForm1::btnUSBReadStatusClick() {
    // A status that could not be read is shown as none.
    uint8_t status = 0;
    bool read = false;
    if (WithOpenDevice([&] { read = FlashReadStatus(&status); }))
        ui.lblUSBStatus->setText(read ? Text("0x" + HexByte(status)) : QString());
}

void TForm1::btnUSBWriteEnableClick() { WithOpenDevice([] { FlashWriteEnable(); }); }

void TForm1::btnUSBWriteDisableClick() { WithOpenDevice([] { FlashWriteDisable(); }); }

void TForm1::lbledtUSBWriteStatusKeyDown(int key) {
    if (key != kVkReturn) return;
    const auto value = static_cast<uint8_t>(HexEditValue(ui.lbledtUSBWriteStatus->text().toStdString()));
    WithOpenDevice([value] { FlashWriteStatus(value); });
}

void TForm1::btnUSBEraseClick() {
    const EraseMode mode = AssignRangeChecked() ? EraseMode::AssignedSectors : EraseMode::WholeChip;
    RunIspOperation([mode](LabelReporter& report) {
        // A protected flash would report an erase that erased nothing.
        if (const auto refused = ProtectedFlashRefusal("Erase Flash Fail")) {
            report.ProcessInfo(*refused);
            return;
        }
        EraseFlash(mode, report);
    });
}

void TForm1::btnUSBBlankClick() {
    const bool assign = AssignRangeChecked();
    RunIspOperation([assign](LabelReporter& report) { RunBlankCheck(assign, report); });
}

void TForm1::btnUSBProgramClick() {
    const bool assign = AssignRangeChecked();
    RunIspOperation([assign](LabelReporter& report) {
        if (const auto refused = ProtectedFlashRefusal("Programming Fail")) {
            report.ProcessInfo(*refused);
            return;
        }
        RunProgram(assign, report);
    });
}

void TForm1::btnUSBVerifyClick() {
    const bool assign = AssignRangeChecked();
    RunIspOperation([assign](LabelReporter& report) { RunVerify(assign, report); });
}

void TForm1::btnReadBackClick() {
    RunIspOperation([this](LabelReporter& report) {
        const bool read = RunReadBack(report);
        // Stopped because the window is closing: what was read is no copy of the flash,
        // and no dialog is to hold the close up.
        if (gStopRequest) {
            report.ProcessInfo("Stopped");
            return;
        }
        // Only a whole read is saved: the bytes of a failed one are mostly filler, and
        // writing them would replace a good earlier copy.
        if (!read) {
            report.ProcessInfo("Read Flash Fail, nothing saved");
            return;
        }
        report.Show();
        const auto chosen = services_.SaveFile(SaveBinFIleDialog);
        if (chosen && !SaveReadBackImage(*chosen, 0x20000)) report.ProcessInfo("Read Flash save failed");
    });
}

void TForm1::lbledISPStartKeyDown(int) {}
