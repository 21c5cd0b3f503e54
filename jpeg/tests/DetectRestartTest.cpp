// Damage detection with restart intervals: markers out of sequence, single flipped bits, the
// bounded deduction against the literal one, and the working copy the answer refers to.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::test;

constexpr Integer kNoEnd = 999999999;

struct TAnswer {
    bool Found = false;
    TvxFixType Fix = vxRemoveSector;
    Integer Start = 1;
    Integer End = kNoEnd;
    friend bool operator==(const TAnswer&, const TAnswer&) = default;
};

std::ostream& operator<<(std::ostream& os, const TAnswer& a) {
    return os << "{" << a.Found << ", fix " << int{a.Fix} << ", " << a.Start << ", " << a.End
              << "}";
}

TAnswer Detect(TPixmend& engine, std::span<const Byte> data,
               TPixmend::TDetectInput input = TPixmend::TDetectInput::CompiledImage) {
    TAnswer a;
    a.Found = engine.DetectTryFix(data, a.Fix, a.Start, a.End, input);
    return a;
}

const TAnswer kNothing{};

std::vector<Byte> Encode(int width, int height, int lumaH, int lumaV, int interval,
                         unsigned seed = 1, TPattern pattern = TPattern::Texture) {
    TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.LumaH = lumaH;
    o.LumaV = lumaV;
    o.RestartInterval = interval;
    o.Seed = seed;
    o.Pattern = pattern;
    o.Quality = 90;
    return EncodeJpeg(o);
}

// 4:2:0, 64 x 64, one MCU per interval: 15 restart markers.
const std::vector<Byte>& RestartFile() {
    static const std::vector<Byte> file = Encode(64, 64, 2, 2, 1);
    return file;
}

// Parses the file the way the repair loop does before it detects.
void Parse(TPixmend& engine, std::span<const Byte> data) {
    Integer offset = 0;
    engine.ScanJPEG(data, TPoint{0, 0}, offset);
}

// ---- Restart markers out of sequence ----

TEST(RestartBreak, UndamagedFileNamesNothing) {
    TPixmend engine;
    Parse(engine, RestartFile());
    EXPECT_EQ(Detect(engine, RestartFile()), kNothing);
    EXPECT_TRUE(engine.DRIExist());
}

struct TBreakCase {
    const char* Name;
    int Erased;       // index of the restart marker removed
    int IntervalFrom; // index of the marker the interval is decoded from (-1: the scan start)
    int Before;       // index, in the damaged file, of the marker out of sequence
    Byte Due;
};

class RestartBreakCases : public testing::TestWithParam<TBreakCase> {};

TEST_P(RestartBreakCases, MissingMarkerIsWrittenWhereItsIntervalEnds) {
    const auto& c = GetParam();
    const auto markers = RestartMarkers(RestartFile());
    ASSERT_GE(markers.size(), 10U);
    const auto damaged = EraseBytes(
        RestartFile(), static_cast<std::size_t>(markers[static_cast<std::size_t>(c.Erased)]), 2);
    const auto after = RestartMarkers(damaged);
    TPixmend engine;
    Parse(engine, damaged);
    const Int64 from =
        c.IntervalFrom < 0 ? ScanStart(damaged) : after[static_cast<std::size_t>(c.IntervalFrom)];
    const Integer end = engine.DecodeRestartInterval(damaged, static_cast<Integer>(from));
    ASSERT_GT(end, from);
    ASSERT_LT(end, after[static_cast<std::size_t>(c.Before)]);
    EXPECT_EQ(Detect(engine, damaged), (TAnswer{true, vxRepairRRI, end, c.Due}));
}

void PrintTo(const TBreakCase& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestartBreakCases,
    testing::Values(TBreakCase{"MissingD3AfterD2", 3, 2, 3, 0xD3},
                    TBreakCase{"MissingD0AfterD7", 8, 7, 8, 0xD0},
                    // The interval before the first marker starts at the first scan byte.
                    TBreakCase{"MissingFirstMarkerIsD0AtTheScanStart", 0, -1, 0, 0xD0}),
    [](const testing::TestParamInfo<TBreakCase>& p) { return std::string(p.param.Name); });

// Renumbered markers break the sequence, but the interval before them ends at them: no marker is
// missing, and the whole-scan decoding reports the misplaced marker, not a Huffman code.
TEST(RestartBreak, RenumberedMarkerNamesNothing) {
    for (const auto& [index, code] : {std::pair{0, 3}, std::pair{2, 4}, std::pair{8, 5}}) {
        const auto damaged = RenumberRestart(RestartFile(), static_cast<std::size_t>(index), code);
        TPixmend engine;
        Parse(engine, damaged);
        Integer o1 = 0;
        Integer o2 = 0;
        ASSERT_TRUE(engine.LocateInvalidDRI(damaged, o1, o2));
        EXPECT_EQ(o1,
                  index == 0 ? 0 : RestartMarkers(damaged)[static_cast<std::size_t>(index - 1)]);
        EXPECT_EQ(Detect(engine, damaged), kNothing) << "marker " << index;
    }
}

