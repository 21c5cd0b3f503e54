// A damaged start: the header rebuild gives back the file's own main picture with its own
// tables, never an Exif thumbnail, a preview in an APP segment or a second picture.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace pixmend {
namespace {

using namespace pixmend::test;
using TBytes = std::vector<Byte>;

// The segments of a clean file between its SOI and its SOS (that one excluded), and the rest.
struct TParts {
    std::vector<TBytes> Segments;
    TBytes ScanOn; // the SOS segment, the scan data and the EOI
};

TParts Split(const TBytes& file) {
    TParts parts;
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos + 1] != 0xDA) {
        const std::size_t size = ((std::size_t{file[pos + 2]} << 8) | file[pos + 3]) + 2;
        parts.Segments.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(pos),
                                    file.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
    }
    parts.ScanOn.assign(file.begin() + static_cast<std::ptrdiff_t>(pos), file.end());
    return parts;
}

void Append(TBytes& to, const TBytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// The picture's header without its APP0 segment, with all its DQT tables in one segment (as
// many cameras write them), then its scan.
TBytes MainFrameWithMergedDQT(const TBytes& picture) {
    const TParts parts = Split(picture);
    TBytes tables;
    TBytes others;
    for (const TBytes& s : parts.Segments) {
        if (s[1] == 0xDB) {
            tables.insert(tables.end(), s.begin() + 4, s.end());
        } else if (s[1] != 0xE0) {
            Append(others, s);
        }
    }
    const auto length = static_cast<Word>(tables.size() + 2);
    TBytes out = {0xFF, 0xDB, static_cast<Byte>(length >> 8), static_cast<Byte>(length & 0xFF)};
    Append(out, tables);
    Append(out, others);
    Append(out, parts.ScanOn);
    return out;
}

// An Exif file: SOI, APP1 holding `filler` bytes of IFD data then the thumbnail (one DQT
// segment per table, as libjpeg writes them), then the main picture's frame.
TBytes ExifFile(const TBytes& main, const TBytes& thumbnail, std::size_t filler) {
    TBytes app1 = {0xFF, 0xE1, 0x00, 0x00, 'E', 'x', 'i', 'f', 0x00, 0x00};
    app1.resize(app1.size() + filler, 0x11);
    // The IFD entry that gives the thumbnail's position (tag 0201, one LONG), at the filler's
    // end as cameras write it in front of the thumbnail.
    const TBytes entry = {0x01, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    if (filler >= entry.size() + 4) {
        std::copy(entry.begin(), entry.end(), app1.end() - 12);
    }
    Append(app1, thumbnail);
    const auto length = static_cast<Word>(app1.size() - 2);
    app1[2] = static_cast<Byte>(length >> 8);
    app1[3] = static_cast<Byte>(length & 0xFF);
    TBytes file = {0xFF, 0xD8};
    Append(file, app1);
    Append(file, MainFrameWithMergedDQT(main));
    return file;
}

TBytes Picture(int width, int height, int quality, unsigned seed, int restartInterval = 0,
               bool progressive = false) {
    TEncodeOptions o;
    o.Progressive = progressive;
    o.RestartInterval = restartInterval;
    o.Width = width;
    o.Height = height;
    o.Quality = quality;
    o.Optimize = true; // tables of its own, unlike any other picture's
    o.Pattern = TPattern::Noise;
    o.Seed = seed;
    return EncodeJpeg(o);
}

TBytes Thumbnail(unsigned seed, int restartInterval = 0) {
    return Picture(160, 120, 50, seed, restartInterval);
}

// An Exif file as ExifFile makes it with `filler` bytes in its APP1, then an APP2 segment that
// holds the given pictures and ends in an SOI (as some cameras end their APP segments right
// before the main frame), then `fill` FF fill bytes and the main frame.
TBytes ExifFileWithAPP2(const TBytes& main, const std::vector<TBytes>& inAPP2, std::size_t filler,
                        std::size_t fill) {
    TBytes file = ExifFile(main, Thumbnail(21), filler);
    const TBytes mainFrame = MainFrameWithMergedDQT(main);
    file.resize(file.size() - mainFrame.size());
    TBytes app2 = {0xFF, 0xE2, 0x00, 0x00, 'P', 'r', 'e', 'v', 0x00};
    for (const TBytes& picture : inAPP2) {
        Append(app2, picture);
    }
    Append(app2, {0xFF, 0xD8});
    const auto length = static_cast<Word>(app2.size() - 2);
    app2[2] = static_cast<Byte>(length >> 8);
    app2[3] = static_cast<Byte>(length & 0xFF);
    Append(file, app2);
    file.insert(file.end(), fill, 0xFF);
    Append(file, mainFrame);
    return file;
}

// A camera-like file: 320 x 240 main picture at quality 90, Exif thumbnail at quality 50.
TBytes CameraFile(std::size_t filler = 300, unsigned seed = 3, int thumbnailRestarts = 0) {
    return ExifFile(Picture(320, 240, 90, seed), Thumbnail(seed + 1, thumbnailRestarts), filler);
}

// CameraFile(1200), or the same without its thumbnail, with a 480 x 360 preview behind its
// end as a picture of its own.
TBytes WithTrailingPreview(TBytes file) {
    Append(file, Picture(480, 360, 85, 27));
    return file;
}

TBytes CameraFileWithTrailingPreview() {
    return WithTrailingPreview(CameraFile(1200));
}

TBytes NoThumbnailWithTrailingPreview() {
    return WithTrailingPreview(ExifFile(Picture(320, 240, 90, 3), {}, 1200));
}

// The same with a progressive main picture.
TBytes ProgressiveCameraFile() {
    return ExifFile(Picture(320, 240, 90, 3, 0, true), Thumbnail(4), 300);
}

enum class TDamage {
    FirstSectorZeroed,
    APP1LengthBit,
    FillByteBeforeSOF0,
    MainSOF0MarkerZeroed,
    MainSOF0SectorZeroed,
    MainSOF0AndFirstSectorZeroed,
    OddBytesInFront,
    OddBytesInFrontGarbageBehind,
    FirstSectorZeroedSecondAPP1LengthBit,
    BehindEmptyAPP1Segments,
};

// The main frame's SOF0: the one the walk of the segments from SOI meets.
std::size_t MainSOF0(const TBytes& file) {
    const auto layout = ReadHeaderLayout(file);
    EXPECT_TRUE(layout);
    for (const TSegment& s : layout ? layout->Segments : std::vector<TSegment>{}) {
        if (s.Code == 0xC0) {
            return s.Pos;
        }
    }
    ADD_FAILURE() << "no main SOF0";
    return 0;
}

void ZeroSectorOf(TBytes& file, std::size_t pos) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(pos / 512 * 512),
                std::min<std::size_t>(512, file.size() - pos / 512 * 512), Byte{0});
}

