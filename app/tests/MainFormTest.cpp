// The main window's frame: creation with the first-start copy, histories, placement, closing,
// menus, help requests and the layout of its panels.
#include "AppTestSupport.h"

#include "app/FormPlacement.h"
#include "app/MainForm.h"
#include "app/ThumbView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <stdexcept>

namespace pixmend::test {
namespace {

// Runs the real main window against a settings store, a scripted platform and a TMainUnit that
// belong to the fixture. A test first seeds the settings, then makes the form, acts on it, and
// checks the form, fStore, fUnit or fPlatform. The store outlives the forms, so a second MakeForm
// in the same test stands for the next start of the program. Seeding must come first, because some
// settings are taken at creation and others when the window is shown.
class MainFormTest : public TSettingsFixture {
protected:
    // The form comes back hidden, so a test can tell what creation does from what showing does. It
    // works on the fixture's own fUnit and must be destroyed before the fixture is.
    std::unique_ptr<TMainForm> MakeForm() { return std::make_unique<TMainForm>(fUnit); }

    // Shows, closes and destroys a form, as a run of the program does.
    void RunAndClose(std::unique_ptr<TMainForm> form) {
        form->show();
        // A non-fatal check, so the form is still destroyed when the close is refused. The
        // parameter is taken by value, which leaves the caller's pointer empty after the call.
        EXPECT_TRUE(form->close());
        form.reset();
    }

