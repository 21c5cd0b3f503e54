// Tests of the end-of-file finders and continuation tests, on crafted bytes and real files.
#include "drive/DiskfsEndFinders.h"

#include "base/tests/support/TestData.h"
#include "drive/Tiff.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/FormatBuilders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using TBytes = std::vector<Byte>;
using test::FirstEndByUnits;
using test::JpegSegments;

TBytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

void Append(TBytes& out, const TBytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}

TBytes Be32(Cardinal v) {
    return {static_cast<Byte>(v >> 24), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8),
            static_cast<Byte>(v)};
}

TBytes Le32(Cardinal v) {
    return {static_cast<Byte>(v), static_cast<Byte>(v >> 8), static_cast<Byte>(v >> 16),
            static_cast<Byte>(v >> 24)};
}

// SOI, DQT, SOF0, DHT and SOS: a baseline header.
TBytes BaselineHeader() {
    return JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}, {0xDA, 10}});
}

// A header, scan bytes that hold no FF, and the end marker.
TBytes SmallJpeg(std::size_t scanBytes = 100) {
    TBytes out = BaselineHeader();
    out.insert(out.end(), scanBytes, 0x55);
    Append(out, {0xFF, 0xD9});
    return out;
}

TOpenFileView Open(std::string_view type, Cardinal bytePerClus, Word byteOrder = kByteOrderMM,
                   Cardinal exifLen = 0) {
    return {type, {}, bytePerClus, exifLen, byteOrder};
}

// ---- JPEG header check and end ----

struct TMarkersCase {
    std::string Name;
    TBytes Bytes;
    bool Expected;
};

void PrintTo(const TMarkersCase& c, std::ostream* os) {
    *os << c.Name;
}

class CheckJPEGMarkersTest : public ::testing::TestWithParam<TMarkersCase> {};

TEST_P(CheckJPEGMarkersTest, NeedsBaselineFrameTablesAndScan) {
    const auto& c = GetParam();
    EXPECT_EQ(CheckJPEGMarkers(c.Bytes, 0, static_cast<Int64>(c.Bytes.size())), c.Expected);
}

TBytes WithByte(TBytes bytes, std::size_t pos, Byte value) {
    bytes.at(pos) = value;
    return bytes;
}

// n FF fill bytes inserted at pos.
TBytes WithFill(TBytes bytes, std::size_t pos, std::size_t n) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(pos), n, 0xFF);
    return bytes;
}

// Where the baseline header's frame header and scan header begin.
constexpr std::size_t kSofPos = 2 + 69;
constexpr std::size_t kSosPos = kSofPos + 19 + 35;

INSTANTIATE_TEST_SUITE_P(
    Headers, CheckJPEGMarkersTest,
    ::testing::Values(
        TMarkersCase{"Baseline", SmallJpeg(), true},
        TMarkersCase{"StandaloneMarkersAreStepped",
                     JpegSegments({{0xDB, 65}, {0xE1, 0}, {0xC0, 15}, {0xC4, 31}, {0xDA, 10}}),
                     true},
        TMarkersCase{"NoHuffmanTable", JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xDA, 10}}), false},
        TMarkersCase{"NoQuantTable", JpegSegments({{0xC0, 15}, {0xC4, 31}, {0xDA, 10}}), false},
        TMarkersCase{"ProgressiveFrame",
                     JpegSegments({{0xDB, 65}, {0xC2, 15}, {0xC4, 31}, {0xDA, 10}}), false},
        TMarkersCase{"EndBeforeScan",
                     [] {
                         TBytes b = JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}});
                         Append(b, {0xFF, 0xD9, 0xFF, 0xDA, 0, 2});
                         return b;
                     }(),
                     false},
        TMarkersCase{"ScanPastTheLength", JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}}),
                     false},
        TMarkersCase{"NoMarkerWhereOneIsDue", WithByte(SmallJpeg(), 2, 0x00), false},
        TMarkersCase{"ReservedMarker", WithByte(SmallJpeg(), 3, 0x02), false},
        TMarkersCase{"SegmentLengthCut", TBytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00}, false},
        TMarkersCase{"FillBytesBeforeMarkers",
                     WithFill(WithFill(SmallJpeg(), kSosPos, 1), kSofPos, 6), true},
        TMarkersCase{"FillThenNoMarkerCode",
                     WithByte(WithFill(SmallJpeg(), kSofPos, 2), kSofPos + 2, 0x00), false},
        TMarkersCase{"FillThenReservedCode",
                     WithByte(WithFill(SmallJpeg(), kSofPos, 2), kSofPos + 3, 0x02), false},
        TMarkersCase{"SectorOfFFBeforeTheScan",
                     [] {
                         TBytes b = JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}});
                         b.insert(b.end(), 512, 0xFF);
                         return b;
                     }(),
                     false}),
    [](const ::testing::TestParamInfo<TMarkersCase>& p) { return p.param.Name; });

TEST(CheckJPEGMarkers, StartsAtTheGivenPosition) {
    TBytes bytes(100, 0x00);
    Append(bytes, SmallJpeg());
    EXPECT_TRUE(CheckJPEGMarkers(bytes, 100, static_cast<Int64>(bytes.size()) - 100));
    EXPECT_FALSE(CheckJPEGMarkers(bytes, 0, static_cast<Int64>(bytes.size())));
}

// Fill bytes before a header marker and before the end marker: the file ends at its end marker.
// An FF followed by a byte that is no marker code stops the header walk, so that file never
// ends; nor does a header whose scan is replaced by a run of FF bytes.
TEST(FindJPEGEnd, FillBytesBeforeMarkersAreStepped) {
    TBytes filled = WithFill(SmallJpeg(700), kSofPos, 6);
    filled = WithFill(filled, filled.size() - 2, 3);
    const auto r = FirstEndByUnits(filled, Open("JPG", 512), FindJPEGEnd);
    EXPECT_EQ(r.End, static_cast<Int64>(filled.size()));
    EXPECT_EQ(r.Units, 2);

    const TBytes damaged = WithByte(filled, kSofPos + 6, 0x00);
    EXPECT_EQ(FirstEndByUnits(damaged, Open("JPG", 512), FindJPEGEnd).End, -1);

    TBytes ffRun = JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}});
    ffRun.insert(ffRun.end(), 1024, 0xFF);
    Append(ffRun, {0xFF, 0xD9});
    EXPECT_EQ(FirstEndByUnits(ffRun, Open("JPG", 512), FindJPEGEnd).End, -1);
}

