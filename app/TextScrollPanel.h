// A rich-text panel that the user scrolls vertically with its scroll bar, the arrow keys and
// the page keys.
#pragma once

#include "app/TextPanel.h"
#include "base/Types.h"

#include <QRect>

class QScrollBar;

namespace pixmend {

// What a scroll bar asks of its owner.
enum class TScrollCode {
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    Position,
    Track,
    Top,
    Bottom,
    EndScroll
};

enum class TMemoScrollBarKind { skHorizontal, skVertical, skBoth, skAuto, skNone };

class TvxTextScrollPanel : public TTextCustomPanel {
    Q_OBJECT
public:
    static constexpr Integer kVertBarWidth = 18;

    explicit TvxTextScrollPanel(QWidget* aOwner = nullptr);
    ~TvxTextScrollPanel() override;

    // Line steps in pixels; -1 stands for 2.
    [[nodiscard]] Integer ScrollX() const { return FScrollStep.X; }
    void SetScrollX(Integer step) { FScrollStep.X = step; }
    [[nodiscard]] Integer ScrollY() const { return FScrollStep.Y; }
    void SetScrollY(Integer step) { FScrollStep.Y = step; }
    // Kept for callers: the vertical bar is always shown and the horizontal one never.
    TMemoScrollBarKind ScrollBars = TMemoScrollBarKind::skBoth;

    // The offset at which the text is drawn: X in [-horizontal maximum, 0], Y in
    // [-vertical maximum, 0]; (0, 0) shows the start of the text.
    [[nodiscard]] TPoint Pos() const { return FPos; }
    // The rectangle the parsed text needs, as last measured.
    [[nodiscard]] const QRect& TextSize() const { return FTextSize; }
    [[nodiscard]] QScrollBar* VScroll() const { return FVScroll; }
    [[nodiscard]] QScrollBar* HScroll() const { return FHScroll; }

    // The bars' scroll requests; position is the one the bar shows, handed back updated.
    void VScrollEvent(TScrollCode code, Integer& position);
    void HScrollEvent(TScrollCode code, Integer& position);

protected:
    [[nodiscard]] QRect GetClientRect() const override;
    void AlignControls() override;
    void PaintText(QPainter& painter, const QRect& rect) override;
    void TextChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void MeasureText();
    // The area the text is drawn in: inside the bevel, left of and above the bars.
    [[nodiscard]] QRect TextArea() const;
    void BarAction(QScrollBar* bar, int action, bool vertical);
    void Scroll(QScrollBar* bar, TScrollCode code, bool vertical);

    TPoint FScrollStep{-1, -1};
    TPoint FPos;
    QScrollBar* FVScroll;
    QScrollBar* FHScroll;
    QRect FTextSize;
};

} // namespace pixmend
