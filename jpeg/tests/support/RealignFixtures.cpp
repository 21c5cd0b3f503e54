// Realignment fixtures: crafted scans with chosen blocks, banded pictures, MCU block access.
#include "jpeg/tests/support/RealignFixtures.h"

#include "jpeg/tests/support/JpegBuilder.h"

#include <algorithm>
#include <cmath>

namespace pixmend::test {

namespace {

// The magnitude bits of value in category c: value when positive, else value + 2^c - 1.
Cardinal Magnitude(int value, int c) {
    // With c = 3, +5 gives 101 and -5 gives -5 + 8 - 1 = 2, written 010. The value must belong to
    // its category, which is not checked here: 0 in category 3 would be written as 000, which a
    // decoder reads as -7.
    return static_cast<Cardinal>(value >= 0 ? value : value + (1 << c) - 1);
}

void PutTable(TJpegBuilder& b, int tableClass, int id, const THuffSpec& spec) {
    // Class 0 is DC and 1 is AC. CraftJpeg gives the same specs to the scan writer, so header and
    // scan codes agree.
    b.DHT(tableClass, id, spec.Counts, spec.Symbols);
}

} // namespace

void WriteBlock(TScanWriter& w, bool luma, const TBlockSpec& b) {
    w.Code(luma, true, static_cast<Byte>(b.DcCategory));
    // DcValue is the difference from the previous block of the same component, not the level
    // itself, so equal specs in a row keep shifting the DC.
    w.Bits(Magnitude(b.DcValue, b.DcCategory), b.DcCategory);
    for (const auto& [run, size, value] : b.Ac) {
        // Run goes in the high four bits and size in the low four: run 2, size 3 is symbol 0x23,
        // and {15, 0, 0} gives 0xF0, sixteen zeros. A run above 15 would be lost in the cast to
        // Byte.
        w.Code(luma, false, static_cast<Byte>((run << 4) | size));
        w.Bits(Magnitude(value, size), size);
    }
    // A block whose codes reach coefficient 63 needs Eob false: a decoder ends such a block by
    // itself and would take the end code for the start of the next block.
    if (b.Eob) {
        w.Code(luma, false, 0x00);
    }
}

std::vector<Byte> ReencodedAtHalfSize(std::span<const Byte> file, TEncodeOptions o) {
    const auto half = DecodeJpeg(file, 2);
    if (!half) {
        return {};
    }
    // libjpeg rounds the scaled size up, so a width of 641 becomes 321. Taking the size from the
    // decode keeps it in step with the pixels. o is a copy, so the caller's options stay as they
    // were.
    o.Width = half->Width;
    o.Height = half->Height;
    return EncodeRgb(half->Rgb, o);
}

TBlockSpec LongFlatBlock() {
    // With the standard tables luma takes 3 bits for the category, 4 for the value and 4 for the
    // end of block; chroma takes 4, 4 and 2.
    return DcBlock(4, 8);
}

TBlockSpec FlatBlock() {
    return TBlockSpec{};
}

TBlockSpec DcBlock(int category, int value) {
    TBlockSpec b;
    b.DcCategory = category;
    b.DcValue = value;
    return b;
}

TCraftedFile CraftJpeg(const TCraftOptions& o) {
    TJpegBuilder b;
    b.SOI();
    if (o.ComPadding > 0) {
        const std::vector<Byte> body(static_cast<std::size_t>(o.ComPadding), 0x20);
        // The segment length counts its own two bytes: 300 bytes of padding give 302, written 0x01
        // 0x2E. It has 16 bits, so the padding can be at most 65533.
        b.Raw({0xFF, 0xFE, static_cast<Byte>((o.ComPadding + 2) >> 8),
               static_cast<Byte>((o.ComPadding + 2) & 0xFF)});
        b.Raw(body);
    }
    const std::vector<Word> ones(64, 1);
    const std::vector<Word>& q0 = o.Quant0.empty() ? ones : o.Quant0;
    if (o.Quant0Is16Bit) {
        // Length 131 is 2 for itself, 1 for the precision and id byte and 128 for 64 two-byte
        // values. 0x10 means 16-bit precision, table 0; the values follow high byte first.
        std::vector<Byte> seg{0xFF, 0xDB, 0x00, 131, 0x10};
        for (const Word v : q0) {
            seg.push_back(static_cast<Byte>(v >> 8));
            seg.push_back(static_cast<Byte>(v & 0xFF));
        }
        b.Raw(seg);
    } else {
        b.DQT(0, q0);
    }
    b.DQT(1, o.Quant1.empty() ? ones : o.Quant1);
    b.SOF0(o.Width, o.Height, o.LumaH, o.LumaV, o.Precision);
    if (o.CustomTables) {
        PutTable(b, 0, 0, o.Tables[0]);
        PutTable(b, 1, 0, o.Tables[1]);
        PutTable(b, 0, 1, o.Tables[2]);
        PutTable(b, 1, 1, o.Tables[3]);
    } else {
        b.StandardDHT();
    }
    if (o.RestartInterval > 0) {
        b.DRI(o.RestartInterval);
    }
    // The header is built apart so that one byte can be changed before it is appended. The
    // selector alters only what the header says: the scan is still coded with the writer's own
    // luma tables.
    std::vector<Byte> sos = TJpegBuilder().SOS().Bytes();
    // Component 1's selector byte: marker 2, length 2, count 1, then id and selector.
    sos[6] = static_cast<Byte>(o.LumaAcSelector & 0x0F);
    b.Raw(sos);
    TCraftedFile c;
    c.ScanStart = static_cast<Int64>(b.Size());

    TScanWriter w = o.CustomTables ? TScanWriter(o.Tables[0], o.Tables[1], o.Tables[2], o.Tables[3])
                                   : TScanWriter();
    const int yBlocks = o.LumaH * o.LumaV;
    const int perMcu = yBlocks + 2;
    int marker = 0;
    // Mcus is independent of the picture size. The defaults agree, as 640x480 with 16x16 MCUs is
    // 40 x 30 = 1200; a test that changes the size or sampling sets Mcus itself unless it wants a
    // scan that is too short or too long.
    for (int m = 0; m < o.Mcus; ++m) {
        // Markers stand only between intervals: 12 MCUs with an interval of 4 get RST0 before MCU
        // 4 and RST1 before MCU 8, and none at the end. After RST7 the number starts again at 0.
        if (o.RestartInterval > 0 && m > 0 && m % o.RestartInterval == 0) {
            w.Marker(static_cast<Byte>(0xD0 + (marker++ & 7)));
        }
        for (int p = 0; p < perMcu; ++p) {
            // Numbers run on across restart markers. At 2x2 an MCU has 6 blocks, so block 3 of MCU
            // 2 is u = 15. Block must be set, since calling an empty std::function throws.
            const Int64 u = Int64{m} * perMcu + p;
            WriteBlock(w, p < yBlocks, o.Block(u, p < yBlocks));
        }
    }
    b.Raw(w.Bytes()).EOI();
    c.File = b.Bytes();
    return c;
}

std::vector<Byte> BandedTexture(int width, int height) {
    std::vector<Byte> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
            int r = 0;
            int g = 0;
            int b = 0;
            // The pattern repeats every 20 x 16 = 320 pixels, with x from 0 to 95 smooth, then 320
            // to 415, and so on.
            if ((x / 16) % 20 < 6) {
                r = 60 + y / 8;
                g = 90 + y / 10;
                b = 150 - y / 12;
            } else {
                // Noise comes from a hash of the position in unsigned arithmetic, where overflow
                // wraps by definition, so the same size gives the same noise in each run. n lies
                // between -32 and 31.
                auto h =
                    static_cast<Cardinal>(x) * 73856093u ^ static_cast<Cardinal>(y) * 19349663u;
                h *= 2654435761u;
                const int n = static_cast<int>((h >> 24) & 63) - 32;
                r = static_cast<int>(128 + 80 * std::sin(x * 0.31) * std::cos(y * 0.17)) + n;
                g = static_cast<int>(128 + 70 * std::sin((x + y) * 0.23)) - n;
                b = ((x * 7 + y * 13) & 0x7F) + 64 + n;
            }
            rgb[i] = static_cast<Byte>(std::clamp(r, 0, 255));
            rgb[i + 1] = static_cast<Byte>(std::clamp(g, 0, 255));
            rgb[i + 2] = static_cast<Byte>(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

Int64 ScanDataStart(std::span<const Byte> file) {
    const auto size = static_cast<Int64>(file.size());
    const auto at = [&](Int64 i) { return static_cast<int>(file[static_cast<std::size_t>(i)]); };
    Int64 pos = 2;
    // Four bytes must be left for marker and length. Jumping by the length steps over whole
    // segments, so markers of a thumbnail inside one are not seen.
    while (pos + 3 < size && at(pos) == 0xFF) {
        const int code = at(pos + 1);
        const Int64 next = pos + 2 + ((at(pos + 2) << 8) | at(pos + 3));
        if (code == 0xDA) {
            return next;
        }
        pos = next;
    }
    return -1;
}

std::vector<std::array<short, 64>> McuBlocks(const TCoefficients& c, int mcu, int h, int v) {
    // Takes the luma grid to be a whole number of MCUs wide. For 640 pixels at 2x2 it is 80
    // blocks, so 40 MCUs a row: MCU 45 is at mx 5, my 1, its luma blocks are 170, 171, 250 and
    // 251, and its chroma blocks are number 45.
    const int perRow = c.WidthInBlocks.at(0) / h;
    const int mx = mcu % perRow;
    const int my = mcu / perRow;
    std::vector<std::array<short, 64>> out;
    for (int by = 0; by < v; ++by) {
        for (int bx = 0; bx < h; ++bx) {
            const int row = my * v + by;
            const int col = mx * h + bx;
            out.push_back(
                c.Blocks.at(0).at(static_cast<std::size_t>(row * c.WidthInBlocks[0] + col)));
        }
    }
    // Both chroma components are required: at() throws for a grayscale picture, as it does for an
    // MCU beyond the grid.
    for (std::size_t comp = 1; comp < 3; ++comp) {
        out.push_back(
            c.Blocks.at(comp).at(static_cast<std::size_t>(my * c.WidthInBlocks[comp] + mx)));
    }
    return out;
}

::testing::AssertionResult SameButPadding(std::span<const Byte> in, std::span<const Byte> out) {
    if (in.size() != out.size()) {
        return ::testing::AssertionFailure()
               << "sizes differ: " << in.size() << " in, " << out.size() << " out";
    }
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == out[i]) {
            continue;
        }
        // Only RST0 to RST7 and EOI count as markers here. A stuffed FF 00 does not, so a change
        // before it is reported.
        const bool beforeMarker =
            i + 2 < out.size() && out[i + 1] == 0xFF &&
            ((out[i + 2] >= 0xD0 && out[i + 2] <= 0xD7) || out[i + 2] == 0xD9);
        // Bits may only go from 0 to 1: 0xA0 to 0xBF passes, while 0xA0 to 0x9F clears a bit and
        // fails.
        if (!beforeMarker || (in[i] & out[i]) != in[i]) {
            return ::testing::AssertionFailure() << "byte " << i << " differs: " << int{in[i]}
                                                 << " in, " << int{out[i]} << " out";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace pixmend::test
