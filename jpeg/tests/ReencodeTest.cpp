// Scan re-encoding with moved blocks: copies, fillers, re-coded DC differences, failures.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/RealignFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace pixmend {
namespace {

using test::TBlockSpec;
using test::TCoefficients;
using test::TCraftOptions;
using test::TEncodeOptions;

struct TMove {
    Integer StartLine = 0, StartPixel = 0;
    Integer LineToMove = 0, PixelToMove = 0;
    Integer ReferenceLine = 0, ReferencePixel = 0;
    bool Deduce = false;
    SmallInt Y = 0, Cb = 0, Cr = 0;
};

Integer Reencode(TPixmend& e, std::span<const Byte> file, TMove& m, std::vector<Byte>& out) {
    return e.MoveAndAlignScan(file, static_cast<Integer>(file.size()), m.StartLine, m.StartPixel,
                              m.LineToMove, m.PixelToMove, m.ReferenceLine, m.ReferencePixel,
                              m.Deduce, m.Y, m.Cb, m.Cr, out);
}

std::vector<Byte> Texture(int h, int v, int dri = 0, bool optimize = false) {
    TEncodeOptions o;
    o.Width = 640;
    o.Height = 480;
    o.LumaH = h;
    o.LumaV = v;
    o.RestartInterval = dri;
    o.Optimize = optimize;
    return test::EncodeJpeg(o);
}

bool SameTables(const TJpegInitTable& a, const TJpegInitTable& b) {
    return std::memcmp(&a.LumaDiff, &b.LumaDiff, sizeof a.LumaDiff) == 0 &&
           std::memcmp(&a.ChromaDiff, &b.ChromaDiff, sizeof a.ChromaDiff) == 0 &&
           std::memcmp(&a.Luma, &b.Luma, sizeof a.Luma) == 0 &&
           std::memcmp(&a.Chroma, &b.Chroma, sizeof a.Chroma) == 0 &&
           a.QuantizationTable == b.QuantizationTable && a.LumaLen == b.LumaLen &&
           a.ChromaLen == b.ChromaLen;
}

// ---- A move of 0 with offsets 0 copies the file ----

struct TIdentityCase {
    const char* name;
    int h, v, dri;
    bool optimize;
};

void PrintTo(const TIdentityCase& c, std::ostream* os) {
    *os << c.name;
}

class Identity : public ::testing::TestWithParam<TIdentityCase> {};

TEST_P(Identity, ReproducesTheEntropyCodedBytes) {
    const TIdentityCase& c = GetParam();
    const std::vector<Byte> file = Texture(c.h, c.v, c.dri, c.optimize);
    TPixmend e;
    const TJpegInitTable before = TPixmendProbe::Tables(e);
    TMove m;
    std::vector<Byte> out{1, 2, 3};
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    // libjpeg pads with 1 bits already, so every byte comes back.
    EXPECT_EQ(out, file);
    EXPECT_TRUE(SameTables(before, TPixmendProbe::Tables(e)));
    EXPECT_EQ(e.DRIExist(), c.dri > 0);
}

// Optimised tables differ from the standard ones the engine starts with: the scan decodes with
// the tables of its own header.
INSTANTIATE_TEST_SUITE_P(Reencode, Identity,
                         ::testing::Values(TIdentityCase{"Sampling420", 2, 2, 0, false},
                                           TIdentityCase{"Sampling422", 2, 1, 0, false},
                                           TIdentityCase{"Sampling440", 1, 2, 0, false},
                                           TIdentityCase{"Sampling444", 1, 1, 0, false},
                                           TIdentityCase{"Sampling420Restarts", 2, 2, 5, false},
                                           TIdentityCase{"Sampling422Restarts", 2, 1, 7, false},
                                           TIdentityCase{"Sampling444Restarts", 1, 1, 3, false},
                                           TIdentityCase{"OptimisedTables", 2, 2, 0, true},
                                           TIdentityCase{"OptimisedTablesRestarts", 2, 1, 4, true}),
                         [](const ::testing::TestParamInfo<TIdentityCase>& p) {
                             return p.param.name;
                         });

TEST(Reencode, CameraFilesComeBackButForPadding) {
    PIXMEND_REQUIRE_TESTDATA();
    int checked = 0;
    auto files = test::TestDataFiles("digicam", {".jpg"});
    for (const auto& more : test::TestDataFiles("exif-samples", {".jpg"})) {
        files.push_back(more);
    }
    for (const auto& path : files) {
        if (std::filesystem::file_size(path) > 120'000) {
            continue;
        }
        const std::vector<Byte> file = test::ReadFileBytes(path);
        TPixmend e;
        if (!e.LocateImageHeight(file) || test::ScanDataStart(file) < 0) {
            continue;
        }
        SCOPED_TRACE(path.string());
        TMove m;
        std::vector<Byte> out;
        const Integer r = Reencode(e, file, m, out);
        if (r == rcNot3Components || r == rcNot8Bit) {
            continue;
        }
        ASSERT_EQ(r, rcOK);
        EXPECT_TRUE(test::SameButPadding(file, out));
        ++checked;
    }
    EXPECT_GT(checked, 25);
}

// A 64 x 16 4:2:0 picture (4 MCUs) of long flat blocks; restart interval 2 when asked. The
// partial bytes before the markers are padded with 0 bits (the input) or 1 bits (what the
// re-encoder writes).
std::vector<Byte> SmallPadded(bool zeroPadding, bool restart, bool sevenOnesAtTheEnd) {
    const auto build = [&](int adjustA, int adjustB) {
        test::TJpegBuilder b;
        b.SOI().DQT(0, std::vector<Word>(64, 1)).SOF0(64, 16).StandardDHT();
        if (restart) {
            b.DRI(2);
        }
        b.SOS();
        test::TScanWriter w;
        const auto pad = [&] {
            if (zeroPadding) {
                w.PadZeros();
            } else {
                w.PadOnes();
            }
        };
        for (int mcu = 0; mcu < 4; ++mcu) {
            if (restart && mcu == 2) {
                pad();
                w.Marker(0xD0);
            }
            for (int p = 0; p < 6; ++p) {
                // A 12-bit first block makes each MCU 65 bits long, so bits are left over
                // before each marker.
                TBlockSpec spec = p == 0 ? test::DcBlock(5, 16) : test::LongFlatBlock();
                if (mcu == 3 && sevenOnesAtTheEnd) {
                    if (p == 0) {
                        spec = test::DcBlock(adjustA, adjustA == 0 ? 0 : 1 << (adjustA - 1));
                    } else if (p == 1) {
                        spec = test::DcBlock(adjustB, adjustB == 0 ? 0 : 1 << (adjustB - 1));
                    } else if (p == 5) {
                        // Ends at coefficient 63 with seven 1 bits: 127 in category 7.
                        spec = TBlockSpec{
                            0, 0, {{15, 0, 0}, {15, 0, 0}, {15, 0, 0}, {14, 7, 127}}, false};
                    }
                }
                test::WriteBlock(w, p < 4, spec);
            }
        }
        const int pending = w.PendingBits();
        pad();
        b.Raw(w.Bytes()).EOI();
        return std::make_pair(b.Bytes(), pending);
    };
    if (!sevenOnesAtTheEnd) {
        return build(0, 0).first;
    }
    for (int a = 0; a <= 8; ++a) {
        for (int c = 0; c <= 8; ++c) {
            auto [file, pending] = build(a, c);
            if (pending == 7) {
                return file;
            }
        }
    }
    ADD_FAILURE() << "no block sizes end the scan with 7 bits";
    return {};
}

struct TPaddingCase {
    const char* name;
    bool restart;
    bool sevenOnes;
};

void PrintTo(const TPaddingCase& c, std::ostream* os) {
    *os << c.name;
}

class Padding : public ::testing::TestWithParam<TPaddingCase> {};

TEST_P(Padding, FreeBitsBeforeMarkersBecomeOnes) {
    const TPaddingCase& c = GetParam();
    const std::vector<Byte> in = SmallPadded(true, c.restart, c.sevenOnes);
    const std::vector<Byte> expected = SmallPadded(false, c.restart, c.sevenOnes);
    if (c.sevenOnes) {
        // The padded last byte is FF: a 00 follows it.
        const auto eoi = static_cast<std::size_t>(test::FindMarker(expected, 0xD9));
        ASSERT_EQ(expected[eoi - 2], 0xFF);
        ASSERT_EQ(expected[eoi - 1], 0x00);
    }
    ASSERT_NE(in, expected);
    TPixmend e;
    TMove m;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, in, m, out), rcOK);
    EXPECT_EQ(out, expected);
}

