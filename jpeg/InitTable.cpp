// Builds the Huffman code tables and quantisation tables from DHT and DQT segment bytes.
#include "jpeg/InitTable.h"

#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "jpeg/StandardTables.h"

#include <algorithm>
#include <limits>

namespace pixmend {

namespace {

constexpr Integer kMaxCodes = 256;

// One code of a table as read from a DHT table, before it is placed into a target array.
struct TRawCode {
    Word ValAnd = 0;
    Word ValCmp = 0;
    Word CodeLen = 0;
    Word CodeWordRight = 0;
    bool Present = false;
};

// T.81 Annex C (Figures C.1, C.2): canonical codes from the 16 counts of one DHT table.
// Policy for damaged input:
// 1. A count outside the buffer counts as 0 in the returned length.
// 2. A table whose class byte, counts or symbols do not all lie inside the buffer stores nothing.
// 3. More than maxCodes codes stores nothing; repeated symbols keep their last code.
// Returns the number of symbols + 16; bySymbol receives one code per symbol when storable.
Integer ReadHuffmanTable(TByteView buf, Int64 start, Integer maxCodes,
                         std::array<TRawCode, 256>& bySymbol, bool& storable) {
    Integer counts[16] = {};
    Integer n = 0;
    for (Integer i = 0; i < 16; ++i) {
        counts[i] = buf.AtOr(start + 1 + i, 0);
        n += counts[i];
    }
    storable = n <= maxCodes && buf.Has(start, 17 + static_cast<Int64>(n));
    if (!storable) {
        return n + 16;
    }
    bySymbol = {};
    const Int64 symbols = start + 17;
    Cardinal code = 0;
    Integer k = 0;
    for (Integer len = 1; len <= 16; ++len) {
        for (Integer c = 0; c < counts[len - 1]; ++c, ++k) {
            const auto shift = static_cast<Cardinal>(16 - len);
            TRawCode& e = bySymbol[buf.At(symbols + k)];
            e.CodeLen = static_cast<Word>(len);
            e.ValAnd = static_cast<Word>((0xFFFFu << shift) & 0xFFFFu);
            e.ValCmp = static_cast<Word>((code << shift) & 0xFFFFu);
            e.CodeWordRight = static_cast<Word>(code & 0xFFFFu);
            e.Present = true;
            ++code;
        }
        code <<= 1;
    }
    return n + 16;
}

} // namespace

Integer TJpegInitTable::InitHuffDiff(std::span<const Byte> inbuf, Integer bufstart) {
    const TByteView buf(inbuf);
    std::array<TRawCode, 256> bySymbol;
    bool storable = false;
    // A DC table holds at most 16 codes.
    const Integer result = ReadHuffmanTable(buf, bufstart, 16, bySymbol, storable);
    if (!storable) {
        return result;
    }
    const bool chroma = (buf.At(bufstart) & 1) != 0;
    TCoeffDiffArray& target = chroma ? ChromaDiff : LumaDiff;
    target = {};
    Integer written = 0;
    // Symbols of 16 and more do not fit a DC entry and are left out.
    for (Integer symbol = 0; symbol < 16; ++symbol) {
        const TRawCode& c = bySymbol[static_cast<std::size_t>(symbol)];
        if (!c.Present) {
            continue;
        }
        TCoeffDiff& e = target[static_cast<std::size_t>(written++)];
        e.ValAnd = c.ValAnd;
        e.ValCmp = c.ValCmp;
        e.CodeLen = c.CodeLen;
        e.CodeWordRight = c.CodeWordRight;
        e.Symbol = static_cast<Word>(symbol);
    }
    (chroma ? ChromaDiffLen : LumaDiffLen) = written;
    std::array<THuffLookup::TCode, 16> codes;
    for (Integer i = 0; i < written; ++i) {
        const TCoeffDiff& e = target[static_cast<std::size_t>(i)];
        codes[static_cast<std::size_t>(i)] = {
            e.ValAnd, e.ValCmp,
            THuffLookup::TSlot{static_cast<Byte>(e.CodeLen + e.Symbol),
                               static_cast<Byte>(e.CodeLen), 1, static_cast<Byte>(i)}};
    }
    (chroma ? ChromaDiffLookup : LumaDiffLookup).Build(codes.data(), written);
    return result;
}

Integer TJpegInitTable::InitHuff(std::span<const Byte> inbuf, Integer bufstart) {
    const TByteView buf(inbuf);
    std::array<TRawCode, 256> bySymbol;
    bool storable = false;
    const Integer result = ReadHuffmanTable(buf, bufstart, kMaxCodes, bySymbol, storable);
    if (!storable) {
        return result;
    }
    const bool chroma = (buf.At(bufstart) & 1) != 0;
    TCoeffArray& target = chroma ? Chroma : Luma;
    target = {};
    Integer written = 0;
    for (Integer symbol = 0; symbol < 256; ++symbol) {
        const TRawCode& c = bySymbol[static_cast<std::size_t>(symbol)];
        if (!c.Present) {
            continue;
        }
        TCoeff& e = target[static_cast<std::size_t>(written++)];
        e.ValAnd = c.ValAnd;
        e.ValCmp = c.ValCmp;
        e.CodeLen = c.CodeLen;
        e.CodeWordRight = c.CodeWordRight;
        e.Run = static_cast<Word>(symbol >> 4);
        e.Size = static_cast<Word>(symbol & 15);
    }
    (chroma ? ChromaLen : LumaLen) = written;
    std::array<THuffLookup::TCode, 256> codes;
    for (Integer i = 0; i < written; ++i) {
        const TCoeff& e = target[static_cast<std::size_t>(i)];
        const auto advance =
            static_cast<Byte>(e.Run == 0 && e.Size == 0 ? THuffLookup::kEndOfBlock : e.Run + 1);
        codes[static_cast<std::size_t>(i)] = {
            e.ValAnd, e.ValCmp,
            THuffLookup::TSlot{static_cast<Byte>(e.CodeLen + e.Size), static_cast<Byte>(e.CodeLen),
                               advance, static_cast<Byte>(i)}};
    }
    (chroma ? ChromaLookup : LumaLookup).Build(codes.data(), written, true);
    return result;
}

// T.81 B.2.4.1: DQT syntax.
// Policy for damaged input:
// 1. A length field outside the buffer, below 67 or above 518 stores nothing.
// 2. A table header with a precision above 1 ends the walk.
// 3. A table that runs past the segment's last byte or past the buffer ends the walk unstored.
void TJpegInitTable::InitQuantizeTable(std::span<const Byte> inbuf, Integer bufstart) {
    const TByteView buf(inbuf);
    if (!buf.Has(bufstart, 2)) {
        return;
    }
    const Integer length = buf.U16BE(bufstart);
    if (length < 67 || length > 518) {
        return;
    }
    const Int64 last = Int64{bufstart} + length - 1;
    Int64 pos = Int64{bufstart} + 2;
    while (pos < last) {
        if (!buf.Has(pos)) {
            return;
        }
        const Byte header = buf.At(pos);
        const Integer precision = header >> 4;
        auto& table = QuantizationTable[static_cast<std::size_t>(header & 3)];
        if (precision > 1) {
            return;
        }
        const Int64 valueBytes = precision == 0 ? 64 : 128;
        if (pos + valueBytes > last || !buf.Has(pos + 1, valueBytes)) {
            return;
        }
        for (std::size_t i = 0; i < 64; ++i) {
            const Int64 at = pos + 1 + static_cast<Int64>(i) * (valueBytes / 64);
            const Word value = precision == 0 ? buf.At(at) : buf.U16BE(at);
            // No table entry is zero.
            table[i] = value == 0 ? Word{1} : value;
        }
        pos += 1 + valueBytes;
    }
}

// Table numbers wrap onto 0 to 3 as DQT table ids do; results saturate at the Integer range.
void TJpegInitTable::DeQuantize(std::span<Integer> InMCU, Integer QTableNum) const {
    const auto& table = QuantizationTable[static_cast<std::size_t>(QTableNum & 3)];
    const std::size_t count = std::min<std::size_t>(InMCU.size(), 64);
    for (std::size_t i = 0; i < count; ++i) {
        const Int64 v = Int64{InMCU[i]} * table[i];
        InMCU[i] = static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                          std::numeric_limits<Integer>::max()));
    }
}

void TJpegInitTable::Quantize(std::span<Integer> InMCU, Integer QTableNum) const {
    const auto& table = QuantizationTable[static_cast<std::size_t>(QTableNum & 3)];
    const std::size_t count = std::min<std::size_t>(InMCU.size(), 64);
    for (std::size_t i = 0; i < count; ++i) {
        const Int64 q = table[i];
        const Int64 v = Div(Int64{InMCU[i]} + q / 2, q);
        InMCU[i] = static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                          std::numeric_limits<Integer>::max()));
    }
}

// The tables stand in one DHT segment; each starts at its class-and-id byte.
void TJpegInitTable::InitStandardHuff() {
    InitHuffDiff(kStandardDHTSegment, 2);
    InitHuff(kStandardDHTSegment, 31);
    InitHuffDiff(kStandardDHTSegment, 210);
    InitHuff(kStandardDHTSegment, 239);
}

} // namespace pixmend
