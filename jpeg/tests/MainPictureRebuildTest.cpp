// A damaged start: the header rebuild gives back the file's own main picture with its own
// tables, never an Exif thumbnail, a preview in an APP segment or a second picture.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/tests/support/LibjpegCodec.h"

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
    Append(app1, thumbnail);
    const auto length = static_cast<Word>(app1.size() - 2);
    app1[2] = static_cast<Byte>(length >> 8);
    app1[3] = static_cast<Byte>(length & 0xFF);
    TBytes file = {0xFF, 0xD8};
    Append(file, app1);
    Append(file, MainFrameWithMergedDQT(main));
    return file;
}

TBytes Picture(int width, int height, int quality, unsigned seed, int restartInterval = 0) {
    TEncodeOptions o;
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

// A camera-like file: 320 x 240 main picture at quality 90, Exif thumbnail at quality 50.
TBytes CameraFile(std::size_t filler = 300, unsigned seed = 3, int thumbnailRestarts = 0) {
    return ExifFile(Picture(320, 240, 90, seed), Thumbnail(seed + 1, thumbnailRestarts), filler);
}

enum class TDamage { FirstSectorZeroed, APP1LengthBit, FillByteBeforeSOF0 };

TBytes Damaged(TBytes file, TDamage damage) {
    switch (damage) {
    case TDamage::FirstSectorZeroed:
        std::fill_n(file.begin(), 512, Byte{0});
        break;
    case TDamage::APP1LengthBit:
        file[4] = static_cast<Byte>(file[4] ^ 1);
        break;
    case TDamage::FillByteBeforeSOF0: {
        // The main frame's SOF0: the last one in front of the last SOS.
        const TBytes sof = {0xFF, 0xC0, 0x00, 0x11};
        const auto at = std::find_end(file.begin(), file.end(), sof.begin(), sof.end());
        file.insert(at, Byte{0xFF});
        break;
    }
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

// The main image GetAnImage gives for the damaged file decodes to the original's pixels.
class MainPicture : public testing::TestWithParam<TMainCase> {};

TEST_P(MainPicture, IsTheFilesOwnFirstFrameWithItsOwnTables) {
    const TMainCase& c = GetParam();
    const TBytes original = c.Original();
    if (original.empty()) {
        GTEST_SKIP() << "sample files absent";
    }
    const auto expected = DecodeJpeg(original);
    ASSERT_TRUE(expected);
    const TBytes damaged = Damaged(original, c.Damage);

    TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("damaged.jpg", damaged).string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    const auto repaired = DecodeJpeg(info.MainImage->Bytes());
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->Width, expected->Width);
    EXPECT_EQ(repaired->Height, expected->Height);
    EXPECT_TRUE(repaired->Rgb == expected->Rgb) << "another picture or another picture's tables";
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
        TMainCase{"SecondSmallerAPP1LengthBit", TwoPictures(96, 64), TDamage::APP1LengthBit}),
    [](const testing::TestParamInfo<TMainCase>& p) { return p.param.Name; });

} // namespace
} // namespace pixmend
