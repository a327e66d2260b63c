#pragma once
// Enter (or Return) on a focused push button clicks it, as Space does. Qt gives Enter to
// push buttons only in dialogs, so in the window a user who tabbed to Auto and pressed
// Enter got nothing. A held key's repeats click nothing more: a held Enter on Auto must
// not start a run and then stop it.

#include <QObject>

class QWidget;

// Watches every push button inside `form` for as long as the form exists.
void LetEnterClickButtons(QWidget* form);

class EnterClicksButtons : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
