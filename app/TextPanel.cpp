// The rich-text panel base: text source, bevel, colours, drawing and link clicks.
#include "app/TextPanel.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace pixmend {

// Turns the lines in force into painted text and clicks back into link targets. Setters that
// affect the text go through TextChanged, which parses the lines into fParsed and asks for a
// repaint. paintEvent draws the frame and hands the inner rectangle to PaintText, whose RenderText
// records fTextOrigin. mousePressEvent relies on that origin, so links are looked up where the
// last rendering put the text.
TTextCustomPanel::TTextCustomPanel(QWidget* aOwner)
    : QWidget(aOwner), fColor(palette().color(QPalette::Button)) {}

void TTextCustomPanel::SetLines(const QStringList& lines) {
    fLines = lines;
    // While a container is set the new lines are only stored; they show once the container is
    // removed or destroyed.
    if (fTextContainer == nullptr) {
        TextChanged();
    }
}

void TTextCustomPanel::SetWordWrap(bool wordWrap) {
    if (wordWrap != fWordWrap) {
        fWordWrap = wordWrap;
        TextChanged();
    }
}

void TTextCustomPanel::SetTextContainer(TTextContainer* container) {
    if (container == fTextContainer) {
        return;
    }
    // Unhooks the previous container first, or its changes would go on triggering a new parse
    // here.
    disconnect(fContainerLink);
    disconnect(fContainerGone);
    fTextContainer = container;
    if (container != nullptr) {
        fContainerLink =
            connect(container, &TTextContainer::Changed, this, [this] { TextChanged(); });
        // A container that goes away leaves the panel with its own lines.
        fContainerGone = connect(container, &QObject::destroyed, this, [this] { TextChanged(); });
    }
    TextChanged();
}

void TTextCustomPanel::SetTextIndex(Integer index) {
    if (index != fTextIndex) {
        // An index outside the container is kept as given; Item then returns no lines and the
        // panel shows no text.
        fTextIndex = index;
        TextChanged();
    }
}

void TTextCustomPanel::SetParser(TTextParser parser) {
    if (parser != fParser) {
        fParser = parser;
        TextChanged();
    }
}

void TTextCustomPanel::SetAlignment(Qt::Alignment alignment) {
    if (alignment != fAlignment) {
        fAlignment = alignment;
        TextChanged();
    }
}

void TTextCustomPanel::SetBevel(const TPanelBevel& bevel) {
    fBevel = bevel;
    // A new bevel changes the client area without any resize event, so child controls are placed
    // again here.
    AlignControls();
    update();
}

void TTextCustomPanel::SetColor(const QColor& color) {
    fColor = color;
    update();
}

QStringList TTextCustomPanel::CurrentLines() const {
    // The QPointer is already null when the container emits destroyed, so the TextChanged run by
    // that signal gets fLines.
    if (fTextContainer != nullptr) {
        return fTextContainer->Item(fTextIndex);
    }
    return fLines;
}

QRect TTextCustomPanel::GetClientRect() const {
    const Integer e = BevelExtent();
    return rect().adjusted(e, e, -e, -e);
}

void TTextCustomPanel::TextChanged() {
    fParsed.SetText(ParseText(fParser, CurrentLines()));
    update();
}

void TTextCustomPanel::RenderText(QPainter& painter, const QRect& rect, QPoint offset) {
    // Kept in widget coordinates: a rect starting at (2, 2) with offset (0, -10) gives (2, -8),
    // and a click at (12, 5) then looks up (10, 13).
    fTextOrigin = rect.topLeft() + offset;
    fParsed.Render(painter, rect, fWordWrap, fColor, palette().color(QPalette::WindowText), font(),
                   fAlignment, offset);
}

void TTextCustomPanel::PaintText(QPainter& painter, const QRect& rect) {
    RenderText(painter, rect, QPoint(0, 0));
}

void TTextCustomPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), fColor);
    const Integer e = BevelExtent();
    if (e > 0) {
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        const bool lowered = fBevel.Style == TPanelBevel::TStyle::Lowered;
        const QColor topLeft = lowered ? dark : light;
        const QColor bottomRight = lowered ? light : dark;
        for (Integer k = 0; k < e; ++k) {
            const QRect edge = rect().adjusted(k, k, -k - 1, -k - 1);
            painter.setPen(topLeft);
            painter.drawLine(edge.topLeft(), edge.topRight());
            painter.drawLine(edge.topLeft(), edge.bottomLeft());
            // Drawn second, so this colour wins the two corners shared with the top and left
            // lines.
            painter.setPen(bottomRight);
            painter.drawLine(edge.bottomLeft(), edge.bottomRight());
            painter.drawLine(edge.topRight(), edge.bottomRight());
        }
    }
    PaintText(painter, rect().adjusted(e, e, -e, -e));
}

void TTextCustomPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignControls();
}

void TTextCustomPanel::mousePressEvent(QMouseEvent* event) {
    // The handler is tested first because calling an empty std::function throws.
    if (event->button() == Qt::LeftButton && OnLinkClick) {
        const QString href = fParsed.LinkAt(event->position().toPoint() - fTextOrigin);
        if (!href.isEmpty()) {
            OnLinkClick(*this, href);
        }
    }
    QWidget::mousePressEvent(event);
}

void TTextCustomPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // TextChanged is virtual, so a subclass overriding it also learns of a new font.
    if (event->type() == QEvent::FontChange) {
        TextChanged();
    }
}

} // namespace pixmend
