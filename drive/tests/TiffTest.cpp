// Tests of the TIFF structure walker: ends, camera types, image sizes and hostile structures.
#include "drive/Tiff.h"

#include "base/tests/support/TestData.h"
#include "drive/tests/support/FormatBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using test::TTiffBuilder;
using test::TTiffEntry;

constexpr Word kByte = 1;
constexpr Word kAscii = 2;
constexpr Word kShort = 3;
constexpr Word kLong = 4;

constexpr Word kWidth = 256;
constexpr Word kHeight = 257;
constexpr Word kMake = 271;
constexpr Word kModel = 272;
constexpr Word kStripOffsets = 273;
constexpr Word kStripByteCounts = 279;
constexpr Word kSubIfds = 330;
constexpr Word kExifIfd = 34665;
constexpr Word kGpsIfd = 34853;
constexpr Word kDngVersion = 50706;

// Walks the file from the IFD named in its header, as the lost-file scan does.
TIFF_Record Walk(const std::vector<Byte>& file, Int64 size = -1) {
    TTiffWalker walker;
    walker.SetByteOrder(file);
    TIFF_Record record;
    record.Make = "stale";
    record.File_size = 1;
    walker.ParseTIFF(file, walker.ReadLong(file, 4),
                     static_cast<Cardinal>(size < 0 ? static_cast<Int64>(file.size()) : size),
                     record);
    return record;
}

void ExpectMeasured(const TIFF_Record& r, Cardinal size, Integer width, Integer height) {
    EXPECT_EQ(r.File_size, size);
    EXPECT_EQ(r.Max_Width, width);
    EXPECT_EQ(r.Max_Height, height);
}

void ExpectNoResult(const TIFF_Record& r) {
    EXPECT_EQ(r.File_size, kTiffNoEnd);
    EXPECT_EQ(r.File_type, "TIF");
    EXPECT_EQ(r.Make, "");
    EXPECT_EQ(r.Max_Width, 0);
    EXPECT_EQ(r.Max_Height, 0);
}

// n entries of an unknown tag with a short value.
std::vector<TTiffEntry> Filler(std::size_t n) {
    return std::vector<TTiffEntry>(n, TTiffEntry{65000, kShort, 1, 7});
}

class TiffByteOrderTest : public ::testing::TestWithParam<bool> {};

TEST_P(TiffByteOrderTest, OneStripEndsAtTheLaterOfStripAndIfd) {
    // Strip after the IFD: the strip's end is the file's end.
    TTiffBuilder after(GetParam());
    after.Ifd(8, {{kWidth, kShort, 1, 64},
                  {kHeight, kLong, 1, 48},
                  {kStripOffsets, kLong, 1, 200},
                  {kStripByteCounts, kShort, 1, 300}});
    after.Resize(600);
    const auto a = Walk(after.Bytes());
    ExpectMeasured(a, 500, 64, 48);
    EXPECT_EQ(a.File_type, "TIF");

    // Strip before the IFD: the end of the next-IFD field is the file's end.
    TTiffBuilder before(GetParam(), 300);
    const Cardinal ifdEnd =
        before.Ifd(300, {{kStripOffsets, kLong, 1, 8}, {kStripByteCounts, kLong, 1, 100}});
    before.Resize(ifdEnd + 50);
    EXPECT_EQ(Walk(before.Bytes()).File_size, ifdEnd);
}

INSTANTIATE_TEST_SUITE_P(Orders, TiffByteOrderTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "LittleEndian" : "BigEndian";
                         });