TEST(FindJPEGEnd, EndSplitBetweenUnitsIsFound) {
    TBytes jpeg = BaselineHeader();
    jpeg.resize(511, 0x55);
    Append(jpeg, {0xFF, 0xD9}); // FF is the last byte of unit 1, D9 the first of unit 2
    const auto r = FirstEndByUnits(jpeg, Open("JPG", 512), FindJPEGEnd);
    EXPECT_EQ(r.End, 513);
    EXPECT_EQ(r.Units, 2);
}

TEST(FindJPEGEnd, EndInTheFirstUnitIsFound) {
    const auto jpeg = SmallJpeg();
    const auto r = FirstEndByUnits(jpeg, Open("JPG", 4096), FindJPEGEnd);
    EXPECT_EQ(r.End, static_cast<Int64>(jpeg.size()));
    EXPECT_EQ(r.Units, 1);
}

TEST(FindJPEGEnd, NothingInsideTheExifSegment) {
    TBytes unit = SmallJpeg();
    const auto length = static_cast<Cardinal>(unit.size());
    unit.resize(512, 0);
    const auto view = [&unit](Cardinal exifLen) {
        auto v = Open("JPG", 512, kByteOrderMM, exifLen);
        v.Bytes = unit;
        return v;
    };
    EXPECT_EQ(FindJPEGEnd(view(0)), length);
    EXPECT_EQ(FindJPEGEnd(view(600)), -1);    // still inside the Exif segment
    EXPECT_EQ(FindJPEGEnd(view(length)), -1); // the end lies before the Exif segment's end
}

TEST(FindJPEGEnd, HeaderWithoutHuffmanTableNeverEnds) {
    TBytes jpeg = JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xDA, 10}});
    jpeg.resize(3000, 0x55);
    Append(jpeg, {0xFF, 0xD9});
    EXPECT_EQ(FirstEndByUnits(jpeg, Open("JPG", 512), FindJPEGEnd).End, -1);
}

// The end search in its plain form: the header walked anew for every FF D9 candidate.
Int64 ReferenceJPEGEnd(const TOpenFileView& f) {
    const auto length = static_cast<Int64>(f.Bytes.size());
    if (length < f.ExifLen) {
        return -1;
    }
    for (Int64 p = std::max<Int64>({length - Int64{f.BytePerClus} - 1, f.ExifLen, 0});
         p <= length - 2; ++p) {
        const auto i = static_cast<std::size_t>(p);
        if (f.Bytes[i] == 0xFF && f.Bytes[i + 1] == 0xD9 && CheckJPEGMarkers(f.Bytes, 0, p + 1)) {
            return p + 2;
        }
    }
    return -1;
}

// Headers and scans with end markers hidden in segments, in the header and in the scan.
std::vector<TBytes> MixedJpegs() {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const std::vector<TBytes> pieces{
        {0xFF, 0xDB, 0x00, 0x04, 0xFF, 0xD9},             // DQT hiding an end marker
        {0xFF, 0xC0, 0x00, 0x03, 0x08},                   // SOF0
        {0xFF, 0xC4, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00}, // DHT hiding an end marker
        {0xFF, 0xE1, 0x00, 0x02},                         // empty APP1
        {0xFF, 0xD0},                                     // restart marker
        {0xFF, 0xDA, 0x00, 0x02},                         // SOS
        {0xFF, 0xD9},                                     // end marker
        {0x12, 0x34, 0xFF, 0x00},                         // scan bytes
        {0xFF, 0x02},                                     // reserved marker
        {0xFF, 0xFF, 0xFF},                               // fill bytes
    };
    std::vector<TBytes> jpegs;
    for (int round = 0; round < 300; ++round) {
        TBytes jpeg{0xFF, 0xD8};
        if (next(2) == 0) { // most often a complete set of tables first
            Append(jpeg, pieces[0]);
            Append(jpeg, pieces[1]);
            Append(jpeg, pieces[2]);
        }
        const auto count = 1 + next(12);
        for (std::uint32_t k = 0; k < count; ++k) {
            Append(jpeg, pieces[next(static_cast<std::uint32_t>(pieces.size()))]);
        }
        jpegs.push_back(jpeg);
    }
    return jpegs;
}

// Cut at every length, the single header walk decides as the walk per candidate does.
TEST(FindJPEGEnd, SameAsTheHeaderWalkPerCandidate) {
    int ends = 0;
    Cardinal round = 0;
    for (const auto& jpeg : MixedJpegs()) {
        ++round;
        for (Cardinal n = 2; n <= jpeg.size(); ++n) {
            for (const Cardinal c : {4u, 16u}) {
                const Cardinal exifLen = (round + n) % 3 == 0 ? (round + n + c) % 8 : 0u;
                const TOpenFileView view{"JPG", std::span<const Byte>(jpeg).first(n), c, exifLen,
                                         kByteOrderMM};
                const Int64 expected = ReferenceJPEGEnd(view);
                ASSERT_EQ(FindJPEGEnd(view), expected) << "round " << round << " n " << n;
                ends += expected >= 0 ? 1 : 0;
            }
        }
    }
    EXPECT_GT(ends, 100); // the mixtures do end now and then
}

// Collected unit by unit, the header walk kept between units gives what a walk from the
// start gives after every unit, until the file ends.
TEST(FindJPEGEnd, WalkOnFromTheLastUnitGivesTheSameAsAWalkFromTheStart) {
    int ends = 0;
    for (const auto& jpeg : MixedJpegs()) {
        for (const Cardinal c : {1u, 3u, 16u}) {
            TJpegEndWalk walk;
            for (std::size_t n = c; n < jpeg.size() + c; n += c) {
                TBytes units = jpeg;
                units.resize(n, 0x00); // the last unit padded
                const TOpenFileView view{"JPG", units, c, 0, kByteOrderMM};
                const Int64 expected = ReferenceJPEGEnd(view);
                ASSERT_EQ(walk.Walk(view), expected) << "unit " << c << " n " << n;
                if (expected >= 0) {
                    ++ends;
                    break; // the scan closes the file
                }
            }
        }
    }
    EXPECT_GT(ends, 30); // the mixtures do end now and then
}