INSTANTIATE_TEST_SUITE_P(Reencode, Padding,
                         ::testing::Values(TPaddingCase{"BeforeTheEOI", false, false},
                                           TPaddingCase{"BeforeARestartMarker", true, false},
                                           TPaddingCase{"CompletedFFIsStuffed", false, true}),
                         [](const ::testing::TestParamInfo<TPaddingCase>& p) {
                             return p.param.name;
                         });

// The reader looks 16 bits ahead, so the EOI lies behind it before the last blocks are read
// when they are short (flat chroma blocks take 4 bits); they are read and written all the same.
struct TShortTailCase {
    const char* name;
    int mcus; // of 1200
    int dri;
};

void PrintTo(const TShortTailCase& c, std::ostream* os) {
    *os << c.name;
}

class ShortLastBlocks : public ::testing::TestWithParam<TShortTailCase> {};

TEST_P(ShortLastBlocks, AreKept) {
    TCraftOptions o;
    o.Mcus = GetParam().mcus;
    o.RestartInterval = GetParam().dri;
    o.Block = [](Int64, bool) { return test::FlatBlock(); };
    const std::vector<Byte> file = test::CraftJpeg(o).File;
    TPixmend e;
    TMove m;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    EXPECT_EQ(out, file);
}

INSTANTIATE_TEST_SUITE_P(Reencode, ShortLastBlocks,
                         ::testing::Values(TShortTailCase{"WholePicture", 1200, 0},
                                           TShortTailCase{"PictureCutShort", 1197, 0},
                                           TShortTailCase{"RestartIntervals", 1200, 7}),
                         [](const ::testing::TestParamInfo<TShortTailCase>& p) {
                             return p.param.name;
                         });