TEST(TiffWalker, ByteOrderWordAndReads) {
    TTiffWalker walker;
    const std::vector<Byte> bytes{0x49, 0x49, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(walker.ReadWord(bytes, 2), 0x3412); // big-endian before the first SetByteOrder
    EXPECT_EQ(walker.SetByteOrder(bytes), kByteOrderII);
    EXPECT_EQ(walker.ReadWord(bytes, 2), 0x1234);
    EXPECT_EQ(walker.ReadLong(bytes, 2), 0x56781234u);
    EXPECT_EQ(walker.SetByteOrder(std::vector<Byte>{0x49, 0x4D}), kByteOrderMM);
    EXPECT_EQ(walker.ReadLong(bytes, 2), 0x34127856u);
}

TEST(TiffWalker, EntryCountLimits) {
    for (const std::size_t n : {512u, 513u}) {
        TTiffBuilder t;
        t.Resize(t.Ifd(8, Filler(n)));
        const auto r = Walk(t.Bytes());
        EXPECT_EQ(r.File_size == kTiffNoEnd, n > 512) << n;
    }
    for (const std::size_t n : {256u, 257u}) {
        TTiffBuilder t;
        const Cardinal ifdEnd = t.Ifd(8, {{kExifIfd, kLong, 1, 100}});
        const Cardinal exifEnd = t.Ifd(100, Filler(n));
        t.Resize(exifEnd);
        const auto r = Walk(t.Bytes());
        EXPECT_EQ(r.File_size, n > 256 ? kTiffNoEnd : exifEnd) << n;
        EXPECT_GT(exifEnd, ifdEnd);
    }
}

TEST(TiffWalker, EachEntryNeedsFourBytesAfterIt) {
    TTiffBuilder t;
    const Cardinal end = t.Ifd(8, {{kWidth, kShort, 1, 10}});
    t.Resize(end);
    EXPECT_EQ(Walk(t.Bytes()).File_size, end);
    ExpectNoResult(Walk(t.Bytes(), end - 1));
}

TEST(TiffWalker, NextIfdChain) {
    TTiffBuilder t;
    const Cardinal first = t.Ifd(8, {{kWidth, kShort, 1, 10}}, 40);
    const Cardinal second = t.Ifd(40, {{kWidth, kShort, 1, 20}, {kHeight, kShort, 1, 5}});
    t.Resize(second);
    ExpectMeasured(Walk(t.Bytes()), second, 20, 5);

    // A next-IFD offset at the size gives no result.
    TTiffBuilder atSize;
    const Cardinal end = atSize.Ifd(8, {{kWidth, kShort, 1, 10}}, first + 10);
    atSize.Resize(first + 10);
    EXPECT_EQ(end, first);
    ExpectNoResult(Walk(atSize.Bytes()));
}

// Make, Model and DNGVersion decide the type; a zero-entry IFD at 12 lets KODAK files walk on.
struct TTypeCase {
    std::string Name;
    std::string Make;   // stored at 300 with its NUL; empty: no Make entry
    Cardinal MakeCount; // 0: the text's length + 1
    std::string Model;  // stored at 340; empty: no Model entry
    bool Dng;
    std::string Type;
    std::string ExpectedMake;
};

void PrintTo(const TTypeCase& c, std::ostream* os) {
    *os << c.Name;
}

class TiffTypeTest : public ::testing::TestWithParam<TTypeCase> {};

TEST_P(TiffTypeTest, TypeFollowsMakeModelAndDngVersion) {
    const auto& c = GetParam();
    TTiffBuilder t(true, 20);
    std::vector<TTiffEntry> entries{{kWidth, kShort, 1, 10}, {kHeight, kShort, 1, 10}};
    if (!c.Make.empty()) {
        t.PutText(300, c.Make);
        const Cardinal count = c.MakeCount != 0 ? c.MakeCount : Cardinal(c.Make.size() + 1);
        entries.push_back({kMake, kAscii, count, 300});
    }
    if (!c.Model.empty()) {
        t.PutText(340, c.Model);
        entries.push_back({kModel, kAscii, Cardinal(c.Model.size() + 1), 340});
    }
    if (c.Dng) {
        entries.push_back({kDngVersion, kByte, 4, 0x01040000});
    }
    t.Ifd(20, entries);
    t.Resize(400);
    const auto r = Walk(t.Bytes());
    EXPECT_EQ(r.File_type, c.Type);
    EXPECT_EQ(r.Make, c.ExpectedMake);
    EXPECT_LE(r.File_size, 400u);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, TiffTypeTest,
    ::testing::Values(
        TTypeCase{"Canon", "Canon", 0, "", false, "CR2", "Canon"},
        TTypeCase{"Nikon", "NIKON CORPORATION", 0, "", false, "NEF", "NIKON CORPORATION"},
        TTypeCase{"SonyFourLetters", "SONY", 0, "", false, "SRF", "SONY"},
        TTypeCase{"SonyWithBlank", "Sony Corp", 0, "", false, "SRF", "Sony Corp"},
        TTypeCase{"SonyFifthLetterIsNoSony", "SONYX", 0, "", false, "TIF", "SONYX"},
        TTypeCase{"Pentax", "PENTAX Corporation", 0, "", false, "PEF", "PENTAX Corporation"},
        TTypeCase{"Olympus", "OLYMPUS IMAGING CORP.", 0, "", false, "ORF", "OLYMPUS IMAGING CORP."},
        TTypeCase{"EastmanKodak", "EASTMAN KODAK COMPANY", 0, "", false, "K25",
                  "EASTMAN KODAK COMPANY"},
        TTypeCase{"Kodak", "KODAK", 0, "", false, "DCR", "KODAK"},
        TTypeCase{"Fujifilm", "FUJIFILM", 0, "", false, "TIF", "FUJIFILM"},
        TTypeCase{"MakeOfFourBytesIsNotRead", "Can", 0, "", false, "TIF", ""},
        TTypeCase{"MakeKeepsAllButTheLastByte", "NIKON\0\0", 8, "", false, "NEF",
                  std::string("NIKON\0\0", 7)},
        TTypeCase{"SonyDslrModelIsArw", "SONY", 0, "DSLR-A100", false, "ARW", "SONY"},
        TTypeCase{"SonyDslrModelAnyCase", "SONY", 0, "dslr-a", false, "ARW", "SONY"},
        TTypeCase{"SonyOtherModel", "SONY", 0, "ZV-E10", false, "SRF", "SONY"},
        TTypeCase{"DslrModelWithoutSony", "Canon", 0, "DSLR-A100", false, "CR2", "Canon"},
        TTypeCase{"DngWhateverTheMake", "Canon", 0, "", true, "DNG", "Canon"},
        TTypeCase{"DngWithoutMake", "", 0, "", true, "DNG", ""}),
    [](const ::testing::TestParamInfo<TTypeCase>& p) { return p.param.Name; });

TEST(TiffWalker, SonyDslrModelSetsTheEndToWidthTimesHeight) {
    TTiffBuilder t;
    t.PutText(300, "SONY");
    t.PutText(320, "DSLR-A100");
    t.Ifd(8, {{kWidth, kShort, 1, 100},
              {kHeight, kShort, 1, 50},
              {kMake, kAscii, 5, 300},
              {kModel, kAscii, 10, 320}});
    t.Resize(6000);
    EXPECT_EQ(Walk(t.Bytes()).File_size, 5000u);

    // Its sub-IFDs first raise the end to four fifths of W x H as read so far.
    TTiffBuilder sub;
    sub.PutText(300, "SONY");
    sub.PutText(320, "DSLR-A100");
    sub.Ifd(8, {{kMake, kAscii, 5, 300},
                {kModel, kAscii, 10, 320},
                {kWidth, kShort, 1, 100},
                {kHeight, kShort, 1, 50},
                {kSubIfds, kLong, 1, 400}});
    sub.Ifd(400, {});
    sub.Resize(6000);
    const auto r = Walk(sub.Bytes());
    EXPECT_EQ(r.File_type, "ARW");
    EXPECT_EQ(r.File_size, 4000u);
}

TEST(TiffWalker, PentaxDngWithOddEndGrowsByOne) {
    const auto pentaxDng = [](const std::string& make) {
        TTiffBuilder t;
        t.PutText(300, make);
        t.Ifd(8, {{kMake, kAscii, Cardinal(make.size() + 1), 300},
                  {kDngVersion, kByte, 4, 0x01040000},
                  {kStripOffsets, kLong, 1, 320},
                  {kStripByteCounts, kLong, 1, 101}});
        t.Resize(422);
        return t.Bytes();
    };
    EXPECT_EQ(Walk(pentaxDng("pentax")).File_size, 422u);
    EXPECT_EQ(Walk(pentaxDng("Canon")).File_size, 421u);
    ExpectNoResult(Walk(pentaxDng("PENTAX"), 421));
}

TEST(TiffWalker, KodakNeedsAWalkableIfdAtTwelve) {
    TTiffBuilder t(true, 20);
    t.PutText(300, "KODAK");
    t.Ifd(20, {{kMake, kAscii, 6, 300}});
    t.Resize(400);
    EXPECT_EQ(Walk(t.Bytes()).File_type, "DCR");
    t.Put16(12, 0xFFFF);
    ExpectNoResult(Walk(t.Bytes()));
}

TEST(TiffWalker, SubIfdAndGpsArraysMergeSizesAndEnds) {
    // One sub-IFD: its offset stands in the entry.
    TTiffBuilder one;
    one.Ifd(8, {{kWidth, kShort, 1, 160}, {kHeight, kShort, 1, 120}, {kSubIfds, kLong, 1, 100}});
    const Cardinal subEnd = one.Ifd(100, {{kWidth, kLong, 1, 3000}, {kHeight, kLong, 1, 2000}});
    one.Resize(subEnd);
    ExpectMeasured(Walk(one.Bytes()), subEnd, 3000, 2000);

    // Two sub-IFDs: the array lies at the value offset; the maxima come from different IFDs.
    TTiffBuilder two;
    two.Ifd(8, {{kWidth, kShort, 1, 100}, {kHeight, kShort, 1, 3000}, {kSubIfds, kLong, 2, 200}});
    two.Put32(200, 100);
    two.Put32(204, 150);
    two.Ifd(100, {{kWidth, kShort, 1, 4000}, {kHeight, kShort, 1, 100}});
    const Cardinal lastEnd = two.Ifd(150, {{kGpsIfd, kLong, 1, 250}});
    const Cardinal gpsEnd = two.Ifd(250, {{kWidth, kShort, 1, 5}});
    two.Resize(gpsEnd + 8);
    ExpectMeasured(Walk(two.Bytes()), gpsEnd, 4000, 3000);
    EXPECT_GT(gpsEnd, lastEnd);
}

// Hostile structures end the walk with no result.
struct THostileCase {
    std::string Name;
    std::function<std::vector<Byte>()> File;
};

void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.Name;
}