// ---- Single flipped bits ----

// A set bit cleared inside the scan data, and the restart markers around the place where the
// whole-scan decoding of the damaged file then fails with a Huffman code.
struct TBrokenBit {
    std::size_t Pos = 0;
    Byte Bit = 0;
    Integer IntervalStart = 0;
    Integer IntervalEnd = 0;
};

// Bits whose clearing makes the decoding fail inside the interval that holds them.
std::vector<TBrokenBit> BreakingBits(const std::vector<Byte>& file, int wanted, unsigned seed) {
    const auto markers = RestartMarkers(file);
    std::mt19937 rng(seed);
    std::vector<TBrokenBit> out;
    for (int tries = 0; tries < 4000 && static_cast<int>(out.size()) < wanted; ++tries) {
        const auto span = static_cast<std::size_t>(markers.back() - markers.front() - 2);
        const std::size_t pos = static_cast<std::size_t>(markers.front()) + 2 + rng() % span;
        const auto bit = static_cast<Byte>(1U << (rng() % 8));
        if ((file[pos] & bit) == 0 || file[pos] == 0xFF || file[pos - 1] == 0xFF) {
            continue;
        }
        auto damaged = file;
        damaged[pos] = static_cast<Byte>(damaged[pos] & ~bit);
        TPixmend engine;
        Integer stopped = 0;
        const Integer code = engine.ScanJPEG(damaged, kWholeScan, stopped);
        if (code < 4000 || code > 4099) {
            continue;
        }
        const auto before = std::find_if(markers.rbegin(), markers.rend(),
                                         [&](Int64 m) { return m <= stopped - 3; });
        const auto after =
            std::find_if(markers.begin(), markers.end(), [&](Int64 m) { return m >= stopped - 1; });
        if (before == markers.rend() || after == markers.end() ||
            !(*before < static_cast<Int64>(pos) && static_cast<Int64>(pos) < *after)) {
            continue;
        }
        out.push_back({pos, bit, static_cast<Integer>(*before), static_cast<Integer>(*after)});
    }
    return out;
}

TEST(BitError, FlippedBitIsNamedWithTheBestCandidate) {
    const auto& file = RestartFile();
    const auto bits = BreakingBits(file, 6, 3);
    ASSERT_GE(bits.size(), 3U);
    int restored = 0;
    for (const auto& b : bits) {
        auto damaged = file;
        damaged[b.Pos] = static_cast<Byte>(damaged[b.Pos] & ~b.Bit);
        TPixmend engine;
        Parse(engine, damaged);
        const TAnswer answer = Detect(engine, damaged);
        ASSERT_TRUE(answer.Found) << "bit " << int{b.Bit} << " at " << b.Pos;
        EXPECT_EQ(answer.Fix, vxModifyRRI);
        // The answer is the first entry of the literal deduction over the same interval.
        TPixmend reference;
        Integer offset = 0;
        reference.ScanJPEG(damaged, kWholeScan, offset);
        const auto literal = LiteralDRIDeduce(reference, damaged, b.IntervalStart, b.IntervalEnd);
        ASSERT_FALSE(literal.empty());
        EXPECT_EQ(answer.Start, literal.front().Offset);
        EXPECT_EQ(answer.End, literal.front().Value);
        restored += answer.Start == static_cast<Integer>(b.Pos) && answer.End == b.Bit ? 1 : 0;
        // The original bit is among the candidates; it ends the interval where the undamaged
        // file's decoding ends it.
        const Integer undamagedEnd = reference.DecodeRestartInterval(file, b.IntervalStart);
        const auto& points = TPixmendProbe::RepairPoints(engine);
        EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const TvxRepairPointInfo& r) {
            return r.Offset == static_cast<Integer>(b.Pos) && r.Value == b.Bit &&
                   r.AggPixelChanges == std::abs(b.IntervalEnd - undamagedEnd + 2);
        }));
    }
    EXPECT_GT(restored, 0) << "at least one flipped bit is named exactly";
}

// ---- The bounded deduction against the literal one ----

