// Damage detection: the header walk, the sector scan and the restart-marker walks.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::test;

// Builds JPEG files in memory, damages them at chosen places and compares the engine's answer with
// an expected one. Most cases run through a Detect helper, which gathers the result flag and the
// output arguments of DetectTryFix into one comparable value. Sector cases damage copies of one
// shared encoded file and count sectors from the first scanned one, while header and
// restart-marker cases assemble small files segment by segment. The restart cases call
// LocateInvalidDRI and CountDRI directly. An engine keeps its repair list and restart interval
// between calls, so tests that depend on that state set up their own engine first.
constexpr Integer kNoEnd = 999999999;

// The defaults double as the expected outcome when nothing is found. Equality covers all four
// fields, so a test expecting no damage also demands that the fix, start and end still hold these
// values after the call.
struct TAnswer {
    bool Found = false;
    TvxFixType Fix = vxRemoveSector;
    Integer Start = 1;
    Integer End = kNoEnd;
    friend bool operator==(const TAnswer&, const TAnswer&) = default;
};

// GoogleTest uses this operator to print both answers when a comparison fails; the fix appears as
// its number.
std::ostream& operator<<(std::ostream& os, const TAnswer& a) {
    return os << "{" << a.Found << ", fix " << int{a.Fix} << ", " << a.Start << ", " << a.End
              << "}";
}

// Takes the caller's engine so that a test can prepare a repair list or options beforehand and
// read the engine's state afterwards. The output arguments start from the defaults of TAnswer.
TAnswer Detect(TPixmend& engine, std::span<const Byte> data,
               TPixmend::TDetectInput input = TPixmend::TDetectInput::CompiledImage) {
    TAnswer a;
    a.Found = engine.DetectTryFix(data, a.Fix, a.Start, a.End, input);
    return a;
}

// Uses a new engine for each call, so no listed repair or restart interval from an earlier
// detection can influence the answer.
TAnswer Detect(std::span<const Byte> data, Integer threshold = 2) {
    TPixmend engine;
    engine.SetCorruptDataThresdhold(threshold);
    return Detect(engine, data);
}

const TAnswer kNothing{};

// A libjpeg file without restart intervals, with about 40 sectors of scan data.
const std::vector<Byte>& PlainFile() {
    // Encoded once, on first use, and shared by the tests. The damage helpers take their vector by
    // value, so they change a copy and this file stays intact.
    static const std::vector<Byte> file = [] {
        TEncodeOptions o;
        o.Width = 256;
        o.Height = 192;
        o.Quality = 92;
        o.Pattern = TPattern::Noise;
        return EncodeJpeg(o);
    }();
    return file;
}

// A spot in sector n at about offset from where two marker bytes can be written without
// forming a marker with the byte before.
std::size_t MarkerSpot(const std::vector<Byte>& data, Integer sector, std::size_t offset) {
    // The result can lie a few bytes behind the requested offset. If the byte before it is FF,
    // writing another FF there would make the pair FF FF, so the spot moves on until the preceding
    // byte is something else. The caller must pick a place with data before and behind it.
    std::size_t q = SectorStart(sector) + offset;
    while (data[q - 1] == 0xFF) {
        ++q;
    }
    return q;
}

std::vector<Byte> PutMarker(std::vector<Byte> data, Integer sector, std::size_t offset, Byte code) {
    const std::size_t q = MarkerSpot(data, sector, offset);
    const Byte marker[2] = {0xFF, code};
    return PutBytes(std::move(data), q, marker);
}

// Writes at the exact offset, without MarkerSpot, because some cases depend on the position. At
// offset 508 of a 512-byte sector, four zeros fall in that sector and four in the next. An FF just
// before the zeros does no harm: FF 00 is a stuffed data byte, not a marker.
std::vector<Byte> PutZeros(std::vector<Byte> data, Integer sector, std::size_t offset) {
    const Byte zeros[8] = {};
    return PutBytes(std::move(data), SectorStart(sector) + offset, zeros);
}