// A header of 4 MiB of small segments that each hide an end marker: walking the header anew
// for each of them would take hours; the search walks it once.
TEST(FindJPEGEnd, ManyHiddenEndMarkersCostOneHeaderWalk) {
    TBytes jpeg{0xFF, 0xD8};
    const TBytes hiding{0xFF, 0xE1, 0x00, 0x04, 0xFF, 0xD9};
    while (jpeg.size() < (4u << 20)) {
        Append(jpeg, hiding);
    }
    const TOpenFileView view{"JPG", jpeg, 1u << 20, 0, kByteOrderMM};
    EXPECT_EQ(FindJPEGEnd(view), -1);
}

// The Exif segment's length as the scan takes it from a JPEG's first unit.
Cardinal ExifLenOf(const TBytes& b) {
    if (b.size() > 5 && b[3] == 0xE1) {
        return b[4] * 256u + b[5] + 4;
    }
    if (b.size() > 23 && b[3] == 0xE0 && b[20] == 0xFF && b[21] == 0xE1) {
        return b[22] * 256u + b[23] + 22;
    }
    return 0;
}

TEST(FindJPEGEnd, CameraFilesEndAtTheirMainImagesEnd) {
    PIXMEND_REQUIRE_TESTDATA();
    // Bytes behind the main image's end (trailing data or a second picture).
    const std::map<std::string, Int64> trailing{
        {"_MG_0635.JPG", 175975}, {"CRW_0104.THM", 1},  {"CRW_0101.THM", 1},
        {"IM000958.JPG", 32},     {"IM000959.JPG", 13}, {"olympus-d320l.jpg", 1},
    };
    auto files = test::TestDataFiles("digicam", {".jpg", ".thm"});
    for (const auto* sub : {"exif-samples", "filetype"}) {
        const auto more = test::TestDataFiles(sub, {".jpg"});
        files.insert(files.end(), more.begin(), more.end());
    }
    ASSERT_GT(files.size(), 20u);
    for (const auto& file : files) {
        const auto bytes = test::ReadFileBytes(file);
        const auto it = trailing.find(file.filename().string());
        const Int64 end =
            static_cast<Int64>(bytes.size()) - (it == trailing.end() ? 0 : it->second);
        for (const Cardinal c : {512u, 4096u}) {
            const auto r =
                FirstEndByUnits(bytes, Open("JPG", c, kByteOrderMM, ExifLenOf(bytes)), FindJPEGEnd);
            EXPECT_EQ(r.End, end) << file << " C=" << c;
            EXPECT_EQ(r.Units, (end + c - 1) / c) << file << " C=" << c;
        }
    }
}

// A camera file with six fill bytes between its Exif segment and the next marker.
TEST(FindJPEGEnd, CameraFileWithFillBytesAfterItsExifSegment) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto file = test::TestDataDir() / "features/POL_0133.JPG";
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "POL_0133.JPG is absent";
    }
    const auto bytes = test::ReadFileBytes(file);
    for (const Cardinal c : {512u, 2048u, 32768u}) {
        const auto r =
            FirstEndByUnits(bytes, Open("JPG", c, kByteOrderMM, ExifLenOf(bytes)), FindJPEGEnd);
        EXPECT_EQ(r.End, static_cast<Int64>(bytes.size())) << "C=" << c;
    }
}

// ---- Last end of the embedded images ----

TEST(FindLastEOI, StartsAndEndsMustPairUp) {
    const TBytes start{0xFF, 0xD8, 0xFF, 0xC4};
    const TBytes end{0xFF, 0xD9};
    const TBytes filler(10, 0x11);
    TBytes two;
    for (int i = 0; i < 2; ++i) {
        Append(two, start);
        Append(two, filler);
        Append(two, end);
    }
    Append(two, filler);
    EXPECT_EQ(FindLastEOI(two, 0), 2 * 16);

    TBytes oneStartTwoEnds = start;
    Append(oneStartTwoEnds, end);
    Append(oneStartTwoEnds, filler);
    Append(oneStartTwoEnds, end);
    Append(oneStartTwoEnds, filler);
    EXPECT_EQ(FindLastEOI(oneStartTwoEnds, 0), -1);
    // From past the first end, one start is not seen: the later end stands alone.
    EXPECT_EQ(FindLastEOI(oneStartTwoEnds, 4), -1);
    EXPECT_EQ(FindLastEOI(filler, 0), 0);

    // A start that is not followed by a DHT segment is not counted.
    TBytes otherStart{0xFF, 0xD8, 0xFF, 0xDB};
    Append(otherStart, end);
    Append(otherStart, filler);
    EXPECT_EQ(FindLastEOI(otherStart, 0), -1);
    EXPECT_EQ(FindLastEOI(two, 1 << 30), 0);

    // Fill bytes may stand between a start and its DHT; an FF then a byte that is no marker code
    // is no start.
    TBytes filledStart{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC4};
    Append(filledStart, filler);
    Append(filledStart, end);
    Append(filledStart, filler);
    EXPECT_EQ(FindLastEOI(filledStart, 0), 6 + 10 + 2);
    EXPECT_EQ(FindLastEOI(WithByte(filledStart, 4, 0x00), 0), -1);

    // An end in the last two bytes is counted.
    TBytes endsAtTheEnd = start;
    Append(endsAtTheEnd, filler);
    Append(endsAtTheEnd, end);
    EXPECT_EQ(FindLastEOI(endsAtTheEnd, 0), static_cast<Int64>(endsAtTheEnd.size()));
}

// The count of starts and ends as written from the rule, over all the bytes from from.
Int64 ReferenceLastEOI(const TBytes& b, Int64 from) {
    const auto n = static_cast<Int64>(b.size());
    Int64 starts = 0;
    Int64 ends = 0;
    Int64 end = 0;
    for (Int64 p = std::max<Int64>(from, 0); p <= n - 2; ++p) {
        const auto at = [&b](Int64 i) { return b[static_cast<std::size_t>(i)]; };
        if (at(p) != 0xFF) {
            continue;
        }
        if (at(p + 1) == 0xD9) {
            ++ends;
            end = p + 2;
        } else if (at(p + 1) == 0xD8 && p < n - 4 && at(p + 2) == 0xFF) {
            Int64 q = p + 2;
            while (q + 2 < n && at(q + 1) == 0xFF) {
                ++q;
            }
            starts += at(q + 1) == 0xC4 ? 1 : 0;
        }
    }
    return starts == ends ? end : -1;
}

