// Realignment after a sector cut: the filler entry, its pixel range and the reference point.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/RealignFixtures.h"
#include "jpeg/tests/support/TableFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace pixmend {
namespace {

using test::CraftJpeg;
using test::TBlockSpec;
using test::TCraftedFile;
using test::TCraftOptions;

constexpr int kPerMcu = 6; // 4:2:0

// A 4:2:0 scan of flat MCUs; the last one of long blocks, so that the EOI is seen after it.
TCraftOptions FlatScan(int mcus) {
    TCraftOptions o;
    o.Mcus = mcus;
    o.Block = [mcus](Int64 u, bool) {
        return u / kPerMcu >= mcus - 1 ? test::LongFlatBlock() : test::FlatBlock();
    };
    return o;
}

// The flat scan with a COM padding chosen so that the cut at `sector` lies in MCU cutMCU.
// Flat MCUs take 32 bits, so MCU m begins 4m bytes into the scan, where the reader, 16 bits
// ahead, stands 2 bytes further; the padding is searched around that estimate.
TCraftedFile FlatScanCutAt(TCraftOptions o, int sector, int cutMCU) {
    const auto headerBytes = static_cast<int>(CraftJpeg(o).ScanStart) + 4; // with a COM marker
    const int estimate = (sector - 1) * 512 - 4 * cutMCU - 2 - headerBytes;
    for (int pad = std::max(1, estimate - 8); pad <= estimate + 8; ++pad) {
        o.ComPadding = pad;
        TCraftedFile c = CraftJpeg(o);
        TPixmend e;
        Integer at = 0;
        Integer count = 0;
        if (e.CountMCUs(c.File, (sector - 1) * 512, at, count) == rcOK && at == cutMCU) {
            return c;
        }
    }
    ADD_FAILURE() << "no padding puts the cut into MCU " << cutMCU;
    return {};
}

struct TAdjusted {
    bool Added = false;
    TPoint From, To;
    TvxPMDoListRec Entry;
};

TAdjusted Adjust(TPixmend& e, std::span<const Byte> file) {
    TAdjusted a;
    const Integer before = e.DoListNum;
    e.AdjustPictEnd(file, a.From, a.To);
    a.Added = e.DoListNum == before + 1;
    if (a.Added) {
        a.Entry = e.DoList[static_cast<std::size_t>(before)];
    }
    return a;
}

// ---- The shortfall decides whether an entry is added ----

struct TShortfallCase {
    const char* name;
    int height;
    int mcus;
    int sectors; // of the one automatic removal
    bool ownTables;
    bool added;
    TPoint move; // (pixels, lines)
};

void PrintTo(const TShortfallCase& c, std::ostream* os) {
    *os << c.name;
}

class Shortfall : public ::testing::TestWithParam<TShortfallCase> {};

// A luminance DC table of twelve 4-bit codes: scans coded with it misparse with the standard
// tables the engine starts from.
test::THuffSpec FourBitDcLuma() {
    test::THuffSpec s;
    s.Counts[3] = 12;
    s.Symbols = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return s;
}

TEST_P(Shortfall, DecidesTheEntry) {
    const TShortfallCase& c = GetParam();
    TCraftOptions o = FlatScan(c.mcus);
    o.Height = c.height;
    if (c.ownTables) {
        o.CustomTables = true;
        o.Tables = {FourBitDcLuma(), test::StdAcLuma(), test::StdDcChroma(), test::StdAcChroma()};
    }
    const TCraftedFile f = CraftJpeg(o);
    TPixmend e;
    const TJpegInitTable before = TPixmendProbe::Tables(e);
    e.AddDoList(3, c.sectors, true);
    const TAdjusted a = Adjust(e, f.File);
    ASSERT_EQ(a.Added, c.added);
    // The engine's own tables are back after the call.
    const TJpegInitTable& after = TPixmendProbe::Tables(e);
    EXPECT_EQ(std::memcmp(&before.LumaDiff, &after.LumaDiff, sizeof before.LumaDiff), 0);
    EXPECT_EQ(before.LumaDiffLen, after.LumaDiffLen);
    if (!c.added) {
        EXPECT_EQ(a.From, NoPoint);
        EXPECT_EQ(a.To, NoPoint);
        return;
    }
    EXPECT_EQ(a.Entry.ActionCode, DLMoveAndAlign);
    EXPECT_EQ(a.Entry.MAPixelToMove, c.move.X);
    EXPECT_EQ(a.Entry.MALineToMove, c.move.Y);
    EXPECT_TRUE(a.Entry.MAIsMoveForward);
    EXPECT_TRUE(a.Entry.MADeduceYCbCr);
    EXPECT_EQ(a.Entry.MAYDC, 0);
    EXPECT_EQ(a.Entry.MACbDC, 0);
    EXPECT_EQ(a.Entry.MACrDC, 0);
    EXPECT_EQ(a.From, (TPoint{a.Entry.MAStartPixel, a.Entry.MAStartLine}));
}

// 640 x 480 in 16 x 16 MCUs: 1200 expected. One sector holds at most 4096 / 12 = 341 MCUs.
INSTANTIATE_TEST_SUITE_P(
    Realign, Shortfall,
    ::testing::Values(
        TShortfallCase{"ThreeMissingAddAnEntry", 480, 1197, 1, false, true, {48, 0}},
        TShortfallCase{"TwoMissingAddNothing", 480, 1198, 1, false, false, {}},
        TShortfallCase{"NothingMissingAddsNothing", 480, 1200, 1, false, false, {}},
        TShortfallCase{"MissingRowMovesLines", 480, 1157, 1, false, true, {48, 16}},
        TShortfallCase{"BufferTablesCountTheMCUs", 480, 1197, 1, true, true, {48, 0}},
        TShortfallCase{"ShortfallTheSectorCouldHoldIsKept",
                       624,
                       1560 - 341,
                       1,
                       false,
                       true,
                       {16 * (341 % 40), 16 * (341 / 40)}},
        TShortfallCase{"ShortfallBeyondTheSectorAddsNothing", 624, 1560 - 342, 1, false, false, {}},
        TShortfallCase{"DamagedHeightAddsNoHugeFiller", 65535, 1197, 1, false, false, {}},
        TShortfallCase{"MoreSectorsHoldMore",
                       624,
                       1560 - 342,
                       2,
                       false,
                       true,
                       {16 * (342 % 40), 16 * (342 / 40)}}),
    [](const ::testing::TestParamInfo<TShortfallCase>& p) { return p.param.name; });

// ---- The do-list decides whether the realignment runs ----

struct TDoListCase {
    const char* name;
    std::vector<TvxPMDoListRec> entries;
    bool added;
};

void PrintTo(const TDoListCase& c, std::ostream* os) {
    *os << c.name;
}

TvxPMDoListRec Removal(Integer start, Integer count,
                       TvxPMDoListAction action = DLRemoveSectorAuto) {
    TvxPMDoListRec r;
    r.ActionCode = action;
    r.StartSector = start;
    r.NumSector = count;
    return r;
}

class DoListCondition : public ::testing::TestWithParam<TDoListCase> {};

TEST_P(DoListCondition, DecidesTheEntry) {
    const TCraftedFile f = CraftJpeg(FlatScan(1197));
    TPixmend e;
    for (const auto& r : GetParam().entries) {
        e.DoList[static_cast<std::size_t>(e.DoListNum++)] = r;
    }
    const TAdjusted a = Adjust(e, f.File);
    EXPECT_EQ(a.Added, GetParam().added);
    if (!a.Added) {
        EXPECT_EQ(a.From, NoPoint);
        EXPECT_EQ(a.To, NoPoint);
    }
}

TvxPMDoListRec ExistingMove() {
    TvxPMDoListRec r;
    r.ActionCode = DLMoveAndAlign;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Realign, DoListCondition,
    ::testing::Values(
        TDoListCase{"OneAutomaticRemoval", {Removal(3, 1)}, true},
        TDoListCase{"NoRemoval", {}, false},
        TDoListCase{"TwoAutomaticRemovals", {Removal(3, 1), Removal(5, 1)}, false},
        TDoListCase{"RemovalOfZeroSectors", {Removal(3, 0)}, false},
        TDoListCase{"RemovalFromSectorZero", {Removal(0, 1)}, false},
        TDoListCase{"ManualRemovalDoesNotCount", {Removal(3, 1, DLRemoveSectorManual)}, false},
        TDoListCase{"RemovalOfZeroSectorsBesideOneCounts", {Removal(0, 0), Removal(3, 1)}, true},
        TDoListCase{"RealignmentAlreadyListed", {Removal(3, 1), ExistingMove()}, false},
        TDoListCase{"CutPastTheScanGivesMCU0", {Removal(40, 1)}, false}),
    [](const ::testing::TestParamInfo<TDoListCase>& p) { return p.param.name; });

TEST(Realign, SecondCallAddsNothing) {
    const TCraftedFile f = CraftJpeg(FlatScan(1197));
    TPixmend e;
    e.AddDoList(3, 1, true);
    ASSERT_TRUE(Adjust(e, f.File).Added);
    const TAdjusted again = Adjust(e, f.File);
    EXPECT_FALSE(again.Added);
    EXPECT_EQ(again.From, NoPoint);
    EXPECT_EQ(again.To, NoPoint);
    EXPECT_EQ(e.DoListNum, 2);
}

// With restart intervals, where the interval that joins the two sides of the cut holds codes
// that match nothing, the MCUs missing are the intervals whose markers the cut took. Without a
// frame height the intervals the frame has are unknown, and nothing is added.
TEST(Realign, UndecodableJoiningIntervalCountsTheIntervalsByTheMarkers) {
    for (const int height : {480, 0}) {
        SCOPED_TRACE(height);
        TCraftOptions o = FlatScan(1200);
        o.RestartInterval = 4;
        o.Height = height;
        const TCraftedFile f = CraftJpeg(o);
        const std::vector<Int64> markers = test::RestartMarkers(f.File);
        constexpr Int64 kCut = 2 * 512;
        const auto first = static_cast<std::size_t>(
            std::lower_bound(markers.begin(), markers.end(), kCut) - markers.begin());
        ASSERT_LT(first + 3, markers.size());
        std::vector<Byte> cut(f.File.begin(), f.File.begin() + kCut);
        // Stuffed FF bytes: 1 bits where a code is due, which match no code.
        for (int i = 0; i < 4; ++i) {
            cut.push_back(0xFF);
            cut.push_back(0x00);
        }
        cut.insert(cut.end(), f.File.begin() + static_cast<std::ptrdiff_t>(markers[first + 3]),
                   f.File.end());
        TPixmend e;
        e.AddDoList(3, 1, true);
        const TAdjusted a = Adjust(e, cut);
        ASSERT_EQ(a.Added, height != 0);
        if (a.Added) {
            EXPECT_EQ(a.Entry.MAPixelToMove, 3 * 4 * 16);
            EXPECT_EQ(a.Entry.MALineToMove, 0);
        }
    }
}

// ---- The filler pixel range ----

struct TRangeCase {
    const char* name;
    int width;
    int cutMCU;
    int missing;
    TPoint from, to;
};

void PrintTo(const TRangeCase& c, std::ostream* os) {
    *os << c.name;
}

class FillerRange : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(FillerRange, RunsToTheMCUAfterTheFillers) {
    const TRangeCase& c = GetParam();
    TCraftOptions o = FlatScan(1200 - c.missing);
    o.Width = c.width;
    const int sector = c.cutMCU < 100 ? 3 : 4;
    const TCraftedFile f = FlatScanCutAt(o, sector, c.cutMCU);
    TPixmend e;
    e.AddDoList(sector, 1, true);
    const TAdjusted a = Adjust(e, f.File);
    ASSERT_TRUE(a.Added);
    EXPECT_EQ(a.From, c.from);
    EXPECT_EQ(a.To, c.to);
    EXPECT_EQ(a.Entry.MAStartPixel, c.from.X);
    EXPECT_EQ(a.Entry.MAStartLine, c.from.Y);
}

INSTANTIATE_TEST_SUITE_P(
    Realign, FillerRange,
    ::testing::Values(
        // (80 + 48 + 15, 32 + 0 + 15)
        TRangeCase{"WorkedExample", 640, 85, 3, {80, 32}, {143, 47}},
        // (80 + 48 + 15, 32 + 16 + 15)
        TRangeCase{"RowAndPixels", 640, 85, 43, {80, 32}, {143, 63}},
        // (624 + 48 + 15 - 640, 32 + 15 + 16)
        TRangeCase{"LastColumnWrapsToTheNextRow", 640, 119, 3, {624, 32}, {47, 63}},
        // The wrap subtracts the width in pixels (630), not 40 MCUs of 16 pixels.
        TRangeCase{"WrapGoesByTheImageWidth", 630, 119, 3, {624, 32}, {57, 63}}),
    [](const ::testing::TestParamInfo<TRangeCase>& p) { return p.param.name; });

// ---- Reference point ----

constexpr int kS = 85; // MCU at the cut: (80, 32) in a 640-wide 4:2:0 picture

struct TEnergyCase {
    const char* name;
    bool forward;
    std::map<int, int> aboveLuma, belowLuma;     // column -> AC value of the MCU's first Y block
    std::map<int, int> aboveChroma, belowChroma; // column -> AC value of its Cb block
    int loud;          // AC value of the first Y block of every other measured MCU
    bool sixteenBitQ0; // quantisation table 0 of 16-bit values 65535
    int lumaAcSelector;
    Word quant1;
    int column;
    bool zeroBasedIds = false; // components numbered 0, 1, 2 in the frame and scan headers
};

void PrintTo(const TEnergyCase& c, std::ostream* os) {
    *os << c.name;
}

int Category(int v) {
    int c = 0;
    for (int m = v < 0 ? -v : v; m != 0; m >>= 1) {
        ++c;
    }
    return c;
}

TBlockSpec AcBlock(int value) {
    TBlockSpec b;
    if (value != 0) {
        b.Ac.push_back({0, Category(value), value});
    }
    return b;
}

class ReferenceColumn : public ::testing::TestWithParam<TEnergyCase> {};

TEST_P(ReferenceColumn, IsTheSmoothestAlikePair) {
    const TEnergyCase& c = GetParam();
    constexpr int M = 40;
    constexpr int D = 3;
    const int aboveFirst = c.forward ? kS - M + D : kS - M;
    const int belowFirst = c.forward ? kS : kS + D;
    const auto valueOf = [&](int mcu, bool luma) {
        const std::map<int, int>* map = nullptr;
        int column = 0;
        if (mcu >= aboveFirst && mcu < kS) {
            map = luma ? &c.aboveLuma : &c.aboveChroma;
            column = mcu - aboveFirst;
        } else if (mcu >= belowFirst && mcu < belowFirst + M) {
            map = luma ? &c.belowLuma : &c.belowChroma;
            column = mcu - belowFirst;
        } else {
            return 0;
        }
        const auto it = map->find(column);
        return it != map->end() ? it->second : luma ? c.loud : 0;
    };
    TCraftOptions o;
    o.Mcus = 200;
    o.LumaAcSelector = c.lumaAcSelector;
    o.Quant1.assign(64, c.quant1);
    if (c.sixteenBitQ0) {
        o.Quant0.assign(64, 65535);
        o.Quant0Is16Bit = true;
    }
    o.Block = [&](Int64 u, bool) {
        const auto mcu = static_cast<int>(u / kPerMcu);
        const auto place = static_cast<int>(u % kPerMcu);
        if (mcu == o.Mcus - 1) {
            return test::LongFlatBlock();
        }
        if (place == 0 || place == 4) {
            return AcBlock(valueOf(mcu, place == 0));
        }
        return test::FlatBlock();
    };
    const TCraftedFile f = CraftJpeg(o);
    TPixmend e;
    const TMemoryStream stream(c.zeroBasedIds ? test::RenumberComponents(f.File, {0, 1, 2})
                                              : f.File);
    const TPoint start{80, 32};
    const TPoint ref = e.DeduceRefPoint(stream, start, 0, c.forward ? 48 : -48, c.forward);
    const int r = kS + c.column + (c.forward ? 0 : D);
    EXPECT_EQ(ref, (TPoint{(r % M) * 16, (r / M) * 16})) << "column " << c.column;
}

INSTANTIATE_TEST_SUITE_P(
    Realign, ReferenceColumn,
    ::testing::Values(
        TEnergyCase{"EqualScoresTakeTheLowerColumn",
                    true,
                    {{5, 0}, {9, 0}},
                    {{5, 0}, {9, 0}},
                    {},
                    {},
                    16,
                    false,
                    0,
                    1,
                    5},
        TEnergyCase{"ColumnZeroIsNeverTaken",
                    true,
                    {{0, 0}, {20, 1}},
                    {{0, 0}, {20, 1}},
                    {},
                    {},
                    16,
                    false,
                    0,
                    1,
                    20},
        // Moving 3 MCUs forward, the MCUs above columns 37 to 39 are themselves moved ones.
        TEnergyCase{"AboveRunStopsBeforeTheCut",
                    true,
                    {{37, 0}, {38, 0}, {39, 0}, {12, 2}},
                    {{37, 0}, {38, 0}, {39, 0}, {12, 2}},
                    {},
                    {},
                    16,
                    false,
                    0,
                    1,
                    12},
        // Column 7 sums to the same energy as column 11, but its two MCUs differ.
        TEnergyCase{"AlikePairBeatsUnlikePairOfEqualSum",
                    true,
                    {{7, 0}, {11, 4}},
                    {{7, 8}, {11, 4}},
                    {},
                    {},
                    16,
                    false,
                    0,
                    1,
                    11},
        // One coefficient of 1023 times 65535 times 63 passes 2^32: a 32-bit sum would wrap
        // negative and win.
        TEnergyCase{
            "EnergiesSumInSixtyFourBits", true, {{5, 1023}}, {{5, 1023}}, {}, {}, 1, true, 0, 1, 1},
        // Backward: Above is S - 40 .. S - 1, Below starts past the three dropped MCUs.
        TEnergyCase{"BackwardMoveMeasuresPastTheDroppedMCUs",
                    false,
                    {{5, 0}},
                    {{5, 0}},
                    {},
                    {},
                    16,
                    false,
                    0,
                    1,
                    5},
        // Selector 5 de-quantises with table 1 (values 10): column 5's luma energy then outweighs
        // column 9's chroma energy; with table 0 (values 1) or none column 5 would win.
        TEnergyCase{"AcSelectorAboveThreeUsesTableAndThree",
                    true,
                    {{5, 4}, {9, 0}},
                    {{5, 4}, {9, 0}},
                    {{9, 1}},
                    {{9, 1}},
                    64,
                    false,
                    5,
                    10,
                    9},
        // Ids 0, 1, 2: the luminance (id 0) keeps its selector 0 (table 0, values 1), so column
        // 5 wins; taking the selector of id 1 (Cb, table 1) would make column 9 win.
        TEnergyCase{"ZeroBasedIdsKeepTheirSelectors",
                    true,
                    {{5, 4}, {9, 0}},
                    {{5, 4}, {9, 0}},
                    {{9, 1}},
                    {{9, 1}},
                    64,
                    false,
                    0,
                    10,
                    5,
                    true}),
    [](const ::testing::TestParamInfo<TEnergyCase>& p) { return p.param.name; });

struct TNoReferenceCase {
    const char* name;
    std::function<void(TCraftOptions&)> craft;
    std::function<std::vector<Byte>(std::vector<Byte>)> damage;
    TPoint expected;
};

void PrintTo(const TNoReferenceCase& c, std::ostream* os) {
    *os << c.name;
}

class NoReference : public ::testing::TestWithParam<TNoReferenceCase> {};

// The start point (85, 37) lies inside MCU 85, whose corner is (80, 32).
TEST_P(NoReference, FallsBackToTheStart) {
    const TNoReferenceCase& c = GetParam();
    TCraftOptions o = FlatScan(200);
    if (c.craft) {
        c.craft(o);
    }
    std::vector<Byte> file = CraftJpeg(o).File;
    if (c.damage) {
        file = c.damage(file);
    }
    TPixmend e;
    const TMemoryStream stream(file);
    EXPECT_EQ(e.DeduceRefPoint(stream, TPoint{85, 37}, 0, 48, true), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Realign, NoReference,
    ::testing::Values(
        // Flat MCUs take 4 bytes: MCU 10 starts 40 bytes into the scan. Sixteen 1 bits there
        // match no luminance DC code.
        TNoReferenceCase{"UndecodableBeforeTheCut",
                         {},
                         [](std::vector<Byte> f) {
                             const auto at = static_cast<std::ptrdiff_t>(test::ScanDataStart(f));
                             f.insert(f.begin() + at + 40, {0xFF, 0x00, 0xFF, 0x00});
                             return f;
                         },
                         TPoint{80, 32}},
        TNoReferenceCase{
            "TwelveBitFrame", [](TCraftOptions& o) { o.Precision = 12; }, {}, TPoint{80, 32}},
        TNoReferenceCase{"NoFrameHeader",
                         {},
                         [](std::vector<Byte> f) {
                             f.at(static_cast<std::size_t>(test::FindMarker(f, 0xC0)) + 1) = 0xC1;
                             return f;
                         },
                         TPoint{85, 37}},
        TNoReferenceCase{"ZeroWidth", [](TCraftOptions& o) { o.Width = 0; }, {}, TPoint{85, 37}}),
    [](const ::testing::TestParamInfo<TNoReferenceCase>& p) { return p.param.name; });

// ---- Whole realignment after a cut ----

struct TRealigned {
    TAdjusted Adjusted;
    Integer Result = -1;
    std::vector<Byte> Cut;
    std::vector<Byte> Out;
    Integer Mcus = 0;
    Integer Expected = 0;
};

// Cuts `count` sectors from `sector` on, adds the realignment entry and carries it out as the
// first compile does.
TRealigned RealignAfterCut(const std::vector<Byte>& file, int sector, int count) {
    TRealigned r;
    r.Cut = test::CutSector(file, sector, count);
    TPixmend e;
    e.AddDoList(sector, count, true);
    r.Adjusted = Adjust(e, r.Cut);
    if (!r.Adjusted.Added) {
        return r;
    }
    TvxPMDoListRec& m = r.Adjusted.Entry;
    r.Result =
        e.MoveAndAlignScan(r.Cut, static_cast<Integer>(r.Cut.size()), m.MAStartLine, m.MAStartPixel,
                           m.MALineToMove, m.MAPixelToMove, m.MAReferenceLine, m.MAReferencePixel,
                           true, m.MAYDC, m.MACbDC, m.MACrDC, r.Out);
    Integer at = 0;
    e.CountMCUs(r.Out, 0, at, r.Mcus);
    r.Expected = (e.ImageHeightOriginal() + e.HeightPerMCU() - 1) / e.HeightPerMCU() *
                 ((e.ImageWidthOriginal() + e.WidthPerMCU() - 1) / e.WidthPerMCU());
    return r;
}

TEST(RealignAfterCut, GeneratedPictureRowsBelowTheFillersMatchTheOriginal) {
    test::TEncodeOptions o;
    o.Width = 640;
    o.Height = 480;
    const std::vector<Byte> file = test::EncodeRgb(test::BandedTexture(640, 480), o);
    const auto original = test::DecodeJpeg(file);
    ASSERT_TRUE(original);
    for (const int sector : {21, 54, 87, 120}) {
        SCOPED_TRACE(sector);
        const TRealigned r = RealignAfterCut(file, sector, 1);
        ASSERT_TRUE(r.Adjusted.Added);
        ASSERT_EQ(r.Result, rcOK);
        EXPECT_EQ(r.Mcus, 1200);
        const auto realigned = test::DecodeJpeg(r.Out);
        const auto cut = test::DecodeJpeg(r.Cut);
        ASSERT_TRUE(realigned && cut);
        ASSERT_EQ(realigned->Height, 480);
        for (int row = (r.Adjusted.To.Y + 1) / 16; row < 30; ++row) {
            const double psnr = test::Psnr(*original, *realigned, row * 16, row * 16 + 15);
            const double before = test::Psnr(*original, *cut, row * 16, row * 16 + 15);
            EXPECT_GT(psnr, 35.0) << "MCU row " << row;
            EXPECT_GT(psnr, before + 15.0) << "MCU row " << row;
        }
    }
}

TEST(RealignAfterCut, CameraFilesRealignBelowTheFillers) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* name :
         {"exif-samples/jpg/exif-org/kodak-dc210.jpg", "exif-samples/jpg/exif-org/olympus-c960.jpg",
          "exif-samples/jpg/exif-org/canon-ixus.jpg",
          "exif-samples/jpg/exif-org/sony-cybershot.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<Byte> file = test::ReadFileBytes(test::TestDataDir() / name);
        const auto original = test::DecodeJpeg(file);
        ASSERT_TRUE(original);
        const auto first = static_cast<int>(test::ScanDataStart(file) / 512) + 3;
        const auto last = static_cast<int>(file.size() / 512) - 3;
        double gain = 0;
        int cuts = 0;
        for (const int tenth : {2, 5, 8}) {
            const int sector = first + (last - first) * tenth / 10;
            SCOPED_TRACE(sector);
            const TRealigned r = RealignAfterCut(file, sector, 2);
            ASSERT_TRUE(r.Adjusted.Added);
            ASSERT_EQ(r.Result, rcOK);
            EXPECT_EQ(r.Mcus, r.Expected);
            const auto realigned = test::DecodeJpeg(r.Out);
            const auto cut = test::DecodeJpeg(r.Cut);
            ASSERT_TRUE(realigned && cut);
            const int below = r.Adjusted.To.Y + 1;
            const double psnr = test::Psnr(*original, *realigned, below);
            const double before = test::Psnr(*original, *cut, below);
            EXPECT_GT(psnr, before);
            gain += psnr - before;
            ++cuts;
        }
        EXPECT_GT(gain / cuts, 12.0);
    }
}

// The MCU rows of a 4:2:0 picture that hold MCUs of the restart intervals whose bytes meet
// [from, to) in the file: first and last row.
std::pair<int, int> DamagedRows(const std::vector<Byte>& file, Int64 from, Int64 to, int dri,
                                int mcuPerLine) {
    const std::vector<Int64> markers = test::RestartMarkers(file);
    int first = -1;
    int last = -1;
    Int64 start = test::ScanStart(file);
    for (std::size_t i = 0; i <= markers.size(); ++i) {
        const Int64 end = i < markers.size() ? markers[i] + 2 : static_cast<Int64>(file.size());
        if (start < to && end > from) {
            first = first < 0 ? static_cast<int>(i) : first;
            last = static_cast<int>(i);
        }
        start = end;
    }
    return {first * dri / mcuPerLine, ((last + 1) * dri - 1) / mcuPerLine};
}

// A realigned 4:2:0 restart-interval stream: every interval holds dri MCUs (libjpeg decodes it
// without a warning) and its markers run in sequence; every MCU row but those of the damaged
// intervals decodes as the original does.
void ExpectIntervalsInPlace(const std::vector<Byte>& original, const std::vector<Byte>& realigned,
                            Int64 from, Int64 to, int dri) {
    const auto before = test::DecodeJpeg(original);
    const auto after = test::DecodeJpeg(realigned);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(after->Width, before->Width);
    ASSERT_EQ(after->Height, before->Height);
    EXPECT_EQ(after->Warnings, 0);
    const int mcuPerLine = (before->Width + 15) / 16;
    const int mcuRows = (before->Height + 15) / 16;
    const std::vector<Int64> markers = test::RestartMarkers(realigned);
    EXPECT_EQ(static_cast<int>(markers.size()), (mcuPerLine * mcuRows + dri - 1) / dri - 1);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        ASSERT_EQ(realigned[static_cast<std::size_t>(markers[i]) + 1], 0xD0 + (i & 7))
            << "marker " << i;
    }
    const auto [firstDamaged, lastDamaged] = DamagedRows(original, from, to, dri, mcuPerLine);
    ASSERT_GE(firstDamaged, 0);
    for (int row = 0; row < mcuRows; ++row) {
        if (row >= firstDamaged && row <= lastDamaged) {
            continue;
        }
        EXPECT_GT(
            test::Psnr(*before, *after, row * 16, std::min(row * 16 + 15, before->Height - 1)),
            30.0)
            << "MCU row " << row << " (damaged rows " << firstDamaged << " to " << lastDamaged
            << ")";
    }
}

