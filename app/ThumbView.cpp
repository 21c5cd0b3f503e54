// The thumbnail grid of the main window.
#include "app/ThumbView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace pixmend {

TThumbView::TThumbView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Columns() fits the grid to the width, so there is nothing to reach sideways except in a
    // viewport narrower than one cell.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Without tracking, Qt reports moves only while a button is held, and MouseMove would miss
    // plain hovering.
    viewport()->setMouseTracking(true);
    verticalScrollBar()->setSingleStep(kThumbHeight / 4);
}

Integer TThumbView::AppendImage() {
    // A new cell can start a new row, so the scroll range is recomputed before the repaint.
    fCells.emplace_back();
    UpdateCoords();
    viewport()->update();
    return ImageCount() - 1;
}

const TThumbView::TCell& TThumbView::Cell(Integer idx) const {
    // at() throws std::out_of_range for a bad index. A negative one becomes a huge size_t in the
    // cast and is caught the same way.
    return fCells.at(static_cast<std::size_t>(idx));
}

TThumbView::TCell& TThumbView::Cell(Integer idx) {
    return fCells.at(static_cast<std::size_t>(idx));
}

void TThumbView::SetImageID(Integer idx, Integer id) {
    // The ID is not drawn, so no repaint is needed, unlike for the text and the picture.
    Cell(idx).ID = id;
}

Integer TThumbView::ImageID(Integer idx) const {
    return Cell(idx).ID;
}

void TThumbView::SetImageBottomText(Integer idx, const QString& text) {
    Cell(idx).BottomText = text;
    viewport()->update(CellRect(idx));
}

QString TThumbView::ImageBottomText(Integer idx) const {
    return Cell(idx).BottomText;
}

void TThumbView::SetImage(Integer idx, const QImage& picture) {
    Cell(idx).Picture = picture;
    viewport()->update(CellRect(idx));
}

const QImage& TThumbView::Image(Integer idx) const {
    return Cell(idx).Picture;
}

void TThumbView::Clear() {
    fCells.clear();
    UpdateCoords();
    viewport()->update();
}

Integer TThumbView::Columns() const {
    // Each column takes its width plus one gap, and one more gap stands at the left edge. A
    // viewport 500 wide leaves 472, and 472 / 148 gives 3 columns. The minimum of 1 keeps the
    // divisions by this count valid in a tiny viewport.
    const Integer usable = viewport()->width() - kHorizSpacing;
    return std::max(1, usable / (kThumbWidth + kHorizSpacing));
}

// Cells fill row by row. With 3 columns, index 5 is column 2 of row 1: left 28 + 2 * 148 = 324,
// top 16 + 136 = 152, less the scroll value. The index is not checked against ImageCount().
QRect TThumbView::CellRect(Integer idx) const {
    const Integer columns = Columns();
    const Integer column = idx % columns;
    const Integer row = idx / columns;
    const Integer left = kHorizSpacing + column * (kThumbWidth + kHorizSpacing);
    const Integer top =
        kVertSpacing + row * (kThumbHeight + kVertSpacing) - verticalScrollBar()->value();
    return {left, top, kThumbWidth, kThumbHeight};
}

QRect TThumbView::DefaultThumbRect(Integer idx) const {
    const QRect cell = CellRect(idx);
    return cell.adjusted(0, 0, 0, -kBottomTextHeight);
}

Integer TThumbView::ImageAtPos(Integer x, Integer y, bool checkOnArea) const {
    const Integer columns = Columns();
    const Integer contentY = y + verticalScrollBar()->value();
    const Integer pitchX = kThumbWidth + kHorizSpacing;
    const Integer pitchY = kThumbHeight + kVertSpacing;
    const Integer relX = x - kHorizSpacing;
    const Integer relY = contentY - kVertSpacing;
    // This comes before the divisions because they truncate towards zero: a relX of -5 would
    // otherwise count as column 0.
    if (relX < 0 || relY < 0) {
        return -1;
    }
    const Integer column = relX / pitchX;
    const Integer row = relY / pitchY;
    // A point right of the last column would otherwise yield the index of a cell in the next row.
    if (column >= columns) {
        return -1;
    }
    // The remainder is the place within one cell and its gap. At x = 150, relX is 122, which is
    // beyond the 120 of the cell and so in the gap.
    if (checkOnArea && (relX % pitchX >= kThumbWidth || relY % pitchY >= kThumbHeight)) {
        return -1;
    }
    // The product is 64-bit because a large y can give a huge row. The last row may be partly
    // filled, hence the test against the count.
    const Int64 idx = Int64{row} * columns + column;
    return idx < ImageCount() ? static_cast<Integer>(idx) : -1;
}

