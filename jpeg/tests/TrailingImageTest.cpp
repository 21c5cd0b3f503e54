// A damaged start in a file with a second image behind the main one (a multi-picture file, a
// camera's slack): the header rebuild takes the main image's own segments.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/RealignFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pixmend {
namespace {

using namespace pixmend::test;

// A 2000-byte comment behind the SOI, the first sector zeroed (the SOI, the comment's start),
// then the trailing image appended.
std::vector<Byte> DamagedStartWithTrailer(const std::vector<Byte>& main,
                                          const std::vector<Byte>& trailer) {
    std::vector<Byte> file(main.begin(), main.begin() + 2);
    const std::vector<Byte> comment = {0xFF, 0xFE, 0x07, 0xD2};
    file.insert(file.end(), comment.begin(), comment.end());
    file.insert(file.end(), 2000, 'c');
    file.insert(file.end(), main.begin() + 2, main.end());
    std::fill_n(file.begin(), 512, Byte{0});
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

std::vector<Byte> SmallTrailer(bool grayscale) {
    TEncodeOptions o;
    o.Width = 160;
    o.Height = 120;
    o.Grayscale = grayscale;
    o.Pattern = TPattern::Gradient;
    return EncodeJpeg(o);
}

// A smaller image in front of the main one (as cameras put a thumbnail), the first sector
// zeroed.
std::vector<Byte> DamagedStartBehindSmallerImage(const std::vector<Byte>& main,
                                                 const std::vector<Byte>& small) {
    std::vector<Byte> file = small;
    file.insert(file.end(), main.begin(), main.end());
    std::fill_n(file.begin(), 512, Byte{0});
    return file;
}

struct TTrailerCase {
    const char* name;
    bool CameraPicture; // the half-size camera picture, else a generated one
    bool GrayTrailer;
    bool InFront = false; // the small image stands in front of the main one
};

class TrailingImage : public testing::TestWithParam<TTrailerCase> {};

// The main image comes back with its own pixels, whichever side of it the small image stands.
TEST_P(TrailingImage, NeverBecomesTheMainImage) {
    const TTrailerCase& c = GetParam();
    std::vector<Byte> main;
    TEncodeOptions o;
    o.Quality = 85;
    if (c.CameraPicture) {
        PIXMEND_REQUIRE_TESTDATA();
        main = ReencodedAtHalfSize(
            ReadFileBytes(TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0102.JPG"), o);
    } else {
        o.Width = 640;
        o.Height = 480;
        main = EncodeJpeg(o);
    }
    ASSERT_FALSE(main.empty());
    const auto expected = DecodeJpeg(main);
    ASSERT_TRUE(expected);
    const std::vector<Byte> small = SmallTrailer(c.GrayTrailer);
    const std::vector<Byte> file = c.InFront ? DamagedStartBehindSmallerImage(main, small)
                                             : DamagedStartWithTrailer(main, small);

    TPixmend engine;
    engine.Init();
    Integer offset = 0;
    ASSERT_EQ(engine.ScanJPEG(file, TPoint{0, 0}, offset), rcOK);
    EXPECT_EQ(engine.ImageWidthOriginal(), expected->Width);
    EXPECT_EQ(engine.ImageHeightOriginal(), expected->Height);

    TTempTree tree;
    TBulkRecover scanner;
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("damaged.jpg", file).string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    const auto repaired = DecodeJpeg(info.MainImage->Bytes());
    ASSERT_TRUE(repaired);
    EXPECT_EQ(repaired->Width, expected->Width);
    EXPECT_EQ(repaired->Height, expected->Height);
    EXPECT_TRUE(repaired->Rgb == expected->Rgb);
}

void PrintTo(const TTrailerCase& row, std::ostream* os) {
    *os << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    HeaderRebuild, TrailingImage,
    testing::Values(TTrailerCase{"GeneratedWithGrayTrailer", false, true},
                    TTrailerCase{"GeneratedWithColourTrailer", false, false},
                    TTrailerCase{"CameraWithGrayTrailer", true, true},
                    TTrailerCase{"CameraWithColourTrailer", true, false},
                    TTrailerCase{"GeneratedBehindASmallerImage", false, false, true}),
    [](const testing::TestParamInfo<TTrailerCase>& p) { return p.param.name; });

} // namespace
} // namespace pixmend
