// FAT records and the analyser: 8.3 names, cluster classes, directory-sector recognition.
#include "drive/FATAnalyser.h"
#include "drive/FATRecords.h"
#include "drive/tests/support/FatImage.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using test::ShortEntry;

// Does not pad or cut: the result is as long as the text, so callers write out all 11 characters
// with their blanks. "SHORT" below is passed with 5 bytes on purpose.
std::vector<Byte> Bytes11(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(FATRecords, RoundTripKeepsEveryByte) {
    std::vector<Byte> raw(512);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Since 13 is odd, any 256 consecutive bytes are all different, so a field read from the
        // wrong offset or in the wrong order shows up. Bytes 28-31 come out as 6D 7A 87 94, hence
        // the size 0x94877A6D checked below.
        raw[i] = static_cast<Byte>(i * 13 + 1);
    }
    std::vector<Byte> out(512);
    TBootSec32::Read(raw).Write(out);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 90, out.begin()));
    TBootSec::Read(raw).Write(out);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 62, out.begin()));
    TFSInfo::Read(raw).Write(out);
    EXPECT_EQ(raw, out);
    const TDirEntry e = TDirEntry::Read(raw);
    EXPECT_EQ(e.DIR_FileSize, 0x94877A6Du) << "little-endian at 28";
    // The high word is widened to Cardinal before the shift, as a 16-bit value would otherwise be
    // promoted to a signed int.
    EXPECT_EQ(e.FirstCluster(), (Cardinal{e.DIR_FstClusHI} << 16) | e.DIR_FstClusLO);
    // One byte less than the 90 the record needs; the 31 bytes below are likewise one short of a
    // directory entry.
    EXPECT_THROW((void)TBootSec32::Read(std::span<const Byte>(raw).first(89)), ERangeError);
    std::vector<Byte> small(31);
    EXPECT_THROW(e.Write(small), ERangeError);
}

TEST(FATAnalyser, CnvNameDropsBlanksAndJoinsTheExtension) {
    const TFATAnalyser a;
    // The first 8 characters are the name and the last 3 the extension, with blanks dropped in
    // both: "A B C   " and "D E" give ABC.DE. An all-blank extension adds no dot. The lead bytes
    // E5 and 05 are kept as they are.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"README  TXT", "README.TXT"},     {"NOEXT      ", "NOEXT"},
        {"A B C   D E", "ABC.DE"},         {"\xE5OST    JPG", "\xE5OST.JPG"},
        {"\x05OST    JPG", "\x05OST.JPG"}, {"SHORT", "SHORT"}};
    for (const auto& [raw, name] : rows) {
        EXPECT_EQ(a.CnvName(Bytes11(raw)), name) << raw;
    }
}

TEST(FATAnalyser, ClusterTypeByFatType) {
    const TFATAnalyser a;
    struct Row {
        Byte Type;
        Cardinal Value;
        Byte Class;
    };
    // The same value changes class with the FAT type: 0xFF8 ends a chain in FAT12 but is an
    // ordinary link in FAT16. Bad clusters start at the value ending in F1, not only at F7.
    const std::vector<Row> rows = {
        {kFAT12, 0, kClusterFree},         {kFAT12, 0xFF0, kClusterUsed},
        {kFAT12, 0xFF1, kClusterBad},      {kFAT12, 0xFF7, kClusterBad},
        {kFAT12, 0xFF8, kClusterEOF},      {kFAT16, 0xFF8, kClusterUsed},
        {kFAT16, 0xFFF7, kClusterBad},     {kFAT16, 0xFFFF, kClusterEOF},
        {kFAT32, 0xFFFF, kClusterUsed},    {kFAT32, 0x0FFFFFF1, kClusterBad},
        {kFAT32, 0x0FFFFFF8, kClusterEOF}, {kFAT32, 0xFFFFFFFF, kClusterEOF},
        {kFATUnknown, 0, kClusterFree},    {kFATUnknown, 0xFFFFFFFF, kClusterUsed}};
    for (const auto& r : rows) {
        EXPECT_EQ(a.ClusterType(r.Type, r.Value), r.Class) << int{r.Type} << " " << r.Value;
    }
}

