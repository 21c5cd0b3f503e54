// Builds the window lookup of one Huffman code table.
#include "jpeg/HuffLookup.h"

#include <cassert>

namespace pixmend {

// The entries are painted from the last to the first, so where codes overlap (a table whose
// counts overflow the code space) the first entry in table order is the one that stays.
// Worked example: a 3-bit code 101 (ValAnd E000, ValCmp A000) fills the primary slots A000 >> 7
// = 320 to BFFF >> 7 = 383; a 12-bit code FFE0 falls into slot 511 and fills entries 60 to 63
// of that slot's sub-table.
void THuffLookup::Build(const TCode* codes, Integer count, bool withPairs) {
    fPrimary.fill(TSlot{});
    fSubOffset.fill(0);
    fSub.clear();
    constexpr Cardinal subMask = (1u << kSubBits) - 1u;
    bool overlapping = false; // some window matches two codes
    for (Integer i = count - 1; i >= 0; --i) {
        const TCode& c = codes[i];
        const Cardinal valAnd = c.ValAnd;
        const Cardinal valCmp = c.ValCmp;
        assert((valCmp & ~valAnd) == 0);
        assert(((~valAnd & 0xFFFFu) & ((~valAnd & 0xFFFFu) + 1u)) == 0);
        const Cardinal last = valCmp | (~valAnd & 0xFFFFu);
        if ((valAnd & subMask) == 0) {
            for (Cardinal p = valCmp >> kSubBits; p <= last >> kSubBits; ++p) {
                overlapping = overlapping || fPrimary[p].CodeLen != 0;
                fPrimary[p] = c.Slot;
            }
            continue;
        }
        const Cardinal p = valCmp >> kSubBits;
        if (fPrimary[p].CodeLen != kSubTable) {
            overlapping = overlapping || fPrimary[p].CodeLen != 0;
            fSubOffset[p] = static_cast<Word>(fSub.size());
            fSub.insert(fSub.end(), std::size_t{1} << kSubBits, fPrimary[p]);
            fPrimary[p].CodeLen = kSubTable;
        }
        for (Cardinal s = valCmp & subMask; s <= (last & subMask); ++s) {
            overlapping = overlapping || fSub[fSubOffset[p] + s].CodeLen != 0;
            fSub[fSubOffset[p] + s] = c.Slot;
        }
    }
    fPairs.fill(0);
    if (withPairs) {
        BuildPairs(overlapping);
    }
}

void THuffLookup::BuildPairs(bool overlapping) {
    if (overlapping) {
        // A code is then not told by its own bits alone: every lookup goes through Find().
        return;
    }
    for (Cardinal index = 0; index < (1u << kPairBits); ++index) {
        const auto window = static_cast<Word>(index << (16 - kPairBits));
        const TSlot& first = Find(window);
        if (first.CodeLen == 0 || first.CodeLen > kPairBits) {
            continue;
        }
        Cardinal total = first.Total;
        Cardinal advance = first.Advance;
        const Cardinal used = first.Total;
        if (first.Advance != kEndOfBlock && used < kPairBits) {
            const TSlot& second = Find(static_cast<Word>((Cardinal{window} << used) & 0xFFFFu));
            if (second.CodeLen != 0 && used + second.CodeLen <= kPairBits &&
                used + second.Total <= 31) {
                total = used + second.Total;
                advance = first.Advance + second.Advance;
            }
        }
        fPairs[index] =
            first.Total | (total << 6) | (Cardinal{first.Advance} << 12) | (advance << 19);
    }
}

} // namespace pixmend