class TiffHostileTest : public ::testing::TestWithParam<THostileCase> {};

TEST_P(TiffHostileTest, GivesNoResult) {
    ExpectNoResult(Walk(GetParam().File()));
}

// A file of size bytes with the first IFD at 8 holding entries and pointing on to next.
std::function<std::vector<Byte>()> OneIfd(Cardinal size, std::vector<TTiffEntry> entries,
                                          Cardinal next = 0) {
    return [=] {
        TTiffBuilder tiff;
        tiff.Ifd(8, entries, next);
        tiff.Resize(size);
        return tiff.Bytes();
    };
}

// An IFD whose sub-IFD array of n entries all name one IFD, whose own array of n entries all
// name one leaf: n x n walks in all.
std::vector<Byte> FanOut(Cardinal n) {
    TTiffBuilder tiff;
    const Cardinal array1 = 100;
    const Cardinal middle = array1 + 4 * n;
    const Cardinal array2 = middle + 20;
    const Cardinal leaf = array2 + 4 * n;
    tiff.Ifd(8, {{kSubIfds, kLong, n, array1}});
    tiff.Ifd(middle, {{kSubIfds, kLong, n, array2}});
    for (Cardinal i = 0; i < n; ++i) {
        tiff.Put32(array1 + 4 * i, middle);
        tiff.Put32(array2 + 4 * i, leaf);
    }
    tiff.Resize(tiff.Ifd(leaf, {}));
    return tiff.Bytes();
}