TBytes Damaged(TBytes file, TDamage damage) {
    switch (damage) {
    case TDamage::MainSOF0MarkerZeroed:
        file[MainSOF0(file)] = 0x00;
        break;
    case TDamage::MainSOF0SectorZeroed:
        ZeroSectorOf(file, MainSOF0(file));
        break;
    case TDamage::MainSOF0AndFirstSectorZeroed:
        ZeroSectorOf(file, MainSOF0(file));
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    case TDamage::BehindEmptyAPP1Segments: {
        TBytes front;
        for (int i = 0; i < 16384; ++i) {
            Append(front, {0xFF, 0xE1, 0x00, 0x02});
        }
        file.insert(file.begin(), front.begin(), front.end());
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    }
    case TDamage::OddBytesInFront:
        // Off every 512-byte boundary, so that no Exif retry takes the file behind them.
        file.insert(file.begin(), 300, Byte{0});
        break;
    case TDamage::OddBytesInFrontGarbageBehind:
        // 8 KiB of random bytes up to an end marker behind the picture: no scan data of a frame
        // whose headers were lost, unlike the stuffed bytes such data holds.
        file.insert(file.begin(), 300, Byte{0});
        file = AppendGarbage(file, 8192, 17);
        file.push_back(0xFF);
        file.push_back(0xD9);
        break;
    case TDamage::FirstSectorZeroedSecondAPP1LengthBit: {
        const TBytes exifStart = {0xFF, 0xD8, 0xFF, 0xE1};
        const auto second =
            std::search(file.begin() + 1, file.end(), exifStart.begin(), exifStart.end());
        second[4] = static_cast<Byte>(second[4] ^ 1);
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    }
    case TDamage::FirstSectorZeroed:
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    case TDamage::APP1LengthBit:
        file[4] = static_cast<Byte>(file[4] ^ 1);
        break;
    case TDamage::FillByteBeforeSOF0:
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(MainSOF0(file)), Byte{0xFF});
        break;
    }
    return file;
}

