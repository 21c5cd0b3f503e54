// The about box: its texts from the properties and the running system, and how it closes.
#include "AppTestSupport.h"

#include "app/AboutBox.h"
#include "app/MainForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>

namespace pixmend::test {
namespace {

// Runs action on the about form once it is shown modally.
void WhenShown(const std::function<void(TfrmAboutDlg&)>& action) {
    // Must be called before the dialog is executed: Execute blocks in its own event loop, and the
    // zero timer fires inside that loop. The action is captured by value because it runs after
    // WhenShown has returned. What the action itself refers to must live until Execute is done.
    QTimer::singleShot(0, [action] {
        auto* form = qobject_cast<TfrmAboutDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        action(*form);
    });
}

// sendEvent delivers straight to the widget and returns after it is handled, so neither window
// focus nor a release event is involved.
void PressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

class AboutBoxTest : public ::testing::Test {
protected:
    // As a fixture member it exists before the test body makes its dialog and outlives it.
    TScriptedPlatform fPlatform;
};

TEST_F(AboutBoxTest, EmptyNameAndCaptionComeFromTheTitle) {
    TOlCustomAboutDialog dialog;
    QString name;
    QString caption;
    // The texts are copied while the form is open, so the checks after Execute do not need the
    // form. Accepting it ends the modal loop; without that Execute would not return.
    WhenShown([&](TfrmAboutDlg& form) {
        name = form.lblApplicationName->text();
        caption = form.windowTitle();
        form.accept();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(name, "Pixmend");
    EXPECT_EQ(caption, "About Pixmend");
}

TEST_F(AboutBoxTest, ShowsNameVersionSystemAndMemory) {
    fPlatform.System->Memory = Int64{8} << 30; // above what 32 bits can hold
    TOlCustomAboutDialog dialog;
    dialog.SetAppName("Pixmend v6.2");
    dialog.SetCaption("About Pixmend");
    dialog.SetCopyright("Copyright notice");
    dialog.SetExtraInfo("Extra");
    // A label that was not recorded reads back as an empty string and fails its comparison.
    std::map<std::string, QString> texts;
    WhenShown([&](TfrmAboutDlg& form) {
        texts["name"] = form.lblApplicationName->text();
        texts["os"] = form.lblTargetOS->text();
        texts["copyright"] = form.lblCopyright->text();
        texts["extra"] = form.lblExtraInformation->text();
        texts["memlabel"] = form.lblPhysicalMemory->text();
        texts["mem"] = form.lblPhMem->text();
        texts["icon"] = form.ImgIcon->pixmap().isNull() ? "none" : "some";
        // Saves a picture of the form only when the variable is set; the checks do not depend on
        // it.
        const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            form.grab().save(QString::fromLocal8Bit(dir) + "/pixmend-about.png");
        }
        form.accept();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(texts["name"], "Pixmend v6.2");
    EXPECT_EQ(texts["os"], "Debian GNU/Linux 12 (bookworm)") << "no service-pack suffix";
    EXPECT_EQ(texts["copyright"], "Copyright notice");
    EXPECT_EQ(texts["extra"], "Extra");
    EXPECT_EQ(texts["memlabel"], "Physical Memory Available to Linux:");
    // 8 GiB are 8,589,934,592 bytes, and divided by 1024 that is 8,388,608.
    EXPECT_EQ(texts["mem"], "8,388,608 KB");
    EXPECT_EQ(texts["icon"], "some") << "the application's icon when none is set";
}

struct TMemoryRow {
    const char* Name;
    Int64 Bytes;
    const char* Shown;
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// place of its raw bytes.
void PrintTo(const TMemoryRow& row, std::ostream* os) {
    *os << row.Name;
}

class MemoryText : public ::testing::TestWithParam<TMemoryRow> {};

TEST_P(MemoryText, IsRoundedKilobytesWithSeparators) {
    EXPECT_EQ(FormatPhysicalMemory(GetParam().Bytes, QLocale(QLocale::English)), GetParam().Shown);
}

// The rounding rows sit on either side of one half: 1536 / 1024 is 1.5 and shows 2, 1535 / 1024 is
// just below and shows 1. Zero yields no digit at all but keeps the space and the unit.
INSTANTIATE_TEST_SUITE_P(
    About, MemoryText,
    ::testing::Values(TMemoryRow{"TwoGiB", Int64{2} << 30, "2,097,152 KB"},
                      TMemoryRow{"AboveFourGiB", Int64{6} << 30, "6,291,456 KB"},
                      TMemoryRow{"HalfRoundsUp", 1536, "2 KB"},
                      TMemoryRow{"BelowHalfRoundsDown", 1535, "1 KB"},
                      TMemoryRow{"ZeroShowsNoDigit", 0, " KB"}),
    [](const ::testing::TestParamInfo<TMemoryRow>& param) { return param.param.Name; });

// QLocale::c() leaves group separators out by default, so the commas expected from it show that
// the function groups the digits regardless. The plain test can share the suite's name because the
// parameterised ones run as About/MemoryText.
TEST(MemoryText, UsesTheLocaleSeparatorEvenInTheCLocale) {
    EXPECT_EQ(FormatPhysicalMemory(Int64{2} << 30, QLocale(QLocale::German)), "2.097.152 KB");
    EXPECT_EQ(FormatPhysicalMemory(Int64{2} << 30, QLocale::c()), "2,097,152 KB");
}

struct TCloseRow {
    const char* Name;
    int Key; // 0: the close box
    bool Result;
};

void PrintTo(const TCloseRow& row, std::ostream* os) {
    *os << row.Name;
}

// AboutBoxTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AboutBoxCloses : public AboutBoxTest, public ::testing::WithParamInterface<TCloseRow> {};

TEST_P(AboutBoxCloses, WithOkOnEnterAndEscapeOnly) {
    TOlCustomAboutDialog dialog;
    const int key = GetParam().Key;
    WhenShown([key](TfrmAboutDlg& form) {
        if (key == 0) {
            // Closing the window reports false, while Escape reports true like Enter, unlike a
            // plain QDialog, which rejects on Escape.
            form.close();
        } else {
            PressKey(form, key);
        }
    });
    EXPECT_EQ(dialog.Execute(), GetParam().Result);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Keys, AboutBoxCloses,
                         ::testing::Values(TCloseRow{"Enter", Qt::Key_Return, true},
                                           TCloseRow{"Escape", Qt::Key_Escape, true},
                                           TCloseRow{"CloseBox", 0, false}),
                         [](const ::testing::TestParamInfo<TCloseRow>& param) {
                             return param.param.Name;
                         });

TEST_F(AboutBoxTest, HintSetterSwitchesShowHint) {
    TOlCustomAboutDialog dialog;
    EXPECT_FALSE(dialog.ShowHint());
    dialog.SetHint("Pixmend");
    EXPECT_TRUE(dialog.ShowHint());
    // Switched off by hand, so that setting the same text again would reveal an unwanted switch
    // back on.
    dialog.SetShowHint(false);
    dialog.SetHint("Pixmend");
    EXPECT_FALSE(dialog.ShowHint()) << "an unchanged text leaves ShowHint alone";
    dialog.SetHint("");
    EXPECT_FALSE(dialog.ShowHint());
    // The text changes from empty to a new one, and the form's icon has to carry it as its tool
    // tip.
    dialog.SetHint("Tip");
    QString tip;
    WhenShown([&](TfrmAboutDlg& form) {
        tip = form.ImgIcon->toolTip();
        form.accept();
    });
    dialog.Execute();
    EXPECT_EQ(tip, "Tip");
}

TEST_F(AboutBoxTest, DefaultsAndEventsAroundTheForm) {
    TOlCustomAboutDialog dialog;
    // Only the current year is looked for, so the wording of the default notice is left open.
    EXPECT_TRUE(dialog.Copyright().contains(QString::number(QDate::currentDate().year())));
    EXPECT_EQ(dialog.PhysicalMem(), "Physical Memory Available to Linux:");
    QStringList order;
    // Both callbacks and the action append to one list, so the final comparison checks the order
    // as well as that each ran exactly once.
    dialog.OnExecute = [&](TOlCustomAboutDialog&) { order.append("execute"); };
    dialog.OnExecuted = [&](TOlCustomAboutDialog&) { order.append("executed"); };
    WhenShown([&](TfrmAboutDlg& form) {
        order.append("shown");
        form.accept();
    });
    dialog.Execute();
    EXPECT_EQ(order, (QStringList{"execute", "shown", "executed"}));
}

class AboutFromMenu : public TSettingsFixture {
protected:
    // Declared before fUnit, so it is constructed first and destroyed last. The main form, local
    // to the test, goes before both.
    TScriptedPlatform fPlatform;
    TMainUnit fUnit;
};

TEST_F(AboutFromMenu, ShowsTheProgramsNameAndVersion) {
    TMainForm form(fUnit);
    // The main window is shown without being modal, so WhenShown still finds the about form as the
    // active modal widget.
    form.show();
    QString name;
    QString caption;
    WhenShown([&](TfrmAboutDlg& about) {
        name = about.lblApplicationName->text();
        caption = about.windowTitle();
        EXPECT_EQ(about.parentWidget(), &form) << "centred on the main window";
        about.accept();
    });
    // The trigger runs the dialog to its end before it returns, so the action has to be queued
    // beforehand and the copied texts can be checked right after.
    form.About1->trigger();
    EXPECT_EQ(name, "Pixmend v6.2");
    EXPECT_EQ(caption, "About Pixmend");
}

} // namespace
} // namespace pixmend::test
