// Decoding compiled images into bitmaps, re-encoding them, and the quality estimate.
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using test::TEncodeOptions;

// Starts from a bitmap that already holds one pixel, so a refusal has to clear the caller's
// pointer to give null; merely leaving it alone would return the old 1x1 picture. The bytes come
// in by value and are moved into the stream, which leaves the caller's vector untouched.
std::unique_ptr<TvxBitmap> Decode(std::vector<Byte> bytes) {
    auto bitmap = std::make_unique<TvxBitmap>();
    bitmap->Width = 1;
    bitmap->Height = 1;
    bitmap->Pixels = {1, 2, 3};
    TPixmendProbe::DecodeToBitmap(TMemoryStream(std::move(bytes)), bitmap);
    return bitmap;
}

TEST(DecodeToBitmap, GivesLibjpegPixelsInBlueGreenRedOrder) {
    const auto file = test::EncodeJpeg(TEncodeOptions{.Width = 37, .Height = 21});
    const auto reference = test::DecodeJpeg(file);
    ASSERT_TRUE(reference);
    const auto bitmap = Decode(file);
    ASSERT_FALSE(IsBitmapEmpty(bitmap.get()));
    ASSERT_EQ(bitmap->Width, 37);
    ASSERT_EQ(bitmap->Height, 21);
    // One index serves both buffers, so the bitmap must be packed like the reference: same row
    // order and no padding. A row of 37 pixels takes 111 bytes; rounding it up to 112 would shift
    // the second row and those after it.
    for (std::size_t i = 0; i < reference->Rgb.size(); i += 3) {
        ASSERT_EQ(bitmap->Pixels[i], reference->Rgb[i + 2]) << i;
        ASSERT_EQ(bitmap->Pixels[i + 1], reference->Rgb[i + 1]) << i;
        ASSERT_EQ(bitmap->Pixels[i + 2], reference->Rgb[i]) << i;
    }
}

TEST(DecodeToBitmap, TruncatedScanStillDecodes) {
    auto file = test::EncodeJpeg(TEncodeOptions{.Width = 64, .Height = 64});
    // Multiplying before dividing matters in integer arithmetic: 1000 bytes become 666, while 2 /
    // 3 taken first would give 0. The cut removes the end of the scan and the closing marker.
    file.resize(file.size() * 2 / 3);
    const auto bitmap = Decode(file);
    ASSERT_FALSE(IsBitmapEmpty(bitmap.get()));
    EXPECT_EQ(bitmap->Height, 64);
}

struct TUndecodable {
    const char* Name;
    std::vector<Byte> Bytes;
};

class DecodeToBitmapRefuses : public ::testing::TestWithParam<TUndecodable> {};

TEST_P(DecodeToBitmapRefuses, AndLeavesNoBitmap) {
    EXPECT_EQ(Decode(GetParam().Bytes), nullptr);
}

// Claims 65535 x 65535 pixels but carries two bytes of scan data. At three bytes a pixel the
// bitmap would need about 12.9 GB, so the decoder has to refuse on the header's size.
std::vector<Byte> HugeFrame() {
    test::TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).DQT(1, test::StandardLumaQuant());
    b.SOF0(65535, 65535).StandardDHT().SOS().Raw({0x00, 0x00}).EOI();
    return b.Bytes();
}

// GoogleTest finds this through the argument's namespace and shows the row's name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const TUndecodable& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, DecodeToBitmapRefuses,
                         ::testing::Values(TUndecodable{"Empty", {}},
                                           TUndecodable{"TwoBytes", {0xFF, 0xD8}},
                                           TUndecodable{"NotJpeg", std::vector<Byte>(600, 0x41)},
                                           TUndecodable{"HugeFrameHeader", HugeFrame()}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(IsBitmapEmpty, NullZeroSizeOrShortPixels) {
    EXPECT_TRUE(IsBitmapEmpty(nullptr));
    TvxBitmap b;
    EXPECT_TRUE(IsBitmapEmpty(&b));
    b.Width = 2;
    b.Height = 1;
    // A 2 x 1 bitmap needs 2 * 1 * 3 = 6 bytes, so five is one short and six is just enough.
    b.Pixels.assign(5, 0);
    EXPECT_TRUE(IsBitmapEmpty(&b));
    b.Pixels.assign(6, 0);
    EXPECT_FALSE(IsBitmapEmpty(&b));
}

class QualityEstimate : public ::testing::TestWithParam<int> {};

TEST_P(QualityEstimate, GivesBackTheEncoderSetting) {
    const auto file = test::EncodeJpeg(TEncodeOptions{.Quality = GetParam()});
    EXPECT_EQ(EstimateJpegQuality(file), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Settings, QualityEstimate, ::testing::Values(10, 50, 75, 90, 97, 100),
                         [](const auto& row) { return "Quality" + std::to_string(row.param); });

// The fallback of 75 is also a real setting tested above, so a caller can't tell an unreadable
// header from a file saved at 75.
TEST(QualityEstimate, UnreadableHeaderGivesDefault) {
    EXPECT_EQ(EstimateJpegQuality(std::vector<Byte>(10, 0)), 75);
}

TEST(EncodeBitmapToJpeg, RoundTripKeepsSizeSamplingAndQuality) {
    const auto file =
        test::EncodeJpeg(TEncodeOptions{.Width = 40, .Height = 24, .LumaH = 2, .LumaV = 1});
    const auto picture = DecodeJpegToBitmap(file);
    ASSERT_TRUE(picture);
    // Unequal factors show up a swap of the two directions, which 2 by 2 would hide.
    EXPECT_EQ(picture->LumaH, 2);
    EXPECT_EQ(picture->LumaV, 1);
    const auto encoded =
        EncodeBitmapToJpeg(picture->Bitmap, picture->Quality, picture->LumaH, picture->LumaV);
    ASSERT_TRUE(encoded);
    // No quality is set for the first file, so 85 comes from the encode options' default, is read
    // back into picture->Quality and must survive into the second file's tables.
    EXPECT_EQ(EstimateJpegQuality(*encoded), 85);
    const auto again = DecodeJpegToBitmap(*encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Bitmap.Width, 40);
    EXPECT_EQ(again->LumaV, 1);
    EXPECT_FALSE(EncodeBitmapToJpeg(TvxBitmap{}, 75, 2, 2));
}

} // namespace
} // namespace pixmend
