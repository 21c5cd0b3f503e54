// The balloon hint.
#include "app/BalloonHint.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace pixmend {

namespace {

constexpr int kIconSize = 32;
// Distance of the balloon's corner from the anchor point, so the pointer stays visible.
constexpr int kAnchorOffset = 12;

// The available geometry of the screen that holds Point (else the anchor window's screen, else
// the primary one); empty without a screen.
QRect ScreenOf(QPoint Point, const QWidget* AnchorWindow) {
    const QScreen* screen = QGuiApplication::screenAt(Point);
    if (screen == nullptr && AnchorWindow != nullptr) {
        screen = AnchorWindow->screen();
    }
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The balloon's top-left corner: right-down of Point; to the left of it where the balloon would
// reach past the screen's right edge, above it where it would reach past the bottom; then moved
// inside the screen where it still sticks out (a balloon larger than the screen keeps its
// top-left corner on it).
QPoint PlaceOnScreen(QPoint Point, QSize Size, const QRect& Screen) {
    QPoint corner = Point + QPoint(kAnchorOffset, kAnchorOffset);
    if (Screen.isEmpty()) {
        return corner;
    }
    if (corner.x() + Size.width() - 1 > Screen.right()) {
        corner.setX(Point.x() - kAnchorOffset - Size.width());
    }
    if (corner.y() + Size.height() - 1 > Screen.bottom()) {
        corner.setY(Point.y() - kAnchorOffset - Size.height());
    }
    corner.setX(std::max(std::min(corner.x(), Screen.right() + 1 - Size.width()), Screen.left()));
    corner.setY(std::max(std::min(corner.y(), Screen.bottom() + 1 - Size.height()), Screen.top()));
    return corner;
}

} // namespace

TBalloonHint::TBalloonHint(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint), fIconLabel(new QLabel(this)),
      fHeaderLabel(new QLabel(this)), fTextLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("BalloonHint"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    fHeaderLabel->setTextFormat(Qt::PlainText);
    QFont bold = fHeaderLabel->font();
    bold.setBold(true);
    fHeaderLabel->setFont(bold);
    fTextLabel->setTextFormat(Qt::PlainText);
    fTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fIconLabel->setAlignment(Qt::AlignTop);
    fIconLabel->setFixedWidth(kIconSize);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 8, 10, 8);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(fHeaderLabel);
    texts->addWidget(fTextLabel);
    layout->addWidget(fIconLabel);
    layout->addLayout(texts, 1);
    fTimer.setSingleShot(true);
    connect(&fTimer, &QTimer::timeout, this, &TBalloonHint::CancelHint);
}

void TBalloonHint::ActivateHintPos(QWidget* anchorWindow, QPoint anchorPosition,
                                   const QString& header, const QString& text,
                                   Integer visibleTimeMs, TIconKind icon) {
    fIcon = icon;
    fVisibleTime = visibleTimeMs;
    fAnchor = anchorPosition;
    fIconLabel->setPixmap(
        icon == TIconKind::Info
            ? style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(kIconSize, kIconSize)
            : QPixmap());
    fIconLabel->setVisible(icon != TIconKind::None);
    fHeaderLabel->setText(header);
    fHeaderLabel->setVisible(!header.isEmpty());
    fTextLabel->setText(text);
    layout()->activate();
    adjustSize();
    const QPoint global =
        anchorWindow != nullptr ? anchorWindow->mapToGlobal(anchorPosition) : anchorPosition;
    move(PlaceOnScreen(global, size(), ScreenOf(global, anchorWindow)));
    show();
    raise();
    if (visibleTimeMs > 0) {
        fTimer.start(visibleTimeMs);
    } else {
        fTimer.stop();
    }
}

void TBalloonHint::CancelHint() {
    fTimer.stop();
    hide();
}

QString TBalloonHint::Header() const {
    return fHeaderLabel->text();
}

QString TBalloonHint::Text() const {
    return fTextLabel->text();
}

} // namespace pixmend
