// Embedded images found in real camera files, against an independent reading of each file.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pixmend {
namespace {

struct TExpectedImage {
    Integer Width;
    Integer Height;
    Integer Size;
};

// Expected widths, heights and byte sizes come from exiftool's thumbnail and preview tags
// (the image extracted, then measured). Where the list differs from exiftool's, why is noted.
struct TRealFileCase {
    const char* name;
    const char* path;
    std::vector<TExpectedImage> images; // in list order; the first ones when count is larger
    std::size_t count;
};

void PrintTo(const TRealFileCase& c, std::ostream* os) {
    *os << c.name;
}

const TRealFileCase kRealFiles[] = {
    // ThumbnailImage.
    {"CameraJpegExifThumbnail", "digicam/Canon/PowerShot S40/IMG_0102.JPG", {{160, 120, 4499}}, 1},
    {"SmallJpegExifThumbnail", "exif-samples/jpg/Canon_40D.jpg", {{68, 46, 1378}}, 1},
    // PreviewImage in the maker notes, then ThumbnailImage.
    {"NikonPreviewAndThumbnail",
     "digicam/Nikon/D90/DSC_0003.JPG",
     {{570, 375, 27803}, {160, 120, 9807}},
     2},
    // ThumbnailImage, then the multi-picture preview behind the main image.
    {"MultiPicturePreviewBehindTheMainImage",
     "digicam/Canon/EOS RP/_MG_0635.JPG",
     {{160, 120, 10797}, {1620, 1080, 175601}},
     2},
    // ThumbnailImage and PhotoshopThumbnail: two copies of one image.
    {"TwoCopiesOfOneThumbnail", "filetype/fixture.jpg", {{160, 106, 6647}, {160, 106, 6647}}, 2},
    // exiftool's ThumbnailLength counts 31 zero bytes behind the end marker.
    {"ThumbnailEndsAtItsEndMarker",
     "digicam/HP/Photosmart 433/IM000959.JPG",
     {{160, 120, 7081}},
     1},
    // exiftool also gives a 320x240 preview of 40960 bytes: it is longer than half the file.
    {"PreviewOverHalfTheFileIsLeftOut",
     "exif-samples/jpg/Samsung_Digimax_i50_MP3.jpg",
     {{75, 56, 1418}},
     1},
    // exiftool gives a 2676-byte JpgFromRaw: longer than half the 4364-byte file.
    {"RawPreviewOverHalfTheFileIsLeftOut", "exiftool/t/images/SigmaDP2.x3f", {}, 0},
    // exiftool lists nothing: the 251-byte main image is followed by 859 bytes of other data,
    // so it is shorter than half the file and listed.
    {"MainImageShorterThanHalfTheFileIsListed", "exiftool/t/images/AFCP.jpg", {{8, 8, 251}}, 1},
    // JpgFromRaw and ThumbnailImage; exiftool's blocks hold one pad byte behind the end marker.
    {"CanonCrwPreviewAndThumbnail",
     "digicam/Canon/PowerShot S40/CRW_0101.CRW",
     {{640, 480, 23949}, {160, 120, 4455}},
     2},
    // ThumbnailImage, then PreviewImage; the raw data (lossless, no baseline frame) is not taken.
    {"CanonCr2ThumbnailAndPreview",
     "rawtran-doc/IMG_5952.CR2",
     {{160, 120, 6555}, {1728, 1152, 373174}},
     2},
    // A THM file is one JPEG image, longer than half of itself, starting at position 0.
    {"ThmFileHoldsNoImage", "digicam/Canon/PowerShot S40/CRW_0101.THM", {}, 0},
    {"ThmFileWithoutExifHoldsNoImage", "digicam/Olympus/C-5050/PB180002.THM", {}, 0},
    // Motion-JPEG frames of an AVI carry no DHT segment, so none passes the structure test.
    {"AviFramesWithoutHuffmanTablesAreNotTaken", "digicam/Canon/PowerShot S40/MVI_0121.AVI", {}, 0},
    // 15 motion-JPEG samples of 640x480 (the sample table); the first is 47680 bytes, its image
    // 47666 bytes through the end marker, then 14 fill bytes.
    {"MotionJpegFramesAreEachTaken", "filetype/fixture-mjpeg.mov", {{640, 480, 47666}}, 15},
};

class RealFiles : public ::testing::TestWithParam<TRealFileCase> {};

TEST_P(RealFiles, YieldTheExpectedImages) {
    PIXMEND_REQUIRE_TESTDATA();
    const TRealFileCase& c = GetParam();
    const auto path = test::TestDataDir() / c.path;
    if (!std::filesystem::is_regular_file(path)) {
        GTEST_SKIP() << c.path << " is absent";
    }
    const std::vector<Byte> file = test::ReadFileBytes(path);
    TPixmend p;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    ASSERT_EQ(static_cast<std::size_t>(p.NumThumbnail()), c.count);
    for (std::size_t k = 0; k < c.count; ++k) {
        Integer size = 0;
        Integer width = 0;
        Integer height = 0;
        p.GetThumbnailInfo(static_cast<Integer>(k), size, width, height);
        if (k < c.images.size()) {
            EXPECT_EQ(width, c.images[k].Width) << "image " << k;
            EXPECT_EQ(height, c.images[k].Height) << "image " << k;
            EXPECT_EQ(size, c.images[k].Size) << "image " << k;
        } else {
            EXPECT_EQ(width, c.images.front().Width) << "image " << k;
            EXPECT_EQ(height, c.images.front().Height) << "image " << k;
        }
    }
    // The first image decodes whole with libjpeg at the size its header gave.
    if (c.count > 0) {
        const auto decoded = test::DecodeJpeg(p.GetThumbnail(0)->Bytes());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->Width, c.images.front().Width);
        EXPECT_EQ(decoded->Height, c.images.front().Height);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RealFiles, ::testing::ValuesIn(kRealFiles),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pixmend
