// The Register page: the chip's 256 registers of the selected bank as a grid of bytes with
// a bit view. The page never selects a bank; writing register 0x00 from it does. Also the
// connections of both grid pages (this one and the I2C Access page) to their controls.

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtMath>

#include "ui/EventHook.h"
#include "ui/GridPage.h"
#include "ui/HexGridView.h"
#include "ui/Unit1.h"

namespace {

// The eight bit boxes, found by their name prefix followed by the bit number.
std::array<QCheckBox*, 8> BitBoxes(QWidget* page, const QString& prefix) {
    std::array<QCheckBox*, 8> boxes{};
    for (int n = 0; n < 8; ++n) boxes[n] = page->findChild<QCheckBox*>(prefix + QString::number(n));
    return boxes;
}

// Puts each digit of "7 6 5 4 3 2 1 0" centred over its bit box, whatever the font's
// character width: the letter spacing makes a digit and its blank as wide as the step from
// one box to the next, and the label starts half a digit left of the first box's centre.
void AlignBitDigits(QLabel* digits, const std::array<QCheckBox*, 8>& boxes) {
    QCheckBox* first = boxes[7];
    QStyleOptionButton option;
    option.initFrom(first);
    const QRect indicator = first->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, first);
    const qreal step = boxes[6]->x() - first->x();
    QFont font = digits->font();
    const QFontMetricsF plain(font);
    const qreal digit = plain.horizontalAdvance(QLatin1Char('7'));
    font.setLetterSpacing(QFont::AbsoluteSpacing, (step - digit - plain.horizontalAdvance(QLatin1Char(' '))) / 2);
    digits->setFont(font);
    digits->setIndent(0);
    digits->setMargin(0);
    digits->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const qreal centre = first->x() + indicator.x() + indicator.width() / 2.0;
    digits->setGeometry(qRound(centre - digit / 2), digits->y(), qCeil(8 * step), digits->height());
}

}  // namespace

GridPage TForm1::RegisterGridPage() {
    const GridPageControls controls{ui.RegStringGrid1, ui.btnReadAll, BitBoxes(ui.TabSheet1, QStringLiteral("chkBit")),
                                    ui.lblRegAddr, ui.lblRegData};
    return GridPage(
        controls, kRegisterPageKind, [this](const std::function<void()>& work) { return RunDeviceAction(work); },
        [this] { pump_.Pump(); });
}

GridPage TForm1::I2cGridPage() {
    const GridPageControls controls{ui.StringGridMIIC, ui.btnReadMI2C,
                                    BitBoxes(ui.PageMI2CCtrl, QStringLiteral("chkMI2CBit")), ui.lblMI2CRegAddr,
                                    ui.lblMI2CRegData};
    return GridPage(
        controls, kI2cPageKind, [this](const std::function<void()>& work) { return RunDeviceAction(work); },
        [this] { pump_.Pump(); });
}

void TForm1::btnReadAllClick() { RegisterGridPage().ReadClick(); }

void TForm1::RegStringGridSelectCell(int column, int row) { RegisterGridPage().SelectCell(column, row); }

void TForm1::RegStringGridKeyDown(int key) { RegisterGridPage().KeyDown(key); }

void TForm1::chkBit0MouseUp() { RegisterGridPage().BitBoxReleased(); }

void TForm1::ConnectGridPages() {
    auto handler = [this](void (TForm1::*method)()) {
        return [this, method] { RunHandler([this, method] { (this->*method)(); }); };
    };
    connect(ui.btnReadAll, &QPushButton::clicked, this, handler(&TForm1::btnReadAllClick));
    connect(ui.btnReadMI2C, &QPushButton::clicked, this, handler(&TForm1::btnReadMI2CClick));

    using CellHandler = void (TForm1::*)(int, int);
    using KeyHandler = void (TForm1::*)(int);
    using PageOf = GridPage (TForm1::*)();
    auto grid = [this](QTableWidget* widget, CellHandler select, KeyHandler key, PageOf page) {
        SetUpHexGrid(widget, {[this, select](int column, int row) {
                                  RunHandler([&] { (this->*select)(column, row); });
                              },
                              [this, key](int virtualKey) { RunHandler([&] { (this->*key)(virtualKey); }); },
                              [this, page](int column, int row) { (this->*page)().LeaveCell(column, row); }});
    };
    grid(ui.RegStringGrid1, &TForm1::RegStringGridSelectCell, &TForm1::RegStringGridKeyDown,
         &TForm1::RegisterGridPage);
    grid(ui.StringGridMIIC, &TForm1::StringGridMIICSelectCell, &TForm1::StringGridMIICKeyDown,
         &TForm1::I2cGridPage);

    // A release that toggles a box toggles it before the handler looks at the boxes; the
    // handler runs for every mouse button.
    auto bitBoxes = [&](QWidget* page, const QString& prefix, void (TForm1::*method)()) {
        auto* hook = new EventHook(page, [this, method](QObject* watched, QEvent* event) {
            if (event->type() != QEvent::MouseButtonRelease) return false;
            watched->event(event);  // the box takes the release first
            RunHandler([this, method] { (this->*method)(); });
            return true;
        });
        for (QCheckBox* box : BitBoxes(page, prefix)) box->installEventFilter(hook);
    };
    bitBoxes(ui.TabSheet1, QStringLiteral("chkBit"), &TForm1::chkBit0MouseUp);
    AlignBitDigits(ui.Label1, BitBoxes(ui.TabSheet1, QStringLiteral("chkBit")));
    AlignBitDigits(ui.Label3, BitBoxes(ui.PageMI2CCtrl, QStringLiteral("chkMI2CBit")));
    bitBoxes(ui.PageMI2CCtrl, QStringLiteral("chkMI2CBit"), &TForm1::chkMI2CBitMouseUp);

    // The slave-address box reports its keys and goes on editing as usual.
    ui.edtMI2CAddr->installEventFilter(new EventHook(ui.edtMI2CAddr, [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::KeyPress) {
            const int key = VirtualKeyOf(*static_cast<QKeyEvent*>(event));
            RunHandler([this, key] { edtMI2CAddrKeyDown(key); });
        }
        return false;
    }));
}