// A chain of n empty IFDs linked by their next-IFD offsets.
std::vector<Byte> LongChain(Cardinal n) {
    TTiffBuilder tiff;
    for (Cardinal i = 0; i < n; ++i) {
        tiff.Ifd(8 + 6 * i, {}, i + 1 < n ? 8 + 6 * (i + 1) : 0);
    }
    return tiff.Bytes();
}

std::vector<Byte> KodakAtTwelveNamesKodakAgain() {
    TTiffBuilder tiff(true, 12);
    tiff.PutText(300, "KODAK");
    tiff.Ifd(12, {{kMake, kAscii, 6, 300}});
    tiff.Resize(400);
    return tiff.Bytes();
}

std::vector<Byte> NextLoopsBack() {
    TTiffBuilder tiff;
    tiff.Ifd(8, {}, 40);
    tiff.Resize(tiff.Ifd(40, {}, 8));
    return tiff.Bytes();
}

std::vector<Byte> ExifIfdCut() {
    TTiffBuilder tiff;
    tiff.Ifd(8, {{kExifIfd, kLong, 1, 60}});
    tiff.Ifd(60, Filler(4));
    tiff.Resize(100);
    return tiff.Bytes();
}

INSTANTIATE_TEST_SUITE_P(
    Structures, TiffHostileTest,
    ::testing::Values(
        THostileCase{"IfdBeyondSize",
                     [] {
                         auto file = OneIfd(400, {})();
                         file[4] = 0x8F; // first IFD at 399: its count runs past the size
                         file[5] = 0x01;
                         return file;
                     }},
        THostileCase{"EntryCountAbsurd",
                     [] {
                         auto file = OneIfd(400, {})();
                         file[8] = file[9] = 0xFF;
                         return file;
                     }},
        THostileCase{"NextIsSelf", OneIfd(100, {}, 8)},
        THostileCase{"NextLoopsBack", NextLoopsBack},
        THostileCase{"SubIfdIsItsParent", OneIfd(100, {{kSubIfds, kLong, 1, 8}})},
        THostileCase{"GpsIsItself", OneIfd(100, {{kGpsIfd, kLong, 1, 8}})},
        THostileCase{"KodakIfdAtTwelveNamesKodakAgain", KodakAtTwelveNamesKodakAgain},
        THostileCase{"FanOutPastTheWorkBound", [] { return FanOut(400); }},
        THostileCase{"ChainDeeperThanTheBound", [] { return LongChain(300); }},
        THostileCase{"OutOfLineValueBeyondSize", OneIfd(400, {{270, kAscii, 100, 301}})},
        THostileCase{"CountWrapsIn32Bits", OneIfd(400, {{kStripOffsets, kLong, 0x40000000, 8}})},
        THostileCase{"StripArrayElementBeyondSize", OneIfd(400, {{kStripOffsets, kShort, 2, 396}})},
        THostileCase{"StripEndWrapsIn32Bits", OneIfd(400, {{kStripOffsets, kLong, 1, 0xFFFFFF00},
                                                           {kStripByteCounts, kLong, 1, 0x200}})},
        THostileCase{"SubIfdArrayBeyondSize", OneIfd(400, {{kSubIfds, kLong, 2, 396}})},
        THostileCase{"ExifIfdCut", ExifIfdCut}),
    [](const ::testing::TestParamInfo<THostileCase>& p) { return p.param.Name; });

