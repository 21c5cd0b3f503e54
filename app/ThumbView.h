// The thumbnail grid of the main window: cells with a picture, an ID and a bottom text.
#pragma once

#include "base/Types.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>

#include <vector>

namespace pixmend {

// A scrolling grid of equal cells laid out in as many columns as fit. It only shows: what a
// cell means (its ID) and what a click does belong to the owner, which the signals tell.
// Coordinates of the signals and of ImageAtPos are the viewport's.
class TThumbView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr Integer kThumbWidth = 120;
    static constexpr Integer kThumbHeight = 120;
    static constexpr Integer kHorizSpacing = 28;
    static constexpr Integer kVertSpacing = 16;
    // Space kept at the foot of a cell for its bottom text.
    static constexpr Integer kBottomTextHeight = 16;

    explicit TThumbView(QWidget* parent = nullptr);

    [[nodiscard]] Integer ThumbWidth() const { return kThumbWidth; }
    [[nodiscard]] Integer ThumbHeight() const { return kThumbHeight; }

    [[nodiscard]] Integer ImageCount() const { return static_cast<Integer>(fCells.size()); }
    // Appends an empty cell; returns its index.
    Integer AppendImage();
    void SetImageID(Integer idx, Integer id);
    [[nodiscard]] Integer ImageID(Integer idx) const;
    void SetImageBottomText(Integer idx, const QString& text);
    [[nodiscard]] QString ImageBottomText(Integer idx) const;
    void SetImage(Integer idx, const QImage& picture);
    [[nodiscard]] const QImage& Image(Integer idx) const;
    // Removes every cell.
    void Clear();

    // The cell under a point, -1 when none; with checkOnArea the point must lie on the cell
    // itself, not in the spacing around it.
    [[nodiscard]] Integer ImageAtPos(Integer x, Integer y, bool checkOnArea = true) const;
    // The cell's rectangle in viewport coordinates.
    [[nodiscard]] QRect CellRect(Integer idx) const;
    // The rectangle the picture of a cell occupies before the owner moves it.
    [[nodiscard]] QRect DefaultThumbRect(Integer idx) const;
    // Brings the layout (columns, scroll range) up to date with the viewport's size.
    void UpdateCoords();
    // Repaints every visible cell.
    void Update();

signals:
    // Before a cell is drawn: the owner may draw on dest and move the picture's rectangle.
    void BeforeImageDrawEx(Integer idx, Integer Left, Integer Top, QPainter& Dest,
                           QRect& ThumbRect);
    void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, Integer X, Integer Y);
    // The event that completes a double click; it takes the place of the second press.
    void DblClick();
    void MouseMove(Qt::KeyboardModifiers Shift, Integer X, Integer Y);
    void MouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct TCell {
        Integer ID = 0;
        QString BottomText;
        QImage Picture;
    };

    [[nodiscard]] Integer Columns() const;
    [[nodiscard]] const TCell& Cell(Integer idx) const;
    TCell& Cell(Integer idx);
    void DrawCell(QPainter& painter, Integer idx);

    std::vector<TCell> fCells;
};

} // namespace pixmend
