// Compiling the repaired image: each do-list rule as a table of (file, do-list, expected bytes).
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace pixmend {
namespace {

using test::EncodeJpeg;
using test::FindMarker;
using test::TJpegBuilder;
using Bytes = std::vector<Byte>;

// The largest offset or sector number a row can pass. Adding to it or multiplying it by 512 would
// overflow 32 bits, so rows using it check that the range tests come out right at the limit.
constexpr Integer kIntMax = std::numeric_limits<Integer>::max();

// --- Do-list entries ---

TvxPMDoListRec Cut(Integer startSector, Integer numSector) {
    TvxPMDoListRec e;
    e.ActionCode = DLRemoveSectorAuto;
    // Sectors have 512 bytes and count from one: sector s starts at byte (s - 1) * 512, so Cut(2,
    // 1) takes bytes 512 to 1023. Zero and negative numbers cut nothing.
    e.StartSector = startSector;
    e.NumSector = numSector;
    e.StartMCU = -1;
    return e;
}
// The entry the damage detection adds for a FlashPix segment in the scan data.
TvxPMDoListRec ArmFlashPix() {
    // It shares the action code of a sector cut, but sector 0 with count 0 removes no sector. The
    // FlashPix rows below show what it does when it is not the first entry.
    return Cut(0, 0);
}
// The sector is unsigned here, unlike the one in Cut, and also counts from one.
TvxPMDoListRec Adjust(Cardinal sector) {
    TvxPMDoListRec e;
    e.ActionCode = DLAdjustBytes;
    e.ABSector = sector;
    return e;
}
// The value decides the operation: with exactly one bit set it is ORed in, otherwise it is ANDed.
// On the byte C6, 01 gives C7, while 0F gives 06 and 00 clears the byte.
TvxPMDoListRec OneBit(Integer offset, Byte value) {
    TvxPMDoListRec e;
    e.ActionCode = DLModifyOneBit;
    e.MBOffset = offset;
    e.MBValue = value;
    return e;
}
// Follows the same OR and AND rule as OneBit through its own pair of fields: on C6, 10 gives D6
// and F0 gives C0.
TvxPMDoListRec ModifyDRI(Integer offset, Byte value) {
    TvxPMDoListRec e;
    e.ActionCode = DLModifyDRI;
    e.MRIOffset = offset;
    e.MRIValue = value;
    return e;
}
// The value is the second byte of the marker. FF goes to the offset and the value to offset + 1,
// so the last usable offset is the data size minus 2: 1298 for 1300 bytes.
TvxPMDoListRec RepairDRI(Integer offset, Byte value) {
    TvxPMDoListRec e;
    e.ActionCode = DLRepairDRI;
    e.RRIOffset = offset;
    e.RRIValue = value;
    return e;
}
TvxPMDoListRec Plain(TvxPMDoListAction action) {
    TvxPMDoListRec e;
    e.ActionCode = action;
    return e;
}
// The entry has a non-empty range and a non-zero offset, yet the rows expect the compiled bytes to
// stay as they are and the entries after it to be applied.
TvxPMDoListRec ColourShift() {
    TvxPMDoListRec e;
    e.ActionCode = DLModifyColor;
    e.StartMCLine = 0;
    e.EndMCLine = 16;
    e.EndMCPixel = 16;
    e.YOffset = 40;
    return e;
}
// The deduce flag is set and the luminance offset is non-zero, so a test can see the flag being
// cleared while the offset keeps its 7.
TvxPMDoListRec MoveForward() {
    TvxPMDoListRec e;
    e.ActionCode = DLMoveAndAlign;
    e.MAStartLine = 16;
    e.MALineToMove = 0;
    e.MAPixelToMove = 32;
    e.MAReferenceLine = 32;
    e.MAIsMoveForward = true;
    e.MADeduceYCbCr = true;
    e.MAYDC = 7;
    return e;
}

// Fills the list from index 0 and then sets the count. Slots behind the count are not cleared, so
// the count alone says which entries are applied.
void SetDoList(TPixmend& p, const std::vector<TvxPMDoListRec>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        p.DoList[i] = entries[i];
    }
    p.DoListNum = static_cast<Integer>(entries.size());
}

// The compiled bytes; nullopt for a nil result. The stream's position must stand at its end.
std::optional<Bytes> Compile(TPixmend& p, const Bytes& file) {
    const TMemoryStreamPtr s = p.CompileImage(file);
    // A null stream and an empty stream are different results: the first comes from an empty file,
    // the second from cuts that leave no bytes.
    if (!s) {
        return std::nullopt;
    }
    EXPECT_EQ(s->Position(), s->Size());
    return Bytes(s->Bytes().begin(), s->Bytes().end());
}

// --- Expected-byte edits ---

Bytes Erase(Bytes b, std::size_t from, std::size_t to) {
    // The range is half open: Erase(b, 512, 1024) takes out exactly sector 2. The argument is a
    // copy, so the caller's bytes stay intact.
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(from),
            b.begin() + static_cast<std::ptrdiff_t>(to));
    return b;
}
Bytes Prefix(Bytes b, std::size_t n) {
    // n must not exceed the size, because resize would then append zeros instead of shortening.
    b.resize(n);
    return b;
}
Bytes Set(Bytes b, std::size_t pos, Byte v) {
    // at() throws on a position outside the buffer, so a wrong row fails instead of writing out of
    // bounds.
    b.at(pos) = v;
    return b;
}
Bytes Insert(Bytes b, std::size_t pos, const Bytes& what) {
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), what.begin(), what.end());
    return b;
}
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes i % 251: never FF, so no marker anywhere; byte 700 is C6.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The rows build on these values: 700 - 2 * 251 = 198, which is C6, and 1299 - 5 * 251 =
        // 44, which is 2C, so ORing 80 into the last byte of a 1300-byte file gives AC.
        b[i] = static_cast<Byte>(i % 251);
    }
    return b;
}

// The row name becomes part of the test name, so it must be unique within its table and free of
// spaces and punctuation.
template <typename T> std::string RowName(const testing::TestParamInfo<T>& param) {
    return param.param.Name;
}

