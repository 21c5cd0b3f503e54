// Writes entropy-coded scan data code by code, for crafted scan fixtures with known block sizes.
#pragma once

#include "base/Types.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

namespace pixmend::test {

// One Huffman table as a DHT segment gives it: 16 code counts, then the symbols.
struct THuffSpec {
    std::array<Byte, 16> Counts{};
    std::vector<Byte> Symbols;
};

// The typical tables of ITU-T T.81 K.3, as the JpegBuilder writes them.
THuffSpec StdDcLuma();
THuffSpec StdAcLuma();
THuffSpec StdDcChroma();
THuffSpec StdAcChroma();

class TScanWriter {
public:
    // Writes with the standard tables.
    TScanWriter();
    TScanWriter(const THuffSpec& dcLuma, const THuffSpec& acLuma, const THuffSpec& dcChroma,
                const THuffSpec& acChroma);

    // One block: the DC code of dcCategory with that many magnitude bits, then for each
    // (run, size) pair its AC code and size magnitude bits, then end of block when asked.
    TScanWriter& Block(bool luma, int dcCategory, const std::vector<std::pair<int, int>>& ac = {},
                       bool eob = true);
    // The code of one symbol of a table.
    TScanWriter& Code(bool luma, bool dc, Byte symbol);
    // count bits of value, most significant first; an FF byte gets a stuffed 00.
    TScanWriter& Bits(Cardinal value, int count);
    // Fills the current byte with 1 bits.
    TScanWriter& PadOnes();
    // Fills the current byte with 0 bits.
    TScanWriter& PadZeros();
    // Pads, then writes FF and code without stuffing.
    TScanWriter& Marker(Byte code);
    // Bits written into the current, partly filled byte (0 to 7).
    [[nodiscard]] int PendingBits() const { return fBits; }
    // The data written so far, padded with 1 bits.
    [[nodiscard]] std::vector<Byte> Bytes() const;

private:
    using TCodeMap = std::map<Byte, std::pair<Cardinal, int>>; // symbol -> (code, length)
    static TCodeMap Codes(const THuffSpec& spec);
    void PutBit(int bit);
    std::array<TCodeMap, 4> fCodes; // DC luma, AC luma, DC chroma, AC chroma
    std::vector<Byte> fOut;
    int fAcc = 0;
    int fBits = 0;
};

} // namespace pixmend::test
