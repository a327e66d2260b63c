/*
 * Implements the desktop services on Qt: modal message boxes with no owner window, file dialogs
 * built from the form's pipe-separated filters, the primary screen's metrics, the event pump and
 * the file manager. Every dialog runs modally through exec() and returns only when the user closes
 * it.
 */
#include "ui/QtUiServices.h"

#include <QDesktopServices>
#include <QUrl>

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>

void QtUiServices::MessageBox(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Dialog"), QString::fromStdString(text),
                    QMessageBox::Ok, nullptr);
    box.exec();
}

void QtUiServices::ShowError(const std::string& message) {
    // Errors carry the application's name and a critical icon, unlike MessageBox's fixed "Dialog"
    // caption.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok, nullptr);
    box.exec();
}

QString QtFileFilter(const char* filter) {
    const QStringList parts = QString::fromUtf8(filter).split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken in pairs, so a trailing description without patterns is dropped, and an
    // empty filter gives an empty result.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        entries << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {

// Qt wants the default suffix without "*." ("*.hex" -> "hex").
QString DefaultSuffix(const char* defaultExt) {
    QString ext = QString::fromUtf8(defaultExt);
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    return ext;
}

std::optional<std::string> RunDialog(const FileDialogSpec& wanted, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(nullptr);
    dialog.setAcceptMode(mode);
    // An open dialog accepts only an existing file, while a save dialog also accepts a new name.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilter(QtFileFilter(wanted.filter));
    dialog.setDefaultSuffix(DefaultSuffix(wanted.defaultExt));
    // Cancelling, or accepting with nothing chosen, gives nullopt; otherwise only the first
    // selected path is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst().toStdString();
}

}  // namespace

std::optional<std::string> QtUiServices::OpenFile(const FileDialogSpec& dialog) {
    return RunDialog(dialog, QFileDialog::AcceptOpen);
}

std::optional<std::string> QtUiServices::SaveFile(const FileDialogSpec& dialog) {
    return RunDialog(dialog, QFileDialog::AcceptSave);
}

int QtUiServices::PixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The logical DPI is rounded to whole pixels, and 96 is used when there is no primary screen.
    return screen != nullptr ? qRound(screen->logicalDotsPerInchX()) : 96;
}

ScreenSize QtUiServices::AvailableScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {1024, 768};
    const QSize size = screen->availableSize();
    return {size.width(), size.height()};
}

// This handles only the events already queued and does not wait for new ones.
void QtUiServices::ProcessMessages() { QCoreApplication::processEvents(); }

void QtUiServices::OpenFolder(const std::string& folder) {
    // The path is turned into a file URL so the desktop opens it as a local folder.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}
