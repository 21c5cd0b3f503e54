// Shredding of free space: exactly the free clusters are overwritten, every other byte stays.
#include "drive/FATdrive.h"
#include "drive/ShredContentCheck.h"
#include "drive/ShredPattern.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/tests/support/CheckVolumeBuilder.h"
#include "drive/tests/support/FatImage.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/FatTools.h"
#include "drive/tests/support/XxdImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using test::Name11;
using test::ReadFileBytes;
using test::TCheckVolumeBuilder;
using test::TCheckVolumeLayout;
constexpr Cardinal Root = TCheckVolumeBuilder::Root;

// A consistent volume with a few files whose every data byte, free clusters included, holds
// junk (behind the folder's entries and the photos' start markers).
TCheckVolumeBuilder JunkVolume(const TCheckVolumeLayout& layout) {
    TCheckVolumeBuilder v(layout);
    for (Cardinal n = 2; n < layout.Clusters + 2; ++n) {
        if (v.GetFatCopy(0, n) == 0) { // the root's clusters on FAT32 stay empty
            v.Fill(v.ClusterOffset(n), v.BytesPerCluster(), static_cast<Byte>(0x30 + n % 64));
        }
    }
    const Cardinal folder = v.AddFolder(Root, Name11("DCIM", ""));
    v.Fill(v.ClusterOffset(folder) + 64, v.BytesPerCluster() - 64, 0);
    const auto photo = [&v](Cardinal dir, const std::string& name, Cardinal size) {
        const Int64 at = v.ClusterOffset(v.AddFile(dir, Name11(name, "JPG"), size).front());
        const Byte start[] = {0xFF, 0xD8, 0xFF, 0xE1};
        std::copy(std::begin(start), std::end(start), v.Bytes().begin() + at);
    };
    photo(folder, "IMG_0001", v.BytesPerCluster() * 2 + 5);
    v.AddFile(Root, Name11("A", "TXT"), 10);
    photo(folder, "IMG_0002", v.BytesPerCluster() * 3);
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

void PrintTo(const TShredCase& row, std::ostream* os) {
    *os << row.Name;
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
    v.AddFile(Root, Name11("FULL", "BIN"), 30 * 512);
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
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
    EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes()) << "nothing written";
}

