// The Gen. Bin File page: loading and searching an image, choosing the new file, and the
// bytes the save writes; the enabling of the page's controls along the way.

#include <QFile>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "WindowFixture.h"
#include "files/ParameterTable.h"

namespace {

constexpr size_t kTableAt = 0x1234;

class PageGenBinTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        StartWindow();
    }
    std::vector<uint8_t> Image(size_t size, bool table) const {
        std::vector<uint8_t> image(size);
        uint32_t seed = 7;
        for (auto& b : image) b = uint8_t(((seed = seed * 1664525u + 1013904223u) >> 24) | 0x80);
        if (table) std::memcpy(image.data() + kTableAt, kTableSignature, 13);
        return image;
    }
    std::string Write(const char* name, const std::vector<uint8_t>& bytes) const {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path.toStdString();
    }
    std::vector<uint8_t> Read(const std::string& path) const {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = file.readAll();
        return std::vector<uint8_t>(all.begin(), all.end());
    }
    void Open(std::optional<std::string> answer) {
        services.openAnswers.push_back(std::move(answer));
        form->ui.CurrentFileBitBtn->click();
    }
    void ChooseSave(std::optional<std::string> answer) {
        services.saveAnswers.push_back(std::move(answer));
        form->ui.btnSaveBitBin->click();
    }
    void Save() { form->ui.btnSaveBin->click(); }
    std::string Status() const { return form->ui.lblStatusReport->text().toStdString(); }
    std::string SaveDone() const { return form->ui.lblSaveDone->text().toStdString(); }
    // Check, group, New File, Save.
    std::vector<bool> Enabled() const {
        return {form->ui.btnCheck->isEnabled(), form->ui.GroupBox9->isEnabled(),
                form->ui.btnSaveBitBin->isEnabled(), form->ui.btnSaveBin->isEnabled()};
    }
    std::string SaveName() const { return dir.filePath(QStringLiteral("new.bin")).toStdString(); }
    // The label names the path: whole when it fits, else elided in its middle, and always
    // whole in its tooltip. Whether the temporary folder's path fits depends on the
    // system's temporary folder and fonts.
    static ::testing::AssertionResult ShowsPath(const QLabel* label, const std::string& path) {
        const QString whole = QString::fromStdString(path);
        const QString shown = label->text();
        const bool fits = label->fontMetrics().horizontalAdvance(whole) <= label->width();
        const bool named = fits ? shown == whole : shown.contains(QChar(0x2026)) && shown.endsWith(whole.right(6));
        if (label->toolTip() == whole && named) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "shows \"" << shown.toStdString() << "\" (tooltip \""
                                             << label->toolTip().toStdString() << "\") for " << path;
    }
};

