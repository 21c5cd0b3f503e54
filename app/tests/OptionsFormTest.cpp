// The Options dialog: the file-type table as stored and as written back, the other options with
// their defaults and ranges, the select buttons per page, and the File menu's command that
// writes the settings only on OK.
#include "AppTestSupport.h"

#include "app/MainForm.h"
#include "app/OptionsForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace pixmend::test {
namespace {

// Runs action on the Options dialog once it is shown modally.
void WhenShown(const std::function<void(TfrmOptions&)>& action) {
    // The timer is queued before the dialog opens and fires inside the dialog's own event loop,
    // while the call that opened it is still blocked. The lambda copies action because the
    // reference passed in may be gone by then.
    QTimer::singleShot(0, [action] {
        auto* form = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
        // ASSERT leaves just this lambda: with no dialog, or one of another class, the test is
        // marked as failed and action is not run on a null pointer.
        ASSERT_NE(form, nullptr);
        action(*form);
    });
}

// Reads the tick of each row as the text "True" and collects the extensions from top to bottom.
// Joined with commas, the result can be compared directly with the stored FileExtension value.
QStringList TickedExtensions(const TfrmOptions& form) {
    QStringList ticked;
    for (int row = 0; row < form.tlFileExt->rowCount(); ++row) {
        if (form.SelectedText(row) == "True") {
            ticked.append(form.tlFileExt->item(row, TfrmOptions::colExtension)->text());
        }
    }
    return ticked;
}

class OptionsFormTest : public TSettingsFixture {
protected:
    // Runs the File menu's command; action works on the dialog and closes it.
    void RunOptions(const std::function<void(TfrmOptions&)>& action) {
        // The action must be scheduled before the command is triggered, because trigger() returns
        // only after the modal dialog has closed. An action that leaves the dialog open would hang
        // the test.
        WhenShown(action);
        fForm->miOptions->trigger();
    }

    // The form is built once the settings fixture is in place, and TearDown destroys it before
    // that fixture is taken down, so the form does not outlive the settings it works with.
    void SetUp() override {
        TSettingsFixture::SetUp();
        fForm = std::make_unique<TMainForm>(fUnit);
    }
    void TearDown() override {
        fForm.reset();
        TSettingsFixture::TearDown();
    }

