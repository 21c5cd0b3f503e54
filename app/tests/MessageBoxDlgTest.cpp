// The message-box component: buttons, captions and results, sizes and placement, hints, the
// "Don't show again" box, the rich-text panel, keys, sound and the flags of MessageBox.
#include "AppTestSupport.h"

#include "app/MessageBoxDlg.h"
#include "app/TextScrollPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace pixmend::test {
namespace {

using enum TMsgDlgBtn;

// Runs action on the box once it is shown modally.
void WhenShown(const std::function<void(TMessageBoxForm&)>& action) {
    // A zero timer fires on the next pass of an event loop, and the first one to run is the loop
    // inside the blocking call that opens the box. So WhenShown must be called before that call.
    // The lambda copies action because it runs after WhenShown has returned.
    QTimer::singleShot(0, [action] {
        auto* form = qobject_cast<TMessageBoxForm*>(QApplication::activeModalWidget());
        // ASSERT_NE returns from this lambda alone, so on a failure the action is skipped while
        // the calling test goes on.
        ASSERT_NE(form, nullptr);
        action(*form);
    });
}

// The buttons of a box, left to right.
QList<QPushButton*> ButtonsOf(const TMessageBoxForm& form) {
    // findChildren follows the object tree and not the screen, hence the sort by x. The positions
    // must already be set, which holds inside a WhenShown action.
    QList<QPushButton*> buttons = form.findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(),
              [](const QPushButton* a, const QPushButton* b) { return a->x() < b->x(); });
    return buttons;
}

QStringList CaptionsOf(const TMessageBoxForm& form) {
    QStringList captions;
    for (const QPushButton* button : ButtonsOf(form)) {
        captions.append(button->text());
    }
    return captions;
}

// Returns null when the message is in the rich-text panel, which has no such label.
// RichTextPanelShowsTheMessageUnformatted and BoxHints rely on that null; the other callers use
// the plain label and dereference the result directly.
TGlyphLabel* LabelOf(const TMessageBoxForm& form) {
    return form.findChild<TGlyphLabel*>(QStringLiteral("lblMessage"));
}

// sendEvent delivers at once to the given widget, whichever widget has the focus, and leaves
// ownership with the caller, so an event on the stack will do. The caller has to pick the widget
// that should receive the key.
void PressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// A stock icon drawn 32 x 32 on the box's colour.
QImage StockIcon(QStyle::StandardPixmap icon, const QColor& ground) {
    // Callers compare the result with the box's glyph as whole images, so size and background must
    // match too. The fill comes first because the icon's transparent parts let the ground show
    // through.
    QPixmap expected(32, 32);
    expected.fill(ground);
    QPainter painter(&expected);
    QApplication::style()->standardIcon(icon).paint(&painter, 0, 0, 32, 32);
    // The painter must let go of the pixmap before its pixels are read.
    painter.end();
    return expected.toImage();
}

// The content width the box was sized from, when no fixed width is set.
int ContentWidth(const TMessageBoxForm& form) {
    // The form is 20 wider than its content, as LabelSizesTheBox also expects. With a fixed width
    // this does not hold: a BoxWidth of 300 gives a form 304 wide.
    return form.width() - 20;
}

class MessageBoxTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so properties set on this box never carry
    // over into another test.
    TvxMessageBoxDlg fBox;
};

