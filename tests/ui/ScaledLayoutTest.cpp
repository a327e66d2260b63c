// The window at the scale the environment sets (QT_SCALE_FACTOR; the suite runs these tests
// at 100 %, 150 % and 200 %): no control of the default or the engineering view is clipped.
// Each control lies inside its parent and has room for its whole text, the result area for
// its longest texts, and the window shows the whole form without scroll bars, also when the
// window system makes it a pixel smaller than asked (as a fractional scale does).

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>

#include "WindowFixture.h"
#include "isp/AutoVerdict.h"
#include "ui/RunResultArea.h"

namespace {

double ScaleFromEnvironment() {
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    return factor.isEmpty() ? 1.0 : factor.toDouble();
}

// A group box's title rectangle, from a style option filled as the box fills its own.
QRect TitleRect(QGroupBox* box) {
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (box->isCheckable()) option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (!box->title().isEmpty()) option.subControls |= QStyle::SC_GroupBoxLabel;
    option.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
}

// Why a control's text would not show whole, or empty when it does. Texts are measured by
// their ink (a glyph's trailing spacing may pass the edge unseen).
std::string Clipped(QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    const auto wider = [&](int needed, int has) {
        return needed > has ? "needs " + std::to_string(needed) + " px, has " + std::to_string(has) : std::string();
    };
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->text().isEmpty()) return {};
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            return needed > label->height() ? "needs " + std::to_string(needed) + " px of height" : std::string();
        }
        const QRect room = label->contentsRect();
        if (fm.height() > room.height() + 2) return "its text is taller than the label";
        return wider(fm.boundingRect(label->text()).width(), room.width());
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) return wider(box->sizeHint().width(), box->width());
    if (auto* radio = qobject_cast<QRadioButton*>(w)) return wider(radio->sizeHint().width(), radio->width());
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return wider(fm.horizontalAdvance(text) + icon + margin, button->width());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text().isEmpty()) return {};
        return wider(fm.horizontalAdvance(edit->text()) + 6, edit->width());
    }
    if (auto* group = qobject_cast<QGroupBox*>(w)) {
        const QRect title = TitleRect(group);
        const int needed = title.left() + fm.boundingRect(group->title()).width();
        return wider(needed, group->width());
    }
    if (auto* pages = qobject_cast<QTabWidget*>(w)) return wider(pages->tabBar()->sizeHint().width(), pages->width());
    return {};
}

struct ViewCase {
    const char* name;
    bool engineering;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class ScaledLayoutTest : public WindowFixture, public ::testing::WithParamInterface<ViewCase> {
protected:
    // The form's own controls (the ones of the form description), shown in this view.
    std::vector<QWidget*> Controls() const {
        std::vector<QWidget*> controls;
        for (QWidget* w : form->findChildren<QWidget*>()) {
            const QString name = w->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1String("form")))
                continue;
            if (w->parentWidget() != nullptr && w->parentWidget()->inherits("QComboBox")) continue;
            if (w->isVisibleTo(form.get())) controls.push_back(w);
        }
        return controls;
    }
    bool ScrollBarsShown() const {
        auto* scroll = form->findChild<QScrollArea*>();
        return scroll->horizontalScrollBar()->isVisible() || scroll->verticalScrollBar()->isVisible();
    }
};

TEST_P(ScaledLayoutTest, NoControlIsClipped) {
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform on Windows has no font of the window's names and "
                        "draws every glyph as a box, so no text can be measured";
#endif
    form.reset();  // one window at a time: a new one wraps the device platform it finds
    form = std::make_unique<TForm1>(services, Settings(), WindowOptions{GetParam().engineering});
    form->Timer1->stop();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(form->devicePixelRatioF(), ScaleFromEnvironment());
    EXPECT_FALSE(ScrollBarsShown());
    // A window a pixel smaller than asked, as a window system may make it at 150 %.
    form->resize(form->width() - 1, form->height() - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ScrollBarsShown()) << "scroll bars would cover the form's edges";

    QTabWidget* pages = form->ui.MainPageControl;
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i)) continue;
        pages->setCurrentIndex(i);
        QCoreApplication::processEvents();
        SCOPED_TRACE(pages->widget(i)->objectName().toStdString());
        for (QWidget* control : Controls()) {
            if (!control->isVisible()) continue;  // on another page
            SCOPED_TRACE(control->objectName().toStdString());
            QWidget* parent = control->parentWidget();
            if (parent != nullptr && parent->objectName() != QLatin1String("qt_tabwidget_stackedwidget")) {
                EXPECT_TRUE(parent->rect().contains(control->geometry()))
                    << "reaches past " << parent->objectName().toStdString();
            }
            EXPECT_EQ(Clipped(control), "");
        }
    }
    // The result area has room for its longest texts.
    for (const std::string& text :
         {StoppingText(true, true), "FAIL: Image larger than range; " + StoredRangeNote(2040, 2040),
          std::string("FAIL: USB device lost: it stopped answering; the flash holds an incomplete image: run "
                      "Auto again")}) {
        ShowRunNote(form->ui.lblRunResult, text);
        EXPECT_EQ(Clipped(form->ui.lblRunResult), "") << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, ScaledLayoutTest,
                         ::testing::Values(ViewCase{"Default", false}, ViewCase{"Engineering", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