// ---- Forward moves ----

struct TSamplingCase {
    const char* name;
    int h, v;
};

void PrintTo(const TSamplingCase& c, std::ostream* os) {
    *os << c.name;
}

class ForwardMove : public ::testing::TestWithParam<TSamplingCase> {};

// Three filler MCUs before MCU 85: blocks before it unchanged, fillers flat at the DC of the
// block before them, MCU 85 unchanged in its new place, every later DC shifted by the offsets.
TEST_P(ForwardMove, InsertsFlatMCUsAndShiftsTheDCLevels) {
    const TSamplingCase& c = GetParam();
    const int yBlocks = c.h * c.v;
    const int mw = 8 * c.h;
    const int mh = 8 * c.v;
    const int perLine = 640 / mw;
    const int total = perLine * (480 / mh);
    const int S = 85;
    const std::vector<Byte> file = Texture(c.h, c.v);
    TPixmend e;
    TMove m;
    m.StartPixel = (S % perLine) * mw;
    m.StartLine = (S / perLine) * mh;
    m.PixelToMove = 3 * mw;
    m.Y = 5;
    m.Cb = -2;
    m.Cr = 3;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    Integer at = 0;
    Integer mcus = 0;
    ASSERT_EQ(e.CountMCUs(out, 0, at, mcus), rcOK);
    // Counting ends at the frame's MCU count; the 3 MCUs the fillers pushed past it are left.
    EXPECT_EQ(mcus, total);

    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    const auto before = test::McuBlocks(*in, S - 1, c.h, c.v);
    const std::array<int, 3> offsets = {5, -2, 3};
    for (int mcu = 0; mcu < total; ++mcu) {
        SCOPED_TRACE(mcu);
        const auto got = test::McuBlocks(*moved, mcu, c.h, c.v);
        if (mcu < S) {
            ASSERT_EQ(got, test::McuBlocks(*in, mcu, c.h, c.v));
            continue;
        }
        if (mcu < S + 3) {
            for (int b = 0; b < yBlocks + 2; ++b) {
                const auto& block = got[static_cast<std::size_t>(b)];
                const int prev = b < yBlocks ? yBlocks - 1 : b;
                ASSERT_EQ(block[0], before[static_cast<std::size_t>(prev)][0]) << "block " << b;
                for (int k = 1; k < 64; ++k) {
                    ASSERT_EQ(block[static_cast<std::size_t>(k)], 0);
                }
            }
            continue;
        }
        const auto want = test::McuBlocks(*in, mcu - 3, c.h, c.v);
        for (int b = 0; b < yBlocks + 2; ++b) {
            const auto component = static_cast<std::size_t>(b < yBlocks ? 0 : b - yBlocks + 1);
            const int shift = mcu == S + 3 ? 0 : offsets[component];
            auto expected = want[static_cast<std::size_t>(b)];
            expected[0] = static_cast<short>(expected[0] - shift);
            ASSERT_EQ(got[static_cast<std::size_t>(b)], expected) << "block " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Reencode, ForwardMove,
                         ::testing::Values(TSamplingCase{"Sampling420", 2, 2},
                                           TSamplingCase{"Sampling422", 2, 1},
                                           TSamplingCase{"Sampling444", 1, 1}),
                         [](const ::testing::TestParamInfo<TSamplingCase>& p) {
                             return p.param.name;
                         });

TEST(Reencode, DeducedOffsetsPutTheReferenceLevelBelowTheMCUAbove) {
    const std::vector<Byte> file = Texture(2, 2);
    const int R = 95;
    TPixmend e;
    TMove m;
    m.StartPixel = 80;
    m.StartLine = 32;
    m.PixelToMove = 48;
    m.ReferencePixel = (R % 40) * 16;
    m.ReferenceLine = (R / 40) * 16;
    m.Deduce = true;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    // The MCU above R's new place is A = R + 3 - 40, before the cut and unmoved.
    const int A = R + 3 - 40;
    const auto inR = test::McuBlocks(*in, R, 2, 2);
    const auto inA = test::McuBlocks(*in, A, 2, 2);
    EXPECT_EQ(m.Y, inR[0][0] - inA[0][0]);
    EXPECT_EQ(m.Cb, inR[4][0] - inA[4][0]);
    EXPECT_EQ(m.Cr, inR[5][0] - inA[5][0]);
    EXPECT_NE(m.Y, 0);
    const auto outR = test::McuBlocks(*moved, R + 3, 2, 2);
    const auto outA = test::McuBlocks(*moved, A, 2, 2);
    for (const std::size_t b : {0u, 4u, 5u}) {
        EXPECT_EQ(outR[b][0], outA[b][0]) << "block " << b;
    }
    // The stored offsets re-encode to the same scan.
    TMove again = m;
    again.Deduce = false;
    std::vector<Byte> second;
    ASSERT_EQ(Reencode(e, file, again, second), rcOK);
    EXPECT_EQ(second, out);
}

struct TUndeducedCase {
    const char* name;
    std::function<std::vector<Byte>()> file;
    TPoint start, reference;
};

void PrintTo(const TUndeducedCase& c, std::ostream* os) {
    *os << c.name;
}

class UndeducedOffset : public ::testing::TestWithParam<TUndeducedCase> {};

// The offsets passed in are replaced by 0 and the scan is coded with 0.
TEST_P(UndeducedOffset, StaysZero) {
    const TUndeducedCase& c = GetParam();
    const std::vector<Byte> file = c.file();
    TPixmend e;
    TMove m;
    m.StartPixel = c.start.X;
    m.StartLine = c.start.Y;
    m.PixelToMove = 48;
    m.ReferencePixel = c.reference.X;
    m.ReferenceLine = c.reference.Y;
    m.Deduce = true;
    m.Y = 7;
    m.Cb = -7;
    m.Cr = 3;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    EXPECT_EQ(m.Y, 0);
    EXPECT_EQ(m.Cb, 0);
    EXPECT_EQ(m.Cr, 0);
    TMove zero = m;
    zero.Deduce = false;
    std::vector<Byte> plain;
    ASSERT_EQ(Reencode(e, file, zero, plain), rcOK);
    EXPECT_EQ(out, plain);
}

std::vector<Byte> FlatCrafted(int mcus) {
    TCraftOptions o;
    o.Mcus = mcus;
    o.Block = [](Int64, bool) { return test::LongFlatBlock(); };
    return test::CraftJpeg(o).File;
}

INSTANTIATE_TEST_SUITE_P(
    Reencode, UndeducedOffset,
    ::testing::Values(
        // Reference MCU 300 in a scan of 200 MCUs.
        TUndeducedCase{
            "ScanEndsBeforeTheReference", [] { return FlatCrafted(200); }, {80, 32}, {320, 112}},
        // Reference MCU 3 in the first row: the MCU above its new place has index -34.
        TUndeducedCase{"NoMCUAboveTheReference", [] { return Texture(2, 2); }, {32, 0}, {48, 0}}),
    [](const ::testing::TestParamInfo<TUndeducedCase>& p) { return p.param.name; });

// Offsets (5, -2, 0): MCU S + 1's first Y block has the difference 7 (category 3) and is coded
// as 2 (category 2, bits 1 0); its Cb block 3 becomes 5; its Cr block is coded anew with its own
// difference and the same bits.
TEST(Reencode, RecodedDifferencesTakeTheirOwnCategory) {
    const auto craft = [](int y, int cb) {
        TCraftOptions o;
        o.Width = 64;
        o.Height = 32;
        o.Mcus = 8;
        o.Block = [y, cb](Int64 u, bool) {
            if (u == 2 * 6) {
                return test::DcBlock(y == 7 ? 3 : 2, y);
            }
            if (u == 2 * 6 + 4) {
                return test::DcBlock(cb == 3 ? 2 : 3, cb);
            }
            if (u == 2 * 6 + 5) {
                return test::DcBlock(3, -6);
            }
            return test::LongFlatBlock();
        };
        return test::CraftJpeg(o).File;
    };
    TPixmend e;
    TMove m;
    m.StartPixel = 16; // S = 1
    m.Y = 5;
    m.Cb = -2;
    m.Cr = 0;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, craft(7, 3), m, out), rcOK);
    EXPECT_EQ(out, craft(2, 5));
}