struct TRestartCutCase {
    const char* name;
    int RestartInterval;
    int Sector;
};

class RestartCut : public testing::TestWithParam<TRestartCutCase> {};

// With restart intervals the fillers complete the damaged interval and stand as whole
// intervals; the intervals behind them keep their places.
TEST_P(RestartCut, IntervalsKeepTheirPlacesBehindTheFillers) {
    const TRestartCutCase& c = GetParam();
    test::TEncodeOptions o;
    o.Width = 640;
    o.Height = 480;
    o.RestartInterval = c.RestartInterval;
    const std::vector<Byte> file = test::EncodeRgb(test::BandedTexture(640, 480), o);
    const TRealigned r = RealignAfterCut(file, c.Sector, 1);
    ASSERT_TRUE(r.Adjusted.Added);
    ASSERT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Mcus, 1200);
    ExpectIntervalsInPlace(file, r.Out, (c.Sector - 1) * 512, c.Sector * 512, c.RestartInterval);
}

void PrintTo(const TRestartCutCase& row, std::ostream* os) {
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    RealignAfterCut, RestartCut,
    testing::Values(TRestartCutCase{"InsideAnInterval", 8, 21},
                    TRestartCutCase{"AcrossOneMarker", 8, 43},
                    TRestartCutCase{"AcrossTwoMarkers", 8, 76},
                    TRestartCutCase{"LaterInTheScan", 8, 98},
                    // The data behind the cut runs to the end of the scan without a marker.
                    TRestartCutCase{"InTheLastInterval", 40, 145}),
    [](const testing::TestParamInfo<TRestartCutCase>& p) { return p.param.name; });