// Table rows print as their names in failure messages.
template <typename T>
requires requires(const T& t) {
    // Limits the template to types with a Name member. gtest finds PrintTo through the namespace
    // of the row type.
    t.Name;
}
void PrintTo(const T& row, std::ostream* os) {
    *os << row.Name;
}

// ---------------------------------------------------------------------------------------------
// Sector cuts and the single-byte rules over a plain buffer (no trailing cut).

struct TRuleCase {
    const char* Name;
    std::size_t Size;
    std::vector<TvxPMDoListRec> Entries;
    // Receives the input file, so a row states only the difference its entries make.
    std::function<Bytes(Bytes)> Expected;
};

class CompileRules : public testing::TestWithParam<TRuleCase> {};

TEST_P(CompileRules, GivesGoldenBytes) {
    const TRuleCase& c = GetParam();
    const Bytes file = Pattern(c.Size);
    TPixmend p;
    // With the trailing cut off, any change in the output comes from the entries.
    p.SetRemoveTrailingGarbage(false);
    SetDoList(p, c.Entries);
    const auto out = Compile(p, file);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.Expected(file));
}

// Entries work one after another on the data left by those before. Two Cut(2, 1) thus remove the
// original bytes 512 to 1535, and after Cut(1, 1) the original byte 700 is found at 188. Two rows
// have products that wrap in 32 bits: sector 8388609 starts at 8388608 * 512 = 2^32, which would
// wrap to byte 0, and a count of 8388608 sectors would wrap to a length of 0. The first must count
// as past the end, the second must cut to the end.
const TRuleCase kRuleCases[] = {
    // Sector cuts.
    {"CutMiddleSector", 1300, {Cut(2, 1)}, [](Bytes b) { return Erase(b, 512, 1024); }},
    {"StartSectorOneCutsFromByteZero", 1300, {Cut(1, 1)}, [](Bytes b) { return Erase(b, 0, 512); }},
    {"CutReachingEndEndsAtStartSector", 1300, {Cut(2, 5)}, [](Bytes b) { return Prefix(b, 512); }},
    {"CutEndingExactlyAtEnd", 1536, {Cut(3, 1)}, [](Bytes b) { return Prefix(b, 1024); }},
    {"CutStartingAtEndChangesNothing", 1024, {Cut(3, 1)}, [](Bytes b) { return b; }},
    {"CutPastEndChangesNothing", 1300, {Cut(4, 2)}, [](Bytes b) { return b; }},
    {"SecondCutCountsInCutData",
     1800,
     {Cut(2, 1), Cut(2, 1)},
     [](Bytes b) { return Erase(b, 512, 1536); }},
    {"CutToZeroBytes", 1300, {Cut(1, 3)}, [](Bytes) { return Bytes{}; }},
    {"StartSectorWrappingIn32BitsIsPastEnd", 1300, {Cut(8388609, 1)}, [](Bytes b) { return b; }},
    {"NumSectorWrappingIn32BitsCutsToEnd",
     1300,
     {Cut(2, 8388608)},
     [](Bytes b) { return Prefix(b, 512); }},
    {"LargestSectorNumbers",
     1300,
     {Cut(kIntMax, kIntMax), Cut(2, kIntMax)},
     [](Bytes b) { return Prefix(b, 512); }},
    {"NegativeSectorsCutNothing",
     1300,
     {Cut(-1, 2), Cut(2, -1), Cut(0, 3)},
     [](Bytes b) { return b; }},
    // DLModifyOneBit and DLModifyDRI: OR a single bit, AND anything else.
    {"OneBitOrsSingleBit", 1300, {OneBit(700, 0x01)}, [](Bytes b) { return Set(b, 700, 0xC7); }},
    {"OneBitAndsOtherValue", 1300, {OneBit(700, 0x0F)}, [](Bytes b) { return Set(b, 700, 0x06); }},
    {"OneBitZeroClearsByte", 1300, {OneBit(700, 0x00)}, [](Bytes b) { return Set(b, 700, 0x00); }},
    {"OneBitAtLastByte", 1300, {OneBit(1299, 0x80)}, [](Bytes b) { return Set(b, 1299, 0xAC); }},
    {"OneBitPastEndChangesNothing",
     1300,
     {OneBit(1300, 0x80), OneBit(-1, 0x80)},
     [](Bytes b) { return b; }},
    {"OneBitOffsetCountsInCutData",
     1300,
     {Cut(1, 1), OneBit(188, 0x01)},
     [](Bytes b) { return Set(Erase(b, 0, 512), 188, 0xC7); }},
    {"OneBitAfterCutToShorterData",
     1300,
     {Cut(2, 2), OneBit(600, 0x01)},
     [](Bytes b) { return Prefix(b, 512); }},
    {"ModifyDRIOrsSingleBit",
     1300,
     {ModifyDRI(700, 0x10)},
     [](Bytes b) { return Set(b, 700, 0xD6); }},
    {"ModifyDRIAndsOtherValue",
     1300,
     {ModifyDRI(700, 0xF0)},
     [](Bytes b) { return Set(b, 700, 0xC0); }},
    {"ModifyDRIPastEndChangesNothing",
     1300,
     {ModifyDRI(kIntMax, 0x10), ModifyDRI(-5, 0x10)},
     [](Bytes b) { return b; }},
    // DLRepairDRI: FF and the marker code, only when both bytes lie in the data.
    {"RepairDRIWritesMarker",
     1300,
     {RepairDRI(700, 0xD3)},
     [](Bytes b) { return Set(Set(b, 700, 0xFF), 701, 0xD3); }},
    {"RepairDRIAtLastTwoBytes",
     1300,
     {RepairDRI(1298, 0xD5)},
     [](Bytes b) { return Set(Set(b, 1298, 0xFF), 1299, 0xD5); }},
    {"RepairDRIAtLastByteChangesNothing", 1300, {RepairDRI(1299, 0xD5)}, [](Bytes b) { return b; }},
    {"RepairDRIOutsideChangesNothing",
     1300,
     {RepairDRI(kIntMax, 0xD0), RepairDRI(-1, 0xD0)},
     [](Bytes b) { return b; }},
    // Entries that leave the data as it is.
    {"ColourActionsAndPlainEntriesChangeNothing",
     1300,
     {ColourShift(), Plain(DLAlignEndPixel), Plain(DLModifyByte), Plain(DLNone)},
     [](Bytes b) { return b; }},
    {"EntriesAfterColourActionStillApply",
     1300,
     {ColourShift(), Cut(1, 1), OneBit(188, 0x01)},
     [](Bytes b) { return Set(Erase(b, 0, 512), 188, 0xC7); }},
    // A failed re-encoding (the data is no JPEG file) keeps the image for the entries after it.
    {"FailedReencodingKeepsImage",
     1300,
     {MoveForward(), OneBit(700, 0x01)},
     [](Bytes b) { return Set(b, 700, 0xC7); }},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileRules, testing::ValuesIn(kRuleCases), RowName<TRuleCase>);

