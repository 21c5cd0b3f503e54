// The built-in DHT templates and quantisation library, checked against libjpeg and real files.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<Byte>;

struct TSegment {
    std::size_t Pos; // the FF of the marker
    // Value of the length field, which counts its own two bytes but not the marker. The contents
    // therefore start at Pos + 4 and the segment ends at Pos + 2 + Length.
    std::size_t Length;
};

// The marker segments of a JPEG file from its SOI up to its first SOS, skipping each segment
// (and any embedded image inside it) by its length.
std::vector<TSegment> HeaderSegments(const Bytes& file, Byte marker) {
    std::vector<TSegment> out;
    // Skips the two bytes of the SOI, which has no length field.
    std::size_t p = 2;
    // The size test keeps both length bytes inside the file. A byte other than FF where a marker
    // is due also ends the walk.
    while (p + 4 <= file.size() && file[p] == 0xFF && file[p + 1] != 0xDA) {
        const std::size_t length = (std::size_t{file[p + 2]} << 8) | file[p + 3];
        if (file[p + 1] == marker) {
            out.push_back({p, length});
        }
        // The length leaves out the two marker bytes, so a segment at 20 with length 418 is
        // followed by one at 440.
        p += 2 + length;
    }
    return out;
}

// Copies a span into a vector, because std::span has no operator== and the tests compare whole
// tables.
Bytes Vec(std::span<const Byte> s) {
    return Bytes(s.begin(), s.end());
}

// Quantisation tables (8-bit, zig-zag order) of a file's header by table number.
std::map<int, Bytes> QuantTables(const Bytes& file) {
    std::map<int, Bytes> out;
    for (const auto& seg : HeaderSegments(file, 0xDB)) {
        // One segment may hold several tables of 65 bytes each, a header byte and 64 values. With
        // length 67 the condition holds for exactly one table, as 4 + 65 equals 2 + 67.
        for (std::size_t p = seg.Pos + 4; p + 65 <= seg.Pos + 2 + seg.Length; p += 65) {
            // A 16-bit table would take 129 bytes and put the steps of 65 out of place, so the
            // high nibble has to be 0.
            EXPECT_EQ(file[p] >> 4, 0);
            const auto first = file.begin() + static_cast<std::ptrdiff_t>(p + 1);
            // A later table with the same number replaces the earlier one.
            out[file[p] & 3] = Bytes(first, first + 64);
        }
    }
    return out;
}

// Searches upwards, so of two equal library tables the lower number is returned: 64 ones give 15,
// not 21. Library numbers start at 1, which leaves 0 free to mean that no table matches.
int LibraryNumberOf(const Bytes& table) {
    for (Integer n = 1; n <= 233; ++n) {
        if (Vec(TPixmend::DQTLibraryTable(n)) == table) {
            return n;
        }
    }
    return 0;
}

// A small libjpeg file at the given quality (baseline tables, as libjpeg writes by default).
Bytes LibjpegFile(int quality) {
    test::TEncodeOptions o;
    o.Width = 8;
    o.Height = 8;
    o.LumaH = 1;
    o.LumaV = 1;
    o.Quality = quality;
    o.Pattern = test::TPattern::Flat;
    return test::EncodeJpeg(o);
}

// ---- DHT templates ----

TEST(DhtTemplates, Template1IsTheStandardSegment) {
    // Compares addresses, not contents: template 1 has to be a view of the constant itself, and a
    // copy would fail.
    EXPECT_EQ(TPixmend::DHTTemplate(1).data(), kStandardDHTSegment.data());
    EXPECT_EQ(TPixmend::DHTTemplate(1).size(), 418u);
    // Numbers on either side of 1 to 6 give an empty span.
    EXPECT_TRUE(TPixmend::DHTTemplate(0).empty());
    EXPECT_TRUE(TPixmend::DHTTemplate(7).empty());
}

// Joins the contents of all DHT segments before comparing, so it doesn't matter whether the
// encoder writes one segment per table or one for all. The order of the tables does matter.
TEST(DhtTemplates, Template1HoldsLibjpegDefaultTables) {
    test::TEncodeOptions o;
    o.Width = 16;
    o.Height = 16;
    const auto file = test::EncodeJpeg(o);
    Bytes tables;
    for (const auto& seg : HeaderSegments(file, 0xC4)) {
        const auto first = file.begin() + static_cast<std::ptrdiff_t>(seg.Pos + 4);
        // Leaves out the segment's own length field, just as the comparison below skips the first
        // two bytes of the template.
        tables.insert(tables.end(), first, first + static_cast<std::ptrdiff_t>(seg.Length - 2));
    }
    const auto std1 = TPixmend::DHTTemplate(1);
    EXPECT_EQ(tables, Bytes(std1.begin() + 2, std1.end()));
}

