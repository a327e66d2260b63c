// The engineering view (--engineering): every page and the ISP page's engineering
// controls, in a window large enough for the tallest page.

#include "ui/Unit1.h"
#include "ui/ProductionPanel.h"

namespace {

// The page control holds the ISP page's Function Test panel (its bottom edge 498 pixels
// into the page, below the result area and the range group) and the production controls
// below it (to 550) under its tab bar; the window adds the detection panel above it.
constexpr int kEngineeringPageHeight = 592;
constexpr int kEngineeringWindowHeight = 692;
constexpr int kProductionPanelTop = 504;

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
    if (production != nullptr) production->Place(8, kProductionPanelTop, 560);
    pages->resize(pages->width(), kEngineeringPageHeight + margin_);
    SetFormSize(FormSize().width(), kEngineeringWindowHeight + margin_);
}
