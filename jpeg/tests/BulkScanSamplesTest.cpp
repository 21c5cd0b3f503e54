// The folder scanner over real camera files: every baseline JPEG and THM comes back with its
// own pixels, camera raw files with their previews only.
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <gtest/gtest.h>

#include <map>

namespace pixmend {
namespace {

using namespace pixmend::test;

// Files whose repaired image differs from the file by a rule of the repair, with the rule.
const std::map<std::string, std::string> kChangedByRule = {};

// Holds copies of what the scanner reports for one file, so the checks can run after BulkScan has
// returned.
struct TKept {
    Integer Num = 0;
    std::vector<Byte> Main;
    bool HasMain = false;
    vxMainImageStatus Status = vxNone;
    Cardinal FileSize = 0;
    Integer Width = 0;
    Integer Height = 0;
    std::vector<std::vector<Byte>> Thumbs;
    std::vector<std::pair<Integer, Integer>> ThumbSizes;
};

// Runs one scan of a test data folder and returns the reports keyed by info.Filename. The tests
// look entries up by the path string of the file, so both spellings must agree.
std::map<std::string, TKept> ScanSamples(const std::string& sub,
                                         const std::vector<std::string>& types) {
    std::map<std::string, TKept> kept;
    TBulkRecover scanner;
    scanner.SetValidFileExt(types);
    const Integer result = scanner.BulkScan(
        (TestDataDir() / sub).string(), true, 0, 0,
        [&](Integer num, const TBulkImageInfo& info, Integer& /*stop*/) {
            // A report without a file name has no key to be stored under.
            if (info.Filename.empty()) {
                return;
            }
            TKept k;
            k.Num = num;
            // A null main image is a valid outcome for raw files, so it is recorded apart from an
            // image of zero bytes.
            k.HasMain = info.MainImage != nullptr;
            if (k.HasMain) {
                k.Main.assign(info.MainImage->Bytes().begin(), info.MainImage->Bytes().end());
            }
            k.Status = info.MainImageStatus;
            k.FileSize = info.FileSize;
            k.Width = info.Width;
            k.Height = info.Height;
            for (const TThumbnail& t : info.ListThumbnail) {
                k.Thumbs.emplace_back(t.ImageContents->Bytes().begin(),
                                      t.ImageContents->Bytes().end());
                // Grows in step with Thumbs: index i means the same embedded image in both lists,
                // which CheckEmbedded relies on.
                k.ThumbSizes.emplace_back(t.ImageWidth, t.ImageHeight);
                EXPECT_EQ(t.ImageSize, t.ImageContents->Size()) << info.Filename;
            }
            kept[info.Filename] = std::move(k);
        });
    EXPECT_EQ(result, rcOK);
    return kept;
}

// Every embedded image decodes at its recorded size, and the first has the largest area.
void CheckEmbedded(const TKept& k) {
    for (std::size_t i = 0; i < k.Thumbs.size(); ++i) {
        const auto decoded = DecodeJpeg(k.Thumbs[i]);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next check.
        ASSERT_TRUE(decoded.has_value()) << "embedded image " << i;
        EXPECT_EQ(decoded->Width, k.ThumbSizes[i].first);
        EXPECT_EQ(decoded->Height, k.ThumbSizes[i].second);
        // Widened before the multiplication, so the product cannot overflow Integer.
        const Int64 area = Int64{k.ThumbSizes[i].first} * k.ThumbSizes[i].second;
        EXPECT_LE(area, Int64{k.ThumbSizes[0].first} * k.ThumbSizes[0].second);
    }
}

// The parameter is a folder below the test data directory.
class SamplesTest : public testing::TestWithParam<const char*> {};

TEST_P(SamplesTest, CameraJpegsComeBackWithTheirOwnPixels) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::vector<std::filesystem::path> files = TestDataFiles(GetParam(), {".jpg", ".thm"});
    // Without files the loop below would pass without checking anything.
    ASSERT_FALSE(files.empty());
    const std::map<std::string, TKept> kept = ScanSamples(GetParam(), {"JPG", "THM"});
    // Equal counts, together with the lookup of each file below, rule out reports for further
    // files.
    EXPECT_EQ(kept.size(), files.size());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const auto it = kept.find(file.string());
        ASSERT_NE(it, kept.end());
        const TKept& k = it->second;
        EXPECT_GT(k.Num, 0);
        CheckEmbedded(k);
        // The map is keyed by the bare file name without its folder. A listed file still has to
        // pass the checks above and skips only the comparison with its own bytes.
        if (kChangedByRule.count(file.filename().string()) != 0) {
            continue;
        }
        const std::vector<Byte> bytes = ReadFileBytes(file);
        ASSERT_TRUE(k.HasMain);
        EXPECT_EQ(k.FileSize, k.Main.size());
        // The length decides which status is expected: equal length must be reported as identical,
        // a shorter image as trimmed.
        if (k.Main.size() == bytes.size()) {
            EXPECT_EQ(k.Status, vxIdentical);
        } else {
            // Only data behind the image's end may go.
            ASSERT_LT(k.Main.size(), bytes.size());
            // Reading bytes over the length of Main is within bounds only because the assertion
            // above proved the file longer.
            EXPECT_TRUE(std::equal(k.Main.begin(), k.Main.end(), bytes.begin()));
            EXPECT_EQ(k.Status, vxSameButTrimmed);
        }
        // Both versions are decoded, so the reported size and the repaired pixels are measured
        // against the file itself.
        const auto before = DecodeJpeg(bytes);
        const auto after = DecodeJpeg(k.Main);
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(k.Width, before->Width);
        EXPECT_EQ(k.Height, before->Height);
        EXPECT_EQ(after->Width, before->Width);
        EXPECT_EQ(after->Height, before->Height);
        EXPECT_TRUE(after->Rgb == before->Rgb);
    }
}

INSTANTIATE_TEST_SUITE_P(Scanner, SamplesTest, testing::Values("digicam", "exif-samples"),
                         [](const testing::TestParamInfo<const char*>& p) {
                             std::string name = p.param;
                             // Test names in gtest may hold only letters, digits and underscores,
                             // so "exif-samples" becomes "exifsamples".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(Samples, CameraRawFilesYieldPreviewsOnly) {
    PIXMEND_REQUIRE_TESTDATA();
    struct TRaw {
        const char* Sub;
        const char* Ext;
        std::size_t MinPreviews;
    };
    // Both extensions are allowed in either scan, so the result may hold more than the files
    // listed here, and the counts are not compared.
    for (const TRaw& raw : {TRaw{"digicam", ".crw", 1}, TRaw{"rawtran-doc", ".cr2", 2}}) {
        const auto files = TestDataFiles(raw.Sub, {raw.Ext});
        ASSERT_FALSE(files.empty()) << raw.Sub;
        const std::map<std::string, TKept> kept = ScanSamples(raw.Sub, {"CRW", "CR2"});
        for (const auto& file : files) {
            SCOPED_TRACE(file.string());
            const auto it = kept.find(file.string());
            ASSERT_NE(it, kept.end());
            const TKept& k = it->second;
            EXPECT_GT(k.Num, 0);
            EXPECT_FALSE(k.HasMain);
            EXPECT_EQ(k.Status, vxNone);
            // FileSize goes with the main image, as the JPEG test shows by comparing it with
            // Main.size(), so it is zero without one.
            EXPECT_EQ(k.FileSize, 0u);
            EXPECT_GE(k.Thumbs.size(), raw.MinPreviews);
            CheckEmbedded(k);
        }
    }
}

} // namespace
} // namespace pixmend
