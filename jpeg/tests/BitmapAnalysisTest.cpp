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