// Embedded images with fill bytes and end markers at random, fed a byte or a unit at a time:
// the count that goes on from where it stopped answers as the count from the start.
TEST(FindLastEOI, CountOnFromTheLastUnitGivesTheSameAsACountFromTheStart) {
    std::mt19937 random(23);
    for (int i = 0; i < 300; ++i) {
        TBytes file(50 + random() % 1500);
        const Byte values[] = {0xFF, 0xFF, 0xFF, 0xD8, 0xD9, 0xC4, 0x00, 0x11};
        for (auto& b : file) {
            b = values[random() % std::size(values)];
        }
        if (i % 5 == 0) { // a long run of fill bytes behind a start
            const std::size_t at = random() % (file.size() - 40);
            std::fill(file.begin() + static_cast<Int64>(at),
                      file.begin() + static_cast<Int64>(at + 30), 0xFF);
            file[at + 1] = 0xD8;
        }
        const Int64 from = i % 3 == 0 ? 0 : static_cast<Int64>(random() % 60);
        EXPECT_EQ(FindLastEOI(file, from), ReferenceLastEOI(file, from));
        for (const std::size_t unit : {std::size_t{1}, std::size_t{5}, std::size_t{512}}) {
            TLastEOIWalk walk;
            for (std::size_t length = unit; length < file.size() + unit; length += unit) {
                const TBytes prefix(
                    file.begin(), file.begin() + static_cast<Int64>(std::min(length, file.size())));
                ASSERT_EQ(walk.Walk(prefix, from), ReferenceLastEOI(prefix, from))
                    << "file " << i << " unit " << unit << " length " << length;
            }
        }
    }
}

// The scan's end test of a CR2 file: the walker's end, once its embedded images are complete.
Int64 Cr2End(const TOpenFileView& v) {
    TTiffWalker walker;
    walker.SetByteOrder(v.Bytes);
    TIFF_Record r;
    walker.ParseTIFF(v.Bytes, walker.ReadLong(v.Bytes, 4), static_cast<Cardinal>(v.Bytes.size()),
                     r);
    if (r.File_size == 0 || r.File_size == kTiffNoEnd) {
        return -1;
    }
    const Int64 last = FindLastEOI(v.Bytes, walker.ReadLong(v.Bytes, 12));
    return last < 1 ? -1 : std::max<Int64>(r.File_size, last);
}

TEST(FindLastEOI, CanonRawEndsWithItsLastEmbeddedImage) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto bytes = test::ReadFileBytes(test::TestDataDir() / "rawtran-doc/IMG_5952.CR2");
    // Whole, the file is complete; in units of 32 KiB it is complete with its last unit.
    EXPECT_EQ(Cr2End(TOpenFileView{"CR2", bytes, 1, 0, kByteOrderII}),
              static_cast<Int64>(bytes.size()));
    const auto r = FirstEndByUnits(bytes, Open("CR2", 32768, kByteOrderII), Cr2End, 2);
    EXPECT_EQ(r.End, static_cast<Int64>(bytes.size()));
    EXPECT_EQ(r.Units, (static_cast<Int64>(bytes.size()) + 32767) / 32768);
}

// ---- Trailer rules ----

// A CRW file: header, heap, a root directory of n entries at heap offset dir, and the
// directory's offset as the last four bytes.
TBytes CrwFile(Cardinal dir, Word n) {
    TBytes out{0x49, 0x49, 0x1A, 0x00, 0x00, 0x00};
    Append(out, Text("HEAPCCDR"));
    Append(out, {0x02, 0x00, 0x01, 0x00});
    out.resize(26 + dir, 0x33);
    out.push_back(static_cast<Byte>(n));
    out.push_back(static_cast<Byte>(n >> 8));
    out.resize(out.size() + 10u * n, 0x44);
    Append(out, Le32(dir));
    return out;
}

TEST(TrailerRules, CrwEndsWhereItsRootDirectoryPointerStands) {
    const auto crw = CrwFile(700, 3);
    const auto r = FirstEndByUnits(crw, Open("CRW", 512, kByteOrderII), FindCRWEnd, 2);
    EXPECT_EQ(r.End, static_cast<Int64>(crw.size()));
    EXPECT_EQ(r.Units, 2);
}

// An X3F file whose directory ("SECd", version, count n, entries, pointer) starts at dirPos.
TBytes X3fFile(std::size_t dirPos, Word n) {
    TBytes out = Text("FOVb");
    out.resize(dirPos, 0x22);
    Append(out, Text("SECd"));
    Append(out, {0, 0, 2, 0, static_cast<Byte>(n), 0, 0, 0});
    out.resize(out.size() + 12u * n, 0x66);
    Append(out, Le32(static_cast<Cardinal>(dirPos)));
    return out;
}

TEST(TrailerRules, X3fEndsAfterItsDirectory) {
    const auto x3f = X3fFile(560, 2);
    const auto r = FirstEndByUnits(x3f, Open("X3F", 512, kByteOrderII), FindX3FEnd, 2);
    EXPECT_EQ(r.End, static_cast<Int64>(x3f.size()));
    EXPECT_EQ(r.Units, 2);

    // A directory that runs on into the next unit gives an end beyond the collected bytes.
    const auto longer = X3fFile(1000, 10);
    const auto r2 = FirstEndByUnits(longer, Open("X3F", 512, kByteOrderII), FindX3FEnd, 2);
    EXPECT_EQ(r2.End, static_cast<Int64>(longer.size()));
    EXPECT_EQ(r2.Units, 2);
    EXPECT_GT(r2.End, 1024);
}

