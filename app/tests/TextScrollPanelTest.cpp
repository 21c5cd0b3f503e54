// The scrolling text panel: scroll ranges, keys, bar requests, drawing at the offset, focus,
// text sources and links.
#include "AppTestSupport.h"

#include "app/TextScrollPanel.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace pixmend::test {
namespace {

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
public:
    int Count = 0;

protected:
    // Sees the events of a widget on which this object was installed as a filter, before the
    // widget itself handles them.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++Count;
        }
        // False passes the event on, so the watched widget still paints as usual.
        return false;
    }
};

QStringList ManyLines(int count) {
    QStringList lines;
    for (int k = 0; k < count; ++k) {
        // The trailing break puts each entry on a row of its own, so the text's height grows with
        // count.
        lines.append(QStringLiteral("Line %1 of the text<br>").arg(k));
    }
    return lines;
}

// Sends a release with no press before it, straight to the widget and without regard to focus.
// That is enough because the panel scrolls on key release.
void ReleaseKey(QWidget& widget, int key, bool autoRepeat = false) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
    QApplication::sendEvent(&widget, &release);
}

// A 450 x 150 panel with the single lowered bevel and the markup parser, as the message box
// makes it, shown on its own.
class ScrollPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fPanel = std::make_unique<TvxTextScrollPanel>();
        // The one-pixel bevel on each side is what the tests take off when they expect 148 visible
        // rows out of 150.
        fPanel->SetBevel({TPanelBevel::TStyle::Lowered, 1});
        fPanel->SetParser(TTextParser::HTML);
        fPanel->resize(450, 150);
        fPanel->show();
        // A window that is not yet exposed gets no paint events, so the paint counts rely on this
        // wait. When it fails, GoogleTest does not run the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(fPanel.get()));
    }

    // Paint events received while action runs and the queue empties.
    int PaintsDuring(const std::function<void()>& action) {
        // Delivers paints still pending from earlier calls first, so they are not counted against
        // the action.
        QApplication::processEvents();
        TPaintCounter counter;
        fPanel->installEventFilter(&counter);
        action();
        // A widget's update() merely posts its paint. Running the queue while the counter is still
        // installed lets such paints be counted.
        QApplication::processEvents();
        fPanel->removeEventFilter(&counter);
        return counter.Count;
    }

    [[nodiscard]] Integer Maximum() const { return fPanel->VScroll()->maximum(); }
    // Zero at the top and negative once scrolled down: the offset is minus the scroll bar's value.
    [[nodiscard]] Integer OffsetY() const { return fPanel->Pos().Y; }

    std::unique_ptr<TvxTextScrollPanel> fPanel;
};

TEST_F(ScrollPanelTest, ShortTextNeitherScrollsNorRepaints) {
    fPanel->SetLines({"A short <b>message</b>."});
    EXPECT_EQ(Maximum(), 0);
    const int paints = PaintsDuring([&] {
        // With a maximum of 0 there is nowhere to go in either direction, and a key that moves
        // nothing must not cause a repaint either.
        for (const int key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_PageUp}) {
            ReleaseKey(*fPanel, key);
            EXPECT_EQ(OffsetY(), 0);
        }
    });
    EXPECT_EQ(paints, 0);
    // The control for the zero above: a change that does need a paint has to raise the count, or a
    // counter that never fires would pass the test.
    EXPECT_GT(PaintsDuring([&] { fPanel->SetLines(ManyLines(40)); }), 0) << "the counter works";
}

TEST_F(ScrollPanelTest, MaximumIsTheTextBelowTheVisibleArea) {
    fPanel->SetLines(ManyLines(100));
    const int visible = 150 - 2; // inside the bevel
    // The range ends where the last row of text meets the lower bevel, so it is the text height
    // less the 148 visible rows, not less the full 150.
    EXPECT_EQ(Maximum(), fPanel->TextSize().height() - visible);
    EXPECT_GT(Maximum(), 1000);
    EXPECT_EQ(fPanel->HScroll()->maximum(), 0) << "word wrap fits the width";
    // The bar is 18 pixels wide and stands inside the right bevel: x = 450 - 18 - 1 = 431, from
    // row 1 over 148 rows.
    EXPECT_EQ(fPanel->VScroll()->geometry(), QRect(450 - 18 - 1, 1, 18, 148));
    EXPECT_EQ(fPanel->HScroll()->height(), 0);
}

TEST_F(ScrollPanelTest, PageDownMovesByThePanelHeightUpToTheMaximum) {
    fPanel->SetLines(ManyLines(100));
    ReleaseKey(*fPanel, Qt::Key_PageDown);
    // A page is the full panel height of 150, not the 148 visible rows, so two rows are passed
    // over between pages.
    EXPECT_EQ(OffsetY(), -150);
    ReleaseKey(*fPanel, Qt::Key_PageDown);
    EXPECT_EQ(OffsetY(), -300);
    // Asks for another 3000 pixels, far more than is left, to reach the lower limit.
    for (int k = 0; k < 20; ++k) {
        ReleaseKey(*fPanel, Qt::Key_PageDown);
    }
    EXPECT_EQ(OffsetY(), -Maximum());
    EXPECT_EQ(fPanel->VScroll()->value(), Maximum()) << "the bar shows the offset";
    ReleaseKey(*fPanel, Qt::Key_PageUp);
    // Counting back starts from the limited offset. If the surplus of the earlier page-downs were
    // remembered, this first page up would not move the text.
    EXPECT_EQ(OffsetY(), -Maximum() + 150);
    for (int k = 0; k < 20; ++k) {
        ReleaseKey(*fPanel, Qt::Key_PageUp);
    }
    EXPECT_EQ(OffsetY(), 0);
}

