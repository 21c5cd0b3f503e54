// Huffman code tables and quantisation tables built from DHT and DQT bytes.
#include "jpeg/InitTable.h"
#include "jpeg/Pixmend.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

namespace pixmend {
namespace {

// Checks how TJpegInitTable parses DHT and DQT bytes and how it scales coefficient blocks with the
// parsed tables. StandardTables serves twice: constants and libjpeg's own table bytes confirm it
// first, then the Huffman rows use it as the filled state a table has before a parse, so a
// rejected parse shows as unchanged data. The quantisation rows do the same with tables filled
// with 7. Each row pairs a byte buffer with the state expected after one parse, and the last tests
// cover rounding, wrapping table numbers and saturation.
TJpegInitTable StandardTables() {
    TJpegInitTable t;
    t.InitStandardHuff();
    return t;
}

TEST(HuffmanTables, StandardTablesMatchAnnexK) {
    const TJpegInitTable t = StandardTables();
    EXPECT_EQ(t.LumaDiffLen, 12);
    EXPECT_EQ(t.ChromaDiffLen, 12);
    EXPECT_EQ(t.LumaLen, 162);
    EXPECT_EQ(t.ChromaLen, 162);
    // The standard DC tables hold symbols 0 to 11 without a gap, so here the index equals the
    // symbol. This does not hold for every table: entries are packed in symbol order, as the tests
    // with gaps show.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(t.LumaDiff[static_cast<std::size_t>(i)].Symbol, i);
        EXPECT_EQ(t.ChromaDiff[static_cast<std::size_t>(i)].Symbol, i);
    }
    // Luminance DC category 0 is the two bits 00; category 11 is 111111110 (T.81 Table K.3).
    EXPECT_EQ(t.LumaDiff[0].ValAnd, 0xC000);
    EXPECT_EQ(t.LumaDiff[0].ValCmp, 0x0000);
    EXPECT_EQ(t.LumaDiff[0].CodeWordRight, 0);
    EXPECT_EQ(t.LumaDiff[0].CodeLen, 2);
    // The fields of an entry describe one code in several forms. CodeWordRight is the code as a
    // plain number, ValCmp is the same code shifted to the top of 16 bits, and ValAnd has CodeLen
    // ones at the top. For category 11 that is 0x1FE shifted left by 16 - 9 = 7, giving 0xFF00,
    // with the mask 0xFF80.
    EXPECT_EQ(t.LumaDiff[11].CodeLen, 9);
    EXPECT_EQ(t.LumaDiff[11].CodeWordRight, 0x1FE);
    EXPECT_EQ(t.LumaDiff[11].ValCmp, 0xFF00);
    EXPECT_EQ(t.LumaDiff[11].ValAnd, 0xFF80);
    // Chrominance DC category 0 is 00, category 11 is 11111111110 (Table K.4).
    EXPECT_EQ(t.ChromaDiff[11].CodeLen, 11);
    EXPECT_EQ(t.ChromaDiff[11].CodeWordRight, 0x7FE);
    // Luminance AC: EOB (symbol 00) first with code 1010, symbol FA last with code FFFE.
    EXPECT_EQ(t.Luma[0].Run, 0);
    EXPECT_EQ(t.Luma[0].Size, 0);
    EXPECT_EQ(t.Luma[0].CodeLen, 4);
    EXPECT_EQ(t.Luma[0].ValCmp, 0xA000);
    EXPECT_EQ(t.Luma[161].Run, 15);
    EXPECT_EQ(t.Luma[161].Size, 10);
    EXPECT_EQ(t.Luma[161].CodeLen, 16);
    EXPECT_EQ(t.Luma[161].ValAnd, 0xFFFF);
    EXPECT_EQ(t.Luma[161].ValCmp, 0xFFFE);
    // Chrominance AC: EOB is 00, ZRL (F0) is 1111111010 (Table K.6).
    EXPECT_EQ(t.Chroma[0].CodeLen, 2);
    EXPECT_EQ(t.Chroma[0].ValCmp, 0x0000);
    // Entries are ordered by symbol and the AC symbols have gaps, so F0 is searched for by its run
    // and size instead of being addressed by index.
    const auto zrl = std::find_if(t.Chroma.begin(), t.Chroma.end(),
                                  [](const TCoeff& c) { return c.Run == 15 && c.Size == 0; });
    ASSERT_NE(zrl, t.Chroma.end());
    EXPECT_EQ(zrl->CodeLen, 10);
    EXPECT_EQ(zrl->CodeWordRight, 0x3FA);
    // Nothing is written after the last entry.
    EXPECT_EQ(t.LumaDiff[12].CodeLen, 0);
    EXPECT_EQ(t.Luma[162].CodeLen, 0);
}

TEST(HuffmanTables, LibjpegDefaultTablesAreTheStandardTables) {
    test::TEncodeOptions o;
    // Without optimisation libjpeg writes its default tables. Optimised ones would depend on the
    // picture and could not match the built-in segment.
    o.Optimize = false;
    const std::vector<Byte> file = test::EncodeJpeg(o);
    TPixmend engine;
    TJpegInitTable& tables = TPixmendProbe::Tables(engine);
    // Emptying the engine's tables first makes sure that the matches below come from the file's
    // DHT data and not from earlier contents.
    tables = TJpegInitTable{};
    const auto info = test::LoadScanTables(engine, file);
    ASSERT_TRUE(info.has_value());
    ASSERT_EQ(info->DhtTables.size(), 4u);

    // The table bytes libjpeg writes are the 416 table bytes of the built-in segment.
    std::vector<Byte> tableBytes;
    // The tables are joined in file order, so the comparison also fixes their order: two DC tables
    // of 17 + 12 bytes and two AC tables of 17 + 162 bytes make the 416. The first two bytes of
    // the built-in segment lie before the tables and are skipped.
    for (const auto& t : info->DhtTables) {
        tableBytes.insert(tableBytes.end(), t.begin(), t.end());
    }
    EXPECT_EQ(tableBytes,
              std::vector<Byte>(kStandardDHTSegment.begin() + 2, kStandardDHTSegment.end()));

    const TJpegInitTable standard = StandardTables();
    // Generic parameters let one comparison serve DC and AC entries. Their symbol fields differ
    // (Symbol against Run and Size), so those are compared separately.
    const auto same = [](const auto& a, const auto& b) {
        return a.ValAnd == b.ValAnd && a.ValCmp == b.ValCmp && a.CodeLen == b.CodeLen &&
               a.CodeWordRight == b.CodeWordRight;
    };
    EXPECT_EQ(tables.LumaDiffLen, standard.LumaDiffLen);
    EXPECT_EQ(tables.ChromaDiffLen, standard.ChromaDiffLen);
    EXPECT_EQ(tables.LumaLen, standard.LumaLen);
    EXPECT_EQ(tables.ChromaLen, standard.ChromaLen);
    // The loops run past the 12 and 162 used entries, so the unused tails must be equal as well.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_TRUE(same(tables.LumaDiff[i], standard.LumaDiff[i])) << i;
        EXPECT_EQ(tables.LumaDiff[i].Symbol, standard.LumaDiff[i].Symbol) << i;
        EXPECT_TRUE(same(tables.ChromaDiff[i], standard.ChromaDiff[i])) << i;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        EXPECT_TRUE(same(tables.Luma[i], standard.Luma[i]) &&
                    tables.Luma[i].Run == standard.Luma[i].Run &&
                    tables.Luma[i].Size == standard.Luma[i].Size)
            << i;
        EXPECT_TRUE(same(tables.Chroma[i], standard.Chroma[i]) &&
                    tables.Chroma[i].Run == standard.Chroma[i].Run &&
                    tables.Chroma[i].Size == standard.Chroma[i].Size)
            << i;
    }
}