// The set is given as Cancel, No, Yes but the buttons appear in the fixed order Yes, No, Cancel.
// Each takes 80: 75 of width and a gap of 5. Three take 240, centred in a content of at least 250;
// at exactly 250 the left edges are 5, 85 and 165.
TEST_F(MessageBoxTest, YesNoCancelInOrderCentredAndAnswered) {
    QStringList captions;
    QList<int> lefts;
    int contentWidth = 0;
    WhenShown([&](TMessageBoxForm& form) {
        captions = CaptionsOf(form);
        for (const QPushButton* button : ButtonsOf(form)) {
            lefts.append(button->x());
            EXPECT_EQ(button->width(), 75);
            EXPECT_EQ(button->y(), 10);
        }
        contentWidth = ContentWidth(form);
        // The picture is written only when the variable is set, and it has to be taken before the
        // click below ends the box.
        const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            form.grab().save(QString::fromLocal8Bit(dir) + "/pixmend-message-box.png");
        }
        // Ends the modal loop. Every action must close its box in some way, or the call that
        // opened it would never return and the test would hang.
        form.findChild<QPushButton*>("btnNo")->click();
    });
    const Word result =
        fBox.MessageDlg("Replace the file?", mtConfirmation, {mbCancel, mbNo, mbYes}, 0);
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(captions, (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_GE(contentWidth, 250);
    const int first = (contentWidth - 240) / 2;
    EXPECT_EQ(lefts, (QList<int>{first, first + 80, first + 160}));
}

// Result holds plain numbers rather than the mr constants, so the table pins the values
// themselves. Object is the Qt object name used to find the button.
struct TResultRow {
    const char* Name;
    TMsgDlgBtn Button;
    const char* Object;
    Integer Result;
};

// Google Test finds this overload through the row's namespace and prints the row's name in its
// messages instead of raw bytes. The other row types have one for the same reason.
void PrintTo(const TResultRow& row, std::ostream* os) {
    *os << row.Name;
}

// TEST_P needs a fixture that also carries a parameter; WithParamInterface adds it to the existing
// fixture, so fBox stays available.
class ButtonResult : public MessageBoxTest, public ::testing::WithParamInterface<TResultRow> {};

// The pointer is captured by value and points to a string literal, which lives as long as the
// program. The box is given a single button, so a wrong object name shows up as a null lookup.
TEST_P(ButtonResult, IsTheButtonsModalResult) {
    const char* object = GetParam().Object;
    WhenShown([object](TMessageBoxForm& form) {
        auto* button = form.findChild<QPushButton*>(object);
        ASSERT_NE(button, nullptr);
        button->click();
    });
    EXPECT_EQ(fBox.Execute("Title", "Text", {}, {GetParam().Button}, mtInformation, 0, -1, -1, 0),
              GetParam().Result);
}

// Help has no row because its click does not end the box; HelpButtonCallsTheHandlerAndStaysOpen
// covers it.
INSTANTIATE_TEST_SUITE_P(Buttons, ButtonResult,
                         ::testing::Values(TResultRow{"Yes", mbYes, "btnYes", 6},
                                           TResultRow{"No", mbNo, "btnNo", 7},
                                           TResultRow{"OK", mbOK, "btnOK", 1},
                                           TResultRow{"Cancel", mbCancel, "btnCancel", 2},
                                           TResultRow{"Abort", mbAbort, "btnAbort", 3},
                                           TResultRow{"Retry", mbRetry, "btnRetry", 4},
                                           TResultRow{"Ignore", mbIgnore, "btnIgnore", 5},
                                           TResultRow{"All", mbAll, "btnAll", 12}),
                         [](const ::testing::TestParamInfo<TResultRow>& param) {
                             // The returned text becomes the end of the test's name, so it must be
                             // unique within the suite and made of letters, digits or underscores.
                             return param.param.Name;
                         });

// Twelve buttons are asked for and nine appear: Close, NoToAll and YesToAll get none. The order on
// screen is fixed and does not follow the set. Closing the window without pressing a button counts
// as mrCancel.
TEST_F(MessageBoxTest, AllButtonsCaptionsAndTheOnesNeverShown) {
    QStringList captions;
    WhenShown([&](TMessageBoxForm& form) {
        captions = CaptionsOf(form);
        form.close();
    });
    const TMsgDlgButtons all{mbHelp, mbAll, mbIgnore, mbRetry, mbAbort,   mbCancel,
                             mbOK,   mbNo,  mbYes,    mbClose, mbNoToAll, mbYesToAll};
    EXPECT_EQ(fBox.Execute("", "Text", {}, all, -1, 0, -1, -1, 0), mrCancel) << "the close box";
    EXPECT_EQ(captions, (QStringList{"&Yes", "&No", "OK", "Cancel", "Abort", "&Retry", "&Ignore",
                                     "&All", "&Help"}));
}

// Titles are matched to the buttons from left to right. One title for two buttons replaces the
// caption of OK, and Cancel, past the end of the list, keeps its own.
TEST_F(MessageBoxTest, ButtonTitlesReplaceCaptionsByPosition) {
    fBox.SetButtonTitles({"Go on"});
    QStringList captions;
    WhenShown([&](TMessageBoxForm& form) {
        captions = CaptionsOf(form);
        ButtonsOf(form).at(1)->click();
    });
    EXPECT_EQ(fBox.MessageDlg("Text", mtWarning, {mbOK, mbCancel}, 0), mrCancel);
    EXPECT_EQ(captions, (QStringList{"Go on", "Cancel"}));
}

// Help carries no modal result: its click runs OnHelpClick with the button as sender and the box
// stays up, so a second click on OK is needed to finish.
TEST_F(MessageBoxTest, HelpButtonCallsTheHandlerAndStaysOpen) {
    QList<QObject*> senders;
    fBox.OnHelpClick = [&](QObject* sender) { senders.append(sender); };
    bool stillOpen = false;
    QObject* helpButton = nullptr;
    WhenShown([&](TMessageBoxForm& form) {
        auto* help = form.findChild<QPushButton*>("btnHelp");
        helpButton = help;
        help->click();
        // Lets queued events run first, so that a close posted by the click would be seen by the
        // visibility check.
        QApplication::processEvents();
        stillOpen = form.isVisible();
        form.findChild<QPushButton*>("btnOK")->click();
    });
    EXPECT_EQ(fBox.MessageDlg("Text", mtInformation, {mbOK, mbHelp}, 0), mrOk);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(senders, QList<QObject*>{helpButton});
}

// An empty set passed to Execute falls back to the Buttons property, which starts as OK. Both must
// therefore be empty to get a box without buttons. The check box sits in the button panel, so
// without a panel it is not found in the form either.
TEST_F(MessageBoxTest, NoButtonsMeansNoPanelAndAnUnseenShowAgainBox) {
    fBox.SetButtons({});
    fBox.SetShowAgainBox(true);
    // The three results start with values the checks below reject, so an action that never ran
    // would fail the test.
    bool panel = true;
    int buttons = -1;
    bool box = true;
    WhenShown([&](TMessageBoxForm& form) {
        panel = form.findChild<QWidget*>("pnlButtons") != nullptr;
        buttons = static_cast<int>(form.findChildren<QPushButton*>().size());
        box = form.findChild<QCheckBox*>() != nullptr;
        form.close();
    });
    EXPECT_EQ(fBox.Execute("", "Nothing to press", {}, {}, mtCustom, 0, -1, -1, 0), mrCancel);
    EXPECT_FALSE(panel);
    EXPECT_EQ(buttons, 0);
    EXPECT_FALSE(box);
    // A check box made without a parent would be a window of its own, so the top-level widgets are
    // searched as well.
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<const QCheckBox*>(widget), nullptr) << "not shown on its own";
    }
}

