// Huffman code lookup shared by the scan decoders: match a 16-bit window against a code table.
#pragma once

#include "base/Types.h"

#include <algorithm>
#include <array>

namespace pixmend {

// The first entry, in table order, whose code starts the window; -1 for none.
template <typename TEntry, std::size_t N>
Integer LookupCode(const std::array<TEntry, N>& table, Integer len, Word window) {
    const Integer count = std::clamp<Integer>(len, 0, static_cast<Integer>(N));
    const TEntry* e = table.data();
    for (Integer i = 0; i < count; ++i, ++e) {
        if ((window & e->ValAnd) == e->ValCmp) {
            return i;
        }
    }
    return -1;
}

} // namespace pixmend