TEST(TrailerRules, PngEndSplitBetweenUnitsIsFound) {
    TBytes png{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    png.resize(504, 0x77);
    Append(png, Be32(0));
    Append(png, Text("IEND"));
    Append(png, Be32(0xAE426082));
    const auto r = FirstEndByUnits(png, Open("PNG", 512), FindPNGEnd);
    EXPECT_EQ(r.End, 516);
    EXPECT_EQ(r.Units, 2);
}

TEST(TrailerRules, RealFilesEndWhereTheyEnd) {
    PIXMEND_REQUIRE_TESTDATA();
    struct TRule {
        std::string Path;
        std::string Type;
        Word Order;
        Int64 (*Rule)(const TOpenFileView&);
    };
    const std::vector<TRule> files{
        {"digicam/Canon/PowerShot S40/CRW_0101.CRW", "CRW", kByteOrderII, FindCRWEnd},
        {"exiftool/t/images/Sigma.x3f", "X3F", kByteOrderII, FindX3FEnd},
        {"exiftool/t/images/SigmaDP2.x3f", "X3F", kByteOrderII, FindX3FEnd},
        {"exiftool/t/images/PNG.png", "PNG", kByteOrderMM, FindPNGEnd},
        {"pngsuite/basn0g01.png", "PNG", kByteOrderMM, FindPNGEnd},
        {"pngsuite/basn2c08.png", "PNG", kByteOrderMM, FindPNGEnd},
        {"pngsuite/s01i3p01.png", "PNG", kByteOrderMM, FindPNGEnd},
    };
    for (const auto& f : files) {
        const auto bytes = test::ReadFileBytes(test::TestDataDir() / f.Path);
        for (const Cardinal c : {512u, 4096u, 32768u}) {
            const auto r = FirstEndByUnits(bytes, Open(f.Type, c, f.Order), f.Rule, 2);
            const auto units = std::max<Int64>(2, (static_cast<Int64>(bytes.size()) + c - 1) / c);
            if (units * c - c >= static_cast<Int64>(bytes.size())) {
                continue; // the file fits in its first unit, which has no end test
            }
            EXPECT_EQ(r.End, static_cast<Int64>(bytes.size())) << f.Path << " C=" << c;
            EXPECT_EQ(r.Units, units) << f.Path << " C=" << c;
        }
    }
}

// ---- GIF block walk ----

// A GIF89a with a global and a local colour table, a graphic control extension and one image.
TBytes SmallGif() {
    TBytes out = Text("GIF89a");
    Append(out, {4, 0, 4, 0, 0x81, 0, 0});                   // screen, global table of 12 bytes
    out.resize(out.size() + 12, 0x10);                       // global colour table
    Append(out, {0x21, 0xF9, 4, 1, 2, 3, 4, 0});             // graphic control extension
    Append(out, {0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0x80});       // image descriptor, local table of 6
    out.resize(out.size() + 6, 0x20);                        // local colour table
    Append(out, {2, 3, 0xAA, 0xBB, 0xCC, 2, 0x11, 0x22, 0}); // LZW size, two sub-blocks
    out.push_back(0x3B);
    return out;
}

struct TGifCase {
    std::string Name;
    TBytes Bytes;
    Integer Code;
    Cardinal End;
};

void PrintTo(const TGifCase& c, std::ostream* os) {
    *os << c.Name;
}

class FindGIFEndTest : public ::testing::TestWithParam<TGifCase> {};

TEST_P(FindGIFEndTest, WalksTheBlocks) {
    const auto& c = GetParam();
    Cardinal end = 12345;
    EXPECT_EQ(FindGIFEnd(c.Bytes, end), c.Code);
    EXPECT_EQ(end, c.End);
}

TBytes Cut(TBytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

TBytes GifPadded() {
    TBytes b = SmallGif();
    b.resize(b.size() + 100, 0);
    return b;
}

const std::size_t kGifSize = SmallGif().size();
const std::size_t kImageData = kGifSize - 10;  // inside the image's sub-blocks
const std::size_t kExtension = 6 + 7 + 12 + 4; // inside the extension's sub-block

INSTANTIATE_TEST_SUITE_P(
    Gifs, FindGIFEndTest,
    ::testing::Values(
        TGifCase{"Complete", SmallGif(), kEndFound, Cardinal(kGifSize)},
        TGifCase{"BytesAfterTheTrailer", GifPadded(), kEndFound, Cardinal(kGifSize)},
        TGifCase{"NineteenBytes", Cut(SmallGif(), 19), kGifTooShort, 0},
        TGifCase{"Gif88a", WithByte(SmallGif(), 4, '8'), kGifBadSignature, 0},
        TGifCase{"CutInsideImage", Cut(SmallGif(), kImageData), kGifImageDataCut, 0},
        TGifCase{"CutInsideExtension", Cut(SmallGif(), kExtension), kGifExtensionCut, 0},
        TGifCase{"UnknownBlock", WithByte(SmallGif(), 6 + 7 + 12, 0x99), kGifUnknownBlock, 0},
        TGifCase{"NoTrailerYet", Cut(SmallGif(), kGifSize - 1), kEndNeedMoreData, 0}),
    [](const ::testing::TestParamInfo<TGifCase>& p) { return p.param.Name; });

TEST(FindGIFEnd, RealGifEndsAtItsTrailer) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto bytes = test::ReadFileBytes(test::TestDataDir() / "exiftool/t/images/GIF.gif");
    const auto r = FirstEndByUnits(bytes, Open("GIF", 512), [](const TOpenFileView& v) {
        Cardinal end = 0;
        return FindGIFEnd(v.Bytes, end) == kEndFound ? Int64{end} : -1;
    });
    EXPECT_EQ(r.End, static_cast<Int64>(bytes.size()));
}

// The block walk as written from the format's rules, one call over all the bytes.
Integer ReferenceGifEnd(const TBytes& b, Cardinal& end) {
    end = 0;
    const auto n = static_cast<Int64>(b.size());
    if (n < 20) {
        return kGifTooShort;
    }
    if (std::string(b.begin(), b.begin() + 6) != "GIF87a" &&
        std::string(b.begin(), b.begin() + 6) != "GIF89a") {
        return kGifBadSignature;
    }
    const auto table = [](Byte flags) { return 3 * (Int64{2} << (flags & 7)); };
    Int64 p = 13 + ((b[10] & 0x80) != 0 ? table(b[10]) : 0);
    const auto subBlocks = [&b, n](Int64& q) {
        while (q < n && b[static_cast<std::size_t>(q)] != 0) {
            q += b[static_cast<std::size_t>(q)] + 1;
        }
        return q++ < n;
    };
    while (p < n) {
        const Byte block = b[static_cast<std::size_t>(p)];
        if (block == 0x21) {
            p += 2;
            if (!subBlocks(p)) {
                return kGifExtensionCut;
            }
        } else if (block == 0x2C) {
            if (p + 9 >= n) {
                return kGifImageDataCut;
            }
            const Byte flags = b[static_cast<std::size_t>(p + 9)];
            p += 10 + ((flags & 0x80) != 0 ? table(flags) : 0) + 1;
            if (!subBlocks(p)) {
                return kGifImageDataCut;
            }
        } else if (block == 0x3B) {
            end = static_cast<Cardinal>(p + 1);
            return kEndFound;
        } else {
            return kGifUnknownBlock;
        }
    }
    return kEndNeedMoreData;
}

TEST(FindGIFEnd, WalkOnFromTheLastUnitGivesTheSameAsAWalkFromTheStart) {
    std::vector<TBytes> files{SmallGif(), GifPadded(), test::MakeGifBytes(3000, true),
                              test::MakeGifBytes(3000, false)};
    std::mt19937 random(5);
    for (int i = 0; i < 150; ++i) {
        TBytes damaged = files[static_cast<std::size_t>(i) % 3];
        for (int k = 0; k < 1 + i % 4; ++k) {
            const Byte values[] = {0, 1, 0x21, 0x2C, 0x3B, 0x80, 0xFF, static_cast<Byte>(random())};
            damaged[random() % damaged.size()] = values[random() % std::size(values)];
        }
        files.push_back(damaged);
    }
    for (const auto& file : files) {
        for (const std::size_t unit : {std::size_t{1}, std::size_t{7}, std::size_t{512}}) {
            TGifEndWalk walk;
            for (std::size_t length = unit; length < file.size() + unit; length += unit) {
                const TBytes prefix(
                    file.begin(), file.begin() + static_cast<Int64>(std::min(length, file.size())));
                Cardinal end = 1;
                Cardinal expectedEnd = 2;
                ASSERT_EQ(walk.Walk(prefix, end), ReferenceGifEnd(prefix, expectedEnd))
                    << "unit " << unit << " length " << length;
                ASSERT_EQ(end, expectedEnd);
            }
        }
    }
}

// ---- Movie atom walk ----

TBytes AtomOf(std::string_view type, Cardinal size) {
    TBytes out = Be32(size);
    Append(out, Text(type));
    out.resize(size < 8 ? 8 : size, 0x5A);
    return out;
}

TBytes Movie(std::initializer_list<std::pair<std::string_view, Cardinal>> atoms) {
    TBytes out;
    for (const auto& [type, size] : atoms) {
        Append(out, AtomOf(type, size));
    }
    return out;
}

TBytes Ftyp(std::string_view brand) {
    TBytes out = Be32(20);
    Append(out, Text("ftyp"));
    Append(out, Text(brand));
    out.resize(20, 0);
    return out;
}

struct TMovieCase {
    std::string Name;
    TBytes Bytes;
    Int64 Limit;
    Integer Code;
    Cardinal End;
};

void PrintTo(const TMovieCase& c, std::ostream* os) {
    *os << c.Name;
}

class FindMovieEndTest : public ::testing::TestWithParam<TMovieCase> {};

TEST_P(FindMovieEndTest, WalksTheTopLevelAtoms) {
    const auto& c = GetParam();
    Cardinal end = 0;
    EXPECT_EQ(FindMovieEnd(c.Bytes, c.Limit, end), c.Code);
    if (c.Code != kEndNeedMoreData) {
        EXPECT_EQ(end, c.End);
    }
}

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& part : parts) {
        Append(out, part);
    }
    return out;
}