// Templates 2 to 5 are the single tables of template 1, each with its own length field.
struct TSliceCase {
    Integer Number;
    // From and To are offsets into template 1 counted from its length field, with To exclusive.
    // Template 2 is bytes 2 to 30: a class byte, 16 counts and 12 symbols.
    std::size_t From;
    std::size_t To;
};

class DhtTemplateSlice : public testing::TestWithParam<TSliceCase> {};

TEST_P(DhtTemplateSlice, IsOneTableOfTemplate1) {
    const auto& c = GetParam();
    const auto tpl = TPixmend::DHTTemplate(c.Number);
    const auto std1 = TPixmend::DHTTemplate(1);
    // The two extra bytes are the slice's own length field, so the range 31 to 210 gives 181.
    const auto length = c.To - c.From + 2;
    // Stops the test on a wrong size, since the lines below index into the span.
    ASSERT_EQ(tpl.size(), length);
    EXPECT_EQ(tpl[0], length >> 8);
    EXPECT_EQ(tpl[1], length & 0xFF);
    EXPECT_EQ(Bytes(tpl.begin() + 2, tpl.end()),
              Bytes(std1.begin() + static_cast<std::ptrdiff_t>(c.From),
                    std1.begin() + static_cast<std::ptrdiff_t>(c.To)));
}

// gtest finds this overload through the namespace of TSliceCase, so both must stay together. It
// gives failure messages a readable row name.
void PrintTo(const TSliceCase& row, std::ostream* os) {
    *os << "Template" << row.Number;
}

// The four ranges adjoin and run from 2 to 418, so together they cover every byte of template 1
// behind its length field.
INSTANTIATE_TEST_SUITE_P(Tables, DhtTemplateSlice,
                         testing::Values(TSliceCase{2, 2, 31}, TSliceCase{3, 31, 210},
                                         TSliceCase{4, 210, 239}, TSliceCase{5, 239, 418}),
                         [](const auto& row) {
                             return "Template" + std::to_string(row.param.Number);
                         });

// Walks the segment table by table, with each table's counts giving the start of the next. The
// positions are 2, 31, 59, 151 and finally 227.
TEST(DhtTemplates, Template6HoldsFourTablesInItsOrder) {
    const auto t6 = TPixmend::DHTTemplate(6);
    ASSERT_EQ(t6.size(), 227u);
    EXPECT_EQ(Vec(t6.first(3)), (Bytes{0x00, 0xE3, 0x00}));
    struct TTable {
        Byte ClassId;
        int Codes;
        Byte FirstSymbol;
        Byte LastSymbol;
    };
    const TTable expected[] = {{0x00, 12, 0x05, 0x0B},
                               {0x01, 11, 0x03, 0x0A},
                               {0x10, 75, 0x02, 0x19},
                               {0x11, 59, 0x01, 0x18}};
    std::size_t p = 2;
    for (const auto& t : expected) {
        // Guards the read of the first symbol, in case a wrong count has carried p too far.
        ASSERT_LT(p + 17, t6.size());
        EXPECT_EQ(t6[p], t.ClassId);
        int codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) {
            codes += t6[p + i];
        }
        EXPECT_EQ(codes, t.Codes);
        EXPECT_EQ(t6[p + 17], t.FirstSymbol);
        // Symbols start at p + 17, so the last of them is at p + 16 + codes.
        EXPECT_EQ(t6[p + 16 + static_cast<std::size_t>(codes)], t.LastSymbol);
        p += 17 + static_cast<std::size_t>(codes);
    }
    // Ending exactly at the size shows that nothing follows the fourth table.
    EXPECT_EQ(p, t6.size());
}

// ---- Quantisation library ----

TEST(DqtLibrary, Holds233TablesOfValues1To255) {
    for (Integer n = 1; n <= 233; ++n) {
        const auto t = TPixmend::DQTLibraryTable(n);
        ASSERT_EQ(t.size(), 64u) << n;
        // Only the lower bound needs a test, as a Byte can't exceed 255.
        EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](Byte v) { return v >= 1; })) << n;
    }
    EXPECT_TRUE(TPixmend::DQTLibraryTable(0).empty());
    EXPECT_TRUE(TPixmend::DQTLibraryTable(234).empty());
    EXPECT_EQ(TPixmend().DQTMax(), 233);
}