// The length may not exceed the 61 characters of the text, since the span is built without a
// check. Position matters as much as length: a run counts when it fills 16 bytes starting at a
// multiple of 16. From sector offset 40, 23 characters reach byte 62 and leave the block 48 to 63
// one short, while 24 characters fill it.
std::vector<Byte> PutText(std::vector<Byte> data, std::size_t pos, std::size_t length) {
    const std::string text = "Holiday 2004, beach. Camera roll 17 of 36 and more text here.";
    return PutBytes(std::move(data), pos,
                    std::span<const Byte>(reinterpret_cast<const Byte*>(text.data()), length));
}

std::vector<Byte> PutFlashPix(std::vector<Byte> data, Integer sector, std::size_t offset) {
    // An APP2 segment whose length field, 0x000F, covers its own two bytes and the 13 behind them;
    // with the marker that makes 17 bytes. The signature FPXR occupies indexes 4 to 7.
    const Byte segment[17] = {0xFF, 0xE2, 0x00, 0x0F, 'F',  'P',  'X',  'R', 0x00,
                              0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    const std::size_t q = MarkerSpot(data, sector, offset);
    return PutBytes(std::move(data), q, segment);
}

// Seven zero bytes between two non-zero ones.
std::vector<Byte> PutSevenZeros(std::vector<Byte> data, Integer sector, std::size_t offset) {
    // The 0x21 at both ends stops a 00 in the neighbouring scan data from lengthening the run to
    // eight. MarkerSpot keeps the first 0x21 from following an FF, which would turn the pair into
    // a marker.
    const Byte bytes[9] = {0x21, 0, 0, 0, 0, 0, 0, 0, 0x21};
    const std::size_t q = MarkerSpot(data, sector, offset);
    return PutBytes(std::move(data), q, bytes);
}

// ---- Sector scan ----

struct TSectorCase {
    const char* Name;
    // Damages the file; S is the first sector that the scan examines.
    std::function<std::vector<Byte>(std::vector<Byte>, Integer S)> Damage;
    // The stray marker count must exceed this value to turn an adjustment into a run. With 2, two
    // markers still give an adjustment and a third gives a run; with 0, a single marker is enough.
    Integer Threshold;
    // The expected answer, sector numbers relative to S.
    std::function<TAnswer(Integer S)> Expected;
};

class SectorScanCases : public testing::TestWithParam<TSectorCase> {};

TEST_P(SectorScanCases, NamesTheRepairOfTheDamagedSectors) {
    const auto& c = GetParam();
    // Taken from the undamaged file, so the damage cannot shift the sector numbers that the
    // expected answer is built from.
    const Integer s = FirstScannedSector(PlainFile());
    // One case writes zeros at offset 504 of the sector before s. They must lie behind the start
    // of the scan data, or that case would damage the header instead of an unexamined part of the
    // scan.
    ASSERT_LE(ScanStart(PlainFile()) + 2, static_cast<Int64>(SectorStart(s - 1) + 504));
    const auto damaged = c.Damage(PlainFile(), s);
    // The rows place damage as far as s + 9, so the file must reach well beyond that for the
    // damage to fall inside it.
    ASSERT_GT(damaged.size(), SectorStart(s + 12));
    EXPECT_EQ(Detect(damaged, c.Threshold), c.Expected(s));
}

TAnswer Adjust(Integer sector) {
    return {true, vxAdjustByte, sector, sector};
}
// Both ends are inclusive, so a run of one sector has equal first and last numbers.
TAnswer RunOf(Integer first, Integer last) {
    return {true, vxRemoveSector, first, last};
}

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const TSectorCase& row, std::ostream* os) {
    *os << row.Name;
}

