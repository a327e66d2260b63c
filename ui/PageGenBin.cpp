// The Gen. Bin File page: a firmware image is loaded and searched for its user-parameter
// table, and a copy with a new VID, PID and texts is written to a new file. The page never
// talks to the device.

#include <QLineEdit>
#include <cstdio>

#include "files/ParameterTable.h"
#include "ui/ElidedPath.h"
#include "ui/Unit1.h"
#include "ui/WindowGlobals.h"

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
std::string Bytes(const QLineEdit* edit) { return edit->text().toLatin1().toStdString(); }

// A path too long for its label loses characters in its middle, where the folders are,
// never half a character at its end; the whole path is the label's tooltip.
void ShowPath(QLabel* label, const std::string& path) {
    const QString whole = Text(path);
    label->setText(ElidePathToWidth(label->fontMetrics(), whole, label->width()));
    label->setToolTip(whole);
}

}  // namespace

void TForm1::CurrentFileBitBtnClick() {
    const std::optional<std::string> name = services_.OpenFile(OpenBinFileDialog);
    if (!name) return;
    if (!ReadModifyFile(*name)) {
        ui.lblStatusReport->setText(QStringLiteral("Load file is invalid for modify"));
        return;
    }
    if (FindParameterTable()) {
        ShowTableValues();
        ui.GroupBox9->setEnabled(true);
        ui.btnSaveBitBin->setEnabled(true);
        ui.lblStatusReport->setText(QStringLiteral("Load file ready"));
    } else {
        ui.lblStatusReport->setText(QStringLiteral("Load file is invalid for modify"));
    }
}

void TForm1::ShowTableValues() {
    // The edits start from what the image holds, so a save changes only what the user
    // changed (the design-time texts would replace the image's serial number, say).
    const TableValues values = CurrentTableValues();
    ui.labedtNewVID->setText(Text(values.vid));
    ui.labedtNewPID->setText(Text(values.pid));
    for (size_t i = 0; i < values.texts.size(); ++i) {
        const std::string shown = ShownTableText(values.texts[i]);
        findChild<QLineEdit*>(QStringLiteral("edtNewStr%1").arg(i))
            ->setText(QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())));
    }
}

bool TForm1::ReadModifyFile(const std::string& name) {
    const ProgramFileLoad load = LoadModifyImageFile(name);
    if (!load.ok) {
        // The working copy is still the previous file's, and so are the name and the
        // caption that stand for it.
        services_.MessageBox(load.message);
        return false;
    }
    gModifyFileName = name;
    ShowPath(ui.lblCurrentFilePath, gModifyFileName);
    ui.btnCheck->setEnabled(true);
    return true;
}

void TForm1::btnCheckClick() {
    ui.lblSaveDone->clear();
    if (FindParameterTable()) ui.GroupBox9->setEnabled(true);
}

void TForm1::btnSaveBitBinClick() {
    const std::optional<std::string> name = services_.SaveFile(SaveBinFIleDialog);
    if (!name) return;
    gSaveFileName = *name;
    ShowPath(ui.lblSaveBinPath, gSaveFileName);
    ui.btnSaveBin->setEnabled(true);
}

void TForm1::btnSaveBinClick() {
    const TableTexts held = gTableFound ? CurrentTableValues().texts : TableTexts{};
    TableTexts texts;
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = TableTextToPatch(Bytes(findChild<QLineEdit*>(QStringLiteral("edtNewStr%1").arg(i))), held[i]);
    const TableWrite write =
        WriteModifiedImage(gSaveFileName, Bytes(ui.labedtNewVID), Bytes(ui.labedtNewPID), texts);
    switch (write.error) {
        case TableWriteError::None: {
            char sum[8];
            std::snprintf(sum, sizeof sum, "%04X", write.sum);
            ui.lblSaveDone->setText(QString::fromLatin1(sum));
            return;
        }
        case TableWriteError::InvalidInteger:
            // Stops before the file is written; the last sum stays shown.
            services_.ShowError(write.message);
            return;
        case TableWriteError::NoTable:
            // The last search found no table: nothing is patched or written, and the user
            // is told so, as the button would otherwise seem to have saved.
            ui.lblSaveDone->clear();
            ui.lblStatusReport->setText(QStringLiteral("Load file is invalid for modify"));
            services_.MessageBox("No user parameter table in " + gModifyFileName + ": nothing was saved");
            return;
        case TableWriteError::WriteFailed:
            ui.lblSaveDone->setText(QStringLiteral("Save failed"));
            return;
    }
}

void TForm1::ConnectGenBinPage() {
    const std::pair<QAbstractButton*, void (TForm1::*)()> clicks[] = {
        {ui.CurrentFileBitBtn, &TForm1::CurrentFileBitBtnClick},
        {ui.btnCheck, &TForm1::btnCheckClick},
        {ui.btnSaveBitBin, &TForm1::btnSaveBitBinClick},
        {ui.btnSaveBin, &TForm1::btnSaveBinClick},
    };
    for (const auto& [button, handler] : clicks)
        connect(button, &QAbstractButton::clicked, this,
                [this, handler = handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}
