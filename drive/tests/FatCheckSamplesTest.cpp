// Consistency checks on real volumes: reference and damaged volumes made by other FAT tools.
#include "drive/FATdrive.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/tests/support/CheckVolumeBuilder.h"
#include "drive/tests/support/XxdImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace pixmend {
namespace {

namespace fs = std::filesystem;

// Expected is the result code that ValidateFAT and PrintFAT must both return: 0 for a consistent
// volume, 3152 for the two broken chains below.
struct TSampleCase {
    std::string Name;
    std::string File; // below fat/dosfstools/tests
    Integer Expected;
    std::string Report; // the report after "E:" ("" to skip)
};

class DosfstoolsVolumes : public testing::TestWithParam<TSampleCase> {};

TEST_P(DosfstoolsVolumes, CheckAndReport) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto& c = GetParam();
    const auto dump = test::TestDataDir() / "fat/dosfstools/tests" / c.File;
    if (!fs::exists(dump)) {
        GTEST_SKIP() << dump << " is absent";
    }
    // Declared before mount, so the volume is closed before its temporary folder goes.
    test::TTempTree tree;
    const fs::path image = tree.Root() / "volume.img";
    test::ReadXxdFile(dump).SaveSparse(image);
    test::TCheckVolumeMount mount(image);
    ASSERT_TRUE(mount.Mounted());
    EXPECT_EQ(mount.Drive().ValidateFAT(), c.Expected);
    std::ostringstream report;
    // PrintFAT runs on the volume ValidateFAT has just checked and must reach the same result, so
    // neither may depend on counts left by the other.
    EXPECT_EQ(mount.Drive().PrintFAT(report, false), c.Expected);
    if (!c.Report.empty()) {
        EXPECT_EQ(report.str(), c.Report);
    }
}

// GoogleTest calls this to show the row by name in its messages.
void PrintTo(const TSampleCase& row, std::ostream* os) {
    *os << row.Name;
}

// The report texts are compared character by character, including the space after the last comma.
// In CircularChain the entry of cluster 5 points back to 4, so 4 is printed a second time and the
// chain is given up there.
INSTANTIATE_TEST_SUITE_P(
    Samples, DosfstoolsVolumes,
    testing::Values(
        TSampleCase{"ReferenceFat12", "referenceFAT12.xxd", 0, ""},
        TSampleCase{"ReferenceFat16", "referenceFAT16.xxd", 0, ""},
        TSampleCase{"ReferenceFat32", "referenceFAT32.xxd", 0, ""},
        // Damaged first FAT entries are not part of any chain.
        TSampleCase{"Fat12FirstCluster", "check-fat12_first_cluster.fsck", 0, ""},
        TSampleCase{"Fat16FirstCluster", "check-fat16_first_cluster.fsck", 0, ""},
        TSampleCase{"Fat32FirstCluster", "check-fat32_first_cluster.fsck", 0, ""},
        TSampleCase{"ChainTooLong", "check-chain_too_long.fsck", 3152,
                    "E:\\TEST.TXT, 7 bytes\n3, 4, \n==> End of cluster not found\n"},
        TSampleCase{"CircularChain", "check-circular_chain.fsck", 3152,
                    "E:\\TEST4CLS.TXT, 16384 bytes\n3, 4, 5, 4, ==> Start cluster used in FAT\n"}),
    [](const testing::TestParamInfo<TSampleCase>& row) { return row.param.Name; });

// Volumes written by other tools and by cameras: consistent, or at least checked without harm.
TEST(FatCheckSamples, OtherToolsAndCameraFloppies) {
    PIXMEND_REQUIRE_TESTDATA();
    std::vector<fs::path> images = test::TestDataFiles("fat/rustfatfs", {".img"});
    const auto floppies = test::TestDataFiles("digicam", {".img"});
    images.insert(images.end(), floppies.begin(), floppies.end());
    if (images.empty()) {
        GTEST_SKIP() << "no volume images";
    }
    // The result codes accepted for volumes whose state is not known beforehand. A new code has to
    // be added here, or the test fails on it.
    const std::set<Integer> known = {0, 3100, 3101, 3102, 3150, 3151, 3152};
    for (const auto& file : images) {
        SCOPED_TRACE(file.string());
        test::TTempTree tree;
        const fs::path image = tree.Root() / "volume.img";
        // The check runs on a copy, which keeps the sample itself unchanged.
        fs::copy_file(file, image);
        test::TCheckVolumeMount mount(image);
        ASSERT_TRUE(mount.Mounted());
        const Integer result = mount.Drive().ValidateFAT();
        EXPECT_TRUE(known.count(result) == 1) << result;
        // Images lying directly in a "resources" folder must be consistent; for the others a known
        // code is enough.
        if (file.parent_path().filename() == "resources") {
            EXPECT_EQ(result, 0);
        }
        std::ostringstream report;
        EXPECT_EQ(mount.Drive().PrintFAT(report, false), result);
        // Without this a walk that found no directory at all could pass as consistent.
        EXPECT_GT(mount.Drive().NumDirSectFound, 0);
    }
}

} // namespace
} // namespace pixmend