TEST(Compile, EmptyFileGivesNilAndChangesNothing) {
    TPixmend p;
    SetDoList(p, {Adjust(2), MoveForward()});
    // Set by hand, so the test notices if the adjust entry is carried out: for data without a DRI
    // segment that entry resets the flag. The deduce flag of the second entry serves the same
    // purpose.
    TPixmendProbe::DRIExistField(p) = true;
    EXPECT_FALSE(Compile(p, {}).has_value());
    EXPECT_TRUE(p.DRIExist());
    EXPECT_TRUE(p.DoList[1].MADeduceYCbCr);
}

// The 400 bytes lie wholly in sector 1, so the cut leaves nothing. The trailing cut keeps its
// default here and has to cope with the empty data.
TEST(Compile, CutToZeroBytesGivesEmptyStreamNotNil) {
    TPixmend p;
    SetDoList(p, {Cut(1, 1)});
    const auto out = Compile(p, Pattern(400));
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(out->empty());
}

// The pattern is no JPEG data, so the move entry cannot be carried out. The bytes come back
// unchanged, but the attempt still clears the deduce flag in the caller's list.
TEST(Compile, FailedReencodingClearsDeduceFlagAndKeepsOffsets) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    SetDoList(p, {MoveForward()});
    const Bytes file = Pattern(900);
    EXPECT_EQ(Compile(p, file), file);
    EXPECT_FALSE(p.DoList[0].MADeduceYCbCr);
    EXPECT_EQ(p.DoList[0].MAYDC, 7);
}

TEST(Compile, OnlyAppliedEntriesCount) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    SetDoList(p, {OneBit(700, 0x01), Cut(1, 1)});
    // Takes back the cut, the last entry. If it were still applied, the first 512 bytes would be
    // missing from the result.
    p.UnDo();
    const Bytes file = Pattern(1300);
    EXPECT_EQ(Compile(p, file), Set(file, 700, 0xC7));
}

// Compiling must neither use up the do-list nor leave state behind that alters the next run on the
// same object.
TEST(Compile, RepeatedCompilesGiveTheSameBytes) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    SetDoList(p, {Cut(2, 1), OneBit(100, 0x01), RepairDRI(900, 0xD2)});
    const Bytes file = Pattern(2000);
    const auto first = Compile(p, file);
    EXPECT_EQ(Compile(p, file), first);
}

// ---------------------------------------------------------------------------------------------
// DLAdjustBytes: a header (with or without a DRI segment) and crafted bytes in sector 3.

constexpr std::size_t kAdjustFileSize = 1700;