TEST(HuffmanTables, OptimisedDcTableWithGapsKeepsItsSymbols) {
    // A flat coloured picture with optimised tables uses only the categories of the first DC
    // value and of a zero difference, so its DC symbols have gaps.
    test::TEncodeOptions o;
    o.Optimize = true;
    const std::vector<Byte> file = test::EncodeRgb(test::FlatRgb(o, 200, 30, 90), o);
    TPixmend engine;
    const auto info = test::LoadScanTables(engine, file);
    ASSERT_TRUE(info.has_value());
    const TJpegInitTable& t = TPixmendProbe::Tables(engine);
    bool sawGap = false;
    for (const auto& table : info->DhtTables) {
        // The high half of the header byte is the table class; anything but 0 is an AC table and
        // is passed over.
        if ((table[0] >> 4) != 0) {
            continue;
        }
        // Symbols start behind the header byte and the 16 counts. The file lists them in code
        // order while the parsed table is in symbol order, so they are sorted before the
        // comparison.
        std::vector<Byte> symbols(table.begin() + 17, table.end());
        std::sort(symbols.begin(), symbols.end());
        const bool chroma = (table[0] & 1) != 0;
        const TCoeffDiffArray& dc = chroma ? t.ChromaDiff : t.LumaDiff;
        // The length is asserted before the loop because the loop indexes the parsed table up to
        // the number of symbols in the file.
        ASSERT_EQ(chroma ? t.ChromaDiffLen : t.LumaDiffLen, static_cast<Integer>(symbols.size()));
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            EXPECT_EQ(dc[i].Symbol, symbols[i]);
            // In a sorted list without repeats, symbol and index agree until the first missing
            // symbol. With symbols 0 and 6, index 1 holds 6 and the gap is seen.
            sawGap = sawGap || symbols[i] != i;
        }
    }
    EXPECT_TRUE(sawGap) << "the fixture must have a DC table whose symbols have gaps";

    // With the symbols as categories the scan decodes to its end; blocks of two bits in front
    // of the EOI may go uncounted (at most four).
    const auto coefficients = test::ReadCoefficients(file);
    ASSERT_TRUE(coefficients.has_value());
    Integer pos = info->ScanStart;
    // The end point lies far beyond the picture, so it does not stop the decoding early.
    // DecodeScan moves pos along, which is why its final value can be checked below.
    ASSERT_EQ(engine.DecodeScan(file, pos, TPoint{999999999, 999999999}), 0);
    EXPECT_LE(engine.NumBlock(), coefficients->TotalBlocks);
    EXPECT_GE(engine.NumBlock(), coefficients->TotalBlocks - 4);
    EXPECT_GE(pos, static_cast<Integer>(file.size()));
}

