// The thumbnail grid of the main window.
#include "app/ThumbView.h"

namespace pixmend {

TThumbView::TThumbView(QWidget* parent) : QWidget(parent) {
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace pixmend