// The tick is the inverse of ShowAgain: true opens the box unticked, and ticking it sets ShowAgain
// to false. The second half goes the other way and leaves through the close box, which shows that
// the state is stored however the box ends.
TEST_F(MessageBoxTest, ShowAgainBoxFollowsAndSetsShowAgain) {
    fBox.SetShowAgainBox(true);
    QString text;
    bool ticked = true;
    int panelHeight = 0;
    int boxBottom = 0;
    WhenShown([&](TMessageBoxForm& form) {
        auto* box = form.findChild<QCheckBox*>("chkShowAgain");
        ASSERT_NE(box, nullptr);
        text = box->text();
        ticked = box->isChecked();
        panelHeight = box->parentWidget()->height();
        // QRect::bottom is top + height - 1. A check box 17 high at y 40 has its bottom at 56, and
        // the panel is then 56 high, not 57.
        boxBottom = box->geometry().bottom();
        EXPECT_EQ(box->pos(), QPoint(0, 40));
        QTest::mouseClick(box, Qt::LeftButton);
        form.findChild<QPushButton*>("btnOK")->click();
    });
    fBox.ShowMessage("Done.");
    EXPECT_EQ(text, "Don't show again");
    EXPECT_FALSE(ticked);
    EXPECT_EQ(panelHeight, boxBottom) << "the panel ends at the box's last row";
    EXPECT_FALSE(fBox.ShowAgain());
    WhenShown([&](TMessageBoxForm& form) {
        auto* box = form.findChild<QCheckBox*>("chkShowAgain");
        ticked = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton);
        form.close();
    });
    // ShowAgain is a stored answer and does not hold the box back; the caller has to test it
    // before showing a message.
    fBox.ShowMessage("Shown although ShowAgain is false.");
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(fBox.ShowAgain());
}

// Call is the expected result: the button set, the message kind, with -1 when the flags name no
// known icon, and the zero-based index of the default button.
struct TFlagsRow {
    const char* Name;
    Integer Flags;
    TMessageBoxCall Call;
};

void PrintTo(const TFlagsRow& row, std::ostream* os) {
    *os << row.Name;
}

class MessageBoxFlagMap : public ::testing::TestWithParam<TFlagsRow> {};

TEST_P(MessageBoxFlagMap, GivesButtonsKindAndDefault) {
    EXPECT_EQ(MessageBoxFlags(GetParam().Flags), GetParam().Call);
}

// The flags pack separate fields, one hex digit each: buttons lowest, then icon, then default
// button. AllFields is 0x4 + 0x20 + 0x100 = 0x124 and gives Yes and No, a confirmation and index
// 1. A value unknown in one field falls back for that field alone. DefaultFourth gives 3 although
// its three buttons end at index 2, so the index is not limited to the set.
INSTANTIATE_TEST_SUITE_P(
    Flags, MessageBoxFlagMap,
    ::testing::Values(
        TFlagsRow{"Ok", MB_OK, {{mbOK}, -1, 0}},
        TFlagsRow{"OkCancel", MB_OKCANCEL, {{mbOK, mbCancel}, -1, 0}},
        TFlagsRow{"AbortRetryIgnore", MB_ABORTRETRYIGNORE, {{mbAbort, mbRetry, mbIgnore}, -1, 0}},
        TFlagsRow{"YesNoCancel", MB_YESNOCANCEL, {{mbYes, mbNo, mbCancel}, -1, 0}},
        TFlagsRow{"YesNo", MB_YESNO, {{mbYes, mbNo}, -1, 0}},
        TFlagsRow{"RetryCancel", MB_RETRYCANCEL, {{mbRetry, mbCancel}, -1, 0}},
        TFlagsRow{"UnknownButtonsGiveOk", 0x6, {{mbOK}, -1, 0}},
        TFlagsRow{"Hand", MB_ICONHAND, {{mbOK}, mtError, 0}},
        TFlagsRow{"Question", MB_ICONQUESTION, {{mbOK}, mtConfirmation, 0}},
        TFlagsRow{"Exclamation", MB_ICONEXCLAMATION, {{mbOK}, mtWarning, 0}},
        TFlagsRow{"Asterisk", MB_ICONASTERISK, {{mbOK}, mtInformation, 0}},
        TFlagsRow{"UnknownIconTakesDlgType", 0x50, {{mbOK}, -1, 0}},
        TFlagsRow{
            "DefaultFourth", MB_YESNOCANCEL | MB_DEFBUTTON4, {{mbYes, mbNo, mbCancel}, -1, 3}},
        TFlagsRow{"AllFields",
                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                  {{mbYes, mbNo}, mtConfirmation, 1}}),
    [](const ::testing::TestParamInfo<TFlagsRow>& param) { return param.param.Name; });

