// Tests of the unit signature tests, the number readers and the wanted-extension list.
#include "drive/DiskfsSignatures.h"

#include "base/Errors.h"
#include "base/tests/support/TestData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pixmend {
namespace {

using TBytes = std::vector<Byte>;
using TSignatureTest = bool (*)(std::span<const Byte>);

// Fits IsMP4 to the one-argument shape of TSignatureTest by passing on what follows the first 4
// bytes, so in the MP4 cases it sees a span that begins with "ftyp". The size check has to come
// first: subspan(4) on a shorter span is undefined behaviour, and every case is also run on a
// 3-byte prefix.
bool Mp4Unit(std::span<const Byte> unit) {
    return unit.size() >= 4 && IsMP4(unit.subspan(4));
}
// IsQuickTime takes the atom size as a separate number, so the first 4 bytes are read big-endian
// and the rest is passed on. Atom(20, "pnot") arrives as the bytes from "pnot" on, plus 20. The
// size check also keeps ReadBE32 from throwing ERangeError on short units.
bool QuickTimeUnit(std::span<const Byte> unit) {
    return unit.size() >= 4 && IsQuickTime(unit.subspan(4), ReadBE32(unit));
}

// Name is the key for the lookup in TestNamed and for the result sets of the real-file test. It
// has to be unique: a second entry of the same name would never be found by TestNamed, and its
// result would merge with the first one's in a set.
struct TNamedTest {
    std::string Name;
    TSignatureTest Test;
};

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. An entry added here also runs on every real sample below, so the expected sets there must
// name it wherever it matches.
const std::vector<TNamedTest>& AllTests() {
    static const std::vector<TNamedTest> tests{
        {"AVI", IsAVI},
        {"JPEG", IsJPEG},
        {"Checking", IsCheckingFileText},
        {"DcimPath", IsCanonDcimPath},
        {"IndexSector", IsCameraIndexSector},
        {"CRW", IsCRW},
        {"CR2", IsCR2},
        {"ORF", IsORF},
        {"RAF", IsRAF},
        {"X3F", IsX3F},
        {"MRW", IsMRW},
        {"TIFF", IsTIFF},
        {"PNG", IsPNG},
        {"GIF", IsGIF},
        {"BMP", IsBMP},
        {"MP4", Mp4Unit},
        {"QuickTime", QuickTimeUnit},
    };
    return tests;
}

// Returns nullptr for a name that is not in the list. SignatureTest asserts on that before
// calling, so a mistyped name in a case fails with a message instead of calling through a null
// pointer.
TSignatureTest TestNamed(const std::string& name) {
    for (const auto& t : AllTests()) {
        if (t.Name == name) {
            return t.Test;
        }
    }
    return nullptr;
}

// Zero bytes inside the text survive only if the caller builds the string_view with an explicit
// length. From a plain literal the view ends at the first zero: "RIFF\x10\0\0\0AVI" would give 5
// bytes instead of 11.
TBytes Text(std::string_view text) {
    return {text.begin(), text.end()};
}

TBytes Join(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The bytes of "Checking file " in UTF-16 little-endian.
TBytes CheckingText() {
    TBytes out;
    // The text is plain ASCII, so each UTF-16 unit is the character followed by a zero byte: 14
    // characters give 28 bytes. The CheckingFileAscii case is 28 bytes long as well, so it must
    // fail on content and not on length.
    for (const char c : std::string_view("Checking file ")) {
        out.push_back(static_cast<Byte>(c));
        out.push_back(0);
    }
    return out;
}

// A camera index record: folder 100, file numbers a and b, bytes 64-65 repeating a.
TBytes IndexSector(Word folder, Word a, Word b, Word repeat) {
    // 66 bytes is just enough for the last word at 64-65. The magic fills bytes 6-13, the three
    // words follow at 14, 16 and 18, and everything else stays zero.
    TBytes out(66, 0);
    const TBytes magic{0x6C, 0x5B, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
    std::copy(magic.begin(), magic.end(), out.begin() + 6);
    // Stores a word low byte first: 9999 is 0x270F and becomes 0F 27.
    const auto put = [&out](std::size_t pos, Word v) {
        out[pos] = static_cast<Byte>(v & 0xFF);
        out[pos + 1] = static_cast<Byte>(v >> 8);
    };
    put(14, folder);
    put(16, a);
    put(18, b);
    put(64, repeat);
    return out;
}

// High byte first, the order ReadBE32 expects: 24 becomes 00 00 00 18.
TBytes Be32(Cardinal v) {
    return {static_cast<Byte>(v >> 24), static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8),
            static_cast<Byte>(v)};
}

// A QuickTime unit: atom size, type and 8 more bytes.
TBytes Atom(Cardinal size, std::string_view type, Byte byte12 = 0) {
    // Size and type take bytes 0-7 and four zeros take 8-11, which puts byte12 at offset 12 of the
    // whole unit. QuickTimeUnit cuts off the size, so IsQuickTime finds it at offset 8.
    return Join({Be32(size), Text(type), {0, 0, 0, 0, byte12, 0, 0, 0}});
}

// FF D8, the FF of a marker after fill FF bytes, and the marker code at byte fill + 3.
TBytes FillThen(std::size_t fill, Byte code) {
    // The FF bytes run from byte 2 to byte fill + 2. With fill = 62 the code lands on byte 65,
    // with 63 on byte 66, and with 508 the unit is exactly one sector of 512 bytes.
    TBytes out{0xFF, 0xD8};
    out.insert(out.end(), fill + 1, 0xFF);
    out.push_back(code);
    return out;
}

// Name becomes part of the generated test name, so it must be unique and hold only letters, digits
// and underscores. Test must be one of the names in AllTests.
struct TSignatureCase {
    std::string Name;
    std::string Test;
    TBytes Unit; // exactly as long as the pattern needs, so a longer read shows under ASan
    bool Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it, a failure message would dump the raw bytes of the case.
void PrintTo(const TSignatureCase& c, std::ostream* os) {
    *os << c.Name;
}

class SignatureTest : public ::testing::TestWithParam<TSignatureCase> {};

// A case needs a Unit of at least 3 bytes, because first(3) on a shorter span is undefined
// behaviour. The shortest units in the table have 4.
TEST_P(SignatureTest, DecidesFromTheUnitsFirstBytes) {
    const auto& c = GetParam();
    const auto test = TestNamed(c.Test);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test(c.Unit), c.Expected);
    // Too short for its pattern, a unit never matches.
    EXPECT_FALSE(test(std::span<const Byte>(c.Unit).first(3)));
}

// Many rows sit in pairs on both sides of a limit: a JPEG marker code at byte 65 passes and at 66
// fails, a PICT size of 262143 passes and 262144 fails. For pnot, 16384 is too large, yet
// 0x80000000 must pass, which fits a signed comparison where it is -2147483648. Change a limit and
// both rows of its pair need to move.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SignatureTest,
    ::testing::Values(
        TSignatureCase{"JpegExif", "JPEG", {0xFF, 0xD8, 0xFF, 0xE1}, true},
        TSignatureCase{"JpegTablesFirst", "JPEG", {0xFF, 0xD8, 0xFF, 0xDB}, true},
        TSignatureCase{"JpegFrameFirstIsNoStart", "JPEG", {0xFF, 0xD8, 0xFF, 0xC0}, false},
        TSignatureCase{"JpegCommentFirstIsNoStart", "JPEG", {0xFF, 0xD8, 0xFF, 0xFE}, false},
        TSignatureCase{"JpegFillBeforeExif", "JPEG", {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1}, true},
        TSignatureCase{"JpegFillThenNoMarker", "JPEG", {0xFF, 0xD8, 0xFF, 0xFF, 0x00}, false},
        TSignatureCase{"JpegFillThenFrame", "JPEG", {0xFF, 0xD8, 0xFF, 0xFF, 0xC0}, false},
        TSignatureCase{"JpegFillUpToByte65", "JPEG", FillThen(62, 0xDB), true},
        TSignatureCase{"JpegFillPastByte65", "JPEG", FillThen(63, 0xDB), false},
        TSignatureCase{"JpegStartThenSectorOfFF", "JPEG", FillThen(508, 0xFF), false},
        TSignatureCase{"Avi", "AVI", Text(std::string_view("RIFF\x10\0\0\0AVI", 11)), true},
        TSignatureCase{"RiffWave", "AVI", Text(std::string_view("RIFF\x10\0\0\0WAV", 11)), false},
        TSignatureCase{"CheckingFile", "Checking", CheckingText(), true},
        TSignatureCase{"CheckingFileAscii", "Checking", Text("Checking file Checking file "),
                       false},
        TSignatureCase{"DcimPath", "DcimPath", Text("E:\\DCIM\\100CANON"), true},
        TSignatureCase{"DcimPathOtherMaker", "DcimPath", Text("E:\\DCIM\\100NIKON"), false},
        TSignatureCase{"IndexSector", "IndexSector", IndexSector(100, 1, 9999, 1), true},
        TSignatureCase{"IndexFolderBelow100", "IndexSector", IndexSector(99, 1, 1, 1), false},
        TSignatureCase{"IndexFileZero", "IndexSector", IndexSector(100, 1, 0, 1), false},
        TSignatureCase{"IndexRepeatDiffers", "IndexSector", IndexSector(100, 5, 5, 6), false},
        TSignatureCase{"Crw", "CRW",
                       Join({{0x49, 0x49, 0x1A, 0, 0, 0}, Text("HEAPCCDR"), {2, 0, 1, 0}}), true},
        TSignatureCase{"CrwOtherVersion", "CRW",
                       Join({{0x49, 0x49, 0x1A, 0, 0, 0}, Text("HEAPCCDR"), {1, 0, 1, 0}}), false},
        TSignatureCase{"Cr2", "CR2", {0x49, 0x49, 0x2A, 0, 0x10, 0, 0, 0, 0x43, 0x52, 2, 0}, true},
        TSignatureCase{"Cr2IsTiffToo", "TIFF", {0x49, 0x49, 0x2A, 0, 0x10, 0, 0, 0}, true},
        TSignatureCase{"TiffBigEndian", "TIFF", {0x4D, 0x4D, 0, 0x2A}, true},
        TSignatureCase{"TiffMixedOrder", "TIFF", {0x49, 0x49, 0, 0x2A}, false},
        TSignatureCase{"OrfRO", "ORF", Text("IIRO"), true},
        TSignatureCase{"OrfRS", "ORF", Text("IIRS"), true},
        TSignatureCase{"OrfIsNoTiff", "TIFF", Text("IIRO"), false},
        TSignatureCase{"Raf", "RAF", Text("FUJIFILMCCD-RAW "), true},
        TSignatureCase{"RafWithoutBlank", "RAF", Text("FUJIFILMCCD-RAW0"), false},
        TSignatureCase{"X3f", "X3F", Text("FOVb"), true},
        TSignatureCase{"Mrw", "MRW", Text(std::string_view("\0MRM\0\0\0\0\0PRD", 12)), true},
        TSignatureCase{"Png", "PNG", {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, true},
        TSignatureCase{
            "PngLineEndsChanged", "PNG", {0x89, 0x50, 0x4E, 0x47, 0x0A, 0x0D, 0x1A, 0x0A}, false},
        TSignatureCase{"Gif87a", "GIF", Text("GIF87a"), true},
        TSignatureCase{"Gif89a", "GIF", Text("GIF89a"), true},
        TSignatureCase{"Gif88aIsNone", "GIF", Text("GIF88a"), false},
        TSignatureCase{"Bmp", "BMP", Text(std::string_view("BM\x36\x04\0\0\0\0\0\0", 10)), true},
        TSignatureCase{"BmpReservedSet", "BMP",
                       Text(std::string_view("BM\x36\x04\0\0\0\1\0\0", 10)), false},
        TSignatureCase{"Mp4BrandMp42", "MP4", Join({Be32(24), Text("ftypmp42")}), true},
        TSignatureCase{"Mp4Brand3gp4", "MP4", Join({Be32(24), Text("ftyp3gp4")}), true},
        TSignatureCase{"Mp4BrandQt", "MP4", Join({Be32(24), Text("ftypqt  ")}), true},
        TSignatureCase{"Mp4BrandIsomIsNone", "MP4", Join({Be32(24), Text("ftypisom")}), false},
        TSignatureCase{"Mp4BrandM4vIsNone", "MP4", Join({Be32(24), Text("ftypM4V ")}), false},
        TSignatureCase{"QuickTimeMoov", "QuickTime", Atom(1000, "moov"), true},
        TSignatureCase{"QuickTimeWide", "QuickTime", Atom(8, "wide"), false},
        TSignatureCase{"PnotSmall", "QuickTime", Atom(20, "pnot"), true},
        TSignatureCase{"PnotSize16384", "QuickTime", Atom(16384, "pnot"), false},
        TSignatureCase{"PnotByte12Set", "QuickTime", Atom(20, "pnot", 1), false},
        TSignatureCase{"PnotSizeNegative", "QuickTime", Atom(0x80000000, "pnot"), true},
        TSignatureCase{"PictSmall", "QuickTime", Atom(262143, "PICT"), true},
        TSignatureCase{"PictLarge", "QuickTime", Atom(262144, "PICT"), false}),
    [](const ::testing::TestParamInfo<TSignatureCase>& p) { return p.param.Name; });

// Real files: exactly the expected tests recognise each file's first unit.
TEST(SignatureRealFiles, EachFileIsRecognisedAsItsKind) {
    PIXMEND_REQUIRE_TESTDATA();
    // The sets are exact, so an empty one demands that no test matches. A CR2 file starts with a
    // TIFF header and therefore has to pass both tests. The .mov samples are split between MP4 and
    // QuickTime by their leading bytes, not by their extension.
    const std::vector<std::pair<std::string, std::set<std::string>>> files{
        {"filetype/fixture.jpg", {"JPEG"}},
        {"filetype/fixture-Leica-M10.dng", {"TIFF"}},
        {"filetype/fixture-sony-zv-e10.arw", {"TIFF"}},
        {"filetype/fixture.nef", {"TIFF"}},
        {"filetype/fixture.orf", {"ORF"}},
        {"filetype/fixture.raf", {"RAF"}},
        {"filetype/fixture.rw2", {}},
        {"filetype/fixture.cr3", {}},
        {"filetype/fixture.avi", {"AVI"}},
        {"filetype/fixture.3gp", {"MP4"}},
        {"filetype/fixture2.3gp", {"MP4"}},
        {"filetype/fixture.mov", {"MP4"}},
        {"filetype/fixture-moov.mov", {"QuickTime"}},
        {"filetype/fixture-mjpeg.mov", {"QuickTime"}},
        {"rawtran-doc/IMG_5952.CR2", {"CR2", "TIFF"}},
        {"digicam/Canon/PowerShot S40/CRW_0101.CRW", {"CRW"}},
        {"digicam/Canon/PowerShot S40/MVI_0121.AVI", {"AVI"}},
        {"digicam/Nikon/D90/DSC_0011.JPG", {"JPEG"}},
        {"exiftool/t/images/Sigma.x3f", {"X3F"}},
        {"exiftool/t/images/Minolta.mrw", {"MRW"}},
        {"exiftool/t/images/PNG.png", {"PNG"}},
        {"exiftool/t/images/GIF.gif", {"GIF"}},
        {"exiftool/t/images/BMP.bmp", {"BMP"}},
        {"exiftool/t/images/QuickTime.mov", {"QuickTime"}},
    };
    for (const auto& [path, expected] : files) {
        const auto file = test::TestDataDir() / path;
        // A missing sample counts as a failure but does not end the loop, so the remaining files
        // are still checked.
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << "missing sample " << path;
            continue;
        }
        auto bytes = test::ReadFileBytes(file);
        bytes.resize(512, 0); // one sector, as the scan hands it
        std::set<std::string> passed;
        // Running all tests, not just the expected one, also catches a pattern that is too loose
        // and claims another kind of file.
        for (const auto& t : AllTests()) {
            if (t.Test(bytes)) {
                passed.insert(t.Name);
            }
        }
        EXPECT_EQ(passed, expected) << path;
    }
}

TEST(IsVideoExt, VideoTypesInUpperCaseWithBlanksAndOneDot) {
    // Blanks, tabs and line ends around the type are ignored, and so is a single leading dot after
    // them.
    for (const char* yes : {"MOV", ".MOV", " MP4 ", "QT", "3GP", "\t.QT\r\n"}) {
        EXPECT_TRUE(IsVideoExt(yes)) << yes;
    }
    // Each entry breaks one rule: lower case, a type that is no video type here, a second dot, a
    // trailing dot, a cut-off type, nothing at all, and text after an inner blank.
    for (const char* no : {"mov", "AVI", "..MOV", "MOV.", "MP", "", "QT X"}) {
        EXPECT_FALSE(IsVideoExt(no)) << no;
    }
}

TEST(NumberReaders, ReadTheirByteOrderAndRefuseShortBuffers) {
    EXPECT_EQ(ReadBE32(TBytes{0, 0, 1, 0}), 256u);
    // The fifth byte must not influence the result: only the first four are read.
    EXPECT_EQ(ReadBE32(TBytes{0x12, 0x34, 0x56, 0x78, 0xFF}), 0x12345678u);
    EXPECT_EQ(ReadLE16(TBytes{0, 1}, 0), 256);
    EXPECT_EQ(ReadLE16(TBytes{9, 0x34, 0x12}, 1), 0x1234);
    EXPECT_EQ(CopyBytesToString(TBytes{0x47, 0x49, 0x46, 0x38, 0x39, 0x61}, 0, 6), "GIF89a");
    // The expected string needs its length of 3, or it would end at the embedded zero and hold
    // just "A".
    EXPECT_EQ(CopyBytesToString(TBytes{0, 0x41, 0x00, 0x42}, 1, 3), std::string("A\0B", 3));
    EXPECT_THROW((void)ReadBE32(TBytes{0, 0, 1}), ERangeError);
    // Two bytes are present, but from position 1 only one is left, so the check must include the
    // position.
    EXPECT_THROW((void)ReadLE16(TBytes{0, 1}, 1), ERangeError);
    EXPECT_THROW((void)CopyBytesToString(TBytes{0x47}, 0, 2), ERangeError);
}

TEST(WantedExtList, FirstEntryStarsWantsAllOtherwiseExactMatch) {
    TWantedExtList list;
    // A list that was never assigned wants nothing, not even the empty type.
    EXPECT_FALSE(list.IsWanted("JPG"));
    EXPECT_FALSE(list.IsWanted(""));

    list.Assign({"***"});
    for (const char* any : {"JPG", "jpg", "", "ANYTHING"}) {
        EXPECT_TRUE(list.IsWanted(any)) << any;
    }

    // The stars count only as the first entry. In second place they do not open the list, so CR2
    // stays unwanted.
    list.Assign({"JPG", "***"});
    EXPECT_TRUE(list.IsWanted("JPG"));
    EXPECT_FALSE(list.IsWanted("CR2"));

    list.Assign({"CR2", "QT", "JPG"});
    EXPECT_TRUE(list.IsWanted("QT"));
    EXPECT_TRUE(list.IsWanted("JPG"));
    EXPECT_FALSE(list.IsWanted("jpg"));
    EXPECT_FALSE(list.IsWanted("QT "));
    EXPECT_FALSE(list.IsWanted("Q"));

    // Entries longer than a type can never match and are left out.
    list.Assign({"JPEG", "", "MOV"});
    // The empty entry is dropped too, which leaves MOV alone. That "JPE" is refused below shows
    // that JPEG was left out and not cut to three characters.
    ASSERT_EQ(list.Items().size(), 1u);
    EXPECT_TRUE(list.IsWanted("MOV"));
    EXPECT_FALSE(list.IsWanted("JPE"));
}

TEST(WantedExtList, ProcessWideListIsTheOneTheTestsRead) {
    // The list outlives a single test, so it is emptied first to be independent of what ran
    // before.
    SetWantedExt({});
    EXPECT_FALSE(IsWantedExt("JPG"));
    SetWantedExt({"JPG", "MOV"});
    EXPECT_TRUE(IsWantedExt("MOV"));
    EXPECT_FALSE(IsWantedExt("AVI"));
    // Clearing through the accessor must show in IsWantedExt, which proves that both use the same
    // list. It also leaves the list empty for later tests.
    WantedExtList().Clear();
    EXPECT_FALSE(IsWantedExt("JPG"));
}

} // namespace
} // namespace pixmend