struct THuffCase {
    const char* name;
    bool dc; // InitHuffDiff, else InitHuff
    std::vector<Byte> buf;
    // Offset of the table's header byte in buf. It may lie before or behind the buffer, and those
    // rows must store nothing.
    Integer start;
    // The expected return value is 16 plus the sum of the counts that lie inside the buffer, which
    // is the distance from the header byte to the last symbol. It does not include start, and it
    // is the same whether the table is stored or rejected: 17 DC codes give 33 although nothing is
    // kept.
    Integer result;
    std::function<void(const TJpegInitTable&)> check;
};

// GoogleTest finds this overload by argument lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const THuffCase& c, std::ostream* os) {
    *os << c.name;
}

class HuffmanTableCases : public ::testing::TestWithParam<THuffCase> {};

TEST_P(HuffmanTableCases, Hold) {
    const THuffCase& c = GetParam();
    // Tables start from a known non-empty state, so "stores nothing" is visible.
    TJpegInitTable t = StandardTables();
    const Integer r = c.dc ? t.InitHuffDiff(c.buf, c.start) : t.InitHuff(c.buf, c.start);
    EXPECT_EQ(r, c.result);
    c.check(t);
}

// Check for rejected tables: the lengths and one entry from inside three of the tables must still
// be those that Hold put there before the parse. A parser that cleared its target before
// validating the counts would fail here.
void UnchangedStandard(const TJpegInitTable& t) {
    const TJpegInitTable s = StandardTables();
    EXPECT_EQ(t.LumaDiffLen, 12);
    EXPECT_EQ(t.ChromaDiffLen, 12);
    EXPECT_EQ(t.LumaLen, 162);
    EXPECT_EQ(t.ChromaLen, 162);
    EXPECT_EQ(t.LumaDiff[3].ValCmp, s.LumaDiff[3].ValCmp);
    EXPECT_EQ(t.Luma[100].ValCmp, s.Luma[100].ValCmp);
    EXPECT_EQ(t.Chroma[100].ValCmp, s.Chroma[100].ValCmp);
}

