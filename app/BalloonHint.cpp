// The balloon hint.
#include "app/BalloonHint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace pixmend {

namespace {

constexpr int kIconSize = 32;
// Distance of the balloon's corner from the anchor point, so the pointer stays visible.
constexpr int kAnchorOffset = 12;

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
    move(global + QPoint(kAnchorOffset, kAnchorOffset));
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