    // Declared before fUnit, so it is constructed first and destroyed last.
    TScriptedPlatform fPlatform;
    TMainUnit fUnit;
};

TEST_F(MainFormTest, FirstStartCopiesTheMachineSettingsAsText) {
    WriteMachineFile("[Settings]\nFileExtension=JPG\nMaxFile=500\n");
    auto form = MakeForm();
    EXPECT_EQ(fStore.ReadString("Settings", "FileExtension", {}), "JPG");
    EXPECT_EQ(fStore.ReadString("Settings", "MaxFile", {}), "500");
    // The default of 100 differs from the copied value, so 500 can only come from parsing the
    // stored text.
    EXPECT_EQ(fStore.ReadInteger("Settings", "MaxFile", 100), 500);
    EXPECT_FALSE(form->isVisible()) << "the copy is made before the window is shown";
}

// The user already has a section of their own, so this is no first start. Even the unrelated
// Common section is enough to hold back the copy, and the section list shows that creation adds
// nothing.
TEST_F(MainFormTest, NoCopyWhenTheUserKeyHoldsOnlyCommon) {
    WriteMachineFile("[Settings]\nFileExtension=JPG\nMaxFile=500\n");
    WriteUserFile("[Common]\nMainForm=200,0,1,10,10,910,610\n");
    auto form = MakeForm();
    EXPECT_FALSE(fStore.ValueExists("Settings", "FileExtension"));
    EXPECT_EQ(fStore.ReadSections(), QStringList{"Common"});
}

TEST_F(MainFormTest, FirstStartWithoutMachineSettingsWritesNothing) {
    auto form = MakeForm();
    EXPECT_TRUE(fStore.ReadSections().isEmpty());
}

TEST_F(MainFormTest, CopyRunsOncePerUser) {
    WriteMachineFile("[Settings]\nMaxFile=500\n");
    RunAndClose(MakeForm());
    // Differs from the machine's 500, so a second copy would show up by overwriting it.
    fStore.WriteString("Settings", "MaxFile", "42");
    auto form = MakeForm();
    EXPECT_EQ(fStore.ReadString("Settings", "MaxFile", {}), "42");
}

TEST_F(MainFormTest, HistoriesKeepTheNewestSixteenAndComeBackInOrder) {
    auto form = MakeForm();
    QStringList newestFirst;
    // Four more than the limit of sixteen. Each folder goes in at index 0, so folder 20 ends up
    // first, folder 5 sits at index 15, and folders 4 to 1 are dropped.
    for (int i = 1; i <= 20; ++i) {
        const QString folder = QStringLiteral("/photos/folder %1").arg(i);
        form->edFolder->InsertItem(0, folder);
        form->edOutputFolder->InsertItem(0, folder + "/out");
        newestFirst.prepend(folder);
    }
    RunAndClose(std::move(form));

    const auto stored = fStore.ReadSectionValues("InputFolder");
    // Fatal, because front() and back() on an empty list would be undefined.
    ASSERT_EQ(stored.size(), 16U);
    EXPECT_EQ(stored.front(), (TSettingsPair{"0", "/photos/folder 20"}));
    EXPECT_EQ(stored.back(), (TSettingsPair{"15", "/photos/folder 5"}));
    EXPECT_EQ(fStore.ReadHistory("OutputFolder").front(), "/photos/folder 20/out");

    auto again = MakeForm();
    EXPECT_EQ(again->edFolder->Items(), newestFirst.mid(0, 16));
    EXPECT_EQ(again->edOutputFolder->Items().size(), 16);
    EXPECT_TRUE(again->edFolder->Text().isEmpty()) << "the history never fills the field";
}

TEST_F(MainFormTest, PlacementIsWrittenAtCloseWithSevenFields) {
    // The two old values are seeded so that the checks at the end can show that a run removes
    // them.
    WriteUserFile("[Common]\nMainFormColor=clBtnFace\nMainFormFont=Tahoma\n");
    auto form = MakeForm();
    form->show();
    form->setGeometry(30, 40, 950, 650);
    RunAndClose(std::move(form));

    const QString text = fStore.ReadString("Common", "MainForm", {});
    const QStringList fields = text.split(',');
    ASSERT_EQ(fields.size(), 7) << text.toStdString();
    EXPECT_EQ(fields[0], "200");
    EXPECT_EQ(fields[2], "1") << "shown normal";
    // The last four fields are left, top, right and bottom, with right and bottom exclusive: a
    // stored 10,10,910,610 means 900 by 600. Only the differences are checked, not the position
    // itself.
    EXPECT_EQ(fields[5].toInt() - fields[3].toInt(), 950);
    EXPECT_EQ(fields[6].toInt() - fields[4].toInt(), 650);
    EXPECT_FALSE(fStore.ValueExists("Common", "MainFormColor"));
    EXPECT_FALSE(fStore.ValueExists("Common", "MainFormFont"));
}

TEST_F(MainFormTest, PlacementComesBackMovedIntoTheDesktop) {
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // The rectangle is 900 wide (-50 to 850) and 620 high (20 to 640) and sticks out 50 pixels on
    // the left. The expected result is a shift to the desktop's left edge with the size kept, not
    // a window cut to 850.
    const TWindowPlacement stored{
        0, 1, desktop.left() - 50, desktop.top() + 20, desktop.left() + 850, desktop.top() + 640};
    fStore.WriteString("Common", "MainForm", stored.ToText());
    auto form = MakeForm();
    form->show();
    const QRect shown = form->geometry();
    EXPECT_EQ(shown.left(), desktop.left());
    EXPECT_EQ(shown.width(), 900);
    EXPECT_EQ(shown.height(), 620);
}

TEST_F(MainFormTest, MaximisedComesBackMaximisedAndMinimisedComesBackNormal) {
    // The third field is the show state: 1 is normal, 2 minimised and 3 maximised.
    fStore.WriteString("Common", "MainForm", "200,0,3,10,10,910,610");
    {
        auto form = MakeForm();
        form->show();
        EXPECT_TRUE(form->isMaximized());
    }
    // State 2 must not be restored as it stands, or the program would start as a minimised window.
    fStore.WriteString("Common", "MainForm", "200,0,2,10,10,910,610");
    auto form = MakeForm();
    form->show();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->isMaximized());
}

// Name becomes the suffix of the test's name, so it must be unique and hold only letters and
// digits. Text is the stored placement to be ignored.
struct TIgnoredPlacementRow {
    const char* Name;
    const char* Text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const TIgnoredPlacementRow& row, std::ostream* os) {
    *os << row.Name;
}

// WithParamInterface adds GetParam to an existing fixture. TestWithParam would bring in a second
// testing::Test base.
class IgnoredPlacement : public MainFormTest,
                         public ::testing::WithParamInterface<TIgnoredPlacementRow> {};

TEST_P(IgnoredPlacement, LeavesTheWindowAtItsDesignedPlace) {
    // Measured from a form shown with no stored placement, so the expected geometry follows the
    // platform the test runs on instead of being written down here.
    QRect designed;
    {
        auto form = MakeForm();
        form->show();
        designed = form->geometry();
    }
    fStore.WriteString("Common", "MainForm", GetParam().Text);
    auto form = MakeForm();
    form->show();
    EXPECT_EQ(form->geometry(), designed);
}

// Each row breaks one rule of an otherwise usable text such as 200,0,1,100,100,1100,800.
// EmptyRectangle has left and right both at 100, so its width is 0. In HugeWidthOverflows the
// width would be 2147483647 + 2147483648 = 4294967295, which does not fit a 32-bit signed integer.
INSTANTIATE_TEST_SUITE_P(
    Placement, IgnoredPlacement,
    ::testing::Values(TIgnoredPlacementRow{"SixFields", "200,0,1,100,100,1000"},
                      TIgnoredPlacementRow{"EightFields", "200,0,1,100,100,1100,800,5"},
                      TIgnoredPlacementRow{"FirstFieldNot200", "201,0,1,100,100,1100,800"},
                      TIgnoredPlacementRow{"NonNumericField", "200,0,1,left,100,1100,800"},
                      TIgnoredPlacementRow{"EmptyRectangle", "200,0,1,100,100,100,800"},
                      TIgnoredPlacementRow{"HugeWidthOverflows",
                                           "200,0,1,-2147483648,0,2147483647,800"}),
    [](const ::testing::TestParamInfo<TIgnoredPlacementRow>& param) { return param.param.Name; });

TEST(ClampToDesktop, MovesWithoutResizing) {
    const QRect desktop(0, 0, 1920, 1080);
    EXPECT_EQ(ClampToDesktop(QRect(-50, 100, 900, 600), desktop), QRect(0, 100, 900, 600));
    // Pushed back from the right and bottom edges: 1920 - 900 = 1020 and 1080 - 600 = 480.
    EXPECT_EQ(ClampToDesktop(QRect(1500, 700, 900, 600), desktop), QRect(1020, 480, 900, 600));
    EXPECT_EQ(ClampToDesktop(QRect(100, -30, 900, 600), desktop), QRect(100, 0, 900, 600));
    // Aligning the right edges would give 1920 - 2000 = -80. The left edge wins, so the window
    // starts at 0 and runs out on the right.
    EXPECT_EQ(ClampToDesktop(QRect(10, 10, 2000, 600), desktop), QRect(0, 10, 2000, 600))
        << "wider than the desktop: starts at its left";
    // This desktop reaches from -1280 to 1920, so a left of -1000 lies inside it and must stay.
    // Clamping has to use the desktop's own left edge, not zero.
    EXPECT_EQ(ClampToDesktop(QRect(-1000, 10, 900, 600), QRect(-1280, 0, 3200, 1080)),
              QRect(-1000, 10, 900, 600))
        << "a desktop left of the primary screen";
}

struct TResizeRow {
    const char* Name;
    Integer Width;
    Integer Height;
    bool Accepted;
};

void PrintTo(const TResizeRow& row, std::ostream* os) {
    *os << row.Name;
}

class FormCanResize : public MainFormTest, public ::testing::WithParamInterface<TResizeRow> {};

// Both limits are strict and both must hold: 601 by 401 passes, while 600 by 800 fails on the
// width alone.
TEST_P(FormCanResize, NeedsMoreThan600By400) {
    auto form = MakeForm();
    Integer width = GetParam().Width;
    Integer height = GetParam().Height;
    // Starts as the opposite of the expected answer, so the handler must set it in both
    // directions; leaving it untouched fails every row.
    bool resize = !GetParam().Accepted;
    form->FormCanResize(width, height, resize);
    EXPECT_EQ(resize, GetParam().Accepted);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FormCanResize,
                         ::testing::Values(TResizeRow{"JustAbove", 601, 401, true},
                                           TResizeRow{"Width600", 600, 800, false},
                                           TResizeRow{"Height400", 800, 400, false},
                                           TResizeRow{"Large", 1920, 1080, true}),
                         [](const ::testing::TestParamInfo<TResizeRow>& param) {
                             return param.param.Name;
                         });

TEST_F(MainFormTest, CloseIsRefusedWhileAScanRuns) {
    auto form = MakeForm();
    form->show();
    // Gives the close something to write. With an empty history, the check after the refused close
    // would prove nothing.
    form->edFolder->InsertItem(0, "/photos");
    fUnit.Busy = true;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(fStore.ValueExists("InputFolder", "0")) << "a refused close writes nothing";
    fUnit.Busy = false;
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(fStore.ReadHistory("InputFolder"), QStringList{"/photos"});
}

TEST_F(MainFormTest, ExitClosesThroughTheCloseQuery) {
    auto form = MakeForm();
    form->show();
    fUnit.Busy = true;
    // The menu item has to respect the same refusal as closing the window, so Busy keeps the form
    // open here too.
    form->Exit1->trigger();
    EXPECT_TRUE(form->isVisible());
    fUnit.Busy = false;
    form->Exit1->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, CreationMakesTheScannerAndDestructionFreesIt) {
    auto form = MakeForm();
    EXPECT_NE(fUnit.GlobalBulkRecover, nullptr);
    EXPECT_FALSE(fUnit.CheckedGlyph.isNull());
    EXPECT_EQ(fUnit.CheckedGlyph.size(), QSize(16, 16));
    EXPECT_NE(fUnit.CheckedGlyph, fUnit.UncheckedGlyph);
    EXPECT_EQ(form->IconList[0], form->IconList[2]);
    // fUnit outlives the form, so what the destructor did to the shared scanner pointer and glyphs
    // can be read afterwards.
    form.reset();
    EXPECT_EQ(fUnit.GlobalBulkRecover, nullptr);
    EXPECT_TRUE(fUnit.CheckedGlyph.isNull());
}

// Name serves both as the action's object name and as the test's suffix. An empty Hint means that
// the tooltip is not checked.
struct TMenuRow {
    const char* Name;
    const char* Caption;
    const char* Hint;
};

void PrintTo(const TMenuRow& row, std::ostream* os) {
    *os << row.Name;
}

class MenuItems : public MainFormTest, public ::testing::WithParamInterface<TMenuRow> {};

TEST_P(MenuItems, HaveTheirCaptionsAndHints) {
    auto form = MakeForm();
    const auto* item = form->findChild<QAction*>(GetParam().Name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), GetParam().Caption);
    // Without a tooltip of its own, a QAction returns one derived from its text, so comparing with
    // an empty hint would fail.
    if (GetParam().Hint[0] != '\0') {
        EXPECT_EQ(item->toolTip(), GetParam().Hint);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Menus, MenuItems,
    ::testing::Values(TMenuRow{"miOptions", "&Options...", "Options"},
                      TMenuRow{"miJPEGEditor", "Pixmend Pro &Editor", "Pixmend Pro Editor"},
                      TMenuRow{"Exit1", "E&xit", "Exit"}, TMenuRow{"Contents1", "&Contents", ""},
                      TMenuRow{"miWebsite", "Pixmend &Home page", "Pixmend Home page"},
                      TMenuRow{"About1", "&About...", ""}),
    [](const ::testing::TestParamInfo<TMenuRow>& param) { return param.param.Name; });

TEST_F(MainFormTest, MenusAreGroupedAsLaidOut) {
    auto form = MakeForm();
    const QStringList bar = {form->File1->title(), form->Help1->title()};
    EXPECT_EQ(bar, (QStringList{"&File", "&Help"}));
    const auto file = form->File1->actions();
    // Separators are actions too and count towards the size. The check is fatal because the next
    // line indexes the list.
    ASSERT_EQ(file.size(), 4);
    EXPECT_TRUE(file[2]->isSeparator()) << "Exit starts a group";
    const auto help = form->Help1->actions();
    ASSERT_EQ(help.size(), 4);
    EXPECT_TRUE(help[2]->isSeparator()) << "About starts a group";
}

TEST_F(MainFormTest, OpeningTheFileMenuNeverShowsTheEditorItem) {
    auto form = MakeForm();
    form->show();
    // Opened twice, so that hiding and reopening the menu cannot bring the editor item back
    // unnoticed.
    for (int i = 0; i < 2; ++i) {
        // popup() returns at once, unlike exec(), so the checks run while the menu is open. An
        // action's visibility is its own setting, whereas a widget's also depends on its parents.
        form->File1->popup(form->mapToGlobal(QPoint(10, 10)));
        EXPECT_FALSE(form->miJPEGEditor->isVisible());
        EXPECT_TRUE(form->miOptions->isVisible());
        form->File1->hide();
    }
}

TEST_F(MainFormTest, HelpAndHomePageRequestsReachTheOpener) {
    auto form = MakeForm();
    form->Contents1->trigger();
    form->miWebsite->trigger();
    // Fatal because both entries are indexed below. They stand in the order of the triggers: help
    // first, home page second.
    ASSERT_EQ(fPlatform.Shell->Opened.size(), 2U);
    const QUrl help = fPlatform.Shell->Opened[0];
    EXPECT_TRUE(help.isLocalFile());
    EXPECT_EQ(help.toLocalFile(), GetProgramFolder() + "Pixmend.html");
    EXPECT_TRUE(QFileInfo::exists(help.toLocalFile())) << "the help lies beside the program";
    EXPECT_EQ(fPlatform.Shell->Opened[1], QUrl(QStringLiteral(PIXMEND_HOME_PAGE)));
    EXPECT_TRUE(fPlatform.Messages->Shown.isEmpty());
}

TEST_F(MainFormTest, AnExceptionInAHandlerBecomesAnErrorBox) {
    auto form = MakeForm();
    // The exception must not leave Guarded. Its what() text is expected in a single error message.
    form->Guarded([] { throw std::runtime_error("disk gone"); });
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"error: disk gone"});
}