TEST(TiffWalker, ChainWithinTheDepthBoundIsWalked) {
    const auto file = LongChain(100);
    EXPECT_EQ(Walk(file).File_size, file.size());
}

// Real camera files: the walker measures the whole file and names its type.
TEST(TiffRealFiles, WholeRawFilesAreMeasured) {
    PIXMEND_REQUIRE_TESTDATA();
    struct TExpect {
        std::string Path;
        std::string Type;
        Integer Width;
        Integer Height;
    };
    const std::vector<TExpect> files{
        {"rawtran-doc/IMG_5952.CR2", "CR2", 1728, 1152},
        {"exiftool/t/images/Nikon.nef", "NEF", 3040, 2014},
        {"exiftool/t/images/DNG.dng", "DNG", 3516, 2328},
        {"exiftool/t/images/ExifTool.tif", "CR2", 160, 120},
    };
    for (const auto& f : files) {
        const auto bytes = test::ReadFileBytes(test::TestDataDir() / f.Path);
        SCOPED_TRACE(f.Path);
        const auto r = Walk(bytes);
        ExpectMeasured(r, static_cast<Cardinal>(bytes.size()), f.Width, f.Height);
        EXPECT_EQ(r.File_type, f.Type);
        // One byte short, the file is not complete yet.
        ExpectNoResult(Walk(bytes, static_cast<Int64>(bytes.size()) - 1));
    }
}

