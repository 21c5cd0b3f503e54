// The scan decoders on real camera files: every baseline scan decodes to its end.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <cctype>

namespace pixmend {
namespace {

// Gathers camera JPEGs from two sample folders, decodes each baseline scan and checks the block
// and MCU counts against the coefficients libjpeg reads. The same path list feeds a plain test,
// which fails if too few samples are baseline, and a parameterised test that takes one path per
// run.
std::vector<std::filesystem::path> CameraFiles() {
    auto files = test::TestDataFiles("digicam", {".jpg", ".thm"});
    const auto exif = test::TestDataFiles("exif-samples", {".jpg"});
    files.insert(files.end(), exif.begin(), exif.end());
    return files;
}

TEST(RealFiles, SamplesHoldBaselineFiles) {
    PIXMEND_REQUIRE_TESTDATA();
    int baseline = 0;
    for (const auto& path : CameraFiles()) {
        TPixmend e;
        const auto info = test::LoadScanTables(e, test::ReadFileBytes(path));
        baseline += info && info->Baseline ? 1 : 0;
    }
    EXPECT_GT(baseline, 20);
}

class RealFile : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(RealFile, BaselineScanDecodesToTheEnd) {
    const std::vector<Byte> file = test::ReadFileBytes(GetParam());
    TPixmend e;
    const auto info = test::LoadScanTables(e, file);
    if (!info || !info->Baseline) {
        GTEST_SKIP() << "not a baseline file";
    }
    const auto coefficients = test::ReadCoefficients(file);
    ASSERT_TRUE(coefficients.has_value());
    Integer pos = info->ScanStart;
    // JPEG stores width and height in 16 bits, so this point lies outside any picture and cannot
    // end the decoding early.
    ASSERT_EQ(e.DecodeScan(file, pos, TPoint{999999999, 999999999}), rcOK);
    // Up to four small blocks in front of the EOI may go uncounted.
    EXPECT_LE(e.NumBlock(), coefficients->TotalBlocks);
    EXPECT_GE(e.NumBlock(), coefficients->TotalBlocks - 4);
    const Integer blocks = e.NumBlock();
    Integer at = 0;
    Integer count = 0;
    ASSERT_EQ(e.CountMCUs(file, info->ScanStart, at, count), rcOK);
    // The division drops a partly counted last MCU: at 6 blocks per MCU, 7198 of 7200 blocks give
    // 1199.
    EXPECT_EQ(count, blocks / e.BlockPerMCU());
    EXPECT_EQ(at, 0);
}

INSTANTIATE_TEST_SUITE_P(Samples, RealFile,
                         ::testing::ValuesIn(test::SanitizerSubset(CameraFiles(), 4)),
                         [](const auto& p) {
                             const auto rel =
                                 std::filesystem::relative(p.param, test::TestDataDir());
                             std::string name;
                             for (const char c : rel.string()) {
                                 // GoogleTest names allow only letters, digits and underscores;
                                 // the cast keeps negative char values out of isalnum, where they
                                 // are undefined.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });
// With no sample files the suite has no instances, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealFile);

} // namespace
} // namespace pixmend
