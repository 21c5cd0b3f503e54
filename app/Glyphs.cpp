// Button glyphs, check marks and the program's icon, drawn from the style and the theme.
#include "app/Glyphs.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace pixmend {

namespace {

constexpr int kCheckMarkSize = 16;

QImage CheckMark(const QStyle& style, bool checked) {
    QImage image(kCheckMarkSize, kCheckMarkSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so it must be cleared before the style draws a mark
    // that may not cover the whole square.
    image.fill(Qt::transparent);
    QStyleOptionButton option;
    option.rect = QRect(0, 0, kCheckMarkSize, kCheckMarkSize);
    option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QPainter painter(&image);
    style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
    return image;
}

// Takes the desktop theme's icon when it has one of that name, and the application style's pixmap
// otherwise. It needs a running QApplication for the style.
QIcon ThemeOrStandard(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QApplication::style()->standardIcon(fallback));
}

} // namespace

QIcon BmpListGlyph(Integer index) {
    switch (index) {
    case 2:
        return ThemeOrStandard("system-search", QStyle::SP_FileDialogContentsView);
    case 3:
        return ThemeOrStandard("process-stop", QStyle::SP_BrowserStop);
    case 4:
        return ThemeOrStandard("document-save", QStyle::SP_DialogSaveButton);
    case 5:
        return ThemeOrStandard("edit-clear", QStyle::SP_DialogResetButton);
    case 6:
        return ThemeOrStandard("edit-delete", QStyle::SP_TrashIcon);
    default:
        return {};
    }
}

// Entries 0 and 2 are copies of one image and share its pixel data. TMainForm::FormCreate hands
// entries 0 and 1 to the shared unit for drawing the grid cells.
std::array<QImage, 3> MakeIconList(const QStyle& style) {
    const QImage unchecked = CheckMark(style, false);
    return {unchecked, CheckMark(style, true), unchecked};
}

// Draws the picture anew at each size instead of shrinking one bitmap, so edges are smoothed for
// the size in hand.
QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // All shapes below use a 64 x 64 grid. At size 16 the factor is 0.25, so the 56 x 40 body
        // covers 14 x 10 pixels.
        painter.scale(size / 64.0, size / 64.0);
        // A camera body with its lens, and a green cross for the mending.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 70, 120));
        painter.drawRoundedRect(QRectF(4, 16, 56, 40), 8, 8);
        painter.drawRoundedRect(QRectF(20, 9, 20, 10), 3, 3);
        // Later shapes cover earlier ones: the blue disc of radius 9 leaves a light ring 5 units
        // wide from this one of radius 14.
        painter.setBrush(QColor(230, 236, 245));
        painter.drawEllipse(QPointF(32, 36), 14, 14);
        painter.setBrush(QColor(70, 130, 200));
        painter.drawEllipse(QPointF(32, 36), 9, 9);
        painter.setBrush(QColor(40, 170, 80));
        // Both bars are centred on (54, 43), which makes the cross symmetrical; move them
        // together.
        painter.drawRect(QRectF(46, 40, 16, 6));
        painter.drawRect(QRectF(51, 35, 6, 16));
        // Painting has to end before the image is converted; otherwise the painter would stay
        // active on it until the end of the loop body.
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace pixmend
