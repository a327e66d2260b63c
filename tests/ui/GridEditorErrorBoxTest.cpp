// A text that does not convert, typed into a grid's in-cell editor and sent with Enter or
// Delete, raises a conversion error whose message box is modal: it runs its own event loop
// while the editor's key event is still being delivered. Here the box is a real one, shown
// with the window's own desktop services and answered by a timer from inside that loop, as
// a user dismisses it; the window, the editor and the grid must come out of it whole.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <optional>

#include "WindowFixture.h"
#include "diag/ByteImages.h"
#include "ui/QtUiServices.h"

namespace {

// The real message boxes of the window, with every error also recorded.
class RealBoxServices final : public UiServices {
public:
    std::vector<std::string> errors;

    void MessageBox(const std::string& text) override { real_.MessageBox(text); }
    void ShowError(const std::string& message) override {
        errors.push_back(message);
        real_.ShowError(message);
    }
    std::optional<std::string> OpenFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<std::string> SaveFile(const FileDialogSpec&) override { return std::nullopt; }
    int PixelsPerInch() override { return 96; }
    ScreenSize AvailableScreenSize() override { return {1920, 1040}; }
    void ProcessMessages() override { QCoreApplication::processEvents(); }

private:
    QtUiServices real_;
};

// Qt's warnings while the test runs, to be looked at afterwards.
std::vector<std::string> gWarnings;
void RecordWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // The offscreen platform says what it cannot do with a window; that is no fault here.
    if (text.startsWith(QLatin1String("This plugin does not support"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) gWarnings.push_back(text.toStdString());
}

struct BoxCase {
    const char* name;
    bool i2cPage;
    const char* typed;
    Qt::Key key;
    const char* error;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class GridEditorErrorBoxTest : public WindowFixture, public ::testing::WithParamInterface<BoxCase> {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ResetByteImages();
        form.reset();  // one window at a time: a new one wraps the device platform it finds
        form = std::make_unique<TForm1>(boxes, Settings(), WindowOptions{true});
        form->Timer1->stop();
        Tick();
        ASSERT_TRUE(gDevice.IsFound());
        form->show();
        ASSERT_NO_FATAL_FAILURE(Activate());
        gWarnings.clear();
        previousHandler = qInstallMessageHandler(RecordWarning);
    }

    void TearDown() override {
        qInstallMessageHandler(previousHandler);
        WindowFixture::TearDown();
        ResetByteImages();
    }

    // The window takes the focus as a user's click would give it; no real time passes.
    void Activate() {
        form->activateWindow();
        for (int i = 0; i < 1000 && QApplication::activeWindow() != form.get(); ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), form.get());
    }

    // Answers the error box with OK once it is shown and has taken the focus from the
    // window, from inside the box's own event loop.
    void AnswerTheBoxWhenShown() {
        auto* answer = new QTimer(form.get());
        answer->setInterval(0);
        QObject::connect(answer, &QTimer::timeout, answer, [this, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            if (QApplication::activeWindow() != box && ++waitedForFocus < 1000) return;
            boxAnswered = true;
            answer->deleteLater();
            box->button(QMessageBox::Ok)->click();
        });
        answer->start();
    }

    // Opens the current cell's editor, types `text` and presses `key` in it.
    QPointer<QLineEdit> TypeAndPress(QTableWidget* grid, const QString& text, Qt::Key key) {
        grid->setFocus();
        grid->editItem(grid->currentItem());
        QPointer<QLineEdit> editor;
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        if (editor == nullptr) {
            ADD_FAILURE() << "the cell opened no editor";
            return editor;
        }
        EXPECT_TRUE(editor->hasFocus());
        editor->clear();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, key);
        return editor;
    }

    RealBoxServices boxes;
    QtMessageHandler previousHandler = nullptr;
    int waitedForFocus = 0;
    bool boxAnswered = false;
};

TEST_P(GridEditorErrorBoxTest, TheWindowSurvivesTheBoxAndTheGridGoesOnWorking) {
    const BoxCase& c = GetParam();
    QTableWidget* grid = c.i2cPage ? form->ui.StringGridMIIC : form->ui.RegStringGrid1;
    form->ui.MainPageControl->setCurrentWidget(c.i2cPage ? form->ui.PageMI2CCtrl : form->ui.TabSheet1);
    grid->setCurrentCell(3, 12);  // register 0x2B
    sim->ClearLog();

    AnswerTheBoxWhenShown();
    const QPointer<QLineEdit> editor = TypeAndPress(grid, QString::fromLatin1(c.typed), c.key);
    ASSERT_TRUE(boxAnswered) << "the error box was never shown";
    EXPECT_LT(waitedForFocus, 1000) << "the box never took the focus from the editor";
    EXPECT_EQ(boxes.errors, std::vector<std::string>{c.error});
    EXPECT_TRUE(Summary().empty()) << "nothing is sent for a text that does not convert";
    // The editor's key event has been delivered in full; the view closed its own editor.
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    EXPECT_EQ(gWarnings, std::vector<std::string>{});
    EXPECT_TRUE(form->isVisible());

    // The same cell takes the next value.
    ASSERT_NO_FATAL_FAILURE(Activate());
    TypeAndPress(grid, QStringLiteral("1f"), Qt::Key_Return);
    EXPECT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(c.i2cPage ? sim->I2cSlaveRegister(0x20, 0x2B) : sim->Register(0, 0x2B), 0x1F);
    EXPECT_EQ(grid->item(3, 12)->text(), "1F");
    EXPECT_EQ(gWarnings, std::vector<std::string>{});
}

const BoxCase kBoxCases[] = {
    {"RegisterEnter", false, "zz", Qt::Key_Return, "'0xzz' is not a valid integer value"},
    {"I2cEnter", true, "q1", Qt::Key_Return, "'0xq1' is not a valid integer value"},
    {"I2cDelete", true, "g", Qt::Key_Delete, "'0xg' is not a valid integer value"},
};

INSTANTIATE_TEST_SUITE_P(Keys, GridEditorErrorBoxTest, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