TEST(TiffRealFiles, HeadsOfRawFilesAreIncompleteUntilTheirDataIsThere) {
    PIXMEND_REQUIRE_TESTDATA();
    struct TExpect {
        std::string Path;
        std::string Type;
        std::string Make;
    };
    const std::vector<TExpect> heads{
        {"filetype/fixture-Leica-M10.dng", "DNG", "Leica Camera AG"},
        {"filetype/fixture-sony-zv-e10.arw", "SRF", "SONY"},
    };
    for (const auto& h : heads) {
        auto bytes = test::ReadFileBytes(test::TestDataDir() / h.Path);
        const auto headSize = bytes.size();
        ExpectNoResult(Walk(bytes));
        // With room for the image data behind the head the structure is measured.
        bytes.resize(32u << 20, 0);
        const auto r = Walk(bytes);
        EXPECT_EQ(r.File_type, h.Type) << h.Path;
        EXPECT_EQ(r.Make.substr(0, h.Make.size()), h.Make) << h.Path;
        EXPECT_GT(r.File_size, headSize) << h.Path;
        EXPECT_LT(r.File_size, kTiffNoEnd) << h.Path;
    }
}

// ---- Walks over a file that grows unit by unit ----

void ExpectSameRecord(const TIFF_Record& a, const TIFF_Record& b) {
    EXPECT_EQ(a.File_size, b.File_size);
    EXPECT_EQ(a.File_type, b.File_type);
    EXPECT_EQ(a.Make, b.Make);
    EXPECT_EQ(a.Max_Width, b.Max_Width);
    EXPECT_EQ(a.Max_Height, b.Max_Height);
}

// A Sony ARW whose Make and Model lie beyond its strip's end is measured by width x height once
// they are there: the walks that stop at the strip must not wait for the strip's end.
std::vector<Byte> ArwWithLateModel() {
    constexpr Word kUnknownType = 0; // a value of no bytes: the offset stands in the entry
    TTiffBuilder t;
    t.Ifd(8, {{kWidth, kShort, 1, 60},
              {kHeight, kShort, 1, 60},
              {kStripOffsets, kLong, 1, 100},
              {kStripByteCounts, kLong, 1, 4000},
              {kMake, kUnknownType, 5, 3000},
              {kModel, kUnknownType, 10, 3010}});
    t.PutText(3000, "SONY");
    t.PutText(3010, "DSLR-A100");
    t.Resize(4100);
    return t.Bytes();
}

