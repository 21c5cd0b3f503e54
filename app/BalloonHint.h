// The balloon hint: a small window with an icon, a header and a text, shown for a while at a
// point of a window.
#pragma once

#include "base/Types.h"

#include <QFrame>
#include <QPoint>
#include <QString>
#include <QTimer>

class QLabel;

namespace pixmend {

class TBalloonHint : public QFrame {
    Q_OBJECT
public:
    enum class TIconKind { None, Info };

    explicit TBalloonHint(QWidget* parent = nullptr);

    // Shows text below a header (none when empty) right-down of the anchor point of
    // anchorWindow, or to the left of or above it where the screen's available geometry ends
    // there; it hides itself after visibleTimeMs. A hint that is shown is replaced.
    void ActivateHintPos(QWidget* anchorWindow, QPoint anchorPosition, const QString& header,
                         const QString& text, Integer visibleTimeMs, TIconKind icon);
    void CancelHint();

    [[nodiscard]] bool IsShown() const { return isVisible(); }
    [[nodiscard]] QString Header() const;
    [[nodiscard]] QString Text() const;
    [[nodiscard]] TIconKind Icon() const { return fIcon; }
    [[nodiscard]] Integer VisibleTime() const { return fVisibleTime; }
    // The anchor point in the anchor window's coordinates.
    [[nodiscard]] QPoint AnchorPosition() const { return fAnchor; }

private:
    QLabel* fIconLabel;
    QLabel* fHeaderLabel;
    QLabel* fTextLabel;
    QTimer fTimer;
    TIconKind fIcon = TIconKind::None;
    Integer fVisibleTime = 0;
    QPoint fAnchor;
};

} // namespace pixmend