// Two numbers in one list are equal library tables, as 178 and 188 are at quality 90. An empty
// list means that no luminance number is named for that quality.
TEST(DqtLibrary, FixedNumbersAreLibjpegTablesAtTheirQualities) {
    // quality -> luminance numbers, chrominance numbers
    const std::map<int, std::pair<std::vector<int>, std::vector<int>>> fixed = {
        {40, {{180}, {181}}},
        {50, {{182}, {183}}},
        {60, {{184}, {185}}},
        {70, {{186}, {187}}},
        {75, {{71}, {75}}},
        {80, {{73}, {77}}},
        {85, {{84}, {45}}},
        {86, {{204}, {205}}},
        {87, {{}, {209}}},
        {88, {{59}, {63}}},
        {90, {{178, 188}, {179, 189}}},
        {91, {{36}, {43}}},
        {92, {{}, {199}}},
        {93, {{68}, {80}}},
        {94, {{}, {196}}},
        {95, {{27}, {31}}},
        {96, {{7}, {13}}},
        {97, {{83}, {4}}},
        {98, {{10}, {16}}},
        {99, {{52}, {23}}},
        {100, {{15, 21}, {15, 21}}},
    };
    std::set<int> named;
    for (const auto& [quality, numbers] : fixed) {
        const auto tables = QuantTables(LibjpegFile(quality));
        // Both at() calls below depend on tables 0 and 1 being there.
        ASSERT_EQ(tables.size(), 2u);
        for (const int n : numbers.first) {
            EXPECT_EQ(Vec(TPixmend::DQTLibraryTable(n)), tables.at(0)) << "quality " << quality;
        }
        for (const int n : numbers.second) {
            EXPECT_EQ(Vec(TPixmend::DQTLibraryTable(n)), tables.at(1)) << "quality " << quality;
        }
        named.insert(numbers.first.begin(), numbers.first.end());
        named.insert(numbers.second.begin(), numbers.second.end());
    }
    // The set counts 15 and 21 once although quality 100 lists them for both tables. A mistyped
    // number that repeats another would lower the total.
    EXPECT_EQ(named.size(), 41u);
}

// Low qualities produce values up to 255, which pass in a big file only because the whole table is
// in the library.
TEST(DqtLibrary, EveryLibjpegQualityPassesTheCheckInBigFiles) {
    TPixmend p;
    for (int quality = 1; quality <= 100; ++quality) {
        auto file = LibjpegFile(quality);
        for (const auto& [id, table] : QuantTables(file)) {
            EXPECT_NE(LibraryNumberOf(table), 0) << "quality " << quality << " table " << id;
        }
        const auto segments = HeaderSegments(file, 0xDB);
        // Enlarges the file past the size above which CheckDQT judges table values. The zeros go
        // on the end, so the positions taken before stay right.
        file.resize(500000);
        for (const auto& seg : segments) {
            EXPECT_TRUE(p.CheckDQT(file, static_cast<Integer>(seg.Pos))) << "quality " << quality;
        }
    }
}

TEST(DqtLibrary, GivenBeginningsOfTables1And2And233) {
    const auto t1 = Vec(TPixmend::DQTLibraryTable(1));
    EXPECT_EQ(Bytes(t1.begin(), t1.begin() + 16),
              (Bytes{1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 3, 2, 2, 3, 3, 6}));
    const auto t2 = Vec(TPixmend::DQTLibraryTable(2));
    EXPECT_EQ(Bytes(t2.begin(), t2.begin() + 16),
              (Bytes{4, 4, 4, 5, 4, 5, 9, 5, 5, 9, 15, 10, 8, 10, 15, 26}));
    // From place 20 to the end there are 44 values, all 26. Places 16 to 19 are not compared.
    EXPECT_EQ(Bytes(t2.begin() + 20, t2.end()), Bytes(44, 26));
    Bytes t233 = {4, 4, 4, 6, 5, 6, 12, 6, 6, 12, 25, 17, 14, 17};
    // Fills the 50 places after the 14 given values with 25.
    t233.resize(64, 25);
    EXPECT_EQ(Vec(TPixmend::DQTLibraryTable(233)), t233);
}

