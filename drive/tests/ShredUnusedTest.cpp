// Shredding of free space: exactly the free clusters are overwritten, every other byte stays.
#include "drive/FATdrive.h"
#include "drive/ShredPattern.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/tests/support/CheckVolumeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace pixmend {
namespace {

using test::Name11;
using test::ReadFileBytes;
using test::TCheckVolumeBuilder;
using test::TCheckVolumeLayout;
constexpr Cardinal Root = TCheckVolumeBuilder::Root;

// A volume with a few files whose every data byte, free clusters included, holds junk.
TCheckVolumeBuilder JunkVolume(const TCheckVolumeLayout& layout) {
    TCheckVolumeBuilder v(layout);
    for (Cardinal n = 2; n < layout.Clusters + 2; ++n) {
        v.Fill(v.ClusterOffset(n), v.BytesPerCluster(), static_cast<Byte>(0x30 + n % 64));
    }
    const Cardinal folder = v.AddFolder(Root, Name11("DCIM", ""));
    v.AddFile(folder, Name11("IMG_0001", "JPG"), v.BytesPerCluster() * 2 + 5);
    v.AddFile(Root, Name11("A", "TXT"), 10);
    v.SetFat(layout.Clusters - 3, v.BadCluster());
    v.Chain({layout.Clusters - 1, layout.Clusters}); // a lost chain is in use, not free
    return v;
}

std::vector<Cardinal> FreeClusters(const TCheckVolumeBuilder& v) {
    std::vector<Cardinal> free;
    for (Cardinal n = 2; n < v.Layout().Clusters + 2; ++n) {
        if (v.GetFatCopy(0, n) == 0) {
            free.push_back(n);
        }
    }
    return free;
}

// Every byte outside the free clusters is unchanged; returns the free clusters' bytes.
std::vector<std::vector<Byte>> CheckOnlyFreeChanged(const TCheckVolumeBuilder& v,
                                                    const std::vector<Byte>& after) {
    EXPECT_EQ(after.size(), v.Bytes().size());
    std::vector<Byte> expected = v.Bytes();
    std::vector<Byte> actual = after;
    std::vector<std::vector<Byte>> freeBytes;
    for (const Cardinal n : FreeClusters(v)) {
        const auto at = static_cast<std::ptrdiff_t>(v.ClusterOffset(n));
        const auto end = at + static_cast<std::ptrdiff_t>(v.BytesPerCluster());
        freeBytes.emplace_back(after.begin() + at, after.begin() + end);
        std::fill(expected.begin() + at, expected.begin() + end, Byte{0});
        std::fill(actual.begin() + at, actual.begin() + end, Byte{0});
    }
    EXPECT_TRUE(expected == actual) << "a byte outside the free clusters changed";
    return freeBytes;
}

struct TShredCase {
    std::string Name;
    TCheckVolumeLayout Layout;
};

class ShredUnusedVolumes : public testing::TestWithParam<TShredCase> {};

TEST_P(ShredUnusedVolumes, ThreePassesEndWithZerosInEveryFreeCluster) {
    const auto v = JunkVolume(GetParam().Layout);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    const auto image = mount.ImagePath();
    const auto freeCount = FreeClusters(v).size();
    ASSERT_GT(freeCount, 10u);
    std::vector<Integer> reports;
    bool sawPass2 = false;
    const TCallback2 callback = [&](Integer progress, Integer&) {
        reports.push_back(progress);
        // In the second pass the clusters written so far hold $FF from the first to last byte.
        if (progress > 40 && progress < 60) {
            const auto freeBytes = CheckOnlyFreeChanged(v, ReadFileBytes(image));
            const auto ff = std::count_if(freeBytes.begin(), freeBytes.end(), [](const auto& b) {
                return std::all_of(b.begin(), b.end(), [](Byte x) { return x == 0xFF; });
            });
            EXPECT_GT(ff, 0);
            sawPass2 = true;
        }
    };
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodThreePass, callback), 0);
    EXPECT_TRUE(sawPass2);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    for (const auto& bytes : CheckOnlyFreeChanged(v, ReadFileBytes(image))) {
        ASSERT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](Byte x) { return x == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ShredUnusedVolumes,
    testing::Values(TShredCase{"Fat12", {12, 512, 1, 1, 2, 32, 120, 1}},
                    TShredCase{"Fat16TwoSectorClusters", {16, 512, 2, 2, 2, 32, 100, 1}},
                    TShredCase{"Fat32", {32, 512, 1, 4, 1, 0, 150, 2}},
                    // 64 KiB clusters are larger than the pattern buffer and written whole.
                    TShredCase{"Fat16ClustersOf64KiB", {16, 512, 128, 1, 2, 16, 20, 1}}),
    [](const testing::TestParamInfo<TShredCase>& row) { return row.param.Name; });