// The last argument turns the row name into the test name, so names must be unique within the
// table and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SectorScanCases,
    testing::Values(
        TSectorCase{"UndamagedFileNamesNothing", [](auto d, Integer) { return d; }, 2,
                    [](Integer) { return kNothing; }},
        TSectorCase{"TwoStrayMarkersAdjustTheirSector",
                    [](auto d, Integer s) {
                        // Two stray markers equal the threshold of 2 without exceeding it, so the
                        // sector is to be adjusted rather than removed.
                        return PutMarker(PutMarker(std::move(d), s + 3, 100, 0x12), s + 3, 300,
                                         0xC8);
                    },
                    2, [](Integer s) { return Adjust(s + 3); }},
        TSectorCase{"ThreeStrayMarkersMakeARun",
                    [](auto d, Integer s) {
                        return PutMarker(
                            PutMarker(PutMarker(std::move(d), s + 3, 100, 0x12), s + 3, 200, 0xC8),
                            s + 3, 300, 0x45);
                    },
                    2, [](Integer s) { return RunOf(s + 3, s + 3); }},
        TSectorCase{"ThresholdZeroMakesOneStrayMarkerARun",
                    [](auto d, Integer s) { return PutMarker(std::move(d), s + 2, 40, 0x12); }, 0,
                    [](Integer s) { return RunOf(s + 2, s + 2); }},
        TSectorCase{"FirstSectorWithFewStrayBytesAnswersAtOnce",
                    [](auto d, Integer s) {
                        // The second marker would raise the count to 2, above the threshold of 1,
                        // and make a run. The expected adjustment of s + 1 shows that the answer
                        // is given before s + 2 is counted.
                        return PutMarker(PutMarker(std::move(d), s + 1, 100, 0x12), s + 2, 100,
                                         0xC8);
                    },
                    1, [](Integer s) { return Adjust(s + 1); }},
        TSectorCase{"EightZeroBytesStartARun",
                    [](auto d, Integer s) { return PutZeros(std::move(d), s + 2, 200); }, 2,
                    [](Integer s) { return RunOf(s + 2, s + 2); }},
        TSectorCase{"EightZeroBytesAcrossTheSectorEndMarkTheFirst",
                    [](auto d, Integer s) { return PutZeros(std::move(d), s + 2, 508); }, 2,
                    [](Integer s) { return RunOf(s + 2, s + 2); }},
        TSectorCase{"SevenZeroBytesAreData",
                    [](auto d, Integer s) { return PutSevenZeros(std::move(d), s + 2, 200); }, 2,
                    [](Integer) { return kNothing; }},
        TSectorCase{"MarkedSectorFiveBehindTheRunJoinsIt",
                    [](auto d, Integer s) {
                        // Sector s + 7 is the fifth behind the marked sector s + 2, the last one
                        // still examined. One stray marker there is enough to extend the run, and
                        // the clean sectors between become part of it.
                        return PutMarker(PutZeros(std::move(d), s + 2, 200), s + 7, 50, 0x12);
                    },
                    2, [](Integer s) { return RunOf(s + 2, s + 7); }},
        TSectorCase{"SixthSectorBehindTheRunIsNotExamined",
                    [](auto d, Integer s) {
                        return PutMarker(PutZeros(std::move(d), s + 2, 200), s + 8, 50, 0x12);
                    },
                    2, [](Integer s) { return RunOf(s + 2, s + 2); }},
        TSectorCase{"GapsOfFourSectorsJoinTheRun",
                    [](auto d, Integer s) {
                        // The distance is measured from the last marked sector, not from the start
                        // of the run. Sector s + 5 is five behind s, and s + 9 is four behind s +
                        // 5, so the run grows to s + 9 although that is nine sectors from its
                        // start.
                        return PutZeros(PutZeros(PutZeros(std::move(d), s, 10), s + 5, 10), s + 9,
                                        10);
                    },
                    2, [](Integer s) { return RunOf(s, s + 9); }},
        TSectorCase{
            "AlignedTextRunStartsARun",
            [](auto d, Integer s) { return PutText(std::move(d), SectorStart(s + 4) + 32, 16); }, 2,
            [](Integer s) { return RunOf(s + 4, s + 4); }},
        TSectorCase{
            "UnalignedTextWithoutAFullAlignedRunIsData",
            [](auto d, Integer s) { return PutText(std::move(d), SectorStart(s + 4) + 40, 23); }, 2,
            [](Integer) { return kNothing; }},
        TSectorCase{
            "UnalignedTextCoveringAnAlignedRunMarks",
            [](auto d, Integer s) { return PutText(std::move(d), SectorStart(s + 4) + 40, 24); }, 2,
            [](Integer s) { return RunOf(s + 4, s + 4); }},
        TSectorCase{"RestartMarkerWithoutIntervalMarksWithoutCounting",
                    [](auto d, Integer s) {
                        // With a threshold of 0, a single counted marker would make a run. Two
                        // restart markers still give an adjustment, so they mark the sector
                        // without raising the count.
                        return PutMarker(PutMarker(std::move(d), s + 1, 80, 0xD3), s + 1, 280,
                                         0xD5);
                    },
                    0, [](Integer s) { return Adjust(s + 1); }},
        TSectorCase{"EndOfImageEndsTheScan",
                    [](auto d, Integer s) {
                        // The zeros in s + 3 would start a run if the scan went on past the
                        // end-of-image marker in s + 1.
                        return PutZeros(PutMarker(std::move(d), s + 1, 100, 0xD9), s + 3, 0);
                    },
                    2, [](Integer) { return kNothing; }},
        TSectorCase{"DefectBeforeTheEndOfImageInItsSectorCounts",
                    [](auto d, Integer s) {
                        // Order within the sector decides: the zeros at offset 50 come before the
                        // end-of-image marker at 200 and are seen. The next row swaps the two and
                        // expects nothing.
                        return PutMarker(PutZeros(std::move(d), s + 1, 50), s + 1, 200, 0xD9);
                    },
                    2, [](Integer s) { return RunOf(s + 1, s + 1); }},
        TSectorCase{"DefectBehindTheEndOfImageInItsSectorIsNotSeen",
                    [](auto d, Integer s) {
                        return PutZeros(PutMarker(std::move(d), s + 1, 50, 0xD9), s + 1, 200);
                    },
                    2, [](Integer) { return kNothing; }},
        TSectorCase{"FlashPixSegmentInTheScanData",
                    [](auto d, Integer s) { return PutFlashPix(std::move(d), s + 2, 60); }, 2,
                    [](Integer) {
                        // Start 0 and end -1 name no sector range; they set a FlashPix find apart
                        // from a run, which carries the same fix. The segment's marker is not
                        // treated as a stray one, or the answer would be an adjustment of s + 2.
                        return TAnswer{true, vxRemoveSector, 0, -1};
                    }},
        TSectorCase{"RunWinsOverFlashPix",
                    [](auto d, Integer s) {
                        // The FlashPix segment comes first in the file, yet the zeros three
                        // sectors later determine the answer, so the scan must go on after finding
                        // the segment.
                        return PutZeros(PutFlashPix(std::move(d), s + 2, 60), s + 5, 0);
                    },
                    2, [](Integer s) { return RunOf(s + 5, s + 5); }},
        TSectorCase{"BrokenFlashPixSignatureIsAStrayMarker",
                    [](auto d, Integer s) {
                        auto out = PutFlashPix(std::move(d), s + 2, 60);
                        // Finds the same spot that PutFlashPix used, because the bytes in front of
                        // the segment are unchanged. Index 7 of the segment is the R of the
                        // signature.
                        const std::size_t q = MarkerSpot(out, s + 2, 60);
                        out[q + 7] = 'Q';
                        return out;
                    },
                    2, [](Integer s) { return Adjust(s + 2); }},
        TSectorCase{"DefectsInTheSectorOfTheScanStartAreNotExamined",
                    [](auto d, Integer s) { return PutZeros(std::move(d), s - 1, 504); }, 2,
                    [](Integer) { return kNothing; }}),
    [](const testing::TestParamInfo<TSectorCase>& p) { return std::string(p.param.Name); });

