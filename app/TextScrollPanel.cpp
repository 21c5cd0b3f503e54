// The scrolling rich-text panel: scroll ranges from the measured text, the bars, the keys and
// drawing at the scroll offset.
#include "app/TextScrollPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace pixmend {

namespace {

// The step for a line: -1 stands for 2.
Int64 LineStep(Integer step) {
    return step == -1 ? 2 : step;
}

// Translates Qt's slider actions into scroll codes. SliderNoAction lands in the default branch as
// EndScroll, for which ScrolledOffset asks for no movement.
std::optional<TScrollCode> CodeOfAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        return TScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd:
        return TScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub:
        return TScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd:
        return TScrollCode::PageDown;
    case QAbstractSlider::SliderMove:
        return TScrollCode::Track;
    case QAbstractSlider::SliderToMinimum:
        return TScrollCode::Top;
    case QAbstractSlider::SliderToMaximum:
        return TScrollCode::Bottom;
    default:
        return TScrollCode::EndScroll;
    }
}

// The new offset for a scroll request, kept within [-maximum, 0].
Integer ScrolledOffset(TScrollCode code, Integer offset, Int64 step, Int64 page, Integer maximum,
                       Integer position) {
    // Offsets are the negative of a bar position, so scrolling up adds and scrolling down
    // subtracts. The sum is formed in 64 bits so that an extreme offset or step cannot overflow
    // before the clamp.
    Int64 wanted = offset;
    switch (code) {
    case TScrollCode::LineUp:
        wanted = Int64{offset} + step;
        break;
    case TScrollCode::LineDown:
        wanted = Int64{offset} - step;
        break;
    case TScrollCode::PageUp:
        wanted = Int64{offset} + page;
        break;
    case TScrollCode::PageDown:
        wanted = Int64{offset} - page;
        break;
    case TScrollCode::Track:
        // A bar position of 40 draws the text 40 pixels higher, at offset -40.
        wanted = -Int64{position};
        break;
    default:
        break;
    }
    // With maximum 100, page 50 and offset -95, PageDown wants -145 and gets -100, while PageUp
    // gets -45. A maximum of 0 pins the offset at 0.
    return static_cast<Integer>(std::clamp<Int64>(wanted, -Int64{maximum}, 0));
}

} // namespace

TvxTextScrollPanel::TvxTextScrollPanel(QWidget* aOwner)
    : TTextCustomPanel(aOwner), FVScroll(new QScrollBar(Qt::Vertical, this)),
      FHScroll(new QScrollBar(Qt::Horizontal, this)) {
    setFocusPolicy(Qt::ClickFocus);
    // The horizontal bar takes no room and cannot be seen: word wrap fits the text instead.
    FHScroll->setFocusPolicy(Qt::NoFocus);
    FHScroll->resize(FHScroll->width(), 0);
    // The bar never takes the focus, so the keys reach the panel's own handlers.
    FVScroll->setFocusPolicy(Qt::NoFocus);
    // The layout and measuring code reads the thickness back from FVScroll->width(), so it has to
    // be set here, before the first layout.
    FVScroll->resize(kVertBarWidth, FVScroll->height());
    FVScroll->setRange(0, 0);
    FHScroll->setRange(0, 0);
    // Only user actions, or triggerAction, emit actionTriggered. MeasureText and Scroll can
    // therefore call setValue without coming back through BarAction.
    connect(FVScroll, &QAbstractSlider::actionTriggered, this,
            [this](int action) { BarAction(FVScroll, action, true); });
    connect(FHScroll, &QAbstractSlider::actionTriggered, this,
            [this](int action) { BarAction(FHScroll, action, false); });
}

TvxTextScrollPanel::~TvxTextScrollPanel() = default;

QRect TvxTextScrollPanel::GetClientRect() const {
    return rect();
}

// Only the repaint after a scroll uses this rectangle; measuring and painting derive their own
// areas.
QRect TvxTextScrollPanel::TextArea() const {
    const Integer e = BevelExtent();
    return GetClientRect().adjusted(e, e, -FVScroll->width() - e, -FHScroll->height() - e);
}

void TvxTextScrollPanel::AlignControls() {
    TTextCustomPanel::AlignControls();
    const Integer e = BevelExtent();
    // The bar keeps its width and sits inside the bevel: in a panel 200 wide with bevel 2 and bar
    // width 18 it starts at x = 180. A panel too low for the bar gives height 0 instead of a
    // negative one.
    FVScroll->setGeometry(width() - FVScroll->width() - e, e, FVScroll->width(),
                          std::max(0, height() - FHScroll->height() - 2 * e));
    FHScroll->setGeometry(e, height() - FHScroll->height() - e,
                          std::max(0, width() - FVScroll->width() - 2 * e), FHScroll->height());
    // The panel's size decides both the wrapping and the scroll range, so each layout measures
    // anew, after the bars have their final place.
    MeasureText();
}

