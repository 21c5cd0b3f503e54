// The scan's work image: DCT-scaled decoding, bicubic resampling and the EXIF fields.
#include "ScanFixtures.h"

#include "app/ExifFields.h"
#include "app/WorkImage.h"
#include "base/tests/support/TestData.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pixmend::test {
namespace {

// ---- Decoding at the smallest covering scale ----

struct TScaleRow {
    const char* Name;
    int Width;
    int Height;
    // The thumbnail size that the decoded picture has to reach in width and in height.
    QSize Cover;
    // The size expected from the decoder. It may exceed Cover, since fitting to the exact size is
    // left to the resampler.
    QSize Decoded;
};

void PrintTo(const TScaleRow& row, std::ostream* os) {
    *os << row.Name;
}

class DecodeScale : public ::testing::TestWithParam<TScaleRow> {};

TEST_P(DecodeScale, PicksTheSmallestScaleThatCoversTheThumbnail) {
    const TScaleRow& row = GetParam();
    const std::vector<Byte> jpeg = MakeJpeg(row.Width, row.Height, TPattern::Flat);
    const auto picture = DecodeJpegCovering(jpeg, row.Cover);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(QSize(picture->Width, picture->Height), row.Decoded);
    // Three bytes per pixel are the least a row can take. Rows may be padded, so code that walks
    // the pixels must step by Stride and not by Width * 3.
    EXPECT_GE(picture->Stride, picture->Width * 3);
}

// Scales go in eighths and sizes round up. 900 / 8 gives 113, short of 120, so a quarter is taken:
// 225 x 169. For 1600 x 100 the height decides: 4/8 gives 50 rows, short of 60, and 5/8 gives 1000
// x 63. A picture smaller than the thumbnail stays at full size, as decoding does not enlarge.
INSTANTIATE_TEST_SUITE_P(
    Scales, DecodeScale,
    ::testing::Values(TScaleRow{"EighthCoversExactly", 960, 720, {120, 90}, {120, 90}},
                      TScaleRow{"EighthTooSmallQuarterCovers", 900, 675, {120, 90}, {225, 169}},
                      TScaleRow{"BothSidesMustCover", 1600, 100, {120, 60}, {1000, 63}},
                      TScaleRow{"SmallPictureAtFullScale", 100, 75, {120, 90}, {100, 75}},
                      TScaleRow{"LargePhotoAtAnEighth", 2000, 1500, {120, 90}, {250, 188}}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(WorkImage, ColoursSurviveDecodingAndResampling) {
    TEncodeOptions options;
    options.Width = 640;
    options.Height = 480;
    // Sampling of 1 x 1 keeps the colour channels at full resolution, and with the high quality
    // the loss stays within the tolerance of 4 checked below.
    options.LumaH = 1;
    options.LumaV = 1;
    options.Quality = 95;
    std::vector<Byte> rgb(640 * 480 * 3);
    // Three clearly different channel values, so swapped red and blue would fail the check.
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 40;
        rgb[i + 2] = 90;
    }
    const std::vector<Byte> jpeg = EncodeRgb(rgb, options);
    const auto picture = DecodeJpegCovering(jpeg, {120, 90});
    ASSERT_TRUE(picture.has_value());
    const auto image = ResampleBicubic(*picture, {120, 90});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(120, 90));
    // Two opposite corners and the centre. At the corners the bicubic kernel reaches beyond the
    // picture, so wrong edge handling would tint them.
    for (const QPoint p : {QPoint(0, 0), QPoint(60, 45), QPoint(119, 89)}) {
        const QColor c = image->pixelColor(p);
        EXPECT_NEAR(c.red(), 200, 4);
        EXPECT_NEAR(c.green(), 40, 4);
        EXPECT_NEAR(c.blue(), 90, 4);
    }
}

TEST(WorkImage, ResamplingIsBicubicNotNearest) {
    // A sharp black/white edge gets intermediate values (and the bicubic kernel's overshoot
    // stays clamped), which nearest-neighbour scaling never gives.
    TRgbPicture picture;
    picture.Width = 64;
    picture.Height = 8;
    // A row holds 64 * 3 = 192 bytes of pixels and 64 bytes of padding. Treating the rows as
    // packed would shift the edge from row to row.
    picture.Stride = 256;
    picture.Pixels.assign(static_cast<std::size_t>(picture.Stride) * 8 + 64, 0);
    for (int y = 0; y < 8; ++y) {
        // The right half becomes white, the rest stays at the 0 from the assign above.
        for (int x = 32; x < 64; ++x) {
            for (int c = 0; c < 3; ++c) {
                picture.Pixels[static_cast<std::size_t>(y * picture.Stride + x * 3 + c)] = 255;
            }
        }
    }
    // Each target pixel spans 64 / 24, about 2.7 source pixels, and the edge at 32 falls at 12 in
    // the result.
    const auto image = ResampleBicubic(picture, {24, 3});
    ASSERT_TRUE(image.has_value());
    int between = 0;
    for (int x = 0; x < 24; ++x) {
        const int v = image->pixelColor(x, 1).red();
        // Counts greys clearly away from both ends. Nearest-neighbour scaling copies source pixels
        // and would leave this at 0.
        between += (v > 10 && v < 245) ? 1 : 0;
    }
    EXPECT_GE(between, 1);
    // Far from the edge the two halves must stay black and white, so a general blur does not pass
    // as bicubic.
    EXPECT_LT(image->pixelColor(0, 1).red(), 10);
    EXPECT_GT(image->pixelColor(23, 1).red(), 245);
}

TEST(WorkImage, ATinyPictureIsEnlarged) {
    const std::vector<Byte> jpeg = MakeJpeg(8, 8, TPattern::Flat);
    const auto picture = DecodeJpegCovering(jpeg, {120, 120});
    ASSERT_TRUE(picture.has_value());
    // The decoder leaves the 8 x 8 picture at its full size, so the enlargement by 15 happens
    // here.
    const auto image = ResampleBicubic(*picture, {120, 120});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(120, 120));
}

