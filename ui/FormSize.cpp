// The window's size. The form's controls stand at fixed places on a surface of the size the
// form was laid out for; the window shows that surface in a scroll area, so that on a
// screen too small for it (large fonts on a small screen) the window is held to the screen
// and every control can still be scrolled to.

#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <QVBoxLayout>

#include "ui/Unit1.h"

void TForm1::PutControlsInScrollArea() {
    auto* surface = new QWidget;
    surface->setObjectName(QStringLiteral("formSurface"));
    for (QWidget* control : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A new parent hides a control; each keeps its own shown or hidden state.
        const bool hidden = control->isHidden();
        control->setParent(surface);
        control->setHidden(hidden);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("formScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(surface);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
}

namespace {

// A fractional scale (150 %) can make the window a pixel smaller than asked; the form's
// margins take that up, rather than scroll bars that would cover the controls' edges.
constexpr int kRoundingSlack = 4;
// The window manager's title bar and borders around a window: one held to a small screen
// leaves room for them, or its bottom edge (with the scroll bar) would lie below the screen.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 40;

}  // namespace

void TForm1::SetFormSize(int width, int height) {
    formSize_ = QSize(width, height);
    scroll_->widget()->setMinimumSize(width - kRoundingSlack, height - kRoundingSlack);
    const ScreenSize available = services_.AvailableScreenSize();
    const ScreenSize screen{available.width - kFrameWidth, available.height - kFrameHeight};
    // Where one side is held to the screen, the other leaves room for the scroll bar, so
    // that a second one is not needed as well.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int shownWidth = height > screen.height ? width + bar : width;
    const int shownHeight = width > screen.width ? height + bar : height;
    resize(std::min(shownWidth, screen.width), std::min(shownHeight, screen.height));
}

QSize TForm1::FormSize() const { return formSize_; }