// Difference d + 4000 has category 12, which the standard tables cannot code: it is clamped to
// 2047, the largest value of category 11.
TEST(Reencode, UncodableCategoryIsClampedToTheLargestCoded) {
    const std::vector<Byte> file = Texture(2, 2);
    TPixmend e;
    TMove m;
    m.StartPixel = 80;
    m.StartLine = 32;
    m.Y = -4000;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    ASSERT_TRUE(test::DecodeJpeg(out));
    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    const auto prev = test::McuBlocks(*in, 85, 2, 2);
    const auto inNext = test::McuBlocks(*in, 86, 2, 2);
    const auto outNext = test::McuBlocks(*moved, 86, 2, 2);
    EXPECT_EQ(outNext[0][0], prev[3][0] + 2047);
    // Later luminance blocks keep their differences.
    const int shift = outNext[0][0] - inNext[0][0];
    EXPECT_EQ(test::McuBlocks(*moved, 500, 2, 2)[2][0],
              test::McuBlocks(*in, 500, 2, 2)[2][0] + shift);
}

// ---- Backward moves ----

// Moving two MCUs back drops MCUs S and S + 1; the re-coded differences go to the first kept
// MCU, S + 2, so the picture from there on is shifted by the offsets.
TEST(Reencode, BackwardMoveCorrectsTheFirstKeptMCU) {
    const std::vector<Byte> file = Texture(2, 2);
    const int S = 85;
    const auto run = [&](SmallInt y, SmallInt cb, SmallInt cr) {
        TPixmend e;
        TMove m;
        m.StartPixel = 80;
        m.StartLine = 32;
        m.PixelToMove = -32;
        m.Y = y;
        m.Cb = cb;
        m.Cr = cr;
        std::vector<Byte> out;
        EXPECT_EQ(Reencode(e, file, m, out), rcOK);
        return test::ReadCoefficients(out);
    };
    const auto in = test::ReadCoefficients(file);
    const auto plain = run(0, 0, 0);
    const auto shifted = run(5, -2, 3);
    ASSERT_TRUE(in && plain && shifted);
    const std::array<int, 3> offsets = {5, -2, 3};
    for (int mcu = S - 2; mcu < 1190; ++mcu) {
        SCOPED_TRACE(mcu);
        const auto a = test::McuBlocks(*plain, mcu, 2, 2);
        const auto b = test::McuBlocks(*shifted, mcu, 2, 2);
        const auto source = test::McuBlocks(*in, mcu < S ? mcu : mcu + 2, 2, 2);
        for (std::size_t k = 0; k < 6; ++k) {
            const std::size_t component = k < 4 ? 0 : k - 3;
            ASSERT_TRUE(std::equal(a[k].begin() + 1, a[k].end(), source[k].begin() + 1));
            ASSERT_EQ(b[k][0], a[k][0] - (mcu < S ? 0 : offsets[component])) << "block " << k;
        }
    }
}