constexpr Int64 kLimit = 30 << 20;

INSTANTIATE_TEST_SUITE_P(
    Movies, FindMovieEndTest,
    ::testing::Values(
        TMovieCase{"MoovAndMdatEndAtTheData",
                   Concat({Ftyp("qt  "), Movie({{"moov", 100}, {"mdat", 300}})}), kLimit, kEndFound,
                   420},
        TMovieCase{"NoMoovYet", Concat({Ftyp("qt  "), Movie({{"mdat", 300}})}), kLimit,
                   kEndNeedMoreData, 0},
        TMovieCase{"AtomRunsPastTheData",
                   Cut(Concat({Ftyp("qt  "), Movie({{"moov", 100}, {"mdat", 300}})}), 400), kLimit,
                   kEndNeedMoreData, 0},
        TMovieCase{"SecondFtypStartsAnotherFile",
                   Concat({Ftyp("mp42"), Movie({{"mdat", 300}}), Ftyp("mp42")}), kLimit, kEndFound,
                   320},
        TMovieCase{"LineFeedClosesA3gp",
                   Concat({Ftyp("3gp4"), Movie({{"mdat", 100}}), TBytes{0x0A, 0x00}}), kLimit,
                   kEndFound, 121},
        TMovieCase{"LineFeedInAnotherBrandIsAnAtom",
                   Concat({Ftyp("mp42"), Movie({{"mdat", 100}}), TBytes{0x0A, 0x00}}), kLimit,
                   kEndNeedMoreData, 0},
        TMovieCase{"SecondMoov", Concat({Ftyp("qt  "), Movie({{"moov", 100}, {"moov", 50}})}),
                   kLimit, kEndFound, 120},
        TMovieCase{"SecondFreeOnA512Boundary",
                   Concat({Ftyp("qt  "), Movie({{"free", 492}, {"free", 30}, {"mdat", 8}})}),
                   kLimit, kEndFound, 512},
        TMovieCase{
            "SecondSkipOffTheBoundaryIsPassed",
            Concat({Ftyp("qt  "), Movie({{"skip", 100}, {"skip", 30}, {"moov", 8}, {"mdat", 8}})}),
            kLimit, kEndFound, 166},
        TMovieCase{"UnknownAtom", Concat({Ftyp("qt  "), Movie({{"moov", 100}, {"junk", 50}})}),
                   kLimit, kEndFound, 120},
        TMovieCase{"KnownSideAtomsArePassed",
                   Concat({Movie({{"wide", 8}, {"udta", 20}, {"uuid", 30}, {"PICT", 12}})}), kLimit,
                   kEndNeedMoreData, 0},
        TMovieCase{"AtomSmallerThanItsHeader", Concat({Ftyp("qt  "), Movie({{"moov", 4}})}), kLimit,
                   kEndFound, 20},
        TMovieCase{"SizeLimitReached", Concat({Ftyp("qt  "), Movie({{"mdat", 1000}})}), 1000,
                   kMovieSizeLimit, 1020},
        TMovieCase{"HugeAtomSizeDoesNotWrap",
                   Concat({Ftyp("qt  "), Be32(0xFFFFFFF8), Text("mdat"), TBytes(100, 0)}), kLimit,
                   kEndNeedMoreData, 0}),
    [](const ::testing::TestParamInfo<TMovieCase>& p) { return p.param.Name; });