// SOI DQT SOF0 DHT [DRI] SOS (under 1024 bytes), scan bytes 11, payload at `at`, then EOI.
Bytes AdjustFile(int dri, std::size_t size, std::size_t at, const Bytes& payload, bool eoi) {
    TJpegBuilder b;
    const auto quant = test::StandardLumaQuant();
    b.SOI().DQT(0, quant).SOF0(16, 16).StandardDHT();
    // A negative value leaves the segment out, while 0 writes one with interval zero. The rows
    // need both cases.
    if (dri >= 0) {
        b.DRI(dri);
    }
    b.SOS();
    Bytes bytes = b.Bytes();
    // Sector 3 starts at byte 1024, so a header below that size leaves only scan bytes in the
    // sector under test.
    EXPECT_LT(bytes.size(), 1024u);
    // size is the length of the whole file including the end marker. The payload is then copied
    // over the filler at an absolute file offset and must end before the two marker bytes, since
    // the copy does not enlarge the buffer.
    bytes.resize(size - (eoi ? 2 : 0), 0x11);
    std::copy(payload.begin(), payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    if (eoi) {
        bytes.push_back(0xFF);
        bytes.push_back(0xD9);
    }
    return bytes;
}

// FF 00, FF D3, a FlashPix segment, FF C4, then FF D9 followed by FF D3 and FF C4.
const Bytes kMarkers = {0xFF, 0x00, 0x11, 0xFF, 0xD3, 0x11, 0xFF, 0xE2, 0x00, 0x0F, 'F',
                        'P',  'X',  'R',  0x00, 0x00, 0x02, 1,    2,    3,    4,    5,
                        6,    0x11, 0xFF, 0xC4, 0x11, 0xFF, 0xD9, 0xFF, 0xD3, 0xFF, 0xC4};
// The expected result for kMarkers. Index 25 is the C4 of the first FF C4 and index 4 the D3 of
// the first FF D3, which stays when a restart interval is in force. The FF 00, the FlashPix
// segment and all bytes from FF D9 on are left alone in both cases.
Bytes MarkersPadded(Byte pad, bool keepRst) {
    Bytes b = Set(kMarkers, 25, pad);
    return keepRst ? b : Set(b, 4, pad);
}

struct TAdjustCase {
    const char* Name;
    int Dri; // -1: no DRI segment
    Byte Pad;
    Cardinal Sector;
    std::size_t Size;
    // An absolute file offset, not one relative to the sector or the scan.
    std::size_t At;
    Bytes Payload;
    Bytes Expected; // the payload after the entry
    bool Eoi;
    bool DriExist;
    // A row expects 999, the value the test puts in beforehand, when no interval was taken over.
    Word DriValue;
};

class CompileAdjustBytes : public testing::TestWithParam<TAdjustCase> {};

TEST_P(CompileAdjustBytes, GivesGoldenBytes) {
    const TAdjustCase& c = GetParam();
    const Bytes file = AdjustFile(c.Dri, c.Size, c.At, c.Payload, c.Eoi);
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    p.SetPadByte(c.Pad);
    // Seeded with values the files do not contain, so the checks can tell a written field from an
    // untouched one. Without a DRI segment, or with interval zero, the flag turns false and the
    // value stays 999; interval 4 gives true and 4, even if the sector itself is left alone.
    TPixmendProbe::DRIExistField(p) = true;
    TPixmendProbe::DRIValueField(p) = 999;
    SetDoList(p, {Adjust(c.Sector)});
    EXPECT_EQ(Compile(p, file), AdjustFile(c.Dri, c.Size, c.At, c.Expected, c.Eoi));
    EXPECT_EQ(p.DRIExist(), c.DriExist);
    EXPECT_EQ(p.DRIValue(), c.DriValue);
}

// Payload across the sector 2/3 and 3/4 boundaries: FF at 1023, D3 at 1024, FF at 1535, C4 at
// 1536. Only FF bytes inside sector 3 are tested.
Bytes Straddle(Byte last) {
    // With the payload at 1023, the first FF belongs to sector 2 and its D3 must survive. The FF
    // at 1535 is the last byte of sector 3, so its code byte is padded although it already lies in
    // sector 4.
    Bytes b(514, 0x11);
    b[0] = 0xFF;
    b[1] = 0xD3;
    b[512] = 0xFF;
    b[513] = last;
    return b;
}

// Sector 0x00800003 would start at 0x800002 * 512 = 0x100000400, which wraps in 32 bits to 1024,
// the start of sector 3; the row expects no change there. In the fill row the first FF is kept as
// fill and the D3 behind the second one is padded. The cut signature starts at 1090 and stops at
// the file size of 1100, so it is not accepted as a FlashPix segment. An FF in the last byte has
// no code byte that could be padded.
const TAdjustCase kAdjustCases[] = {
    {"NoIntervalPadsRstAndMarkers", -1, 0x00, 3, kAdjustFileSize, 1040, kMarkers,
     MarkersPadded(0x00, false), true, false, 999},
    {"PadByteIsWritten", -1, 0x5A, 3, kAdjustFileSize, 1040, kMarkers, MarkersPadded(0x5A, false),
     true, false, 999},
    {"IntervalZeroIsPassedOver", 0, 0x00, 3, kAdjustFileSize, 1040, kMarkers,
     MarkersPadded(0x00, false), true, false, 999},
    {"IntervalKeepsRst", 4, 0x00, 3, kAdjustFileSize, 1040, kMarkers, MarkersPadded(0x00, true),
     true, true, 4},
    {"HeaderSectorLeftAlone", -1, 0x00, 1, kAdjustFileSize, 1040, kMarkers, kMarkers, true, false,
     999},
    {"SectorZeroLeftAlone", 4, 0x00, 0, kAdjustFileSize, 1040, kMarkers, kMarkers, true, true, 4},
    {"SectorPastEndLeftAlone", -1, 0x00, 10, kAdjustFileSize, 1040, kMarkers, kMarkers, true, false,
     999},
    {"SectorWrappingIn32BitsLeftAlone", -1, 0x00, 0x00800003u, kAdjustFileSize, 1040, kMarkers,
     kMarkers, true, false, 999},
    {"OnlyMarkersStartingInTheSector", -1, 0x00, 3, kAdjustFileSize, 1023, Straddle(0xC4),
     Straddle(0x00), true, false, 999},
    {"FillBytePadded",
     -1,
     0x00,
     3,
     kAdjustFileSize,
     1040,
     {0xFF, 0xFF, 0xD3},
     {0xFF, 0xFF, 0x00},
     true,
     false,
     999},
    // SOI cannot end a scan: FF FF D8 is two stray markers, not fill.
    {"NoFillBeforeSOI",
     -1,
     0x00,
     3,
     kAdjustFileSize,
     1040,
     {0xFF, 0xFF, 0xD8},
     {0xFF, 0x00, 0xD8},
     true,
     false,
     999},
    {"SignatureCutByDataEndIsPadded",
     -1,
     0x00,
     3,
     1100,
     1090,
     {0xFF, 0xE2, 0x00, 0x0F, 'F', 'P', 'X', 'R', 0x00, 0x00},
     {0xFF, 0x00, 0x00, 0x0F, 'F', 'P', 'X', 'R', 0x00, 0x00},
     false,
     false,
     999},
    {"FfAsLastByteLeftAlone", -1, 0x00, 3, 1100, 1099, {0xFF}, {0xFF}, false, false, 999},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileAdjustBytes, testing::ValuesIn(kAdjustCases),
                         RowName<TAdjustCase>);

// ---------------------------------------------------------------------------------------------
// DLRepairDHT and DLRepairDQT: every such segment of the header, none behind the scan start.

const Byte kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The 16 values are the numbers of codes of length 1 to 16. They add up to 12 here and in the
// luminance table, matching the 12 symbols below.
const Byte kDcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const Byte kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// Counts adding up to 16: no DC table can hold that many codes.
const Byte kBadDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 4};
// Symbol 3 twice.
const Byte kRepeatedDcSymbols[12] = {0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10, 11};

// Two one-table DHT segments in the header and a copy of the first behind the SOS.
Bytes DhtFile(bool damaged) {
    TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(16, 16);
    if (damaged) {
        // The two tables are damaged in different ways, the first in its counts and the second in
        // its symbols, so the repair has to recognise both.
        b.DHT(0, 0, kBadDcCounts, kDcSymbols).DHT(0, 1, kDcChromaCounts, kRepeatedDcSymbols);
    } else {
        b.DHT(0, 0, kDcLumaCounts, kDcSymbols).DHT(0, 1, kDcChromaCounts, kDcSymbols);
    }
    b.SOS().Raw({0x12, 0x34});
    // This copy is damaged in both variants. A repair that also reached behind the scan start
    // would therefore make the output differ from DhtFile(false).
    b.DHT(0, 0, kBadDcCounts, kDcSymbols);
    b.Raw({0x56}).EOI();
    return b.Bytes();
}

