// Code-by-code scan data writer for crafted fixtures (T.81 Annex C codes, F.1.2.3 stuffing).
#include "jpeg/tests/support/ScanWriter.h"

#include "jpeg/tests/support/JpegBuilder.h"

#include <stdexcept>

namespace pixmend::test {

namespace {
// Table number n (0 DC luma, 1 AC luma, 2 DC chroma, 3 AC chroma) of the builder's standard DHT.
THuffSpec StandardSpec(int n) {
    // Turns Huffman symbols and raw bits into stuffed scan data. Each table's counts and symbols
    // become a map from symbol to code and length when the writer is built. Block looks its
    // symbols up through Code, which passes the bits to Bits and on to PutBit, where fAcc and
    // fBits hold the unfinished byte. Every bit takes that one path, so stuffing happens in one
    // place; Marker alone appends to fOut directly, after padding to a byte boundary.
    const std::vector<Byte> seg = TJpegBuilder().StandardDHT().Bytes();
    // Skips the FF C4 marker and the two length bytes to reach the first table's class byte.
    std::size_t pos = 4;
    for (int i = 0;; ++i) {
        THuffSpec spec;
        std::size_t count = 0;
        // Walks the tables in order until the n-th; an n beyond the last one ends in the exception
        // that at() throws.
        for (std::size_t k = 0; k < 16; ++k) {
            spec.Counts[k] = seg.at(pos + 1 + k);
            count += spec.Counts[k];
        }
        if (i == n) {
            spec.Symbols.assign(seg.begin() + static_cast<std::ptrdiff_t>(pos + 17),
                                seg.begin() + static_cast<std::ptrdiff_t>(pos + 17 + count));
            return spec;
        }
        pos += 17 + count;
    }
}
} // namespace

THuffSpec StdDcLuma() {
    return StandardSpec(0);
}
THuffSpec StdAcLuma() {
    return StandardSpec(1);
}
THuffSpec StdDcChroma() {
    return StandardSpec(2);
}
THuffSpec StdAcChroma() {
    return StandardSpec(3);
}

TScanWriter::TScanWriter() : TScanWriter(StdDcLuma(), StdAcLuma(), StdDcChroma(), StdAcChroma()) {}

TScanWriter::TScanWriter(const THuffSpec& dcLuma, const THuffSpec& acLuma,
                         const THuffSpec& dcChroma, const THuffSpec& acChroma)
    : fCodes{Codes(dcLuma), Codes(acLuma), Codes(dcChroma), Codes(acChroma)} {}

// Codes of one length count upwards, and moving to the next length appends a 0 bit. Counts 0, 1, 5
// give 00 to the first symbol, then 010 to 110 to the next five. Counts that promise more symbols
// than the list holds make at() throw.
TScanWriter::TCodeMap TScanWriter::Codes(const THuffSpec& spec) {
    TCodeMap map;
    Cardinal code = 0;
    std::size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int c = 0; c < spec.Counts[static_cast<std::size_t>(len - 1)]; ++c) {
            map[spec.Symbols.at(k++)] = {code++, len};
        }
        code <<= 1;
    }
    return map;
}

void TScanWriter::PutBit(int bit) {
    fAcc = (fAcc << 1) | (bit & 1);
    if (++fBits == 8) {
        fOut.push_back(static_cast<Byte>(fAcc));
        // A full FF byte would read as the start of a marker, so a 00 follows it. This covers
        // padding too: seven pending 1 bits padded with a 1 give FF 00.
        if (fAcc == 0xFF) {
            fOut.push_back(0x00);
        }
        fAcc = 0;
        fBits = 0;
    }
}

TScanWriter& TScanWriter::Bits(Cardinal value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        PutBit(static_cast<int>((value >> static_cast<Cardinal>(i)) & 1u));
    }
    return *this;
}

TScanWriter& TScanWriter::Code(bool luma, bool dc, Byte symbol) {
    // Picks the map in constructor order: DC luma 0, AC luma 1, DC chroma 2, AC chroma 3.
    const TCodeMap& map = fCodes[static_cast<std::size_t>((luma ? 0 : 2) + (dc ? 0 : 1))];
    const auto it = map.find(symbol);
    if (it == map.end()) {
        throw std::invalid_argument("symbol not in table");
    }
    return Bits(it->second.first, it->second.second);
}

TScanWriter& TScanWriter::Block(bool luma, int dcCategory,
                                const std::vector<std::pair<int, int>>& ac, bool eob) {
    Code(luma, true, static_cast<Byte>(dcCategory));
    if (dcCategory > 0) {
        // Magnitude bits are a 1 followed by zeros, the smallest positive value of the category:
        // category 3 writes 100, which is 4. Category 0 has no such bits.
        Bits(1u << static_cast<Cardinal>(dcCategory - 1), dcCategory);
    }
    for (const auto& [run, size] : ac) {
        // Run goes in the high four bits and size in the low four, so (2, 3) is symbol 23 hex. The
        // pair (15, 0) gives F0, a run of 16 zeros without magnitude bits.
        Code(luma, false, static_cast<Byte>((run << 4) | size));
        if (size > 0) {
            Bits(1u << static_cast<Cardinal>(size - 1), size);
        }
    }
    if (eob) {
        Code(luma, false, 0x00);
    }
    return *this;
}

TScanWriter& TScanWriter::PadOnes() {
    // Adds nothing when the data already ends on a byte boundary.
    while (fBits != 0) {
        PutBit(1);
    }
    return *this;
}

TScanWriter& TScanWriter::PadZeros() {
    while (fBits != 0) {
        PutBit(0);
    }
    return *this;
}

TScanWriter& TScanWriter::Marker(Byte code) {
    PadOnes();
    fOut.push_back(0xFF);
    fOut.push_back(code);
    return *this;
}

std::vector<Byte> TScanWriter::Bytes() const {
    // Pads a copy, so the writer keeps its pending bits and can go on from the same bit.
    TScanWriter copy = *this;
    copy.PadOnes();
    return copy.fOut;
}

} // namespace pixmend::test
