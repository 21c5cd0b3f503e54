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
// before the main frame), then `fill` FF fill bytes and the main frame. With a comment, the
// APP2 segment ends in no SOI and a comment segment follows it.
TBytes ExifFileWithAPP2(const TBytes& main, const std::vector<TBytes>& inAPP2, std::size_t filler,
                        std::size_t fill, bool comment = false) {
    TBytes file = ExifFile(main, Thumbnail(21), filler);
    const TBytes mainFrame = MainFrameWithMergedDQT(main);
    file.resize(file.size() - mainFrame.size());
    TBytes app2 = {0xFF, 0xE2, 0x00, 0x00, 'P', 'r', 'e', 'v', 0x00};
    for (const TBytes& picture : inAPP2) {
        Append(app2, picture);
    }
    if (!comment) {
        Append(app2, {0xFF, 0xD8});
    }
    const auto length = static_cast<Word>(app2.size() - 2);
    app2[2] = static_cast<Byte>(length >> 8);
    app2[3] = static_cast<Byte>(length & 0xFF);
    Append(file, app2);
    if (comment) {
        Append(file, {0xFF, 0xFE, 0x00, 0x06, 'n', 'o', 't', 'e'});
    }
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

// A camera's small file whose APP1 segment ends in the SOI of its one picture: SOI, APP1 of
// Exif data (`filler` bytes) closed by FF D8, then the picture's frame.
TBytes ExifFileEndingInSOI(const TBytes& main, std::size_t filler) {
    TBytes file = ExifFile(main, {}, filler);
    const TBytes mainFrame = MainFrameWithMergedDQT(main);
    file.resize(file.size() - mainFrame.size());
    Append(file, {0xFF, 0xD8});
    const auto length = static_cast<Word>(file.size() - 4);
    file[4] = static_cast<Byte>(length >> 8);
    file[5] = static_cast<Byte>(length & 0xFF);
    Append(file, mainFrame);
    return file;
}

// ExifFileEndingInSOI's file followed by an APP1 segment of 16 bytes and what stands behind it.
TBytes LonePictureThenSegment(const TBytes& behindSegment) {
    TBytes file = ExifFileEndingInSOI(Picture(320, 240, 90, 3), 1200);
    Append(file, {0xFF, 0xE1, 0x00, 0x10});
    Append(file, TBytes(14, 0x41));
    Append(file, behindSegment);
    return file;
}

// An Exif file as CameraFile makes it with a main picture of a few hundred bytes of scan data
// (under 1 KiB, too little to read as scan data on its own) or of a few KiB (under 8 KiB).
TBytes TinyMainCameraFile() {
    return ExifFile(Picture(16, 16, 50, 51), Thumbnail(52), 1200);
}

TBytes SmallMainCameraFile() {
    const TBytes main = Picture(64, 48, 75, 53);
    const TBytes file = ExifFile(main, Thumbnail(54), 1200);
    const auto layout = ReadHeaderLayout(main);
    EXPECT_TRUE(layout && main.size() - layout->ScanStart > 1024 &&
                main.size() - layout->ScanStart < 8192);
    return file;
}

// TinyMainCameraFile with its APP1 segment padded so that the main frame's header begins on a
// 512-byte boundary: the header has a sector of its own.
TBytes TinyMainWithHeaderSector() {
    const TBytes thumbnail = Thumbnail(52);
    const std::size_t filler = 300 + (512 - (12 + 300 + thumbnail.size()) % 512) % 512;
    return ExifFile(Picture(16, 16, 50, 51), thumbnail, filler);
}

// The same with a progressive main picture.
TBytes ProgressiveCameraFile() {
    return ExifFile(Picture(320, 240, 90, 3, 0, true), Thumbnail(4), 300);
}

TBytes ProgressiveThenBaseline() {
    TBytes file = Picture(320, 240, 90, 3, 0, true);
    Append(file, Picture(160, 120, 80, 43));
    return file;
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
    MainSOF0MarkerAndFirstSectorZeroed,
    MainHeaderAndFirstSectorZeroed,
    // Another photo's scan tail behind the file, as card slack leaves it: the last 16 or 32 KiB
    // of a generated photo or of a sample, the first sector zeroed.
    FirstSectorZeroedScanTailBehind,
    FirstSectorZeroedPentaxTailBehind,
    FirstSectorZeroedHPTailBehind,
    FirstSectorZeroedNikonTailBehind,
    // Something in front of a small photo: a zero sector, 300 random bytes, another camera
    // file's first sector (SOI and the start of an Exif APP1 whose length leads into the photo).
    ZeroSectorInFront,
    RandomBytesInFront,
    ForeignFirstSectorInFront,
    CameraFirstSectorInFront,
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

// The last count bytes of a file.
TBytes TailOf(const TBytes& file, std::size_t count) {
    return {file.end() - static_cast<std::ptrdiff_t>(std::min(count, file.size())), file.end()};
}

TBytes SampleBytes(const char* relative) {
    return ReadFileBytes(TestDataDir() / relative);
}

constexpr const char* kPentax6668 = "digicam/Pentax/ist DL/IMGP6668.JPG";
constexpr const char* kHP2 = "digicam/HP/C200/DSC00002.JPG";
constexpr const char* kNikon3 = "digicam/Nikon/D90/DSC_0003.JPG";

TBytes InFront(const TBytes& front, const TBytes& file) {
    TBytes out = front;
    Append(out, file);
    return out;
}

TBytes Damaged(TBytes file, TDamage damage) {
    switch (damage) {
    case TDamage::MainSOF0MarkerAndFirstSectorZeroed:
        file[MainSOF0(file)] = 0x00;
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    case TDamage::MainHeaderAndFirstSectorZeroed: {
        // From the main frame's first header segment behind the APP segments to its scan data.
        const auto layout = ReadHeaderLayout(file);
        if (!layout) {
            ADD_FAILURE() << "no header";
            break;
        }
        const auto first = std::find_if(layout->Segments.begin(), layout->Segments.end(),
                                        [](const TSegment& s) { return s.Code < 0xE0; });
        if (first == layout->Segments.end()) {
            ADD_FAILURE() << "no main frame header";
            break;
        }
        std::fill(file.begin() + static_cast<std::ptrdiff_t>(first->Pos),
                  file.begin() + static_cast<std::ptrdiff_t>(layout->ScanStart), Byte{0});
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    }
    case TDamage::FirstSectorZeroedScanTailBehind:
        std::fill_n(file.begin(), 512, Byte{0});
        Append(file, TailOf(Picture(480, 360, 95, 45), 32768));
        break;
    case TDamage::FirstSectorZeroedPentaxTailBehind:
        std::fill_n(file.begin(), 512, Byte{0});
        Append(file, TailOf(SampleBytes(kPentax6668), 16384));
        break;
    case TDamage::FirstSectorZeroedHPTailBehind:
        std::fill_n(file.begin(), 512, Byte{0});
        Append(file, TailOf(SampleBytes(kHP2), 32768));
        break;
    case TDamage::FirstSectorZeroedNikonTailBehind:
        std::fill_n(file.begin(), 512, Byte{0});
        Append(file, TailOf(SampleBytes(kNikon3), 32768));
        break;
    case TDamage::ZeroSectorInFront:
        file = InFront(TBytes(512, 0x00), file);
        break;
    case TDamage::RandomBytesInFront:
        file = InFront(AppendGarbage({}, 300, 5), file);
        break;
    case TDamage::ForeignFirstSectorInFront: {
        const TBytes foreign = SampleBytes(kHP2);
        file = InFront({foreign.begin(), foreign.begin() + 512}, file);
        break;
    }
    case TDamage::CameraFirstSectorInFront: {
        const TBytes foreign = CameraFile(1200, 7);
        file = InFront({foreign.begin(), foreign.begin() + 512}, file);
        break;
    }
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

// A picture of the sample decoded at 1/scale and encoded again at the given quality.
TBytes Scaled(const char* relative, unsigned scale, int quality = 80) {
    const auto decoded = DecodeJpeg(ReadFileBytes(TestDataDir() / relative), scale);
    if (!decoded) {
        return {};
    }
    TEncodeOptions o;
    o.Width = decoded->Width;
    o.Height = decoded->Height;
    o.Quality = quality;
    return EncodeRgb(decoded->Rgb, o);
}

constexpr const char* kCanon0108 = "digicam/Canon/PowerShot S40/IMG_0108.JPG";

// A small photo in the Canon layout: the first 5634 bytes of IMG_0108 (its SOI and its APP1
// segment with the thumbnail) and, behind them, the picture at 1/4 encoded again at quality 75
// from its first DQT segment on (the re-encode without its SOI and JFIF APP0 segment).
TBytes SmallCanonLayout() {
    if (TestDataDir().empty()) {
        return {};
    }
    TBytes file = SampleBytes(kCanon0108);
    file.resize(5634);
    const TBytes picture = Scaled(kCanon0108, 4, 75);
    EXPECT_EQ(picture[3], 0xE0);
    EXPECT_EQ(picture[20 + 1], 0xDB);
    file.insert(file.end(), picture.begin() + 20, picture.end());
    return file;
}

TBytes QuarterCanon() {
    return TestDataDir().empty() ? TBytes{} : Scaled(kCanon0108, 4, 75);
}

// PreviewInAPP2 without the SOI at the APP2 segment's end and with a comment segment behind it.
TBytes PreviewInAPP2BeforeAComment() {
    return ExifFileWithAPP2(Picture(320, 240, 90, 3), {Picture(240, 180, 95, 31)}, 30000, 0, true);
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

constexpr const char* kEpson3 = "digicam/Epson/PhotoPC 3100Z/100EPSON/EPSN0003.JPG";
constexpr const char* kEpson1 = "digicam/Epson/PhotoPC 3100Z/100EPSON/EPSN0001.JPG";
constexpr const char* kExifTool = "exiftool/t/images/ExifTool.jpg";
constexpr const char* kFlir = "exiftool/t/images/FLIR.jpg";
constexpr const char* kCanonTHM0101 = "digicam/Canon/PowerShot S40/CRW_0101.THM";
constexpr const char* kCanonTHM0104 = "digicam/Canon/PowerShot S40/CRW_0104.THM";
constexpr const char* kCanonTHM0121 = "digicam/Canon/PowerShot S40/MVI_0121.THM";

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
                  TDamage::BehindEmptyAPP1Segments},
        // The only picture of a file is its main picture, whatever Exif data stands before it.
        TMainCase{"LonePictureBehindExifFirstSectorZeroed",
                  [] { return ExifFileEndingInSOI(Picture(320, 240, 90, 3), 1200); },
                  TDamage::FirstSectorZeroed},
        TMainCase{"LonePictureBehindExifAPP1LengthBit",
                  [] { return ExifFileEndingInSOI(Picture(320, 240, 90, 3), 1200); },
                  TDamage::APP1LengthBit},
        // A segment behind its end marker whose length leads to no marker is no header of
        // another frame.
        TMainCase{"LonePictureBehindExifThenALoneSegmentFirstSectorZeroed",
                  [] { return LonePictureThenSegment(TBytes(64, 0x42)); },
                  TDamage::FirstSectorZeroed},
        TMainCase{"CanonTHM0101FirstSectorZeroed", Sample(kCanonTHM0101),
                  TDamage::FirstSectorZeroed},
        TMainCase{"CanonTHM0101APP1LengthBit", Sample(kCanonTHM0101), TDamage::APP1LengthBit},
        TMainCase{"CanonTHM0104FirstSectorZeroed", Sample(kCanonTHM0104),
                  TDamage::FirstSectorZeroed},
        TMainCase{"CanonTHM0104APP1LengthBit", Sample(kCanonTHM0104), TDamage::APP1LengthBit},
        TMainCase{"CanonTHM0121FirstSectorZeroed", Sample(kCanonTHM0121),
                  TDamage::FirstSectorZeroed},
        TMainCase{"CanonTHM0121APP1LengthBit", Sample(kCanonTHM0121), TDamage::APP1LengthBit},
        TMainCase{"SmallCanonLayoutAPP1LengthBit", SmallCanonLayout, TDamage::APP1LengthBit},
        // Bytes behind the main picture's end marker never take it away.
        TMainCase{"ScanTailBehindFirstSectorZeroed", [] { return CameraFile(1200); },
                  TDamage::FirstSectorZeroedScanTailBehind},
        TMainCase{"Canon0108PentaxScanTailBehind", Sample(kCanon0108),
                  TDamage::FirstSectorZeroedPentaxTailBehind},
        TMainCase{"Canon0108HPScanTailBehind", Sample(kCanon0108),
                  TDamage::FirstSectorZeroedHPTailBehind},
        TMainCase{"Canon0108NikonScanTailBehind", Sample(kCanon0108),
                  TDamage::FirstSectorZeroedNikonTailBehind},
        // Another camera file's first sector in front holds no APP segment of the photo.
        TMainCase{"CameraFirstSectorInFrontOfASmallPhoto", [] { return Picture(284, 213, 80, 41); },
                  TDamage::CameraFirstSectorInFront},
        TMainCase{"HPFirstSectorInFrontOfASmallPhoto", QuarterCanon,
                  TDamage::ForeignFirstSectorInFront},
        TMainCase{"ZeroSectorInFrontOfASmallPhoto", QuarterCanon, TDamage::ZeroSectorInFront},
        TMainCase{"RandomBytesInFrontOfASmallPhoto", QuarterCanon, TDamage::RandomBytesInFront}),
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
        // No scan header left: 8 KiB of scan data behind the thumbnail show the lost frame,
        // and the preview behind it is no main picture.
        TLostCase{"TrailingPreviewMainHeaderAndFirstSectorZeroed", CameraFileWithTrailingPreview,
                  TDamage::MainHeaderAndFirstSectorZeroed, false},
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
        TLostCase{"Epson1SOF0MarkerZeroed", Sample(kEpson1), TDamage::MainSOF0MarkerZeroed, true},
        // Too little scan data behind the thumbnail to read as scan data on its own: the scan
        // header without a frame header shows the lost frame.
        TLostCase{"TinyMainSOF0MarkerAndFirstSectorZeroed", TinyMainCameraFile,
                  TDamage::MainSOF0MarkerAndFirstSectorZeroed, false},
        // No scan header left: the end marker behind a few KiB of scan data is a second picture
        // behind the thumbnail.
        TLostCase{"SmallMainHeaderAndFirstSectorZeroed", SmallMainCameraFile,
                  TDamage::MainHeaderAndFirstSectorZeroed, false},
        // The file's own APP1 segment holds the thumbnail: its length leads into the zeroed
        // sector of the main frame's header.
        TLostCase{"TinyMainHeaderSectorZeroed", TinyMainWithHeaderSector,
                  TDamage::MainSOF0SectorZeroed, false},
        // The preview lies inside an APP2 segment whose length leads to a comment segment:
        // 8 KiB of scan data behind its end marker are the main frame that lost its headers.
        TLostCase{"PreviewInAPP2BeforeACommentMainHeaderAndFirstSectorZeroed",
                  PreviewInAPP2BeforeAComment, TDamage::MainHeaderAndFirstSectorZeroed, false},
        // A progressive picture is a frame: the first of two pictures behind odd bytes is the
        // main one, and it is not rebuilt.
        TLostCase{"ProgressiveFirstOfTwoPicturesBehindOddBytes", ProgressiveThenBaseline,
                  TDamage::OddBytesInFront, false},
        // Header segments chained from the thumbnail's end marker (an APP1 segment, then the
        // main frame's DQT up to the zeroed sector) show the lost frame behind it.
        TLostCase{"FlirSOF0AndFirstSectorZeroed", Sample(kFlir),
                  TDamage::MainSOF0AndFirstSectorZeroed, false},
        TLostCase{"LonePictureBehindExifThenChainedSegmentsFirstSectorZeroed",
                  [] {
                      return LonePictureThenSegment(
                          {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x02});
                  },
                  TDamage::FirstSectorZeroed, false}),
    [](const testing::TestParamInfo<TLostCase>& p) { return p.param.Name; });

// ---- Two pictures behind foreign bytes: the first one, unless Exif data stands before it ----

enum class TFront { Nothing, ZeroSector, RandomBytes, ExifRemains, CameraFirstSector };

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
    case TFront::CameraFirstSector: {
        // Another camera file's SOI and the start of its Exif APP1 segment, whose length leads
        // into the pictures: its Exif data is not theirs.
        TBytes bytes = CameraFile(1200, 7);
        bytes.resize(512);
        return bytes;
    }
    }
    return {};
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
    testing::Values(
        TPairCase{"NothingInFront", SmallPair, TFront::Nothing, false},
        TPairCase{"ZeroSectorInFront", SmallPair, TFront::ZeroSector, false},
        TPairCase{"RandomBytesInFront", SmallPair, TFront::RandomBytes, false},
        // The first picture is an Exif thumbnail whose segment lost its start.
        TPairCase{"ExifRemainsInFront", SmallPair, TFront::ExifRemains, true},
        // It ends beyond an Exif segment's reach: no thumbnail.
        TPairCase{"ExifRemainsInFrontOfALargePicture", LargeFirstPair, TFront::ExifRemains, false},
        TPairCase{"SamplesNothingInFront", SamplePair, TFront::Nothing, false},
        TPairCase{"SamplesZeroSectorInFront", SamplePair, TFront::ZeroSector, false},
        TPairCase{"SamplesRandomBytesInFront", SamplePair, TFront::RandomBytes, false},
        TPairCase{"CameraFirstSectorInFront", SmallPair, TFront::CameraFirstSector, false}),
    [](const testing::TestParamInfo<TPairCase>& p) { return p.param.Name; });

} // namespace
} // namespace pixmend
