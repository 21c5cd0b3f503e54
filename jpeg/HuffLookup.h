// Lookup of a Huffman code table by the top bits of a 16-bit window, built once per table.
#pragma once

#include "base/Types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pixmend {

// For every 16-bit window w it gives the entry that a linear search of the table finds: the
// first entry, in table order, with (w & ValAnd) == ValCmp. The top 9 bits of w pick a slot of
// the primary table; a slot that codes longer than 9 bits share holds a sub-table indexed by
// the low 7 bits.
class THuffLookup {
public:
    static constexpr Cardinal kPrimaryBits = 9;
    static constexpr Cardinal kSubBits = 16 - kPrimaryBits;

    struct TSlot {
        Byte Total = 0;   // CodeLen + the magnitude bits after the code; 0: no entry matches
        Byte CodeLen = 0; // 1 to 16; 0: no entry matches
        Byte Advance = 0; // AC: Run + 1 coefficients, or 64 for end of block (ends any block)
        Byte Entry = 0;   // position of the entry in its table

        // Magnitude bits after the code: a DC entry's Symbol, an AC entry's Size.
        [[nodiscard]] Byte Extra() const { return static_cast<Byte>(Total - CodeLen); }
    };
    static constexpr Byte kEndOfBlock = 64;

    // One table entry's match and what decoding it does.
    struct TCode {
        Word ValAnd = 0;
        Word ValCmp = 0;
        TSlot Slot;
    };

    // Builds the lookup from entries in table order. Every ValAnd holds the top CodeLen bits
    // and every ValCmp lies inside its ValAnd, as the table builder makes them.
    void Build(const TCode* codes, Integer count);

    [[nodiscard]] const TSlot& Find(Word window) const {
        const Cardinal p = Cardinal{window} >> kSubBits;
        const TSlot& s = fPrimary[p];
        if (s.CodeLen != kSubTable) [[likely]] {
            return s;
        }
        return fSub[fSubOffset[p] + (Cardinal{window} & ((1u << kSubBits) - 1u))];
    }

    // Find() of the top 16 bits of bits.
    [[nodiscard]] const TSlot& FindTop(std::uint64_t bits) const {
        const auto p = static_cast<std::size_t>(bits >> (64 - kPrimaryBits));
        const TSlot& s = fPrimary[p];
        if (s.CodeLen != kSubTable) [[likely]] {
            return s;
        }
        return fSub[fSubOffset[p] + static_cast<std::size_t>((bits >> 48) & ((1u << kSubBits) - 1u))];
    }

private:
    static constexpr Byte kSubTable = 0xFF;
    std::array<TSlot, 1u << kPrimaryBits> fPrimary{};
    std::array<Word, 1u << kPrimaryBits> fSubOffset{};
    std::vector<TSlot> fSub;
};

} // namespace pixmend