TEST(FindMovieEnd, RealMoviesEndWhereTheyEnd) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto rule = [](const TOpenFileView& v) {
        Cardinal end = 0;
        return FindMovieEnd(v.Bytes, kLimit, end) == kEndFound ? Int64{end} : -1;
    };
    for (const auto* path :
         {"filetype/fixture.3gp", "filetype/fixture2.3gp", "filetype/fixture.mov",
          "filetype/fixture-mjpeg.mov", "exiftool/t/images/QuickTime.mov"}) {
        const auto bytes = test::ReadFileBytes(test::TestDataDir() / path);
        for (const Cardinal c : {4096u, 32768u}) {
            EXPECT_EQ(FirstEndByUnits(bytes, Open("MOV", c), rule).End,
                      static_cast<Int64>(bytes.size()))
                << path << " C=" << c;
        }
    }
    // The head of a movie without its media data never ends.
    const auto head = test::ReadFileBytes(test::TestDataDir() / "filetype/fixture-moov.mov");
    EXPECT_EQ(FirstEndByUnits(head, Open("MOV", 512), rule).End, -1);
}

// The atom walk as written from the format's rules, one call over all the bytes from the start.
Integer ReferenceMovieEnd(const TBytes& b, Int64 limit, Cardinal& end) {
    const auto n = static_cast<Int64>(b.size());
    const auto text = [&b](Int64 at) { return std::string(b.begin() + at, b.begin() + at + 4); };
    std::map<std::string, bool> seen;
    bool is3gp = false;
    for (Int64 p = 0; p <= n;) {
        if (p >= limit) {
            end = static_cast<Cardinal>(p);
            return kMovieSizeLimit;
        }
        if (p == n) {
            if (seen["moov"] && seen["mdat"]) {
                end = static_cast<Cardinal>(p);
                return kEndFound;
            }
            return kEndNeedMoreData;
        }
        if (b[static_cast<std::size_t>(p)] == 0x0A && is3gp) {
            end = static_cast<Cardinal>(p + 1);
            return kEndFound;
        }
        if (p + 8 > n) {
            return kEndNeedMoreData;
        }
        const Int64 size = (Int64{b[static_cast<std::size_t>(p)]} << 24) |
                           (b[static_cast<std::size_t>(p + 1)] << 16) |
                           (b[static_cast<std::size_t>(p + 2)] << 8) |
                           b[static_cast<std::size_t>(p + 3)];
        const std::string type = text(p + 4);
        bool ends = size < 8;
        if (!ends && type == "ftyp") {
            if (p == 0 && n >= 11) {
                is3gp = std::string(b.begin() + 8, b.begin() + 11) == "3gp";
            }
            ends = p != 0;
        } else if (!ends && (type == "moov" || type == "mdat" || type == "pnot")) {
            ends = std::exchange(seen[type], true);
        } else if (!ends && (type == "free" || type == "skip")) {
            ends = std::exchange(seen[type], true) && p % 512 == 0;
        } else if (!ends) {
            ends = type != "udta" && type != "uuid" && type != "PICT" && type != "wide";
        }
        if (ends) {
            end = static_cast<Cardinal>(p);
            return kEndFound;
        }
        p += size;
    }
    return kEndNeedMoreData;
}

// Movies of many atoms, damaged at random, fed a few bytes or a unit at a time: the walk that
// goes on from its last whole atom answers as the walk from the start.
TEST(FindMovieEnd, WalkOnFromTheLastAtomGivesTheSameAsAWalkFromTheStart) {
    std::mt19937 random(11);
    const std::string_view types[] = {"moov", "mdat", "free", "skip", "pnot", "udta",
                                      "uuid", "PICT", "wide", "ftyp", "junk"};
    std::vector<TBytes> files;
    for (int i = 0; i < 200; ++i) {
        TBytes file = Ftyp(i % 3 == 0 ? "3gp4" : i % 3 == 1 ? "qt  " : "mp42");
        const int atoms = 1 + static_cast<int>(random() % 12);
        for (int k = 0; k < atoms; ++k) {
            const auto type = types[random() % (k == atoms - 1 ? std::size(types) : 9)];
            Append(file, AtomOf(type, 8 + static_cast<Cardinal>(random() % 700)));
        }
        for (int k = 0; k < i % 4; ++k) {
            const Byte values[] = {0, 0x0A, 0xFF, static_cast<Byte>(random())};
            file[random() % file.size()] = values[random() % std::size(values)];
        }
        files.push_back(file);
    }
    for (const auto& file : files) {
        for (const std::size_t unit : {std::size_t{1}, std::size_t{7}, std::size_t{512}}) {
            const Int64 limit = unit == 7 ? 900 : kLimit;
            TMovieEndWalk walk;
            for (std::size_t length = unit; length < file.size() + unit; length += unit) {
                const TBytes prefix(
                    file.begin(), file.begin() + static_cast<Int64>(std::min(length, file.size())));
                Cardinal end = 1;
                Cardinal expectedEnd = 1;
                const Integer expected = ReferenceMovieEnd(prefix, limit, expectedEnd);
                ASSERT_EQ(walk.Walk(prefix, limit, end), expected)
                    << "unit " << unit << " length " << length;
                ASSERT_EQ(end, expectedEnd);
                Cardinal fresh = 1;
                ASSERT_EQ(FindMovieEnd(prefix, limit, fresh), expected);
                if (expected != kEndNeedMoreData) {
                    break; // the scan closes the file
                }
            }
        }
    }
}

// ---- Continuation tests ----