TEST_F(MainFormTest, ControlsAndCaptionsAsLaidOut) {
    fStore.WriteString("Settings", "OutputFilePrefix", "X_");
    auto form = MakeForm();
    // Needed for the visibility checks below, since a widget counts as visible only when its
    // ancestors are shown, and for the prefix, which is read at this point.
    form->show();
    EXPECT_EQ(form->windowTitle(), "Pixmend");
    EXPECT_EQ(form->edPrefix->text(), "X_") << "the prefix is read when the window is shown";
    EXPECT_EQ(form->lbFolder->text(), "Fol&der");
    EXPECT_EQ(form->chkSubfolder->text(), "Scan su&bfolder");
    EXPECT_EQ(form->btnScanJPEG->text(), "&Scan");
    EXPECT_EQ(form->btnScanJPEG->Tag, 0);
    EXPECT_EQ(form->lbPrefix->text(), "Output file &prefix");
    // The comparison is exact, and the trailing space belongs to the caption.
    EXPECT_EQ(form->chkThumbnails->text(), "Extract &thumbnails ");
    EXPECT_EQ(form->btnSelectAll->text(), "Select &All");
    EXPECT_EQ(form->btnUnselectAll->text(), "&Unselect All");
    EXPECT_EQ(form->lbOutputFolder->text(), "&Output folder");
    EXPECT_EQ(form->btnRecover->text(), "&Recover");
    // The buddy is what makes a label's mnemonic work: Alt+D on "Fol&der" moves the focus to
    // edFolder.
    EXPECT_EQ(form->lbFolder->buddy(), form->edFolder);
    EXPECT_EQ(form->lbPrefix->buddy(), form->edPrefix);
    EXPECT_EQ(form->lbOutputFolder->buddy(), form->edOutputFolder);
    EXPECT_EQ(form->pcMain->currentWidget(), form->tsMain);
    EXPECT_TRUE(form->plPixmend->isVisible());
    EXPECT_FALSE(form->plBrightdock->isVisible());
    EXPECT_EQ(form->plTop->height(), 57);
    EXPECT_EQ(form->plBottom->height(), 100);
    EXPECT_EQ(form->plLeft->width(), 25);
    EXPECT_EQ(form->plRight->width(), 25);
    EXPECT_GE(form->width(), 900);
    EXPECT_GE(form->height(), 600);
    EXPECT_EQ(form->BrowseForFolderDialog.Title, "Select output folder");
    EXPECT_EQ(form->AboutDialog->Caption(), "About Pixmend");
    EXPECT_EQ(form->AboutDialog->AppName(), "Pixmend v6.2");
}