TEST_F(PageGenBinTest, ImageWithTableIsPatchedAndSaved) {
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false}));
    const auto image = Image(0x4000, true);
    const std::string source = Write("fw.bin", image);
    Open(source);
    EXPECT_EQ(Status(), "Load file ready");
    EXPECT_TRUE(ShowsPath(form->ui.lblCurrentFilePath, source));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(services.dialogFilters.back(), "Hex File|*.hex;*.h00|Binary File|*.bin");

    ChooseSave(SaveName());
    EXPECT_EQ(services.dialogFilters.back(), "Binary File|*.bin");
    EXPECT_TRUE(ShowsPath(form->ui.lblSaveBinPath, SaveName()));
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(std::filesystem::exists(SaveName())) << "choosing the file does not create it";

    // The edits hold what the image's table holds, so a save with nothing typed changes
    // no byte (the design-time texts once replaced the image's).
    char vid[8];
    std::snprintf(vid, sizeof vid, "%02X%02X", image[kTableAt + 13], image[kTableAt + 14]);
    EXPECT_EQ(form->ui.labedtNewVID->text().toStdString(), vid);
    EXPECT_EQ(form->ui.edtNewStr2->text().toLatin1(),
              QByteArray(reinterpret_cast<const char*>(image.data() + kTableAt + 17 + 64), 32));
    Save();
    const auto saved = Read(SaveName());
    ASSERT_EQ(saved.size(), image.size());
    const auto& expected = image;
    EXPECT_EQ(saved, expected);
    uint16_t sum = 0;
    for (uint8_t b : expected) sum = uint16_t(sum + b);
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum);
    EXPECT_EQ(SaveDone(), text);

    // A second save with the same texts writes the same file and shows the same sum.
    Save();
    EXPECT_EQ(Read(SaveName()), saved);
    EXPECT_EQ(SaveDone(), text);

    // Typed texts go into the table; "Check" clears the sum.
    form->ui.edtNewStr4->setText(QStringLiteral("Mic"));
    form->ui.labedtNewPID->setText(QStringLiteral("abcd"));
    Save();
    const auto changed = Read(SaveName());
    EXPECT_EQ(changed[kTableAt + 15], 0xAB);
    EXPECT_EQ(changed[kTableAt + 16], 0xCD);
    EXPECT_EQ(std::string(changed.begin() + kTableAt + 17 + 128, changed.begin() + kTableAt + 17 + 131), "Mic");
    form->ui.btnCheck->click();
    EXPECT_EQ(SaveDone(), "");
}

TEST_F(PageGenBinTest, ImageWithoutTableEnablesOnlyCheck) {
    Open(Write("plain.bin", Image(0x4000, false)));
    EXPECT_EQ(Status(), "Load file is invalid for modify");
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false}));
    form->ui.lblSaveDone->setText(QStringLiteral("1234"));
    form->ui.btnCheck->click();
    EXPECT_EQ(SaveDone(), "");
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(PageGenBinTest, CancelledDialogsChangeNothing) {
    Open(std::nullopt);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(form->ui.lblCurrentFilePath->text().toStdString(), "...");
    EXPECT_TRUE(gModifyFileName.empty());
    Open(Write("fw.bin", Image(0x4000, true)));
    ChooseSave(std::nullopt);
    EXPECT_EQ(form->ui.lblSaveBinPath->text().toStdString(), "...");
    EXPECT_TRUE(gSaveFileName.empty());
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, false}));
}

TEST_F(PageGenBinTest, SaveAfterAFailedSearchOrLoadWritesNothing) {
    Open(Write("fw.bin", Image(0x4000, true)));
    ChooseSave(SaveName());
    // A later image without a table: the controls stay enabled, the save is refused.
    Open(Write("plain.bin", Image(0x4000, false)));
    Save();
    EXPECT_FALSE(std::filesystem::exists(SaveName()));
    EXPECT_EQ(SaveDone(), "");

    // A file that cannot be loaded is named in a message box and leaves the working copy
    // and its name; until a search finds a table again nothing is saved.
    Open(Write("fw.bin", Image(0x4000, true)));
    const std::string good = gModifyFileName;
    services.messages.clear();
    Open(dir.filePath(QStringLiteral("missing.bin")).toStdString());
    EXPECT_EQ(Status(), "Load file is invalid for modify");
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].find("missing.bin"), std::string::npos);
    EXPECT_EQ(gModifyFileName, good);
    EXPECT_TRUE(ShowsPath(form->ui.lblCurrentFilePath, good));
    Save();
    EXPECT_FALSE(std::filesystem::exists(SaveName()));
    form->ui.btnCheck->click();
    Save();
    EXPECT_EQ(Read(SaveName()).size(), 0x4000u);
}