void ExpectSameDeduction(const std::vector<Byte>& data, Integer from, Integer to,
                         const std::string& what) {
    TPixmend fast;
    TPixmend literal;
    Integer offset = 0;
    fast.ScanJPEG(data, kWholeScan, offset);
    literal.ScanJPEG(data, kWholeScan, offset);
    fast.DRIDeduceRepairPoints(data, from, to, {});
    const auto expected = LiteralDRIDeduce(literal, data, from, to);
    const auto& got = TPixmendProbe::RepairPoints(fast);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].Offset, expected[i].Offset) << what << " entry " << i;
        ASSERT_EQ(got[i].Value, expected[i].Value) << what << " entry " << i;
        ASSERT_EQ(got[i].AggPixelChanges, expected[i].AggPixelChanges) << what << " entry " << i;
        ASSERT_EQ(got[i].NumPixelChanges, 0) << what;
    }
    // The engine's geometry is left as the literal deduction leaves it.
    EXPECT_EQ(fast.BlockPerMCU(), literal.BlockPerMCU()) << what;
    EXPECT_EQ(fast.ImageWidthOriginal(), literal.ImageWidthOriginal()) << what;
}

struct TDifferentialFile {
    const char* Name;
    int LumaH, LumaV, Interval;
};

class DeductionDifferential : public testing::TestWithParam<TDifferentialFile> {};

TEST_P(DeductionDifferential, AgreesWithTheLiteralDeductionOnEveryInterval) {
    const auto& c = GetParam();
    for (unsigned seed = 1; seed <= 1; ++seed) {
        const auto clean = Encode(64, 32, c.LumaH, c.LumaV, c.Interval, seed);
        std::vector<std::pair<std::string, std::vector<Byte>>> variants = {{"clean", clean}};
        std::mt19937 rng(seed * 7);
        const auto markers = RestartMarkers(clean);
        ASSERT_GE(markers.size(), 3U);
        for (int k = 0; k < 2; ++k) {
            auto damaged = clean;
            const auto span = static_cast<std::size_t>(markers.back() - markers.front());
            const std::size_t pos = static_cast<std::size_t>(markers.front()) + 2 + rng() % span;
            if (damaged[pos] != 0xFF && damaged[pos - 1] != 0xFF) {
                damaged[pos] =
                    static_cast<Byte>(k == 0 ? 0x00 : damaged[pos] ^ (1U << (rng() % 8)));
            }
            variants.emplace_back("damaged " + std::to_string(k), damaged);
        }
        for (const auto& [name, data] : variants) {
            const auto m = RestartMarkers(data);
            // At most five intervals, spread over the scan.
            const std::size_t stride = std::max<std::size_t>(1, (m.size() - 1) / 5);
            for (std::size_t i = 0; i + 1 < m.size(); i += stride) {
                ExpectSameDeduction(data, static_cast<Integer>(m[i]),
                                    static_cast<Integer>(m[i + 1]),
                                    std::string(c.Name) + " seed " + std::to_string(seed) + " " +
                                        name + " interval " + std::to_string(i));
            }
            // The interval before the first marker, one across two markers, and an end past
            // the data.
            ExpectSameDeduction(data, static_cast<Integer>(ScanStart(data)),
                                static_cast<Integer>(m[0]), name + " first");
            ExpectSameDeduction(data, static_cast<Integer>(m[0]), static_cast<Integer>(m[2]),
                                name + " across");
            ExpectSameDeduction(data, static_cast<Integer>(m[m.size() - 1]),
                                static_cast<Integer>(data.size() + 10), name + " to the end");
        }
    }
}

void PrintTo(const TDifferentialFile& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(Samplings, DeductionDifferential,
                         testing::Values(TDifferentialFile{"Sampling420Interval1", 2, 2, 1},
                                         TDifferentialFile{"Sampling422Interval2", 2, 1, 2},
                                         TDifferentialFile{"Sampling444Interval3", 1, 1, 3},
                                         TDifferentialFile{"Sampling420Interval2", 2, 2, 2}),
                         [](const testing::TestParamInfo<TDifferentialFile>& p) {
                             return std::string(p.param.Name);
                         });

// Intervals that reach into the header that the geometry is read from.
TEST(DeductionDifferentialHeader, CandidatesInsideTheFrameHeader) {
    const auto file = Encode(32, 16, 2, 2, 1);
    const Int64 sof = FindMarker(file, 0xC0);
    ExpectSameDeduction(file, static_cast<Integer>(sof), static_cast<Integer>(sof + 19),
                        "frame header");
    ExpectSameDeduction(file, 0, static_cast<Integer>(RestartMarkers(file).front()),
                        "from the file's start");
}

// ---- Limits ----

// A file with restart interval 1 whose first interval holds Filler bytes that break the
// Huffman decoding, and a second marker behind them.
std::vector<Byte> FarApartMarkers(std::size_t filler) {
    const auto base = Encode(64, 16, 2, 2, 1);
    const auto markers = RestartMarkers(base);
    std::vector<Byte> out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(markers[0] + 2));
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < filler; ++i) {
        // Neither FF, zero runs nor text.
        out.push_back(static_cast<Byte>(0x80 + rng() % 0x7F));
    }
    out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(markers[1]), base.end());
    return out;
}