TEST_F(MainFormTest, StatusBarPanelsAndHiddenProgressBar) {
    auto form = MakeForm();
    form->show();
    EXPECT_GE(form->StatusBar->Panel(0)->width(), 300);
    EXPECT_EQ(form->StatusBar->Panel(1)->width(), 200);
    EXPECT_EQ(form->StatusBar->Panel(2)->width(), 5);
    EXPECT_GE(form->StatusBar->height(), 22);
    EXPECT_EQ(form->ProgressBar->parentWidget(), form->StatusBar->Panel(1));
    EXPECT_FALSE(form->ProgressBar->isVisible());
    EXPECT_EQ(form->ProgressBar->value(), 0);
    form->StatusBar->SetPanelText(0, "<b>File: a.jpg</b>");
    EXPECT_EQ(form->StatusBar->PanelText(0), "<b>File: a.jpg</b>");
    const int before = form->width();
    // Far wider than the window, so a panel that grew with its text would push the form's width
    // up.
    form->StatusBar->SetPanelText(0, QString(2000, 'x'));
    EXPECT_EQ(form->width(), before) << "a long status text never widens the window";
}

TEST_F(MainFormTest, EnableControlsSwitchesTheBottomPanelOnly) {
    auto form = MakeForm();
    // The labels are switched together with their fields. isEnabled() does not depend on being
    // shown, so the form stays hidden in this test.
    const std::vector<QWidget*> bottom = {
        form->btnSelectAll,  form->btnUnselectAll, form->lbPrefix,       form->edPrefix,
        form->chkThumbnails, form->lbOutputFolder, form->edOutputFolder, form->btnRecover};
    for (QWidget* control : bottom) {
        EXPECT_FALSE(control->isEnabled())
            << "disabled at start: " << control->objectName().toStdString();
    }
    form->EnableControls(true);
    for (QWidget* control : bottom) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
    form->EnableControls(false);
    for (QWidget* control : bottom) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    // Checked after EnableControls(false): the folder field and the scan button must stay usable,
    // or no scan could be started while the bottom panel is off.
    EXPECT_TRUE(form->btnScanJPEG->isEnabled());
    EXPECT_TRUE(form->edFolder->isEnabled());
    EXPECT_TRUE(form->ThumbView->isEnabled());
}