TEST(CompileRepairDHT, EveryHeaderSegmentBecomesItsTemplate) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    SetDoList(p, {Plain(DLRepairDHT)});
    EXPECT_EQ(Compile(p, DhtFile(true)), DhtFile(false));
}

TEST(CompileRepairDHT, WithoutTheEntryNothingChanges) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    // A different repair entry stands in the list, so the test shows that DHT segments are touched
    // only on their own entry.
    SetDoList(p, {Plain(DLRepairDQT)});
    EXPECT_EQ(Compile(p, DhtFile(true)), DhtFile(true));
}

// One DQT segment holding library table 182 (the quality-50 luminance table) with value 3
// changed, padded to size.
Bytes DqtFile(std::size_t size, bool repaired) {
    const auto table = TPixmend::DQTLibraryTable(182);
    std::vector<Word> quant(table.begin(), table.end());
    EXPECT_EQ(quant.size(), 64u);
    if (!repaired) {
        // A single quantisation value off by one is the whole difference between the two variants,
        // so the repaired file must match the other one byte for byte.
        quant.at(3) = static_cast<Word>(quant.at(3) + 1);
    }
    TJpegBuilder b;
    b.SOI().DQT(0, quant).SOF0(16, 16).StandardDHT().SOS();
    Bytes bytes = b.Bytes();
    // Leaves room for the end marker: size is the final length, which decides whether the table is
    // repaired at all.
    bytes.resize(size - 2, 0x11);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

TEST(CompileRepairDQT, WritesTheChosenLibraryTable) {
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    // Must name the same library table that DqtFile starts from, or the expected bytes would not
    // match.
    p.SetDQT0(182); // the quality-50 luminance table
    SetDoList(p, {Plain(DLRepairDQT)});
    EXPECT_EQ(Compile(p, DqtFile(409700, false)), DqtFile(409700, true));
}

TEST(CompileRepairDQT, SeesTheWorkingDataNotTheFile) {
    // A cut brings the data under the size from which quantisation tables are repaired.
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    p.SetDQT0(182);
    SetDoList(p, {Cut(3, 1), Plain(DLRepairDQT)});
    // The cut leaves 410000 - 512 = 409488 bytes, too few for the repair, while the 409700 bytes
    // of the test above are enough. If the size of the file were used, the table would be repaired
    // here as well.
    const Bytes file = DqtFile(410000, false);
    EXPECT_EQ(Compile(p, file), Erase(file, 1024, 1536));
}

// ---------------------------------------------------------------------------------------------
// Trailing cut.

Bytes SmallJpeg(int width = 96, int height = 64, int restart = 0) {
    // The rows below call this several times and compare the results, so equal arguments must give
    // equal bytes.
    test::TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.Pattern = test::TPattern::Noise;
    o.RestartInterval = restart;
    return EncodeJpeg(o);
}

Bytes TwelveBitJpeg() {
    TJpegBuilder b;
    // The last argument makes this a 12-bit image. It still has an end marker, so the row that
    // keeps the zeros behind it depends on the structure check, not on a lacking marker.
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(16, 16, 2, 2, 12).StandardDHT().SOS();
    b.Raw({0x12, 0x34, 0x56}).EOI();
    return b.Bytes();
}

struct TTrailCase {
    const char* Name;
    // File and Expected are functions, so the images are encoded when the test runs and not while
    // the table is set up.
    std::function<Bytes()> File;
    bool RemoveTrailingGarbage;
    std::function<Bytes()> Expected;
};

class CompileTrailingCut : public testing::TestWithParam<TTrailCase> {};

TEST_P(CompileTrailingCut, GivesGoldenBytes) {
    const TTrailCase& c = GetParam();
    // The do-list stays empty: the trailing cut depends on the option and not on any entry.
    TPixmend p;
    p.SetRemoveTrailingGarbage(c.RemoveTrailingGarbage);
    EXPECT_EQ(Compile(p, c.File()), c.Expected());
}

const Bytes kZeros(40, 0x00);
const Bytes kTailWithEnd = {0x00, 0x00, 0xFF, 0xD9, 0x11, 0x22};

// Prefix with size - 2 takes off the image's own FF D9. With only zeros behind it there is no end
// to cut at and everything stays. With kTailWithEnd the FF D9 at its index 2 counts as the end:
// the first four bytes stay, including the two zeros before the marker, and 11 22 go.
const TTrailCase kTrailCases[] = {
    {"GarbageAfterEndIsCut", [] { return test::AppendGarbage(SmallJpeg(), 300); }, true,
     [] { return SmallJpeg(); }},
    {"GarbageKeptWhenOptionOff", [] { return test::AppendGarbage(SmallJpeg(), 300); }, false,
     [] { return test::AppendGarbage(SmallJpeg(), 300); }},
    {"GarbageKeptWhenStructureFails", [] { return Concat(TwelveBitJpeg(), kZeros); }, true,
     [] { return Concat(TwelveBitJpeg(), kZeros); }},
    {"GarbageKeptWithoutEndMarker",
     [] { return Concat(Prefix(SmallJpeg(), SmallJpeg().size() - 2), kZeros); }, true,
     [] { return Concat(Prefix(SmallJpeg(), SmallJpeg().size() - 2), kZeros); }},
    {"CutAfterFirstEndMarkerBehindScan",
     [] { return Concat(Prefix(SmallJpeg(), SmallJpeg().size() - 2), kTailWithEnd); }, true,
     [] { return Concat(Prefix(SmallJpeg(), SmallJpeg().size() - 2), Prefix(kTailWithEnd, 4)); }},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileTrailingCut, testing::ValuesIn(kTrailCases),
                         RowName<TTrailCase>);

TEST(CompileTrailingCut, RealFilesEndRightAfterTheirEndMarker) {
    PIXMEND_REQUIRE_TESTDATA();
    // 32 and 13 bytes behind the end of the image.
    const std::pair<const char*, std::size_t> files[] = {
        {"digicam/HP/Photosmart 433/IM000958.JPG", 32},
        {"digicam/HP/Photosmart 433/IM000959.JPG", 13}};
    for (const auto& [name, trail] : files) {
        SCOPED_TRACE(name);
        const auto path = test::TestDataDir() / name;
        // A file not present in the test data is passed over, not reported as a failure.
        if (!std::filesystem::exists(path)) {
            continue;
        }
        const Bytes file = test::ReadFileBytes(path);
        // The option is not set here, so the test also pins down that the trailing cut is on by
        // default.
        TPixmend p;
        const auto out = Compile(p, file);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, Prefix(file, file.size() - trail));
        EXPECT_EQ(out->end()[-2], 0xFF);
        EXPECT_EQ(out->end()[-1], 0xD9);
        const auto decoded = test::DecodeJpeg(*out);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->Warnings, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// FlashPix strip, carried out at the entry that arms it.

const Bytes kFlashPix = {0xFF, 0xE2, 0x00, 0x0F, 'F', 'P', 'X', 'R', 0x00,
                         0x00, 0x02, 1,    2,    3,   4,   5,   6};

// The first byte of scan data at or after 100 bytes into it that does not follow an FF.
std::size_t FlashPixPlace(const Bytes& jpeg) {
    const auto sos = static_cast<std::size_t>(FindMarker(jpeg, 0xDA));
    // The length field is big-endian and counts its own two bytes but not the marker, so the sum
    // is the first byte of scan data.
    std::size_t pos = sos + 2 + static_cast<std::size_t>((jpeg[sos + 2] << 8) | jpeg[sos + 3]);
    pos += 100;
    // Behind an FF the segment would split the pair that this FF forms with its next byte, and the
    // decoder would read a different marker.
    while (jpeg[pos - 1] == 0xFF) {
        ++pos;
    }
    return pos;
}

struct TFlashPixFixture {
    Bytes Clean;    // the image as libjpeg wrote it
    std::size_t At; // where the FlashPix segment goes into its scan data
    Bytes WithOne;  // one segment at At
    Bytes WithTwo;  // two adjacent segments at At
    // A byte position behind At in Clean and a bit clear there, and the sector behind it.
    std::size_t Later;
    Byte Bit;
    Integer LaterSector;
};

TFlashPixFixture MakeFlashPixFixture() {
    TFlashPixFixture f;
    f.Clean = SmallJpeg();
    f.At = FlashPixPlace(f.Clean);
    f.WithOne = Insert(f.Clean, f.At, kFlashPix);
    // The second segment goes in at the same offset as the first, and as both are equal, removing
    // either one gives WithOne.
    f.WithTwo = Insert(f.WithOne, f.At, kFlashPix);
    f.Later = f.At + 600;
    f.Bit = 0x01;
    // Finds the lowest clear bit. ORing in a bit that is already set would change nothing, and the
    // rows could not tell whether the entry was applied.
    while ((f.Clean.at(f.Later) & f.Bit) != 0) {
        f.Bit = static_cast<Byte>(f.Bit << 1);
    }
    // At / 512 + 1 is the sector holding At, counted from one, so + 2 names the next one. For At =
    // 700 this gives sector 3, which starts at 1024.
    f.LaterSector = static_cast<Integer>(f.At / 512 + 2);
    return f;
}

const TFlashPixFixture& FlashPixFixture() {
    // Built on first use and shared by the rows, which get it by const reference and work on
    // copies.
    static const TFlashPixFixture f = MakeFlashPixFixture();
    return f;
}

struct TFlashPixCase {
    const char* Name;
    std::function<Bytes(const TFlashPixFixture&)> File;
    std::function<std::vector<TvxPMDoListRec>(const TFlashPixFixture&)> Entries;
    std::function<Bytes(const TFlashPixFixture&)> Expected;
    // Only the row that wants to keep bytes behind the end marker has to turn this off.
    bool RemoveTrailingGarbage = true;
};

class CompileFlashPix : public testing::TestWithParam<TFlashPixCase> {};

TEST_P(CompileFlashPix, GivesGoldenBytes) {
    const TFlashPixCase& c = GetParam();
    const TFlashPixFixture& f = FlashPixFixture();
    // Both checks keep the changed bytes inside the image and clear of its last two bytes, the end
    // marker. Sector s ends at byte s * 512, so the sector to be cut has to lie wholly before
    // them.
    ASSERT_LT(f.Later + 2, f.Clean.size());
    ASSERT_LT(static_cast<std::size_t>(f.LaterSector) * 512 + 2, f.Clean.size());
    TPixmend p;
    p.SetRemoveTrailingGarbage(c.RemoveTrailingGarbage);
    SetDoList(p, c.Entries(f));
    EXPECT_EQ(Compile(p, c.File(f)), c.Expected(f));
}

using F = const TFlashPixFixture&;
// An arming entry at index 0 strips nothing. Each later one removes one segment from the scan data
// at its own place in the list, so offsets in the entries before it count in the longer image and
// those after it in the stripped one.
const TFlashPixCase kFlashPixCases[] = {
    {"OnlyEntryKeepsSegment", [](F f) { return f.WithOne; },
     [](F) { return std::vector{ArmFlashPix()}; }, [](F f) { return f.WithOne; }},
    {"SecondEntryStrips", [](F f) { return f.WithOne; },
     [](F) {
         return std::vector{ArmFlashPix(), ArmFlashPix()};
     },
     [](F f) { return f.Clean; }},
    {"StripsAfterAnyFirstEntry", [](F f) { return f.WithOne; },
     [](F) {
         // The first entry need not be an arming one; what counts is that the arming entry does
         // not stand first.
         return std::vector{Plain(DLModifyByte), ArmFlashPix()};
     },
     [](F f) { return f.Clean; }},
    {"HeaderSegmentStays", [](F f) { return Insert(f.WithOne, 2, kFlashPix); },
     [](F) {
         // The extra segment sits right behind the SOI. Only the one in the scan data may go, so
         // the header copy is expected in the result.
         return std::vector{ArmFlashPix(), ArmFlashPix()};
     },
     [](F f) { return Insert(f.Clean, 2, kFlashPix); }},
    {"AdjacentSegmentSurvivesOneStrip", [](F f) { return f.WithTwo; },
     [](F) {
         return std::vector{ArmFlashPix(), ArmFlashPix()};
     },
     [](F f) { return f.WithOne; }},
    {"EachArmingEntryStrips", [](F f) { return f.WithTwo; },
     [](F) {
         // Two segments need two effective entries, and the first entry has no effect, hence
         // three.
         return std::vector{ArmFlashPix(), ArmFlashPix(), ArmFlashPix()};
     },
     [](F f) { return f.Clean; }},
    {"StripsWithoutTrailingCut", [](F f) { return Concat(f.WithOne, kZeros); },
     [](F) {
         return std::vector{ArmFlashPix(), ArmFlashPix()};
     },
     [](F f) { return Concat(f.Clean, kZeros); }, false},
    {"LaterBitLandsOnStrippedImage", [](F f) { return f.WithOne; },
     [](F f) {
         // The bit comes after the strip, so its offset is the one in the clean image.
         return std::vector{ArmFlashPix(), ArmFlashPix(),
                            OneBit(static_cast<Integer>(f.Later), f.Bit)};
     },
     [](F f) { return Set(f.Clean, f.Later, static_cast<Byte>(f.Clean[f.Later] | f.Bit)); }},
    {"LaterCutLandsOnStrippedImage", [](F f) { return f.WithOne; },
     [](F f) {
         return std::vector{ArmFlashPix(), ArmFlashPix(), Cut(f.LaterSector, 1)};
     },
     [](F f) { return test::CutSector(f.Clean, f.LaterSector); }},
    {"EarlierBitLandsOnUnstrippedImage", [](F f) { return f.WithOne; },
     [](F f) {
         // The bit is set before the strip, while the 17 bytes of the segment still stand in front
         // of it. The strip then moves the byte back to Later.
         return std::vector{ArmFlashPix(), OneBit(static_cast<Integer>(f.Later + 17), f.Bit),
                            ArmFlashPix()};
     },
     [](F f) { return Set(f.Clean, f.Later, static_cast<Byte>(f.Clean[f.Later] | f.Bit)); }},
};

INSTANTIATE_TEST_SUITE_P(Table, CompileFlashPix, testing::ValuesIn(kFlashPixCases),
                         RowName<TFlashPixCase>);

// Checks the result through libjpeg instead of by bytes: no warnings and the same pixels as the
// untouched image.
TEST(CompileFlashPix, StrippedImageDecodesLikeTheClean) {
    const TFlashPixFixture& f = FlashPixFixture();
    TPixmend p;
    SetDoList(p, {ArmFlashPix(), ArmFlashPix()});
    const auto out = Compile(p, f.WithOne);
    ASSERT_TRUE(out.has_value());
    const auto got = test::DecodeJpeg(*out);
    const auto want = test::DecodeJpeg(f.Clean);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(got->Warnings, 0);
    EXPECT_EQ(got->Rgb, want->Rgb);
}

// ---------------------------------------------------------------------------------------------
// Working copies: the Exif tail and the rebuilt header, against what the marker walk stored.

// An Exif JPEG (SOI, APP1 "Exif" padded to 65000 bytes, then libjpeg's segments) behind one
// sector of zeros: over 64 KiB, so the marker walk takes the tail at 512.
Bytes ExifTailFile(const Bytes& jpeg) {
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.resize(65000, 0x00);
    TJpegBuilder b;
    // The builder has already written an SOI, so the one at the start of jpeg is skipped. Sector,
    // SOI, APP1 marker with length and payload make 512 + 2 + 4 + 65000 = 65518 bytes; the
    // remaining segments carry the file over 65536.
    b.SOI().APP(1, app1).Raw(std::span<const Byte>(jpeg).subspan(2));
    return test::PrependSectors(b.Bytes(), 1);
}

TEST(CompileWorkingCopy, ExifTailFromTheStoredOffset) {
    const Bytes jpeg = SmallJpeg();
    const Bytes file = ExifTailFile(jpeg);
    ASSERT_GT(file.size(), 65536u);
    TPixmend p;
    Integer dataOffset = 0;
    // The scan has to come first: it stores the offset that CompileImage then starts its working
    // copy from.
    ASSERT_EQ(p.ScanJPEG(file, {0, 0}, dataOffset), 0);
    ASSERT_EQ(TPixmendProbe::InitBytesToSkip(p), 512);
    const auto out = Compile(p, file);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, Erase(file, 0, 512));
    const auto got = test::DecodeJpeg(*out);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Rgb, test::DecodeJpeg(jpeg)->Rgb);
}