struct TMainCase {
    const char* Name;
    std::function<TBytes()> Original; // empty when the sample files are absent
    TDamage Damage;
};

void PrintTo(const TMainCase& c, std::ostream* os) {
    *os << c.Name;
}

// The main image GetAnImage gives for the file decodes to the picture's pixels.
void ExpectMainImage(const TBytes& file, const TBytes& picture) {
    const auto expected = DecodeJpeg(picture);
    ASSERT_TRUE(expected);
    TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("damaged.jpg", file).string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    const auto repaired = DecodeJpeg(info.MainImage->Bytes());
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->Width, expected->Width);
    EXPECT_EQ(repaired->Height, expected->Height);
    EXPECT_TRUE(repaired->Rgb == expected->Rgb) << "another picture or another picture's tables";
}

class MainPicture : public testing::TestWithParam<TMainCase> {};

TEST_P(MainPicture, IsTheFilesOwnFirstFrameWithItsOwnTables) {
    const TMainCase& c = GetParam();
    const TBytes original = c.Original();
    if (original.empty()) {
        GTEST_SKIP() << "sample files absent";
    }
    ExpectMainImage(Damaged(original, c.Damage), original);
}

std::function<TBytes()> Sample(const char* relative) {
    return [relative] {
        if (TestDataDir().empty()) {
            return TBytes{};
        }
        return ReadFileBytes(TestDataDir() / relative);
    };
}

// Two pictures one behind the other, each an Exif file with its thumbnail.
std::function<TBytes()> TwoPictures(int secondWidth, int secondHeight) {
    return [=] {
        TBytes file = CameraFile(300, 5);
        Append(file, ExifFile(Picture(secondWidth, secondHeight, 80, 9), Thumbnail(11), 300));
        return file;
    };
}

// A preview that ends beyond 64 KiB from the start of a file with 300 bytes in front.
std::function<TBytes()> PreviewInAPP2(bool thumbnailBeforeIt, std::size_t fill = 0) {
    return [=] {
        const TBytes preview = Picture(240, 180, 95, 31);
        EXPECT_GT(preview.size(), 36000u);
        std::vector<TBytes> inAPP2;
        if (thumbnailBeforeIt) {
            inAPP2.push_back(Thumbnail(23)); // its JFIF APP0 ends long before the preview
        }
        inAPP2.push_back(preview);
        return ExifFileWithAPP2(Picture(320, 240, 90, 3), inAPP2, 30000, fill);
    };
}

constexpr const char* kCanon0108 = "digicam/Canon/PowerShot S40/IMG_0108.JPG";
constexpr const char* kEpson3 = "digicam/Epson/PhotoPC 3100Z/100EPSON/EPSN0003.JPG";
constexpr const char* kEpson1 = "digicam/Epson/PhotoPC 3100Z/100EPSON/EPSN0001.JPG";
constexpr const char* kExifTool = "exiftool/t/images/ExifTool.jpg";
constexpr const char* kFlir = "exiftool/t/images/FLIR.jpg";