TEST_F(MainFormTest, BrowseDialogUsesTheFolderBrowser) {
    auto form = MakeForm();
    fPlatform.FolderBrowser->Answer = QStringLiteral("/media/card");
    form->BrowseForFolderDialog.Folder = "/home";
    EXPECT_TRUE(form->BrowseForFolderDialog.Execute(form.get()));
    EXPECT_EQ(form->BrowseForFolderDialog.Folder, "/media/card");
    EXPECT_EQ(fPlatform.FolderBrowser->Titles, QStringList{"Select output folder"});
    EXPECT_EQ(fPlatform.FolderBrowser->Presets, QStringList{"/home"});
    // An empty answer stands for a cancelled dialog. Execute must then return false and keep the
    // folder chosen before.
    fPlatform.FolderBrowser->Answer.reset();
    EXPECT_FALSE(form->BrowseForFolderDialog.Execute(form.get()));
    EXPECT_EQ(form->BrowseForFolderDialog.Folder, "/media/card");
}

// Saves a picture of the window when PIXMEND_SCREENSHOT_DIR names a folder.
TEST_F(MainFormTest, WindowRendersToAPicture) {
    auto form = MakeForm();
    form->edFolder->SetText("/media/card/DCIM");
    form->StatusBar->SetPanelText(0, "Scanning completed (0 images found)");
    form->show();
    const QPixmap picture = form->grab();
    EXPECT_FALSE(picture.isNull());
    const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
    // An unset variable gives an empty array, so a normal run only checks that the window renders.
    // The folder must already exist, because saving a pixmap does not create it.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + "/pixmend-main.png"));
    }
}

