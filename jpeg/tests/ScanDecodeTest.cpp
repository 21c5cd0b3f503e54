// Frame geometry, MCU addressing, the bit reader and the three block-counting decoders.
#include "base/ByteWriter.h"
#include "base/Errors.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/ScanWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace pixmend {
namespace {

using test::TJpegBuilder;
using test::TScanWriter;

// A frame header with the given (id, sampling byte) components.
std::vector<Byte> Sof(int width, int height, std::vector<std::pair<Byte, Byte>> components,
                      int precision = 8) {
    std::vector<Byte> body{static_cast<Byte>(precision),     static_cast<Byte>(height >> 8),
                           static_cast<Byte>(height & 0xFF), static_cast<Byte>(width >> 8),
                           static_cast<Byte>(width & 0xFF),  static_cast<Byte>(components.size())};
    for (const auto& [id, sampling] : components) {
        body.insert(body.end(), {id, sampling, 0});
    }
    const auto length = static_cast<Byte>(body.size() + 2);
    TByteWriter out(body.size() + 4);
    out.Put(0xFF);
    out.Put(0xC0);
    out.PutU16BE(length);
    out.PutBytes(body);
    return out.Take();
}

struct TCrafted {
    std::vector<Byte> File;
    Integer ScanStart = 0;
};

// SOI, DQT, SOF0 (three components, luma h x v), the tables (standard when none are given),
// DRI when the interval is above 0, SOS, the scan data, EOI.
TCrafted Crafted(int width, int height, int h, int v, int dri, const std::vector<Byte>& scan,
                 const std::function<void(TJpegBuilder&)>& tables = {}) {
    TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(width, height, h, v);
    if (tables) {
        tables(b);
    } else {
        b.StandardDHT();
    }
    if (dri > 0) {
        b.DRI(dri);
    }
    b.SOS();
    TCrafted c;
    c.ScanStart = static_cast<Integer>(b.Size());
    b.Raw(scan).EOI();
    c.File = b.Bytes();
    return c;
}

// Blocks of at least 9 bits: the decoder sees a restart marker or the EOI exactly at the first
// block start after it (the reader looks 16 bits ahead, so a block of 8 bits or less before a
// marker would be passed over).
void LumaBlock(TScanWriter& w) {
    w.Block(true, 0, {{0, 1}}); // 2 + 3 + 4 bits
}
void ChromaBlock(TScanWriter& w) {
    w.Block(false, 0, {{0, 1}, {0, 1}}); // 2 + 3 + 3 + 2 bits
}
// Blocks with running numbers first .. first + count - 1 of MCUs of yPerMCU luma blocks and
// two chroma blocks.
void Blocks(TScanWriter& w, int first, int count, int yPerMCU) {
    for (int u = first; u < first + count; ++u) {
        if (u % (yPerMCU + 2) < yPerMCU) {
            LumaBlock(w);
        } else {
            ChromaBlock(w);
        }
    }
}

struct TRun {
    Integer Result = -1;
    Integer Position = 0;
    Integer Blocks = 0;
};

// Loads the file's tables and restart interval, then decodes its scan up to target.
TRun Decode(TPixmend& e, const std::vector<Byte>& file, TPoint target = kWholeScan) {
    const auto info = test::LoadScanTables(e, file);
    EXPECT_TRUE(info.has_value());
    TRun r;
    r.Position = info ? info->ScanStart : 0;
    r.Result = e.DecodeScan(file, r.Position, target);
    r.Blocks = e.NumBlock();
    return r;
}

// ---- Geometry ----

struct TGeometryCase {
    const char* name;
    std::vector<Byte> header; // after SOI
    bool located;
    std::array<Byte, 6> sampling;
    Byte perMCU, width, height;
    Word perLine;
};

void PrintTo(const TGeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class GeometryCases : public ::testing::TestWithParam<TGeometryCase> {};

TEST_P(GeometryCases, Hold) {
    const TGeometryCase& c = GetParam();
    std::vector<Byte> file{0xFF, 0xD8};
    file.insert(file.end(), c.header.begin(), c.header.end());
    TPixmend e;
    EXPECT_EQ(e.LocateImageHeight(file), c.located);
    EXPECT_EQ(TPixmendProbe::Sampling(e), c.sampling);
    EXPECT_EQ(e.BlockPerMCU(), c.perMCU);
    EXPECT_EQ(e.WidthPerMCU(), c.width);
    EXPECT_EQ(e.HeightPerMCU(), c.height);
    EXPECT_EQ(TPixmendProbe::MCUPerLine(e), c.perLine);
}

std::vector<Byte> Concat(std::initializer_list<std::vector<Byte>> parts) {
    std::vector<Byte> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const std::vector<Byte> kApp0{0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46};

const TGeometryCase kGeometryCases[] = {
    {"Sampling420Width640",
     Sof(640, 480, {{1, 0x22}, {2, 0x11}, {3, 0x11}}),
     true,
     {2, 2, 1, 1, 1, 1},
     6,
     16,
     16,
     40},
    {"Sampling420Width641RoundsUp",
     Sof(641, 480, {{1, 0x22}, {2, 0x11}, {3, 0x11}}),
     true,
     {2, 2, 1, 1, 1, 1},
     6,
     16,
     16,
     41},
    {"Sampling422",
     Sof(640, 480, {{1, 0x21}, {2, 0x11}, {3, 0x11}}),
     true,
     {2, 1, 1, 1, 1, 1},
     4,
     16,
     8,
     40},
    {"Sampling444",
     Sof(641, 480, {{1, 0x11}, {2, 0x11}, {3, 0x11}}),
     true,
     {1, 1, 1, 1, 1, 1},
     3,
     8,
     8,
     81},
    {"ComponentsNumbered0To2TakenInFrameOrder",
     Sof(64, 64, {{0, 0x22}, {1, 0x11}, {2, 0x11}}),
     true,
     {2, 2, 1, 1, 1, 1},
     6,
     16,
     16,
     4},
    {"ComponentIdsOutOfOrderTakenInFrameOrder",
     Sof(64, 64, {{3, 0x21}, {1, 0x11}, {2, 0x11}}),
     true,
     {2, 1, 1, 1, 1, 1},
     4,
     16,
     8,
     4},
    {"SixComponentsRejected",
     Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}, {6, 0x11}}),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"RepeatedIdTakenInFrameOrder",
     Sof(64, 64, {{1, 0x22}, {2, 0x11}, {1, 0x11}}),
     true,
     {2, 2, 1, 1, 1, 1},
     6,
     16,
     16,
     4},
    {"SegmentsBeforeFrameSkipped",
     Concat({kApp0, {0xFF, 0xD0, 0xFF, 0x01}, Sof(32, 32, {{1, 0x11}, {2, 0x11}, {3, 0x11}})}),
     true,
     {1, 1, 1, 1, 1, 1},
     3,
     8,
     8,
     4},
    {"NoSamplingLeavesMCUEmpty",
     Sof(64, 64, {{1, 0x00}, {2, 0x00}, {3, 0x00}}),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"ScanBeforeFrameRejected",
     Concat({{0xFF, 0xDA, 0x00, 0x02}, Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}})}),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"FillByteRejected",
     Concat({{0xFF}, Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}})}),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"NonMarkerByteRejected",
     Concat({{0x00}, Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}})}),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"FrameRunningPastTheBufferRejected",
     [] {
         auto s = Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}});
         s.resize(s.size() - 2);
         return s;
     }(),
     false,
     {0, 0, 0, 0, 0, 0},
     0,
     0,
     0,
     1},
    {"NoFrameRejected", kApp0, false, {0, 0, 0, 0, 0, 0}, 0, 0, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, GeometryCases, ::testing::ValuesIn(kGeometryCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(Geometry, FrameFieldsAndOffsets) {
    const auto file =
        Concat({{0xFF, 0xD8}, kApp0, Sof(641, 480, {{1, 0x22}, {2, 0x11}, {3, 0x11}})});
    TPixmend e;
    ASSERT_TRUE(e.LocateImageHeight(file));
    EXPECT_EQ(e.ImageHeightOffset(), 8 + 5);
    EXPECT_EQ(e.ImageHeightOriginal(), 480);
    EXPECT_EQ(e.ImageWidthOffset(), 8 + 7);
    EXPECT_EQ(e.ImageWidthOriginal(), 641);
    EXPECT_EQ(TPixmendProbe::BlocksPerComponent(e), (std::array<Byte, 3>{4, 1, 1}));
}

TEST(Geometry, BlocksPerMCUKeptInOneByte) {
    // 225 + 16 + 15 blocks wrap to 0: the decoders' divisions throw instead of trapping.
    const auto file = Crafted(64, 64, 1, 1, 0, {0x00, 0x00}).File;
    auto frame = file;
    const auto sof = static_cast<std::size_t>(test::FindMarker(frame, 0xC0));
    frame[sof + 11] = 0xFF;
    frame[sof + 14] = 0x44;
    frame[sof + 17] = 0xF1;
    TPixmend e;
    ASSERT_TRUE(e.LocateImageHeight(frame));
    EXPECT_EQ(e.BlockPerMCU(), 0);
    Integer pos = static_cast<Integer>(frame.size()) - 4;
    EXPECT_THROW(e.DecodeScan(frame, pos, kWholeScan), EDivByZero);
    Integer at = 0;
    Integer count = 0;
    EXPECT_THROW(e.CountMCUs(frame, 0, at, count), EDivByZero);
}

TEST(Geometry, PixelToMCUIndex) {
    const auto file = Concat({{0xFF, 0xD8}, Sof(640, 480, {{1, 0x22}, {2, 0x11}, {3, 0x11}})});
    TPixmend e;
    ASSERT_TRUE(e.LocateImageHeight(file));
    EXPECT_EQ(e.PixelToMCUIndex(0, 0), 0);
    EXPECT_EQ(e.PixelToMCUIndex(15, 15), 0);
    EXPECT_EQ(e.PixelToMCUIndex(16, 17), 41);
    // A pixel equal to the width is the first MCU of the next MCU row; -1 the last of the row
    // before.
    EXPECT_EQ(e.PixelToMCUIndex(0, 640), 40);
    EXPECT_EQ(e.PixelToMCUIndex(16, -1), 39);
    // Far beyond the image the index saturates instead of wrapping negative.
    EXPECT_EQ(e.PixelToMCUIndex(999999999, 999999999), std::numeric_limits<Integer>::max());
    EXPECT_EQ(e.PixelToMCUIndex(-999999999, -999999999), std::numeric_limits<Integer>::min());
    EXPECT_EQ(e.MCUIndexToPixel(41), (TPoint{16, 16}));
    EXPECT_EQ(e.MCUIndexToPixel(0), (TPoint{0, 0}));
    EXPECT_EQ(e.MCUIndexToPixel(std::numeric_limits<Integer>::max()),
              (TPoint{7 * 16, 53687091 * 16}));
}

TEST(Geometry, AddressingWithoutGeometryThrows) {
    TPixmend e;
    EXPECT_THROW((void)e.PixelToMCUIndex(5, 5), EDivByZero);
    const auto zeroWidth = Concat({{0xFF, 0xD8}, Sof(0, 16, {{1, 0x11}, {2, 0x11}, {3, 0x11}})});
    ASSERT_TRUE(e.LocateImageHeight(zeroWidth));
    EXPECT_EQ(TPixmendProbe::MCUPerLine(e), 0);
    EXPECT_THROW((void)e.MCUIndexToPixel(3), EDivByZero);
}

// ---- Bit reader ----

struct TReaderCase {
    const char* name;
    std::vector<Byte> buf;
    std::size_t viewStart; // the reader sees buf from here on
    Int64 start;
    bool shortTailFF;
    std::vector<Integer> reads; // GetBits after InitBitReader
    std::vector<Word> results;  // their results
    Word window;                // the window after the reads
    Int64 position;             // the position after the reads
    Integer bitOffset;
};

void PrintTo(const TReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class BitReaderCases : public ::testing::TestWithParam<TReaderCase> {};

TEST_P(BitReaderCases, Hold) {
    const TReaderCase& c = GetParam();
    TPixmendProbe::TBitReader r;
    r.Buf = std::span<const Byte>(c.buf).subspan(c.viewStart);
    r.ShortTailFF = c.shortTailFF;
    r.InitBitReader(c.start);
    std::vector<Word> results;
    for (Integer n : c.reads) {
        results.push_back(r.GetBits(n));
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(r.Window, c.window);
    EXPECT_EQ(r.Position, c.position);
    EXPECT_EQ(r.BitOffset, c.bitOffset);
}

const TReaderCase kReaderCases[] = {
    {"FillsSixteenBits", {0x12, 0x34, 0x56}, 0, 0, false, {}, {}, 0x1234, 2, 0},
    {"ReadsTopBitsAndRefills",
     {0x12, 0x34, 0x56, 0x78},
     0,
     0,
     false,
     {4, 8},
     {0x1, 0x23},
     0x4567,
     3,
     4},
    {"SmallReadStaysInTheByte", {0x12, 0x34, 0xA5}, 0, 0, false, {3}, {0x0}, 0x91A5, 2, 3},
    {"ZeroBitsChangeNothing", {0x12, 0x34, 0x56}, 0, 0, false, {0}, {0}, 0x1234, 2, 0},
    {"MoreThanSixteenCountsAsSixteen",
     {0x12, 0x34, 0x56, 0x78},
     0,
     0,
     false,
     {20},
     {0x1234},
     0x5678,
     4,
     0},
    {"FF00FeedsFFAndSkipsThe00", {0xFF, 0x00, 0x12, 0x34}, 0, 0, false, {}, {}, 0xFF12, 3, 0},
    {"FFD0FeedsFFAndSkipsTheD0", {0xFF, 0xD0, 0x12, 0x34}, 0, 0, false, {}, {}, 0xFF12, 3, 0},
    {"FFInsideTheWindowSkipsItsNextByte",
     {0x12, 0xFF, 0x00, 0x34, 0x56},
     0,
     0,
     false,
     {8},
     {0x12},
     0xFF34,
     4,
     0},
    {"ByteBeforeThePositionFFSkipsTheNext",
     {0xFF, 0x00, 0x12, 0x34},
     0,
     1,
     false,
     {},
     {},
     0x1234,
     4,
     0},
    {"FFPassedOverInTwoSteps",
     {0xAB, 0xFF, 0x00, 0xF0, 0x11},
     0,
     0,
     false,
     {8},
     {0xAB},
     0xFFF0,
     4,
     0},
    // Past the end every byte reads FF and is loaded: none of them is a byte after data.
    {"PastTheEndReadsFF", {0x12}, 0, 0, false, {}, {}, 0x12FF, 2, 0},
    {"BeforeTheStartReadsZero", {0xFF, 0x12, 0x34, 0x56}, 1, 0, false, {}, {}, 0x1234, 2, 0},
    {"NegativeStartReadsZeros", {0x12, 0x34}, 0, -2, false, {}, {}, 0x0000, 0, 0},
    {"ShortTailReadsAllThreeBytesFF", {0x12, 0x34, 0x56}, 0, 1, true, {}, {}, 0xFFFF, 3, 0},
    {"ShortTailNotYetReached", {0x12, 0x34, 0x56, 0x78}, 0, 1, true, {}, {}, 0x3456, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, BitReaderCases, ::testing::ValuesIn(kReaderCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(BitReader, SmallReadBehindAnFFTakesTheByteAfterThePosition) {
    const std::vector<Byte> buf{0xFF, 0x00, 0xA5};
    TPixmendProbe::TBitReader r;
    r.Buf = buf;
    r.Position = 1;
    EXPECT_EQ(r.GetBits(4), 0);
    EXPECT_EQ(r.Window, 0x000A);
    EXPECT_EQ(r.Position, 1);
    EXPECT_EQ(r.BitOffset, 4);
}

// ---- DecodeScan on crafted scans ----

TEST(DecodeScan, TargetZeroDecodesOneMCU) {
    TScanWriter w;
    Blocks(w, 0, 30, 4);
    const auto c = Crafted(64, 32, 2, 2, 0, w.Bytes());
    TPixmend e;
    const TRun r = Decode(e, c.File, TPoint{0, 0});
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 6);
}

TEST(DecodeScan, StopsAfterTheMCUOfTheTarget) {
    TScanWriter w;
    Blocks(w, 0, 8 * 6, 4);
    const auto c = Crafted(64, 32, 2, 2, 0, w.Bytes());
    TPixmend e;
    // Pixel (17, 16) lies in MCU 5 of a 4 MCU wide picture.
    const TRun r = Decode(e, c.File, TPoint{17, 16});
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 6 * 6);
}

TEST(DecodeScan, WholeScanCountsEveryBlockAndReportsThePosition) {
    TScanWriter w;
    Blocks(w, 0, 8 * 6, 4);
    const auto c = Crafted(64, 32, 2, 2, 0, w.Bytes());
    TPixmend e;
    const TRun r = Decode(e, c.File);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 48);
    // The last block leaves the EOI's FF and one byte past the end in the window (the D9 after
    // the FF is skipped), which leaves the reader one byte past the end.
    EXPECT_EQ(r.Position, static_cast<Integer>(c.File.size()) + 1);
}

TEST(DecodeScan, BlocksInTheFinalReadAheadAreCounted) {
    // 4:4:4; MCU 1 ends with two 4-bit chroma blocks that share a byte with the padding. The
    // EOI's FF enters the window during the first of them; the second is still decoded, and the
    // frame's last MCU ends the scan.
    TScanWriter w;
    LumaBlock(w);
    ChromaBlock(w);
    ChromaBlock(w);
    LumaBlock(w);
    w.Block(false, 0);
    w.Block(false, 0);
    const auto c = Crafted(16, 8, 1, 1, 0, w.Bytes());
    TPixmend e;
    const TRun r = Decode(e, c.File);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 6);
}

TEST(DecodeScan, FailureKeepsTheBlockCountAndReportsThePosition) {
    TScanWriter w;
    Blocks(w, 0, 6, 4);
    w.Bits(0x1FF, 9); // no luminance DC code is nine 1 bits
    w.Bits(0, 16);
    const auto c = Crafted(64, 32, 2, 2, 0, w.Bytes());
    TPixmend e;
    TPixmendProbe::BlockCount(e) = 0;
    const TRun r = Decode(e, c.File);
    EXPECT_EQ(r.Result, rcLumaDCNotFound);
    EXPECT_EQ(r.Blocks, 0);
    EXPECT_GT(r.Position, static_cast<Integer>(c.ScanStart));
}

TEST(DecodeScan, NoFrameHeaderGives4100) {
    const auto file =
        Concat({{0xFF, 0xD8},
                Sof(64, 64, {{1, 0x11}, {2, 0x11}, {3, 0x11}, {4, 0x11}, {5, 0x11}, {6, 0x11}}),
                {0xFF, 0xDA, 0x00, 0x02, 0x00, 0x00, 0xFF, 0xD9}});
    TPixmend e;
    Integer pos = 24;
    EXPECT_EQ(e.DecodeScan(file, pos, kWholeScan), rcNoFrameHeader);
    EXPECT_EQ(e.DecodeRestartInterval(file, 24), 0);
}

// Custom tables: DC "0" category 0, "10" category 1; AC only "0", end of block. So a 1 bit
// where an AC code is due matches nothing, and "11" where a DC code is due matches nothing.
void TinyTables(TJpegBuilder& b) {
    const Byte dcCounts[16] = {1, 1};
    const Byte dcSymbols[2] = {0, 1};
    const Byte acCounts[16] = {1};
    const Byte acSymbols[1] = {0};
    b.DHT(0, 0, dcCounts, dcSymbols).DHT(1, 0, acCounts, acSymbols);
    b.DHT(0, 1, dcCounts, dcSymbols).DHT(1, 1, acCounts, acSymbols);
}

struct TMismatchCase {
    const char* name;
    Byte scanByte; // one MCU of 4:4:4 in seven bits, padded with a 1
    int dri;
    Integer result;
    Integer blocks;
    // The EOI stands right behind the scan byte, at the end of the file: the reader has read
    // up to the end, and the block still fails, since the file has its end marker.
    bool endBehind = false;
};

void PrintTo(const TMismatchCase& c, std::ostream* os) {
    *os << c.name;
}

class CodeMismatchCases : public ::testing::TestWithParam<TMismatchCase> {};

TEST_P(CodeMismatchCases, Hold) {
    const TMismatchCase& c = GetParam();
    std::vector<Byte> scan{c.scanByte, 0x00, 0x00};
    if (c.endBehind) {
        scan.resize(1);
    }
    const auto crafted = Crafted(8, 8, 1, 1, c.dri, scan, TinyTables);
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference forms" : "fast forms");
        TPixmend e;
        TPixmendProbe::ReferenceForms(e) = reference;
        TPixmendProbe::BlockCount(e) = 0;
        const TRun r = Decode(e, crafted.File, TPoint{0, 0});
        EXPECT_EQ(r.Result, c.result);
        EXPECT_EQ(r.Blocks, c.blocks);
        if (c.endBehind) {
            Integer at = 0;
            Integer count = 0;
            EXPECT_EQ(e.CountMCUs(crafted.File, 0, at, count), c.result);
        }
    }
}

// Y: DC 0, AC sees 1 (the first bit of the Cb block); Cb: DC 10 + 1 bit, EOB; Cr: DC 0, EOB.
constexpr Byte kLumaAcMismatch = 0b0'1010'00'1;
// Y: DC 0, EOB; Cb: DC 0, AC sees 1; Cr: DC 10 + 1 bit, EOB.
constexpr Byte kChromaAcMismatch = 0b00'0'1010'1;
// Y: DC sees 11.
constexpr Byte kLumaDcMismatch = 0b11'000000;
// Y: DC 0, EOB; Cb: DC sees 11.
constexpr Byte kChromaDcMismatch = 0b00'11'0000;

const TMismatchCase kMismatchCases[] = {
    {"LumaAcWithoutRestartIntervalFails", kLumaAcMismatch, 0, rcLumaACNotFound, 0},
    {"LumaAcWithRestartIntervalEndsTheBlock", kLumaAcMismatch, 100, rcOK, 3},
    {"ChromaAcWithoutRestartIntervalFails", kChromaAcMismatch, 0, rcChromaACNotFound, 0},
    {"ChromaAcWithRestartIntervalEndsTheBlock", kChromaAcMismatch, 100, rcOK, 3},
    {"LumaDcFailsWithRestartInterval", kLumaDcMismatch, 100, rcLumaDCNotFound, 0},
    {"ChromaDcFailsWithRestartInterval", kChromaDcMismatch, 100, rcChromaDCNotFound, 0},
    {"ChromaDcFailsWithoutRestartInterval", kChromaDcMismatch, 0, rcChromaDCNotFound, 0},
    {"LumaDcRightBeforeTheEndMarkerFails", kLumaDcMismatch, 0, rcLumaDCNotFound, 0, true},
    {"ChromaAcRightBeforeTheEndMarkerFails", kChromaAcMismatch, 0, rcChromaACNotFound, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, CodeMismatchCases, ::testing::ValuesIn(kMismatchCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(DecodeScan, DcSymbolIsTheCategory) {
    // DC symbols 0, 4 and 6 (codes 0, 10, 11): a category-6 difference carries six magnitude
    // bits. Taking the entry's position (2) as the category would lose step with the data.
    // Every MCU ends with a block of 9 bits, so the EOI is not seen before the last block.
    const auto gapTables = [](TJpegBuilder& b) {
        const Byte dcCounts[16] = {1, 2};
        const Byte dcSymbols[3] = {0, 4, 6};
        const Byte acCounts[16] = {1};
        const Byte acSymbols[1] = {0};
        b.DHT(0, 0, dcCounts, dcSymbols).DHT(1, 0, acCounts, acSymbols);
        b.DHT(0, 1, dcCounts, dcSymbols).DHT(1, 1, acCounts, acSymbols);
    };
    test::THuffSpec dc;
    dc.Counts = {1, 2};
    dc.Symbols = {0, 4, 6};
    test::THuffSpec ac;
    ac.Counts = {1};
    ac.Symbols = {0};
    TScanWriter w(dc, ac, dc, ac);
    for (int mcu = 0; mcu < 4; ++mcu) {
        w.Block(true, 6).Block(false, 4).Block(false, 6);
    }
    const auto c = Crafted(32, 8, 1, 1, 0, w.Bytes(), gapTables);
    TPixmend e;
    const TRun r = Decode(e, c.File);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 12);
}

// Restart interval 10 MCUs of 4:2:0 (60 blocks): RST0 written behind `before` blocks, then ten
// more MCUs.
struct TRestartCase {
    const char* name;
    int before;
    Integer result;
    Integer blocks;
};

void PrintTo(const TRestartCase& c, std::ostream* os) {
    *os << c.name;
}

class RestartCheckCases : public ::testing::TestWithParam<TRestartCase> {};

TEST_P(RestartCheckCases, Hold) {
    const TRestartCase& c = GetParam();
    TScanWriter w;
    Blocks(w, 0, c.before, 4);
    w.Marker(0xD0);
    Blocks(w, 0, 60, 4);
    const auto crafted = Crafted(160, 32, 2, 2, 10, w.Bytes());
    TPixmend e;
    TPixmendProbe::BlockCount(e) = 0;
    const TRun r = Decode(e, crafted.File);
    EXPECT_EQ(r.Result, c.result);
    EXPECT_EQ(r.Blocks, c.blocks);
}

const TRestartCase kRestartCases[] = {
    {"InPlace", 60, rcOK, 120},
    {"TwoChromaBlocksShortResynchronises", 58, rcOK, 120},
    {"SevenShortNotBeforeLumaGives5002", 53, rcRestartNotBeforeLuma, 0},
    {"OneMCUShortResynchronises", 54, rcOK, 120},
    {"TwoMCUsShortGives5001", 48, rcRestartOutOfPlace, 0},
    {"OneMCULateResynchronises", 66, rcOK, 120},
    {"TwoMCUsLateGives5001", 72, rcRestartOutOfPlace, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestartCheckCases, ::testing::ValuesIn(kRestartCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Interval of one 4:4:4 MCU; ten MCUs with a marker behind each of the first nine.
std::vector<Byte> NineMarkers(const std::vector<int>& codes) {
    TScanWriter w;
    for (int mcu = 0; mcu < 10; ++mcu) {
        Blocks(w, 0, 3, 1);
        if (mcu < 9) {
            w.Marker(static_cast<Byte>(0xD0 + codes[static_cast<std::size_t>(mcu)]));
        }
    }
    return Crafted(80, 8, 1, 1, 1, w.Bytes()).File;
}

TEST(DecodeScan, FirstMarkerAfterRST7CountsAsIntervalNine) {
    TPixmend e;
    const TRun r = Decode(e, NineMarkers({0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 30);
}

TEST(DecodeScan, MarkerNumbersDecideTheExpectedCount) {
    // A marker one interval ahead of its place resynchronises the count to its number, which
    // the next marker puts back.
    TPixmend renumbered;
    const TRun r2 = Decode(renumbered, NineMarkers({0, 1, 3, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(r2.Result, rcOK);
    EXPECT_EQ(r2.Blocks, 30);
    // RST0 where RST4 is due is four intervals away.
    TPixmend far;
    const TRun r3 = Decode(far, NineMarkers({0, 1, 2, 3, 0, 5, 6, 7, 0}));
    EXPECT_EQ(r3.Result, rcRestartOutOfPlace);
}

TEST(DecodeScan, DroppedMarkerKeepsTheCountInStep) {
    // 4:2:0 MCUs of 56 bits end on a byte boundary, so without the marker the data runs on.
    TScanWriter w;
    for (int mcu = 0; mcu < 6; ++mcu) {
        Blocks(w, 0, 6, 4);
        if (mcu < 5 && mcu != 2) {
            w.Marker(static_cast<Byte>(0xD0 + mcu));
        }
    }
    const auto c = Crafted(96, 16, 2, 2, 1, w.Bytes());
    TPixmend e;
    const TRun r = Decode(e, c.File);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 36);
}

TEST(DecodeScan, TablesOfAnEarlierFileDoNotCarryOver) {
    // The first file brings optimised tables; the second has no DHT segment of its own.
    test::TEncodeOptions o;
    o.Optimize = true;
    o.Pattern = test::TPattern::Noise;
    const auto optimised = test::EncodeJpeg(o);
    TScanWriter w;
    Blocks(w, 0, 24, 4);
    auto plain = Crafted(64, 32, 2, 2, 0, w.Bytes(), [](TJpegBuilder&) {});
    TPixmend e;
    EXPECT_EQ(Decode(e, optimised).Result, rcOK);
    e.Init();
    const TRun r = Decode(e, plain.File);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 24);
}

// ---- CountMCUs ----

struct TWalkCase {
    const char* name;
    std::vector<Byte> file;
    Integer result;
};

void PrintTo(const TWalkCase& c, std::ostream* os) {
    *os << c.name;
}

class CountMCUsWalkCases : public ::testing::TestWithParam<TWalkCase> {};

TEST_P(CountMCUsWalkCases, Hold) {
    TPixmend e;
    Integer at = 7;
    Integer count = 7;
    TPixmendProbe::BlockCount(e) = 9;
    EXPECT_EQ(e.CountMCUs(GetParam().file, 0, at, count), GetParam().result);
    if (GetParam().result != rcOK) {
        EXPECT_EQ(at, 0);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(e.NumBlock(), 0);
    }
}

const std::vector<Byte> kSof444 = Sof(16, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}});

const TWalkCase kWalkCases[] = {
    {"EndWithoutScanGives1003", Concat({{0xFF, 0xD8}, kApp0}), rcNoScanCounted},
    {"NonMarkerByteGives1004", Concat({{0xFF, 0xD8, 0x00}, kApp0}), rcNoScan},
    {"EOIBeforeScanGives1005", Concat({{0xFF, 0xD8, 0xFF, 0xD9}, kApp0}), rcEOIBeforeScan},
    {"EOIAtTheEndGives1003", {0xFF, 0xD8, 0xFF, 0xD9}, rcNoScanCounted},
    {"MarkerCode02Gives1006", {0xFF, 0xD8, 0xFF, 0x02, 0x00, 0x04}, rcInvalidMarker},
    {"FillBytesBeforeAMarkerArePassedOver", {0xFF, 0xD8, 0xFF, 0xFF, 0xD9}, rcNoScanCounted},
    {"FillRunToTheEndGives1006", {0xFF, 0xD8, 0xFF, 0xFF}, rcInvalidMarker},
    {"TwelveBitPrecisionGives1007",
     Concat({{0xFF, 0xD8}, Sof(16, 8, {{1, 0x11}, {2, 0x11}, {3, 0x11}}, 12)}), rcNot8Bit},
    {"OneComponentGives1008", Concat({{0xFF, 0xD8}, Sof(16, 8, {{1, 0x11}})}), rcNot3Components},
    {"LoneFFAtTheEndGives1003", {0xFF, 0xD8, 0xFF}, rcNoScanCounted},
    {"FrameFieldsPastTheEndGive1003", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08}, rcNoScanCounted},
    {"ScanWithoutFrameGives4100",
     {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9},
     rcNoFrameHeader},
    {"FramedScanDecodes",
     [] {
         TScanWriter w;
         Blocks(w, 0, 3, 1);
         return Concat({{0xFF, 0xD8}, kSof444, {0xFF, 0xDA, 0x00, 0x02}, w.Bytes(), {0xFF, 0xD9}});
     }(),
     rcOK},
};

INSTANTIATE_TEST_SUITE_P(Cases, CountMCUsWalkCases, ::testing::ValuesIn(kWalkCases),
                         [](const auto& c) { return std::string(c.param.name); });

TEST(CountMCUs, CountsTheWholeScanAndTheMCUAtAnOffset) {
    TScanWriter w;
    Blocks(w, 0, 8 * 6, 4);
    const auto c = Crafted(64, 32, 2, 2, 0, w.Bytes());
    TPixmend e;
    Integer at = -7;
    Integer count = -7;
    ASSERT_EQ(e.CountMCUs(c.File, c.ScanStart + 7 * 3, at, count), rcOK);
    EXPECT_EQ(count, 8);
    // Each MCU takes 7 bytes; the reader runs two bytes ahead of the block it begins.
    EXPECT_EQ(at, 2);
    // An offset past the scan data is never reached.
    ASSERT_EQ(e.CountMCUs(c.File, static_cast<Integer>(c.File.size()) + 10, at, count), rcOK);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(count, 8);
}

TEST(CountMCUs, UnreachedOffsetWithOneBlockPerMCUGivesMinusOne) {
    // Only the first component has blocks: one block per MCU.
    TScanWriter w;
    for (int i = 0; i < 5; ++i) {
        LumaBlock(w);
    }
    const auto file = Concat({{0xFF, 0xD8},
                              Sof(40, 8, {{1, 0x11}, {2, 0x00}, {3, 0x00}}),
                              TJpegBuilder().StandardDHT().SOS().Bytes(),
                              w.Bytes(),
                              {0xFF, 0xD9}});
    TPixmend e;
    Integer at = 0;
    Integer count = 0;
    ASSERT_EQ(e.CountMCUs(file, static_cast<Integer>(file.size()) + 1, at, count), rcOK);
    EXPECT_EQ(at, -1);
    EXPECT_EQ(count, 5);
}

TEST(CountMCUs, RestartsBeforeLumaBlocksWithoutCountCheck) {
    // RST0 behind 9 of 10 MCUs: CountMCUs restarts there without complaint.
    TScanWriter w;
    Blocks(w, 0, 54, 4);
    w.Marker(0xD0);
    Blocks(w, 0, 60, 4);
    const auto c = Crafted(160, 32, 2, 2, 10, w.Bytes());
    TPixmend e;
    Integer at = 0;
    Integer count = 0;
    ASSERT_EQ(e.CountMCUs(c.File, 0, at, count), rcOK);
    EXPECT_EQ(count, 19);
    EXPECT_TRUE(e.DRIExist());
    EXPECT_EQ(e.DRIValue(), 10);
}

TEST(CountMCUs, ReadsTheLastTwoBytesAsFF) {
    // A truncated scan: RST0, then only the first 16 bits of the next MCU. After the restart
    // the reader loads its window from the last two bytes, which CountMCUs reads as FF, so no
    // luminance DC code matches there: the scan ends there with 0 and the MCU before the
    // restart counted. DecodeScan's reader has then reached the end of the buffer, which ends
    // the scan with 0 before the block the two bytes hold.
    TScanWriter w;
    Blocks(w, 0, 3, 1);
    w.Marker(0xD0);
    Blocks(w, 0, 3, 1);
    std::vector<Byte> scan = w.Bytes();
    const auto rst = static_cast<std::size_t>(test::FindMarker(scan, 0xD0));
    scan.resize(rst + 4);
    TJpegBuilder b;
    b.SOI().SOF0(16, 8, 1, 1).StandardDHT().DRI(1).SOS().Raw(scan);
    const std::vector<Byte> file = b.Bytes();
    TPixmend e;
    const TRun r = Decode(e, file);
    EXPECT_EQ(r.Result, rcOK);
    EXPECT_EQ(r.Blocks, 4);
    Integer at = 0;
    Integer count = 0;
    EXPECT_EQ(e.CountMCUs(file, 0, at, count), rcOK);
    EXPECT_EQ(count, 1);
}

// ---- DecodeRestartInterval ----

TEST(DecodeRestartInterval, EndsBehindTheNextMarker) {
    TScanWriter w;
    for (int interval = 0; interval < 3; ++interval) {
        Blocks(w, 0, 12, 4);
        if (interval < 2) {
            w.Marker(static_cast<Byte>(0xD0 + interval));
        }
    }
    const auto c = Crafted(64, 32, 2, 2, 2, w.Bytes());
    const Int64 rst0 = test::FindMarker(c.File, 0xD0, c.ScanStart);
    const Int64 rst1 = test::FindMarker(c.File, 0xD1, c.ScanStart);
    TPixmend e;
    ASSERT_TRUE(test::LoadScanTables(e, c.File).has_value());
    // Two MCUs of 14 bytes end on a byte boundary; the reader then holds the marker and the
    // first byte after it, and the result is its position minus 1.
    EXPECT_EQ(e.DecodeRestartInterval(c.File, c.ScanStart), rst0 + 2);
    EXPECT_EQ(e.DecodeRestartInterval(c.File, static_cast<Integer>(rst0)), rst1 + 2);
    // The last interval ends at the EOI, with the reader one byte past the end.
    const Integer last = e.DecodeRestartInterval(c.File, static_cast<Integer>(rst1));
    EXPECT_EQ(last, static_cast<Integer>(c.File.size()));
}

TEST(DecodeRestartInterval, CodeWithoutMatchGivesZero) {
    TScanWriter w;
    Blocks(w, 0, 6, 4);
    w.Bits(0x1FF, 9);
    w.Bits(0, 16);
    const auto c = Crafted(64, 32, 2, 2, 4, w.Bytes());
    TPixmend e;
    ASSERT_TRUE(test::LoadScanTables(e, c.File).has_value());
    EXPECT_EQ(e.DecodeRestartInterval(c.File, c.ScanStart), 0);
}

} // namespace
} // namespace pixmend
