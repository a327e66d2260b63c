// The engineering view (--engineering): every page and the ISP page's engineering
// controls, in a window large enough for the tallest page.

#include "ui/Unit1.h"
#include "ui/ProductionPanel.h"

namespace {

// The page control holds the Register and I2C grids (their bottom edge 449 pixels into
// the page) below its tab bar; the window adds the detection panel above it.
// The ISP page's production controls sit below its function-test panel.
constexpr int kEngineeringPageHeight = 546;
constexpr int kEngineeringWindowHeight = 646;
constexpr int kProductionPanelTop = 448;

}  // namespace

void TForm1::ShowEngineeringView() {
    QTabWidget* pages = ui.MainPageControl;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setTabVisible(i, true);
        pages->setTabEnabled(i, true);
    }
    ui.pnlISPFuncTest->show();
    ui.gbxISPRange->show();
    for (QCheckBox* box : IspOptionBoxes()) box->show();
    if (production != nullptr) production->MoveTo(8, kProductionPanelTop);
    pages->resize(pages->width(), kEngineeringPageHeight + margin_);
    SetFormSize(FormSize().width(), kEngineeringWindowHeight + margin_);
}
