// Button glyphs, the check marks of the thumbnail cells and the program's icon.
#pragma once

#include "base/Types.h"

#include <QIcon>
#include <QImage>

#include <array>

class QStyle;

namespace pixmend {

// The button glyph list: 2 scan, 3 abort, 4 recover, 5 shred free space, 6 shred files; an
// empty icon for any other index.
QIcon BmpListGlyph(Integer index);

// The check-mark list, 16 x 16 each, drawn as the style's own check boxes on a transparent
// ground: 0 unchecked, 1 checked, 2 unchecked.
std::array<QImage, 3> MakeIconList(const QStyle& style);

// The program's icon.
QIcon ProgramIcon();

} // namespace pixmend