TEST(CompileWorkingCopy, ExifTailOffsetsOutsideTheFile) {
    const Bytes file = Pattern(1300);
    TPixmend p;
    p.SetRemoveTrailingGarbage(false);
    // The field is set directly, without a scan. An offset of 1024 leaves the last 276 bytes,
    // while one behind the end gives an empty stream and not a nil result.
    TPixmendProbe::InitBytesToSkip(p) = 1024;
    EXPECT_EQ(Compile(p, file), Erase(file, 0, 1024));
    TPixmendProbe::InitBytesToSkip(p) = 5000;
    EXPECT_EQ(Compile(p, file), Bytes{});
}

// The rebuilt file laid out from the engine's stored slots.
Bytes RebuiltFromSlots(TPixmend& p, const Bytes& file) {
    // Repeats the layout independently of CompileImage: SOI, quantisation tables, SOF, one DHT
    // segment, an optional DRI, a comment segment and then the scan taken from the file. The
    // object must have parsed that same file before.
    Bytes out;
    const auto& soi = TPixmendProbe::SOI(p);
    out.insert(out.end(), soi.begin(), soi.end());
    for (const auto& dqt : TPixmendProbe::DQT(p)) {
        // A used slot starts with its marker, so any other first byte means the slot is empty. The
        // stored length leaves out the two marker bytes, hence the + 2.
        if (dqt[0] == 0xFF) {
            const std::size_t len = static_cast<std::size_t>((dqt[2] << 8) | dqt[3]) + 2;
            out.insert(out.end(), dqt.begin(), dqt.begin() + static_cast<std::ptrdiff_t>(len));
        }
    }
    const auto& sof = TPixmendProbe::SOF(p);
    out.insert(out.end(), sof.begin(), sof.end());
    Bytes tables;
    for (const auto& dht : TPixmendProbe::DHT(p)) {
        // These slots are stored without a marker and start with the length, so here FF in front
        // means an empty slot, the reverse of the DQT test above.
        if (dht[0] != 0xFF) {
            const std::size_t len = static_cast<std::size_t>((dht[0] << 8) | dht[1]);
            tables.insert(tables.end(), dht.begin() + 2,
                          dht.begin() + static_cast<std::ptrdiff_t>(len));
        }
    }
    // The tables of all used slots share one segment. Their own length bytes were dropped, and the
    // + 2 accounts for the single length field of the merged segment.
    const std::size_t dhtLen = tables.size() + 2;
    out.insert(out.end(),
               {0xFF, 0xC4, static_cast<Byte>(dhtLen >> 8), static_cast<Byte>(dhtLen & 0xFF)});
    out.insert(out.end(), tables.begin(), tables.end());
    const auto& dri = TPixmendProbe::DRI(p);
    if (dri[0] == 0xFF) {
        out.insert(out.end(), dri.begin(), dri.end());
    }
    const auto& com = TPixmendProbe::COM(p);
    out.insert(out.end(), com.begin(), com.end());
    // The payload of the comment segment is zeros, as many as its length says without the two
    // length bytes. This filler shifts the scan to its place within a sector.
    out.resize(out.size() + static_cast<std::size_t>((com[2] << 8) | com[3]) - 2, 0x00);
    // The stored offset is that of the SOS marker, so the scan header is copied from the file
    // together with its data.
    const auto from = static_cast<std::size_t>(TPixmendProbe::DataOffset(p));
    const auto len = static_cast<std::size_t>(TPixmendProbe::DataLength(p));
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(from),
               file.begin() + static_cast<std::ptrdiff_t>(from + len));
    return out;
}

