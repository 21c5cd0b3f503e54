// Builds the window lookup of one Huffman code table.
#include "jpeg/HuffLookup.h"

#include <cassert>

namespace pixmend {

// The entries are painted from the last to the first, so where codes overlap (a table whose
// counts overflow the code space) the first entry in table order is the one that stays.
// Worked example: a 3-bit code 101 (ValAnd E000, ValCmp A000) fills the primary slots A000 >> 7
// = 320 to BFFF >> 7 = 383; a 12-bit code FFE0 falls into slot 511 and fills entries 60 to 63
// of that slot's sub-table.
void THuffLookup::Build(const TCode* codes, Integer count) {
    fPrimary.fill(TSlot{});
    fSubOffset.fill(0);
    fSub.clear();
    constexpr Cardinal subMask = (1u << kSubBits) - 1u;
    for (Integer i = count - 1; i >= 0; --i) {
        const TCode& c = codes[i];
        const Cardinal valAnd = c.ValAnd;
        const Cardinal valCmp = c.ValCmp;
        assert((valCmp & ~valAnd) == 0);
        assert(((~valAnd & 0xFFFFu) & ((~valAnd & 0xFFFFu) + 1u)) == 0);
        const Cardinal last = valCmp | (~valAnd & 0xFFFFu);
        if ((valAnd & subMask) == 0) {
            for (Cardinal p = valCmp >> kSubBits; p <= last >> kSubBits; ++p) {
                fPrimary[p] = c.Slot;
            }
            continue;
        }
        const Cardinal p = valCmp >> kSubBits;
        if (fPrimary[p].CodeLen != kSubTable) {
            fSubOffset[p] = static_cast<Word>(fSub.size());
            fSub.insert(fSub.end(), std::size_t{1} << kSubBits, fPrimary[p]);
            fPrimary[p].CodeLen = kSubTable;
        }
        for (Cardinal s = valCmp & subMask; s <= (last & subMask); ++s) {
            fSub[fSubOffset[p] + s] = c.Slot;
        }
    }
}

} // namespace pixmend