// A TIFF that ends at its strip's end and whose Make, stored behind that end, names Kodak: once
// the Make is there the type and the walk at offset 12 change the result.
std::vector<Byte> TiffWithMakeBehindItsEnd() {
    constexpr Word kUnknownType = 0;
    TTiffBuilder t;
    t.Ifd(8, {{kStripOffsets, kLong, 1, 100},
              {kStripByteCounts, kLong, 1, 900},
              {kMake, kUnknownType, 6, 2000}});
    t.PutText(2000, "KODAK");
    t.Resize(2100);
    return t.Bytes();
}

// Collects the file unit by unit, as the scan does, up to its end (a scan stops at the first
// result; the walk must keep giving what a walk from the start gives after it as well).
void ExpectWalkOnAsFromTheStart(const std::vector<Byte>& file, std::size_t unit) {
    TTiffWalker fresh;
    const Word order = fresh.SetByteOrder(file);
    const Cardinal ifd = fresh.ReadLong(file, 4);
    TTiffEndWalk walk;
    for (std::size_t n = unit;; n += unit) {
        const auto units = std::span<const Byte>(file).first(std::min(n, file.size()));
        TIFF_Record expected;
        fresh.ParseTIFF(units, ifd, static_cast<Cardinal>(units.size()), expected);
        TIFF_Record record;
        walk.Walk(units, ifd, order, record);
        SCOPED_TRACE("unit " + std::to_string(unit) + " length " + std::to_string(units.size()));
        ASSERT_FALSE(walk.BudgetSpent());
        ExpectSameRecord(record, expected);
        if (testing::Test::HasFailure() || n >= file.size()) {
            return;
        }
    }
}

TEST(TiffEndWalk, WalkOnFromTheLastUnitGivesTheSameAsAWalkFromTheStart) {
    std::vector<std::vector<Byte>> files{ArwWithLateModel(), TiffWithMakeBehindItsEnd(),
                                         FanOut(20),         LongChain(100),
                                         LongChain(300),     NextLoopsBack(),
                                         ExifIfdCut(),       KodakAtTwelveNamesKodakAgain()};
    if (!test::TestDataDir().empty()) {
        for (const char* path : {"exiftool/t/images/ExifTool.tif", "exiftool/t/images/DNG.dng",
                                 "exiftool/t/images/Nikon.nef", "exiftool/t/images/CanonRaw.cr2",
                                 "filetype/fixture.orf", "filetype/fixture-sony-zv-e10.arw"}) {
            files.push_back(test::ReadFileBytes(test::TestDataDir() / path));
        }
    }
    // Damaged copies: bytes of the IFDs and their values set to telling values.
    std::mt19937 random(36);
    const std::size_t sound = files.size();
    for (int i = 0; i < 300; ++i) {
        auto damaged = files[static_cast<std::size_t>(i) % sound];
        for (int k = 0; k < 1 + i % 3; ++k) {
            const Byte values[] = {0, 1, 2, 8, 0x10, 0x80, 0xFF, static_cast<Byte>(random())};
            damaged[random() % std::min<std::size_t>(damaged.size(), 600)] =
                values[random() % std::size(values)];
        }
        files.push_back(damaged);
    }
    for (const auto& file : files) {
        for (const std::size_t unit : {std::size_t{7}, std::size_t{61}, std::size_t{512}}) {
            ExpectWalkOnAsFromTheStart(file, unit);
            ASSERT_FALSE(testing::Test::HasFailure());
        }
    }
    // Trees past the work budget cost a whole budget per walk from the start: larger units.
    for (const auto& file : {FanOut(400), FanOut(150), test::SubIfdTreeFile("TIF", 40000)}) {
        ExpectWalkOnAsFromTheStart(file, 512);
    }
}

TEST(TiffEndWalk, WalkOnOverAWholeCameraRawFile) {
    PIXMEND_REQUIRE_TESTDATA();
    ExpectWalkOnAsFromTheStart(
        test::ReadFileBytes(test::TestDataDir() / "rawtran-doc/IMG_5952.CR2"), 4096);
}

