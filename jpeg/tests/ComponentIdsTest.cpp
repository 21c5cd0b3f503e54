// Frames whose components carry ids other than 1, 2, 3 decode by their frame-header order.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/TableFixtures.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using namespace pixmend::test;

constexpr TPoint kWholeScan{999999999, 999999999};

struct TIdsCase {
    const char* name;
    int lumaH, lumaV;
    std::array<Byte, 3> ids;
};

void PrintTo(const TIdsCase& c, std::ostream* os) {
    *os << c.name;
}

// The engine decodes the renumbered file's whole scan as the original's, with the given blocks
// per MCU, and the repair loop finds nothing to change.
void ExpectDecodedAlike(const std::vector<Byte>& original, const std::vector<Byte>& renumbered,
                        Integer blocksPerMCU) {
    TPixmend base;
    Integer offset = 0;
    ASSERT_EQ(base.ScanJPEG(original, kWholeScan, offset), rcOK);
    TPixmend e;
    EXPECT_EQ(e.ScanJPEG(renumbered, kWholeScan, offset), rcOK);
    EXPECT_EQ(e.NumBlock(), base.NumBlock());
    EXPECT_EQ(e.BlockPerMCU(), blocksPerMCU);
    EXPECT_EQ(RepairedMainImage(renumbered), renumbered);
}

class ComponentIds : public ::testing::TestWithParam<TIdsCase> {};

// libjpeg decodes the renumbered file as the original, and so does the engine.
TEST_P(ComponentIds, DecodeLikeOneTwoThree) {
    const TIdsCase& c = GetParam();
    TEncodeOptions o;
    o.Width = 96;
    o.Height = 64;
    o.LumaH = c.lumaH;
    o.LumaV = c.lumaV;
    const auto original = EncodeJpeg(o);
    const auto renumbered = RenumberComponents(original, c.ids);
    ASSERT_NE(renumbered, original);
    const auto reference = DecodeJpeg(original);
    const auto decoded = DecodeJpeg(renumbered);
    ASSERT_TRUE(reference && decoded);
    ASSERT_EQ(decoded->Rgb, reference->Rgb);

    ExpectDecodedAlike(original, renumbered, c.lumaH * c.lumaV + 2);
}

INSTANTIATE_TEST_SUITE_P(Frames, ComponentIds,
                         ::testing::Values(TIdsCase{"ZeroBased420", 2, 2, {0, 1, 2}},
                                           TIdsCase{"ZeroBased422", 2, 1, {0, 1, 2}},
                                           TIdsCase{"ZeroBased444", 1, 1, {0, 1, 2}},
                                           TIdsCase{"LettersRGB420", 2, 2, {'R', 'G', 'B'}},
                                           TIdsCase{"Descending420", 2, 2, {3, 2, 1}}),
                         [](const ::testing::TestParamInfo<TIdsCase>& p) { return p.param.name; });

TEST(ComponentIds, RealFileRenumberedComesBackUnchanged) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto file = ReadFileBytes(TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0102.JPG");
    const auto renumbered = RenumberComponents(file, {0, 1, 2});
    ASSERT_NE(renumbered, file);
    ExpectDecodedAlike(file, renumbered, 4);
}

// Camera files numbered 0, 1, 2: the whole scan decodes to libjpeg's block count (the final
// MCU may end inside the reader's look-ahead) and the repaired image has the file's pixels.
TEST(ComponentIds, CameraFilesNumberedFromZeroDecode) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* name : {"features/Issue 131.jpg", "features/Ricoh DC-3Z (normal res).jpg"}) {
        SCOPED_TRACE(name);
        const auto file = ReadFileBytes(TestDataDir() / name);
        const auto coefficients = ReadCoefficients(file);
        ASSERT_TRUE(coefficients.has_value());
        TPixmend e;
        Integer offset = 0;
        EXPECT_EQ(e.ScanJPEG(file, kWholeScan, offset), rcOK);
        EXPECT_LE(e.NumBlock(), coefficients->TotalBlocks);
        EXPECT_GE(e.NumBlock(), coefficients->TotalBlocks - e.BlockPerMCU());
        const auto repaired = DecodeJpeg(RepairedMainImage(file));
        const auto reference = DecodeJpeg(file);
        ASSERT_TRUE(repaired && reference);
        EXPECT_EQ(repaired->Rgb, reference->Rgb);
    }
}

} // namespace
} // namespace pixmend