// Volumes whose checks fail: their FAT's free entries need not be free space.
TEST(ShredUnusedTest, InconsistentFatWritesNothing) {
    struct TRow {
        const char* Name;
        std::function<void(TCheckVolumeBuilder&)> Damage;
    };
    const std::vector<TRow> rows = {
        {"LostChain",
         [](auto& v) {
             v.Chain({40, 41});
         }},
        {"BadCluster", [](auto& v) { v.SetFat(40, v.BadCluster()); }},
        {"FatCopiesDiffer", [](auto& v) { v.SetFatCopy(1, 40, 41); }},
        {"FreeClusterInAChain",
         [](auto& v) { v.SetFat(v.AddFile(Root, Name11("B", "TXT"), 1500)[1], 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        auto v = JunkVolume({16, 512, 1, 1, 2, 16, 60, 1});
        row.Damage(v);
        test::TTempTree tree;
        test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
        EXPECT_NE(mount.Drive().ValidateFAT(), 0);
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
        EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
    }
}

// A one-cluster photo of 512 bytes at the byte offset: its start marker first, its end marker
// last.
void PutPhoto(TCheckVolumeBuilder& v, Int64 at) {
    const Byte start[] = {0xFF, 0xD8, 0xFF, 0xE1};
    std::copy(std::begin(start), std::end(start), v.Bytes().begin() + at);
    v.Bytes()[static_cast<std::size_t>(at) + 510] = 0xFF;
    v.Bytes()[static_cast<std::size_t>(at) + 511] = 0xD9;
}

// Three such photos in the root, one after the other from cluster 2.
void AddSamePhotos(TCheckVolumeBuilder& v) {
    for (const char* name : {"IMG_0001", "IMG_0002", "IMG_0003"}) {
        PutPhoto(v, v.ClusterOffset(v.AddFile(Root, Name11(name, "JPG"), 512).front()));
    }
}

// A volume whose content cannot confirm its geometry is not shredded: a folder whose "." or
// ".." entry does not name it or its parent, a photo that does not begin with its start
// marker, files that own clusters while no folder and no file of a known type can be checked,
// or a sole folder in cluster 2, which clusters twice as large put in the same place. A volume
// with no such file is shredded.
TEST(ShredUnusedTest, ContentThatDoesNotConfirmTheGeometryWritesNothing) {
    struct TRow {
        const char* Name;
        std::function<void(TCheckVolumeBuilder&)> Build;
        Integer Expected;
    };
    const auto folderNamed = [](TCheckVolumeBuilder& v, Cardinal self, Cardinal parent) {
        const Cardinal folder = v.Allocate(1).front();
        v.AddEntry(Root, Name11("DCIM", ""), 0x10, folder, 0);
        v.AddEntry(folder, ".          ", 0x10, self == 0 ? folder : self, 0);
        v.AddEntry(folder, "..         ", 0x10, parent, 0);
        v.Fill(v.ClusterOffset(folder) + 64, 512 - 64, 0);
    };
    const auto photoAt = PutPhoto;
    const auto samePhotos = AddSamePhotos;
    const std::vector<TRow> rows = {
        // Photos of one size, one after the other: the one-cluster shift reads each as the
        // next, and only the last one's free neighbour tells the geometries apart.
        {"SameSizePhotos", samePhotos, 0},
        {"SameSizePhotosWithADeletedOneBehind",
         [&](auto& v) {
             samePhotos(v);
             photoAt(v, v.ClusterOffset(5));
         },
         3202},
        // A photo with bytes behind its end marker shows its size only where the one-cluster
        // shift puts it, over a photo of its size.
        {"SizeShowsOnlyInTheShiftedGeometry",
         [&](auto& v) {
             samePhotos(v);
             const Int64 first = v.ClusterOffset(2);
             v.Bytes()[static_cast<std::size_t>(first) + 511] = 0x00;
         },
         3202},
        // The same for a movie whose atoms add up to its size only there.
        {"MovieSizeShowsOnlyInTheShiftedGeometry",
         [](auto& v) {
             const Byte atoms[] = {0, 0, 1, 0xF8, 'm', 'd', 'a', 't'};
             const Byte last[] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
             for (const char* name : {"MVI_0001", "MVI_0002", "MVI_0003"}) {
                 const Int64 at =
                     v.ClusterOffset(v.AddFile(Root, Name11(name, "MOV"), 512).front());
                 std::copy(std::begin(atoms), std::end(atoms), v.Bytes().begin() + at);
                 std::copy(std::begin(last), std::end(last), v.Bytes().begin() + at + 504);
             }
             v.Bytes()[static_cast<std::size_t>(v.ClusterOffset(2)) + 3] = 0xF0;
         },
         3202},
        {"SoundFolderInClusterTwoOnly", [&](auto& v) { folderNamed(v, 0, 0); }, 3202},
        // Clusters of two sectors with the data area moved one sector back put a sole folder in
        // cluster 3 in the same place; in cluster 5 no geometry of one or two damaged fields
        // does.
        {"SoundFolderBehindAFile",
         [&](auto& v) {
             v.AddFile(Root, Name11("A", "TXT"), 10);
             folderNamed(v, 0, 0);
         },
         3202},
        {"SoundFolderBehindThreeFiles",
         [&](auto& v) {
             for (const char* name : {"A", "B", "C"}) {
                 v.AddFile(Root, Name11(name, "TXT"), 10);
             }
             folderNamed(v, 0, 0);
         },
         0},
        {"DotNamesAnotherCluster", [&](auto& v) { folderNamed(v, 40, 0); }, 3202},
        {"DotDotNamesAnotherCluster", [&](auto& v) { folderNamed(v, 0, 40); }, 3202},
        {"PhotoWithoutStartMarker",
         [](auto& v) { v.AddFile(Root, Name11("IMG_0001", "JPG"), 1500); }, 3202},
        {"OnlyFilesOfUnknownTypes",
         [](auto& v) {
             v.AddFile(Root, Name11("A", "TXT"), 10);
             v.AddFile(Root, Name11("B", "BIN"), 1500);
         },
         3202},
        {"NoFileOwnsClusters",
         [](auto& v) { v.AddEntry(Root, Name11("EMPTY", "TXT"), 0x20, 0, 0); }, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TCheckVolumeBuilder v({12, 512, 1, 1, 2, 16, 60, 1});
        v.Fill(v.ClusterOffset(2), Int64{60} * 512, 0x35);
        row.Build(v);
        test::TTempTree tree;
        test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
        ASSERT_EQ(mount.Drive().ValidateFAT(), 0);
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), row.Expected)
            << mount.Drive().ShredRefusal;
        if (row.Expected != 0) {
            EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
        } else {
            CheckOnlyFreeChanged(v, ReadFileBytes(mount.ImagePath()));
        }
    }
}

// FAT entry 0 must hold the boot sector's media byte with every other bit set; the reserved
// top four bits of a FAT32 entry do not count.
TEST(ShredUnusedTest, FatThatDoesNotBeginWithTheMediaByteWritesNothing) {
    struct TRow {
        const char* Name;
        Integer FatBits;
        Cardinal Entry0;
        Byte Media;
        Integer Expected;
    };
    const TRow rows[] = {
        {"Fat12Sound", 12, 0xFF8, 0xF8, 0},
        {"Fat16Sound", 16, 0xFFF8, 0xF8, 0},
        {"Fat32TopBitsSet", 32, 0xFFFFFFF8, 0xF8, 0},
        {"Fat16Zero", 16, 0, 0xF8, 3202},
        {"Fat16MediaByteOnly", 16, 0x00F8, 0xF8, 3202},
        {"Fat16OtherMedia", 16, 0xFFF0, 0xF8, 3202},
        {"Fat12BootSectorOtherMedia", 12, 0xFF8, 0xF0, 3202},
        {"Fat32HighBitClear", 32, 0x07FFFFF8, 0xF8, 3202},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const Word rootEntries = row.FatBits == 32 ? 0 : 16;
        auto v = JunkVolume({row.FatBits, 512, 1, 1, 2, rootEntries, 60, 1});
        v.SetFat(0, row.Entry0);
        v.Bytes()[21] = row.Media;
        test::TTempTree tree;
        test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), row.Expected);
        if (row.Expected != 0) {
            EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
        } else {
            CheckOnlyFreeChanged(v, ReadFileBytes(mount.ImagePath()));
        }
    }
}

