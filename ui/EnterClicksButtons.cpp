/*
 * Installs one form-owned filter on each push button present under the form at call time; it turns
 * an unmodified Return or Enter press, keypad included, into one click.
 */
#include "ui/EnterClicksButtons.h"

#include <QKeyEvent>
#include <QPushButton>

void LetEnterClickButtons(QWidget* form) {
    auto* filter = new EnterClicksButtons(form);
    for (QPushButton* button : form->findChildren<QPushButton*>()) button->installEventFilter(filter);
}

bool EnterClicksButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    auto* button = static_cast<QPushButton*>(watched);
    if (!key->isAutoRepeat() && button->isEnabled()) button->click();
    // Repeats and presses on a disabled button are swallowed too, so they reach nothing else.
    return true;
}