struct TStepRow {
    const char* Name;
    // Step size handed to SetScrollY. -1 stands for the default, which moves by 2 pixels.
    Integer ScrollY;
    Integer Moved;
};

void PrintTo(const TStepRow& row, std::ostream* os) {
    *os << row.Name;
}

class ScrollStep : public ScrollPanelTest, public ::testing::WithParamInterface<TStepRow> {};

TEST_P(ScrollStep, ArrowKeysMoveOneStepPerRelease) {
    fPanel->SetLines(ManyLines(100));
    // A new panel already holds -1, so the first row tests the default although it sets the same
    // value again.
    EXPECT_EQ(fPanel->ScrollY(), -1);
    fPanel->SetScrollY(GetParam().ScrollY);
    const Integer step = GetParam().Moved;
    ReleaseKey(*fPanel, Qt::Key_Down);
    EXPECT_EQ(OffsetY(), -step);
    // A held key repeats its release; it still scrolls once.
    ReleaseKey(*fPanel, Qt::Key_Down, true);
    ReleaseKey(*fPanel, Qt::Key_Down, true);
    // Two auto-repeated releases and this real one together add a single step, giving -2 * step.
    // Had the repeats counted, the offset would be -4 * step.
    ReleaseKey(*fPanel, Qt::Key_Down);
    EXPECT_EQ(OffsetY(), -2 * step);
    ReleaseKey(*fPanel, Qt::Key_Up);
    EXPECT_EQ(OffsetY(), -step);
    ReleaseKey(*fPanel, Qt::Key_Up);
    // One release more than is needed to reach the top; the offset stays at 0 and does not turn
    // positive.
    ReleaseKey(*fPanel, Qt::Key_Up);
    EXPECT_EQ(OffsetY(), 0) << "no scrolling above the start";
    ReleaseKey(*fPanel, Qt::Key_Home);
    ReleaseKey(*fPanel, Qt::Key_End);
    EXPECT_EQ(OffsetY(), 0) << "other keys do not scroll";
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollStep,
                         ::testing::Values(TStepRow{"DefaultIsTwoPixels", -1, 2},
                                           TStepRow{"TenPixels", 10, 10}),
                         [](const ::testing::TestParamInfo<TStepRow>& param) {
                             return param.param.Name;
                         });

struct TBarRow {
    const char* Name;
    QAbstractSlider::SliderAction Action;
    // The offset expected after the action, which is also the negated bar value. The test brings
    // the panel to -300 first.
    Integer Offset; // from -300
};

void PrintTo(const TBarRow& row, std::ostream* os) {
    *os << row.Name;
}

class BarRequest : public ScrollPanelTest, public ::testing::WithParamInterface<TBarRow> {};

TEST_P(BarRequest, MovesTheOffsetAndTheBarTogether) {
    fPanel->SetLines(ManyLines(100));
    // 7 is neither the default step nor a page, so a line action that ignored ScrollY would show.
    fPanel->SetScrollY(7);
    fPanel->VScroll()->setSliderPosition(300);
    ASSERT_EQ(OffsetY(), -300);
    // The same entry point QScrollBar uses when its arrows or trough are clicked, so no mouse
    // positions inside the bar are needed.
    fPanel->VScroll()->triggerAction(GetParam().Action);
    EXPECT_EQ(OffsetY(), GetParam().Offset);
    // For the top and bottom rows this shows that the bar itself returns to 300 and does not stay
    // at the end the action asked for.
    EXPECT_EQ(fPanel->VScroll()->value(), -GetParam().Offset);
}

// From 300, a line moves by the ScrollY of 7, to 293 or 307, and a page by the panel height of
// 150, to 150 or 450.
INSTANTIATE_TEST_SUITE_P(
    Bar, BarRequest,
    ::testing::Values(TBarRow{"LineUp", QAbstractSlider::SliderSingleStepSub, -293},
                      TBarRow{"LineDown", QAbstractSlider::SliderSingleStepAdd, -307},
                      TBarRow{"PageUp", QAbstractSlider::SliderPageStepSub, -150},
                      TBarRow{"PageDown", QAbstractSlider::SliderPageStepAdd, -450},
                      TBarRow{"TopLeavesTheOffset", QAbstractSlider::SliderToMinimum, -300},
                      TBarRow{"BottomLeavesTheOffset", QAbstractSlider::SliderToMaximum, -300}),
    [](const ::testing::TestParamInfo<TBarRow>& param) { return param.param.Name; });

