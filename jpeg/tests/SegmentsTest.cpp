// DHT and DQT segment checks and repairs, and the restart-marker test.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using Bytes = std::vector<Byte>;

// FF C4 followed by DHT template n.
Bytes DhtTemplate(Integer n) {
    // A template already starts with its length field, so the marker in front makes it a complete
    // segment.
    const auto tpl = TPixmend::DHTTemplate(n);
    Bytes seg = {0xFF, 0xC4};
    seg.insert(seg.end(), tpl.begin(), tpl.end());
    return seg;
}

// Works on a copy, so one template can serve several rows. An index outside the segment throws
// instead of writing past the end.
Bytes With(Bytes seg, std::size_t index, Byte value) {
    seg.at(index) = value;
    return seg;
}

// The length field is left as it was, so the added bytes lie behind the segment the field
// declares.
Bytes Appended(Bytes seg, std::initializer_list<Byte> tail) {
    seg.insert(seg.end(), tail);
    return seg;
}

// The length field keeps its old value and so points past the end of the shortened buffer.
Bytes Truncated(Bytes seg, std::size_t size) {
    seg.resize(size);
    return seg;
}

// Offsets inside a DHT segment from FF C4: the first table's class byte, counts and symbols.
constexpr std::size_t kFirstClass = 4;
// The counts for code lengths 1 to 16 take offsets 5 to 20, so this one is the number of 16-bit
// codes. Raising it adds codes without moving the symbols already there.
constexpr std::size_t kFirstCount16 = 20;
constexpr std::size_t kFirstSymbols = 21;

// A DHT template whose first table repeats its first symbol.
Bytes RepeatedSymbol(Integer n) {
    // Copies the first symbol over the second and leaves length and counts alone, so the
    // repetition is the only damage. The table needs at least two symbols.
    auto seg = DhtTemplate(n);
    return With(seg, kFirstSymbols + 1, seg[kFirstSymbols]);
}

struct TDhtCheckCase {
    std::string Name;
    Bytes Segment;
    bool Accepted;
};

void PrintTo(const TDhtCheckCase& c, std::ostream* os) {
    *os << c.Name;
}

// Each rejected row departs from a valid template in one respect, or is cut short. Offsets such as
// 2 + 239 are places in template 1 plus the two marker bytes: 2 + 210 + 17 + 8 is symbol 8 of its
// DC chrominance table.
std::vector<TDhtCheckCase> DhtCheckCases() {
    // Length 30 is not a template length, so that segment is accepted unread. Raising the last
    // count of template 2 by 4 gives 12 + 4 = 16 codes. DC symbols may go up to 11. An AC symbol
    // holds the zero run in its high nibble and the size in its low one: sizes above 10 fail, and
    // size 0 is allowed only with run 0 or 15, so 10 and E0 fail. The cuts at 12, 100 and 300 fall
    // in the counts, in the symbols and in the fourth table.
    std::vector<TDhtCheckCase> rows = {
        {"GarbageOfUnexaminedLength30", Bytes{0xFF, 0xC4, 0x00, 0x1E, 0x77, 0xFF, 0xFF}, true},
        {"DcTableWith16Codes", Appended(With(DhtTemplate(2), kFirstCount16, 4), {12, 13, 14, 15}),
         false},
        {"DcSymbolRepeated", RepeatedSymbol(2), false},
        {"AcSymbolRepeated", RepeatedSymbol(3), false},
        {"AcTableOver256Codes", With(DhtTemplate(3), kFirstCount16, 0xFF), false},
        {"ClassIdLowNibble5", With(DhtTemplate(1), kFirstClass, 0x25), false},
        {"ClassIdLowNibble4", With(DhtTemplate(1), kFirstClass, 0x04), false},
        {"ClassIdHighNibble2", With(DhtTemplate(1), kFirstClass, 0x20), false},
        {"LastTableClassIdBad", With(DhtTemplate(1), 2 + 239, 0x14), false},
        {"LengthFieldPastBuffer", Bytes{0xFF, 0xC4, 0x01}, false},
        {"TableCountsPastBuffer", Truncated(DhtTemplate(3), 12), false},
        {"TableSymbolsPastBuffer", Truncated(DhtTemplate(3), 100), false},
        {"LaterTablePastBuffer", Truncated(DhtTemplate(1), 300), false},
        {"DcSymbol12", With(DhtTemplate(2), kFirstSymbols + 11, 0x0C), false},
        {"DcSymbol7AInPlaceOfSymbol2", With(DhtTemplate(2), kFirstSymbols + 2, 0x7A), false},
        {"DcChromaSymbolAbove11", With(DhtTemplate(1), 2 + 210 + 17 + 8, 0x7A), false},
        {"AcSize11", With(DhtTemplate(3), kFirstSymbols + 5, 0x0B), false},
        {"AcSize15", With(DhtTemplate(5), kFirstSymbols + 5, 0x3F), false},
        {"AcSize0Run1", With(DhtTemplate(3), kFirstSymbols + 5, 0x10), false},
        {"AcSize0Run14", With(DhtTemplate(1), 2 + 239 + 17 + 40, 0xE0), false},
    };
    // The unaltered templates must pass, or the rejections above would not show that the changed
    // byte is the cause.
    for (Integer n = 1; n <= 6; ++n) {
        rows.push_back({"Template" + std::to_string(n), DhtTemplate(n), true});
    }
    return rows;
}

