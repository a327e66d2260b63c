// Without --engineering only the ISP page is offered: the tab bar's own ways of changing
// the page (Ctrl+Tab and Ctrl+Shift+Tab from any control of the page, the mouse wheel over
// the tabs) never make a hidden page current. With --engineering they reach every page.

#include <QTabBar>
#include <QTest>
#include <QWheelEvent>
#include <set>

#include "WindowFixture.h"

namespace {

class HiddenPagesTest : public WindowFixture {
protected:
    void Start(bool engineering) {
        form.reset();  // one window at a time: a new one wraps the device platform it finds
        form = std::make_unique<TForm1>(services, Settings(), WindowOptions{engineering});
        form->Timer1->stop();
        form->show();
        form->ui.cbxReadISPFile->setFocus();  // a click into the file box
    }
    QWidget* Current() const { return form->ui.MainPageControl->currentWidget(); }

    void CtrlTab(bool backwards) {
        QTest::keyClick(form->ui.cbxReadISPFile, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                        backwards ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
    }
    void Wheel(int delta) {
        QTabBar* bar = form->ui.MainPageControl->tabBar();
        const QPointF at = bar->rect().center();
        QWheelEvent wheel(at, bar->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(bar, &wheel);
    }
};

TEST_F(HiddenPagesTest, TheDefaultViewStaysOnTheIspPage) {
    Start(false);
    ASSERT_EQ(Current(), form->ui.PageISPCtrl);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        CtrlTab(false);
        EXPECT_EQ(Current(), form->ui.PageISPCtrl);
        CtrlTab(true);
        EXPECT_EQ(Current(), form->ui.PageISPCtrl);
        Wheel(-120);
        EXPECT_EQ(Current(), form->ui.PageISPCtrl);
        Wheel(120);
        EXPECT_EQ(Current(), form->ui.PageISPCtrl);
    }
    // Nothing was sent: no hidden page's activation ran.
    EXPECT_TRUE(sim->Log().empty());
}

TEST_F(HiddenPagesTest, TheEngineeringViewReachesEveryPage) {
    Start(true);
    QTabWidget* pages = form->ui.MainPageControl;
    std::set<QWidget*> seen;
    for (int i = 0; i < pages->count(); ++i) {
        CtrlTab(false);
        seen.insert(Current());
    }
    EXPECT_EQ(seen.size(), size_t(pages->count()));
    const QWidget* before = Current();
    CtrlTab(true);
    EXPECT_NE(Current(), before);
    before = Current();
    Wheel(-120);
    EXPECT_NE(Current(), before);
    for (int i = 0; i < pages->count(); ++i)
        EXPECT_TRUE(pages->widget(i)->isEnabled()) << pages->widget(i)->objectName().toStdString();
}

}  // namespace