// The file without its end-of-image marker, then a byte that is neither 00 nor text.
std::vector<Byte> OpenEnded() {
    auto data = PlainFile();
    // Drops the end-of-image marker, which would otherwise stop the scan before the bytes that the
    // tests append. The 0x21 then separates those bytes from a possible 00 at the end of the scan
    // data.
    data.resize(data.size() - 2);
    data.push_back(0x21);
    return data;
}

TEST(SectorScan, EightZeroBytesAtTheVeryEndOfTheData) {
    auto data = OpenEnded();
    // Computed before the zeros are added, so it is the sector of the first zero; sectors are
    // numbered from 1. If the zeros cross into another sector, the answer still names this one.
    const auto sector = static_cast<Integer>(data.size() / 512 + 1);
    data.resize(data.size() + 8, 0x00);
    EXPECT_EQ(Detect(data), RunOf(sector, sector));
}

TEST(SectorScan, TestsNeedingBytesPastTheEndFail) {
    auto zeros = OpenEnded();
    zeros.resize(zeros.size() + 7, 0x00);
    // An eighth zero would have to come from past the end, and the lone FF has no code byte behind
    // it, so neither test may succeed.
    zeros.push_back(0xFF);
    EXPECT_EQ(Detect(zeros), kNothing) << "seven zero bytes, then a lone FF";
    auto text = OpenEnded();
    // Pads to a multiple of 16 so that the letters begin an aligned block. Fifteen letters leave
    // it one byte short; the P added later completes it. Since 512 is a multiple of 16, the block
    // lies within one sector, and the position of its last byte gives the right sector number.
    while (text.size() % 16 != 0) {
        text.push_back(0x21);
    }
    const std::string run = "ABCDEFGHIJKLMNO";
    text.insert(text.end(), run.begin(), run.end());
    EXPECT_EQ(Detect(text), kNothing) << "15 text bytes at a multiple of 16";
    text.push_back('P');
    EXPECT_EQ(Detect(text), RunOf(static_cast<Integer>((text.size() - 1) / 512 + 1),
                                  static_cast<Integer>((text.size() - 1) / 512 + 1)));
}

