// Byte-level tests of markers in scan data, shared by every walk that looks for them.
#pragma once

#include "base/Types.h"

#include <cstddef>
#include <span>

namespace pixmend {

inline bool IsRestartCode(Byte code) {
    return code >= 0xD0 && code <= 0xD7;
}

// T.81 B.1.1.2: any number of FF fill bytes may stand before a marker. From the FF at ff, the
// last FF of its run that still has a byte after it inside data: the marker's code (or 00 of a
// stuffed byte) follows it.
inline Int64 LastFillFF(std::span<const Byte> data, Int64 ff) {
    const auto size = static_cast<Int64>(data.size());
    while (ff + 2 < size && data[static_cast<std::size_t>(ff + 1)] == 0xFF) {
        ++ff;
    }
    return ff;
}

} // namespace pixmend