// ---- Restart intervals ----

// With restart intervals the fillers complete the interval of MCU S and the data from S to
// the interval's marker is dropped: every interval keeps its 8 MCUs.
TEST(Reencode, FillersCompleteTheirRestartIntervalAndMarkersRunInSequence) {
    const std::vector<Byte> file = Texture(2, 2, 8);
    TPixmend e;
    TMove m;
    m.StartPixel = 80; // MCU 85, the sixth of interval 10 (MCUs 80 to 87)
    m.StartLine = 32;
    m.PixelToMove = 48;
    m.Y = 5;
    m.Cb = -2;
    m.Cr = 3;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    const auto markers = [](std::span<const Byte> f) {
        std::vector<Byte> codes;
        for (auto i = static_cast<std::size_t>(test::ScanDataStart(f)); i + 1 < f.size(); ++i) {
            if (f[i] == 0xFF && f[i + 1] != 0x00) {
                codes.push_back(f[i + 1]);
            }
        }
        return codes;
    };
    EXPECT_EQ(markers(out), markers(file));
    EXPECT_EQ(test::FindMarker(out, 0xDD), test::FindMarker(file, 0xDD));
    Integer at = 0;
    Integer mcus = 0;
    ASSERT_EQ(e.CountMCUs(out, 0, at, mcus), rcOK);
    EXPECT_EQ(mcus, 1200);

    // The 3 fillers take the place of MCUs 85 to 87 and repeat the DC levels before them; every
    // later interval decodes in its own place, its DC levels untouched.
    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    const auto before = test::McuBlocks(*in, 84, 2, 2);
    for (int mcu = 0; mcu < 1200; ++mcu) {
        SCOPED_TRACE(mcu);
        const auto got = test::McuBlocks(*moved, mcu, 2, 2);
        if (mcu >= 85 && mcu < 88) {
            for (std::size_t b = 0; b < 6; ++b) {
                ASSERT_EQ(got[b][0], before[b < 4 ? 3 : b][0]);
                ASSERT_TRUE(
                    std::all_of(got[b].begin() + 1, got[b].end(), [](short v) { return v == 0; }));
            }
        } else {
            ASSERT_EQ(got, test::McuBlocks(*in, mcu, 2, 2));
        }
    }
    const auto decoded = test::DecodeJpeg(out);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Warnings, 0);
}