// A save refused because the image loaded last holds no table says so, and shows no sum:
// the sum still showing would stand for a file that was not written.
TEST_F(PageGenBinTest, ASaveRefusedForWantOfATableSaysSoAndShowsNoSum) {
    Open(Write("fw.bin", Image(0x4000, true)));
    ChooseSave(SaveName());
    Save();
    ASSERT_EQ(SaveDone().size(), 4u);
    const std::vector<uint8_t> written = Read(SaveName());
    Open(Write("plain.bin", Image(0x4000, false)));
    services.messages.clear();
    Save();
    EXPECT_EQ(SaveDone(), "");
    EXPECT_EQ(Read(SaveName()), written);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_NE(services.messages[0].find("plain.bin"), std::string::npos) << services.messages[0];
    EXPECT_NE(services.messages[0].find("nothing was saved"), std::string::npos) << services.messages[0];
}

// The sum is shown as four digits also when it is below 0x1000.
TEST_F(PageGenBinTest, TheSumKeepsItsLeadingZeros) {
    // A table at 0 and filler bytes after it: the first save gives the table's own sum,
    // the second one's filler brings the file's sum to 0x00AB.
    auto image = [](uint32_t filler) {
        std::vector<uint8_t> bytes(kTableSize + 400, 0x00);
        std::memcpy(bytes.data(), kTableSignature, 13);
        for (size_t i = kTableSize; filler > 0; ++i) {
            bytes[i] = uint8_t(std::min<uint32_t>(filler, 0xFF));
            filler -= bytes[i];
        }
        return bytes;
    };
    Open(Write("zero.bin", image(0)));
    ChooseSave(SaveName());
    Save();
    bool ok = false;
    const uint32_t tableSum = QString::fromStdString(SaveDone()).toUInt(&ok, 16);
    ASSERT_TRUE(ok) << SaveDone();
    Open(Write("low.bin", image((0x100AB - tableSum) & 0xFFFF)));
    Save();
    EXPECT_EQ(SaveDone(), "00AB");
    uint32_t sum = 0;
    for (uint8_t b : Read(SaveName())) sum += b;
    EXPECT_EQ(sum & 0xFFFF, 0x00ABu);
}

// The edits take what the table's fields hold: four digits of an ID, 32 characters of a
// text.
TEST_F(PageGenBinTest, EditsHoldWhatTheTableHolds) {
    Open(Write("fw.bin", Image(0x4000, true)));
    for (QLineEdit* edit : {form->ui.labedtNewVID, form->ui.labedtNewPID}) {
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("1abcde"));
        EXPECT_EQ(edit->text(), "1abc");
    }
    const QString longText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    for (QLineEdit* edit : {form->ui.edtNewStr0, form->ui.edtNewStr4}) {
        edit->clear();
        QTest::keyClicks(edit, longText);
        EXPECT_EQ(edit->text(), longText.left(32));
    }
    ChooseSave(SaveName());
    Save();
    const std::vector<uint8_t> written = Read(SaveName());
    ASSERT_EQ(written.size(), 0x4000u);
    EXPECT_EQ(written[kTableAt + 15], 0x1A);
    EXPECT_EQ(written[kTableAt + 16], 0xBC);
    EXPECT_EQ(std::string(written.begin() + kTableAt + 17, written.begin() + kTableAt + 49),
              longText.left(32).toStdString());
}

TEST_F(PageGenBinTest, BadIdTextOrUnwritableTargetWritesNoFile) {
    Open(Write("fw.bin", Image(0x4000, true)));
    ChooseSave(SaveName());
    Save();
    const auto first = Read(SaveName());
    const std::string sum = SaveDone();
    form->ui.labedtNewVID->setText(QStringLiteral("7G3D"));
    form->ui.edtNewStr0->setText(QStringLiteral("Other"));
    Save();
    EXPECT_EQ(services.errors, (std::vector<std::string>{"'0x7G3D' is not a valid integer value"}));
    EXPECT_EQ(Read(SaveName()), first);
    EXPECT_EQ(SaveDone(), sum);

    form->ui.labedtNewVID->setText(QStringLiteral("7C3D"));
    const std::string target = dir.filePath(QStringLiteral("no-such-folder/new.bin")).toStdString();
    ChooseSave(target);
    Save();
    EXPECT_EQ(SaveDone(), "Save failed");
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