TEST(ShredUnusedTest, GutmannEndsWithRandomBytesAndTouchesNothingElse) {
    const auto v = JunkVolume({16, 512, 1, 1, 2, 16, 12, 1});
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodGutmann, nullptr), 0);
    // Every cluster is written from the start of the last pass's random buffer.
    const auto freeBytes = CheckOnlyFreeChanged(v, ReadFileBytes(mount.ImagePath()));
    ASSERT_FALSE(freeBytes.empty());
    for (const auto& bytes : freeBytes) {
        EXPECT_EQ(bytes, freeBytes.front());
    }
    // 512 random bytes hold about 220 distinct values.
    EXPECT_GT(std::set<Byte>(freeBytes.front().begin(), freeBytes.front().end()).size(), 150u);
}

TEST(ShredUnusedTest, VolumeWithoutFreeClusterIsNotWritten) {
    TCheckVolumeBuilder v({12, 512, 1, 1, 2, 16, 30, 1});
    v.Allocate(30);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    std::vector<Integer> reports;
    const TCallback2 callback = [&](Integer progress, Integer&) { reports.push_back(progress); };
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodThreePass, callback), 0);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
}

TEST(ShredUnusedTest, StopRequests) {
    const auto v = JunkVolume({16, 512, 1, 1, 2, 16, 200, 1});
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    const TCallback2 stopAtOnce = [](Integer, Integer& stop) { stop = 1; };
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, stopAtOnce), 3999);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes()) << "nothing written";

    Integer calls = 0;
    const TCallback2 stopLater = [&calls](Integer, Integer& stop) { stop = ++calls == 3 ? 1 : 0; };
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, stopLater), 3999);
    EXPECT_EQ(calls, 3);
    const auto freeBytes = CheckOnlyFreeChanged(v, ReadFileBytes(mount.ImagePath()));
    EXPECT_TRUE(std::all_of(freeBytes.front().begin(), freeBytes.front().end(),
                            [](Byte x) { return x == 0; }));
    EXPECT_FALSE(std::all_of(freeBytes.back().begin(), freeBytes.back().end(),
                             [](Byte x) { return x == 0; }));
}

TEST(ShredUnusedTest, UnknownMethodMakesNoPass) {
    const auto v = JunkVolume({12, 512, 1, 1, 2, 16, 60, 1});
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ShredUnused(0, nullptr), 0);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
}

TEST(ShredUnusedTest, UnreadableFatWritesNothing) {
    // The FAT claims clusters far beyond the image, so its later sectors cannot be read: a
    // lookup would give 0 for them and pass clusters off as free.
    auto v = JunkVolume({16, 512, 1, 1, 1, 16, 60, 1});
    v.ClaimTotalSectors(2000000);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
}

TEST(ShredUnusedTest, ForcedClusterSizeWritesNothingUntilTheVolumeIsMountedAgain) {
    // Read with a forced cluster size, the FAT would name clusters of live files as free.
    const auto v = JunkVolume({16, 512, 4, 1, 2, 16, 40, 1});
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    TFATdrive& drive = mount.Drive();
    drive.ChangeParm(1);
    EXPECT_EQ(drive.ShredUnused(ShredMethodZero, nullptr), 3202);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());

    drive.ChangeParm(0);
    EXPECT_EQ(drive.ShredUnused(ShredMethodZero, nullptr), 0);
    CheckOnlyFreeChanged(v, ReadFileBytes(mount.ImagePath()));
}

TEST(ShredUnusedTest, ClustersBeyondTheDeviceAreNeverWritten) {
    // The boot sector claims 200 clusters; the image (the device) ends after the 60th.
    auto v = JunkVolume({16, 512, 1, 1, 1, 16, 60, 1});
    v.ClaimTotalSectors(v.FirstDataSector() + 200);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3201);
    const auto after = ReadFileBytes(mount.ImagePath());
    ASSERT_EQ(after.size(), v.Bytes().size()) << "the image must not grow";
    CheckOnlyFreeChanged(v, after);
}

TEST(ShredUnusedTest, SectorSizeOtherThanTheDevicesWritesNothing) {
    // 1,024-byte volume sectors on a device of 512-byte sectors: cluster numbers would land on
    // the wrong device sectors.
    const auto v = JunkVolume({16, 1024, 1, 1, 2, 32, 40, 1});
    test::TTempTree tree;
    const auto image = tree.Root() / "volume.img";
    v.Save(image);
    test::TCheckVolumeMount mount(image, 512);
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
    EXPECT_EQ(ReadFileBytes(image), v.Bytes());
}

} // namespace
} // namespace pixmend
