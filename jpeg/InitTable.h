// Huffman code tables and quantisation tables built from a file's DHT and DQT segments.
#pragma once

#include "base/Types.h"
#include "jpeg/HuffLookup.h"

#include <array>
#include <span>

namespace pixmend {

// One DC code. A 16-bit window w starts with this code when (w & ValAnd) == ValCmp.
struct TCoeffDiff {
    Word ValAnd = 0;        // top CodeLen bits set
    Word ValCmp = 0;        // the code left-aligned in 16 bits
    Word CodeLen = 0;       // 1..16; 0 marks an empty entry
    Word CodeWordRight = 0; // the code's plain value
    Word Symbol = 0;        // the DC magnitude category this code stands for
};

// One AC code: a DC-style entry plus the symbol split into zero run and magnitude category.
struct TCoeff {
    Word ValAnd = 0;
    Word ValCmp = 0;
    Word CodeLen = 0;
    Word CodeWordRight = 0;
    Word Run = 0;
    Word Size = 0;
};

using TCoeffDiffArray = std::array<TCoeffDiff, 16>;
using TCoeffArray = std::array<TCoeff, 256>;

class TJpegInitTable {
public:
    TCoeffDiffArray LumaDiff{};
    TCoeffDiffArray ChromaDiff{};
    TCoeffArray Luma{};
    TCoeffArray Chroma{};
    Integer LumaDiffLen = 0;
    Integer ChromaDiffLen = 0;
    Integer LumaLen = 0;
    Integer ChromaLen = 0;
    std::array<std::array<Word, 64>, 4> QuantizationTable{};
    // Window lookups of the four code tables, rebuilt with each table.
    THuffLookup LumaDiffLookup;
    THuffLookup ChromaDiffLookup;
    THuffLookup LumaLookup;
    THuffLookup ChromaLookup;

    Integer InitHuffDiff(std::span<const Byte> inbuf, Integer bufstart);
    Integer InitHuff(std::span<const Byte> inbuf, Integer bufstart);
    // The four typical code tables of ITU-T T.81 K.3 (luminance and chrominance, DC and AC).
    void InitStandardHuff();
    void InitQuantizeTable(std::span<const Byte> inbuf, Integer bufstart);
    void DeQuantize(std::span<Integer> InMCU, Integer QTableNum) const;
    void Quantize(std::span<Integer> InMCU, Integer QTableNum) const;
};

} // namespace pixmend