class CompileRebuiltHeader : public testing::TestWithParam<int> {};

TEST_P(CompileRebuiltHeader, MatchesTheStoredSlotsAndDecodesLikeTheOriginal) {
    const Bytes original = SmallJpeg(128, 96, GetParam());
    // Overwriting the first byte destroys the SOI marker, so the scan cannot use the header as it
    // stands and stores the parts for a rebuilt one.
    const Bytes file = test::PutByte(original, 0, 0x00); // a damaged start
    TPixmend p;
    Integer dataOffset = 0;
    ASSERT_EQ(p.ScanJPEG(file, {0, 0}, dataOffset), 0);
    ASSERT_TRUE(p.ExifRemoved());
    // A negative offset would mean that no data position was stored, and the slots could not be
    // laid out.
    ASSERT_GE(TPixmendProbe::DataOffset(p), 0);
    const auto out = Compile(p, file);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, RebuiltFromSlots(p, file));
    // The scan keeps its place within its sector.
    EXPECT_EQ(FindMarker(*out, 0xDA) % 512, TPixmendProbe::DataOffset(p) % 512);
    const auto got = test::DecodeJpeg(*out);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->Warnings, 0);
    EXPECT_EQ(got->Rgb, test::DecodeJpeg(original)->Rgb);
}

