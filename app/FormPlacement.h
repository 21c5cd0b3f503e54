// The main window's placement kept in the settings store as "200,flags,showcmd,l,t,r,b".
#pragma once

#include "app/Settings.h"
#include "base/Types.h"

#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace pixmend {

// One stored placement; the rectangle is the window's normal position with right and bottom
// exclusive (right = left + width).
struct TWindowPlacement {
    static constexpr Integer kShowNormal = 1;
    static constexpr Integer kShowMinimized = 2;
    static constexpr Integer kShowMaximized = 3;
    static constexpr Integer kRestoreToMaximized = 2; // flag: minimised from the maximised state

    Integer Flags = 0;
    Integer ShowCmd = kShowNormal;
    Integer Left = 0;
    Integer Top = 0;
    Integer Right = 0;
    Integer Bottom = 0;

    // The text form, "200" and six decimal integers separated by commas.
    [[nodiscard]] QString ToText() const;
    // nullopt unless the text has exactly seven integer fields, the first "200", and the
    // rectangle has a positive width and height.
    static std::optional<TWindowPlacement> FromText(const QString& text);
};

// Moves a rectangle into the desktop without changing its size: a right or bottom edge beyond
// the desktop shifts it left or up, then a left or top edge before the desktop shifts it right
// or down (so a rectangle larger than the desktop starts at the desktop's left and top).
QRect ClampToDesktop(const QRect& rect, const QRect& desktop);

// Stores and restores a window's placement under one value of the settings store. Writing it
// also deletes the values named ident + "Color" and ident + "Font" of the same section.
class TFormPlacement {
public:
    static constexpr Integer kMinTrackWidth = 900;
    static constexpr Integer kMinTrackHeight = 600;

    // canResize: asked before a stored size is applied; it may refuse the new size.
    TFormPlacement(TSettingsStore& store, QString section, QString ident,
                   std::function<bool(Integer width, Integer height)> canResize = {});

    // Applies the stored placement to a window about to be shown: the rectangle moved into the
    // desktop, maximised when it was stored maximised, normal otherwise (also when it was
    // stored minimised). Leaves the window as it is when nothing valid is stored. Where the
    // window system does not let a program place its windows, size and state still apply.
    void Restore(QWidget& window) const;
    // Writes the window's placement.
    void Save(const QWidget& window) const;

    [[nodiscard]] static TWindowPlacement PlacementOf(const QWidget& window);

private:
    TSettingsStore& fStore;
    QString fSection;
    QString fIdent;
    std::function<bool(Integer, Integer)> fCanResize;
};

} // namespace pixmend