// Typed into the focused field with key events, as a user does.
class MainFormKeysTest : public MainFormTest {
protected:
    // Key events need a focused widget in an active window, so the form is shown, activated and
    // waited for. The bottom controls are enabled first because a disabled widget cannot take the
    // focus. If the window never becomes active, the fatal check makes GoogleTest skip the test
    // body.
    void SetUp() override {
        MainFormTest::SetUp();
        fForm = MakeForm();
        fForm->EnableControls(true);
        fForm->show();
        QApplication::setActiveWindow(fForm.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
    }
    void TearDown() override {
        // The form has to be gone before the base class takes down what it works on.
        fForm.reset();
        MainFormTest::TearDown();
    }
    // Null when nothing has the focus. Call it again for each event, since the key before may have
    // moved the focus.
    static QWidget* Focus() { return QApplication::focusWidget(); }

    std::unique_ptr<TMainForm> fForm;
};

TEST_F(MainFormKeysTest, MnemonicsMoveTheFocusToTheFolderFields) {
    // Starting in the prefix field makes a dead mnemonic visible: the typed path would land there.
    fForm->edPrefix->setFocus();
    QTest::keyClick(Focus(), Qt::Key_D, Qt::AltModifier);
    // The focus sits on an editor inside the folder field, so ancestry is tested instead of
    // equality.
    ASSERT_TRUE(fForm->edFolder->isAncestorOf(Focus()));
    QTest::keyClicks(Focus(), "/media/card");
    EXPECT_EQ(fForm->edFolder->Text(), "/media/card");
    EXPECT_EQ(fForm->edPrefix->text(), "R_") << "nothing lands in the prefix field";

    QTest::keyClick(Focus(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(fForm->edOutputFolder->isAncestorOf(Focus()));
    QTest::keyClicks(Focus(), "/media/out");
    EXPECT_EQ(fForm->edOutputFolder->Text(), "/media/out");
    EXPECT_EQ(fForm->edFolder->Text(), "/media/card");
}

TEST_F(MainFormKeysTest, FolderFieldsTakeTheFocusByTabAndClick) {
    fForm->chkThumbnails->setFocus();
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Focus(), fForm->btnSelectAll);
    // Two steps from Select All to the output folder; the stop between them is not checked. One
    // more Tab then leaves the folder field, so it acts as a single stop although it contains
    // other widgets.
    QTest::keyClick(Focus(), Qt::Key_Tab);
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_TRUE(fForm->edOutputFolder->isAncestorOf(Focus()));
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Focus(), fForm->btnRecover);
    QTest::keyClick(Focus(), Qt::Key_Backtab);
    EXPECT_TRUE(fForm->edOutputFolder->isAncestorOf(Focus())) << "and back";

    QTest::mouseClick(fForm->edFolder->Combo()->lineEdit(), Qt::LeftButton);
    EXPECT_TRUE(fForm->edFolder->isAncestorOf(Focus()));
    QTest::keyClick(Focus(), Qt::Key_Tab);
    EXPECT_EQ(Focus(), fForm->chkSubfolder);
}

// The history is offered in the list but never fills in the field: typing the beginning of an
// entry, or an entry in other case, and pressing Enter keeps the typed text.
TEST_F(MainFormKeysTest, TypedFolderIsNeverCompletedFromTheHistory) {
    fForm->edFolder->AddItem("/x/nb/src2");
    fForm->edFolder->AddItem("/x/Photos");
    QLineEdit* field = fForm->edFolder->Combo()->lineEdit();
    // "/x/nb" is the beginning of "/x/nb/src2", and "/x/photos" differs from "/x/Photos" only in
    // case. Inline completion would extend the first, and a case-insensitive match would replace
    // the second.
    for (const QString& typed : {QStringLiteral("/x/nb"), QStringLiteral("/x/photos")}) {
        fForm->edFolder->SetText({});
        field->setFocus();
        QTest::keyClicks(field, typed);
        EXPECT_EQ(fForm->edFolder->Text(), typed);
        // Inline completion leaves the part it added selected, so a selection here would give it
        // away.
        EXPECT_EQ(field->selectedText(), "");
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(fForm->edFolder->Text(), typed);
    }
    // Enter must not add the typed text either, which an editable QComboBox does under its default
    // insert policy.
    EXPECT_EQ(fForm->edFolder->Items(), (QStringList{"/x/nb/src2", "/x/Photos"}));
}

TEST_F(MainFormTest, SelectionButtonsKeepTheLayoutsSpacing) {
    auto form = MakeForm();
    form->show();
    const auto* layout = qobject_cast<QGridLayout*>(form->plBottom->layout());
    ASSERT_NE(layout, nullptr);
    // Makes sure the comparison below is against a real gap, as a layout may also report zero or a
    // negative spacing.
    ASSERT_GT(layout->horizontalSpacing(), 0);
    const QRect all = form->btnSelectAll->geometry();
    const QRect none = form->btnUnselectAll->geometry();
    // QRect::right() is left + width - 1, hence the extra 1. With a left of 10 and a width of 80,
    // right() is 89; a neighbour starting at 96 gives 96 - 89 - 1 = 6 pixels between them.
    EXPECT_EQ(none.left() - all.right() - 1, layout->horizontalSpacing());
}

// Qt appends the application display name to every caption that does not end with it; the
// set-up leaves it unset, so "Options" and "Select output folder" stand as they are.
TEST(ApplicationSetUp, GivesTheTitleWithoutAppendingItToCaptions) {
    InitApplication();
    EXPECT_EQ(ApplicationTitle(), "Pixmend");
    // Qt returns the application name when no display name is set. As that name is not the title,
    // a display name set to "Pixmend" would fail the next comparison.
    EXPECT_NE(QCoreApplication::applicationName(), "Pixmend");
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName())
        << "no display name of its own";
}

// The help page tells what the window does: only photos with a repaired image are shown.
TEST(HelpPage, DescribesWhatTheWindowShows) {
    QFile file(GetProgramFolder() + "Pixmend.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // simplified() turns each run of white space, line breaks included, into one space, so a
    // phrase wrapped in the page source still matches.
    const QString text = QString::fromUtf8(file.readAll()).simplified();
    EXPECT_TRUE(text.contains("Only photos that Pixmend could repair are shown")) << "help text";
    EXPECT_FALSE(text.contains("previews that camera raw files carry"));
}

} // namespace
} // namespace pixmend::test