std::vector<Byte> Counts257() {
    // 16 codes at each length 9 to 16 overfill nothing but add to 257 with one more.
    std::vector<Byte> counts(16, 0);
    // A count is a single byte, so 257 codes need two lengths: 255 codes of 16 bits and 2 of 15
    // bits. They use only a small part of the code space, so the total, one above 256, is what the
    // row tests. The result 16 + 257 = 273 also shows that the sum does not wrap at a byte.
    counts[15] = 255;
    counts[14] = 2;
    return test::DhtTable(0x10, counts, std::vector<Byte>(257, 0x11));
}

// DhtTable takes the header byte, the counts by code length from one bit up, and the symbols in
// code order; counts left out are zero. Codes are assigned in rising order, so {0, 2} means two
// codes of two bits, 00 and 01. The low bit of the header picks the target: ids 0 and 2 fill
// luminance, 1 and 3 chrominance.
const THuffCase kHuffCases[] = {
    {"DcId02FillsLuma", true, test::DhtTable(0x02, {0, 2}, {0, 1}), 0, 18,
     [](const TJpegInitTable& t) {
         EXPECT_EQ(t.LumaDiffLen, 2);
         EXPECT_EQ(t.ChromaDiffLen, 12);
         // The second two-bit code is 01, which is 0x4000 at the top of 16 bits.
         EXPECT_EQ(t.LumaDiff[1].ValCmp, 0x4000);
         EXPECT_EQ(t.LumaDiff[2].CodeLen, 0) << "the whole target is cleared";
     }},
    {"DcId03FillsChroma", true, test::DhtTable(0x03, {0, 2}, {0, 1}), 0, 18,
     [](const TJpegInitTable& t) {
         EXPECT_EQ(t.ChromaDiffLen, 2);
         EXPECT_EQ(t.LumaDiffLen, 12);
     }},
    {"AcId11FillsChroma", false, test::DhtTable(0x11, {1, 1}, {0x00, 0x01}), 0, 18,
     [](const TJpegInitTable& t) {
         EXPECT_EQ(t.ChromaLen, 2);
         EXPECT_EQ(t.LumaLen, 162);
         EXPECT_EQ(t.Chroma[1].Size, 1);
         // After the one-bit code 0, the first two-bit code is 10, hence 0x8000.
         EXPECT_EQ(t.Chroma[1].ValCmp, 0x8000);
         EXPECT_EQ(t.Chroma[2].CodeLen, 0);
     }},
    {"CountsOf257StoreNothingAndReturn273", false, Counts257(), 0, 273, UnchangedStandard},
    {"DcOf16CodesStoredWhole", true, test::DhtTable(0x00, {0, 0, 0, 0, 16}, test::Iota(16)), 0, 32,
     [](const TJpegInitTable& t) {
         // Sixteen is the most a DC table takes; the next row has 17 codes and is rejected
         // although 17 codes fit into five bits.
         EXPECT_EQ(t.LumaDiffLen, 16);
         EXPECT_EQ(t.LumaDiff[15].Symbol, 15);
         EXPECT_EQ(t.LumaDiff[15].CodeWordRight, 15);
         EXPECT_EQ(t.LumaDiff[15].ValAnd, 0xF800);
     }},
    {"DcOf17CodesStoresNothing", true, test::DhtTable(0x00, {0, 0, 0, 0, 17}, test::Iota(17)), 0,
     33, UnchangedStandard},
    {"NoCodesStoresEmptyTable", true, test::DhtTable(0x01, {}, {}), 0, 16,
     [](const TJpegInitTable& t) {
         // A table without codes is valid and replaces the old one, unlike a rejected table, which
         // leaves it in place.
         EXPECT_EQ(t.ChromaDiffLen, 0);
         EXPECT_EQ(t.ChromaDiff[0].CodeLen, 0);
     }},
    {"EntriesSortedBySymbolNotByCode", false, test::DhtTable(0x10, {0, 3}, {0x21, 0x00, 0x05}), 0,
     19,
     [](const TJpegInitTable& t) {
         // Codes follow the order in the file: 21 gets 00, 00 gets 01 and 05 gets 10. The stored
         // order is 00, 05, 21, each with the code it was given.
         ASSERT_EQ(t.LumaLen, 3);
         EXPECT_EQ(t.Luma[0].ValCmp, 0x4000); // symbol 00 has the second code
         EXPECT_EQ(t.Luma[1].Size, 5);
         EXPECT_EQ(t.Luma[1].ValCmp, 0x8000);
         EXPECT_EQ(t.Luma[2].Run, 2);
         EXPECT_EQ(t.Luma[2].Size, 1);
         EXPECT_EQ(t.Luma[2].ValCmp, 0x0000);
     }},
    {"RepeatedSymbolKeepsItsLastCode", false, test::DhtTable(0x10, {0, 3}, {0x01, 0x02, 0x01}), 0,
     19,
     [](const TJpegInitTable& t) {
         // Symbol 01 is given code 00 and later code 10. One entry remains and holds the later
         // code, so three codes make two entries.
         ASSERT_EQ(t.LumaLen, 2);
         EXPECT_EQ(t.Luma[0].Size, 1);
         EXPECT_EQ(t.Luma[0].CodeWordRight, 2);
         EXPECT_EQ(t.Luma[1].CodeWordRight, 1);
     }},
    {"DcSymbolOf16IsLeftOut", true, test::DhtTable(0x00, {0, 2}, {16, 3}), 0, 18,
     [](const TJpegInitTable& t) {
         // DC symbols must be below 16. Symbol 16 is dropped but still uses up code 00, so symbol
         // 3 keeps code 01, and the return value counts both.
         ASSERT_EQ(t.LumaDiffLen, 1);
         EXPECT_EQ(t.LumaDiff[0].Symbol, 3);
         EXPECT_EQ(t.LumaDiff[0].CodeWordRight, 1);
     }},
    {"DcSymbolsWithGapsKeepTheirSymbol", true, test::DhtTable(0x00, {1, 2}, {0, 4, 6}), 0, 19,
     [](const TJpegInitTable& t) {
         // The codes are 0, 10 and 11 for symbols 0, 4 and 6. Symbol has to be read from the
         // entry, as index 1 stands for category 4.
         ASSERT_EQ(t.LumaDiffLen, 3);
         EXPECT_EQ(t.LumaDiff[1].Symbol, 4);
         EXPECT_EQ(t.LumaDiff[1].ValCmp, 0x8000);
         EXPECT_EQ(t.LumaDiff[2].Symbol, 6);
         EXPECT_EQ(t.LumaDiff[2].ValCmp, 0xC000);
     }},
    {"TableAtAnOffsetInTheBuffer", true,
     [] {
         // Two foreign bytes in front show that header, counts and symbols are all read relative
         // to start.
         std::vector<Byte> b{0xAA, 0xBB};
         const auto t = test::DhtTable(0x00, {0, 1}, {7});
         b.insert(b.end(), t.begin(), t.end());
         return b;
     }(),
     2, 17,
     [](const TJpegInitTable& t) {
         ASSERT_EQ(t.LumaDiffLen, 1);
         EXPECT_EQ(t.LumaDiff[0].Symbol, 7);
     }},
    {"SymbolsRunningPastTheBufferStoreNothing", false,
     [] {
         // The counts promise five symbols and four are there. The whole table is refused, not
         // just the last symbol, while the result still covers all five: 16 + 5 = 21.
         auto b = test::DhtTable(0x10, {0, 2, 3}, {0, 1, 2, 3, 4});
         b.pop_back();
         return b;
     }(),
     0, 21, UnchangedStandard},
    {"CountsRunningPastTheBufferStoreNothing", true, {0x00, 0x00, 0x03}, 0, 19, UnchangedStandard},
    {"StartPastTheBufferStoresNothing", true, test::DhtTable(0x00, {0, 1}, {0}), 40, 16,
     UnchangedStandard},
    {"NegativeStartStoresNothing", false, test::DhtTable(0x10, {0, 1}, {0}), -20, 16,
     UnchangedStandard},
};

