// Block transform, single-pixel colour conversion, saving and lossless rotation.
#include "base/tests/support/TempTree.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/vxDCT.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace pixmend {
namespace {

// Checks the block transform, the per-pixel colour formulas, the saving of a stream and the
// lossless rotation against values worked out by hand or decoded with a second codec. The
// transform and colour tests call pure functions. The saving and rotation tests work in a fresh
// temporary tree and read the written file back, so they judge the bytes on disk as well as the
// return value. Tables of rows drive the cases that differ only in data, and each row's name
// becomes its test name.
TvxDataUnit Filled(Integer v) {
    TvxDataUnit u;
    u.fill(v);
    return u;
}

TEST(vxDCT, FlatBlockHasOnlyADCTerm) {
    const TvxDCT dct;
    // Starts at 7 so that an entry the transform leaves unwritten shows up as a mismatch instead
    // of passing as 0.
    TvxDataUnit out = Filled(7);
    dct.vxFDCT(Filled(128), out, true);
    EXPECT_EQ(out, Filled(0));
    dct.vxFDCT(Filled(128), out, false);
    TvxDataUnit dcOnly = Filled(0);
    // Without the level shift the 128s stay, and a flat block's DC term is 8 times its value: 8 x
    // 128 = 1024. With the shift, 128 - 128 = 0 leaves nothing.
    dcOnly[0] = 1024;
    EXPECT_EQ(out, dcOnly);
}

TEST(vxDCT, InverseOfADCTerm) {
    const TvxDCT dct;
    TvxDataUnit dc = Filled(0);
    // A lone DC term spreads evenly as 80 / 8 = 10 in each sample; the level shift then adds 128,
    // giving 138.
    dc[0] = 80;
    TvxDataUnit out{};
    dct.vxIDCT(dc, out, false);
    EXPECT_EQ(out, Filled(10));
    dct.vxIDCT(dc, out, true);
    EXPECT_EQ(out, Filled(138));
}

TEST(vxDCT, RoundTripsAPatternInPlace) {
    const TvxDCT dct;
    TvxDataUnit block{};
    for (std::size_t i = 0; i < 64; ++i) {
        // 37 is odd, so the 64 values all differ modulo 256 (11, 48, 85, ...) and a swapped or
        // transposed sample cannot go unnoticed.
        block[i] = static_cast<Integer>((i * 37 + 11) % 256);
    }
    TvxDataUnit work = block;
    // Input and output are the same block here, so the transform must not overwrite samples it
    // still has to read.
    dct.vxFDCT(work, work, true);
    EXPECT_NE(work, block);
    // A horizontal frequency lands at entry 8u + v with u the row frequency.
    TvxDataUnit columns{};
    for (std::size_t i = 0; i < 64; ++i) {
        // Every row is 200 200 200 200 56 56 56 56: the values change along a row but not down a
        // column. So entry 1, a horizontal frequency, is non-zero and entry 8, a vertical one, is
        // 0. Swapped axes would reverse this.
        columns[i] = (i % 8 < 4) ? 200 : 56;
    }
    TvxDataUnit coeff{};
    dct.vxFDCT(columns, coeff, true);
    EXPECT_NE(coeff[1], 0);
    EXPECT_EQ(coeff[8], 0);
    dct.vxIDCT(work, work, true);
    for (std::size_t i = 0; i < 64; ++i) {
        // Coefficients are rounded to integers on the way, so a sample may come back off by one.
        EXPECT_NEAR(work[i], block[i], 1) << i;
    }
}

TEST(ClampToByte, RoundsHalvesToEvenAndLimits) {
    EXPECT_EQ(ClampToByte(-0.4F), 0);
    EXPECT_EQ(ClampToByte(-300.0F), 0);
    EXPECT_EQ(ClampToByte(0.5F), 0);
    EXPECT_EQ(ClampToByte(1.5F), 2);
    EXPECT_EQ(ClampToByte(254.5F), 254);
    // 255.5 rounds to the even 256, which no longer fits a byte, so the limit has to be applied to
    // the rounded value as well.
    EXPECT_EQ(ClampToByte(255.5F), 255);
    EXPECT_EQ(ClampToByte(300.0F), 255);
}

// Pixels are stored blue first: {255, 0, 0} is pure blue. Its luma is 0.114 x 255 = 29, and its Cb
// of 128 + 127.5 = 255.5 is held at 255.
struct TColourRow {
    const char* Name;
    std::array<Byte, 3> BGR;
    std::array<Byte, 3> YCbCr;
};

class RGBToYCbCrCase : public ::testing::TestWithParam<TColourRow> {};

TEST_P(RGBToYCbCrCase, KnownValues) {
    EXPECT_EQ(RGBToYCbCr(GetParam().BGR), GetParam().YCbCr);
}

void PrintTo(const TColourRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Pixels, RGBToYCbCrCase,
    ::testing::Values(TColourRow{"White", {255, 255, 255}, {255, 128, 128}},
                      TColourRow{"Black", {0, 0, 0}, {0, 128, 128}},
                      TColourRow{"BlueLimitedTo255", {255, 0, 0}, {29, 255, 107}},
                      TColourRow{"RedLimitedTo255", {0, 0, 255}, {76, 85, 255}},
                      TColourRow{"YellowLowestCb", {0, 255, 255}, {226, 1, 149}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(YCbCrToRGB, KnownValues) {
    EXPECT_EQ(YCbCrToRGB(128, 128, 128), (std::array<Byte, 3>{128, 128, 128}));
    // Blue, green, red: green rounds from 120.6.
    EXPECT_EQ(YCbCrToRGB(255, 255, 255), (std::array<Byte, 3>{255, 121, 255}));
    // With both chroma values at 0, green gets 0.344 x 128 + 0.714 x 128 = 135.5, just below the
    // half, hence 135. Blue and red fall below zero and are limited to 0.
    EXPECT_EQ(YCbCrToRGB(0, 0, 0), (std::array<Byte, 3>{0, 135, 0}));
}

// Gives an empty vector both for an empty file and for one that cannot be opened, so callers that
// care must check existence separately.
std::vector<Byte> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Written is the whole expected file. An EOI is added only if requested and if the last two bytes
// are not already FF D9, so a lone D9 still gets one and an empty stream becomes just FF D9.
struct TSaveRow {
    const char* Name;
    bool AppendEOI;
    std::vector<Byte> Bytes;
    std::vector<Byte> Written;
};

class SaveImageCase : public ::testing::TestWithParam<TSaveRow> {};

TEST_P(SaveImageCase, WritesTheStreamWithEOIOnRequest) {
    test::TTempTree tree;
    const auto path = tree.Root() / "out.jpg";
    tree.File("out.jpg", std::vector<Byte>(100, 0x55)); // replaced, not appended to
    TPixmend p;
    p.SetAppendEOI(GetParam().AppendEOI);
    TMemoryStream stream(GetParam().Bytes);
    stream.Seek(0);
    EXPECT_TRUE(p.SaveImage(stream, path.string()));
    EXPECT_EQ(ReadFile(path), GetParam().Written);
    // The stream must be read to its end and keep its size: the added EOI belongs to the file, not
    // to the caller's stream.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_EQ(stream.Size(), static_cast<Int64>(GetParam().Bytes.size()));
}

void PrintTo(const TSaveRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SaveImageCase,
    ::testing::Values(
        TSaveRow{"EndsWithEOI", true, {0xFF, 0xD8, 0xFF, 0xD9}, {0xFF, 0xD8, 0xFF, 0xD9}},
        TSaveRow{
            "EndsWithFF00", true, {0xFF, 0xD8, 0xFF, 0x00}, {0xFF, 0xD8, 0xFF, 0x00, 0xFF, 0xD9}},
        TSaveRow{"NoAppendRequested", false, {0xFF, 0xD8, 0x12}, {0xFF, 0xD8, 0x12}},
        TSaveRow{"OneByteCountsAsNoEOI", true, {0xD9}, {0xD9, 0xFF, 0xD9}},
        TSaveRow{"EmptyStream", true, {}, {0xFF, 0xD9}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(SaveImage, UnwritablePathIsReported) {
    test::TTempTree tree;
    TPixmend p;
    TMemoryStream stream(std::vector<Byte>{1, 2, 3});
    // The parent folder does not exist. Saving has to report that and must not create the folder.
    EXPECT_FALSE(p.SaveImage(stream, (tree.Root() / "missing" / "out.jpg").string()));
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "missing"));
}

// 48 x 32 pixels: whole MCUs in 4:2:0, so every block can be rotated.
std::vector<Byte> RotationSource() {
    // With 16 x 16 MCUs this is 3 x 2 of them, and 2 x 3 after a quarter turn, so no partial MCU
    // arises at an edge in either position.
    return test::EncodeJpeg(
        test::TEncodeOptions{.Width = 48, .Height = 32, .Pattern = test::TPattern::Gradient});
}

Integer Rotate(const TPixmend& p, const std::vector<Byte>& bytes, TvxRotateDir direction,
               test::TTempTree& tree, std::vector<Byte>& out) {
    const auto in = tree.File("in.jpg", bytes);
    const auto target = tree.Root() / "rotated.jpg";
    // Tests call this repeatedly on one tree. Without the removal, a failed rotation would hand
    // back the previous call's file.
    std::filesystem::remove(target);
    const Integer result = p.RotateJPEG(in.string(), target.string(), direction);
    out = std::filesystem::exists(target) ? ReadFile(target) : std::vector<Byte>{};
    return result;
}

TEST(RotateJPEG, QuarterTurnsSwapTheSidesAndRoundTrip) {
    test::TTempTree tree;
    const TPixmend p;
    const auto source = RotationSource();
    std::vector<Byte> right;
    ASSERT_EQ(Rotate(p, source, vxRotate90Right, tree, right), 0);
    const auto decoded = test::DecodeJpeg(right);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width, 32);
    EXPECT_EQ(decoded->Height, 48);
    // Clockwise: the source's bottom-left corner (green high, red low) is the new top-left.
    const auto original = test::DecodeJpeg(source);
    ASSERT_TRUE(original);
    // Last row, first column: 31 rows of 48 pixels, 3 bytes each, is offset 4464. Pixels are
    // compared with a tolerance because they come from two separate decodes; the round trips below
    // compare coefficients exactly.
    const auto srcBottomLeft = static_cast<std::size_t>(31 * 48) * 3;
    EXPECT_NEAR(decoded->Rgb[1], original->Rgb[srcBottomLeft + 1], 12);
    EXPECT_NEAR(decoded->Rgb[0], original->Rgb[srcBottomLeft], 12);

    std::vector<Byte> back;
    ASSERT_EQ(Rotate(p, right, vxRotate90Left, tree, back), 0);
    const auto a = test::ReadCoefficients(source);
    const auto b = test::ReadCoefficients(back);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->Blocks, b->Blocks);

    std::vector<Byte> half;
    std::vector<Byte> whole;
    ASSERT_EQ(Rotate(p, source, vxRotate180, tree, half), 0);
    ASSERT_EQ(Rotate(p, half, vxRotate180, tree, whole), 0);
    EXPECT_EQ(test::ReadCoefficients(whole)->Blocks, a->Blocks);
    // Rules out a half turn that merely copies its input, which would pass the double-turn check
    // too.
    EXPECT_NE(test::ReadCoefficients(half)->Blocks, a->Blocks);
}

TEST(RotateJPEG, DirectionOutsideTheEnumerationTurnsRight) {
    test::TTempTree tree;
    const TPixmend p;
    std::vector<Byte> right;
    std::vector<Byte> other;
    ASSERT_EQ(Rotate(p, RotationSource(), vxRotate90Right, tree, right), 0);
    // 7 is passed on purpose as an unknown direction. The comparison is byte for byte, so it also
    // relies on RotationSource encoding identically both times.
    ASSERT_EQ(Rotate(p, RotationSource(), static_cast<TvxRotateDir>(7), tree, other), 0);
    EXPECT_EQ(right, other);
}

// Both sides fit the header's 16-bit fields, but the product, 4,225,000,000 pixels, exceeds a
// signed 32-bit integer. Only two bytes of scan data stand behind that claim.
std::vector<Byte> HugeFrame() {
    test::TJpegBuilder b;
    b.SOI().DQT(0, test::StandardLumaQuant()).DQT(1, test::StandardLumaQuant());
    b.SOF0(65000, 65000).StandardDHT().SOS().Raw({0x00, 0x00}).EOI();
    return b.Bytes();
}

struct TRotateFailure {
    const char* Name;
    std::vector<Byte> Bytes;
};

class RotateJPEGFails : public ::testing::TestWithParam<TRotateFailure> {};

TEST_P(RotateJPEGFails, WithCode2AndNoOutput) {
    test::TTempTree tree;
    const TPixmend p;
    std::vector<Byte> out;
    EXPECT_EQ(Rotate(p, GetParam().Bytes, vxRotate180, tree, out), 2);
    // A failure must not leave a partial or empty target either; the helper has removed any
    // earlier one, so a file found here would come from this call.
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "rotated.jpg"));
}

void PrintTo(const TRotateFailure& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(Hostile, RotateJPEGFails,
                         ::testing::Values(TRotateFailure{"EmptyFile", {}},
                                           TRotateFailure{"NotJpeg", std::vector<Byte>(700, 0x41)},
                                           TRotateFailure{"HugeFrameHeader", HugeFrame()}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(RotateJPEG, MissingInputOrUnwritableOutputGives2) {
    test::TTempTree tree;
    const TPixmend p;
    const auto in = tree.File("in.jpg", RotationSource());
    // Calls RotateJPEG directly because the helper writes the input itself and so cannot test a
    // missing one. The second call has a good input and fails on the target's absent folder.
    EXPECT_EQ(p.RotateJPEG((tree.Root() / "none.jpg").string(), (tree.Root() / "out.jpg").string(),
                           vxRotate90Left),
              2);
    EXPECT_FALSE(std::filesystem::exists(tree.Root() / "out.jpg"));
    EXPECT_EQ(p.RotateJPEG(in.string(), (tree.Root() / "no" / "out.jpg").string(), vxRotate90Left),
              2);
}

} // namespace
} // namespace pixmend