class DhtCheck : public testing::TestWithParam<TDhtCheckCase> {};

TEST_P(DhtCheck, JudgesSegment) {
    TPixmend p;
    const auto& c = GetParam();
    EXPECT_EQ(p.CheckDHT(c.Segment, 0), c.Accepted);
}

INSTANTIATE_TEST_SUITE_P(Segments, DhtCheck, testing::ValuesIn(DhtCheckCases()),
                         [](const testing::TestParamInfo<TDhtCheckCase>& row) {
                             return row.param.Name;
                         });

TEST(DhtCheck, TableReadPastSegmentInsideBufferIsJudgedByItsBytes) {
    TPixmend p;
    // Template 6 whose last table (AC chrominance, 59 codes from 153) has three more codes of
    // 16 bits: their symbols lie behind the segment.
    const auto tpl = DhtTemplate(6);
    // Confirms the offset before the count is changed: 2 marker bytes plus 151, where the fourth
    // table of template 6 starts.
    ASSERT_EQ(tpl.at(153), 0x11);
    // The table now claims 62 codes, while the length field still says 227. The segment ends at
    // 229, so the three extra symbols are read from 229 to 231.
    const auto seg = With(tpl, 153 + 16, static_cast<Byte>(tpl.at(153 + 16) + 3));
    const auto distinct = Appended(seg, {0x09, 0x0A, 0x19});
    // 01 is already the first symbol of this table, so only the byte behind the segment makes the
    // difference.
    const auto repeated = Appended(seg, {0x09, 0x0A, 0x01});
    EXPECT_TRUE(p.CheckDHT(distinct, 0));
    EXPECT_FALSE(p.CheckDHT(repeated, 0));
}

// With the check skipped, CheckDHT reports every segment as good, and the repair leaves alone what
// the check accepts.
TEST(DhtCheck, SkipAcceptsEverythingAndRepairChangesNothing) {
    TPixmend p;
    p.SetSkipCheckDHT(true);
    auto seg = RepeatedSymbol(1);
    const auto before = seg;
    EXPECT_TRUE(p.CheckDHT(seg, 0));
    // One byte holds neither a marker nor a length, so the skip setting must be tested before
    // anything is read.
    EXPECT_TRUE(p.CheckDHT(Bytes{0xFF}, 0));
    p.RepairDHTSegment(seg, 0);
    EXPECT_EQ(seg, before);
}

struct TDhtRepairCase {
    std::string Name;
    Bytes Segment;
    Bytes Expected;
    // Needed for cut segments: a following FF D9 would supply the missing byte of a length field
    // and turn the case into another one.
    bool EndsBuffer = false; // no bytes follow the segment
};