// The texture file with ten whole intervals cut out with their markers (20 to 29, MCUs 160 to
// 239), and with the marker behind interval 99 as well when loseLaterMarker (intervals 99 and
// 100 then read as one), re-encoded with a move of (pixels, lines) from MCU 160: the MCUs from
// 248 up to `end` come back as in the file.
void ExpectPlacesBehindTheCut(bool loseLaterMarker, Integer pixels, Integer lines, int end) {
    const std::vector<Byte> file = Texture(2, 2, 8);
    const auto markers =
        test::ScanMarkers(file, static_cast<std::size_t>(test::ScanDataStart(file)));
    ASSERT_GT(markers.size(), 100U);
    std::vector<Byte> cut = file;
    if (loseLaterMarker) {
        cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(markers[99].Start),
                  cut.begin() + static_cast<std::ptrdiff_t>(markers[99].End));
    }
    cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(markers[19].Start),
              cut.begin() + static_cast<std::ptrdiff_t>(markers[29].Start));
    TPixmend e;
    TMove m;
    m.StartLine = 64; // MCU 160, the first behind the cut
    m.LineToMove = lines;
    m.PixelToMove = pixels;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, cut, m, out), rcOK);
    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    for (int mcu = 248; mcu < end; ++mcu) {
        SCOPED_TRACE(mcu);
        ASSERT_EQ(test::McuBlocks(*moved, mcu, 2, 2), test::McuBlocks(*in, mcu, 2, 2));
    }
}

// A move one interval short (72 MCUs): the intervals behind the damage take the places their
// count from the end of the scan gives, which their marker numbers confirm. Interval 30, read as
// the data behind the cut, is dropped; interval 31 starts at MCU 248 as in the file.
TEST(Reencode, IntervalsBehindTheDamageKeepThePlacesTheirCountFromTheEndGives) {
    ExpectPlacesBehindTheCut(false, 512, 16, 1200);
}

// With the later marker lost the count from the end is one interval off and the marker numbers
// deny it: the intervals behind the damage take the places the move (80 MCUs) gives.
TEST(Reencode, CountFromTheEndThatTheMarkerNumbersDenyIsNotTaken) {
    ExpectPlacesBehindTheCut(true, 0, 32, 99 * 8);
}

// The texture file with the data from the middle of interval 19 (MCUs 152 to 159) to the middle
// of interval 25 cut out, re-encoded with the move of the six intervals whose markers the cut
// took, from the MCU the cut begins at. In the cut's place stands a restart marker: FF D5 inside
// interval 19, as when a cut joins the FF of a stuffed pair in front of it to a data byte D5
// behind it, or (atBoundary) interval 19's own marker, the cut starting behind it. Either way
// the marker at the cut closes no interval early: the MCUs in front of it and interval 26 and
// all behind it come back in their places.
void ExpectIntervalsBehindAMarkerAtTheCut(bool atBoundary) {
    const std::vector<Byte> file = Texture(2, 2, 8);
    const auto markers =
        test::ScanMarkers(file, static_cast<std::size_t>(test::ScanDataStart(file)));
    ASSERT_GT(markers.size(), 100U);
    // A byte inside interval k's data that no FF stands in front of.
    const auto inside = [&](std::size_t k) {
        std::size_t at = (markers[k - 1].End + markers[k].Start) / 2;
        while (file[at - 1] == 0xFF) {
            ++at;
        }
        return at;
    };
    const std::size_t from = atBoundary ? markers[19].End : inside(19);
    std::vector<Byte> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(from));
    if (!atBoundary) {
        cut.insert(cut.end(), {0xFF, 0xD5});
    }
    cut.insert(cut.end(), file.begin() + static_cast<std::ptrdiff_t>(inside(25)), file.end());
    TPixmend e;
    Integer cutMCU = 0;
    Integer total = 0;
    e.CountMCUs(cut, static_cast<Integer>(from), cutMCU, total);
    ASSERT_GT(cutMCU, atBoundary ? 159 : 152);
    ASSERT_LT(cutMCU, atBoundary ? 161 : 159);
    TMove m;
    m.StartLine = cutMCU / 40 * 16;
    m.StartPixel = cutMCU % 40 * 16;
    m.LineToMove = 16; // 48 MCUs: a line of 40 and 8
    m.PixelToMove = 128;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, cut, m, out), rcOK);
    const auto in = test::ReadCoefficients(file);
    const auto moved = test::ReadCoefficients(out);
    ASSERT_TRUE(in && moved);
    for (int mcu = 0; mcu < 1200; ++mcu) {
        if (mcu >= cutMCU - 1 && mcu < 208) {
            continue;
        }
        SCOPED_TRACE(mcu);
        ASSERT_EQ(test::McuBlocks(*moved, mcu, 2, 2), test::McuBlocks(*in, mcu, 2, 2));
    }
}