// Runs a whole MessageBox call from flags to return code. MB_DEFBUTTON2 puts the focus on No, and
// Return on that button then gives 7.
TEST_F(MessageBoxTest, MessageBoxShowsYesNoCancelWarnsAndFocusesTheSecond) {
    QStringList captions;
    QString focused;
    QString title;
    QImage glyph;
    WhenShown([&](TMessageBoxForm& form) {
        captions = CaptionsOf(form);
        focused = form.focusWidget() != nullptr ? form.focusWidget()->objectName() : QString();
        title = form.windowTitle();
        glyph = LabelOf(form)->Glyph.toImage();
        // A QDialog normally rejects on Escape; this box has to stay open, and the check runs
        // while the action still holds it.
        PressKey(form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible()) << "no button cancels on Escape";
        // PressKey does no focus routing, so Return is sent straight to the focused button, whose
        // click closes the box.
        PressKey(*form.focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(fBox.MessageBox("Save the changes?", "Pixmend test",
                              MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2),
              7);
    EXPECT_EQ(captions, (QStringList{"&Yes", "&No", "Cancel"}));
    EXPECT_EQ(focused, "btnNo");
    EXPECT_EQ(title, "Pixmend test");
    EXPECT_EQ(glyph, StockIcon(QStyle::SP_MessageBoxWarning, fBox.Color())) << "the warning icon";
}

struct TCloseRow {
    const char* Name;
    const char* Object; // nullptr: the close box
    Integer Returned;
};

void PrintTo(const TCloseRow& row, std::ostream* os) {
    *os << row.Name;
}

// Unlike ButtonResult, which tests Execute, these rows go through MessageBox and its flags.
class MessageBoxResult : public MessageBoxTest, public ::testing::WithParamInterface<TCloseRow> {};

TEST_P(MessageBoxResult, IsTheWindowsCode) {
    const char* object = GetParam().Object;
    WhenShown([object](TMessageBoxForm& form) {
        // Leaving by the close box returns 2, the same code as a press on Cancel.
        if (object == nullptr) {
            form.close();
        } else {
            form.findChild<QPushButton*>(object)->click();
        }
    });
    EXPECT_EQ(fBox.MessageBox("Text", MB_YESNOCANCEL), GetParam().Returned);
}

INSTANTIATE_TEST_SUITE_P(Codes, MessageBoxResult,
                         ::testing::Values(TCloseRow{"Yes", "btnYes", 6},
                                           TCloseRow{"No", "btnNo", 7},
                                           TCloseRow{"CloseBox", nullptr, 2}),
                         [](const ::testing::TestParamInfo<TCloseRow>& param) {
                             return param.param.Name;
                         });

// The empty button set given to Execute is replaced by the Buttons property, so btnAll exists
// here.
TEST_F(MessageBoxTest, AllAndTheShowMessageResult) {
    fBox.SetButtons({mbAll});
    WhenShown([](TMessageBoxForm& form) { form.findChild<QPushButton*>("btnAll")->click(); });
    EXPECT_EQ(fBox.Execute("", "Text", {}, {}, -1, 0, -1, -1, 0), mrAll);
    // The flags cannot ask for All; Execute's result 12 is what MessageBox would turn into 0.
    WhenShown([](TMessageBoxForm& form) { form.close(); });
    // ShowMessage returns 1 even when the window is closed without a press, whereas Execute
    // reports mrCancel for the same action.
    EXPECT_EQ(fBox.ShowMessage("Closed, not confirmed"), 1);
}

struct TGlyphRow {
    const char* Name;
    Integer Kind;
    // Kept as an int because -1 is not a value of the enum; the test casts it back only after
    // ruling out negatives.
    int Icon; // QStyle::StandardPixmap; -1: none
};

void PrintTo(const TGlyphRow& row, std::ostream* os) {
    *os << row.Name;
}

class KindGlyph : public MessageBoxTest, public ::testing::WithParamInterface<TGlyphRow> {};

TEST_P(KindGlyph, IsTheStockIcon) {
    QImage glyph;
    WhenShown([&](TMessageBoxForm& form) {
        glyph = LabelOf(form)->Glyph.toImage();
        form.close();
    });
    fBox.Execute("", "Text", {}, {}, GetParam().Kind, 0, -1, -1, 0);
    if (GetParam().Icon < 0) {
        EXPECT_TRUE(glyph.isNull());
        return;
    }
    EXPECT_EQ(glyph, StockIcon(static_cast<QStyle::StandardPixmap>(GetParam().Icon), fBox.Color()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindGlyph,
    ::testing::Values(TGlyphRow{"Warning", mtWarning, QStyle::SP_MessageBoxWarning},
                      TGlyphRow{"Error", mtError, QStyle::SP_MessageBoxCritical},
                      TGlyphRow{"Information", mtInformation, QStyle::SP_MessageBoxInformation},
                      TGlyphRow{"Confirmation", mtConfirmation, QStyle::SP_MessageBoxQuestion},
                      TGlyphRow{"CustomHasNone", mtCustom, -1}),
    [](const ::testing::TestParamInfo<TGlyphRow>& param) { return param.param.Name; });

// List 1 is {red, blue} and its image 1 is blue, so both indexes take part in the lookup. While
// CustomGlyph is on, the list's image replaces the stock error icon.
TEST_F(MessageBoxTest, CustomGlyphComesFromTheImageList) {
    auto list = std::make_unique<TImageListSet>();
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    list->AddList({red});
    list->AddList({red, blue});
    fBox.SetCustomGlyph(true);
    fBox.SetCustomGlyphImageList(list.get());
    fBox.SetCustomGlyphListIndex(1);
    fBox.SetCustomGlyphImageIndex(1);
    fBox.SetCustomGlyphImageIndex(-3);
    EXPECT_EQ(fBox.CustomGlyphImageIndex(), 1) << "negative indexes are ignored";
    QImage glyph;
    WhenShown([&](TMessageBoxForm& form) {
        glyph = LabelOf(form)->Glyph.toImage();
        form.close();
    });
    fBox.MessageDlg("Text", mtError, {mbOK}, 0);
    EXPECT_EQ(glyph, blue.toImage());
    list.reset();
    EXPECT_EQ(fBox.CustomGlyphImageList(), nullptr) << "a freed list is dropped";
    // CustomGlyph is still on but its list is gone: the box shows no glyph at all and does not
    // fall back to the stock error icon.
    WhenShown([&](TMessageBoxForm& form) {
        glyph = LabelOf(form)->Glyph.toImage();
        form.close();
    });
    fBox.MessageDlg("Text", mtError, {mbOK}, 0);
    EXPECT_TRUE(glyph.isNull());
}

// The fixed size changes the window but not the layout inside. Buttons are centred on the content,
// which is the larger of the label width + 10 and 80 per button + 10. With a content of 400, two
// buttons start at (400 - 160) / 2 = 120, although the window is 304 wide.
TEST_F(MessageBoxTest, FixedWidthKeepsButtonsCentredOnTheContent) {
    fBox.SetBoxWidth(300);
    fBox.SetBoxHeight(200);
    int width = 0;
    int height = 0;
    int labelWidth = 0;
    int firstLeft = 0;
    WhenShown([&](TMessageBoxForm& form) {
        width = form.width();
        height = form.height();
        labelWidth = LabelOf(form)->AutoSize().width();
        firstLeft = ButtonsOf(form).at(0)->x();
        form.close();
    });
    fBox.MessageDlg(QString(200, u'W'), mtCustom, {mbOK, mbCancel}, 0);
    EXPECT_EQ(width, 304);
    EXPECT_EQ(height, 220 - QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight))
        << "the outer height less the caption bar";
    const int content = std::max(labelWidth + 10, 2 * 80 + 10);
    // Guards the test itself: the text must be wider than the fixed width, or centring on the
    // content could not be told from centring on the box.
    EXPECT_GT(content, 300);
    EXPECT_EQ(firstLeft, (content - 160) / 2);
}

// Without fixed sizes the label decides. A label of 600 x 30 gives a width of 600 + 10 + 20 = 630
// and a height of 30 + 10 + 40 + 20 = 100, where 40 is the button row. The long first line keeps
// the label wider than the 90 that one button needs.
TEST_F(MessageBoxTest, LabelSizesTheBox) {
    int width = 0;
    int height = 0;
    QSize label;
    WhenShown([&](TMessageBoxForm& form) {
        width = form.width();
        height = form.height();
        label = LabelOf(form)->AutoSize();
        form.close();
    });
    fBox.MessageDlg(QString(60, u'M') + "\nsecond line", mtInformation, {mbOK}, 0);
    EXPECT_EQ(width, label.width() + 10 + 20);
    EXPECT_EQ(height, label.height() + 10 + 40 + 20);
}

// The rich-text mode skips Format. The pattern has a %d with a string argument and a lone percent
// sign, and either would throw EConvertError if it were formatted. The text arrives as it stands,
// split at the line break. The panel has a fixed size, so the text does not affect the width.
TEST_F(MessageBoxTest, RichTextPanelShowsTheMessageUnformatted) {
    fBox.SetHTMLViewer(true);
    QStringList lines;
    QRect panel;
    int width = 0;
    bool label = true;
    TTextParser parser = TTextParser::Plain;
    WhenShown([&](TMessageBoxForm& form) {
        auto* text = form.findChild<TvxTextScrollPanel*>("pnlText");
        ASSERT_NE(text, nullptr);
        lines = text->CurrentLines();
        panel = text->geometry();
        parser = text->Parser();
        width = form.width();
        label = LabelOf(form) != nullptr;
        const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            form.grab().save(QString::fromLocal8Bit(dir) + "/pixmend-message-box-rich.png");
        }
        form.findChild<QPushButton*>("btnOK")->click();
    });
    fBox.ShowMessageFmt("<b>%d</b> of 100%\nsecond", {QString("unused")});
    EXPECT_EQ(lines, (QStringList{"<b>%d</b> of 100%", "second"}));
    EXPECT_EQ(panel, QRect(0, 0, 450, 150));
    EXPECT_EQ(parser, TTextParser::HTML);
    EXPECT_EQ(width, 456 + 20);
    EXPECT_FALSE(label);
}

// The click on Help returns only after the inner box has closed, since the handler opens it
// modally. The lines are read after that, so a text buffer shared by both boxes would show up as
// "Help text" here.
TEST_F(MessageBoxTest, RichTextBoxOpenedFromHelpLeavesTheFirstBoxText) {
    fBox.SetHTMLViewer(true);
    fBox.OnHelpClick = [&](QObject* /*sender*/) {
        // Queued inside the handler, so it fires in the inner box's own loop, when that box is the
        // active modal widget.
        WhenShown([](TMessageBoxForm& inner) { inner.close(); });
        fBox.MessageDlg("Help text", mtInformation, {mbOK}, 0);
    };
    QStringList lines;
    WhenShown([&](TMessageBoxForm& form) {
        form.findChild<QPushButton*>("btnHelp")->click();
        lines = form.findChild<TvxTextScrollPanel*>("pnlText")->CurrentLines();
        form.close();
    });
    fBox.MessageDlg("First text", mtInformation, {mbOK, mbHelp}, 0);
    EXPECT_EQ(lines, QStringList{"First text"});
}

// The plain label runs the message through Format, and ShowMessage does so even with no arguments,
// so a literal percent sign must be doubled. No action is queued for the two failing calls: the
// exception has to come before the modal loop, or the test would hang.
TEST_F(MessageBoxTest, LabelFormatsTheMessageAndAMismatchFailsCleanly) {
    QString caption;
    WhenShown([&](TMessageBoxForm& form) {
        caption = LabelOf(form)->Caption;
        form.close();
    });
    fBox.ShowMessageFmt("%d files, %s; 100%%", {Int64{3}, QString("done")});
    EXPECT_EQ(caption, "3 files, done; 100%");
    EXPECT_THROW(fBox.ShowMessage("%s"), EConvertError);
    EXPECT_THROW(fBox.ShowMessage("100%"), EConvertError);
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<const TMessageBoxForm*>(widget), nullptr) << "the box is freed";
    }
}

struct TCaptionRow {
    const char* Name;
    const char* Given;
    const char* Title;
    const char* Shown;
};

void PrintTo(const TCaptionRow& row, std::ostream* os) {
    *os << row.Name;
}

class BoxCaption : public MessageBoxTest, public ::testing::WithParamInterface<TCaptionRow> {};

// The caption is the first that is not empty: the one given in the call, then CaptionTitle, then
// the application's name.
TEST_P(BoxCaption, ComesFromTheCallTheTitleOrTheApplication) {
    fBox.SetCaptionTitle(GetParam().Title);
    QString shown;
    WhenShown([&](TMessageBoxForm& form) {
        shown = form.windowTitle();
        form.close();
    });
    fBox.MessageBox("Text", GetParam().Given);
    EXPECT_EQ(shown, GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(Captions, BoxCaption,
                         ::testing::Values(TCaptionRow{"Given", "Given", "Title", "Given"},
                                           TCaptionRow{"Title", "", "Title", "Title"},
                                           TCaptionRow{"Application", "", "", "Pixmend"}),
                         [](const ::testing::TestParamInfo<TCaptionRow>& param) {
                             return param.param.Name;
                         });

struct THintRow {
    const char* Name;
    bool Html;
    bool ShowHints;
    const char* Label;
    // The tool tips of Yes, No and Cancel joined by commas; an empty part is a button without a
    // hint.
    const char* Buttons;
};

void PrintTo(const THintRow& row, std::ostream* os) {
    *os << row.Name;
}

class BoxHints : public MessageBoxTest, public ::testing::WithParamInterface<THintRow> {};

// One counter runs through the hints: the label takes the first entry if there is a label, then
// the buttons go on from left to right. With three hints, label and buttons need four, so Cancel
// gets none and the text is "h1,h2,". In rich-text mode there is no label and the buttons take all
// three.
TEST_P(BoxHints, TakeEntriesInOneRunningOrder) {
    fBox.SetHints({"h0", "h1", "h2"});
    fBox.SetHTMLViewer(GetParam().Html);
    fBox.SetShowHints(GetParam().ShowHints);
    QString labelHint;
    QStringList buttonHints;
    WhenShown([&](TMessageBoxForm& form) {
        // No label exists in rich-text mode, and the hint then stays empty as the row expects.
        if (const TGlyphLabel* label = LabelOf(form)) {
            labelHint = label->toolTip();
        }
        for (const QPushButton* button : ButtonsOf(form)) {
            buttonHints.append(button->toolTip());
        }
        form.close();
    });
    fBox.MessageDlg("Text", mtCustom, {mbYes, mbNo, mbCancel}, 0);
    EXPECT_EQ(labelHint, GetParam().Label);
    EXPECT_EQ(buttonHints.join(","), GetParam().Buttons);
}

INSTANTIATE_TEST_SUITE_P(
    Hints, BoxHints,
    ::testing::Values(THintRow{"LabelFirst", false, true, "h0", "h1,h2,"},
                      THintRow{"RichTextButtonsFirst", true, true, "", "h0,h1,h2"},
                      THintRow{"NotShownWhenOff", false, false, "", ",,"}),
    [](const ::testing::TestParamInfo<THintRow>& param) { return param.param.Name; });

struct TPlaceRow {
    const char* Name;
    TDlgPosition Position;
    QPoint TopLeft;
};

void PrintTo(const TPlaceRow& row, std::ostream* os) {
    *os << row.Name;
}

class DialogPlacement : public ::testing::TestWithParam<TPlaceRow> {};

// Right and bottom positions use width and height: 100 + 400 - 101 = 399 and 50 + 300 - 51 = 299.
// Centred ones round the half down: (400 - 101) / 2 gives 149, so x is 249, and (300 - 51) / 2
// gives 124, so y is 174. Custom yields the area's corner; BoxLeft and BoxTop are not known to
// this function.
TEST_P(DialogPlacement, PutsTheBoxInTheArea) {
    const QRect area(100, 50, 400, 300);
    EXPECT_EQ(PlaceDialog(area, QSize(101, 51), GetParam().Position), GetParam().TopLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Positions, DialogPlacement,
    ::testing::Values(TPlaceRow{"Custom", TDlgPosition::bpCustom, {100, 50}},
                      TPlaceRow{"TopLeft", TDlgPosition::bpTopLeft, {100, 50}},
                      TPlaceRow{"TopCenter", TDlgPosition::bpTopCenter, {249, 50}},
                      TPlaceRow{"TopRight", TDlgPosition::bpTopRight, {399, 50}},
                      TPlaceRow{"CenterLeft", TDlgPosition::bpCenterLeft, {100, 174}},
                      TPlaceRow{"Center", TDlgPosition::bpCenter, {249, 174}},
                      TPlaceRow{"CenterRight", TDlgPosition::bpCenterRight, {399, 174}},
                      TPlaceRow{"BottomLeft", TDlgPosition::bpBottomLeft, {100, 299}},
                      TPlaceRow{"BottomCenter", TDlgPosition::bpBottomCenter, {249, 299}},
                      TPlaceRow{"BottomRight", TDlgPosition::bpBottomRight, {399, 299}}),
    [](const ::testing::TestParamInfo<TPlaceRow>& param) { return param.param.Name; });

// BoxLeft and BoxTop count from the corner of the primary screen's full geometry, not from the
// part left free by task bars. On a screen that starts at 0,0 the box is at 30,40.
TEST_F(MessageBoxTest, CustomPositionIsOffsetFromTheScreen) {
    fBox.SetPosition(TDlgPosition::bpCustom);
    fBox.SetBoxLeft(30);
    fBox.SetBoxTop(40);
    QPoint where;
    WhenShown([&](TMessageBoxForm& form) {
        where = form.pos();
        form.close();
    });
    fBox.ShowMessage("Text");
    EXPECT_EQ(where, QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(30, 40));
}

// Records the sounds asked for.
class TScriptedWaves final : public TWaveList {
public:
    // Two sounds make 0 and 1 the valid indexes, which the tests with index 1 and index 2 depend
    // on.
    [[nodiscard]] Integer Count() const override { return 2; }
    void Play(Integer index) override { Played.append(index); }
    QList<Integer> Played;
};

// Played is never cleared, so an unchanged list proves that a show added nothing. The setter
// ignores -1 and keeps 1, but accepts 2; the box compares the index with Count when it opens and
// stays silent.
TEST_F(MessageBoxTest, PlaysTheChosenSoundOnlyWhenItExists) {
    auto waves = std::make_unique<TScriptedWaves>();
    fBox.SetWaveList(waves.get());
    fBox.SetWaveIndex(1);
    auto show = [&] {
        WhenShown([](TMessageBoxForm& form) { form.close(); });
        fBox.ShowMessage("Text");
    };
    show();
    EXPECT_TRUE(waves->Played.isEmpty()) << "PlayWave is off";
    fBox.SetPlayWave(true);
    show();
    EXPECT_EQ(waves->Played, QList<Integer>{1});
    fBox.SetWaveIndex(-1);
    EXPECT_EQ(fBox.WaveIndex(), 1);
    fBox.SetWaveIndex(2);
    show();
    EXPECT_EQ(waves->Played, QList<Integer>{1}) << "an index past the list plays nothing";
    // The box does not own the list. Once the list is freed, the box must forget it and still
    // open, even with PlayWave on.
    waves.reset();
    show();
    EXPECT_EQ(fBox.WaveList(), nullptr);
}

// The wave list plays its file through the sound output as the box opens, before the box is
// shown; the bell rings only where no file can be played.
TEST_F(MessageBoxTest, WaveListPlaysItsFileAsTheBoxOpens) {
    TScriptedPlatform platform;
    TWaveList waves;
    waves.SetFiles({"/sounds/ding.wav", "/sounds/missing.wav"});
    platform.Sound->Unplayable = {"/sounds/missing.wav"};
    QList<bool> boxShownAtPlay;
    platform.Sound->OnPlay = [&](const QString&) {
        // No modal widget exists yet when the sound is asked for, so each entry is false as long
        // as the sound comes before the box.
        boxShownAtPlay.append(QApplication::activeModalWidget() != nullptr);
    };
    fBox.SetWaveList(&waves);
    fBox.SetPlayWave(true);
    QStringList playedWhenShown;
    auto show = [&] {
        WhenShown([&](TMessageBoxForm& form) {
            // A copy taken while the box is up, so it holds what was played by then. The record
            // keeps growing, which is why the second show expects "ding.wav" followed by the bell.
            playedWhenShown = platform.Sound->Played;
            form.close();
        });
        fBox.ShowMessage("Text");
    };
    show();
    EXPECT_EQ(playedWhenShown, QStringList{"/sounds/ding.wav"});
    EXPECT_EQ(boxShownAtPlay, QList<bool>{false});

    fBox.SetWaveIndex(1);
    show();
    EXPECT_EQ(playedWhenShown, (QStringList{"/sounds/ding.wav", "bell"}))
        << "a file that cannot be played rings the bell";

    // Called directly, past the box's own check against Count that keeps a bad index silent. The
    // list itself answers an index without a file with the bell.
    waves.Play(5);
    EXPECT_EQ(platform.Sound->Played.last(), "bell") << "no file at that index";
}

// The real sound output must report the failure through its return value instead of throwing,
// since that is what lets a caller fall back to the bell.
TEST(DesktopSound, CannotPlayAFileThatIsNotThere) {
    const TPlatform desktop = TPlatform::Desktop();
    EXPECT_FALSE(desktop.Sound->PlayWaveFile(QStringLiteral("/nonexistent/ding.wav")));
}

// Freeing a box clears the reference even if it points to another one: here the first goes, the
// second is still alive, and the result is null all the same.
TEST(MessageBoxStyleReference, IsTheLastMadeUntilAnyIsFreed) {
    auto first = std::make_unique<TvxMessageBoxDlg>();
    EXPECT_EQ(MessageBoxStyle(), first.get());
    auto second = std::make_unique<TvxMessageBoxDlg>();
    EXPECT_EQ(MessageBoxStyle(), second.get());
    first.reset();
    EXPECT_EQ(MessageBoxStyle(), nullptr);
}

// Other tests lean on these values, such as the OK button that ShowMessage offers and the centred
// position that must be changed before BoxLeft and BoxTop count.
TEST(MessageBoxDefaults, AreTheDocumentedOnes) {
    TvxMessageBoxDlg box;
    EXPECT_EQ(box.Buttons(), TMsgDlgButtons{mbOK});
    EXPECT_EQ(box.DlgType(), mtCustom);
    EXPECT_EQ(box.Position(), TDlgPosition::bpCenter);
    EXPECT_EQ(box.RelatePos(), TDlgPosRel::brScreen);
    EXPECT_EQ(box.Colors(), 32);
    EXPECT_TRUE(box.ShowAgain());
    EXPECT_FALSE(box.ShowAgainBox());
    EXPECT_FALSE(box.HTMLViewer());
    EXPECT_EQ(box.Color(), QApplication::palette().color(QPalette::Button));
}

// The count runs 1 for setting the list, 2 for a change inside it, 3 for clearing it. The next
// AddList adds nothing because the connection to the old list is gone, and hints and font bring it
// to 5.
TEST(MessageBoxChanges, AreAnnouncedForSharedProperties) {
    TvxMessageBoxDlg box;
    int changes = 0;
    QObject::connect(&box, &TvxMessageBoxDlg::Changed, [&] { ++changes; });
    TImageListSet list;
    box.SetCustomGlyphImageList(&list);
    EXPECT_EQ(changes, 1);
    list.AddList({});
    EXPECT_EQ(changes, 2) << "through the list";
    box.SetCustomGlyphImageList(nullptr);
    list.AddList({});
    EXPECT_EQ(changes, 3) << "the old list is no longer heard";
    box.SetHints({"x"});
    box.SetMessageFont(QFont());
    EXPECT_EQ(changes, 5);
}

struct TFormatRow {
    const char* Name;
    const char* Pattern;
    TFormatArgs Args;
    const char* Text; // nullptr: EConvertError
};

void PrintTo(const TFormatRow& row, std::ostream* os) {
    *os << row.Name;
}

class FormatText : public ::testing::TestWithParam<TFormatRow> {};

TEST_P(FormatText, FollowsTheFormatRules) {
    const TFormatRow& row = GetParam();
    if (row.Text == nullptr) {
        EXPECT_THROW(Format(row.Pattern, row.Args), EConvertError);
    } else {
        EXPECT_EQ(Format(row.Pattern, row.Args), QString::fromUtf8(row.Text));
    }
}

// A width pads but never cuts, so "long" survives %3s, while a precision cuts strings and pads
// integers with zeros after the sign: -5 with %.4d is -0005. Floats get two decimals by default.
// An explicit index moves the counter: after %0:s a plain %s takes argument 1, giving "b a b".
// Types are strict, so an integer for %f throws, as do missing arguments and a negative number for
// %u.
INSTANTIATE_TEST_SUITE_P(
    Format, FormatText,
    ::testing::Values(
        TFormatRow{"NoSpecifiers", "plain text", {Int64{0}}, "plain text"},
        TFormatRow{"Integers",
                   "%d %u %x %.4d",
                   {Int64{-12}, Int64{7}, Int64{255}, Int64{-5}},
                   "-12 7 FF -0005"},
        TFormatRow{"WidthAndLeft",
                   "[%5d][%-5s][%3s]",
                   {Int64{42}, QString("ab"), QString("long")},
                   "[   42][ab   ][long]"},
        TFormatRow{"StringPrecisionCuts", "%.2s", {QString("abc")}, "ab"},
        TFormatRow{"Floats", "%f %.1f %n", {1.5, 2.75, 1234567.891}, "1.50 2.8 1,234,567.89"},
        TFormatRow{"Index", "%1:s %0:s %s", {QString("a"), QString("b")}, "b a b"},
        TFormatRow{"Percent", "100%%", {}, "100%"},
        TFormatRow{"ExtraArgumentsIgnored", "%d", {Int64{1}, Int64{2}}, "1"},
        TFormatRow{"StringForInteger", "%d", {QString("x")}, nullptr},
        TFormatRow{"IntegerForString", "%s", {Int64{0}}, nullptr},
        TFormatRow{"IntegerForFloat", "%f", {Int64{0}}, nullptr},
        TFormatRow{"NegativeUnsigned", "%u", {Int64{-1}}, nullptr},
        TFormatRow{"MissingArgument", "%d %d", {Int64{0}}, nullptr},
        TFormatRow{"LonePercentAtEnd", "100%", {Int64{0}}, nullptr},
        TFormatRow{"UnknownType", "%q", {Int64{0}}, nullptr}),
    [](const ::testing::TestParamInfo<TFormatRow>& param) { return param.param.Name; });

// The width is limited to 100000 rather than rejected, so one digit comes back padded to exactly
// that length.
TEST(FormatWidth, IsCappedSoAHugeOneCannotExhaustMemory) {
    EXPECT_EQ(Format("%999999999d", {Int64{1}}).size(), 100000);
}

} // namespace
} // namespace pixmend::test