// Interval 0 covers a file without restart markers, interval 2 one whose DRI segment has to be
// carried into the rebuilt header.
INSTANTIATE_TEST_SUITE_P(RestartInterval, CompileRebuiltHeader, testing::Values(0, 2),
                         [](const auto& row) {
                             return row.param == 0 ? std::string("None")
                                                   : "Every" + std::to_string(row.param);
                         });

// A file with a damaged start, parsed by p through the rebuilt header; no trailing cut.
Bytes ParsedDamagedStart(TPixmend& p) {
    // The returned bytes and p belong together: the slots in p hold offsets into exactly this
    // buffer, so tests pass both on to Compile.
    const Bytes file = test::PutByte(SmallJpeg(128, 96), 0, 0x00);
    Integer dataOffset = 0;
    EXPECT_EQ(p.ScanJPEG(file, {0, 0}, dataOffset), 0);
    EXPECT_GE(TPixmendProbe::DataOffset(p), 0);
    p.SetRemoveTrailingGarbage(false);
    return file;
}

TEST(CompileWorkingCopy, SectorsCountInTheRebuiltImage) {
    TPixmend p;
    const Bytes file = ParsedDamagedStart(p);
    // Sector 3 is counted from the start of the rebuilt header, not in the file, so the expected
    // bytes are cut from the rebuilt layout.
    SetDoList(p, {Cut(3, 1)});
    EXPECT_EQ(Compile(p, file), test::CutSector(RebuiltFromSlots(p, file), 3));
}

// A buffer that does not hold the data the stored slots name is compiled as it stands.
TEST(CompileWorkingCopy, RebuiltDataOutsideTheBufferGivesTheWholeBuffer) {
    TPixmend p;
    const Bytes file = ParsedDamagedStart(p);
    const auto sos = static_cast<std::size_t>(TPixmendProbe::DataOffset(p));
    // The sizes cover data that lacks its last byte, a buffer that ends inside the SOS marker and
    // one that ends before it. In each case the stored range reaches past the buffer, and copying
    // it would read out of bounds.
    for (const std::size_t size : {file.size() - 1, sos + 1, sos / 2}) {
        SCOPED_TRACE(size);
        const Bytes shorter(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_EQ(Compile(p, shorter), shorter);
    }
}

} // namespace
} // namespace pixmend