TEST(Reencode, RestartMarkerInsideTheIntervalAtTheCutIsDropped) {
    ExpectIntervalsBehindAMarkerAtTheCut(false);
}

TEST(Reencode, RestartMarkerClosingTheIntervalAtTheCutIsKept) {
    ExpectIntervalsBehindAMarkerAtTheCut(true);
}

// Damaged data can leave an interval a block short: its marker then stands before a chroma
// block. It is copied all the same, and the next interval starts with a whole MCU.
TEST(Reencode, RestartMarkerOutOfStepWithTheMCUsIsKept) {
    test::TJpegBuilder b;
    b.SOI().DQT(0, std::vector<Word>(64, 1)).SOF0(64, 16).StandardDHT().DRI(2).SOS();
    test::TScanWriter w;
    for (int block = 0; block < 11; ++block) { // MCU 1 lacks its Cr block
        test::WriteBlock(w, block % 6 < 4, test::LongFlatBlock());
    }
    w.Marker(0xD0);
    for (int block = 0; block < 12; ++block) {
        test::WriteBlock(w, block % 6 < 4, test::LongFlatBlock());
    }
    b.Raw(w.Bytes()).EOI();
    const std::vector<Byte> file = b.Bytes();
    TPixmend e;
    TMove m;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    EXPECT_EQ(out, file);
}

// ---- The tail after the EOI ----

TEST(Reencode, BytesAfterTheEOIFollowTheNewEOI) {
    std::vector<Byte> file = Texture(2, 2);
    file.insert(file.end(), 20, 0x00);
    for (const int move : {0, 48}) {
        SCOPED_TRACE(move);
        TPixmend e;
        TMove m;
        m.StartPixel = 80;
        m.StartLine = 32;
        m.PixelToMove = move;
        std::vector<Byte> out;
        ASSERT_EQ(Reencode(e, file, m, out), rcOK);
        ASSERT_GE(out.size(), 22u);
        EXPECT_EQ(out[out.size() - 22], 0xFF);
        EXPECT_EQ(out[out.size() - 21], 0xD9);
        EXPECT_TRUE(std::all_of(out.end() - 20, out.end(), [](Byte b) { return b == 0; }));
        if (move == 0) {
            EXPECT_EQ(out, file);
        }
    }
}

// ---- Failures ----

struct TFailureCase {
    const char* name;
    std::function<std::vector<Byte>()> file;
    bool deduce;
    Integer code;
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(Failure, LeavesTheOutputEmpty) {
    const TFailureCase& c = GetParam();
    const std::vector<Byte> file = c.file();
    TPixmend e;
    TMove m;
    m.StartPixel = 16;
    m.PixelToMove = 32;
    m.Deduce = c.deduce;
    std::vector<Byte> out{1, 2, 3};
    EXPECT_EQ(Reencode(e, file, m, out), c.code);
    EXPECT_TRUE(out.empty());
}

// A small flat crafted scan with bytes of 1 bits inserted `at` bytes into the scan data.
std::vector<Byte> OnesInScan(int at, TBlockSpec first = test::FlatBlock(),
                             TBlockSpec luma = test::FlatBlock()) {
    TCraftOptions o;
    o.Width = 64;
    o.Height = 32;
    o.Mcus = 8;
    o.Block = [first, luma](Int64 u, bool isLuma) {
        if (u == 0) {
            return first;
        }
        if (u < 6) {
            return isLuma ? luma : test::DcBlock(4, 8);
        }
        return test::LongFlatBlock();
    };
    const test::TCraftedFile f = test::CraftJpeg(o);
    std::vector<Byte> file = f.File;
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(f.ScanStart + at),
                {0xFF, 0x00, 0xFF, 0x00});
    return file;
}

std::vector<Byte> SmallTexture() {
    TEncodeOptions o;
    o.Width = 64;
    o.Height = 32;
    return test::EncodeJpeg(o);
}