TEST_F(ScrollPanelTest, DraggedThumbShowsTheTextFromThatPixel) {
    fPanel->SetLines(ManyLines(100));
    // Taken at offset 0 as the reference for the shifted picture.
    const QImage top = fPanel->grab().toImage();
    fPanel->VScroll()->setSliderPosition(40);
    EXPECT_EQ(OffsetY(), -40);
    const QImage moved = fPanel->grab().toImage();
    // The picture is saved if the environment names a folder. This serves viewing by eye and has
    // no effect on the checks.
    const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        moved.save(QString::fromLocal8Bit(dir) + "/pixmend-text-scroll-panel.png");
    }
    // Inside the bevel and left of the bar, row y now shows what row y + 40 showed.
    const int textRight = 450 - 1 - 18;
    int differing = 0;
    // Row 0 and row 149 are bevel and do not move with the text. The bound keeps y + 40 at 148 or
    // less, so rows 1 to 108 are compared with rows 41 to 148.
    for (int y = 1; y + 40 < 149; ++y) {
        for (int x = 1; x < textRight; ++x) {
            differing += moved.pixel(x, y) != top.pixel(x, y + 40) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    // Without this, two blank or identical pictures would pass the comparison above.
    EXPECT_NE(moved, top) << "the picture moved";
}

TEST_F(ScrollPanelTest, ShorterNewTextBringsTheOffsetIntoItsRange) {
    fPanel->SetLines(ManyLines(100));
    fPanel->VScroll()->setSliderPosition(Maximum());
    fPanel->SetLines(ManyLines(15));
    // Fifteen lines must still be taller than the panel. Otherwise the limit would be 0 and the
    // test could not tell limiting the offset from resetting it.
    ASSERT_GT(Maximum(), 0);
    EXPECT_EQ(OffsetY(), -Maximum());
    EXPECT_EQ(fPanel->VScroll()->value(), Maximum());
    fPanel->VScroll()->setSliderPosition(5);
    fPanel->SetLines(ManyLines(100));
    EXPECT_EQ(OffsetY(), -5) << "a new text keeps an offset that is still in range";
    // A text that fits has the range 0, which brings even the small offset of 5 back to the top.
    fPanel->SetLines({"short"});
    EXPECT_EQ(OffsetY(), 0);
}

TEST_F(ScrollPanelTest, ContainerItemIsTheTextWhileSet) {
    auto container = std::make_unique<TTextContainer>();
    container->AddItem({"first"});
    container->AddItem(ManyLines(100));
    fPanel->SetLines({"own"});
    // The container's item 0 takes the place of the panel's own lines without deleting them. The
    // panel gets a plain pointer and the test keeps ownership.
    fPanel->SetTextContainer(container.get());
    EXPECT_EQ(fPanel->CurrentLines(), QStringList{"first"});
    EXPECT_EQ(Maximum(), 0);
    fPanel->SetTextIndex(1);
    EXPECT_GT(Maximum(), 1000);
    // Nothing is called on the panel here: the container has to tell it about the change so that
    // the range is measured anew.
    container->SetItem(1, {"changed"});
    EXPECT_EQ(Maximum(), 0) << "a change of the item is measured";
    // Destroying the container while it is still set must detach it from the panel, which then
    // shows its own lines again and holds a null pointer.
    container.reset();
    EXPECT_EQ(fPanel->CurrentLines(), QStringList{"own"});
    EXPECT_EQ(fPanel->TextContainer(), nullptr);
}

TEST(ScrollPanelFocus, ClickGivesTheKeysToThePanel) {
    QWidget window;
    // The field and the panel are children of the window, which deletes them when it goes out of
    // scope.
    auto* edit = new QLineEdit(&window);
    auto* panel = new TvxTextScrollPanel(&window);
    panel->SetLines(ManyLines(100));
    panel->setMinimumSize(450, 150);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(panel);
    window.show();
    QApplication::setActiveWindow(&window);
    // Keyboard focus counts only in the active window. Without this wait the hasFocus checks could
    // fail for reasons outside the panel.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(panel->Pos().Y, 0) << "the keys go to the focused field";
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_TRUE(panel->hasFocus());
    // The key goes to whichever widget holds the focus now, so the scroll by the default 2 pixels
    // proves that the click moved it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(panel->Pos().Y, -2);
}

TEST_F(ScrollPanelTest, LinkClickIsReportedAndNothingElse) {
    fPanel->SetLines({"<a href=\"http://example.org/\">link link link link link</a>"});
    QStringList clicked;
    fPanel->OnLinkClick = [&](TTextCustomPanel& sender, const QString& href) {
        EXPECT_EQ(&sender, fPanel.get());
        clicked.append(href);
    };
    // Paints at once, so the text has been drawn before the clicks arrive.
    fPanel->repaint();
    QTest::mouseClick(fPanel.get(), Qt::LeftButton, {}, QPoint(8, 6));
    // Well below the single line of text, so this click hits no link. The list must hold the one
    // address from the first click.
    QTest::mouseClick(fPanel.get(), Qt::LeftButton, {}, QPoint(8, 120));
    EXPECT_EQ(clicked, QStringList{"http://example.org/"});
}

} // namespace
} // namespace pixmend::test