TEST(SectorScan, CountIsNeverResetBetweenSectors) {
    // One stray marker two sectors behind a run still joins it: the count stays above the
    // threshold.
    const Integer s = FirstScannedSector(PlainFile());
    const auto damaged = PutMarker(PutZeros(PlainFile(), s + 1, 0), s + 3, 400, 0x12);
    EXPECT_EQ(Detect(damaged), RunOf(s + 1, s + 3));
}

// ---- Header walk ----

std::vector<Byte> SmallScanData() {
    // The byte 0x81 is neither 00, FF nor ASCII text, so the sector scan finds nothing here and an
    // answer in the header cases comes from the header walk.
    return std::vector<Byte>(700, 0x81);
}

// Stops before the Huffman tables and the scan, so a case can add segments of its own before
// passing the builder to Complete.
TJpegBuilder Header() {
    TJpegBuilder b;
    b.SOI().DQT(0, StandardLumaQuant()).DQT(1, StandardLumaQuant()).SOF0(64, 48);
    return b;
}

// The builder is taken by value, so the caller's copy does not receive the tables and scan data
// added here.
std::vector<Byte> Complete(TJpegBuilder b) {
    b.StandardDHT().SOS().Raw(SmallScanData()).EOI();
    return b.Bytes();
}

std::vector<Byte> WithBadDHT() {
    auto b = Header();
    b.StandardDHT();
    auto bytes = b.Bytes();
    // The search runs before the scan data is added, and the tables are the last segments so far.
    // From the marker, two code bytes and two length bytes lead to the class-and-id byte at offset
    // 4. The value 0x55 gives class 5 and id 5, while JPEG allows classes 0 and 1 and ids 0 to 3.
    const Int64 dht = FindMarker(bytes, 0xC4);
    bytes[static_cast<std::size_t>(dht + 4)] = 0x55; // class-and-id byte of the first table
    TJpegBuilder rest;
    rest.Raw(bytes).SOS().Raw(SmallScanData()).EOI();
    return rest.Bytes();
}

struct THeaderCase {
    const char* Name;
    std::function<std::vector<Byte>()> File;
    std::function<void(TPixmend&)> Setup;
    TAnswer Expected;
};

class HeaderWalkCases : public testing::TestWithParam<THeaderCase> {};

