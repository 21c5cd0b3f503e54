// Bitmap analysis: planes, seam test, colour and alignment entries, and their compile actions.
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/RealignFixtures.h"

#include <bit>
#include <functional>
#include <gtest/gtest.h>

namespace pixmend {
namespace {

using TPixelFn = std::function<std::array<Byte, 3>(Integer x, Integer y)>;

TvxBitmap MakeBitmap(Integer w, Integer h, const TPixelFn& fn) {
    TvxBitmap b;
    b.Width = w;
    b.Height = h;
    b.Pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (Integer y = 0; y < h; ++y) {
        for (Integer x = 0; x < w; ++x) {
            const auto px = fn(x, y);
            std::copy(px.begin(), px.end(),
                      b.Pixels.begin() + static_cast<long>(b.PixelIndex(x, y)));
        }
    }
    return b;
}

TPixelFn Grey(Byte v) {
    return [v](Integer, Integer) { return std::array<Byte, 3>{v, v, v}; };
}

Byte BlueAt(const TvxBitmap& b, Integer x, Integer y) {
    return b.Pixels[b.PixelIndex(x, y)];
}

TEST(FillColorPlanes, KnownPixels) {
    // Blue, green, red: white, then pure red.
    const TvxBitmap b = MakeBitmap(2, 1, [](Integer x, Integer) {
        return x == 0 ? std::array<Byte, 3>{255, 255, 255} : std::array<Byte, 3>{0, 0, 255};
    });
    std::vector<Byte> y(2), cb(2), cr(2), in(2);
    TPixmendProbe::FillColorPlanes(&b, y, cb, cr, in);
    EXPECT_EQ(y, (std::vector<Byte>{255, 76}));
    EXPECT_EQ(cb, (std::vector<Byte>{128, 85}));
    EXPECT_EQ(cr, (std::vector<Byte>{128, 255}));
    EXPECT_EQ(in, (std::vector<Byte>{255, 127}));
}

// A plane 8 wide and 8 lines whose rows read a, b, c, d at x = 2 to 5 (edge value
// a - b - c + d at position 3), on the given number of lines.
std::vector<ShortInt> EdgePlane(ShortInt edge, int lines) {
    std::vector<ShortInt> plane(64, 0);
    for (int y = 0; y < lines; ++y) {
        plane[static_cast<std::size_t>(y * 8 + 5)] = edge;
    }
    return plane;
}

struct TBorderRow {
    const char* Name;
    std::vector<ShortInt> Plane;
    Integer Position;
    bool Expected;
};

class HasBorderAtCase : public ::testing::TestWithParam<TBorderRow> {};

TEST_P(HasBorderAtCase, Decides) {
    const TPixmend p;
    EXPECT_EQ(TPixmendProbe::HasBorderAt(p, GetParam().Plane, GetParam().Position, 8, 8),
              GetParam().Expected);
}

void PrintTo(const TBorderRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Planes, HasBorderAtCase,
    ::testing::Values(TBorderRow{"PositionZeroWithoutTest", std::vector<ShortInt>(64, 0), 0, true},
                      TBorderRow{"NegativePosition", EdgePlane(100, 8), -1, false},
                      TBorderRow{"PastThePlane", EdgePlane(100, 8), 62, false},
                      TBorderRow{"EdgeOnEveryLine", EdgePlane(40, 8), 3, true},
                      TBorderRow{"NegativeEdge", EdgePlane(-40, 8), 3, true},
                      TBorderRow{"BelowThreshold", EdgePlane(39, 8), 3, false},
                      TBorderRow{"SevenLinesOnly", EdgePlane(100, 7), 3, false},
                      TBorderRow{"EighthLinePastThePlane", EdgePlane(100, 8), 11, false}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(AddColorCorrection, EntryOnlyInsideThePictureAndForVisibleOffsets) {
    // 16 x 32: bands 0 and 1 grey 100, bands 2 and 3 grey 160 (band 1's next line is 16).
    const TvxBitmap b = MakeBitmap(16, 32, [](Integer, Integer y) {
        const Byte v = y < 16 ? 100 : 160;
        return std::array<Byte, 3>{v, v, v};
    });
    TPixmend p;
    for (const Integer band : {0, 3, 4, -1}) {
        TPixmendProbe::AddColorCorrection(p, &b, band, 1, 2, 3, 4);
    }
    EXPECT_EQ(p.DoListNum, 0);
    TPixmendProbe::AddColorCorrection(p, &b, 1, 1, 2, 3, 4);
    ASSERT_EQ(p.DoListNum, 1);
    const TvxPMDoListRec& e = p.DoList[0];
    EXPECT_EQ(e.ActionCode, DLModifyColor);
    EXPECT_EQ((std::array<Integer, 4>{e.StartMCLine, e.StartMCPixel, e.EndMCLine, e.EndMCPixel}),
              (std::array<Integer, 4>{1, 2, 3, 4}));
    EXPECT_EQ(e.YOffset, -60);
    EXPECT_EQ(e.CbOffset, 0);
    EXPECT_EQ(e.CrOffset, 0);

    const TvxBitmap faint = MakeBitmap(16, 32, [](Integer, Integer y) {
        const Byte v = y < 16 ? 100 : 105;
        return std::array<Byte, 3>{v, v, v};
    });
    TPixmendProbe::AddColorCorrection(p, &faint, 1, 1, 2, 3, 4);
    EXPECT_EQ(p.DoListNum, 1);
}

TvxPMDoListRec ColorEntry(Integer sl, Integer sp, Integer el, Integer ep, SmallInt y) {
    TvxPMDoListRec e;
    e.ActionCode = DLModifyColor;
    e.StartMCLine = sl;
    e.StartMCPixel = sp;
    e.EndMCLine = el;
    e.EndMCPixel = ep;
    e.YOffset = y;
    return e;
}

TEST(ModifyColorRange, ShiftsExactlyTheRun) {
    TvxBitmap b = MakeBitmap(10, 20, Grey(100));
    TPixmendProbe::ModifyColorRange(ColorEntry(0, 5, 1, 3, 20), b);
    for (Integer y = 0; y < 20; ++y) {
        for (Integer x = 0; x < 10; ++x) {
            const bool inRun = (y < 8 && x >= 5) || (y >= 8 && y < 16 && x <= 3);
            ASSERT_EQ(BlueAt(b, x, y), inRun ? 120 : 100) << x << "," << y;
        }
    }
    const TvxBitmap before = b;
    TPixmendProbe::ModifyColorRange(ColorEntry(1, 4, 1, 4, 50), b);
    TPixmendProbe::ModifyColorRange(ColorEntry(-5, 0, 900000000, 9, -30), b);
    EXPECT_EQ(BlueAt(b, 4, 8), BlueAt(before, 4, 8) - 30);
    EXPECT_EQ(BlueAt(b, 9, 19), 70);
}

TvxPMDoListRec AlignEntry(std::array<Integer, 8> f) {
    TvxPMDoListRec e;
    e.ActionCode = DLAlignEndPixel;
    e.StartLine = f[0];
    e.StartPixel = f[1];
    e.EndLine = f[2];
    e.EndPixel = f[3];
    e.NewStartLine = f[4];
    e.NewStartPixel = f[5];
    e.NewEndLine = f[6];
    e.NewEndPixel = f[7];
    return e;
}

// 5 pixels wide, 3 bands: every column position (band x 5 + x) holds its own value, the same
// on its 8 lines.
TvxBitmap ColumnBitmap() {
    return MakeBitmap(5, 24, [](Integer x, Integer y) {
        const auto v = static_cast<Byte>(10 * ((y / 8) * 5 + x));
        return std::array<Byte, 3>{v, 0, 0};
    });
}

std::vector<Byte> Columns(const TvxBitmap& b) {
    std::vector<Byte> out;
    for (Integer c = 0; c < 15; ++c) {
        for (Integer j = 1; j < 8; ++j) {
            EXPECT_EQ(BlueAt(b, c % 5, c / 5 * 8 + j), BlueAt(b, c % 5, c / 5 * 8));
        }
        out.push_back(static_cast<Byte>(BlueAt(b, c % 5, c / 5 * 8) / 10));
    }
    return out;
}

struct TAlignRow {
    const char* Name;
    std::array<Integer, 8> Fields;
    std::vector<Byte> Columns;
};

class AlignEndPixelRangeCase : public ::testing::TestWithParam<TAlignRow> {};

TEST_P(AlignEndPixelRangeCase, MovesColumns) {
    TvxBitmap b = ColumnBitmap();
    TPixmendProbe::AlignEndPixelRange(AlignEntry(GetParam().Fields), b);
    EXPECT_EQ(Columns(b), GetParam().Columns);
}

void PrintTo(const TAlignRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AlignEndPixelRangeCase,
    ::testing::Values(
        // Columns 3 to 6 land on 4 to 7; column 3, the new start, keeps its own value.
        TAlignRow{"ForwardByOneKeepsTheNewStart",
                  {0, 2, 1, 1, 0, 3, 1, 2},
                  {0, 1, 2, 3, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}},
        // Columns 5 to 9 land on 3 to 7, the start column included.
        TAlignRow{"BackwardByTwoCopiesTheStart",
                  {1, 0, 1, 4, 0, 3, 1, 2},
                  {0, 1, 2, 5, 6, 7, 8, 9, 8, 9, 10, 11, 12, 13, 14}},
        TAlignRow{"StartNotBeforeEnd",
                  {1, 1, 1, 1, 2, 0, 2, 0},
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        // Only the columns inside the picture are copied, however far the run claims to go.
        TAlignRow{"RunFarPastThePicture",
                  {2, 3, 900000000, 4, 2, 4, 900000000, 5},
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        TAlignRow{"DestinationBeforeThePicture",
                  {0, 0, 0, 4, -1, 3, 0, 2},
                  {2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}),
    [](const auto& row) { return std::string(row.param.Name); });

} // namespace
} // namespace pixmend

namespace pixmend {
namespace {

TEST(MoveAndAlignColor, SameStartPointUpdatesTheLastEntry) {
    TPixmend p;
    const TMemoryStream none;
    p.MoveAndAlignColor(none, {16, 32}, 1, 8, {0, 16}, true);
    p.MoveAndAlignColor(none, {16, 32}, 2, 24, {8, 16}, false);
    ASSERT_EQ(p.DoListNum, 1);
    const TvxPMDoListRec& e = p.DoList[0];
    EXPECT_EQ(e.ActionCode, DLMoveAndAlign);
    EXPECT_EQ((std::array<Integer, 6>{e.MAStartLine, e.MAStartPixel, e.MALineToMove,
                                      e.MAPixelToMove, e.MAReferenceLine, e.MAReferencePixel}),
              (std::array<Integer, 6>{32, 16, 2, 24, 16, 8}));
    EXPECT_FALSE(e.MAIsMoveForward);
    EXPECT_TRUE(e.MADeduceYCbCr);
    p.MoveAndAlignColor(none, {0, 32}, 2, 24, {8, 16}, false);
    EXPECT_EQ(p.DoListNum, 2);
}

TEST(GetDummyPixelInfo, FirstForwardRealignmentBehindARemoval) {
    TPixmend p;
    // 64 x 48 in 4:2:0: MCUs of 16 x 16.
    ASSERT_TRUE(p.LocateImageHeight(test::EncodeJpeg(test::TEncodeOptions{})));
    const TMemoryStream none;
    TPoint from;
    TPoint to;
    p.MoveAndAlignColor(none, {32, 16}, 0, 48, {0, 0}, true);
    p.AddDoList(3, 1, true);
    p.GetDummyPixelInfo(from, to);
    EXPECT_EQ(from, NoPoint);
    EXPECT_EQ(to, NoPoint);

    p.MoveAndAlignColor(none, {32, 16}, 0, 48, {0, 0}, true);
    p.GetDummyPixelInfo(from, to);
    EXPECT_EQ(from, (TPoint{32, 16}));
    // 32 + 48 + 15 = 95 runs past the 64-pixel line into the next MCU row.
    EXPECT_EQ(to, (TPoint{31, 47}));
}

TEST(AdjustPixel, SameRunReplacesTheEntryAndItsColourEntry) {
    TPixmend p;
    // 40 pixels wide: a move of 45 column positions is one band and 5 pixels.
    const TMemoryStream image(test::EncodeJpeg(
        test::TEncodeOptions{.Width = 40, .Height = 32, .Pattern = test::TPattern::Flat}));
    p.AdjustPixel(image, 1, 10, 3, 30, 45);
    ASSERT_GE(p.DoListNum, 1);
    const TvxPMDoListRec first = p.DoList[0];
    EXPECT_EQ(first.ActionCode, DLAlignEndPixel);
    EXPECT_EQ((std::array<Integer, 8>{first.StartLine, first.StartPixel, first.EndLine,
                                      first.EndPixel, first.NewStartLine, first.NewStartPixel,
                                      first.NewEndLine, first.NewEndPixel}),
              (std::array<Integer, 8>{1, 10, 3, 30, 2, 15, 4, 35}));
    // A colour entry after it is dropped when the same run is adjusted again.
    TvxPMDoListRec colour;
    colour.ActionCode = DLModifyColor;
    colour.YOffset = 9;
    p.DoList.resize(std::max<std::size_t>(p.DoList.size(), 3));
    p.DoList[static_cast<std::size_t>(p.DoListNum)] = colour;
    p.DoListNum = 2;
    p.AdjustPixel(image, 1, 10, 3, 30, 38);
    ASSERT_EQ(p.DoListNum, 1);
    EXPECT_EQ(p.DoList[1].ActionCode, DLNone);
    EXPECT_EQ(p.DoList[0].NewStartPixel, 8);
    EXPECT_EQ(p.DoList[0].NewEndLine, 4);
    EXPECT_EQ(p.DoList[0].NewEndPixel, 28);

    // A backward move: the source starts later, the new start is the given start.
    TPixmend q;
    q.AdjustPixel(image, 2, 5, 3, 10, -7);
    ASSERT_GE(q.DoListNum, 1);
    const TvxPMDoListRec& b = q.DoList[0];
    EXPECT_EQ(
        (std::array<Integer, 8>{b.StartLine, b.StartPixel, b.EndLine, b.EndPixel, b.NewStartLine,
                                b.NewStartPixel, b.NewEndLine, b.NewEndPixel}),
        (std::array<Integer, 8>{2, 12, 3, 10, 2, 5, 3, 3}));

    TPixmend r;
    r.AdjustPixel(TMemoryStream(std::vector<Byte>(100, 0x33)), 1, 1, 2, 2, 5);
    EXPECT_EQ(r.DoListNum, 0);
}

// 64 x 32 in 4:4:4 with DC-only blocks: MCU m (8 x 8 pixels, raster order) is grey level
// 140 + 10 x (m mod 8) + 5 x (m div 8 mod 2): no steps large enough to read as seams. The
// file lacks MCU 11 (band 1, x 24), so everything behind it decodes one MCU early.
constexpr int kMissingMcu = 11;

int Level(int m) {
    return 140 + 10 * (m % 8) + 5 * (m / 8 % 2);
}

std::vector<Byte> FileLackingOneMcu(int missing) {
    test::TCraftOptions o;
    o.Width = 64;
    o.Height = 32;
    o.LumaH = 1;
    o.LumaV = 1;
    o.Mcus = missing >= 0 ? 31 : 32;
    const auto original = [missing](Int64 m) { return missing >= 0 && m >= missing ? m + 1 : m; };
    o.Block = [original](Int64 u, bool luma) {
        if (!luma) {
            return test::FlatBlock();
        }
        const Int64 m = u / 3;
        const int dc = (Level(static_cast<int>(original(m))) - 128) * 8;
        const int prev = m == 0 ? 0 : (Level(static_cast<int>(original(m - 1))) - 128) * 8;
        const int diff = dc - prev;
        const int category =
            diff == 0 ? 0 : static_cast<int>(std::bit_width(static_cast<unsigned>(std::abs(diff))));
        return test::DcBlock(category, diff);
    };
    return test::CraftJpeg(o).File;
}

// Blue of the centre pixel of MCU m.
int McuLevel(const TvxBitmap& b, int m) {
    return BlueAt(b, m % 8 * 8 + 4, m / 8 * 8 + 4);
}

TEST(AnalyseColor, AlignsThePictureBehindTheMissingBlocks) {
    const auto file = FileLackingOneMcu(kMissingMcu);
    TPixmend p;
    p.AnalyseColor(TMemoryStream(file));
    ASSERT_EQ(p.DoListNum, 1);
    const TvxPMDoListRec& e = p.DoList[0];
    EXPECT_EQ(e.ActionCode, DLAlignEndPixel);
    // No seam stands out: the run starts XShift columns before the end of band 0 and moves on
    // by the columns of the missing blocks (one MCU is 3 of the 24 blocks of a band; the
    // decoder may miss the last block before the end marker too), to x = 0 of band 1.
    const Integer missing = 96 - p.NumBlock();
    ASSERT_TRUE(missing == 3 || missing == 4) << missing;
    const Integer xShift = missing * 64 / 24;
    EXPECT_EQ(
        (std::array<Integer, 8>{e.StartLine, e.StartPixel, e.EndLine, e.EndPixel, e.NewStartLine,
                                e.NewStartPixel, e.NewEndLine, e.NewEndPixel}),
        (std::array<Integer, 8>{0, 64 - xShift, 3, 63 - xShift, 1, 0, 3, 63}));
    EXPECT_EQ(TPixmendProbe::PlaneSizes(p), 0U);
    EXPECT_FALSE(IsBitmapEmpty(TPixmendProbe::Bitmap(p).get()));

    // Compiled with the entry, every MCU behind the missing one is back in its place.
    ASSERT_EQ(p.ScanJPEG(file, {0, 0}, *std::make_unique<Integer>()), 0);
    const auto compiled = p.CompileImage(file);
    ASSERT_TRUE(compiled);
    const auto before = DecodeJpegToBitmap(file);
    const auto after = DecodeJpegToBitmap(compiled->Bytes());
    ASSERT_TRUE(before && after);
    for (int m = kMissingMcu + 1; m < 31; ++m) {
        EXPECT_NE(McuLevel(before->Bitmap, m), Level(m)) << m;
        EXPECT_NEAR(McuLevel(after->Bitmap, m), Level(m), 3) << m;
    }
}

struct TNoEntryRow {
    const char* Name;
    std::vector<Byte> File;
};

class AnalyseColorNoEntry : public ::testing::TestWithParam<TNoEntryRow> {};

TEST_P(AnalyseColorNoEntry, MakesNoEntry) {
    TPixmend p;
    p.AnalyseColor(TMemoryStream(GetParam().File));
    EXPECT_EQ(p.DoListNum, 0);
    EXPECT_EQ(TPixmendProbe::PlaneSizes(p), 0U);
}

std::vector<Byte> WithoutEndMarker() {
    auto f = FileLackingOneMcu(kMissingMcu);
    f.resize(f.size() - 2);
    return f;
}

std::vector<Byte> LackingTwoBands() {
    test::TCraftOptions o;
    o.Width = 64;
    o.Height = 32;
    o.LumaH = 1;
    o.LumaV = 1;
    o.Mcus = 16;
    o.Block = [](Int64, bool) { return test::FlatBlock(); };
    return test::CraftJpeg(o).File;
}

void PrintTo(const TNoEntryRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(Images, AnalyseColorNoEntry,
                         ::testing::Values(TNoEntryRow{"CompleteImage", FileLackingOneMcu(-1)},
                                           TNoEntryRow{"NoEndMarker", WithoutEndMarker()},
                                           TNoEntryRow{"LacksTwoBands", LackingTwoBands()},
                                           TNoEntryRow{"Empty", {}},
                                           TNoEntryRow{"Tiny", {0xFF, 0xD8, 0xFF, 0xD9}},
                                           TNoEntryRow{"NotJpeg", std::vector<Byte>(1000, 0xFF)}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(CompileColorActions, UndecodableImageIsLeftAsItWas) {
    std::vector<Byte> junk{0xFF, 0xD8, 0xFF, 0xD9};
    junk.resize(600, 0x11);
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    p.AddDoList(0, 0, false);
    p.DoList[0] = ColorEntry(0, 0, 1, 5, 40);
    const auto out = p.CompileImage(junk);
    ASSERT_TRUE(out);
    EXPECT_EQ(std::vector<Byte>(out->Bytes().begin(), out->Bytes().end()), junk);
}

TEST(CompileColorActions, EntriesBetweenColourActionsAreKept) {
    // 32 x 16 grey 100 in 4:4:4.
    const auto file = test::EncodeJpeg(test::TEncodeOptions{
        .Width = 32, .Height = 16, .LumaH = 1, .LumaV = 1, .Pattern = test::TPattern::Flat});
    TPixmend p;
    ASSERT_EQ(p.ScanJPEG(file, {0, 0}, *std::make_unique<Integer>()), 0);
    // Brighten band 0, replace the image by a darker one through a byte change of its first
    // quantisation value, then brighten band 1: the second colour action works on the image
    // as the byte change left it.
    p.AddDoList(0, 0, false);
    p.DoList[0] = ColorEntry(0, 0, 0, 31, 40);
    const auto once = p.CompileImage(file);
    ASSERT_TRUE(once);
    const auto bright = DecodeJpegToBitmap(once->Bytes());
    ASSERT_TRUE(bright);
    EXPECT_NEAR(BlueAt(bright->Bitmap, 5, 5), 168, 3);

    const auto plain = DecodeJpegToBitmap(file);
    ASSERT_TRUE(plain);
    p.AddModifyOneBitList(0, 0x00); // AND with 0: FF D8 becomes 00 D8, the image undecodable
    p.DoList[2] = ColorEntry(0, 0, 1, 31, 10);
    p.DoListNum = 3;
    const auto out = p.CompileImage(file);
    ASSERT_TRUE(out);
    // The byte change is kept: the last colour action could not decode what it left, and did
    // not fall back on the bitmap of the first one.
    EXPECT_EQ(out->Bytes()[0], 0x00);
}

} // namespace
} // namespace pixmend