INSTANTIATE_TEST_SUITE_P(
    HeaderRebuild, MainPicture,
    testing::Values(
        // A merged main DQT segment and a thumbnail with one segment per table.
        TMainCase{"MergedDQTFirstSectorZeroed", [] { return CameraFile(); },
                  TDamage::FirstSectorZeroed},
        TMainCase{"MergedDQTAPP1LengthBit", [] { return CameraFile(); }, TDamage::APP1LengthBit},
        TMainCase{"MergedDQTFillByteBeforeSOF0", [] { return CameraFile(); },
                  TDamage::FillByteBeforeSOF0},
        TMainCase{"ThumbnailWholeFirstSectorZeroed", [] { return CameraFile(1200); },
                  TDamage::FirstSectorZeroed},
        // The thumbnail has a restart interval, the main picture none.
        TMainCase{"ThumbnailRestartsFirstSectorZeroed", [] { return CameraFile(1200, 3, 4); },
                  TDamage::FirstSectorZeroed},
        TMainCase{"ThumbnailRestartsAPP1LengthBit", [] { return CameraFile(300, 3, 4); },
                  TDamage::APP1LengthBit},
        TMainCase{"Epson3FirstSectorZeroed", Sample(kEpson3), TDamage::FirstSectorZeroed},
        TMainCase{"Epson3APP1LengthBit", Sample(kEpson3), TDamage::APP1LengthBit},
        TMainCase{"Epson1FirstSectorZeroed", Sample(kEpson1), TDamage::FirstSectorZeroed},
        TMainCase{"Epson1APP1LengthBit", Sample(kEpson1), TDamage::APP1LengthBit},
        // A preview in an APP segment larger than the main picture.
        TMainCase{"ExifToolAPP1LengthBit", Sample(kExifTool), TDamage::APP1LengthBit},
        TMainCase{"ExifToolFirstSectorZeroed", Sample(kExifTool), TDamage::FirstSectorZeroed},
        TMainCase{"FlirLengthBit", Sample(kFlir), TDamage::APP1LengthBit},
        TMainCase{"FlirFirstSectorZeroed", Sample(kFlir), TDamage::FirstSectorZeroed},
        // A second picture behind the first, larger, as large or smaller.
        TMainCase{"SecondLargerFirstSectorZeroed", TwoPictures(480, 360),
                  TDamage::FirstSectorZeroed},
        TMainCase{"SecondLargerAPP1LengthBit", TwoPictures(480, 360), TDamage::APP1LengthBit},
        TMainCase{"SecondAsLargeFirstSectorZeroed", TwoPictures(320, 240),
                  TDamage::FirstSectorZeroed},
        TMainCase{"SecondAsLargeAPP1LengthBit", TwoPictures(320, 240), TDamage::APP1LengthBit},
        TMainCase{"SecondSmallerFirstSectorZeroed", TwoPictures(96, 64),
                  TDamage::FirstSectorZeroed},
        TMainCase{"SecondSmallerAPP1LengthBit", TwoPictures(96, 64), TDamage::APP1LengthBit},
        // Both pictures lost their start: the second one's thumbnail marks where it begins.
        TMainCase{"BothLostTheirStart", TwoPictures(320, 240),
                  TDamage::FirstSectorZeroedSecondAPP1LengthBit},
        // A preview inside an APP segment, with an SOI between it and the main frame.
        TMainCase{"PreviewInAPP2BehindOddBytes", PreviewInAPP2(false), TDamage::OddBytesInFront},
        // The thumbnail's APP0 inside the APP2 is the last APP segment before the preview.
        TMainCase{"NestedAPPInAPP2BehindOddBytes", PreviewInAPP2(true), TDamage::OddBytesInFront},
        // The APP2 segment's chain reaches the main frame over 300 fill bytes.
        TMainCase{"PreviewInAPP2LongFillBeforeMainFrame", PreviewInAPP2(false, 300),
                  TDamage::OddBytesInFront},
        TMainCase{"OddBytesInFrontRandomBytesToAnEndMarkerBehind", [] { return CameraFile(1200); },
                  TDamage::OddBytesInFrontGarbageBehind},
        TMainCase{"BehindEmptyAPP1Segments", [] { return CameraFile(1200); },
                  TDamage::BehindEmptyAPP1Segments},
        TMainCase{"Canon0108FirstSectorZeroed", Sample(kCanon0108), TDamage::FirstSectorZeroed},
        TMainCase{"Canon0108APP1LengthBit", Sample(kCanon0108), TDamage::APP1LengthBit},
        TMainCase{"Canon0108BehindEmptyAPP1Segments", Sample(kCanon0108),
                  TDamage::BehindEmptyAPP1Segments}),
    [](const testing::TestParamInfo<TMainCase>& p) { return p.param.Name; });