TEST_P(HeaderWalkCases, NamesTheRepairOfTheDamagedHeader) {
    const auto& c = GetParam();
    TPixmend engine;
    // Rows that need no preparation pass nullptr, which makes an empty std::function; calling that
    // would throw.
    if (c.Setup) {
        c.Setup(engine);
    }
    EXPECT_EQ(Detect(engine, c.File()), c.Expected);
}

// Header repairs name no sectors, so start and end keep their default values. Only the fix and the
// result flag differ from kNothing.
const TAnswer kRepairDHT{true, vxRepairDHT, 1, kNoEnd};
const TAnswer kRepairDQT{true, vxRepairDQT, 1, kNoEnd};

void PrintTo(const THeaderCase& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderWalkCases,
    testing::Values(THeaderCase{"SoundHeader", [] { return Complete(Header()); }, nullptr,
                                kNothing},
                    THeaderCase{"DHTFailingItsCheck", WithBadDHT, nullptr, kRepairDHT},
                    THeaderCase{"DHTRepairAlreadyListedIsNotReportedAgain", WithBadDHT,
                                [](TPixmend& e) { e.AddRepairDHTList(); }, kNothing},
                    THeaderCase{"DHTRepairBehindAnUndoneEntryIsReported", WithBadDHT,
                                [](TPixmend& e) {
                                    // Listing the repair suppresses the report, as the row before
                                    // shows. Once UnDo has taken the entry back, the same damage
                                    // must be reported again.
                                    e.AddRepairDHTList();
                                    e.UnDo();
                                },
                                kRepairDHT},
                    THeaderCase{"DQTFailingItsCheck", [] { return Complete(Header()); },
                                [](TPixmend& e) { e.SetRepairAllDQT(true); }, kRepairDQT},
                    THeaderCase{"DQTRepairAlreadyListed", [] { return Complete(Header()); },
                                [](TPixmend& e) {
                                    // The option makes the tables of an otherwise sound file fail
                                    // their check, and the listed repair then keeps that from
                                    // being reported.
                                    e.SetRepairAllDQT(true);
                                    e.AddRepairDQTList();
                                },
                                kNothing},
                    THeaderCase{"DQTBeforeABadDHTIsReportedFirst", WithBadDHT,
                                [](TPixmend& e) { e.SetRepairAllDQT(true); }, kRepairDQT},
                    THeaderCase{"NoMarkerAtTheStart",
                                [] {
                                    auto f = Complete(Header());
                                    f[0] = 0x00;
                                    return f;
                                },
                                nullptr, kNothing},
                    THeaderCase{"InvalidMarkerCode",
                                [] {
                                    auto b = Header();
                                    b.Raw({0xFF, 0x05});
                                    return Complete(b);
                                },
                                nullptr, kNothing},
                    THeaderCase{"FillBytesAreInvalid",
                                [] {
                                    auto f = Complete(Header());
                                    // Inserted right behind the start-of-image marker, so the walk
                                    // meets FF FF where the first DQT marker would be.
                                    f.insert(f.begin() + 2, {0xFF, 0xFF});
                                    return f;
                                },
                                nullptr, kNothing},
                    THeaderCase{"PrecisionNot8Bit",
                                [] {
                                    TJpegBuilder b;
                                    b.SOI().DQT(0, StandardLumaQuant()).SOF0(64, 48, 2, 2, 12);
                                    return Complete(b);
                                },
                                nullptr, kNothing},
                    THeaderCase{"NotThreeComponents",
                                [] {
                                    TJpegBuilder b;
                                    b.SOI().DQT(0, StandardLumaQuant()).SOF0(64, 48, 2, 2, 8, 1);
                                    return Complete(b);
                                },
                                nullptr, kNothing},
                    THeaderCase{"EndOfImageBeforeTheScan",
                                [] {
                                    auto b = Header();
                                    b.EOI();
                                    return Complete(b);
                                },
                                nullptr, kNothing},
                    THeaderCase{"SOFCutByTheEndOfTheData",
                                [] {
                                    auto f = Header().Bytes();
                                    // Eight bytes from the marker keep the code, the length, the
                                    // precision, the height and the first byte of the width. The
                                    // component count lies past the end of the data.
                                    f.resize(static_cast<std::size_t>(FindMarker(f, 0xC0) + 8));
                                    return f;
                                },
                                nullptr, kNothing}),
    [](const testing::TestParamInfo<THeaderCase>& p) { return std::string(p.param.Name); });