void TvxTextScrollPanel::MeasureText() {
    const Integer e = BevelExtent();
    // Measured at the width the text is drawn at, so that wrapping and height agree.
    const QRect area = GetClientRect().adjusted(e, 0, -FVScroll->width() - e, -FHScroll->height());
    FTextSize = Parsed().Measure(area, WordWrap(), font(), Alignment());
    const Int64 bottom = Int64{FTextSize.y()} + FTextSize.height();
    const Int64 right = Int64{FTextSize.x()} + FTextSize.width();
    // The range is the part of the text that does not fit: text ending at 500 in a panel 300 high,
    // with bevel 2 and a flat horizontal bar, gives 500 - 300 + 0 + 4 = 204. Text that fits gives
    // 0.
    const auto vmax = static_cast<Integer>(
        std::clamp<Int64>(bottom - height() + FHScroll->height() + 2 * Int64{e}, 0, INT32_MAX));
    const auto hmax =
        static_cast<Integer>(std::clamp<Int64>(right - width() + FVScroll->width(), 0, INT32_MAX));
    FVScroll->setRange(0, vmax);
    // The default step of -1 becomes 2 here, and a step of 0 or below -1 becomes 1. Line scrolling
    // itself takes its step from LineStep in VScrollEvent, not from the bar.
    FVScroll->setSingleStep(static_cast<int>(std::max<Int64>(1, LineStep(FScrollStep.Y))));
    FVScroll->setPageStep(std::max(1, height()));
    FHScroll->setRange(0, hmax);
    // An offset beyond a shrunken range would leave the text out of sight.
    FPos.Y = std::max(FPos.Y, -vmax);
    FPos.X = std::max(FPos.X, -hmax);
    // FPos is the authority and the bar follows it. The value is written after the range because
    // setValue bounds it to the range in force.
    FVScroll->setValue(-FPos.Y);
    FHScroll->setValue(-FPos.X);
}

void TvxTextScrollPanel::TextChanged() {
    // The parsed text must be replaced first, since MeasureText measures what Parsed() holds.
    Parsed().SetText(ParseText(Parser(), CurrentLines()));
    MeasureText();
    update();
}

void TvxTextScrollPanel::PaintText(QPainter& painter, const QRect& rect) {
    const QRect area = rect.adjusted(0, 0, -FVScroll->width(), -FHScroll->height());
    RenderText(painter, area, QPoint(FPos.X, FPos.Y));
}

// Moves the offset and hands the resulting bar position back even when nothing moved, so the
// caller can put the bar where the text is. Only a real change costs a repaint, so pushing against
// the end of the range draws nothing.
void TvxTextScrollPanel::VScrollEvent(TScrollCode code, Integer& position) {
    const Integer old = FPos.Y;
    FPos.Y =
        ScrolledOffset(code, old, LineStep(FScrollStep.Y), height(), FVScroll->maximum(), position);
    position = -FPos.Y;
    if (FPos.Y != old) {
        update(TextArea());
    }
}

void TvxTextScrollPanel::HScrollEvent(TScrollCode code, Integer& position) {
    const Integer old = FPos.X;
    FPos.X =
        ScrolledOffset(code, old, LineStep(FScrollStep.X), width(), FHScroll->maximum(), position);
    position = -FPos.X;
    if (FPos.X != old) {
        update(TextArea());
    }
}

void TvxTextScrollPanel::BarAction(QScrollBar* bar, int action, bool vertical) {
    // While actionTriggered runs, Qt has already moved the slider position but not yet the value,
    // so the requested place is found here and not in value().
    Integer position = bar->sliderPosition();
    const TScrollCode code = CodeOfAction(action).value_or(TScrollCode::EndScroll);
    if (vertical) {
        VScrollEvent(code, position);
    } else {
        HScrollEvent(code, position);
    }
    // Qt takes the slider position over as the value once the signal returns, so this replaces
    // Qt's own step with the panel's.
    bar->setSliderPosition(position);
}

void TvxTextScrollPanel::Scroll(QScrollBar* bar, TScrollCode code, bool vertical) {
    // A key press has no pending slider move, so the settled value is the starting point.
    Integer position = bar->value();
    if (vertical) {
        VScrollEvent(code, position);
    } else {
        HScrollEvent(code, position);
    }
    bar->setValue(position);
}

void TvxTextScrollPanel::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    TTextCustomPanel::mousePressEvent(event);
}

namespace {

// Both key handlers ask this function, which keeps the keys swallowed on press the same as those
// acted on at release.
std::optional<TScrollCode> CodeOfKey(int key) {
    switch (key) {
    case Qt::Key_PageUp:
        return TScrollCode::PageUp;
    case Qt::Key_PageDown:
        return TScrollCode::PageDown;
    case Qt::Key_Up:
        return TScrollCode::LineUp;
    case Qt::Key_Down:
        return TScrollCode::LineDown;
    default:
        return std::nullopt;
    }
}

} // namespace

void TvxTextScrollPanel::keyPressEvent(QKeyEvent* event) {
    // The scroll keys act when released; their presses stop here.
    if (CodeOfKey(event->key()).has_value()) {
        event->accept();
        return;
    }
    TTextCustomPanel::keyPressEvent(event);
}

void TvxTextScrollPanel::keyReleaseEvent(QKeyEvent* event) {
    TTextCustomPanel::keyReleaseEvent(event);
    const auto code = CodeOfKey(event->key());
    // A held key scrolls once.
    if (!code.has_value() || event->isAutoRepeat()) {
        // Auto-repeat sends releases as well; only the final one has isAutoRepeat() false and gets
        // past this test.
        return;
    }
    event->accept();
    Scroll(FVScroll, *code, true);
}

} // namespace pixmend