// ---- A lost or progressive main frame: no main image, never the thumbnail ----

struct TLostCase {
    const char* Name;
    std::function<TBytes()> Original; // empty when the sample files are absent
    TDamage Damage;
    bool ThumbnailListed; // the thumbnail is whole: it stays an embedded image
};

void PrintTo(const TLostCase& c, std::ostream* os) {
    *os << c.Name;
}

class LostMainFrame : public testing::TestWithParam<TLostCase> {};

TEST_P(LostMainFrame, GivesNoMainImage) {
    const TLostCase& c = GetParam();
    const TBytes original = c.Original();
    if (original.empty()) {
        GTEST_SKIP() << "sample files absent";
    }
    TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info = scanner.GetAnImage(
        tree.File("damaged.jpg", Damaged(original, c.Damage)).string(), true, true);
    if (info.MainImage != nullptr) {
        const auto decoded = DecodeJpeg(info.MainImage->Bytes());
        ADD_FAILURE() << "a main image of " << (decoded ? decoded->Width : 0) << "x"
                      << (decoded ? decoded->Height : 0);
    }
    if (c.ThumbnailListed) {
        EXPECT_TRUE(std::any_of(
            info.ListThumbnail.begin(), info.ListThumbnail.end(),
            [](const TThumbnail& t) { return t.ImageWidth == 160 && t.ImageHeight == 120; }))
            << "the thumbnail is no longer an embedded image";
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeaderRebuild, LostMainFrame,
    testing::Values(
        TLostCase{"SOF0MarkerZeroed", [] { return CameraFile(1200); },
                  TDamage::MainSOF0MarkerZeroed, true},
        TLostCase{"SOF0SectorZeroed", [] { return CameraFile(1200); },
                  TDamage::MainSOF0SectorZeroed, false},
        TLostCase{"SOF0AndFirstSectorZeroed", [] { return CameraFile(1200); },
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        // The thumbnail lost its SOI as well.
        TLostCase{"ThumbnailSOIAndSOF0SectorZeroed", [] { return CameraFile(300); },
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        TLostCase{"ProgressiveFirstSectorZeroed", ProgressiveCameraFile, TDamage::FirstSectorZeroed,
                  false},
        TLostCase{"ProgressiveAPP1LengthBit", ProgressiveCameraFile, TDamage::APP1LengthBit, true},
        // A preview behind the main picture's end (a second picture of the file).
        TLostCase{"TrailingPreviewSOF0MarkerZeroed", CameraFileWithTrailingPreview,
                  TDamage::MainSOF0MarkerZeroed, true},
        TLostCase{"TrailingPreviewSOF0AndFirstSectorZeroed", CameraFileWithTrailingPreview,
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        TLostCase{"NoThumbnailTrailingPreviewSOF0MarkerZeroed", NoThumbnailWithTrailingPreview,
                  TDamage::MainSOF0MarkerZeroed, false},
        // A preview in an APP2 segment whose chain breaks in the main frame's header.
        TLostCase{"PreviewInAPP2SOF0AndFirstSectorZeroed", PreviewInAPP2(false),
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        TLostCase{"Canon0108SOF0MarkerZeroed", Sample(kCanon0108), TDamage::MainSOF0MarkerZeroed,
                  true},
        TLostCase{"Canon0108SOF0SectorZeroed", Sample(kCanon0108), TDamage::MainSOF0SectorZeroed,
                  false},
        TLostCase{"Canon0108SOF0AndFirstSectorZeroed", Sample(kCanon0108),
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        TLostCase{"Epson1SOF0MarkerZeroed", Sample(kEpson1), TDamage::MainSOF0MarkerZeroed, true}),
    [](const testing::TestParamInfo<TLostCase>& p) { return p.param.Name; });

// ---- Two pictures behind foreign bytes: the first one, unless Exif data stands before it ----

enum class TFront { Nothing, ZeroSector, RandomBytes, ExifRemains };

TBytes Front(TFront front) {
    switch (front) {
    case TFront::Nothing:
        return {};
    case TFront::ZeroSector:
        return TBytes(512, 0x00);
    case TFront::RandomBytes: {
        TBytes bytes = AppendGarbage({}, 300, 5);
        bytes[0] = 0x5A;
        return bytes;
    }
    case TFront::ExifRemains: {
        // What an Exif segment leaves behind its lost start: the IFD entry that gives the
        // thumbnail's position (tag 0201, one LONG), Intel byte order.
        TBytes bytes(300, 0x00);
        const TBytes entry = {0x01, 0x02, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x01};
        std::copy(entry.begin(), entry.end(), bytes.begin() + 100);
        return bytes;
    }
    }
    return {};
}

// A picture of the sample decoded at 1/scale and encoded again at quality 80.
TBytes Scaled(const char* relative, unsigned scale) {
    const auto decoded = DecodeJpeg(ReadFileBytes(TestDataDir() / relative), scale);
    if (!decoded) {
        return {};
    }
    TEncodeOptions o;
    o.Width = decoded->Width;
    o.Height = decoded->Height;
    o.Quality = 80;
    return EncodeRgb(decoded->Rgb, o);
}

struct TPair {
    TBytes First;
    TBytes Second;
};

struct TPairCase {
    const char* Name;
    std::function<TPair()> Pictures; // empty pictures when the sample files are absent
    TFront Front;
    bool SecondIsMain;
};

void PrintTo(const TPairCase& c, std::ostream* os) {
    *os << c.Name;
}

TPair SmallPair() {
    return {Picture(284, 213, 80, 41), Picture(160, 120, 80, 43)};
}

// A first picture that ends beyond the reach of an Exif segment at the file's start.
TPair LargeFirstPair() {
    TPair pair{Picture(480, 360, 95, 45), Picture(160, 120, 80, 43)};
    EXPECT_GT(pair.First.size(), 70000u);
    return pair;
}

TPair SamplePair() {
    if (TestDataDir().empty()) {
        return {};
    }
    return {Scaled(kCanon0108, 8), Scaled(kEpson1, 4)};
}

class TwoPicturesBehindForeignBytes : public testing::TestWithParam<TPairCase> {};

TEST_P(TwoPicturesBehindForeignBytes, GiveTheFirstUnlessExifStandsBeforeIt) {
    const TPairCase& c = GetParam();
    const TPair pair = c.Pictures();
    if (pair.First.empty()) {
        GTEST_SKIP() << "sample files absent";
    }
    TBytes file = Front(c.Front);
    Append(file, pair.First);
    Append(file, pair.Second);
    ExpectMainImage(file, c.SecondIsMain ? pair.Second : pair.First);
}

INSTANTIATE_TEST_SUITE_P(
    HeaderRebuild, TwoPicturesBehindForeignBytes,
    testing::Values(TPairCase{"NothingInFront", SmallPair, TFront::Nothing, false},
                    TPairCase{"ZeroSectorInFront", SmallPair, TFront::ZeroSector, false},
                    TPairCase{"RandomBytesInFront", SmallPair, TFront::RandomBytes, false},
                    // The first picture is an Exif thumbnail whose segment lost its start.
                    TPairCase{"ExifRemainsInFront", SmallPair, TFront::ExifRemains, true},
                    // It ends beyond an Exif segment's reach: no thumbnail.
                    TPairCase{"ExifRemainsInFrontOfALargePicture", LargeFirstPair,
                              TFront::ExifRemains, false},
                    TPairCase{"SamplesNothingInFront", SamplePair, TFront::Nothing, false},
                    TPairCase{"SamplesZeroSectorInFront", SamplePair, TFront::ZeroSector, false},
                    TPairCase{"SamplesRandomBytesInFront", SamplePair, TFront::RandomBytes, false}),
    [](const testing::TestParamInfo<TPairCase>& p) { return p.param.Name; });

} // namespace
} // namespace pixmend
