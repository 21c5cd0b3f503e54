// The table-driven decoders against the reference decoders: code lookup, bit reader, and the
// three decoders over generated, real, damaged and fuzz-corpus files.
#include "base/tests/support/TestData.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/InitTable.h"
#include "jpeg/Pixmend.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/DecodeDifferential.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <numeric>
#include <random>
#include <sstream>

namespace pixmend {
namespace {

namespace fs = std::filesystem;

// ---- Code lookup ----

// The linear search the lookup stands for: the first entry, in table order, whose code starts
// the window.
template <typename TEntry, std::size_t N>
Integer LinearSearch(const std::array<TEntry, N>& table, Integer len, Word window) {
    for (Integer i = 0; i < std::min<Integer>(len, static_cast<Integer>(N)); ++i) {
        const TEntry& e = table[static_cast<std::size_t>(i)];
        if ((window & e.ValAnd) == e.ValCmp) {
            return i;
        }
    }
    return -1;
}

// Every window of the four tables gives the entry of the linear search, with its code length,
// magnitude bits and advance. Returns the number of windows that differ.
Integer LookupDifferences(const TJpegInitTable& t) {
    Integer differences = 0;
    for (Cardinal w = 0; w <= 0xFFFF; ++w) {
        const auto window = static_cast<Word>(w);
        for (const bool chroma : {false, true}) {
            const auto& dcTable = chroma ? t.ChromaDiff : t.LumaDiff;
            const Integer dc =
                LinearSearch(dcTable, chroma ? t.ChromaDiffLen : t.LumaDiffLen, window);
            const auto& d = (chroma ? t.ChromaDiffLookup : t.LumaDiffLookup).Find(window);
            if (dc < 0 ? d.CodeLen != 0
                       : (d.CodeLen != dcTable[static_cast<std::size_t>(dc)].CodeLen ||
                          d.Entry != dc ||
                          d.Extra() != dcTable[static_cast<std::size_t>(dc)].Symbol)) {
                ++differences;
            }
            const auto& acTable = chroma ? t.Chroma : t.Luma;
            const Integer ac = LinearSearch(acTable, chroma ? t.ChromaLen : t.LumaLen, window);
            const auto& a = (chroma ? t.ChromaLookup : t.LumaLookup).Find(window);
            if (ac < 0) {
                differences += a.CodeLen != 0 ? 1 : 0;
                continue;
            }
            const TCoeff& e = acTable[static_cast<std::size_t>(ac)];
            const int advance = e.Run == 0 && e.Size == 0 ? THuffLookup::kEndOfBlock : e.Run + 1;
            if (a.CodeLen != e.CodeLen || a.Entry != ac || a.Extra() != e.Size ||
                a.Advance != advance) {
                ++differences;
            }
        }
    }
    return differences;
}

struct TTableCase {
    const char* name;
    std::vector<std::vector<Byte>> tables; // DHT tables, each built into the table its id says
    friend void PrintTo(const TTableCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<TTableCase> TableCases() {
    std::vector<Byte> reversed = test::Iota(162);
    std::reverse(reversed.begin(), reversed.end());
    return {
        {"OneCodeOfOneBit", {test::DhtTable(0x00, {1}, {0}), test::DhtTable(0x10, {1}, {0x00})}},
        // Three codes of one bit: the third code wraps onto the first; the first stays.
        {"CountsOverflowTheCodeSpace",
         {test::DhtTable(0x00, {3}, {0, 1, 2}), test::DhtTable(0x10, {3}, {0, 1, 2})}},
        {"OverflowAtSixteenBits",
         {test::DhtTable(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},
                         test::Iota(255, 1))}},
        {"SixteenCodesOfSixteenBits",
         {test::DhtTable(0x00, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16}, test::Iota(16))}},
        {"AllLengthsOnce",
         {test::DhtTable(0x01, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, test::Iota(16)),
          test::DhtTable(0x11, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
                         test::Iota(16, 0xF0))}},
        // Symbols in reverse order: table order (by symbol) is the reverse of code order.
        {"SymbolsListedBackwards",
         {test::DhtTable(0x11, {0, 2, 1, 3, 3, 5, 4, 4, 0, 0, 1, 0x7D}, reversed)}},
        {"RepeatedSymbolKeepsItsLastCode", {test::DhtTable(0x10, {0, 3, 2}, {1, 1, 2, 1, 0})}},
        {"DcSymbolsWithGaps", {test::DhtTable(0x01, {0, 3}, {0, 5, 11})}},
        {"DcSymbolOfSixteenLeftOut", {test::DhtTable(0x00, {0, 3}, {0, 16, 4})}},
        {"EmptyTables", {test::DhtTable(0x00, {}, {}), test::DhtTable(0x10, {}, {})}},
        {"ManyLongPrefixes",
         {test::DhtTable(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}),
          test::DhtTable(0x11, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200}, test::Iota(200))}},
    };
}