TEST(DeductionLimits, MarkersFarApartDeduceNothing) {
    const auto file = FarApartMarkers(TPixmend::kMaxDeduceSpan + 1000);
    const auto markers = RestartMarkers(file);
    TPixmend engine;
    Parse(engine, file);
    std::vector<Integer> progress;
    engine.DRIDeduceRepairPoints(file, static_cast<Integer>(markers[0]),
                                 static_cast<Integer>(markers[1]),
                                 [&](Integer value, Integer&) { progress.push_back(value); });
    EXPECT_TRUE(TPixmendProbe::RepairPoints(engine).empty());
    EXPECT_EQ(progress, (std::vector<Integer>{0, 100}));
    EXPECT_EQ(Detect(engine, file), kNothing);
}

TEST(DeductionLimits, IntervalWithinTheSpanIsScored) {
    const auto file = FarApartMarkers(20000);
    const auto markers = RestartMarkers(file);
    TPixmend engine;
    Parse(engine, file);
    std::vector<Integer> progress;
    engine.DRIDeduceRepairPoints(file, static_cast<Integer>(markers[0]),
                                 static_cast<Integer>(markers[1]),
                                 [&](Integer value, Integer&) { progress.push_back(value); });
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(progress.size(), 101U);
}

// ---- Progress and stop ----

TEST(DeductionProgress, StopRequests) {
    const auto& file = RestartFile();
    const auto markers = RestartMarkers(file);
    const auto from = static_cast<Integer>(markers[2]);
    const auto to = static_cast<Integer>(markers[3]);
    TPixmend engine;
    Parse(engine, file);
    engine.DRIDeduceRepairPoints(file, from, to, {});
    const auto all = TPixmendProbe::RepairPoints(engine);
    ASSERT_FALSE(all.empty());

    // A stop at progress 0: no candidate is scored.
    std::vector<Integer> seen;
    engine.DRIDeduceRepairPoints(file, from, to, [&](Integer value, Integer& stop) {
        seen.push_back(value);
        stop = 1;
    });
    EXPECT_EQ(seen, (std::vector<Integer>{0}));
    EXPECT_TRUE(TPixmendProbe::RepairPoints(engine).empty());

    // A stop at 50: the scored candidates are ordered and cut; nothing more is reported.
    seen.clear();
    engine.DRIDeduceRepairPoints(file, from, to, [&](Integer value, Integer& stop) {
        seen.push_back(value);
        stop = value >= 50 ? 1 : 0;
    });
    ASSERT_GE(seen.size(), 2U);
    EXPECT_GE(seen.back(), 50);
    EXPECT_LT(seen[seen.size() - 2], 50);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    const auto& partial = TPixmendProbe::RepairPoints(engine);
    for (std::size_t i = 1; i < partial.size(); ++i) {
        EXPECT_LE(partial[i - 1].AggPixelChanges, partial[i].AggPixelChanges);
    }
    for (const auto& p : partial) {
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const TvxRepairPointInfo& a) {
            return a.Offset == p.Offset && a.Value == p.Value &&
                   a.AggPixelChanges == p.AggPixelChanges;
        }));
    }

    // Without a stop every value from 0 to 100 is reported once.
    seen.clear();
    engine.DRIDeduceRepairPoints(file, from, to,
                                 [&](Integer value, Integer&) { seen.push_back(value); });
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(TPixmendProbe::RepairPoints(engine).size(), all.size());
}

TEST(DeductionProgress, EmptyIntervalReportsStartAndEnd) {
    TPixmend engine;
    std::vector<Integer> seen;
    const std::vector<Byte> data(10, 0xFF);
    engine.DRIDeduceRepairPoints(data, 5, 3, [&](Integer v, Integer&) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<Integer>{0, 100}));
    EXPECT_TRUE(TPixmendProbe::RepairPoints(engine).empty());
}

// ---- The detector's parse leaves the damaged-start state alone ----

// SOI, an APP1 segment holding a whole small JPEG file, a DRI segment, EOI: the header walk
// reaches the end without a scan, and a marker walk would meet a damaged start behind the EOI.
std::vector<Byte> EmbeddedOnly() {
    const auto inner = Encode(32, 32, 2, 2, 1);
    TJpegBuilder b;
    b.SOI().APP(1, inner).DRI(1).EOI();
    return b.Bytes();
}