TEST(HeaderWalk, DRISegmentSetsTheRestartInterval) {
    TPixmend engine;
    auto b = Header();
    b.DRI(0);
    EXPECT_EQ(Detect(engine, Complete(b)), kNothing);
    EXPECT_FALSE(engine.DRIExist());
    // The same engine is used again, so the interval from this file must replace the zero left by
    // the first one.
    auto withInterval = Header();
    withInterval.DRI(7);
    Detect(engine, Complete(withInterval));
    EXPECT_TRUE(engine.DRIExist());
    EXPECT_EQ(engine.DRIValue(), 7);
}

// Without an SOS, the sector scan runs from 512 over whatever the data holds.
TEST(HeaderWalk, DataWithoutScanIsScannedFrom512) {
    auto b = Header();
    // The 4 stands for the marker and length field of the APP segment, so the file fills exactly
    // five sectors of 512 bytes. Byte 512 lies in sector 2, and as in the sector cases the sector
    // holding the scan start is not examined, so the run of text begins at sector 3.
    const std::string comment(2560 - b.Size() - 4, 'x');
    b.APP(15, comment);
    const auto bytes = b.Bytes();
    ASSERT_EQ(bytes.size(), 2560U);
    EXPECT_EQ(Detect(bytes), RunOf(3, 5)) << "the data ends inside a segment";
    b.EOI();
    EXPECT_EQ(Detect(b.Bytes()), RunOf(3, 5)) << "an end-of-image marker that ends the data";
    auto cut = bytes;
    cut.resize(static_cast<std::size_t>(FindMarker(cut, 0xEF) + 3));
    EXPECT_EQ(Detect(cut), kNothing) << "a length field cut by the end of the data";
}

// ---- Restart-marker walks ----

struct TRestartCase {
    const char* Name;
    std::vector<int> Codes; // restart marker codes behind the SOS, 0 to 7
    bool Break;             // LocateInvalidDRI's result
    // Read only when Break is true; rows without a break put 0 in both index fields.
    int Offset1Marker;      // index of the marker before the break (-1: Offset1 is 0)
    int Offset2Marker;      // index of the marker out of sequence
};

std::vector<Byte> WithRestartCodes(const std::vector<int>& codes, bool markerBeforeSOS = false) {
    auto b = Header();
    b.DRI(1).StandardDHT();
    if (markerBeforeSOS) {
        b.RST(5);
    }
    b.SOS();
    for (const int c : codes) {
        // The FF 00 in front of each restart marker is a stuffed data byte, which the walks must
        // pass without counting it or taking it for a marker.
        b.Raw({0x12, 0x34, 0xFF, 0x00, 0x56});
        b.RST(c);
    }
    b.Raw({0x12, 0x34}).EOI();
    return b.Bytes();
}

class RestartWalkCases : public testing::TestWithParam<TRestartCase> {};

TEST_P(RestartWalkCases, LocateTheBreak) {
    const auto& c = GetParam();
    const auto file = WithRestartCodes(c.Codes);
    const auto markers = RestartMarkers(file);
    TPixmend engine;
    // Neither offset can be -5, so a zero found afterwards shows that the call wrote it.
    Integer o1 = -5;
    Integer o2 = -5;
    EXPECT_EQ(engine.LocateInvalidDRI(file, o1, o2), c.Break);
    if (c.Break) {
        EXPECT_EQ(o1, c.Offset1Marker < 0 ? 0 : markers[static_cast<std::size_t>(c.Offset1Marker)]);
        EXPECT_EQ(o2, markers[static_cast<std::size_t>(c.Offset2Marker)]);
    } else {
        EXPECT_EQ(o1, 0);
        EXPECT_EQ(o2, 0);
    }
    // The count covers the markers behind a break as well: the row with codes 3, 4, 5 breaks at
    // its first marker and still counts three.
    EXPECT_EQ(engine.CountDRI(file), static_cast<Integer>(c.Codes.size()));
}