TEST(HasJPEGEOI, EndOfTheOpenJpegInTheUnitsFirstBytes) {
    const TBytes collected(512, 0x12);
    TBytes collectedFF = collected;
    collectedFF.back() = 0xFF;
    TBytes unit(512, 0x00);
    auto open = Open("JPG", 512);
    open.Bytes = collected;
    EXPECT_FALSE(HasJPEGEOI(unit, open));

    unit[42] = 0xFF;
    unit[43] = 0xD9;
    EXPECT_TRUE(HasJPEGEOI(unit, open));
    auto video = open;
    video.FileType = "MOV";
    EXPECT_FALSE(HasJPEGEOI(unit, video));

    unit[42] = 0x00;
    unit[44] = 0xD9;
    unit[43] = 0xFF;
    EXPECT_FALSE(HasJPEGEOI(unit, open)); // the pair starts at 43

    unit[0] = 0xD9;
    EXPECT_FALSE(HasJPEGEOI(unit, open));
    open.Bytes = collectedFF;
    EXPECT_TRUE(HasJPEGEOI(unit, open)); // FF ends the collected bytes, D9 starts the unit
}

TEST(HasJPEGEOI, FillBytesBeforeTheEnd) {
    auto open = Open("JPG", 512);
    TBytes collected(512, 0x12);
    open.Bytes = collected;
    TBytes unit(512, 0x00);
    unit[0] = 0xFF;
    unit[1] = 0xFF;
    unit[2] = 0xD9;
    EXPECT_TRUE(HasJPEGEOI(unit, open));
    collected[510] = 0xFF;
    collected[511] = 0xFF;
    unit[0] = 0xD9;
    EXPECT_TRUE(HasJPEGEOI(unit, open)); // FF FF end the collected bytes, D9 starts the unit
    EXPECT_FALSE(HasJPEGEOI(TBytes(512, 0xFF), Open("JPG", 512)));
}

TEST(IsAVI1Frame, MotionJpegApp0) {
    TBytes frame{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    Append(frame, Text("AVI1"));
    EXPECT_TRUE(IsAVI1Frame(frame));
    EXPECT_FALSE(IsAVI1Frame(WithByte(frame, 9, '2')));
    EXPECT_FALSE(IsAVI1Frame(WithByte(frame, 3, 0xE1)));
    EXPECT_FALSE(IsAVI1Frame(Cut(frame, 9)));
}

// A Kodak JPEG head of n bytes: SOI, APP1 naming the maker, optionally an APP2, and an APP9
// whose length runs past the collected bytes by overrun bytes.
TBytes KodakHead(std::size_t n, bool app2, Int64 overrun, std::size_t fill = 0) {
    TBytes out{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x20};
    Append(out, Text(std::string_view("Exif\0\0EASTMAN KODAK COMPANY", 27)));
    out.resize(4 + 0x20, 0);
    if (app2) {
        Append(out, {0xFF, 0xE2, 0x00, 0x10});
        out.resize(out.size() + 14, 0);
    }
    out.insert(out.end(), fill, 0xFF);
    const Int64 length = static_cast<Int64>(n) + overrun - static_cast<Int64>(out.size()) - 2;
    Append(out, {0xFF, 0xE9, static_cast<Byte>(length >> 8), static_cast<Byte>(length)});
    out.resize(n, 0x31);
    return out;
}

TEST(HasKodakTrailer, App9AfterApp2RunningTwoBytesPastTheData) {
    EXPECT_TRUE(HasKodakTrailer(KodakHead(1024, true, 2)));
    EXPECT_TRUE(HasKodakTrailer(KodakHead(4096, true, 2)));
    EXPECT_FALSE(HasKodakTrailer(KodakHead(1024, false, 2)));
    EXPECT_TRUE(HasKodakTrailer(KodakHead(1024, true, 2, 5)));
    EXPECT_FALSE(HasKodakTrailer(WithByte(KodakHead(1024, true, 2, 5), 36 + 18 + 4, 0x00)));
    EXPECT_FALSE(HasKodakTrailer(KodakHead(1024, true, 1)));
    EXPECT_FALSE(HasKodakTrailer(KodakHead(1024, true, 3)));
    EXPECT_FALSE(HasKodakTrailer(Cut(KodakHead(1024, true, 2), 1023)));
    auto otherMaker = KodakHead(1024, true, 2);
    otherMaker[14] = 'X';
    EXPECT_FALSE(HasKodakTrailer(otherMaker));
}

// A unit that starts a JPEG frame of the given size.
TBytes Frame(Word width, Word height, std::size_t fill = 0) {
    TBytes out = JpegSegments({{0xE0, 14}, {0xDB, 65}, {0xC0, 15}});
    out = WithFill(out, out.size() - 19, fill);
    const std::size_t sof = out.size() - 19;
    out[sof + 5] = static_cast<Byte>(height >> 8);
    out[sof + 6] = static_cast<Byte>(height);
    out[sof + 7] = static_cast<Byte>(width >> 8);
    out[sof + 8] = static_cast<Byte>(width);
    out.resize(512, 0);
    return out;
}

TEST(IsVideoFrameSize, SmallFramesContinueAnOpenVideo) {
    const auto mov = Open("MOV", 512);
    EXPECT_TRUE(IsVideoFrameSize(Frame(640, 480), mov));
    EXPECT_TRUE(IsVideoFrameSize(Frame(720, 576), mov));
    EXPECT_FALSE(IsVideoFrameSize(Frame(1280, 720), mov));
    EXPECT_TRUE(IsVideoFrameSize(Frame(640, 480, 4), mov));
    EXPECT_FALSE(IsVideoFrameSize(Frame(1280, 720, 4), mov));
    const TBytes fillThenNoCode = WithByte(Frame(640, 480, 4), 2 + 18 + 69 + 4, 0x00);
    EXPECT_FALSE(IsVideoFrameSize(fillThenNoCode, mov));
    EXPECT_FALSE(IsVideoFrameSize(Frame(640, 480), Open("JPG", 512)));
    EXPECT_FALSE(IsVideoFrameSize(Frame(640, 480), Open("AVI", 512)));
    EXPECT_FALSE(IsVideoFrameSize(Cut(Frame(640, 480), 95), mov)); // frame header past the unit
}

} // namespace
} // namespace pixmend
