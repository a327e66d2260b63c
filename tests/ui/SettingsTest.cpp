// The saved settings: what a start makes of the stored values, and what a close stores.

#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include "WindowFixture.h"

namespace {

class SettingsTest : public WindowFixture {
protected:
    // Reads the seven option boxes in the order of their bits in ISPSetting: index i is bit i, so
    // ISP Mode is bit 0 and Verify is bit 6, as the layout test at the end composes them.
    std::array<bool, 7> Boxes() const {
        const TForm1& w = *form;
        return {w.ui.chkISPMode->isChecked(), w.ui.chkProtect->isChecked(), w.ui.chkReadFile->isChecked(),
                w.ui.chkErase->isChecked(),   w.ui.chkBlank->isChecked(),   w.ui.chkProgram->isChecked(),
                w.ui.chkVerify->isChecked()};
    }
    // Sets the boxes in the same order that Boxes() reads them, so an array that is set and then
    // read back compares equal.
    void SetBoxes(const std::array<bool, 7>& states) {
        QCheckBox* boxes[] = {form->ui.chkISPMode, form->ui.chkProtect, form->ui.chkReadFile, form->ui.chkErase,
                              form->ui.chkBlank,   form->ui.chkProgram, form->ui.chkVerify};
        for (size_t i = 0; i < 7; ++i) boxes[i]->setChecked(states[i]);
    }
    // Opens a new QSettings on the INI file for each call, so it reads what the last close put on
    // disk; a key that was never written gives an invalid QVariant.
    QVariant Stored(const char* name) const {
        return QSettings(QString::fromStdString(IniFile()), QSettings::IniFormat).value(QString::fromLatin1(name));
    }
};

constexpr std::array<bool, 7> kAll{true, true, true, true, true, true, true};
// Every box on but Flash Protect: what a start shows when the file holds no usable ISPSetting.
constexpr std::array<bool, 7> kNoProtect{true, false, true, true, true, true, true};

// One start from a stored file: the text written beforehand, then what the window and the globals
// must show once FormCreate has read it.
struct LoadCase {
    const char* name;
    const char* ini;  // null: no settings file at all
    std::array<bool, 7> boxes;
    bool rangeAll;
    const char* start;
    const char* size;
    const char* vid;
    const char* pid;
    uint32_t rangeStart, rangeSize;  // what the range handler made of them
};

// ISPSetting keeps the boxes in bits 0 to 6, All in bit 7, the size in bits 8 to 15 and the start
// in bits 16 to 23, both in 8 KB steps. For example 130889 is 0x01FF49: start byte 1 gives 8 KB,
// size byte 255 gives 2040 KB, and 0x49 sets bits 0, 3 and 6 with All off. 525567 is 0x0804FF: all
// boxes, start 64, size 32. A missing or non-numeric value gives Protect off, All, 64 and 64.
const LoadCase kLoadCases[] = {
    {"NoKey", nullptr, kAll, true, "32", "32", "7c3d", "6012", 0, 0},
    {"KeyWithoutValues", "[General]\n", kNoProtect, true, "64", "64", "7c3d", "6012", 0, 0x8000},
    {"AllBoxesStart64Size32", "[General]\nISPSetting=525567\n", kAll, true, "64", "32", "7c3d", "6012", 0, 0x8000},
    {"AssignRangeStart8Size2040", "[General]\nISPSetting=130889\n",
     {true, false, false, true, false, false, true}, false, "8", "2040", "7c3d", "6012", 8 * 1024, 2040 * 1024},
    {"NotANumber", "[General]\nISPSetting=abc\nUsbVIDSet=0b7e\nUsbPIDSet=6000\n", kNoProtect, true, "64", "64",
     "0b7e", "6000", 0, 0x8000},
    {"EmptyVidAndPid", "[General]\nUsbVIDSet=\nUsbPIDSet=\n", kNoProtect, true, "64", "64", "7c3d", "6012", 0, 0x8000},
};

// Names the case in gtest's failure messages instead of printing the struct's bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SettingsLoadTest : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoadTest, StartShowsWhatWasStored) {
    const LoadCase& c = GetParam();
    if (c.ini != nullptr) WriteIni(c.ini);
    TForm1& w = StartWindow();
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(w.ui.rbnRange0->isChecked(), c.rangeAll);
    EXPECT_EQ(w.ui.rbnRange1->isChecked(), !c.rangeAll);
    EXPECT_EQ(w.ui.lbledISPStart->text().toStdString(), c.start);
    EXPECT_EQ(w.ui.lbledISPRange->text().toStdString(), c.size);
    EXPECT_EQ(w.ui.lbledISPStart->isEnabled(), !c.rangeAll);
    EXPECT_EQ(gVid, c.vid);
    EXPECT_EQ(gPid, c.pid);
    // Detection's match string is composed from the VID and PID just loaded, so it follows
    // whatever the file gave them.
    EXPECT_EQ(gMatchString, std::string("vid_") + c.vid + "&pid_" + c.pid);
    // With All chosen, the handler sets start 0 and size 0x8000 whatever the range boxes hold;
    // only in NoKey, with no file at all, do both stay 0 while the boxes keep their design-time
    // 32.
    EXPECT_EQ(gRangeStart, c.rangeStart);
    EXPECT_EQ(gRangeSize, c.rangeSize);
    // A start from these settings names no program file and fills no file box.
    EXPECT_EQ(gProgramFileName, "");
    EXPECT_EQ(w.ui.cbxReadISPFile->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stored, SettingsLoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, RememberedProgramFileIsKeptOnlyWhileItExists) {
    const std::string kept = MakeFile("firmware.hex");
    WriteIni("[General]\nISPFileName=" + kept + "\n");
    TForm1& w = StartWindow();
    EXPECT_EQ(gProgramFileName, kept);
    ASSERT_EQ(w.ui.cbxReadISPFile->count(), 1);
    EXPECT_EQ(w.ui.cbxReadISPFile->currentText().toStdString(), kept);
    // Destroys the first window so that each start below builds a window of its own.
    form.reset();

    // A path to a file that does not exist, and the directory itself: neither is a file, so
    // neither is remembered nor put into the box.
    for (const std::string& gone : {dir.filePath(QStringLiteral("deleted.hex")).toStdString(), dir.path().toStdString()}) {
        SCOPED_TRACE(gone);
        WriteIni("[General]\nISPFileName=" + gone + "\n");
        TForm1& again = StartWindow();
        EXPECT_EQ(gProgramFileName, "");
        EXPECT_EQ(again.ui.cbxReadISPFile->count(), 0);
        EXPECT_EQ(again.ui.cbxReadISPFile->currentText(), "");
        form.reset();
    }
}

TEST_F(SettingsTest, CloseStoresTheOptionsTheFileBoxAndTheIds) {
    TForm1& w = StartWindow();
    SetBoxes(kAll);
    w.ui.rbnRange0->setChecked(true);
    w.ui.lbledISPStart->setText(QStringLiteral("64"));
    w.ui.lbledISPRange->setText(QStringLiteral("32"));
    // The file box's text is stored even when it names no file.
    w.ui.cbxReadISPFile->setEditText(QStringLiteral("/nowhere/app.hex"));
    gPid = "60ab";
    CloseWindow();
    // 0x000804FF: all seven boxes and All give the low byte 0xFF, 32 KB is 4 in bits 8 to 15 and
    // 64 KB is 8 in bits 16 to 23.
    EXPECT_EQ(Stored("ISPSetting").toUInt(), 0x000804FFu);
    EXPECT_EQ(Stored("ISPFileName").toString(), "/nowhere/app.hex");
    // The VID was left alone, so its default is stored next to the changed PID.
    EXPECT_EQ(Stored("UsbVIDSet").toString(), "7c3d");
    EXPECT_EQ(Stored("UsbPIDSet").toString(), "60ab");
}

// A start as typed, the byte it is stored as (KB divided by 8, rounded down and held to 255) and
// what the next start shows (that byte times 8): 12 gives 1 and reads back 8, 2048 gives 256, held
// to 255, and reads back 2040.
struct RangeCase {
    const char* typed;
    uint32_t storedField;  // the start byte, bits 16 to 23
    const char* readBack;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class SettingsRangeTest : public SettingsTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(SettingsRangeTest, StartIsStoredInEightKilobyteSteps) {
    TForm1& w = StartWindow();
    w.ui.lbledISPStart->setText(QString::fromLatin1(GetParam().typed));
    w.ui.lbledISPRange->setText(QStringLiteral("0"));
    CloseWindow();
    EXPECT_EQ((Stored("ISPSetting").toUInt() >> 16) & 0xFFu, GetParam().storedField);
    // Bits 24 to 31 stay 0: a start of 2048 or 9999 is held to 255 instead of carrying into the
    // next byte.
    EXPECT_EQ(Stored("ISPSetting").toUInt() >> 24, 0u);
    StartWindow();
    // The new window shows the stored byte times 8, so a start that is not a multiple of 8 comes
    // back rounded down.
    EXPECT_EQ(form->ui.lbledISPStart->text().toStdString(), GetParam().readBack);
}

INSTANTIATE_TEST_SUITE_P(Starts, SettingsRangeTest,
                         ::testing::Values(RangeCase{"12", 1, "8"}, RangeCase{"7", 0, "0"},
                                           RangeCase{"2040", 255, "2040"},
                                           // Held to 2040 so that it fits its field.
                                           RangeCase{"2048", 255, "2040"}, RangeCase{"9999", 255, "2040"}),
                         [](const auto& info) { return std::string("Start") + info.param.typed; });

TEST_F(SettingsTest, ConversionErrorAbandonsTheSave) {
    WriteIni("[General]\nUsbVIDSet=0b7e\n");
    // Texts the box cannot be typed into holding (it takes digits only).
    for (const char* bad : {"1x", "-8", " 8"}) {
        SCOPED_TRACE(bad);
        // Cleared each round, so the single expected error belongs to this round's text.
        services.errors.clear();
        TForm1& w = StartWindow();
        // A changed VID that must not reach the file, because the conversion error stops the whole
        // save.
        gVid = "1234";
        w.ui.lbledISPRange->setText(QString::fromLatin1(bad));
        CloseWindow();
        ASSERT_EQ(services.errors.size(), 1u);
        EXPECT_EQ(services.errors[0], std::string("'") + bad + "' is not a valid integer value");
        // Nothing was written.
        EXPECT_EQ(Stored("UsbVIDSet").toString(), "0b7e");
        // ISPSetting was never in the file and must still be absent, so no part of the save went
        // ahead before the error.
        EXPECT_FALSE(Stored("ISPSetting").isValid());
    }
}

// An emptied Start box is saved as 0 with everything else; an emptied Size box is never
// saved as 0 (every later Auto would be refused in a view that does not show the box): the
// size it held is kept.
TEST_F(SettingsTest, AnEmptiedRangeBoxIsSavedWithEverythingElseButNoZeroSize) {
    // A pointer to member picks the box to empty, so one loop runs the same steps for Start and
    // then for Size.
    for (QLineEdit* Ui::Form1::*emptied : {&Ui::Form1::lbledISPStart, &Ui::Form1::lbledISPRange}) {
        services.errors.clear();
        TForm1& w = StartWindow();
        SetBoxes(kAll);
        // Clicked rather than set, so Assign Range is chosen as a user would choose it, which
        // enables the range boxes the key press below goes to.
        w.ui.rbnRange1->click();
        w.ui.lbledISPStart->setText(QStringLiteral("64"));
        w.ui.lbledISPRange->setText(QStringLiteral("32"));
        (w.ui.*emptied)->selectAll();
        // Emptied by a key press instead of setText, so the edit changes as typed input.
        QTest::keyClick(w.ui.*emptied, Qt::Key_Delete);
        ASSERT_TRUE((w.ui.*emptied)->text().isEmpty());
        w.ui.cbxReadISPFile->setEditText(QStringLiteral("/nowhere/app.hex"));
        gPid = "60ab";
        CloseWindow();
        EXPECT_TRUE(services.errors.empty());
        // An emptied Start is stored as 0; with Size emptied, the start of 64 typed before is
        // kept.
        const uint32_t start = emptied == &Ui::Form1::lbledISPStart ? 0 : 64;
        const uint32_t size = 32;
        // The low byte 0x7F is all seven boxes with Assign Range. The size is 32 in both rounds,
        // since an emptied Size keeps what it held. With Start emptied: 4 << 8 | 0x7F = 0x47F;
        // with Size emptied: 8 << 16 | 4 << 8 | 0x7F = 0x8047F.
        EXPECT_EQ(Stored("ISPSetting").toUInt(), 0x7Fu | (start / 8) << 16 | (size / 8) << 8);
        EXPECT_EQ(Stored("ISPFileName").toString(), "/nowhere/app.hex");
        EXPECT_EQ(Stored("UsbPIDSet").toString(), "60ab");
    }
}

// The remembered program file is put into the box and loaded (for its checksum); Auto with
// "Reload File" off programs it.
TEST_F(SettingsTest, AutoWithoutReloadLoadsTheRememberedFile) {
    const std::string firmware = MakeFile("remembered.bin");  // bytes 01 02 03
    // 251 is 0xFB: every box but Reload File (bit 2), All on, and start and size bytes 0.
    WriteIni("[General]\nISPSetting=251\nISPFileName=" + firmware + "\n");
    TForm1& w = StartWindow();
    ASSERT_FALSE(w.ui.chkReadFile->isChecked());
    ASSERT_EQ(w.ui.cbxReadISPFile->currentText().toStdString(), firmware);
    ASSERT_TRUE(gProgramFileReady);
    // The file was loaded at start: its bytes 1 + 2 + 3 give the checksum 6.
    EXPECT_EQ(w.ui.lblUSBChecksum->text().toStdString(), ChecksumCaption(6));
    // One timer tick runs detection, which finds the simulated device.
    Tick();
    ASSERT_TRUE(gDevice.IsFound());
    w.ui.btnUSBISPAuto->click();
    // No message box: Auto went through without asking for a file.
    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(w.ui.lblUSBProcessInfo->text(), "Verifying Success");
    const auto& flash = sim->Flash().Contents();
    // The three file bytes were programmed, and the byte after them still reads 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(flash.begin(), flash.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 0xFF}));
}

TEST_F(SettingsTest, UnwritablePlaceSavesNothingQuietly) {
    // The settings folder's place is taken by a plain file.
    QFile blocker(dir.filePath(QStringLiteral("Quorvel")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StartWindow();
    CloseWindow();
    EXPECT_TRUE(services.errors.empty());
    EXPECT_TRUE(services.messages.empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(IniFile())));
}

TEST_F(SettingsTest, NextStartLoadsWhatTheLastCloseSaved) {
    const std::string program = MakeFile("app.bin");
    TForm1& w = StartWindow();
    SetBoxes({false, true, false, true, false, true, false});
    w.ui.rbnRange1->setChecked(true);
    w.ui.lbledISPStart->setText(QStringLiteral("64"));
    w.ui.lbledISPRange->setText(QStringLiteral("128"));
    w.ui.cbxReadISPFile->setEditText(QString::fromStdString(program));
    // Enter in the PID edit while detection is off stores it, though detection stays off.
    w.ui.chkDetectUSB->setChecked(false);
    w.ui.lbledtPID->setText(QStringLiteral("6000"));
    w.lbledtVIDPIDKeyDown(w.ui.lbledtPID, kVkReturn);
    CloseWindow();

    // Clears the globals the first window left, so what the second window shows can only have come
    // from the file.
    ResetWindowGlobals();
    TForm1& next = StartWindow();
    EXPECT_EQ(Boxes(), (std::array<bool, 7>{false, true, false, true, false, true, false}));
    EXPECT_TRUE(next.ui.rbnRange1->isChecked());
    EXPECT_EQ(next.ui.lbledISPStart->text(), "64");
    EXPECT_EQ(next.ui.lbledISPRange->text(), "128");
    // Assign Range was saved, so the start box comes back enabled.
    EXPECT_TRUE(next.ui.lbledISPStart->isEnabled());
    // With Assign Range, the handler turns KB into bytes: 64 gives 65536 and 128 gives 131072.
    EXPECT_EQ(gRangeStart, 64u * 1024);
    EXPECT_EQ(gRangeSize, 128u * 1024);
    EXPECT_EQ(gProgramFileName, program);
    EXPECT_EQ(next.ui.cbxReadISPFile->currentText().toStdString(), program);
    // The VID edit was never changed, so its default was stored and is read back.
    EXPECT_EQ(gVid, "7c3d");
    EXPECT_EQ(gPid, "6000");
    EXPECT_EQ(gMatchString, "vid_7c3d&pid_6000");
}

TEST_F(SettingsTest, LongTextsAreHeldTo255Characters) {
    const std::string longName(300, 'n');
    WriteIni("[General]\nUsbVIDSet=" + longName + "\n");
    TForm1& w = StartWindow();
    // The VID edit takes four characters, and switching detection on takes the edit's text.
    EXPECT_EQ(gVid, "nnnn");
    w.ui.cbxReadISPFile->setEditText(QString::fromStdString(longName));
    CloseWindow();
    // The file box's 300 characters are cut to 255 when they are stored.
    EXPECT_EQ(Stored("ISPFileName").toString().size(), 255);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    // `value` null unsets the variable.
    ScopedEnv(const char* name, const QByteArray* value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        // Runs after the initializer list has read the old state, so the destructor can put back
        // exactly what was there.
        Set(value);
    }
    // Restores the old value if there was one; otherwise unsets the variable, even if it was set
    // in the meantime.
    ~ScopedEnv() { Set(had_ ? &old_ : nullptr); }

private:
    void Set(const QByteArray* value) const {
        if (value != nullptr)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

    const char* name_;
    // Whether the variable existed at construction; old_ alone cannot tell an empty value from an
    // unset one.
    bool had_;
    QByteArray old_;
};

TEST_F(SettingsTest, TheDefaultPlaceFollowsXdgConfigHome) {
#ifdef _WIN32
    GTEST_SKIP() << "XDG_CONFIG_HOME is Linux's: on Windows the settings are in the registry "
                    "(the registry store's own tests)";
#endif
    const QByteArray home = dir.filePath(QStringLiteral("home")).toUtf8();
    const QByteArray config = dir.filePath(QStringLiteral("config")).toUtf8();
    const QByteArray relative("relative/config");
    struct Case {
        const QByteArray* xdg;  // null: unset
        QString expected;
    };
    // A set absolute XDG_CONFIG_HOME is used as given; unset or relative (a relative one is
    // ignored under the XDG base directory rules), the place falls back to $HOME/.config. In each
    // case the path ends in Quorvel/VARIvor.conf.
    const Case cases[] = {
        {&config, QString::fromUtf8(config) + "/Quorvel/VARIvor.conf"},
        {nullptr, QString::fromUtf8(home) + "/.config/Quorvel/VARIvor.conf"},
        {&relative, QString::fromUtf8(home) + "/.config/Quorvel/VARIvor.conf"},
    };
    // HOME points into the test's temporary folder, so the fallback cases write nowhere else.
    const ScopedEnv homeEnv("HOME", &home);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(SettingsPlace({}), c.expected.toStdString());
        // A window with the default place saves there and reads it back at its next start.
        form.reset();  // one window at a time: a new one wraps the device platform it finds
        form = std::make_unique<TForm1>(services);
        gPid = "60cd";
        // Closing saves to the default place, which must then exist and hold the PID set just
        // before.
        CloseWindow();
        ASSERT_TRUE(QFileInfo::exists(c.expected));
        EXPECT_EQ(QSettings(c.expected, QSettings::IniFormat).value("UsbPIDSet").toString(), "60cd");
        ResetWindowGlobals();
        form.reset();  // one window at a time: a new one wraps the device platform it finds
        form = std::make_unique<TForm1>(services);
        // A second window, started after the globals were reset, reads the PID back from the same
        // place.
        EXPECT_EQ(gPid, "60cd");
        form.reset();
        // Removed, so the next case's existence check proves that case wrote its own file.
        QFile::remove(c.expected);
    }
}

TEST(IspSettingLayout, ComposesAndDecodes) {
    IspSetting s;
    s.boxes = {true, false, true, false, false, false, true};
    s.rangeAll = false;
    s.startKb = 64;
    s.sizeKb = 32;
    // Bits 0, 2 and 6 give 0x45 with All off; 64 KB is 8 at bit 16 and 32 KB is 4 at bit 8.
    EXPECT_EQ(ComposeIspSetting(s), 0x00080445u);
    // 0xC5 is the same boxes with bit 7, All, set.
    const IspSetting back = DecodeIspSetting(0xFF0804C5u);  // bits 24..31 are ignored
    EXPECT_EQ(back.boxes, s.boxes);
    EXPECT_TRUE(back.rangeAll);
    EXPECT_EQ(back.startKb, 64u);
    EXPECT_EQ(back.sizeKb, 32u);
}

TEST(IspSettingLayout, StoredRangeAcceptsDigitsOnly) {
    EXPECT_EQ(StoredRangeKb("0"), 0u);
    // 15 rounds down to 8, the stored step.
    EXPECT_EQ(StoredRangeKb("15"), 8u);
    EXPECT_EQ(StoredRangeKb("00064"), 64u);
    // A number too large for any integer type is held to 2040 rather than refused.
    EXPECT_EQ(StoredRangeKb("99999999999999999999"), 2040u);
    // Only plain digits count: an empty text, a sign, a trailing blank, a hex prefix or an
    // exponent each give no value.
    for (const char* bad : {"", "+8", "-8", "8 ", "0x10", "1e3"}) EXPECT_FALSE(StoredRangeKb(bad)) << bad;
}

}  // namespace