// A camera picture with restart intervals of 4 MCUs and four zeroed sectors in its scan comes
// back from the repair with only the damaged intervals flat.
TEST(RealignAfterCut, RepairedCameraPictureKeepsTheIntervalsBehindTheDamage) {
    PIXMEND_REQUIRE_TESTDATA();
    test::TEncodeOptions o;
    o.Quality = 85;
    o.RestartInterval = 4;
    const std::vector<Byte> file = test::ReencodedAtHalfSize(
        test::ReadFileBytes(test::TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0102.JPG"), o);
    ASSERT_FALSE(file.empty());
    std::vector<Byte> damaged = file;
    std::fill(damaged.begin() + 24576, damaged.begin() + 26624, Byte{0});
    test::TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("damaged.jpg", damaged).string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    const std::vector<Byte> repaired(info.MainImage->Bytes().begin(),
                                     info.MainImage->Bytes().end());
    ExpectIntervalsInPlace(file, repaired, 24576, 26624, 4);
}

// A 4:2:2 camera picture (1072 x 712, 5963 MCUs of 16 x 8) whose last MCU's codes fit in the
// final read-ahead, with one zeroed sector in its scan: the repair fills the MCUs lost at the
// sector and every MCU row below them decodes in its place, not one MCU late.
TEST(RealignAfterCut, RepairedCameraPictureIn422KeepsTheRowsBelowTheFillersInPlace) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto quarter = test::RunJpegTool(
        "djpeg", "-scale 1/4",
        test::ReadFileBytes(test::TestDataDir() / "digicam/Nikon/D90/DSC_0003.JPG"));
    ASSERT_TRUE(quarter.has_value());
    const auto file = test::RunJpegTool("cjpeg", "-quality 90 -sample 2x1", *quarter);
    ASSERT_TRUE(file.has_value());
    const auto original = test::DecodeJpeg(*file);
    ASSERT_TRUE(original);
    ASSERT_EQ(original->Width, 1072);
    ASSERT_EQ(original->Height, 712);
    constexpr Int64 kFrom = 43008;
    constexpr Int64 kTo = 43520;
    // The MCUs whose codes the zeroed bytes hold.
    TPixmend e;
    Integer first = 0;
    Integer last = 0;
    Integer count = 0;
    ASSERT_EQ(e.CountMCUs(*file, kFrom, first, count), rcOK);
    ASSERT_EQ(e.CountMCUs(*file, kTo, last, count), rcOK);
    EXPECT_EQ(count, 5963);
    constexpr int kMcuPerLine = 67;
    constexpr int kMcuHeight = 8;

    std::vector<Byte> damaged = *file;
    std::fill(damaged.begin() + kFrom, damaged.begin() + kTo, Byte{0});
    test::TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("damaged.jpg", damaged).string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    // The fillers begin in the MCU row where the zeroed bytes begin and end no further than
    // the row after the one where they end.
    const int firstRow = first / kMcuPerLine;
    const int lastRow = last / kMcuPerLine;
    ASSERT_NE(info.DummyPixelFrom, NoPoint);
    EXPECT_EQ(info.DummyPixelFrom.Y / kMcuHeight, firstRow);
    EXPECT_GE(info.DummyPixelTo.Y / kMcuHeight, lastRow);
    EXPECT_LE(info.DummyPixelTo.Y / kMcuHeight, lastRow + 1);

    const auto repaired = test::DecodeJpeg(
        std::vector<Byte>(info.MainImage->Bytes().begin(), info.MainImage->Bytes().end()));
    ASSERT_TRUE(repaired);
    ASSERT_EQ(repaired->Width, original->Width);
    ASSERT_EQ(repaired->Height, original->Height);
    const int rows = (original->Height + kMcuHeight - 1) / kMcuHeight;
    for (int row = 0; row < rows; ++row) {
        if (row >= info.DummyPixelFrom.Y / kMcuHeight && row <= info.DummyPixelTo.Y / kMcuHeight) {
            continue;
        }
        EXPECT_GT(test::Psnr(*original, *repaired, row * kMcuHeight,
                             std::min(row * kMcuHeight + kMcuHeight - 1, original->Height - 1)),
                  30.0)
            << "MCU row " << row;
    }
}

// ---- The realignment entry in the compile step ----

std::vector<Byte> Compiled(TPixmend& e, const std::vector<Byte>& file) {
    const TMemoryStreamPtr s = e.CompileImage(file);
    return s ? std::vector<Byte>(s->Bytes().begin(), s->Bytes().end()) : std::vector<Byte>{};
}

TEST(RealignCompile, FirstCompileDeducesTheOffsetsAndLaterCompilesRepeatThem) {
    test::TEncodeOptions o;
    o.Width = 640;
    o.Height = 480;
    const std::vector<Byte> file = test::EncodeRgb(test::BandedTexture(640, 480), o);
    TPixmend e;
    Integer offset = 0;
    ASSERT_EQ(e.ScanJPEG(file, TPoint{0, 0}, offset), rcOK);
    e.AddDoList(54, 1, true);
    const std::vector<Byte> cut = Compiled(e, file);
    ASSERT_EQ(cut, test::CutSector(file, 54, 1));
    const TAdjusted a = Adjust(e, cut);
    ASSERT_TRUE(a.Added);

    const std::vector<Byte> first = Compiled(e, file);
    const TvxPMDoListRec& entry = e.DoList[1];
    EXPECT_FALSE(entry.MADeduceYCbCr);
    // The same as the re-encoder deducing on the cut image.
    TvxPMDoListRec direct = a.Entry;
    std::vector<Byte> expected;
    ASSERT_EQ(e.MoveAndAlignScan(cut, static_cast<Integer>(cut.size()), direct.MAStartLine,
                                 direct.MAStartPixel, direct.MALineToMove, direct.MAPixelToMove,
                                 direct.MAReferenceLine, direct.MAReferencePixel, true,
                                 direct.MAYDC, direct.MACbDC, direct.MACrDC, expected),
              rcOK);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(entry.MAYDC, direct.MAYDC);
    EXPECT_EQ(entry.MACbDC, direct.MACbDC);
    EXPECT_EQ(entry.MACrDC, direct.MACrDC);
    EXPECT_EQ(Compiled(e, file), first);
    Integer at = 0;
    Integer mcus = 0;
    ASSERT_EQ(e.CountMCUs(first, 0, at, mcus), rcOK);
    EXPECT_EQ(mcus, 1200);
}

// A re-encoding that fails (no end-of-block code for the fillers) leaves the compiled image as
// the entries before it made it: never an empty image.
TEST(RealignCompile, FailedReencodingKeepsTheImageBeforeTheEntry) {
    test::THuffSpec noEob;
    noEob.Counts[1] = 3;
    noEob.Symbols = {0x01, 0xE1, 0xF0};
    TCraftOptions o;
    o.Mcus = 1197;
    o.CustomTables = true;
    o.Tables = {test::StdDcLuma(), noEob, test::StdDcChroma(), test::StdAcChroma()};
    o.Block = [](Int64, bool luma) {
        TBlockSpec full = test::DcBlock(4, 8);
        full.Ac = {{15, 0, 0}, {15, 0, 0}, {15, 0, 0}, {14, 1, 1}};
        full.Eob = false;
        return luma ? full : test::LongFlatBlock();
    };
    const std::vector<Byte> file = CraftJpeg(o).File;
    TPixmend e;
    TvxPMDoListRec move;
    move.ActionCode = DLMoveAndAlign;
    move.MAStartLine = 32;
    move.MAStartPixel = 80;
    move.MAPixelToMove = 48;
    move.MAReferenceLine = 32;
    move.MAReferencePixel = 160;
    move.MAIsMoveForward = true;
    move.MADeduceYCbCr = true;
    e.DoList[0] = move;
    e.DoListNum = 1;
    EXPECT_EQ(Compiled(e, file), file);
    EXPECT_FALSE(e.DoList[0].MADeduceYCbCr);
    // The re-encoder's own answer.
    std::vector<Byte> out{1};
    EXPECT_EQ(e.MoveAndAlignScan(file, static_cast<Integer>(file.size()), 32, 80, 0, 48, 32, 160,
                                 false, move.MAYDC, move.MACbDC, move.MACrDC, out),
              rcLumaACNotFound);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace pixmend