// Tests both directions: each listed pair must be equal and every other pair must differ. Pairs
// hold the lower number first because b starts above a.
TEST(DqtLibrary, ExactlyTheNamedPairsAreEqual) {
    std::set<std::pair<int, int>> pairs = {{15, 21}, {111, 114}, {178, 188}, {179, 189}};
    for (int n = 125; n <= 134; ++n) {
        pairs.insert({n, n + 10});
    }
    EXPECT_EQ(Vec(TPixmend::DQTLibraryTable(15)), Bytes(64, 1));
    std::set<Bytes> distinct;
    for (int a = 1; a <= 233; ++a) {
        const auto ta = Vec(TPixmend::DQTLibraryTable(a));
        distinct.insert(ta);
        for (int b = a + 1; b <= 233; ++b) {
            const bool equal = ta == Vec(TPixmend::DQTLibraryTable(b));
            EXPECT_EQ(equal, pairs.count({a, b}) == 1) << a << " and " << b;
        }
    }
    // The 14 pairs share no number, so 233 tables leave 219 different ones.
    EXPECT_EQ(distinct.size(), 219u);
}

// ---- A damaged DHT segment in a real camera file ----

struct TRealDhtCase {
    std::string Name;
    std::string File;    // below the sample root
    std::size_t Segment; // which DHT segment of the header, from 0
    std::size_t Offset;  // damaged byte, counted from the segment's FF
    Byte Value;          // its damaged value
    Integer Template;    // the template the repair writes
};

void PrintTo(const TRealDhtCase& c, std::ostream* os) {
    *os << c.Name;
}

class RealFileDhtRepair : public testing::TestWithParam<TRealDhtCase> {};

TEST_P(RealFileDhtRepair, MatchingTemplateRestoresTheFile) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto& c = GetParam();
    const auto path = test::TestDataDir() / c.File;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << c.File << " is absent";
    }
    const auto original = test::ReadFileBytes(path);
    const auto segments = HeaderSegments(original, 0xC4);
    ASSERT_GT(segments.size(), c.Segment);
    const auto seg = segments[c.Segment];
    const auto tpl = TPixmend::DHTTemplate(c.Template);
    // The template is written over the segment in place, so both must have the same length.
    ASSERT_EQ(seg.Length, tpl.size());

    auto damaged = original;
    damaged.at(seg.Pos + c.Offset) = c.Value;
    TPixmend p;
    const auto pos = static_cast<Integer>(seg.Pos);
    // A segment that passes the check is left alone by the repair, so the damage has to be one
    // that CheckDHT rejects.
    ASSERT_FALSE(p.CheckDHT(damaged, pos));
    p.RepairDHTSegment(damaged, pos);

    // A template begins with its length field, two bytes behind the FF.
    const auto at = damaged.begin() + static_cast<std::ptrdiff_t>(seg.Pos + 2);
    EXPECT_EQ(Bytes(at, at + static_cast<std::ptrdiff_t>(tpl.size())), Vec(tpl));
    // Comparing the whole file also shows that no byte outside the segment changed. It can hold
    // only where the camera wrote the template's own tables.
    EXPECT_TRUE(damaged == original);
    const auto decoded = test::DecodeJpeg(damaged);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->Warnings, 0);
    const auto reference = test::DecodeJpeg(original);
    ASSERT_TRUE(reference.has_value());
    EXPECT_TRUE(decoded->Rgb == reference->Rgb);
}

// Offsets count from the FF. In a single-table segment the class byte is at 4, the counts at 5 to
// 20 and the symbols from 21, so 22 is the second symbol and 20 the count of 16-bit codes. In the
// 418-byte segment the second table starts at 33, which puts its second symbol at 51.
INSTANTIATE_TEST_SUITE_P(
    Tables, RealFileDhtRepair,
    testing::Values(
        // 418-byte segment: the AC luminance table repeats its first symbol (01).
        TRealDhtCase{"AllFourTables", "digicam/HP/C200/DSC00001.JPG", 0, 51, 0x01, 1},
        // 181-byte AC luminance segment with a repeated symbol.
        TRealDhtCase{"AcLuminance", "exif-samples/jpg/exif-org/kodak-dc240.jpg", 1, 22, 0x01, 3},
        // 31-byte DC chrominance segment whose counts add up to 16.
        TRealDhtCase{"DcChrominance", "exif-samples/jpg/exif-org/sony-d700.jpg", 2, 20, 0x04, 4},
        // 181-byte AC chrominance segment with a repeated symbol.
        TRealDhtCase{"AcChrominance", "exif-samples/jpg/exif-org/olympus-d320l.jpg", 3, 22, 0x00,
                     5}),
    [](const testing::TestParamInfo<TRealDhtCase>& row) { return row.param.Name; });

} // namespace
} // namespace pixmend
