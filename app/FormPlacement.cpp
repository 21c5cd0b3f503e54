// The main window's placement value: its text form, desktop clamping, restoring and saving.
#include "app/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <limits>

namespace pixmend {

namespace {

// Keeps a window's position, size and maximized state as one line of text in the settings store.
// Save builds a TWindowPlacement from the window and writes its text; Restore parses that text,
// moves the rectangle onto the desktop, asks the optional size check and applies the result. Right
// and Bottom lie one past the last pixel, so width and height are plain differences.
constexpr Int64 kIntMax = std::numeric_limits<Integer>::max();

// Covers the whole virtual desktop, not just the primary screen. Without a screen the rectangle is
// invalid and Restore skips the clamping.
QRect DesktopRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->virtualGeometry() : QRect();
}

} // namespace

QString TWindowPlacement::ToText() const {
    return QStringLiteral("200,%1,%2,%3,%4,%5,%6")
        .arg(Flags)
        .arg(ShowCmd)
        .arg(Left)
        .arg(Top)
        .arg(Right)
        .arg(Bottom);
}

std::optional<TWindowPlacement> TWindowPlacement::FromText(const QString& text) {
    const QStringList fields = text.split(',');
    if (fields.size() != 7 || fields[0] != QLatin1String("200")) {
        return std::nullopt;
    }
    Integer values[6] = {};
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        // toInt also fails on empty and out-of-range fields, and one bad field rejects the whole
        // text.
        values[i] = fields[i + 1].trimmed().toInt(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
    }
    TWindowPlacement placement{values[0], values[1], values[2], values[3], values[4], values[5]};
    // Computed in 64 bits because the difference may not fit an Integer: Left -2000000000 and
    // Right 2000000000 give 4000000000, which is refused below.
    const Int64 width = Int64{placement.Right} - placement.Left;
    const Int64 height = Int64{placement.Bottom} - placement.Top;
    if (width <= 0 || height <= 0 || width > kIntMax || height > kIntMax) {
        return std::nullopt;
    }
    return placement;
}

QRect ClampToDesktop(const QRect& rect, const QRect& desktop) {
    Int64 left = rect.left();
    Int64 top = rect.top();
    const Int64 width = rect.width();
    const Int64 height = rect.height();
    const Int64 deskLeft = desktop.left();
    const Int64 deskTop = desktop.top();
    const Int64 deskRight = deskLeft + desktop.width();
    const Int64 deskBottom = deskTop + desktop.height();
    // On a desktop 1920 wide, a window 800 wide at 1500 moves to 1120. The left and top checks
    // must come last: a width of 2500 first gives -580, then 0, so the top left corner stays
    // visible. The size is never changed.
    if (left + width > deskRight) {
        left = deskRight - width;
    }
    if (top + height > deskBottom) {
        top = deskBottom - height;
    }
    if (left < deskLeft) {
        left = deskLeft;
    }
    if (top < deskTop) {
        top = deskTop;
    }
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
            static_cast<int>(height)};
}

TFormPlacement::TFormPlacement(TSettingsStore& store, QString section, QString ident,
                               std::function<bool(Integer, Integer)> canResize)
    : fStore(store), fSection(std::move(section)), fIdent(std::move(ident)),
      fCanResize(std::move(canResize)) {}

void TFormPlacement::Restore(QWidget& window) const {
    const auto placement = TWindowPlacement::FromText(fStore.ReadString(fSection, fIdent, {}));
    if (!placement) {
        return;
    }
    QRect rect(placement->Left, placement->Top, placement->Right - placement->Left,
               placement->Bottom - placement->Top);
    const QRect desktop = DesktopRect();
    if (desktop.isValid()) {
        rect = ClampToDesktop(rect, desktop);
    }
    // A refused size leaves the window its current size at the restored position. An empty
    // fCanResize accepts every size.
    if (fCanResize && !fCanResize(rect.width(), rect.height())) {
        rect.setSize(window.size());
    }
    // Cleared first so that the rectangle is applied to a normal window; maximizing afterwards
    // keeps it as the size to return to.
    window.setWindowState(window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    window.setGeometry(rect);
    // A window saved while minimized comes back in its normal state, since neither that ShowCmd
    // nor Flags is acted on here.
    if (placement->ShowCmd == TWindowPlacement::kShowMaximized) {
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
}

TWindowPlacement TFormPlacement::PlacementOf(const QWidget& window) {
    // For a maximized window this is the rectangle it returns to, not the one filling the screen.
    QRect rect = window.normalGeometry();
    if (!rect.isValid()) {
        rect = window.geometry();
    }
    TWindowPlacement placement;
    const Qt::WindowStates state = window.windowState();
    if (state.testFlag(Qt::WindowMinimized)) {
        placement.ShowCmd = TWindowPlacement::kShowMinimized;
        // Both states can be set at once; the flag records that the minimized window was maximized
        // before.
        if (state.testFlag(Qt::WindowMaximized)) {
            placement.Flags = TWindowPlacement::kRestoreToMaximized;
        }
    } else if (state.testFlag(Qt::WindowMaximized)) {
        placement.ShowCmd = TWindowPlacement::kShowMaximized;
    }
    placement.Left = rect.left();
    placement.Top = rect.top();
    // QRect::right() would be one less: left 100 and width 800 must give 900, not 899, or the
    // window would shrink with each save and restore.
    placement.Right = rect.left() + rect.width();
    placement.Bottom = rect.top() + rect.height();
    return placement;
}

void TFormPlacement::Save(const QWidget& window) const {
    fStore.WriteString(fSection, fIdent, PlacementOf(window).ToText());
    fStore.DeleteKey(fSection, fIdent + QStringLiteral("Color"));
    fStore.DeleteKey(fSection, fIdent + QStringLiteral("Font"));
}

} // namespace pixmend
