#include "ui/RunResultArea.h"

namespace {

// A style sheet of the label's own: it wins over the application's palette and style
// sheet alike.
void Paint(QLabel* area, const ResultColours& colours, const std::string& text, bool bold) {
    area->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; padding: 2px 6px; font-weight: %3; }")
                            .arg(QLatin1String(colours.background), QLatin1String(colours.text),
                                 bold ? QStringLiteral("bold") : QStringLiteral("normal")));
    area->setTextFormat(Qt::PlainText);  // a file name is never taken for markup
    area->setText(QString::fromStdString(text));
    area->setToolTip(QString::fromStdString(text));
}

}  // namespace

void ShowRunResult(QLabel* area, const AutoVerdict& verdict) {
    const bool passed = verdict.outcome == RunOutcome::Passed;
    Paint(area, passed ? kPassedColours : kFailedColours, verdict.text, true);
}

void ShowRunNote(QLabel* area, const std::string& text) { Paint(area, kNeutralColours, text, false); }