std::vector<Byte> WithSofByte(int offset, Byte value) {
    std::vector<Byte> f = SmallTexture();
    f.at(static_cast<std::size_t>(test::FindMarker(f, 0xC0) + offset)) = value;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Reencode, Failure,
    ::testing::Values(
        TFailureCase{"TwelveBitFrame", [] { return WithSofByte(4, 12); }, false, rcNot8Bit},
        TFailureCase{"OneComponent", [] { return WithSofByte(9, 1); }, false, rcNot3Components},
        TFailureCase{"NoBaselineFrameHeader", [] { return WithSofByte(1, 0xC1); }, false,
                     rcNoFrameHeader},
        TFailureCase{"MarkerFF05",
                     [] {
                         std::vector<Byte> f = SmallTexture();
                         f.insert(f.begin() + 2, {0xFF, 0x05});
                         return f;
                     },
                     false, rcInvalidMarker},
        TFailureCase{"NoMarkerWhereOneIsDue",
                     [] {
                         std::vector<Byte> f = SmallTexture();
                         f.insert(f.begin() + 2, 0x00);
                         return f;
                     },
                     false, rcNoMarker},
        TFailureCase{"UndecodableLumaDC", [] { return OnesInScan(0); }, false, rcLumaDCNotFound},
        // Flat MCUs: four 6-bit luminance blocks, then the Cb block at bit 24.
        TFailureCase{"UndecodableChromaDC", [] { return OnesInScan(3); }, false,
                     rcChromaDCNotFound},
        // A first DC code of 8 bits (category 5): its AC codes start at byte 1.
        TFailureCase{"UndecodableLumaAC", [] { return OnesInScan(1, test::DcBlock(5, 16)); }, false,
                     rcLumaACNotFound},
        // Luma blocks of 12 bits (category 5 and end of block), then a Cb DC code of 8 bits.
        TFailureCase{"UndecodableChromaAC",
                     [] { return OnesInScan(7, test::DcBlock(5, 16), test::DcBlock(5, 16)); },
                     false, rcChromaACNotFound},
        // Without width there are no MCU columns: working out the offsets divides by zero.
        TFailureCase{"ZeroWidthWhileDeducing",
                     [] {
                         TCraftOptions o;
                         o.Width = 0;
                         o.Mcus = 20;
                         o.Block = [](Int64, bool) { return test::LongFlatBlock(); };
                         return test::CraftJpeg(o).File;
                     },
                     true, rcEncodeException}),
    [](const ::testing::TestParamInfo<TFailureCase>& p) { return p.param.name; });

// An AC table without the end-of-block symbol cannot code a flat block: moves that insert
// fillers fail with that table's AC code; other moves still work.
struct TNoEobCase {
    const char* name;
    bool lumaLacks;
    Integer code;
};

void PrintTo(const TNoEobCase& c, std::ostream* os) {
    *os << c.name;
}

class NoEndOfBlock : public ::testing::TestWithParam<TNoEobCase> {};

TEST_P(NoEndOfBlock, FailsOnlyWhenFillersAreDue) {
    const TNoEobCase& c = GetParam();
    test::THuffSpec noEob;
    noEob.Counts[1] = 3;
    noEob.Symbols = {0x01, 0xE1, 0xF0};
    TCraftOptions o;
    o.Width = 64;
    o.Height = 32;
    o.Mcus = 8;
    o.CustomTables = true;
    o.Tables = {test::StdDcLuma(), c.lumaLacks ? noEob : test::StdAcLuma(), test::StdDcChroma(),
                c.lumaLacks ? test::StdAcChroma() : noEob};
    // Blocks that end at coefficient 63: three runs of 16 zeros, then 14 zeros and a 1.
    const TBlockSpec full{4, 8, {{15, 0, 0}, {15, 0, 0}, {15, 0, 0}, {14, 1, 1}}, false};
    o.Block = [&](Int64, bool luma) { return luma == c.lumaLacks ? full : test::LongFlatBlock(); };
    const std::vector<Byte> file = test::CraftJpeg(o).File;
    TPixmend e;
    TMove m;
    m.StartPixel = 16;
    std::vector<Byte> out;
    ASSERT_EQ(Reencode(e, file, m, out), rcOK);
    EXPECT_EQ(out, file);
    m.PixelToMove = 32;
    EXPECT_EQ(Reencode(e, file, m, out), c.code);
    EXPECT_TRUE(out.empty());
}

INSTANTIATE_TEST_SUITE_P(Reencode, NoEndOfBlock,
                         ::testing::Values(TNoEobCase{"LumaTable", true, rcLumaACNotFound},
                                           TNoEobCase{"ChromaTable", false, rcChromaACNotFound}),
                         [](const ::testing::TestParamInfo<TNoEobCase>& p) {
                             return p.param.name;
                         });

} // namespace
} // namespace pixmend