// A tree that spends the whole work budget gives no result whatever follows: once its bytes
// are there it is walked once, not once per unit.
TEST(TiffEndWalk, ATreeThatSpendsTheBudgetIsWalkedOnce) {
    for (const char* type : {"TIF", "CR2", "ORF"}) {
        const auto file = test::SubIfdTreeFile(type, 1u << 20);
        TTiffWalker header;
        const Word order = header.SetByteOrder(file);
        TTiffEndWalk walk;
        for (std::size_t n = 512; n <= file.size(); n += 512) {
            TIFF_Record record;
            walk.Walk(std::span<const Byte>(file).first(n), header.ReadLong(file, 4), order,
                      record);
            ASSERT_EQ(record.File_size, kTiffNoEnd) << type << " " << n;
        }
        EXPECT_LE(walk.Work(), 2 * kTiffWorkBudget) << type;
        EXPECT_GE(walk.Work(), kTiffWorkBudget) << type;
    }
    // A tree that takes most of the budget and ends, followed by a CR2's embedded images that
    // do not end yet: its end is found once.
    auto file = FanOut(150);
    const auto treeEnd = static_cast<Cardinal>(file.size());
    file.resize(1u << 20, 0x20);
    TTiffEndWalk walk;
    TIFF_Record record;
    for (std::size_t n = 512; n <= file.size(); n += 512) {
        walk.Walk(std::span<const Byte>(file).first(n), 8, kByteOrderII, record);
        ASSERT_EQ(record.File_size, n < treeEnd ? kTiffNoEnd : treeEnd) << n;
    }
    EXPECT_LE(walk.Work(), kTiffWorkBudget * 2);
}

// A costly subtree, then SubIFD entries that each name an empty IFD one unit further: every
// unit lets the walk go one entry further. The walks stop once the file's budget is spent.
TEST(TiffEndWalk, AWalkThatGoesOneUnitFurtherEachTimeStopsAtTheFilesBudget) {
    constexpr Cardinal kFan = 160; // 160 x 160 leaf walks: about 52,000 of work
    constexpr Cardinal kFar = 400;
    const Cardinal array1 = 5000;
    const Cardinal middle = array1 + 4 * kFan;
    const Cardinal array2 = middle + 20;
    const Cardinal leaf = array2 + 4 * kFan;
    const auto farIfd = [](Cardinal i) { return 16384 + 512 * i; };
    TTiffBuilder t;
    std::vector<TTiffEntry> entries{{kSubIfds, kLong, kFan, array1}};
    for (Cardinal i = 1; i < kFar; ++i) {
        entries.push_back({kSubIfds, kLong, 1, farIfd(i)});
        t.Ifd(farIfd(i), {});
    }
    t.Ifd(8, entries);
    t.Ifd(middle, {{kSubIfds, kLong, kFan, array2}});
    for (Cardinal i = 0; i < kFan; ++i) {
        t.Put32(array1 + 4 * i, middle);
        t.Put32(array2 + 4 * i, leaf);
    }
    t.Ifd(leaf, {});
    const auto& file = t.Bytes();
    // Walked from the start, the whole file ends.
    EXPECT_EQ(Walk(file).File_size, file.size());

    TTiffEndWalk walk;
    TIFF_Record record;
    for (std::size_t n = 512; n < file.size() + 512; n += 512) {
        walk.Walk(std::span<const Byte>(file).first(std::min(n, file.size())), 8, kByteOrderII,
                  record);
    }
    EXPECT_TRUE(walk.BudgetSpent());
    EXPECT_EQ(record.File_size, kTiffNoEnd);
    EXPECT_LE(walk.Work(), kTiffFileWorkBudget + kTiffWorkBudget);
}

} // namespace
} // namespace pixmend