    TScriptedPlatform fPlatform;
    // Declared before fForm because the form is built on it. Members are destroyed in reverse
    // order, so the unit also outlasts a form that TearDown did not reach.
    TMainUnit fUnit;
    std::unique_ptr<TMainForm> fForm;
};

TEST_F(OptionsFormTest, TableListsTheSixteenTypesInOrder) {
    // FormShow is not called here, so the rows, headers and flags under test come from the
    // constructor alone.
    const TfrmOptions form;
    ASSERT_EQ(form.tlFileExt->rowCount(), 16);
    ASSERT_EQ(form.tlFileExt->columnCount(), 3);
    EXPECT_EQ(form.tlFileExt->horizontalHeaderItem(0)->text(), "Selected");
    EXPECT_EQ(form.tlFileExt->horizontalHeaderItem(1)->text(), "Extension");
    EXPECT_EQ(form.tlFileExt->horizontalHeaderItem(2)->text(), "Description");
    EXPECT_EQ(form.tlFileExt->item(0, 1)->text(), "JPG");
    EXPECT_EQ(form.tlFileExt->item(10, 2)->text(), "Kodak Professional Camera Raw");
    EXPECT_EQ(form.tlFileExt->item(11, 2)->text(), "Thumbnail file (JPEG format)");
    EXPECT_EQ(form.tlFileExt->item(15, 1)->text(), "***");
    EXPECT_EQ(form.tlFileExt->item(15, 2)->text(), "All Files");
    // The first column carries the tick and must be checkable, while the two text columns must not
    // be editable, since the extension text is what gets matched and written back.
    for (int row = 0; row < 16; ++row) {
        EXPECT_FALSE(form.tlFileExt->item(row, 1)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(form.tlFileExt->item(row, 2)->flags() & Qt::ItemIsEditable);
        EXPECT_TRUE(form.tlFileExt->item(row, 0)->flags() & Qt::ItemIsUserCheckable);
    }
}

// One row of the table test. Ticked serves twice: as the rows ticked when the dialog opens, and as
// the exact text that OK must leave in the store.
struct TFileTypeCase {
    const char* Name;
    const char* Stored; // nullptr: no value stored
    const char* Ticked; // the ticked extensions, comma-separated
};

void PrintTo(const TFileTypeCase& c, std::ostream* os) {
    *os << c.Name;
}

class OptionsFileTypes : public OptionsFormTest,
                         public ::testing::WithParamInterface<TFileTypeCase> {};

// OK without changes writes the ticked types back in the table's order and case.
TEST_P(OptionsFileTypes, TicksTheStoredTypesAndOkWritesThemInTableOrder) {
    const TFileTypeCase& c = GetParam();
    // A null pointer leaves the value absent, which is a different state from a stored empty text.
    if (c.Stored != nullptr) {
        fStore.WriteString("Settings", "FileExtension", c.Stored);
    }
    QStringList ticked;
    RunOptions([&](TfrmOptions& form) {
        // The ticks are read before the OK click, so they show what was loaded from the store and
        // not what the click left behind.
        ticked = TickedExtensions(form);
        form.btnOK->click();
    });
    EXPECT_EQ(ticked.join(','), c.Ticked);
    EXPECT_TRUE(fStore.ValueExists("Settings", "FileExtension"));
    // The fallback "missing" tells an absent value from an empty one: with nothing ticked, OK must
    // still write the value, as an empty text.
    EXPECT_EQ(fStore.ReadString("Settings", "FileExtension", "missing"), c.Ticked);
}

// Stored types are matched without regard to case and written back in row order: "thm,jpg" becomes
// "JPG,THM" because JPG stands in row 0. TIF has no row, so OK removes it from the stored value.
// In "NEF,nef," the repeat and the empty part after the last comma both vanish, which leaves a
// single "NEF".
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsFileTypes,
    ::testing::Values(TFileTypeCase{"NothingStoredTicksNothing", nullptr, ""},
                      TFileTypeCase{"LowerCaseInAnyOrder", "thm,jpg", "JPG,THM"},
                      TFileTypeCase{"TypeNotInTheTableIsDropped", "JPG,TIF", "JPG"},
                      TFileTypeCase{"AllFiles", "***", "***"},
                      TFileTypeCase{"RepeatedType", "NEF,nef,", "NEF"}),
    [](const ::testing::TestParamInfo<TFileTypeCase>& row) { return std::string(row.param.Name); });

TEST_F(OptionsFormTest, FreshKeyShowsTheDialogDefaultsAndOkStoresThem) {
    // The locals start with values that differ from the expected ones, such as -1 where 0 is
    // expected, so an action that did not run cannot pass unnoticed.
    QString suffix;
    int maxFile = 0;
    int initSkip = -1;
    int maxSize = 0;
    bool garbage = false;
    bool appendEnd = false;
    RunOptions([&](TfrmOptions& form) {
        suffix = form.edThumbSuffix->text();
        maxFile = form.edMaxFile->value();
        initSkip = form.edInitSkip->value();
        maxSize = form.edMaxFileSize->value();
        garbage = form.chkRemoveGarbage->isChecked();
        appendEnd = form.chkAppendEndOfImage->isChecked();
        form.btnOK->click();
    });
    EXPECT_EQ(suffix, "_t%n_%wx%h");
    EXPECT_EQ(maxFile, 2000);
    EXPECT_EQ(initSkip, 0);
    EXPECT_EQ(maxSize, 30);
    EXPECT_TRUE(garbage);
    EXPECT_TRUE(appendEnd);
    // The fallback is empty in these reads. A value that OK failed to write would come back empty
    // and not as the dialog's default.
    EXPECT_EQ(fStore.ReadString("Settings", "ThumbnailSuffix", {}), "_t%n_%wx%h");
    EXPECT_EQ(fStore.ReadString("Settings", "MaxFile", {}), "2000")
        << "although a scan without a stored count uses 100";
    EXPECT_EQ(fStore.ReadString("Settings", "InitSkip", {}), "0");
    EXPECT_EQ(fStore.ReadString("Settings", "MaxScanFileSize", {}), "30");
    EXPECT_EQ(fStore.ReadString("Settings", "RemoveTrailingGarbage", {}), "1");
    EXPECT_EQ(fStore.ReadString("Settings", "AppendEndOfImage", {}), "1");
}

TEST_F(OptionsFormTest, OkWritesWhatWasEdited) {
    RunOptions([&](TfrmOptions& form) {
        // Nothing is stored beforehand, so the two rows ticked here are the whole selection: row 1
        // is CRW and row 15 is "***", giving "CRW,***".
        form.SetSelected(1, true);
        form.SetSelected(15, true);
        form.edThumbSuffix->setText(" _%n ");
        form.edMaxFile->setValue(7);
        form.edInitSkip->setValue(3);
        form.edMaxFileSize->setValue(2048);
        form.chkRemoveGarbage->setChecked(false);
        form.chkAppendEndOfImage->setChecked(false);
        form.btnOK->click();
    });
    EXPECT_EQ(fStore.ReadString("Settings", "FileExtension", {}), "CRW,***");
    // The blanks around the suffix are part of the file name pattern and must survive, unlike
    // those around the output folder and the prefix, which the recovery trims.
    EXPECT_EQ(fStore.ReadString("Settings", "ThumbnailSuffix", {}), " _%n ") << "as typed";
    EXPECT_EQ(fStore.ReadString("Settings", "MaxFile", {}), "7");
    EXPECT_EQ(fStore.ReadString("Settings", "InitSkip", {}), "3");
    EXPECT_EQ(fStore.ReadString("Settings", "MaxScanFileSize", {}), "2048");
    EXPECT_EQ(fStore.ReadString("Settings", "RemoveTrailingGarbage", {}), "0");
    EXPECT_EQ(fStore.ReadString("Settings", "AppendEndOfImage", {}), "0");
}

TEST_F(OptionsFormTest, ShowsStoredValuesWithinTheEditsRanges) {
    // Writing the settings text directly brings in numbers that the edits themselves could not
    // produce. MaxFile=0 is raised to 1, MaxScanFileSize=20000 is lowered to 9999, and InitSkip=12
    // is in range and stays.
    WriteUserFile("[Settings]\nThumbnailSuffix=\nMaxFile=0\nInitSkip=12\nMaxScanFileSize=20000\n"
                  "RemoveTrailingGarbage=0\nAppendEndOfImage=0\n");
    TfrmOptions form;
    // The dialog is not opened in this test, so the step that loads the stored values is called by
    // hand.
    form.FormShow();
    EXPECT_EQ(form.edThumbSuffix->text(), "") << "an empty stored suffix stays empty";
    EXPECT_EQ(form.edMaxFile->value(), 1);
    EXPECT_EQ(form.edInitSkip->value(), 12);
    EXPECT_EQ(form.edMaxFileSize->value(), 9999);
    EXPECT_FALSE(form.chkRemoveGarbage->isChecked());
    EXPECT_FALSE(form.chkAppendEndOfImage->isChecked());
}

TEST_F(OptionsFormTest, CancelLeavesEveryStoredValue) {
    WriteUserFile("[Settings]\nFileExtension=JPG\nThumbnailSuffix=_x\nMaxFile=50\nInitSkip=1\n"
                  "MaxScanFileSize=8\nRemoveTrailingGarbage=1\nAppendEndOfImage=1\n");
    // The settings file is compared as raw text, so a rewrite that kept the values but changed
    // their order or layout would be noticed too.
    const QByteArray before = UserFileText();
    RunOptions([&](TfrmOptions& form) {
        // Every option is given a value that differs from the stored one before Cancel. Whichever
        // of them were written would therefore change the file.
        form.btnUnSelectAll->click();
        form.SetSelected(3, true);
        form.edThumbSuffix->setText("changed");
        form.edMaxFile->setValue(9);
        form.edInitSkip->setValue(9);
        form.edMaxFileSize->setValue(9);
        form.chkRemoveGarbage->setChecked(false);
        form.chkAppendEndOfImage->setChecked(false);
        form.btnCancel->click();
    });
    EXPECT_EQ(UserFileText(), before);

    QStringList ticked;
    // This second opening goes through the same menu command. It must load the ticks from the
    // store again and not show the discarded edits, which had row 3 ticked in place of JPG.
    RunOptions([&](TfrmOptions& form) {
        ticked = TickedExtensions(form);
        form.reject();
    });
    EXPECT_EQ(ticked, QStringList{"JPG"}) << "the next opening shows the stored values again";
}

TEST_F(OptionsFormTest, SelectButtonsBelongToTheFileTypesPage) {
    TfrmOptions form;
    // Starting from the other page gives FormShow something to switch; from the first page the
    // check below would pass even if it did nothing.
    form.pcOptions->setCurrentWidget(form.tsOptions);
    form.FormShow();
    EXPECT_EQ(form.pcOptions->currentWidget(), form.tsFileExt) << "opens on the file types";
    // isHidden() asks about the button's own flag. The form is not shown in this test, so
    // isVisible() would be false for each child whatever the page.
    EXPECT_FALSE(form.btnSelectAll->isHidden());
    EXPECT_FALSE(form.btnUnSelectAll->isHidden());
    EXPECT_TRUE(form.DialogDivider->isHidden());

    form.btnSelectAll->click();
    EXPECT_EQ(TickedExtensions(form).size(), 16);
    form.btnUnSelectAll->click();
    EXPECT_TRUE(TickedExtensions(form).isEmpty());

    // Changing the page is enough to swap the buttons for the divider, without another FormShow.
    form.pcOptions->setCurrentWidget(form.tsOptions);
    EXPECT_TRUE(form.btnSelectAll->isHidden());
    EXPECT_TRUE(form.btnUnSelectAll->isHidden());
    EXPECT_FALSE(form.DialogDivider->isHidden());
    form.pcOptions->setCurrentWidget(form.tsFileExt);
    EXPECT_FALSE(form.btnSelectAll->isHidden());
}

TEST_F(OptionsFormTest, BarButtonsStandApart) {
    TfrmOptions form;
    form.FormShow();
    // The buttons get their final positions when the window is laid out, so the form is really
    // shown before the distances are measured.
    form.show();
    const auto gap = [](const QWidget* left, const QWidget* right) {
        // QRect::right() is the last pixel inside the button, hence the extra 1. A button with
        // left 10 and width 80 ends at pixel 89; with the next one at 98 the gap is 98 - 89 - 1 =
        // 8.
        return right->geometry().left() - left->geometry().right() - 1;
    };
    EXPECT_EQ(gap(form.btnSelectAll, form.btnUnSelectAll), 8);
    EXPECT_EQ(gap(form.btnOK, form.btnCancel), 8);
}

// Saves pictures of both pages when PIXMEND_SCREENSHOT_DIR names a folder.
TEST_F(OptionsFormTest, BothPagesRenderToPictures) {
    fStore.WriteString("Settings", "FileExtension", "JPG,THM");
    RunOptions([&](TfrmOptions& form) {
        EXPECT_EQ(form.size(), QSize(504, 461));
        EXPECT_EQ(form.windowTitle(), "Options");
        EXPECT_EQ(form.pcOptions->tabText(0), "File types");
        EXPECT_EQ(form.pcOptions->tabText(1), "Other options");
        const QPixmap fileTypes = form.grab();
        form.pcOptions->setCurrentWidget(form.tsOptions);
        const QPixmap other = form.grab();
        EXPECT_FALSE(fileTypes.isNull());
        EXPECT_FALSE(other.isNull());
        // The edits must share one left edge, at pixel 162 or further right, which leaves room for
        // the labels that begin at 28.
        for (QWidget* edit : std::initializer_list<QWidget*>{form.edThumbSuffix, form.edMaxFileSize,
                                                             form.edInitSkip, form.edMaxFile}) {
            EXPECT_GE(edit->x(), 162);
            EXPECT_EQ(edit->x(), form.edThumbSuffix->x()) << "one column";
        }
        const QLabel* label = nullptr;
        // The label is found through its buddy, the edit it belongs to, and not through its text,
        // so a wrong text shows up as a wrong text and not as a missing label.
        for (const QLabel* candidate : form.tsOptions->findChildren<QLabel*>()) {
            if (candidate->buddy() == form.edMaxFileSize) {
                label = candidate;
            }
        }
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), "Max. file size to scan (MB)");
        EXPECT_EQ(label->x(), 28);
        // sizeHint() is the width the text needs. Starting at its own x, the label must end before
        // the edit begins, or its last letters would be covered.
        EXPECT_LE(label->x() + label->sizeHint().width(), form.edMaxFileSize->x())
            << "the label is shown whole";
        const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
        // Without the variable the test still checks that both pages can be grabbed, and no
        // picture file is written.
        if (!dir.isEmpty()) {
            EXPECT_TRUE(fileTypes.save(QString::fromLocal8Bit(dir) + "/pixmend-options-types.png"));
            EXPECT_TRUE(other.save(QString::fromLocal8Bit(dir) + "/pixmend-options-other.png"));
        }
        form.reject();
    });
}

} // namespace
} // namespace pixmend::test