TEST(FATAnalyser, BlankEntryAndRecordCopy) {
    const TFATAnalyser a;
    TDirEntry e;
    EXPECT_FALSE(a.IsBlankEntry(e)) << "all zero";
    // A size with no name makes the entry blank, while the all-zero entry above does not count as
    // such.
    e.DIR_FileSize = 1;
    EXPECT_TRUE(a.IsBlankEntry(e));

    std::vector<Byte> buf(100);
    // Offset 64 is the start of record 2, counted from 0 at 32 bytes each. It ends at 96, exactly
    // the bufsize, so it may still be read.
    buf[64] = 0x77;
    std::array<Byte, 32> rec{};
    Word recno = 2;
    EXPECT_TRUE(a.GetNextRecordB(buf, 96, recno, rec));
    EXPECT_EQ(rec[0], 0x77);
    EXPECT_EQ(recno, 3);
    EXPECT_FALSE(a.GetNextRecordB(buf, 96, recno, rec)) << "the 4th record passes bufsize";
    // Set again so that this check does not depend on what the refused call left behind. Record 3
    // would end at 128, past the 100 bytes of the buffer, though within the stated 4096.
    recno = 3;
    EXPECT_FALSE(a.GetNextRecordB(buf, 4096, recno, rec)) << "nor may it pass the buffer";
}

// A directory sector of 512 bytes built from records.
std::vector<Byte> DirSector(const std::vector<std::array<Byte, 32>>& records) {
    // Bytes after the records stay zero. At most 16 records of 32 bytes fit; more would be copied
    // past the end.
    std::vector<Byte> sector(512);
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::copy(records[i].begin(), records[i].end(), sector.begin() + static_cast<long>(i) * 32);
    }
    return sector;
}

struct DirRow {
    std::string Name;
    std::vector<std::array<Byte, 32>> Records;
    bool Valid;
};

class DirEntriesValidTest : public ::testing::TestWithParam<DirRow> {};

TEST_P(DirEntriesValidTest, Judges) {
    const auto sector = DirSector(GetParam().Records);
    const TFATAnalyser a;
    // With 1000 clusters the valid numbers run from 2 to 1001, and 100000 sectors of 512 bytes cap
    // the file size. The cluster and size rows are built around these limits.
    EXPECT_EQ(a.DirEntriesValidB(sector, 512, 1000, 100000, 512), GetParam().Valid);
}

std::array<Byte, 32> Rec(const TDirEntry& e) {
    return e.Bytes();
}

// Works on its own copy, so the shared kFile stays unchanged for the other rows.
TDirEntry With(TDirEntry e, const std::function<void(TDirEntry&)>& change) {
    change(e);
    return e;
}

// The valid baseline: most bad rows differ from it in one respect, so a rejection points at that
// one rule.
const TDirEntry kFile = ShortEntry("PHOTO   JPG", 0x20, 5, 3000);
const TDirEntry kDot = ShortEntry(".", 0x10, 5, 0);
const TDirEntry kDotDot = ShortEntry("..", 0x10, 0, 0);