void PrintTo(const TRestartCase& row, std::ostream* os) {
    *os << row.Name;
}

// The sequence must start at 0 and return to 0 after 7. In 0, 1, 2, 4 the walk expects 3 at index
// 3, so the offsets are those of markers 2 and 3. After 7 the row ending in 1 breaks at index 8.
// When the first marker is already wrong, no marker precedes it and the first offset is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartWalkCases,
    testing::Values(TRestartCase{"NoMarkers", {}, false, 0, 0},
                    TRestartCase{"InSequence", {0, 1, 2, 3}, false, 0, 0},
                    TRestartCase{"WrapsAfterSeven", {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}, false, 0, 0},
                    TRestartCase{"MissingD3", {0, 1, 2, 4}, true, 2, 3},
                    TRestartCase{"WrongAfterD7", {0, 1, 2, 3, 4, 5, 6, 7, 1}, true, 7, 8},
                    TRestartCase{"FirstMarkerD3", {3, 4, 5}, true, -1, 0},
                    TRestartCase{"RepeatedMarker", {0, 1, 1}, true, 1, 2}),
    [](const testing::TestParamInfo<TRestartCase>& p) { return std::string(p.param.Name); });

TEST(RestartWalk, MarkersBeforeTheScanAndAfterTheEndAreNotTested) {
    // The true argument puts a D5 in front of the SOS. If it were tested, it would break the
    // sequence, which has to start with D0, and raise the count to 3.
    auto file = WithRestartCodes({0, 1}, true);
    TPixmend engine;
    Integer o1 = 0;
    Integer o2 = 0;
    EXPECT_FALSE(engine.LocateInvalidDRI(file, o1, o2));
    EXPECT_EQ(engine.CountDRI(file), 2);
    // Markers out of sequence behind the end of the image.
    file.insert(file.end(), {0xFF, 0xD5, 0xFF, 0xD2});
    EXPECT_FALSE(engine.LocateInvalidDRI(file, o1, o2));
    EXPECT_EQ(engine.CountDRI(file), 2);
}

TEST(RestartWalk, SegmentsInTheDataArePassedByTheirLength) {
    // An FF C8 inside the scan data carries the walk over its "length": the D5 behind it is
    // never seen.
    auto b = Header();
    b.DRI(1).StandardDHT().SOS();
    // The length 6 covers its own two bytes and FF D5 11 22, so the walk resumes exactly at D1.
    // The markers it sees are D0 and D1, which are in sequence and give a count of 2.
    b.RST(0).Raw({0xFF, 0xC8, 0x00, 0x06, 0xFF, 0xD5, 0x11, 0x22}).RST(1).EOI();
    TPixmend engine;
    Integer o1 = 0;
    Integer o2 = 0;
    EXPECT_FALSE(engine.LocateInvalidDRI(b.Bytes(), o1, o2));
    EXPECT_EQ(engine.CountDRI(b.Bytes()), 2);
}

TEST(RestartWalk, DataEndingInsideAMarkerOrLength) {
    TPixmend engine;
    Integer o1 = 0;
    Integer o2 = 0;
    for (const auto& tail : {std::vector<Byte>{0xFF}, std::vector<Byte>{0xFF, 0xC4, 0x01}}) {
        auto file = WithRestartCodes({0, 1});
        // Removes the end-of-image marker, since the walks stop there and would not reach the
        // tail. The tails end after a lone FF and after one of two length bytes; the two markers
        // before them must still be counted.
        file.resize(file.size() - 2);
        file.insert(file.end(), tail.begin(), tail.end());
        EXPECT_FALSE(engine.LocateInvalidDRI(file, o1, o2));
        EXPECT_EQ(engine.CountDRI(file), 2);
    }
    const std::vector<Byte> empty;
    EXPECT_FALSE(engine.LocateInvalidDRI(empty, o1, o2));
    EXPECT_EQ(engine.CountDRI(empty), 0);
}

} // namespace
} // namespace pixmend
