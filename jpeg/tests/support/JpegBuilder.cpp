// Segment-by-segment JPEG builder and damage mutations for tests.
#include "jpeg/tests/support/JpegBuilder.h"

#include <random>
#include <stdexcept>

namespace pixmend::test {

namespace {
// ITU-T T.81 Table K.3 / K.5 (DC) and K.4 / K.6 (AC): counts then symbols.
const Byte kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const Byte kDcLumaSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Entry i of a counts array is the number of codes of length i + 1, so the 16 counts must add up
// to the number of symbols: 3 + 9 x 1 = 12 here, and 162 for both AC tables.
const Byte kDcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const Byte kDcChromaSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const Byte kAcLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const Byte kAcLumaSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const Byte kAcChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const Byte kAcChromaSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// T.81 Table K.1 (luminance) in zig-zag order.
const Word kK1Luma[64] = {16, 11, 12,  14,  12,  10, 16, 14,  13,  14,  18,  17,  16, 19,  24,  40,
                          26, 24, 22,  22,  24,  49, 35, 37,  29,  40,  58,  51,  61, 60,  57,  51,
                          56, 55, 64,  72,  92,  78, 64, 68,  87,  69,  55,  56,  80, 109, 81,  87,
                          95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// Writes one table without marker or length, so several can share a DHT segment. The high half of
// classId is the class and the low half the id; n must equal the sum of the counts.
void PutTable(TByteWriter& w, Byte classId, const Byte* counts, const Byte* symbols, int n) {
    w.Put(classId);
    w.PutBytes(std::span<const Byte>(counts, 16));
    w.PutBytes(std::span<const Byte>(symbols, static_cast<std::size_t>(n)));
}
} // namespace

void TJpegBuilder::Segment(Byte marker, std::span<const Byte> body) {
    fOut.Put(0xFF);
    fOut.Put(marker);
    // The length field includes its own two bytes but not the marker. It has 16 bits, so a body
    // may have at most 65533 bytes for the field to match.
    fOut.PutU16BE(static_cast<Word>(body.size() + 2));
    fOut.PutBytes(body);
}

TJpegBuilder& TJpegBuilder::SOI() {
    return Raw({0xFF, 0xD8});
}
TJpegBuilder& TJpegBuilder::EOI() {
    return Raw({0xFF, 0xD9});
}

// n must lie from 0 to 15 to stay within the APP markers: 1 gives FF E1.
TJpegBuilder& TJpegBuilder::APP(int n, std::span<const Byte> payload) {
    Segment(static_cast<Byte>(0xE0 + n), payload);
    return *this;
}

TJpegBuilder& TJpegBuilder::APP(int n, const std::string& payload) {
    // The whole string is taken, embedded zero bytes included, and no terminator is added; a
    // payload that needs closing zeros must contain them.
    const std::vector<Byte> bytes(payload.begin(), payload.end());
    return APP(n, bytes);
}

TJpegBuilder& TJpegBuilder::DQT(int id, std::span<const Word> values) {
    TByteWriter body;
    // Masking the id leaves the high half 0, which declares 8-bit entries.
    body.Put(static_cast<Byte>(id & 0x0F));
    for (std::size_t i = 0; i < 64; ++i) {
        // A short list is filled up with 1 and values past the 64th are ignored. Each value is cut
        // to its low byte, so 256 would be written as 0.
        body.Put(static_cast<Byte>(i < values.size() ? values[i] : 1));
    }
    Segment(0xDB, body.Bytes());
    return *this;
}

TJpegBuilder& TJpegBuilder::SOF0(int width, int height, int lumaH, int lumaV, int precision,
                                 int components) {
    TByteWriter body;
    body.Put(static_cast<Byte>(precision));
    // The frame header stores height before width, the reverse of the parameter order.
    body.PutU16BE(static_cast<Word>(height));
    body.PutU16BE(static_cast<Word>(width));
    body.Put(static_cast<Byte>(components));
    for (int c = 1; c <= components; ++c) {
        body.Put(static_cast<Byte>(c));
        // Both sampling factors share a byte: 2 x 2 luma gives 0x22. Three components make a
        // 15-byte body and a length field of 17.
        body.Put(c == 1 ? static_cast<Byte>((lumaH << 4) | lumaV) : Byte{0x11});
        body.Put(c == 1 ? Byte{0} : Byte{1});
    }
    Segment(0xC0, body.Bytes());
    return *this;
}

TJpegBuilder& TJpegBuilder::DHT(int tableClass, int id, std::span<const Byte> counts,
                                std::span<const Byte> symbols) {
    TByteWriter body;
    // The spans are written as given and the segment length follows their sizes; the counts are
    // not compared with the number of symbols.
    body.Put(static_cast<Byte>((tableClass << 4) | id));
    body.PutBytes(counts);
    body.PutBytes(symbols);
    Segment(0xC4, body.Bytes());
    return *this;
}

TJpegBuilder& TJpegBuilder::StandardDHT() {
    TByteWriter body;
    // The ids match the selectors that SOS writes: tables 0 for component 1 and tables 1 for the
    // others. Four headers of 17 bytes and 348 symbols give a body of 416 bytes.
    PutTable(body, 0x00, kDcLumaCounts, kDcLumaSymbols, 12);
    PutTable(body, 0x10, kAcLumaCounts, kAcLumaSymbols, 162);
    PutTable(body, 0x01, kDcChromaCounts, kDcChromaSymbols, 12);
    PutTable(body, 0x11, kAcChromaCounts, kAcChromaSymbols, 162);
    Segment(0xC4, body.Bytes());
    return *this;
}

TJpegBuilder& TJpegBuilder::DRI(int interval) {
    // High byte first: an interval of 300 MCUs becomes 01 2C. An interval of 0 switches restarts
    // off.
    const Byte body[2] = {static_cast<Byte>(interval >> 8), static_cast<Byte>(interval & 0xFF)};
    Segment(0xDD, body);
    return *this;
}

TJpegBuilder& TJpegBuilder::SOS() {
    // Full spectral range 0 to 63 without successive approximation, as a baseline scan needs. The
    // scan data begins 14 bytes behind the marker's FF.
    const Byte body[10] = {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
    Segment(0xDA, body);
    return *this;
}

TJpegBuilder& TJpegBuilder::RST(int n) {
    // The mask lets a running counter be passed: 9 gives FF D1.
    return Raw({0xFF, static_cast<Byte>(0xD0 + (n & 7))});
}

TJpegBuilder& TJpegBuilder::Raw(std::span<const Byte> bytes) {
    // Nothing is stuffed here, so scan data must already carry a 00 behind each FF that is not a
    // marker.
    fOut.PutBytes(bytes);
    return *this;
}

TJpegBuilder& TJpegBuilder::Raw(std::initializer_list<Byte> bytes) {
    fOut.PutBytes(std::span<const Byte>(bytes.begin(), bytes.size()));
    return *this;
}

// Quality 50 means a scaling of 200 - 2 x 50 = 100 percent in libjpeg, so the values need no
// arithmetic.
std::vector<Word> StandardLumaQuant() {
    // kK1Luma already lists T.81 K.1 in zig-zag order, as DQT stores it.
    return {std::begin(kK1Luma), std::end(kK1Luma)};
}

std::vector<Byte> CutSector(std::vector<Byte> data, int firstSector, int count) {
    // Sector 3 with a count of 2 removes bytes 1024 to 2047; a range reaching past the end is cut
    // at the end.
    const auto from = static_cast<std::size_t>(firstSector - 1) * 512;
    const auto to = std::min(data.size(), from + static_cast<std::size_t>(count) * 512);
    // A first sector behind the data leaves it unchanged. Without this check the erase would get a
    // start behind its end.
    if (from >= data.size()) {
        return data;
    }
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(to));
    return data;
}

std::vector<Byte> PutByte(std::vector<Byte> data, std::size_t pos, Byte value) {
    // A position outside the data throws std::out_of_range.
    data.at(pos) = value;
    return data;
}

std::vector<Byte> AppendGarbage(std::vector<Byte> data, std::size_t count, unsigned seed) {
    // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
    // They may contain FF pairs that look like markers.
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < count; ++i) {
        data.push_back(static_cast<Byte>(rng() & 0xFF));
    }
    return data;
}

std::vector<Byte> PrependSectors(std::vector<Byte> data, int count, Byte fill) {
    // Whole sectors are inserted, so the old content keeps its place within a sector and old
    // sector n becomes n + count.
    data.insert(data.begin(), static_cast<std::size_t>(count) * 512, fill);
    return data;
}

Int64 FindMarker(std::span<const Byte> data, Byte marker, Int64 from) {
    // This compares byte pairs without following segments, so it can match inside a payload or an
    // embedded thumbnail, unlike a walk by segment lengths.
    for (Int64 i = std::max<Int64>(from, 0); i + 1 < static_cast<Int64>(data.size()); ++i) {
        if (data[static_cast<std::size_t>(i)] == 0xFF &&
            data[static_cast<std::size_t>(i + 1)] == marker) {
            return i;
        }
    }
    return -1;
}

std::vector<Byte> SwapRst(std::vector<Byte> data, int markerIndex, int newCode) {
    Int64 pos = FindMarker(data, 0xDA);
    if (pos < 0) {
        throw std::runtime_error("no SOS");
    }
    int seen = 0;
    // Markers are counted in file order whatever their codes, and the search runs to the end of
    // the data without stopping at an EOI.
    for (auto i = static_cast<std::size_t>(pos) + 2; i + 1 < data.size(); ++i) {
        if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) {
            if (seen == markerIndex) {
                data[i + 1] = static_cast<Byte>(0xD0 + (newCode & 7));
                return data;
            }
            ++seen;
        }
    }
    // A file with too few restart markers throws instead of coming back unchanged.
    throw std::runtime_error("restart marker not found");
}

} // namespace pixmend::test
