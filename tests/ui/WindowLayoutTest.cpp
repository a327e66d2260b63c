// How the window lays its controls out: long paths elided in their middle, the bitmap
// buttons' pictures, the bit view's digits over their boxes, and a window held to a small
// screen that still reaches every control by scrolling.

#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <cstring>

#include "WindowFixture.h"

namespace {

class WindowLayoutTest : public WindowFixture {};

TEST_F(WindowLayoutTest, LongPathsAreElidedInTheMiddleWithTheWholePathAsTooltip) {
    TForm1& w = StartWindow();
    const QString folder = dir.filePath(QStringLiteral("a-folder-with-a-rather-long-name/and-another-one-below-it/"
                                                       "and-a-third-one-to-be-sure-of-it"));
    ASSERT_TRUE(QDir().mkpath(folder));
    std::vector<char> image(0x400, '\x5A');
    std::memcpy(image.data() + 0x10, "DEVIR_Odave01", 13);
    const QString firmware = folder + QStringLiteral("/firmware-with-a-long-name-v1.2.3.bin");
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(image.data(), qint64(image.size()));
    file.close();
    services.openAnswers.push_back(firmware.toStdString());
    w.ui.CurrentFileBitBtn->click();
    services.saveAnswers.push_back((folder + QStringLiteral("/new-firmware-with-a-long-name.bin")).toStdString());
    w.ui.btnSaveBitBin->click();

    for (QLabel* label : {w.ui.lblCurrentFilePath, w.ui.lblSaveBinPath}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QString whole = label->toolTip();
        EXPECT_TRUE(whole.startsWith(folder)) << whole.toStdString();
        const QString shown = label->text();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        // The start of the path and the whole file name stay.
        EXPECT_TRUE(shown.startsWith(whole.left(8))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(whole.right(12))) << shown.toStdString();
    }
    // A short path is shown whole. Choosing it creates nothing, so it may lie in the root
    // folder, which keeps it short whatever the system's temporary folder is.
    const std::string shortName = (QDir::rootPath() + QStringLiteral("s.bin")).toStdString();
    services.saveAnswers.push_back(shortName);
    w.ui.btnSaveBitBin->click();
    EXPECT_EQ(w.ui.lblSaveBinPath->text().toStdString(), shortName);
    EXPECT_EQ(w.ui.lblSaveBinPath->toolTip().toStdString(), shortName);
}

TEST_F(WindowLayoutTest, BitmapButtonsShowTheDesktopsOpenAndSavePictures) {
    TForm1& w = StartWindow();
    for (QPushButton* button : {w.ui.USBLoadFileBitBtn, w.ui.CurrentFileBitBtn, w.ui.btnSaveBitBin})
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    const QImage open = w.style()->standardIcon(QStyle::SP_DialogOpenButton).pixmap(16).toImage();
    EXPECT_EQ(w.ui.USBLoadFileBitBtn->icon().pixmap(16).toImage(), open);
    EXPECT_EQ(w.ui.btnSaveBitBin->icon().pixmap(16).toImage(),
              w.style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(16).toImage());
}

// The digits are found in a picture of the bit panel: eight runs of dark columns in the
// label's rows, each centred over its box's indicator.
TEST_F(WindowLayoutTest, EachBitDigitStandsOverItsBox) {
#ifdef _WIN32
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "the offscreen platform on Windows has no font of the window's names and "
                        "draws every digit as a box; the real window is pictured under Wine";
#endif
    form.reset();  // one window at a time: a new one wraps the device platform it finds
    form = std::make_unique<TForm1>(services, Settings(), WindowOptions{true});
    form->Timer1->stop();
    form->show();
    struct Panel {
        QLabel* digits;
        const char* prefix;
    } panels[] = {{form->ui.Label1, "chkBit"}, {form->ui.Label3, "chkMI2CBit"}};
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.prefix);
        QWidget* panel = p.digits->parentWidget();
        const QImage picture = panel->grab().toImage();
        const QRect rows = p.digits->geometry().intersected(panel->rect());
        std::vector<bool> dark(size_t(panel->width()), false);
        for (int x = 0; x < panel->width(); ++x)
            for (int y = rows.top(); y <= rows.bottom(); ++y)
                if (qGray(picture.pixel(x, y)) < 128) dark[size_t(x)] = true;
        std::vector<double> centres;
        for (int x = 0; x < panel->width();) {
            if (!dark[size_t(x)]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < panel->width() && dark[size_t(x)]) ++x;
            centres.push_back((start + x - 1) / 2.0);
        }
        ASSERT_EQ(centres.size(), 8u);
        for (int bit = 7; bit >= 0; --bit) {
            auto* box = panel->findChild<QCheckBox*>(QString::fromLatin1(p.prefix) + QString::number(bit));
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const double boxCentre = box->x() + indicator.x() + (indicator.width() - 1) / 2.0;
            EXPECT_NEAR(centres[size_t(7 - bit)], boxCentre, 1.0) << "digit " << bit;
        }
    }
}

// Large fonts on a small screen: 144 dots per inch on 1024 by 768 (the window's pixels
// either unscaled, or scaled by 1.5 to 683 by 512), less a task bar.
struct ScreenCase {
    const char* name;
    int pixelsPerInch;
    ScreenSize screen;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class SmallScreenTest : public WindowLayoutTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(SmallScreenTest, TheEngineeringViewFitsTheScreenAndScrollsToEveryControl) {
    services.pixelsPerInch = GetParam().pixelsPerInch;
    services.screen = GetParam().screen;
    form.reset();  // one window at a time: a new one wraps the device platform it finds
    form = std::make_unique<TForm1>(services, Settings(), WindowOptions{true});
    form->Timer1->stop();
    form->show();
    TForm1& w = *form;
    EXPECT_LE(w.width(), GetParam().screen.width);
    EXPECT_LE(w.height(), GetParam().screen.height);
    auto* scroll = w.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr) << "nothing scrolls";
    QCoreApplication::processEvents();  // the layout requests of the new sizes
    QTabWidget* pages = w.ui.MainPageControl;
    std::vector<QWidget*> controls{w.ui.chkDetectUSB, w.ui.pnlUSBExist};
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        for (QWidget* c : pages->widget(i)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!c->isHidden()) controls.push_back(c);
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->objectName().toStdString());
            // (ensureWidgetVisible would show only a grid's current cell)
            const QRect onSurface(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
            scroll->ensureVisible(onSurface.center().x(), onSurface.center().y(), onSurface.width() / 2 + 1,
                                  onSurface.height() / 2 + 1);
            const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
                << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << " in "
                << scroll->viewport()->width() << "x" << scroll->viewport()->height();
        }
        controls.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest,
                         ::testing::Values(ScreenCase{"Unscaled", 144, {1024, 728}},
                                           ScreenCase{"ScaledBy1_5", 96, {683, 480}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