// A refusal gives FAT entry 0 whole, as found and as the media byte makes it, and calls a
// second geometry that the content fits as well ambiguous.
TEST(ShredUnusedTest, RefusalTexts) {
    struct TRow {
        const char* Name;
        std::function<TCheckVolumeBuilder()> Make;
        std::string Text;
    };
    const auto entry0 = [](Integer bits, Cardinal value, Byte media) {
        return [=] {
            auto v = JunkVolume({bits, 512, 1, 1, 2, bits == 32 ? Word{0} : Word{16}, 60, 1});
            v.SetFat(0, value);
            v.Bytes()[21] = media;
            return v;
        };
    };
    const auto photos = [](bool deletedBehind, bool trailed) {
        return [=] {
            TCheckVolumeBuilder v({12, 512, 1, 1, 2, 16, 60, 1});
            v.Fill(v.ClusterOffset(2), Int64{60} * 512, 0x35);
            AddSamePhotos(v);
            if (deletedBehind) {
                PutPhoto(v, v.ClusterOffset(5));
            }
            if (trailed) {
                v.Bytes()[static_cast<std::size_t>(v.ClusterOffset(2)) + 511] = 0x00;
            }
            return v;
        };
    };
    const std::vector<TRow> rows = {
        {"Fat12OtherMedia", entry0(12, 0xFF8, 0xF0),
         "FAT entry 0 holds FF8, not FF0 (the media byte F0 with every other bit set)"},
        {"Fat16MediaByteWithHighBitsClear", entry0(16, 0x00F8, 0xF8),
         "FAT entry 0 holds 00F8, not FFF8 (the media byte F8 with every other bit set)"},
        {"Fat32HighBitClear", entry0(32, 0x07FFFFF8, 0xF8),
         "FAT entry 0 holds 07FFFFF8, not 0FFFFFF8 (the media byte F8 with every other bit set)"},
        {"Fat32MediaByteWithHighBitsClear", entry0(32, 0xF8, 0xF8),
         "FAT entry 0 holds 000000F8, not 0FFFFFF8 (the media byte F8 with every other bit set)"},
        {"EveryPhotoFitsAShiftedGeometry", photos(true, false),
         "the geometry is ambiguous: every folder and file checked fits the data area moved one "
         "sector on as well as the boot sector's geometry"},
        {"SizeShowsOnlyInAShiftedGeometry", photos(false, true),
         "the geometry is ambiguous: the size of IMG_0001.JPG shows where the data area moved "
         "one sector on puts the file, not where the boot sector's geometry does"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const auto v = row.Make();
        test::TTempTree tree;
        test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
        EXPECT_EQ(mount.Drive().ShredRefusal, row.Text);
        EXPECT_EQ(ReadFileBytes(mount.ImagePath()), v.Bytes());
    }
}

struct TBootDamage {
    const char* Name;
    std::function<void(std::vector<Byte>&)> Apply;
};

// Boot sectors with one damaged field; each lays the clusters of the FAT over other sectors.
const std::vector<TBootDamage>& BootDamages() {
    static const std::vector<TBootDamage> damages = {
        {"FatCountZero", [](auto& b) { b[16] = 0; }},
        {"RootEntriesZero", [](auto& b) { b[17] = b[18] = 0; }},
        {"RootEntriesOne", [](auto& b) { b[17] = 1, b[18] = 0; }},
        {"ReservedSectorsZero", [](auto& b) { b[14] = b[15] = 0; }},
        {"SectorsPerClusterDoubled", [](auto& b) { b[13] = static_cast<Byte>(b[13] * 2); }},
        {"SectorsPerClusterHalved", [](auto& b) { b[13] = static_cast<Byte>(b[13] / 2); }},
        {"SectorsPerClusterThree", [](auto& b) { b[13] = 3; }},
        {"SectorsPerClusterMost", [](auto& b) { b[13] = 128; }},
    };
    return damages;
}

// Shreds the image with a damaged boot sector: every file the sound volume holds keeps its
// bytes, and a refused call leaves the image as it was. The sound boot sector is put back
// afterwards. Gives the result of the call.
Integer ShredDamaged(const fs::path& image, const TBootDamage& damage) {
    // The first 16 sectors: the boot sector and, on FAT32, its backup copy.
    const auto sound = test::ReadFileHead(image, 16 * 512);
    const auto files = test::VolumeFiles(image);
    auto damaged = sound;
    damage.Apply(damaged);
    test::WriteFileHead(image, damaged);
    const auto before = test::FileDigest(image);
    Integer result = 0;
    {
        test::TCheckVolumeMount mount(image);
        result = mount.Drive().ShredUnused(ShredMethodZero, nullptr);
        EXPECT_EQ(mount.Drive().ShredRefusal.empty(), result != 3202);
    }
    if (result != 0) {
        EXPECT_EQ(test::FileDigest(image), before) << "a refused call wrote to the volume";
    }
    test::WriteFileHead(image, sound);
    EXPECT_TRUE(test::VolumeFiles(image) == files) << "a file's bytes changed";
    return result;
}

// Volumes made by mkfs.fat with files copied by mtools.
struct TToolVolume {
    const char* Name;
    std::vector<std::string> Options;
    Cardinal KiB;
};

class ShredToolVolumes : public testing::TestWithParam<TToolVolume> {};

TEST_P(ShredToolVolumes, DamagedBootSectorIsRefusedAndTheSoundOneShredsFreeSpaceOnly) {
    const auto& param = GetParam();
    test::TScratchFolder folder;
    const auto image = folder.Root() / "volume.img";
    ASSERT_TRUE(test::MakeFatVolume(image, param.Options, param.KiB)) << "mkfs.fat is needed";
    ASSERT_TRUE(test::MakeVolumeFolder(image, "::/DCIM")) << "mtools is needed";
    ASSERT_TRUE(test::CopyToVolume(image, test::MakeJpegBytes(300000, 1), "::/DCIM/IMG_0001.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, test::MakeJpegBytes(41000, 2), "::/IMG_0002.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, test::MakeJpegBytes(150001, 3), "::/DCIM/IMG_0003.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, test::MakeJpegBytes(90000, 4), "::/DEL.JPG"));
    ASSERT_TRUE(test::DeleteFromVolume(image, "::/DEL.JPG"));
    ASSERT_EQ(test::VolumeFiles(image).size(), 3u);
    const auto sound = ReadFileBytes(image);
    const std::vector<Byte> head(sound.begin(), sound.begin() + 512);
    for (const auto& damage : BootDamages()) {
        SCOPED_TRACE(damage.Name);
        auto damaged = head;
        damage.Apply(damaged);
        if (damaged == head) {
            continue; // no root entries is the sound value on FAT32
        }
        test::WriteFileBytes(image, sound);
        EXPECT_NE(ShredDamaged(image, damage), 0);
    }
    test::WriteFileBytes(image, sound);
    EXPECT_EQ(ShredDamaged(image, {"None", [](auto&) {}}), 0);
    EXPECT_NE(ReadFileBytes(image), sound) << "the deleted file's clusters are overwritten";
}

void PrintTo(const TToolVolume& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    MkfsFat, ShredToolVolumes,
    testing::Values(TToolVolume{"Floppy", {}, 1440},
                    TToolVolume{"Fat16FourSectorClusters", {"-F", "16", "-s", "4"}, 16384},
                    TToolVolume{"Fat32", {"-F", "32", "-s", "1"}, 40000}),
    [](const testing::TestParamInfo<TToolVolume>& row) { return row.param.Name; });

// Volumes made by mkfs.fat and mtools whose boot sector, with one damaged field, passes the
// geometry and FAT checks while the clusters the FAT calls free lie over live files: only the
// content shows it. Each is refused with every file kept, and the sound one is shredded.
struct TShiftedVolume {
    const char* Name;
    std::function<bool(const fs::path&)> Build;     // false when the tools are missing
    std::function<void(std::vector<Byte>&)> Damage; // on the first 16 sectors
    bool SampleFiles = false;                       // Build reads ../shared/testdata
    bool SoundShredded = true; // false where the sound volume's content does not decide either
};

void PutWord(std::vector<Byte>& b, std::size_t at, Word value) {
    b[at] = static_cast<Byte>(value);
    b[at + 1] = static_cast<Byte>(value >> 8);
}

Word RootEntries(const std::vector<Byte>& b) {
    return static_cast<Word>(b[17] | (b[18] << 8));
}

// Root entries moved by count entries.
std::function<void(std::vector<Byte>&)> MoveRoot(Integer count) {
    return [count](auto& b) { PutWord(b, 17, static_cast<Word>(RootEntries(b) + count)); };
}

// A volume with photos of at most maxBytes bytes in the root, named .JPG and .THM in turn,
// each smaller than the one before (by 1,000 bytes, or less when many must fit); the photos
// numbered in deleted are deleted.
std::function<bool(const fs::path&)> RootPhotos(std::vector<std::string> options, Cardinal kib,
                                                Cardinal files, Cardinal maxBytes,
                                                std::set<Cardinal> deleted = {1}) {
    return [=](const fs::path& image) {
        if (!test::MakeFatVolume(image, options, kib)) {
            return false;
        }
        const Cardinal step = std::min<Cardinal>(1000, maxBytes / (2 * files));
        const auto name = [](Cardinal i) {
            return "::/IMG_" + std::to_string(1000 + i).substr(1) + (i % 2 == 0 ? ".JPG" : ".THM");
        };
        for (Cardinal i = 0; i < files; ++i) {
            const Cardinal size = maxBytes - step * i - 17;
            if (!test::CopyToVolume(image, test::MakeJpegBytes(size, static_cast<Byte>(i)),
                                    name(i))) {
                return false;
            }
        }
        return std::all_of(deleted.begin(), deleted.end(),
                           [&](Cardinal i) { return test::DeleteFromVolume(image, name(i)); });
    };
}

// The four sample photos of at most 4 KiB in the root of a FAT12 volume of 4 KiB clusters, one
// cluster each, the second and the fourth deleted.
bool SamplePhotos(const fs::path& image) {
    const char* samples[] = {"Fujifilm_FinePix_E500.jpg", "Olympus_C8080WZ.jpg",
                             "Ricoh_Caplio_RR330.jpg", "Sony_HDR-HC3.jpg"};
    if (!test::MakeFatVolume(image, {"-F", "12", "-s", "8", "-S", "512"}, 12288)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const auto bytes = ReadFileBytes(test::TestDataDir() / "exif-samples/jpg" / samples[i]);
        if (!test::CopyToVolume(image, bytes, "::/PHOTO" + std::to_string(i) + ".JPG")) {
            return false;
        }
    }
    return test::DeleteFromVolume(image, "::/PHOTO1.JPG") &&
           test::DeleteFromVolume(image, "::/PHOTO3.JPG");
}

// Deleted photos: the 3rd, 6th and 9th, and every one from first on.
std::set<Cardinal> DeletedFrom(Cardinal first, Cardinal files) {
    std::set<Cardinal> deleted{2, 5, 8};
    for (Cardinal i = first; i < files; ++i) {
        deleted.insert(i);
    }
    return deleted;
}

// Photos of exactly clusters clusters each (of distinct sizes), one after the other in the root,
// with a file of another type in place of every photo whose number is in others; the photos
// numbered in deleted are deleted. The data area moved by a multiple of that length reads each
// live photo's start where another photo starts.
std::function<bool(const fs::path&)> EqualLengthPhotos(std::vector<std::string> options,
                                                       Cardinal kib, Cardinal files,
                                                       Cardinal clusterBytes, Cardinal clusters,
                                                       std::set<Cardinal> deleted,
                                                       std::set<Cardinal> others = {}) {
    return [=](const fs::path& image) {
        if (!test::MakeFatVolume(image, options, kib)) {
            return false;
        }
        const auto name = [&others](Cardinal i) {
            return "::/FILE" + std::to_string(1000 + i).substr(1) +
                   (others.count(i) != 0 ? ".DAT" : ".JPG");
        };
        for (Cardinal i = 0; i < files; ++i) {
            const Cardinal size = clusters * clusterBytes - 17 - 7 * i;
            auto bytes = test::MakeJpegBytes(size, static_cast<Byte>(i));
            if (others.count(i) != 0) {
                std::fill(bytes.begin(), bytes.end(), static_cast<Byte>(0x41 + i));
            }
            if (!test::CopyToVolume(image, bytes, name(i))) {
                return false;
            }
        }
        return std::all_of(deleted.begin(), deleted.end(),
                           [&](Cardinal i) { return test::DeleteFromVolume(image, name(i)); });
    };
}

// Eight photos of four 2 KiB clusters each in the root, the 3rd and the 8th deleted; the 4th and
// the 5th are of one size, and the 4th carries six bytes behind its end marker. The data area
// moved on by one photo shows the 4th's size at the 5th's end, where the sound geometry does
// not show it.
bool PhotosWithATrailedTwin(const fs::path& image) {
    if (!test::MakeFatVolume(image, {"-F", "16", "-s", "4"}, 16384)) {
        return false;
    }
    const auto name = [](Cardinal i) { return "::/IMG_000" + std::to_string(i) + ".JPG"; };
    for (Cardinal i = 0; i < 8; ++i) {
        const Cardinal size = 8192 - 17 - 7 * (i == 3 ? 4 : i);
        auto bytes = test::MakeJpegBytes(i == 3 ? size - 6 : size, static_cast<Byte>(i));
        bytes.resize(size, 0);
        if (!test::CopyToVolume(image, bytes, name(i))) {
            return false;
        }
    }
    return test::DeleteFromVolume(image, name(2)) && test::DeleteFromVolume(image, name(7));
}

// Every file number below files but those in kept.
std::set<Cardinal> AllBut(Cardinal files, const std::set<Cardinal>& kept) {
    std::set<Cardinal> rest;
    for (Cardinal i = 0; i < files; ++i) {
        if (kept.count(i) == 0) {
            rest.insert(i);
        }
    }
    return rest;
}

// Sectors per cluster set in the boot sector and in its backup copy in sector 6.
std::function<void(std::vector<Byte>&)> ClustersOfBoth(Byte sectors) {
    return [sectors](auto& b) { b[13] = b[6 * 512 + 13] = sectors; };
}

void PrintTo(const TShiftedVolume& row, std::ostream* os) {
    *os << row.Name;
}

class ShredShiftedVolumes : public testing::TestWithParam<TShiftedVolume> {};

TEST_P(ShredShiftedVolumes, AreRefusedWithEveryFileKeptAndTheSoundOneIsShredded) {
    const auto& param = GetParam();
    if (param.SampleFiles) {
        PIXMEND_REQUIRE_TESTDATA();
    }
    test::TScratchFolder folder;
    const auto image = folder.Root() / "volume.img";
    ASSERT_TRUE(param.Build(image)) << "mkfs.fat and mtools are needed";
    ASSERT_FALSE(test::VolumeFiles(image).empty());
    const auto sound = test::FileDigest(image);
    EXPECT_EQ(ShredDamaged(image, {param.Name, param.Damage}), 3202);
    EXPECT_EQ(test::FileDigest(image), sound);
    if (!param.SoundShredded) {
        EXPECT_EQ(ShredDamaged(image, {"None", [](auto&) {}}), 3202);
        EXPECT_EQ(test::FileDigest(image), sound);
        return;
    }
    EXPECT_EQ(ShredDamaged(image, {"None", [](auto&) {}}), 0);
    EXPECT_NE(test::FileDigest(image), sound) << "the deleted file's clusters are overwritten";
}

// A 40 MiB file of zeros, then three photos and a fourth, and the zeros and the fourth photo
// deleted: with 65,535 reserved sectors both FAT copies and the root lie on the zeros, and the
// volume looks empty.
bool PhotosBehindDeletedZeros(const fs::path& image) {
    if (!test::MakeFatVolume(image, {"-F", "16", "-s", "128", "-S", "512"}, 280000) ||
        !test::CopyToVolume(image, std::vector<Byte>(40u << 20, 0), "::/ZEROS.BIN")) {
        return false;
    }
    for (Cardinal i = 0; i < 4; ++i) {
        const std::string name = "::/IMG_000" + std::to_string(i) + ".JPG";
        if (!test::CopyToVolume(image, test::MakeJpegBytes(300000 + 7919 * i, static_cast<Byte>(i)),
                                name)) {
            return false;
        }
    }
    return test::DeleteFromVolume(image, "::/ZEROS.BIN") &&
           test::DeleteFromVolume(image, "::/IMG_0003.JPG");
}

// On a FAT32 volume of one FAT, copies of one photo: every shift of the data area by a multiple
// of one copy reads each start where another copy starts. The check reads each sector once, in
// runs, and a geometry falls at its first clue: up to the first write (which fails on the
// write-protected device) the reads stay below one per copy.
TEST(ShredUnusedTest, EqualFilesCostFewReads) {
    test::TScratchFolder folder;
    const auto image = folder.Root() / "volume.img";
    ASSERT_TRUE(test::MakeFatVolume(image, {"-F", "32", "-s", "1", "-f", "1"}, 40000));
    constexpr int kCopies = 300;
    const auto photo = test::MakeJpegBytes(4096, 1);
    test::TTempTree copies;
    std::vector<std::string> args = {"mcopy", "-i", image.string()};
    for (int i = 0; i < kCopies; ++i) {
        args.push_back(copies.File("P" + std::to_string(1000 + i) + ".JPG", photo).string());
    }
    args.emplace_back("::/");
    ASSERT_EQ(test::RunTool(args), 0) << "mtools is needed";
    const auto before = test::FileDigest(image);
    test::TCheckVolumeMount mount(image);
    mount.Disk().SetWriteProtected(true);
    const Int64 reads = mount.Disk().ReadCount();
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3201)
        << mount.Drive().ShredRefusal;
    EXPECT_LT(mount.Disk().ReadCount() - reads, kCopies);
    EXPECT_EQ(test::FileDigest(image), before);
}

// A 64 MiB card of 2 KiB clusters with five sample photos in DCIM/100CANON, a byte copy of its
// first 16 MiB stored in the root as BACKUP.IMG, and four more photos behind the copy.
bool CardWithACopyOfItsHead(const fs::path& image) {
    const auto sample = [](const char* path) {
        return ReadFileBytes(test::TestDataDir() / "digicam" / path);
    };
    const auto copyPhotos = [&](std::initializer_list<std::pair<const char*, const char*>> list) {
        return std::all_of(list.begin(), list.end(), [&](const auto& photo) {
            return test::CopyToVolume(image, sample(photo.first),
                                      std::string("::/DCIM/100CANON/") + photo.second);
        });
    };
    return test::MakeFatVolume(image, {"-F", "16", "-s", "4", "-S", "512"}, 65536) &&
           test::MakeVolumeFolder(image, "::/DCIM") &&
           test::MakeVolumeFolder(image, "::/DCIM/100CANON") &&
           copyPhotos({{"Canon/PowerShot S40/IMG_0102.JPG", "IMG_0102.JPG"},
                       {"Canon/PowerShot S40/IMG_0108.JPG", "IMG_0108.JPG"},
                       {"Nikon/D90/DSC_0003.JPG", "DSC_0003.JPG"},
                       {"Pentax/ist DL/IMGP6668.JPG", "IMGP6668.JPG"},
                       {"HP/C200/DSC00001.JPG", "DSC00001.JPG"}}) &&
           test::CopyToVolume(image, test::ReadFileHead(image, 16u << 20), "::/BACKUP.IMG") &&
           copyPhotos({{"Olympus/C-5050/PB180005.JPG", "PB180005.JPG"},
                       {"Epson/PhotoPC 3100Z/100EPSON/EPSN0003.JPG", "EPSN0003.JPG"},
                       {"Kodak/DC280/KODAK_PC/DCIM/100DC280/DCP_4393.JPG", "DCP_4393.JPG"},
                       {"Pentax/ist DL/IMGP6670.JPG", "IMGP6670.JPG"}});
}

// The first sector of a root file of a FAT16 volume, from its directory entry; -1 when the
// root does not name it.
Int64 RootFileSector(const fs::path& image, const std::string& name11) {
    const auto head = test::ReadFileHead(image, 4u << 20);
    const auto word = [&head](std::size_t at) {
        return Int64{head[at]} | Int64{head[at + 1]} << 8;
    };
    const Int64 root = word(14) + head[16] * word(22);
    const Int64 rootSectors = word(17) * 32 / 512;
    for (Int64 at = root * 512; at < (root + rootSectors) * 512; at += 32) {
        const auto entry = head.begin() + at;
        if (std::equal(name11.begin(), name11.end(), entry)) {
            return root + rootSectors + (word(static_cast<std::size_t>(at) + 26) - 2) * head[13];
        }
    }
    return -1;
}

// A reserved count that lands the FAT on the stored copy's FAT passes the FAT checks, and every
// file start and size fits where the data area then lies, over the copy's files: the copy's
// boot sector between the boot sector and that FAT refuses it. One sector either side the FAT
// does not begin with the media byte; the sound card is shredded.
TEST(ShredUnusedTest, ReservedCountThatReachesAStoredCopyOfTheCardWritesNothing) {
    PIXMEND_REQUIRE_TESTDATA();
    test::TScratchFolder folder;
    const auto image = folder.Root() / "card.img";
    ASSERT_TRUE(CardWithACopyOfItsHead(image)) << "mkfs.fat and mtools are needed";
    const Int64 copy = RootFileSector(image, Name11("BACKUP", "IMG"));
    ASSERT_EQ(copy, 3632);
    for (const Int64 reserved : {copy + 4, copy + 3, copy + 5}) {
        SCOPED_TRACE(reserved);
        const TBootDamage damage{"ReservedOnTheCopy", [reserved](auto& b) {
                                     PutWord(b, 14, static_cast<Word>(reserved));
                                 }};
        EXPECT_EQ(ShredDamaged(image, damage), 3202);
    }
    const auto sound = test::ReadFileHead(image, 512);
    auto damaged = sound;
    PutWord(damaged, 14, static_cast<Word>(copy + 4));
    test::WriteFileHead(image, damaged);
    {
        test::TCheckVolumeMount mount(image);
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
        EXPECT_EQ(mount.Drive().ShredRefusal,
                  "sector 3632 holds a boot sector, between the boot sector and the FAT");
    }
    test::WriteFileHead(image, sound);
    EXPECT_EQ(ShredDamaged(image, {"None", [](auto&) {}}), 0);
}

// Sectors per cluster set in the boot sector.
std::function<void(std::vector<Byte>&)> ClustersOf(Byte sectors) {
    return [sectors](auto& b) { b[13] = sectors; };
}

void ClustersDoubledAndRootOneClusterMore(std::vector<Byte>& b) {
    b[13] = 8;
    PutWord(b, 17, 576);
}

// The two-field card: a 10 MiB FAT16 volume of 2 KiB clusters holding twelve one-cluster photos
// C02.JPG to C13.JPG in clusters 2 to 13, of which C02, C03 and C07 are live; C05 and C13, like
// the live ones, are copies of one photo.
bool TwoFieldCard(const fs::path& image) {
    const fs::path j = test::TestDataDir() / "jpegdec/tests/reftest/images";
    const fs::path e = test::TestDataDir() / "exiftool/t/images";
    const fs::path same = j / "16bit-qtables.jpg";
    const fs::path files[] = {same,
                              same,
                              j / "grayscale_square.jpg",
                              same,
                              j / "non-interleaved-mcu.jpg",
                              same,
                              j / "grayscale_16x24_sampling2x2.jpg",
                              j / "mozilla/jpg-progressive.jpg",
                              j / "extraneous-data.jpg",
                              e / "JVC2.jpg",
                              e / "CasioQVCI.jpg",
                              same};
    if (!test::MakeFatVolume(image, {"-F", "16", "-s", "4", "-S", "512"}, 20480)) {
        return false;
    }
    const auto name = [](int i) { return "::/C" + std::to_string(100 + i).substr(1) + ".JPG"; };
    for (int i = 2; i <= 13; ++i) {
        if (!test::CopyToVolume(image, ReadFileBytes(files[i - 2]), name(i))) {
            return false;
        }
    }
    for (const int i : {4, 5, 6, 8, 9, 10, 11, 12, 13}) {
        if (!test::DeleteFromVolume(image, name(i))) {
            return false;
        }
    }
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    MkfsFat, ShredShiftedVolumes,
    testing::Values(
        TShiftedVolume{"Fat12RootOneSectorLess", RootPhotos({"-F", "12"}, 1440, 4, 9000),
                       MoveRoot(-16)},
        TShiftedVolume{"Fat12RootOneSectorMore", RootPhotos({"-F", "12"}, 1440, 4, 9000),
                       MoveRoot(16)},
        TShiftedVolume{"Fat16RootOneSectorLess",
                       RootPhotos({"-F", "16", "-s", "4"}, 16384, 4, 9000), MoveRoot(-16)},
        TShiftedVolume{"Fat16RootOneSectorMore",
                       RootPhotos({"-F", "16", "-s", "8"}, 32768, 4, 9000), MoveRoot(16)},
        TShiftedVolume{"Fat16HalvedClustersWithFatRoom",
                       RootPhotos({"-F", "16", "-s", "64"}, 262144, 6, 16384),
                       [](auto& b) { b[13] = static_cast<Byte>(b[13] / 2); }},
        // The FAT grown by a sector moves the data area by two; the hidden sectors move nothing,
        // but a boot sector that differs from its backup is not trusted either.
        TShiftedVolume{"Fat32FatSizeDiffersFromBackup",
                       RootPhotos({"-F", "32", "-s", "1"}, 40000, 4, 9000),
                       [](auto& b) { b[36] = static_cast<Byte>(b[36] + 1); }},
        TShiftedVolume{"Fat32HiddenSectorsDifferFromBackup",
                       RootPhotos({"-F", "32", "-s", "1"}, 40000, 4, 9000),
                       [](auto& b) { b[28] = static_cast<Byte>(b[28] + 63); }},
        TShiftedVolume{"EmptyLookingFatOnZeros", PhotosBehindDeletedZeros,
                       [](auto& b) { PutWord(b, 14, 65535); }},
        // The data area moved by whole clusters, or clusters twice as large: each live photo's
        // first cluster then holds another photo's start, live or deleted (the photos behind
        // the last live one are deleted).
        TShiftedVolume{"SamplePhotosRootOneClusterMore", SamplePhotos, MoveRoot(128), true},
        TShiftedVolume{"Fat16Clusters16KiBRootOneClusterMore",
                       RootPhotos({"-F", "16", "-s", "32"}, 81920, 13, 16384, DeletedFrom(12, 13)),
                       MoveRoot(512)},
        TShiftedVolume{"Fat16Clusters32KiBRootTwoClustersMore",
                       RootPhotos({"-F", "16", "-s", "64"}, 163840, 13, 32768, DeletedFrom(11, 13)),
                       MoveRoot(2048)},
        TShiftedVolume{
            "Fat16Clusters64KiBRootOneClusterMore",
            RootPhotos({"-F", "16", "-s", "128"}, 327680, 13, 65536, DeletedFrom(12, 13)),
            MoveRoot(2048)},
        TShiftedVolume{"Fat16ClustersDoubled",
                       RootPhotos({"-F", "16", "-s", "32"}, 81920, 26, 16384, DeletedFrom(13, 26)),
                       [](auto& b) { b[13] = 64; }},
        TShiftedVolume{"Fat32ClustersDoubledWithTheBackup",
                       RootPhotos({"-F", "32", "-s", "2"}, 71680, 24, 1024, DeletedFrom(12, 24)),
                       ClustersOfBoth(4)},
        // The data area moved by four clusters (root entries 512 -> 768, one bit) over photos
        // of four clusters each: a shift by one or two clusters or sectors lands inside photos.
        TShiftedVolume{"Fat16RootFourClustersMoreOverPhotosOfFourClusters",
                       EqualLengthPhotos({"-F", "16", "-s", "4"}, 16384, 8, 2048, 4, {2, 7}),
                       MoveRoot(256)},
        // The same four clusters back (512 -> 256) behind a first file of another type.
        TShiftedVolume{"Fat16RootFourClustersLessBehindAFileOfAnotherType",
                       EqualLengthPhotos({"-F", "16", "-s", "4"}, 16384, 8, 2048, 4, {1}, {0}),
                       MoveRoot(-256)},
        // Eight clusters on (512 -> 1536, one bit) over photos of eight 4 KiB clusters.
        TShiftedVolume{"Fat16RootEightClustersMoreOverPhotosOfEightClusters",
                       EqualLengthPhotos({"-F", "16", "-s", "8"}, 32768, 8, 4096, 8, {3, 7}),
                       MoveRoot(1024)},
        // Four sectors on over photos of four 512-byte clusters on a FAT12 volume.
        TShiftedVolume{"Fat12RootFourSectorsMoreOverPhotosOfFourClusters",
                       EqualLengthPhotos({"-F", "12", "-s", "1"}, 1440, 10, 512, 4, {2, 9}),
                       MoveRoot(64)},
        // Clusters four times as large (1 -> 4 sectors) over one-cluster files: the live photos
        // 0, 1, 3 and 8 read as the photos 0, 4, 12 and 32; every other file is of another type
        // where a nearby geometry puts a live photo.
        TShiftedVolume{"Fat16ClustersFourTimesAsLarge",
                       EqualLengthPhotos({"-F", "16", "-s", "1"}, 16384, 33, 512, 1,
                                         AllBut(33, {0, 1, 3, 8}),
                                         AllBut(33, {0, 1, 3, 4, 8, 12, 32})),
                       [](auto& b) { b[13] = 4; }},
        // Sound, the 4th photo's size shows only under the data area moved on by one photo, so
        // the sound volume is refused as well.
        TShiftedVolume{"Fat16RootFourClustersMoreWithASizeShownOnlyThere", PhotosWithATrailedTwin,
                       MoveRoot(256), false, false},
        // Two fields: clusters twice as large and the root one (old) cluster larger read each
        // live photo where a copy of it lies, the deleted C05 and C13 among them; each field
        // alone is refused too. Sound, clusters of 8 sectors with the data area moved one
        // cluster of 4 sectors on read the same copies, so the sound card is refused as well.
        TShiftedVolume{"Fat16ClustersDoubledAndRootOneClusterMore", TwoFieldCard,
                       ClustersDoubledAndRootOneClusterMore, true, false},
        TShiftedVolume{"Fat16ClustersDoubledOfTheTwoFieldCard", TwoFieldCard, ClustersOf(8), true,
                       false},
        TShiftedVolume{"Fat16RootOneClusterMoreOfTheTwoFieldCard", TwoFieldCard, MoveRoot(64), true,
                       false}),

    [](const testing::TestParamInfo<TShiftedVolume>& row) { return row.param.Name; });

// Every start a file of a checked type may have passes; the look-alike one byte away does not.
TEST(ShredUnusedTest, LegalFileStarts) {
    struct TRow {
        const char* Name;
        const char* Ext;
        std::vector<Byte> Head;
        bool Legal;
    };
    const auto bytes = [](std::string_view text) {
        return std::vector<Byte>(text.begin(), text.end());
    };
    const std::vector<TRow> rows = {
        {"JpegApp1", "JPG", {0xFF, 0xD8, 0xFF, 0xE1, 0, 8}, true},
        {"JpegComment", "JPG", {0xFF, 0xD8, 0xFF, 0xFE, 0, 8}, true},
        {"JpegHuffmanTables", "JPG", {0xFF, 0xD8, 0xFF, 0xC4, 0, 8}, true},
        {"JpegQuantTables", "THM", {0xFF, 0xD8, 0xFF, 0xDB, 0, 8}, true},
        {"JpegRestartInterval", "JPG", {0xFF, 0xD8, 0xFF, 0xDD, 0, 4}, true},
        {"JpegFrameHeader", "JPG", {0xFF, 0xD8, 0xFF, 0xC0, 0, 17}, true},
        {"JpegProgressiveFrame", "JPG", {0xFF, 0xD8, 0xFF, 0xC2, 0, 17}, true},
        {"JpegFillThenComment", "JPG", {0xFF, 0xD8, 0xFF, 0xFF, 0xFE, 0, 8}, true},
        {"JpegNoMarker", "JPG", {0xFF, 0xD8, 0xFF, 0x00, 0, 8}, false},
        {"JpegScanFirst", "JPG", {0xFF, 0xD8, 0xFF, 0xDA, 0, 8}, false},
        {"JpegEndFirst", "JPG", {0xFF, 0xD8, 0xFF, 0xD9, 0, 8}, false},
        {"JpegReservedC8", "JPG", {0xFF, 0xD8, 0xFF, 0xC8, 0, 8}, false},
        {"JpegNoStartMarker", "JPG", {0xFF, 0xD9, 0xFF, 0xFE, 0, 8}, false},
        {"MovieWideAtom", "MOV", bytes(std::string_view("\0\0\0\x08wide\0\0\0\x10mdat", 16)), true},
        {"MovieFtyp", "MP4",
         bytes(std::string_view("\0\0\0\x18"
                                "ftypmp42",
                                12)),
         true},
        {"MovieLargeMdat", "QT ", bytes(std::string_view("\0\0\0\x01mdat", 8)), true},
        {"MovieUnknownAtom", "MOV", bytes(std::string_view("\0\0\0\x08wida", 8)), false},
        {"MovieAtomTooSmall", "3GP", bytes(std::string_view("\0\0\0\x04wide", 8)), false},
        {"OrfBigEndian", "ORF", bytes("MMOR\0\0\0\x08"), true},
        {"OrfOtherOrder", "ORF", bytes("MMRO\0\0\0\x08"), false},
        {"BigTiff", "TIF", bytes(std::string_view("II+\0\x08\0\0\0", 8)), true},
        {"TiffNoMagic", "TIF", bytes(std::string_view("II,\0\x08\0\0\0", 8)), false},
        {"UnknownType", "TXT", bytes("plain text"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(IsLegalFileStart(row.Ext, row.Head), row.Legal);
    }
}

// JPEGs that begin with a comment or with their Huffman tables (a copy of the file's own DHT
// segment after the start marker), and a QuickTime movie that begins with a wide atom.
std::vector<Byte> JpegStartingWith(Byte marker, Cardinal size, Byte seed) {
    const auto plain = test::MakeJpegBytes(size, seed);
    std::vector<Byte> segment;
    if (marker == 0xFE) {
        segment = {0xFF, 0xFE, 0x00, 0x08, 't', 'e', 's', 't', '.', '.'};
    } else {
        const Byte dht[] = {0xFF, 0xC4};
        const auto at = std::search(plain.begin(), plain.end(), std::begin(dht), std::end(dht));
        segment.assign(at, at + 2 + (at[2] << 8 | at[3]));
    }
    std::vector<Byte> jpeg(plain.begin(), plain.begin() + 2);
    jpeg.insert(jpeg.end(), segment.begin(), segment.end());
    jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
    jpeg.resize(size - 2); // the same size, with the end marker last
    jpeg.push_back(0xFF);
    jpeg.push_back(0xD9);
    return jpeg;
}

std::vector<Byte> WideMovie(Cardinal size) {
    std::vector<Byte> movie{0, 0, 0, 8, 'w', 'i', 'd', 'e'};
    const auto atom = [&movie](const char* type, Cardinal bytes) {
        const Byte head[] = {static_cast<Byte>(bytes >> 24), static_cast<Byte>(bytes >> 16),
                             static_cast<Byte>(bytes >> 8), static_cast<Byte>(bytes)};
        movie.insert(movie.end(), std::begin(head), std::end(head));
        movie.insert(movie.end(), type, type + 4);
        movie.resize(movie.size() + bytes - 8, 0x4D);
    };
    atom("mdat", size - 8 - 200);
    atom("moov", 200);
    return movie;
}

TEST(ShredUnusedTest, LegalStartsAreShreddedAndAFileThatBeginsOtherwiseIsNamed) {
    test::TScratchFolder folder;
    const auto image = folder.Root() / "volume.img";
    ASSERT_TRUE(test::MakeFatVolume(image, {"-F", "16", "-s", "4"}, 16384)) << "mkfs.fat";
    ASSERT_TRUE(test::MakeVolumeFolder(image, "::/DCIM")) << "mtools is needed";
    ASSERT_TRUE(test::CopyToVolume(image, JpegStartingWith(0xFE, 30000, 1), "::/DCIM/COM.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, JpegStartingWith(0xC4, 21000, 2), "::/DCIM/DHT.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, test::MakeJpegBytes(9000, 3), "::/DCIM/DEL.JPG"));
    ASSERT_TRUE(test::CopyToVolume(image, WideMovie(70001), "::/DCIM/WIDE.MOV"));
    ASSERT_TRUE(test::DeleteFromVolume(image, "::/DCIM/DEL.JPG"));
    const auto sound = test::FileDigest(image);
    const auto files = test::VolumeFiles(image);
    {
        test::TCheckVolumeMount mount(image);
        EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 0)
            << mount.Drive().ShredRefusal;
    }
    EXPECT_NE(test::FileDigest(image), sound) << "the deleted file's clusters are overwritten";
    EXPECT_TRUE(test::VolumeFiles(image) == files);

    auto bad = test::MakeJpegBytes(5000, 4);
    bad[3] = 0x00;
    ASSERT_TRUE(test::CopyToVolume(image, bad, "::/DCIM/BAD.JPG"));
    const auto before = test::FileDigest(image);
    test::TCheckVolumeMount mount(image);
    EXPECT_EQ(mount.Drive().ShredUnused(ShredMethodZero, nullptr), 3202);
    EXPECT_EQ(test::FileDigest(image), before);
    EXPECT_NE(mount.Drive().ShredRefusal.find("DCIM/BAD.JPG"), std::string::npos);
    EXPECT_NE(mount.Drive().ShredRefusal.find("FF D8 FF 00"), std::string::npos)
        << mount.Drive().ShredRefusal;
}

// Sample volumes, sound and damaged, each also with every boot sector damage: whatever the
// call returns, no file loses a byte. Volumes of 1 GiB are left out.
TEST(ShredUnusedSamples, NoFileChangesOnAnySampleVolume) {
    PIXMEND_REQUIRE_TESTDATA();
    std::vector<fs::path> samples = test::TestDataFiles("fat", {".xxd", ".fsck", ".img", ".gz"});
    const auto floppies = test::TestDataFiles("digicam", {".img"});
    samples.insert(samples.end(), floppies.begin(), floppies.end());
    if (samples.empty()) {
        GTEST_SKIP() << "no sample volumes";
    }
    // The sound volume is shredded last: a damage that was let through has shredded before.
    std::vector<TBootDamage> damages = BootDamages();
    damages.push_back({"None", [](auto&) {}});
    for (const auto& sample : samples) {
        test::TScratchFolder folder;
        const auto image = folder.Root() / "volume.img";
        if (sample.extension() == ".gz") {
            test::GunzipToFile(sample, image);
        } else if (sample.extension() == ".img") {
            fs::copy_file(sample, image);
        } else {
            test::ReadXxdFile(sample).SaveSparse(image);
        }
        if (fs::file_size(image) > (512u << 20)) {
            continue;
        }
        for (const auto& damage : damages) {
            SCOPED_TRACE(sample.string() + " " + damage.Name);
            ShredDamaged(image, damage);
        }
    }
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
