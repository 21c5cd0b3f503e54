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
    // and every ValCmp lies inside its ValAnd, as the table builder makes them. withPairs (for
    // AC tables) also builds the pair lookup.
    void Build(const TCode* codes, Integer count, bool withPairs = false);

    // The pair lookup of an AC table, by the top kPairBits bits of the bits to come: what one
    // code and, where it can be told from those bits, the code after it take.
    //   bits 0-5:   Total of the first code; 0 when the first code cannot be told from the
    //               index (no code matches, or the code is longer), so Find() is to be used
    //   bits 6-11:  Total of both codes (as bits 0-5 when there is no second code)
    //   bits 12-18: Advance of the first code
    //   bits 19-26: Advance of both codes (as bits 12-18 when there is no second code)
    // Both codes count only while k + the first Advance is at most 63, as the block would end
    // after the first code otherwise. Worked example (standard luminance AC table, 11 bits):
    // index 00 01 1 0110 ... starts with code 00 (Run 0, Size 1) and its magnitude bit, then
    // code 01 (Run 0, Size 2) and its 2 magnitude bits: first Total 3, both 7, Advance 1, both
    // 2. Pairs are made only where every window matches at most one code (codes that do not
    // overlap), and where both codes take at most 31 bits.
    static constexpr Cardinal kPairBits = 11;
    [[nodiscard]] std::uint32_t Pair(std::uint64_t bits) const {
        return fPairs[static_cast<std::size_t>(bits >> (64 - kPairBits))];
    }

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
        return fSub[fSubOffset[p] +
                    static_cast<std::size_t>((bits >> 48) & ((1u << kSubBits) - 1u))];
    }

private:
    static constexpr Byte kSubTable = 0xFF;
    std::array<TSlot, 1u << kPrimaryBits> fPrimary{};
    std::array<Word, 1u << kPrimaryBits> fSubOffset{};
    std::vector<TSlot> fSub;
    // All 0 (every lookup through Find()) until built with pairs.
    std::array<std::uint32_t, 1u << kPairBits> fPairs{};

    void BuildPairs(bool overlapping);
};

} // namespace pixmend