TEST(DetectorParse, NeverRunsTheDamagedStartHandling) {
    const auto file = EmbeddedOnly();
    TPixmend engine;
    EXPECT_EQ(Detect(engine, file), kNothing);
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(engine), -1);
    EXPECT_EQ(TPixmendProbe::SOI(engine)[0], 0);
    EXPECT_EQ(TPixmendProbe::DataOffset(engine), -1);
    EXPECT_EQ(TPixmendProbe::SOF(engine)[0], 0);
    EXPECT_FALSE(engine.ExifRemoved());
    EXPECT_FALSE(TPixmendProbe::SkipDamagedStart(engine));
    // The same buffer parsed by the marker walk itself does run the rebuild.
    Integer offset = 0;
    engine.ScanJPEG(file, kWholeScan, offset);
    EXPECT_NE(TPixmendProbe::SOI(engine)[0], 0);
}

// ---- The working copy ----

// A JPEG file with an Exif segment and restart intervals, behind Skip bytes of another file.
std::vector<Byte> BehindGarbage(std::size_t skip, const std::vector<Byte>& jpeg) {
    TJpegBuilder exif;
    exif.SOI().APP(1, std::string("Exif\0\0MM", 8));
    auto out = exif.Bytes();
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    out.insert(out.begin(), skip, 0x5A);
    return out;
}

TEST(WorkingCopy, FileAsReadUsesTheExifTail) {
    const auto plain = Encode(256, 192, 2, 2, 0, 4, TPattern::Noise);
    auto tail = BehindGarbage(0, plain);
    const Integer s = FirstScannedSector(tail);
    const Byte zeros[8] = {};
    tail = PutBytes(tail, SectorStart(s + 2) + 100, zeros);
    auto file = tail;
    file.insert(file.begin(), 1024, 0x5A);

    TPixmend engine;
    TPixmendProbe::InitBytesToSkip(engine) = 1024;
    EXPECT_EQ(Detect(engine, file, TPixmend::TDetectInput::FileAsRead),
              (TAnswer{true, vxRemoveSector, s + 2, s + 2}));
    EXPECT_EQ(Detect(engine, tail), (TAnswer{true, vxRemoveSector, s + 2, s + 2}));
    // A compiled image is used as it is, whatever the engine's offsets say.
    EXPECT_EQ(Detect(engine, file), kNothing);
    TPixmendProbe::InitBytesToSkip(engine) = static_cast<Integer>(file.size()) + 4096;
    EXPECT_EQ(Detect(engine, tail, TPixmend::TDetectInput::FileAsRead),
              (TAnswer{true, vxRemoveSector, s + 2, s + 2}));
    TPixmendProbe::InitBytesToSkip(engine) = static_cast<Integer>(tail.size()) - 4;
    EXPECT_EQ(Detect(engine, tail, TPixmend::TDetectInput::FileAsRead),
              (TAnswer{true, vxRemoveSector, s + 2, s + 2}));
}

TEST(WorkingCopy, FileAsReadUsesTheRebuiltFile) {
    // A file whose first sector is overwritten: the marker walk rebuilds its header.
    const auto plain = Encode(256, 192, 2, 2, 0, 5, TPattern::Noise);
    auto file = plain;
    std::fill(file.begin(), file.begin() + 20, Byte{0x33});
    const Integer s = FirstScannedSector(plain);
    const Byte zeros[8] = {};
    file = PutBytes(file, SectorStart(s + 3) + 100, zeros);

    TPixmend engine;
    Integer offset = 0;
    ASSERT_EQ(engine.ScanJPEG(file, TPoint{0, 0}, offset), 0);
    ASSERT_TRUE(engine.ExifRemoved());
    std::vector<Byte> rebuilt(static_cast<std::size_t>(engine.CompiledImageSize()));
    engine.BuildImageFromHeader(rebuilt, file);
    const Int64 shift = TPixmendProbe::DataOffset(engine) - FindMarker(rebuilt, 0xDA);
    ASSERT_EQ(shift % 512, 0);
    const auto sector = static_cast<Integer>(s + 3 - shift / 512);
    const TAnswer expected{true, vxRemoveSector, sector, sector};
    EXPECT_EQ(Detect(engine, file, TPixmend::TDetectInput::FileAsRead), expected);
    EXPECT_EQ(Detect(engine, rebuilt), expected);
    EXPECT_EQ(Detect(engine, file), kNothing) << "the damaged file as a compiled image";
}

} // namespace
} // namespace pixmend