std::vector<DirRow> DirRows() {
    // The short name must match the one in kFile, because long-name records carry a checksum of
    // it. The 21 characters need two records of 13 each, so the orphan run keeps one.
    auto lfn = test::LongNameRecords("a long photo name.jpg", "PHOTO   JPG");
    std::vector<std::array<Byte, 32>> withLfn = lfn;
    withLfn.push_back(Rec(kFile));
    auto orphan = lfn;
    orphan.erase(orphan.begin()); // the run no longer starts with bit $40
    orphan.push_back(Rec(kFile));
    // FAT packs a date as year since 1980, month and day: (44 << 9) | (13 << 5) | 1 is day 1 of
    // month 13 in 2024. Seconds are stored halved, so a time of 30 means 60.
    return {
        {"Subdirectory", {Rec(kDot), Rec(kDotDot), Rec(kFile)}, true},
        {"EmptyDirectory", {Rec(kDot), Rec(kDotDot)}, true},
        {"RootWithLongNames", withLfn, true},
        {"DeletedFirstByte", {Rec(With(kFile, [](auto& e) { e.DIR_Name[0] = 0xE5; }))}, true},
        {"FirstByteZero", {Rec(TDirEntry{})}, false},
        {"LongNameRunWithoutStart", orphan, false},
        {"LowerCaseName", {Rec(ShortEntry("Photo   JPG", 0x20, 5, 10))}, false},
        {"LeadingBlank", {Rec(ShortEntry(" PHOTO  JPG", 0x20, 5, 10))}, false},
        {"HighByteInsideName", {Rec(ShortEntry("PH\xC9TO   JPG", 0x20, 5, 10))}, false},
        {"FirstClusterOne", {Rec(ShortEntry("PHOTO   JPG", 0x20, 1, 10))}, false},
        {"FirstClusterPastVolume", {Rec(ShortEntry("PHOTO   JPG", 0x20, 1002, 10))}, false},
        {"LastCluster", {Rec(ShortEntry("PHOTO   JPG", 0x20, 1001, 10))}, true},
        {"LabelWithCluster", {Rec(ShortEntry("MYLABEL    ", 0x08, 5, 0))}, false},
        {"AttrHighBits", {Rec(ShortEntry("PHOTO   JPG", 0x60, 5, 10))}, false},
        {"SizePastDataArea", {Rec(ShortEntry("PHOTO   JPG", 0x20, 5, 100001u * 512))}, false},
        {"MonthThirteen",
         {Rec(With(kFile, [](auto& e) { e.DIR_WrtDate = (44 << 9) | (13 << 5) | 1; }))},
         false},
        {"DayZero",
         {Rec(With(kFile, [](auto& e) { e.DIR_LstAccDate = (44 << 9) | (3 << 5); }))},
         false},
        {"SecondsSixty", {Rec(With(kFile, [](auto& e) { e.DIR_CrtTime = 30; }))}, false},
        {"ZeroStampsPass",
         {Rec(With(kFile,
                   [](auto& e) {
                       // A zero date has month 0 and day 0, which the date rule would refuse, so
                       // an unset stamp must be let through as a special case.
                       e.DIR_WrtTime = e.DIR_WrtDate = e.DIR_CrtTime = e.DIR_CrtDate = 0;
                       e.DIR_LstAccDate = 0;
                   }))},
         true},
    };
}

void PrintTo(const DirRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(FATAnalyser, DirEntriesValidTest, ::testing::ValuesIn(DirRows()),
                         [](const auto& row) { return row.param.Name; });

TEST(FATAnalyser, DirEntriesValidEdges) {
    const TFATAnalyser a;
    const auto sector = DirSector({Rec(kFile)});
    // 31 bytes hold no complete 32-byte record, so there is nothing to reject and the answer is
    // true.
    EXPECT_TRUE(a.DirEntriesValidB(sector, 512, 1000, 100000, 31)) << "no whole record";
    EXPECT_FALSE(a.DirEntriesValidB(sector, 256, 1000, 100000, 512)) << "buffer too small";
    EXPECT_FALSE(
        a.DirEntriesValidB(std::span<const Byte>(sector).first(100), 512, 1000, 100000, 512));
}

TEST(FATAnalyser, AnsiNamesBecomeUtf8) {
    EXPECT_EQ(AnsiToUtf8("CAF\xC9"), "CAF\xC3\x89");
    // 0x80 tells Windows-1252 from Latin-1: it is the euro sign U+20AC, three bytes in UTF-8, and
    // not the control character U+0080.
    EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
    EXPECT_EQ(AnsiToUtf8("PLAIN"), "PLAIN");
}

} // namespace
} // namespace pixmend