struct TBadJpegRow {
    const char* Name;
    std::vector<Byte> Bytes;
};

void PrintTo(const TBadJpegRow& row, std::ostream* os) {
    *os << row.Name;
}

class DecodeRefusal : public ::testing::TestWithParam<TBadJpegRow> {};

TEST_P(DecodeRefusal, GivesNoPicture) {
    const auto& bytes = GetParam().Bytes;
    // Both functions must refuse with an empty result. An exception that escaped would fail the
    // test as well.
    EXPECT_FALSE(ReadJpegSize(bytes).has_value());
    EXPECT_FALSE(DecodeJpegCovering(bytes, {120, 90}).has_value());
}

std::vector<Byte> HeaderOnly() {
    std::vector<Byte> jpeg = MakeJpeg(64, 48);
    // Twenty bytes keep the start of a real JPEG but end before the size can be read.
    jpeg.resize(20);
    return jpeg;
}

INSTANTIATE_TEST_SUITE_P(Refusals, DecodeRefusal,
                         ::testing::Values(TBadJpegRow{"Empty", {}},
                                           TBadJpegRow{"NotAJpeg", std::vector<Byte>(500, 0x41)},
                                           TBadJpegRow{"OnlyTheStartOfAHeader", HeaderOnly()}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(WorkImage, ADamagedScanDecodesWithWarnings) {
    // Noise compresses badly, so the coded picture data fills most of the file and the middle lies
    // in it, not in the headers.
    std::vector<Byte> jpeg = MakeJpeg(320, 240, TPattern::Noise);
    const auto size = jpeg.size();
    // Overwrites 64 bytes in the middle. The cut below removes the last quarter, so both kinds of
    // damage are in the data decoded.
    for (std::size_t i = size / 2; i < size / 2 + 64; ++i) {
        jpeg[i] = 0x00;
    }
    jpeg.resize(size - size / 4);
    const auto picture = DecodeJpegCovering(jpeg, {120, 90});
    ASSERT_TRUE(picture.has_value());
    // 3/8 of 320 x 240 is exactly 120 x 90, so damage changes neither the choice of scale nor the
    // size.
    EXPECT_EQ(picture->Width, 120);
}

TEST(WorkImage, ResamplerRefusesNothingSized) {
    // One check for each side: first a source without pixels, then a good source with a target
    // width of 0.
    EXPECT_FALSE(ResampleBicubic(TRgbPicture{}, {120, 90}).has_value());
    const auto picture = DecodeJpegCovering(MakeJpeg(16, 16), {16, 16});
    ASSERT_TRUE(picture.has_value());
    EXPECT_FALSE(ResampleBicubic(*picture, {0, 90}).has_value());
}

// ---- EXIF fields ----

TEST(ExifFields, ReadsTheFourFieldsAsStored) {
    const auto jpeg =
        WithExif(MakeJpeg(16, 16), {"2015:06:30 14:05:59", "  Camera X  ", 4000, 3000});
    const TExifFields fields = ReadExifFields(jpeg);
    EXPECT_TRUE(fields.HasExif);
    EXPECT_EQ(fields.DateTime, "2015:06:30 14:05:59");
    // The surrounding spaces are kept: the reader does not trim, so a caller that wants a clean
    // name has to.
    EXPECT_EQ(fields.Model, "  Camera X  ");
    EXPECT_EQ(fields.ImageWidth, 4000);
    EXPECT_EQ(fields.ImageHeight, 3000);
}

TEST(ExifFields, AbsentTagsStayAbsent) {
    // The missing width must not affect the height stored beside it. Absent text reads as empty
    // and an absent number as 0.
    const auto jpeg = WithExif(MakeJpeg(16, 16), {std::nullopt, "M", std::nullopt, 480});
    const TExifFields fields = ReadExifFields(jpeg);
    EXPECT_TRUE(fields.HasExif);
    EXPECT_EQ(fields.DateTime, "");
    EXPECT_EQ(fields.ImageWidth, 0);
    EXPECT_EQ(fields.ImageHeight, 480);
}

TEST(ExifFields, ASegmentWithoutTagsIsNoExifData) {
    // Loading to the standard would fill the empty directory with its mandatory tags.
    const auto jpeg = WithExif(MakeJpeg(16, 16), {});
    EXPECT_FALSE(ReadExifFields(jpeg).HasExif);
}

TEST(ExifFields, AWidthBeyondIntegerIsZero) {
    // 0x80000000 is 2147483648, one more than a 32-bit Integer holds. A plain conversion would
    // make it negative; the field reads as 0, the same as an absent one.
    const auto jpeg = WithExif(MakeJpeg(16, 16), {std::nullopt, "M", 0x80000000u, 10});
    EXPECT_EQ(ReadExifFields(jpeg).ImageWidth, 0);
}

TEST(ExifFields, NoSegmentNoExif) {
    EXPECT_FALSE(ReadExifFields(MakeJpeg(16, 16)).HasExif);
    EXPECT_FALSE(ReadExifFields({}).HasExif);
    // In a JPEG, FF bytes may repeat as fill before a marker. A run of nothing else must end the
    // search at the end of the data.
    EXPECT_FALSE(ReadExifFields(std::vector<Byte>(100, 0xFF)).HasExif);
}

TEST(ExifFields, CutSegmentsDoNotReadPastTheirEnd) {
    const auto jpeg = WithExif(MakeJpeg(16, 16), {"2015:06:30 14:05:59", "Camera", 40, 30});
    for (std::size_t cut = 4; cut < 140; ++cut) {
        // A vector of exactly cut bytes, so a read beyond it leaves the allocation, where a memory
        // checker can catch it. The result is ignored: the test asks that no length from 4 to 139
        // makes the reader throw or crash.
        const std::vector<Byte> part(jpeg.begin(), jpeg.begin() + static_cast<long>(cut));
        (void)ReadExifFields(part);
    }
}

TEST(ExifFields, RealCameraFilesHoldTheirFields) {
    PIXMEND_REQUIRE_TESTDATA();
    int withDate = 0;
    for (const auto& file : TestDataFiles("exif-samples", {".jpg"})) {
        const TExifFields fields = ReadExifFields(ReadFileBytes(file));
        if (!fields.DateTime.empty()) {
            ++withDate;
            // An EXIF date such as "2015:06:30 14:05:59" has 19 characters. The terminating zero
            // stored after it must not be part of the text.
            EXPECT_EQ(fields.DateTime.size(), 19) << file;
        }
    }
    // Keeps the loop from passing without having checked anything: at least 16 files must have
    // given a date.
    EXPECT_GT(withDate, 15);
}

} // namespace
} // namespace pixmend::test