void TThumbView::UpdateCoords() {
    const Integer columns = Columns();
    // Rounds up, so a started row counts in full: 7 images in 3 columns give 9 / 3 = 3 rows. The
    // content is then 16 + 3 * 136 = 424 high, and a viewport of 300 can scroll by 124.
    const Integer rows = (ImageCount() + columns - 1) / columns;
    const Integer contentHeight = kVertSpacing + rows * (kThumbHeight + kVertSpacing);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight - viewport()->height()));
}

void TThumbView::Update() {
    viewport()->update();
}

void TThumbView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the number of columns, and with it the rows and the range.
    UpdateCoords();
}

void TThumbView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect exposed = event->rect();
    for (Integer idx = 0; idx < ImageCount(); ++idx) {
        if (CellRect(idx).intersects(exposed)) {
            DrawCell(painter, idx);
        }
    }
}

void TThumbView::DrawCell(QPainter& painter, Integer idx) {
    const QRect cell = CellRect(idx);
    QRect thumbRect = DefaultThumbRect(idx);
    // The owner's slots may change pen, font or transform; saving and restoring keeps that out of
    // the drawing below. The signal carries references to the painter and to a local rectangle, so
    // its slots must run directly, not queued.
    painter.save();
    emit BeforeImageDrawEx(idx, cell.left(), cell.top(), painter, thumbRect);
    painter.restore();

    // The picture keeps its aspect ratio inside the rectangle, with a one-pixel silver border.
    const TCell& cellData = Cell(idx);
    // Leaves one pixel on each side for the border. The size is tested next because the owner may
    // have shrunk the rectangle to nothing.
    const QRect inner = thumbRect.adjusted(1, 1, -1, -1);
    if (!cellData.Picture.isNull() && inner.width() > 0 && inner.height() > 0) {
        // A 400 x 300 picture in the default 118 x 102 becomes 118 x 88 and is centred 7 pixels
        // down. Smaller pictures are enlarged.
        const QSize fitted = cellData.Picture.size().scaled(inner.size(), Qt::KeepAspectRatio);
        const QRect target(inner.left() + (inner.width() - fitted.width()) / 2,
                           inner.top() + (inner.height() - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter.drawImage(target, cellData.Picture);
        painter.setPen(QColor(192, 192, 192));
        painter.setBrush(Qt::NoBrush);
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so moving only the left and top edges out frames the picture on all four sides.
        painter.drawRect(target.adjusted(-1, -1, 0, 0));
    }

    // QRect::bottom() is the last row inside the cell, hence the + 1. The text starts exactly
    // where DefaultThumbRect ends.
    const QRect textRect(cell.left(), cell.bottom() - kBottomTextHeight + 1, cell.width(),
                         kBottomTextHeight);
    painter.setPen(palette().color(QPalette::Text));
    painter.setFont(font());
    // Eliding in the middle keeps both the start and the end of a long text readable.
    painter.drawText(
        textRect, Qt::AlignHCenter | Qt::AlignVCenter,
        painter.fontMetrics().elidedText(cellData.BottomText, Qt::ElideMiddle, textRect.width()));
}

void TThumbView::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseDown(event->button(), event->modifiers(), pos.x(), pos.y());
}

// Qt sends press, release, double click, release: the double click stands for the second
// press, so it must not reach the press handler as QAbstractScrollArea would make it.
void TThumbView::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
    emit DblClick();
}

void TThumbView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseMove(event->modifiers(), pos.x(), pos.y());
}

void TThumbView::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    emit MouseLeave();
}

} // namespace pixmend