INSTANTIATE_TEST_SUITE_P(Cases, HuffmanTableCases, ::testing::ValuesIn(kHuffCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- Quantisation tables ----

// A DQT segment from its length field on; tables are (header byte, values).
std::vector<Byte> Dqt(std::vector<std::pair<Byte, std::vector<Word>>> tables,
                      int lengthOverride = -1) {
    std::vector<Byte> body;
    for (const auto& [header, values] : tables) {
        body.push_back(header);
        for (Word v : values) {
            // Only precision 1 writes two bytes per value, high byte first. With any other header
            // just the low byte is written, so values for those tables must stay within 255.
            if ((header >> 4) == 1) {
                body.push_back(static_cast<Byte>(v >> 8));
            }
            body.push_back(static_cast<Byte>(v & 0xFF));
        }
    }
    // The length field counts its own two bytes: one 8-bit table gives 65 + 2 = 67. An override
    // writes a length that disagrees with the body, and a negative one means none.
    const int length = lengthOverride >= 0 ? lengthOverride : static_cast<int>(body.size()) + 2;
    std::vector<Byte> out{static_cast<Byte>(length >> 8), static_cast<Byte>(length & 0xFF)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Builds a rising series whose last entry is first + 63 * step at the default size. Values(10)
// ends at 73 and Values(300, 2) at 426, which are the second numbers in the rows below.
std::vector<Word> Values(Word first, Word step = 1, std::size_t n = 64) {
    std::vector<Word> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = static_cast<Word>(first + step * i);
    }
    return v;
}

struct TDqtCase {
    const char* name;
    std::vector<Byte> buf;
    // Expected tables 0 to 3: the value of entries 0 and 63, or 7 / 7 for the untouched fill.
    std::array<std::pair<Word, Word>, 4> expect;
};

void PrintTo(const TDqtCase& c, std::ostream* os) {
    *os << c.name;
}

class QuantTableCases : public ::testing::TestWithParam<TDqtCase> {};

TEST_P(QuantTableCases, Hold) {
    TJpegInitTable t;
    for (auto& table : t.QuantizationTable) {
        // No row expects 7 from a stored table at entry 0 or 63, so a 7 there means the table was
        // not written.
        table.fill(7);
    }
    t.InitQuantizeTable(GetParam().buf, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.QuantizationTable[i][0], GetParam().expect[i].first) << "table " << i;
        EXPECT_EQ(t.QuantizationTable[i][63], GetParam().expect[i].second) << "table " << i;
    }
}

constexpr std::pair<Word, Word> kUntouched{7, 7};

// Tables are taken one after another, and a bad one ends the walk while those before it stay
// stored. A header with precision 2 therefore also hides the valid table behind it. Ids wrap
// modulo 4, so 5 lands on table 1.
const TDqtCase kDqtCases[] = {
    {"Length66StoresNothing",
     Dqt({{0x00, Values(10)}}, 66),
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"Length519StoresNothing",
     [] {
         // Four 16-bit tables need 4 * 129 + 2 = 518 bytes, so 519 is one more than a full
         // segment. The buffer is padded to the stated length, which leaves the length itself as
         // the only reason to store nothing.
         auto b = Dqt({{0x00, Values(10)}}, 519);
         b.resize(519, 0x01);
         return b;
     }(),
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"Length67OneTableStored",
     Dqt({{0x01, Values(10)}}),
     {kUntouched, std::pair<Word, Word>{10, 73}, kUntouched, kUntouched}},
    {"Length132TwoTablesStored",
     Dqt({{0x00, Values(1)}, {0x03, Values(100)}}),
     {std::pair<Word, Word>{1, 64}, kUntouched, kUntouched, std::pair<Word, Word>{100, 163}}},
    {"SixteenBitTableStoredBigEndian",
     Dqt({{0x12, Values(300, 2)}}),
     {kUntouched, kUntouched, std::pair<Word, Word>{300, 426}, kUntouched}},
    {"ShortSixteenBitTableStoresNothingMore",
     [] {
         // Behind the complete 8-bit table comes a 16-bit header with 100 of its 128 value bytes.
         // Table 0 is kept and table 1 stays untouched.
         auto b = Dqt({{0x00, Values(5)}}, 2 + 65 + 1 + 100);
         b.push_back(0x11);
         b.resize(2 + 65 + 1 + 100, 0x22);
         return b;
     }(),
     {std::pair<Word, Word>{5, 68}, kUntouched, kUntouched, kUntouched}},
    {"ZeroValueReadsAsOne",
     Dqt({{0x00, Values(0, 0)}}),
     {std::pair<Word, Word>{1, 1}, kUntouched, kUntouched, kUntouched}},
    {"PrecisionTwoEndsTheWalk",
     Dqt({{0x21, Values(9)}, {0x02, Values(9)}}),
     {kUntouched, kUntouched, kUntouched, kUntouched}},
    {"TableId5WrapsOntoTable1",
     Dqt({{0x05, Values(20)}}),
     {kUntouched, std::pair<Word, Word>{20, 83}, kUntouched, kUntouched}},
    {"TableRunningPastTheBufferStoresNothing",
     [] {
         // The length field still announces two full tables, but the buffer lacks the last byte.
         // The second table is left alone from its first entry on, not filled as far as the data
         // goes.
         auto b = Dqt({{0x00, Values(5)}, {0x01, Values(9)}});
         b.pop_back();
         return b;
     }(),
     {std::pair<Word, Word>{5, 68}, kUntouched, kUntouched, kUntouched}},
    {"LengthFieldPastTheBufferStoresNothing",
     {0x00},
     {kUntouched, kUntouched, kUntouched, kUntouched}},
};

INSTANTIATE_TEST_SUITE_P(Cases, QuantTableCases, ::testing::ValuesIn(kDqtCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Half the step is added before the division: with a step of 4, that is 2. The value -5 tells the
// two kinds of division apart, since -3 / 4 truncates to 0 where rounding down would give -1.
TEST(QuantTables, QuantizeRoundsAndTruncatesTowardZero) {
    TJpegInitTable t;
    t.QuantizationTable[2].fill(4);
    std::vector<Integer> mcu(64, 0);
    mcu[0] = -5;
    mcu[1] = 5;
    mcu[2] = -6;
    mcu[3] = 7;
    t.Quantize(mcu, 2);
    EXPECT_EQ(mcu[0], 0);  // (-5 + 2) div 4
    EXPECT_EQ(mcu[1], 1);  // (5 + 2) div 4
    EXPECT_EQ(mcu[2], -1); // (-6 + 2) div 4
    EXPECT_EQ(mcu[3], 2);  // (7 + 2) div 4
}

TEST(QuantTables, DeQuantizeMultipliesInZigZagOrder) {
    TJpegInitTable t;
    for (std::size_t i = 0; i < 64; ++i) {
        t.QuantizationTable[1][i] = static_cast<Word>(i + 1);
    }
    // Entry 0 breaks the i + 1 pattern, so the first product is 3 * 16 = 48 and the last 3 * 64 =
    // 192.
    t.QuantizationTable[1][0] = 16;
    std::vector<Integer> mcu(64, 3);
    t.DeQuantize(mcu, 1);
    EXPECT_EQ(mcu[0], 48);
    EXPECT_EQ(mcu[63], 192);
}

TEST(QuantTables, OutOfRangeInputsStayInside) {
    TJpegInitTable t;
    t.QuantizationTable[1].fill(65535);
    // A table number from a file wraps onto 0 to 3, as DQT table ids do.
    std::vector<Integer> mcu(64, 1);
    t.DeQuantize(mcu, 5);
    EXPECT_EQ(mcu[0], 65535);
    // Products beyond the Integer range saturate.
    std::vector<Integer> big(64, 1 << 20);
    // The product is 2^20 * 65535, about 6.9 * 10^10, so it has to be formed in a wider type and
    // then clamped.
    t.DeQuantize(big, 1);
    EXPECT_EQ(big[0], std::numeric_limits<Integer>::max());
    // A short array is processed only as far as it goes.
    std::vector<Integer> shortMcu(3, 2);
    // The table has 64 entries and the block three: the loop must stop at the block's end, and the
    // last element still becomes 2 * 65535.
    t.DeQuantize(shortMcu, 1);
    EXPECT_EQ(shortMcu[2], 131070);
}

} // namespace
} // namespace pixmend