void PrintTo(const TDhtRepairCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TDhtRepairCase> DhtRepairCases() {
    // Builds a row whose expected bytes are the input itself.
    const auto unchanged = [](const std::string& name, Bytes seg, bool endsBuffer = false) {
        return TDhtRepairCase{name, seg, seg, endsBuffer};
    };
    // Template 6 starting with a DC chrominance table: no template begins 00 E3 01.
    auto t6With01 = With(RepeatedSymbol(6), kFirstClass, 0x01);
    // A valid DC table of length 31 whose symbols are in another order.
    auto permuted = DhtTemplate(2);
    // The symbols now begin 01 00. All are still different and none exceeds 11, so the table
    // passes and must not be swapped for template 2 although the length fits.
    std::swap(permuted[kFirstSymbols], permuted[kFirstSymbols + 1]);
    // The template is chosen by the length and the first class byte together: 31 with 00 gives
    // template 2 and with 01 template 4, while 181 with 10 gives 3 and with 11 gives 5. A
    // combination that no template starts with, such as 31 with 10, leaves the segment damaged. A
    // template is written whole, so wrong counts are replaced along with the symbols. A segment
    // cut at 400 of its 420 bytes is left alone, as the template would not fit.
    return {
        {"Length418BecomesTemplate1", RepeatedSymbol(1), DhtTemplate(1)},
        {"DcLumaBecomesTemplate2", RepeatedSymbol(2), DhtTemplate(2)},
        {"AcLumaBecomesTemplate3", RepeatedSymbol(3), DhtTemplate(3)},
        {"DcChromaBecomesTemplate4", RepeatedSymbol(4), DhtTemplate(4)},
        {"AcChromaBecomesTemplate5", RepeatedSymbol(5), DhtTemplate(5)},
        {"Length227BecomesTemplate6", RepeatedSymbol(6), DhtTemplate(6)},
        {"CountsRepairedToo", With(DhtTemplate(4), kFirstCount16, 9), DhtTemplate(4)},
        unchanged("NoTemplateStarts01A225", With(DhtTemplate(1), kFirstClass, 0x25)),
        unchanged("NoTemplateStarts00E301", t6With01),
        unchanged("NoTemplateStarts001F10", With(RepeatedSymbol(2), kFirstClass, 0x10)),
        unchanged("AcceptedSegmentKept", permuted),
        unchanged("UnexaminedLength30Kept", Bytes{0xFF, 0xC4, 0x00, 0x1E, 0x00, 0x00, 0x00}),
        unchanged("SegmentPastBufferKept", Truncated(RepeatedSymbol(1), 400), true),
        unchanged("LengthFieldPastBufferKept", Bytes{0xFF, 0xC4, 0x01}, true),
    };
}

class DhtRepair : public testing::TestWithParam<TDhtRepairCase> {};

TEST_P(DhtRepair, WritesMatchingTemplateInPlace) {
    TPixmend p;
    const auto& c = GetParam();
    // The segment sits between other bytes, which must stay as they are.
    Bytes buf = {0xFF, 0xD8};
    // The segment starts at 2, so a repair that ignored its position argument would show up.
    buf.insert(buf.end(), c.Segment.begin(), c.Segment.end());
    Bytes expected = {0xFF, 0xD8};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    if (!c.EndsBuffer) {
        // Two bytes behind the segment reveal a repair that writes too far.
        buf.insert(buf.end(), {0xFF, 0xD9});
        expected.insert(expected.end(), {0xFF, 0xD9});
    }
    p.RepairDHTSegment(buf, 2);
    EXPECT_EQ(buf, expected);
    // Rows that expect no change are left out, because many of them stay damaged and would fail
    // the check.
    if (c.Segment != c.Expected) {
        EXPECT_TRUE(p.CheckDHT(buf, 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, DhtRepair, testing::ValuesIn(DhtRepairCases()),
                         [](const testing::TestParamInfo<TDhtRepairCase>& row) {
                             return row.param.Name;
                         });

// ---- DQT ----

using TTable = std::vector<Word>;

// Widens the library's bytes to Word, so the same helpers can build 8-bit and 16-bit tables.
TTable Library(Integer n) {
    const auto t = TPixmend::DQTLibraryTable(n);
    return TTable(t.begin(), t.end());
}

TTable Filled(Word value) {
    return TTable(64, value);
}

TTable Changed(TTable t, std::size_t index, Word value) {
    t.at(index) = value;
    return t;
}

struct TTableSpec {
    Byte Header; // precision in the high nibble, table number in the low one
    TTable Values;
};

// FF DB, length, then each table (one byte per value, or two for precision 1).
Bytes Dqt(const std::vector<TTableSpec>& tables, Integer lengthOverride = -1) {
    // The tables are gathered first because the length field in front of them depends on their
    // total size.
    Bytes body;
    for (const auto& t : tables) {
        body.push_back(t.Header);
        for (const Word v : t.Values) {
            // Only precision 1 gets two bytes per value, high byte first. A header such as 21 has
            // an invalid precision and is still written with single bytes.
            if ((t.Header >> 4) == 1) {
                body.push_back(static_cast<Byte>(v >> 8));
            }
            body.push_back(static_cast<Byte>(v & 0xFF));
        }
    }
    // A negative override means the true length, 67 for one 8-bit table. Any other value goes into
    // the field as given and leaves the contents unchanged, which is how the wrong lengths are
    // made.
    const auto length =
        lengthOverride >= 0 ? lengthOverride : static_cast<Integer>(body.size() + 2);
    Bytes seg = {0xFF, 0xDB, static_cast<Byte>(length >> 8), static_cast<Byte>(length & 0xFF)};
    seg.insert(seg.end(), body.begin(), body.end());
    return seg;
}

constexpr std::size_t kSmallFile = 300000;
constexpr std::size_t kBigFile = 500000;
// File size at which table values begin to matter. CheckDQT judges them only above it, while
// RepairDQTSegment already works at exactly this size, so the rows test both sides of each
// boundary.
constexpr std::size_t kLimit = 409600;

// The segment at position 2 of a zero-filled buffer of the given size, or, when atEnd is set,
// as the buffer's last bytes.
Bytes Place(const Bytes& seg, std::size_t size, bool atEnd, std::size_t& pos) {
    // The buffer always has room for the segment and two bytes before it, so a size of 0 gives the
    // smallest buffer that fits.
    Bytes buf(std::max(size, seg.size() + 2), 0x00);
    // At the end of the buffer, a cut segment's length field points past the last byte. Elsewhere
    // the zero filling would stand in for the missing bytes.
    pos = atEnd ? buf.size() - seg.size() : 2;
    std::copy(seg.begin(), seg.end(), buf.begin() + static_cast<std::ptrdiff_t>(pos));
    return buf;
}

// Each option is one bit, so a row can combine them.
enum TDqtOption : unsigned {
    None = 0,
    Skip = 1,
    RepairAll = 2,
    DoListRepair = 4,
    UndoneDoListRepair = 8,
};

// Puts the object into the state a row asks for, and so has to run before the check.
void Apply(TPixmend& p, unsigned options) {
    p.SetSkipCheckDQT((options & Skip) != 0);
    p.SetRepairAllDQT((options & RepairAll) != 0);
    // The undone case adds the repair as well, since there must be an entry for UnDo to take back.
    if ((options & (DoListRepair | UndoneDoListRepair)) != 0) {
        p.AddRepairDQTList();
    }
    if ((options & UndoneDoListRepair) != 0) {
        p.UnDo();
    }
}

struct TDqtCheckCase {
    std::string Name;
    Bytes Segment;
    // Stands for the file size, which decides whether table values are judged.
    std::size_t BufferSize;
    unsigned Options;
    bool Accepted;
    bool AtEnd = false;
};

void PrintTo(const TDqtCheckCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TDqtCheckCase> DqtCheckCases() {
    // 200 lies above 127 and the changed table is in no library slot, so its acceptance depends on
    // the file size alone.
    const auto value200 = Dqt({{0x00, Changed(Library(182), 5, 200)}});
    const auto withZero = Dqt({{0x00, Changed(Library(182), 0, 0)}});
    const auto q50 = Dqt({{0x00, Library(182)}});
    // The form of a segment is judged at any file size: 66 is one less than a single 8-bit table
    // needs, and 519 one more than four 16-bit tables take (2 + 4 * 129). A declared length of 103
    // cuts a 16-bit table that needs 131, even though the buffer holds all its bytes. Values count
    // only in big files, where a table passes if it is in the library or if all its values are 1
    // to 127. Skipping or a pending repair accepts anything, and RepairAll rejects even a library
    // table there.
    return {
        {"Value200InSmallFile", value200, kSmallFile, None, true},
        {"Value200InBigFile", value200, kBigFile, None, false},
        {"Value200AtExactLimit", value200, kLimit, None, true},
        {"Value200JustOverLimit", value200, kLimit + 1, None, false},
        {"LibraryTableWith255InBigFile", Dqt({{0x00, Library(3)}}), kBigFile, None, true},
        {"AnnexKQ50InSmallFile", q50, 1000, None, true},
        {"AnnexKQ50InBigFile", q50, kBigFile, None, true},
        {"ZeroValueInSmallFile", withZero, kSmallFile, None, true},
        {"ZeroValueInBigFile", withZero, kBigFile, None, false},
        {"PlausibleCameraTableInBigFile", Dqt({{0x00, Changed(Library(182), 3, 127)}}), kBigFile,
         None, true},
        {"SecondTableBadInBigFile", Dqt({{0x00, Library(182)}, {0x01, Filled(128)}}), kBigFile,
         None, false},
        {"SixteenBitPlausible", Dqt({{0x10, Filled(100)}}), kBigFile, None, true},
        {"SixteenBitValue300", Dqt({{0x10, Changed(Filled(100), 9, 300)}}), kBigFile, None, false},
        {"Length66", Dqt({{0x00, Library(182)}}, 66), 1000, None, false},
        {"Length519", Dqt({{0x00, Library(182)}}, 519), 1000, None, false},
        {"Precision2Header", Dqt({{0x21, Library(182)}}), 1000, None, false},
        {"SixteenBitTableCutBySegment", Dqt({{0x10, Filled(2)}}, 2 + 1 + 100), 1000, None, false},
        {"SegmentPastBuffer", Truncated(q50, 40), 0, None, false, true},
        {"LengthFieldPastBuffer", Bytes{0xFF, 0xDB, 0x00}, 0, None, false, true},
        {"SkipAcceptsGarbage", Dqt({{0x21, Filled(0)}}), 1000, Skip, true},
        {"RepairInDoListAcceptsGarbage", Dqt({{0x21, Filled(0)}}), 1000, DoListRepair, true},
        // An undone repair is not applied when the image is compiled, so it does not count.
        {"UndoneRepairDoesNotCount", Dqt({{0x21, Filled(0)}}), 1000, UndoneDoListRepair, false},
        {"RepairAllRejectsLibraryTable", q50, kBigFile, RepairAll, false},
    };
}

class DqtCheck : public testing::TestWithParam<TDqtCheckCase> {};

TEST_P(DqtCheck, JudgesSegment) {
    TPixmend p;
    const auto& c = GetParam();
    Apply(p, c.Options);
    std::size_t pos = 0;
    const auto buf = Place(c.Segment, c.BufferSize, c.AtEnd, pos);
    EXPECT_EQ(p.CheckDQT(buf, static_cast<Integer>(pos)), c.Accepted);
}

INSTANTIATE_TEST_SUITE_P(Segments, DqtCheck, testing::ValuesIn(DqtCheckCases()),
                         [](const testing::TestParamInfo<TDqtCheckCase>& row) {
                             return row.param.Name;
                         });

TEST(DqtParse, ReadsTablesByNumberWithPresenceFlags) {
    // Header 05 is table 1 (the number's low two bits); a 16-bit table 3 follows.
    const auto seg = Dqt({{0x05, Library(182)}, {0x13, Changed(Filled(7), 63, 1000)}});
    // Cleared beforehand, so that a table the segment lacks can be seen to stay zero.
    std::array<std::array<Word, 64>, 4> tables{};
    std::array<bool, 4> present{};
    // The position passed here is that of the length field, 2, and not that of the FF which
    // CheckDQT takes.
    ASSERT_TRUE(TPixmendProbe::ParseDQTSegment(seg, 2, tables, present));
    EXPECT_EQ((std::array<bool, 4>{false, true, false, true}), present);
    EXPECT_TRUE(std::equal(tables[1].begin(), tables[1].end(), Library(182).begin()));
    EXPECT_EQ(tables[3][0], 7);
    // 1000 is stored as 03 E8, so this fails if the two bytes are read in the wrong order or one
    // is dropped.
    EXPECT_EQ(tables[3][63], 1000);
    EXPECT_EQ(tables[0][0], 0);
}

TEST(DqtParse, PlausibleMeansEveryValueFrom1To127) {
    std::array<Word, 64> t{};
    t.fill(1);
    EXPECT_TRUE(TPixmendProbe::IsPlausibleQuantTable(t));
    // The last place is the one changed, so a test that stopped before the end of the table would
    // be noticed.
    t[63] = 127;
    EXPECT_TRUE(TPixmendProbe::IsPlausibleQuantTable(t));
    t[63] = 128;
    EXPECT_FALSE(TPixmendProbe::IsPlausibleQuantTable(t));
    t[63] = 0;
    EXPECT_FALSE(TPixmendProbe::IsPlausibleQuantTable(t));
}

struct TDqtRepairCase {
    std::string Name;
    Bytes Segment;
    Bytes Expected;
    std::size_t BufferSize = kBigFile;
    // Library number to write for table 0, with Dqt1 the same for table 1. 0, or a number above
    // 233, names nothing and leaves the choice to similarity.
    Integer Dqt0 = 0;
    Integer Dqt1 = 0;
    bool RepairAll = false;
    bool AtEnd = false;
};

void PrintTo(const TDqtRepairCase& c, std::ostream* os) {
    *os << c.Name;
}

std::vector<TDqtRepairCase> DqtRepairCases() {
    // near182 is a sound table that no library table equals; bad182 fails the check by one value.
    const auto near182 = Changed(Library(182), 10, 99);
    // Differs from table 182 only at place 10, so that is the closest table and its value there
    // the expected repair.
    const auto bad182 = Changed(Library(182), 10, 200);
    const auto q50 = Dqt({{0x00, Library(182)}});
    const auto plausible = Dqt({{0x00, near182}});
    const auto failing = Dqt({{0x00, bad182}});
    // The second header has precision 2, which gives no usable table size. The walk ends there,
    // but the first table is still repaired.
    const auto stopped = Dqt({{0x00, bad182}, {0x21, bad182}});
    auto stoppedExpected = stopped;
    // Starts behind marker and length, as the two segments differ in length. The 65 bytes copied
    // are the first table's header and values.
    std::copy(q50.begin() + 4, q50.end(), stoppedExpected.begin() + 4);
    const auto twoTables = Dqt({{0x00, bad182}, {0x00, bad182}});
    // Cuts the second table after 30 of its 65 bytes while the length field still declares both.
    // The first table is complete and gets repaired, the remainder stays as it is.
    auto cutSecond = Truncated(twoTables, 4 + 65 + 30);
    auto cutSecondExpected = cutSecond;
    std::copy(q50.begin() + 4, q50.end(), cutSecondExpected.begin() + 4);
    // Apart from its failing 129 at place 52, as far from library table 158 as from table 180
    // (30 values each), and nearer to no other. Table 180 holds 129 at place 52: the failing
    // place is left out of the comparison, so 158, the lower number, gives its value there.
    const TTable between158And180 = {1,   14,  13, 18, 15, 17, 20,  18,  18,  18,  69,  21, 39,
                                     24,  69,  50, 69, 30, 69, 28,  69,  61,  69,  46,  69, 50,
                                     69,  64,  69, 75, 69, 64, 69,  69,  80,  69,  115, 69, 80,
                                     69,  109, 69, 69, 70, 69, 69,  101, 109, 69,  123, 69, 69,
                                     129, 78,  96, 69, 69, 69, 125, 69,  115, 126, 69,  124};
    // Without a name, only failing values are replaced, taken from the library table closest at
    // the remaining places. Filled(239) leaves no place to compare, so table 1 wins. A name
    // replaces any table that is not in the library, even a plausible one, and with RepairAll
    // library tables too. RepairAll without a name writes the closest table whole, so the 99 at
    // place 10 is lost. Header bytes are kept: 05 counts as table 1 and takes Dqt1, yet stays 05.
    return {
        {"SmallFileUnchanged", failing, failing, kLimit - 1},
        {"ExactLimitRepaired", failing, q50, kLimit},
        {"LibraryTableKept", q50, q50},
        {"SoundTableKept", plausible, plausible},
        {"FailingValueTakesClosestTablesValue", failing, q50},
        {"LastValue255TakesClosestTablesValue", Dqt({{0x00, Changed(Library(182), 63, 255)}}), q50},
        {"FailingValueOfAnotherTableLeftOutOfTheComparison", Dqt({{0x00, between158And180}}),
         Dqt({{0x00, Changed(between158And180, 52, Library(158)[52])}})},
        {"FirstValuesZeroGetClosest", Dqt({{0x00, Changed(Changed(Library(182), 0, 0), 1, 0)}}),
         q50},
        // Only the failing value changes; the sound value 99 at 10 stays.
        {"SoundValuesOfFailingTableKept", Dqt({{0x00, Changed(near182, 20, 0)}}), plausible},
        {"OnlyTheFailingTableChanges", Dqt({{0x00, near182}, {0x01, bad182}}),
         Dqt({{0x00, near182}, {0x01, Library(182)}})},
        // Every value fails: every library table is equally close, the lowest number wins.
        {"TieGoesToLowestNumber", Dqt({{0x00, Filled(239)}}), Dqt({{0x00, Library(1)}})},
        {"NamedTableForUnknownTable", plausible, Dqt({{0x00, Library(5)}}), kBigFile, 5},
        {"NamedTableSparesLibraryTable", q50, q50, kBigFile, 5},
        {"RepairAllWritesNamedOverLibrary", q50, Dqt({{0x00, Library(5)}}), kBigFile, 5, 0, true},
        {"RepairAllWithoutNameKeepsLibrary", q50, q50, kBigFile, 0, 0, true},
        {"RepairAllWithoutNameWritesClosestWhole", plausible, q50, kBigFile, 0, 0, true},
        {"NameAboveMaxChoosesBySimilarity", failing, q50, kBigFile, 300},
        {"EachTableItsOwnName", Dqt({{0x00, bad182}, {0x05, Filled(239)}}),
         Dqt({{0x00, Library(182)}, {0x05, Library(7)}}), kBigFile, 0, 7},
        {"SixteenBitWrittenAsPairs", Dqt({{0x10, Changed(near182, 0, 700)}}),
         Dqt({{0x10, near182}})},
        {"Precision2StopsTheWalk", stopped, stoppedExpected},
        {"Length66Unchanged", Dqt({{0x00, bad182}}, 66), Dqt({{0x00, bad182}}, 66)},
        {"Length519Unchanged", Dqt({{0x00, bad182}}, 519), Dqt({{0x00, bad182}}, 519)},
        {"TablePastBufferUnchanged", cutSecond, cutSecondExpected, kBigFile, 0, 0, false, true},
        {"LengthFieldPastBufferUnchanged", Bytes{0xFF, 0xDB, 0x00}, Bytes{0xFF, 0xDB, 0x00},
         kBigFile, 0, 0, false, true},
    };
}

class DqtRepair : public testing::TestWithParam<TDqtRepairCase> {};

TEST_P(DqtRepair, WritesLibraryValuesInPlace) {
    TPixmend p;
    const auto& c = GetParam();
    // The settings steer the choice of table, so they have to be in place before the repair.
    p.SetDQT0(c.Dqt0);
    p.SetDQT1(c.Dqt1);
    p.SetRepairAllDQT(c.RepairAll);
    std::size_t pos = 0;
    auto buf = Place(c.Segment, c.BufferSize, c.AtEnd, pos);
    std::size_t expectedPos = 0;
    const auto expected = Place(c.Expected, c.BufferSize, c.AtEnd, expectedPos);
    // A row's input and expected segment must have equal length, or AtEnd would put them at
    // different positions and the comparison would mean nothing.
    ASSERT_EQ(pos, expectedPos);
    p.RepairDQTSegment(buf, static_cast<Integer>(pos));
    const auto at = buf.begin() + static_cast<std::ptrdiff_t>(pos);
    // Compares the segment by itself first, so that a failure prints a few bytes and not the whole
    // buffer.
    EXPECT_EQ(Bytes(at, at + static_cast<std::ptrdiff_t>(c.Expected.size())), c.Expected);
    EXPECT_TRUE(buf == expected); // and nothing outside the segment changed
}

INSTANTIATE_TEST_SUITE_P(Segments, DqtRepair, testing::ValuesIn(DqtRepairCases()),
                         [](const testing::TestParamInfo<TDqtRepairCase>& row) {
                             return row.param.Name;
                         });

TEST(DqtRepair, RepairedSegmentPassesTheCheck) {
    TPixmend p;
    std::size_t pos = 0;
    // An 8-bit table 0 and a 16-bit table 1, in which every value fails. Both take the values of
    // library table 1, the second as byte pairs.
    auto buf = Place(Dqt({{0x00, Filled(200)}, {0x11, Filled(300)}}), kBigFile, false, pos);
    // Makes sure the segment is rejected beforehand, or passing afterwards would prove nothing.
    ASSERT_FALSE(p.CheckDQT(buf, static_cast<Integer>(pos)));
    p.RepairDQTSegment(buf, static_cast<Integer>(pos));
    EXPECT_TRUE(p.CheckDQT(buf, static_cast<Integer>(pos)));
}

// ---- Restart markers and template lengths ----

struct TRstCase {
    std::string Name;
    Bytes Buffer;
    // Index of the expected FF. It is signed, so a negative position can be passed and has to be
    // refused.
    Integer Pos;
    bool IsRestart;
};

void PrintTo(const TRstCase& c, std::ostream* os) {
    *os << c.Name;
}

class RestartMarker : public testing::TestWithParam<TRstCase> {};

TEST_P(RestartMarker, RecognisesRst0ToRst7) {
    const auto& c = GetParam();
    EXPECT_EQ(TPixmend::IsRestartMarkerAt(c.Buffer, c.Pos), c.IsRestart);
}

// CF and D8 are the direct neighbours of the range D0 to D7. The last three rows test the bounds:
// a marker needs both its bytes inside the buffer, so an FF as the last byte is no restart marker.
INSTANTIATE_TEST_SUITE_P(Segments, RestartMarker,
                         testing::Values(TRstCase{"Rst0", {0x00, 0xFF, 0xD0}, 1, true},
                                         TRstCase{"Rst7", {0xFF, 0xD7}, 0, true},
                                         TRstCase{"Soi", {0xFF, 0xD8}, 0, false},
                                         TRstCase{"BelowRst0", {0xFF, 0xCF}, 0, false},
                                         TRstCase{"NoFF", {0xFE, 0xD0}, 0, false},
                                         TRstCase{"SecondByteAfterEnd", {0x00, 0xFF}, 1, false},
                                         TRstCase{"PositionPastEnd", {0xFF, 0xD0}, 2, false},
                                         TRstCase{"NegativePosition", {0xFF, 0xD0}, -1, false}),
                         [](const testing::TestParamInfo<TRstCase>& row) {
                             return row.param.Name;
                         });

// The four lengths are the sizes of the six templates: 31 and 181 each serve two single tables, 2
// + 17 + 12 and 2 + 17 + 162. The loop covers every other value up to 1000, so a range test in
// place of exact comparison would fail.
TEST(DhtLengths, OnlyTheTemplateLengthsAreStandard) {
    for (Integer n = 0; n <= 1000; ++n) {
        const bool standard = n == 31 || n == 181 || n == 227 || n == 418;
        EXPECT_EQ(TPixmend::IsStandardDHTLength(n), standard) << n;
    }
}

} // namespace
} // namespace pixmend