class CodeLookup : public ::testing::TestWithParam<TTableCase> {};

TEST_P(CodeLookup, EveryWindowFindsTheEntryOfTheLinearSearch) {
    TJpegInitTable t;
    // The standard tables first, so a case that fills one table leaves the others standard.
    t.InitStandardHuff();
    for (const auto& table : GetParam().tables) {
        if (table[0] >> 4 == 0) {
            t.InitHuffDiff(table, 0);
        } else {
            t.InitHuff(table, 0);
        }
    }
    EXPECT_EQ(LookupDifferences(t), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, CodeLookup, ::testing::ValuesIn(TableCases()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CodeLookupOfFiles, OptimisedTablesOfLibjpegAndRealFiles) {
    std::vector<std::vector<Byte>> files;
    for (const int quality : {30, 75, 98}) {
        test::TEncodeOptions o;
        o.Optimize = true;
        o.Quality = quality;
        o.Pattern = quality == 75 ? test::TPattern::Noise : test::TPattern::Texture;
        files.push_back(test::EncodeJpeg(o));
    }
    for (const auto& path : test::TestDataFiles("digicam", {".jpg", ".thm"})) {
        files.push_back(test::ReadFileBytes(path));
    }
    for (const auto& file : files) {
        TPixmend engine;
        if (test::LoadScanTables(engine, file)) {
            EXPECT_EQ(LookupDifferences(TPixmendProbe::Tables(engine)), 0);
        }
    }
}

TEST(CodeLookupOfFiles, ATableThatStoresNothingKeepsItsLookup) {
    TJpegInitTable t;
    t.InitHuff(kStandardDHTSegment, 31);
    // 257 codes store nothing: the table and its lookup stay as they were.
    std::vector<Byte> counts(16, 0);
    counts[15] = 255;
    counts[14] = 2;
    t.InitHuff(test::DhtTable(0x10, counts, std::vector<Byte>(257, 1)), 0);
    EXPECT_EQ(t.LumaLen, 162);
    EXPECT_EQ(LookupDifferences(t), 0);
}

// ---- Bit reader ----

using TFastReader = TPixmendProbe::TFastBitReader;

// Buffers dense in the bytes the reader treats apart: FF followed by 00, FF, D0 to D7, D9.
std::vector<Byte> ReaderBuffer(std::mt19937& rng, std::size_t size, int ffPercent) {
    std::vector<Byte> buf(size);
    for (auto& b : buf) {
        const auto r = static_cast<int>(rng() % 100);
        b = r < ffPercent ? Byte{0xFF} : static_cast<Byte>(rng() & 0xFF);
        if (r >= ffPercent && r < ffPercent + 3) {
            b = static_cast<Byte>(rng() % 3 == 0 ? 0x00 : 0xD0 + rng() % 10);
        }
    }
    return buf;
}

TEST(FastBitReader, EveryBlockLeavesTheStateOfTheReferenceReader) {
    std::mt19937 rng(11);
    // The standard tables (a fresh engine's), and the optimised tables of a libjpeg file (other
    // code lengths).
    TPixmend standard;
    TPixmend optimised;
    test::TEncodeOptions o;
    o.Optimize = true;
    ASSERT_TRUE(test::LoadScanTables(optimised, test::EncodeJpeg(o)).has_value());

    Integer blocks = 0;
    for (int round = 0; round < 1200; ++round) {
        TPixmend& engine = round % 2 == 0 ? standard : optimised;
        const TJpegInitTable& t = TPixmendProbe::Tables(engine);
        const int ffPercent = std::array{0, 1, 3, 8, 25, 60}[static_cast<std::size_t>(round % 6)];
        const std::size_t size = 1 + rng() % (round % 3 == 0 ? 40 : 2000);
        const auto buf = ReaderBuffer(rng, size, ffPercent);
        TPixmendProbe::TBitReader exact{buf};
        TFastReader fast{buf};
        exact.ShortTailFF = fast.Exact.ShortTailFF = round % 4 < 2;
        const Int64 start = static_cast<Int64>(rng() % (size + 4)) - 2;
        exact.InitBitReader(start);
        fast.InitBitReader(start);
        while (exact.Position < static_cast<Int64>(size) + 6) {
            const bool luma = rng() % 3 != 0;
            const auto expected = TPixmendProbe::DecodeBlock(engine, exact, luma);
            const auto got = luma ? fast.DecodeBlock(t.LumaDiffLookup, t.LumaLookup)
                                  : fast.DecodeBlock(t.ChromaDiffLookup, t.ChromaLookup);
            ++blocks;
            ASSERT_EQ(got, expected) << "round " << round;
            ASSERT_EQ(fast.Exact.Position, exact.Position) << "round " << round;
            ASSERT_EQ(fast.Exact.BitOffset, exact.BitOffset) << "round " << round;
            ASSERT_EQ(fast.Exact.Window, exact.Window) << "round " << round;
            if (expected != TPixmendProbe::TBlockResult::Ok || rng() % 8 == 0) {
                // Move on past a code that matches nothing, or somewhere else now and then.
                const auto n = static_cast<Integer>(1 + rng() % 16);
                exact.GetBits(n);
                fast.GetBits(n);
            }
            if (rng() % 50 == 0) {
                const Int64 pos = exact.Position - static_cast<Int64>(rng() % 4);
                exact.InitBitReader(pos);
                fast.InitBitReader(pos);
            }
        }
    }
    EXPECT_GT(blocks, 50000);
}

// ---- The three decoders ----

// Every difference found, one a line, at most a few.
class TDifferences {
public:
    void Add(const std::string& d) {
        if (!d.empty() && fCount++ < 5) {
            fText += d + "\n";
        }
    }
    [[nodiscard]] Integer Count() const { return fCount; }
    [[nodiscard]] const std::string& Text() const { return fText; }

private:
    Integer fCount = 0;
    std::string fText;
};

std::vector<Int64> RestartMarkers(std::span<const Byte> file, Int64 from) {
    std::vector<Int64> out;
    for (Int64 p = std::max<Int64>(from, 0); p + 1 < static_cast<Int64>(file.size()); ++p) {
        const Byte code = file[static_cast<std::size_t>(p + 1)];
        if (file[static_cast<std::size_t>(p)] == 0xFF && code >= 0xD0 && code <= 0xD7) {
            out.push_back(p);
        }
    }
    return out;
}

// `count` offsets spread over [from, to], both ends included.
std::vector<Integer> Spread(Int64 from, Int64 to, Integer count) {
    std::vector<Integer> out;
    for (Integer i = 0; i < count; ++i) {
        out.push_back(static_cast<Integer>(from + (to - from) * i / std::max(1, count - 1)));
    }
    return out;
}

struct TBattery {
    Integer CountOffsets = 3;    // CountMCUs calls (each decodes the whole scan)
    Integer ScanStarts = 48;     // DecodeScan from offsets spread over the scan, a few MCUs each
    Integer IntervalStarts = 96; // DecodeRestartInterval from offsets spread over the scan
    bool WholeScan = true;       // DecodeScan over the whole scan, and with the restart
                                 // interval switched
};

// Runs the decoders of both kinds over one file from the engine's present tables. scanStart
// is the first byte of scan data (0 when unknown).
void CompareDecoders(TPixmend& e, std::span<const Byte> file, Integer scanStart,
                     const TBattery& battery, TDifferences& out) {
    const auto size = static_cast<Int64>(file.size());
    for (const Integer offset : Spread(scanStart, size, battery.CountOffsets)) {
        out.Add(test::CompareCountMCUs(e, file, offset));
    }
    const TPoint whole{999999999, 999999999};
    if (battery.WholeScan) {
        out.Add(test::CompareDecodeScan(e, file, scanStart, whole));
        out.Add(test::CompareDecodeScan(e, file, scanStart, TPoint{0, 0}));
    }
    TPoint fewMCUs{0, 0};
    try {
        fewMCUs = e.LocateImageHeight(file) ? e.MCUIndexToPixel(3) : TPoint{0, 0};
    } catch (const EDivByZero&) {
        // A frame zero pixels wide has no MCUs to a line.
    }
    for (const Integer start : Spread(scanStart, size, battery.ScanStarts)) {
        out.Add(test::CompareDecodeScan(e, file, start, fewMCUs));
    }
    std::vector<Integer> starts = Spread(scanStart, size + 2, battery.IntervalStarts);
    for (const Int64 marker : RestartMarkers(file, scanStart)) {
        starts.push_back(static_cast<Integer>(marker));
        starts.push_back(static_cast<Integer>(marker + 2));
    }
    for (const Integer start : starts) {
        out.Add(test::CompareDecodeRestartInterval(e, file, start));
    }
    // The same with the restart interval switched: on where the file has none, off where it
    // has one.
    const test::TDecodeState own = test::TDecodeState::Of(e);
    test::TDecodeState{own.BlockCount, !own.DRIExist, own.DRIExist ? own.DRIValue : Word{2}}.Put(e);
    if (battery.WholeScan) {
        out.Add(test::CompareDecodeScan(e, file, scanStart, whole));
    }
    for (const Integer start : Spread(scanStart, size + 2, battery.IntervalStarts / 2)) {
        out.Add(test::CompareDecodeRestartInterval(e, file, start));
    }
    own.Put(e);
}

// Loads the file's tables and runs the comparison; a file that is not a JPEG file (or whose
// tables do not load) is decoded with the standard tables behind a made-up header, as scan
// data, up to maxScanBytes of it.
Integer CompareOnFile(std::span<const Byte> file, const TBattery& battery, std::string& text,
                      std::size_t maxScanBytes = 1u << 20) {
    TDifferences out;
    TPixmend e;
    if (const auto info = test::LoadScanTables(e, file); info.has_value()) {
        CompareDecoders(e, file, info->ScanStart, battery, out);
    } else {
        std::vector<Byte> input{0x12, 0x04, 0x80};
        input.insert(input.end(), file.begin(),
                     file.begin() +
                         static_cast<std::ptrdiff_t>(std::min(maxScanBytes, file.size())));
        for (const Byte control : {Byte{0x12}, Byte{0x25}}) {
            input[0] = control;
            const auto c = test::MakeDecodeFuzzCase(input);
            TPixmend raw;
            c.LoadTables(raw);
            TPixmendProbe::DRIExistField(raw) = (control & 4) != 0;
            TPixmendProbe::DRIValueField(raw) = 4;
            CompareDecoders(raw, c.File, c.ScanStart, battery, out);
        }
    }
    text = out.Text();
    return out.Count();
}

// ---- Generated files of every sampling and restart layout ----

struct TLayout {
    const char* name;
    int h, v;
    friend void PrintTo(const TLayout& l, std::ostream* os) { *os << l.name; }
};
constexpr TLayout kLayouts[] = {{"444", 1, 1}, {"422", 2, 1}, {"440", 1, 2}, {"420", 2, 2},
                                {"411", 4, 1}, {"311", 3, 1}, {"421", 4, 2}, {"331", 3, 2}};

using TGenerated = std::tuple<TLayout, int, bool>;

class GeneratedFiles : public ::testing::TestWithParam<TGenerated> {};

TEST_P(GeneratedFiles, BothDecodersAgree) {
    const auto& [layout, restart, optimize] = GetParam();
    for (const auto pattern : {test::TPattern::Noise, test::TPattern::Texture}) {
        test::TEncodeOptions o;
        o.Width = 97;
        o.Height = 61;
        o.LumaH = layout.h;
        o.LumaV = layout.v;
        o.RestartInterval = restart;
        o.Optimize = optimize;
        o.Pattern = pattern;
        o.Quality = pattern == test::TPattern::Noise ? 92 : 60;
        o.Seed = static_cast<unsigned>(restart + 3);
        const auto file = test::EncodeJpeg(o);
        std::string text;
        EXPECT_EQ(CompareOnFile(file, TBattery{3, 64, 160, true}, text), 0) << text;
    }
}

std::string GeneratedName(const ::testing::TestParamInfo<TGenerated>& p) {
    const auto& [layout, restart, optimize] = p.param;
    return std::string(layout.name) + "_Rst" + std::to_string(restart) +
           (optimize ? "_Optimised" : "_Standard");
}

INSTANTIATE_TEST_SUITE_P(Layouts, GeneratedFiles,
                         ::testing::Combine(::testing::ValuesIn(kLayouts),
                                            ::testing::Values(0, 1, 2, 7, 8, 9, 17),
                                            ::testing::Bool()),
                         GeneratedName);

// ---- Real files, whole and damaged ----

std::vector<fs::path> AllSampleFiles() {
    return test::TestDataFiles(".", {".jpg", ".jpeg", ".thm", ".cr2", ".crw", ".nef", ".dng",
                                     ".arw", ".cr3",  ".raf", ".rw2", ".orf", ".mrw", ".x3f",
                                     ".avi", ".mov",  ".3gp", ".img", ".tif", ".gif", ".png",
                                     ".bmp", ".gz",   ".xxd", ".fsck"});
}

std::string PathName(const fs::path& p, const fs::path& root) {
    std::string name;
    for (const char c : fs::relative(p, root).string()) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class SampleFile : public ::testing::TestWithParam<fs::path> {};

TEST_P(SampleFile, BothDecodersAgree) {
    const auto file = test::ReadFileBytes(GetParam());
    std::string text;
    EXPECT_EQ(CompareOnFile(file, TBattery{}, text), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFile,
                         ::testing::ValuesIn(test::SanitizerSubset(AllSampleFiles(), 4)),
                         [](const auto& p) { return PathName(p.param, test::TestDataDir()); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SampleFile);

// Damaged copies of a file: bytes set to FF, 00, D9 and restart codes over the scan, FF runs,
// sectors cut, restart markers renumbered, truncations and garbage behind the end.
std::vector<std::vector<Byte>> DamagedCopies(const std::vector<Byte>& clean, Integer scanStart) {
    std::vector<std::vector<Byte>> out;
    const auto size = static_cast<Int64>(clean.size());
    const Byte values[] = {0xFF, 0x00, 0xD9, 0xD0, 0xD5, 0xFF};
    Integer k = 0;
    for (const Integer pos : Spread(scanStart, size - 1, 18)) {
        const Byte v = values[static_cast<std::size_t>(k++) % std::size(values)];
        out.push_back(test::PutByte(clean, static_cast<std::size_t>(pos), v));
    }
    for (const Integer pos : Spread(scanStart + 5, size - 8, 4)) {
        auto run = clean;
        std::fill_n(run.begin() + pos, 3, Byte{0xFF});
        run[static_cast<std::size_t>(pos) + 3] = 0xD0;
        out.push_back(run);
    }
    for (const Integer pos : Spread(scanStart, size, 3)) {
        out.push_back(test::CutSector(clean, pos / 512 + 1, 1 + pos % 3));
        out.emplace_back(clean.begin(), clean.begin() + pos);
    }
    if (!RestartMarkers(clean, scanStart).empty()) {
        out.push_back(test::SwapRst(clean, 0, 5));
    }
    out.push_back(test::AppendGarbage(clean, 700));
    return out;
}

class DamagedSample : public ::testing::TestWithParam<fs::path> {};

TEST_P(DamagedSample, BothDecodersAgree) {
    const auto clean = test::ReadFileBytes(GetParam());
    TPixmend probe;
    const auto info = test::LoadScanTables(probe, clean);
    ASSERT_TRUE(info.has_value());
    for (const auto& damaged : DamagedCopies(clean, info->ScanStart)) {
        std::string text;
        ASSERT_EQ(CompareOnFile(damaged, TBattery{1, 16, 48, true}, text), 0) << text;
    }
}

// Small camera files with and without restart intervals, in every sampling the samples hold.
std::vector<fs::path> DamageSamples() {
    std::vector<fs::path> out;
    for (const char* name :
         {"digicam/HP/C200/DSC00001.JPG", "digicam/Kodak/DC280/KODAK_PC/DCIM/100DC280/DCP_4385.JPG",
          "digicam/HP/Photosmart 433/IM000958.JPG", "digicam/Pentax/ist DL/IMGP6668.JPG",
          "exif-samples/jpg/Canon_40D.jpg", "jpegdec/tests/reftest/images/restarts.jpg",
          "filetype/fixture/fixture.jpg"}) {
        const auto path = test::TestDataDir() / name;
        if (!test::TestDataDir().empty() && fs::is_regular_file(path)) {
            out.push_back(path);
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Samples, DamagedSample,
                         ::testing::ValuesIn(test::SanitizerSubset(DamageSamples(), 2)),
                         [](const auto& p) { return PathName(p.param, test::TestDataDir()); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedSample);

class DamagedGenerated : public ::testing::TestWithParam<TLayout> {};

TEST_P(DamagedGenerated, BothDecodersAgree) {
    const TLayout& layout = GetParam();
    for (const int restart : {0, 2}) {
        test::TEncodeOptions o;
        o.Width = 120;
        o.Height = 90;
        o.LumaH = layout.h;
        o.LumaV = layout.v;
        o.RestartInterval = restart;
        o.Pattern = test::TPattern::Noise;
        const auto clean = test::EncodeJpeg(o);
        TPixmend probe;
        const auto info = test::LoadScanTables(probe, clean);
        ASSERT_TRUE(info.has_value());
        for (const auto& damaged : DamagedCopies(clean, info->ScanStart)) {
            std::string text;
            ASSERT_EQ(CompareOnFile(damaged, TBattery{1, 16, 48, true}, text), 0)
                << "restart " << restart << "\n"
                << text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedGenerated, ::testing::ValuesIn(kLayouts),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The fuzz corpora ----

std::vector<fs::path> FuzzInputs() {
    std::vector<fs::path> out;
    const fs::path root = fs::path(PIXMEND_SOURCE_DIR) / "jpeg" / "fuzz";
    for (const char* sub : {"corpus", "regressions"}) {
        if (!fs::is_directory(root / sub)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root / sub)) {
            if (entry.is_regular_file() && entry.path().filename() != ".keep") {
                out.push_back(entry.path());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

class FuzzInput : public ::testing::TestWithParam<fs::path> {};

TEST_P(FuzzInput, BothDecodersAgree) {
    const auto input = test::ReadFileBytes(GetParam());
    std::string text;
    // Every input as a file of its own.
    EXPECT_EQ(CompareOnFile(input, TBattery{}, text), 0) << text;
    // The decode target's inputs also as that target builds them.
    if (GetParam().parent_path().filename() == "fuzz_decode" && input.size() >= 3) {
        const auto c = test::MakeDecodeFuzzCase(input);
        TPixmend e;
        c.LoadTables(e);
        TDifferences out;
        CompareDecoders(e, c.File, c.ScanStart, TBattery{}, out);
        EXPECT_EQ(out.Count(), 0) << out.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FuzzInput, ::testing::ValuesIn(FuzzInputs()), [](const auto& p) {
    return PathName(p.param, fs::path(PIXMEND_SOURCE_DIR) / "jpeg" / "fuzz");
});

} // namespace
} // namespace pixmend
