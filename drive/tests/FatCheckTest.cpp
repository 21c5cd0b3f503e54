// FAT consistency checks: copies compared, allocated clusters matched against the tree walk.
#include "drive/FATdrive.h"

#include "base/tests/support/TempTree.h"
#include "drive/tests/support/CheckVolumeBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace pixmend {
namespace {

using test::Name11;
using test::TCheckVolumeBuilder;
using test::TCheckVolumeLayout;
constexpr Cardinal Root = TCheckVolumeBuilder::Root;

// A small tree: two files in the root, a folder with a file, a deleted entry, a long-name
// record, the volume label and an empty file.
void AddTree(TCheckVolumeBuilder& v) {
    v.AddEntry(Root, "CHECKVOL   ", 0x08, 0, 0);
    v.AddFile(Root, Name11("README", "TXT"), 700);
    const Cardinal dcim = v.AddFolder(Root, Name11("DCIM", ""));
    v.AddEntry(dcim, "A\x00B\x00C\x00D\x00E\x00F\x00", 0x0F, 0, 0); // long-name record
    // One byte more than three clusters, so the chain must have four and the last one holds a
    // single byte. On Fat16, with clusters of 1024 bytes, that is a file of 3073 bytes.
    v.AddFile(dcim, Name11("IMG_0001", "JPG"), v.BytesPerCluster() * 3 + 1);
    // Start cluster 999 lies past the end of every layout that AddTree fills here, so a walk that
    // did read this entry would report a fault on the consistent volumes too.
    v.AddEntry(dcim, "\xE5MG_0002JPG", 0x20, 999, 5000); // deleted: never looked at
    v.AddFile(dcim, Name11("EMPTY", "DAT"), 0);
    // A size that fills its cluster exactly needs one cluster. Rounding it up to two would make
    // the consistent cases fail.
    v.AddFile(Root, Name11("LAST", "BIN"), v.BytesPerCluster());
}

struct TCheckCase {
    std::string Name;
    TCheckVolumeLayout Layout;
    // Runs after AddTree and before the volume is mounted, so it can change entries, FAT and boot
    // sector alike. Null leaves the tree as it is.
    std::function<void(TCheckVolumeBuilder&)> Damage;
    // 0 stands for a consistent volume. In the cases below 3100 is a FAT that cannot be used, 3102
    // copies that differ, 3150 a cluster that is not free but never reached, 3151 a folder cluster
    // marked free, and 3152 a start or chain that does not fit its entry or is used twice.
    Integer Expected;
    Integer Printed = -1; // PrintFAT's code where it differs from ValidateFAT's
};

class FatCheckCases : public testing::TestWithParam<TCheckCase> {};

// Each row builds the same tree, damages it in one way and runs both checks on a single mount,
// ValidateFAT first. PrintFAT therefore also shows that the earlier check leaves the drive in a
// state that can be walked again.
TEST_P(FatCheckCases, ValidateFindsTheFault) {
    const auto& c = GetParam();
    TCheckVolumeBuilder v(c.Layout);
    AddTree(v);
    if (c.Damage) {
        c.Damage(v);
    }
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    TFATdrive& drive = mount.Drive();
    EXPECT_EQ(drive.ValidateFAT(), c.Expected);
    // FATRebuild must be empty after the check whatever code it returned, including the early
    // returns for a volume that does not mount.
    EXPECT_TRUE(drive.FATRebuild.empty());
    std::ostringstream report;
    EXPECT_EQ(drive.PrintFAT(report, false), c.Printed < 0 ? c.Expected : c.Printed)
        << report.str();
    // Code 3102 comes from the comparison itself, and the argument true leaves that comparison
    // out, so this one case has no code to expect here.
    if (c.Expected != 3102) {
        // Without the comparison of the copies the report still fails where the walk can.
        std::ostringstream unchecked;
        EXPECT_EQ(drive.PrintFAT(unchecked, true), c.Printed < 0 ? c.Expected : c.Printed);
    }
}

// The first number is the FAT width in bits, followed by bytes per sector and sectors per cluster:
// a cluster is 512 bytes on Fat12 and Fat32 but 1024 on Fat16, and the chain lengths in the cases
// depend on it. The fifth is the number of FAT copies, the seventh the number of clusters and the
// last the clusters of a FAT32 root folder.
const TCheckVolumeLayout Fat12{12, 512, 1, 1, 2, 64, 300, 1};
const TCheckVolumeLayout Fat16{16, 512, 2, 1, 2, 32, 300, 1};
const TCheckVolumeLayout Fat32{32, 512, 1, 4, 2, 0, 300, 3};
// With a single copy there is nothing to compare, and that must not count as a difference.
const TCheckVolumeLayout OneCopy{16, 512, 1, 1, 1, 16, 100, 1};

// Google Test finds this overload by argument-dependent lookup and prints the row's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const TCheckCase& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, FatCheckCases,
    testing::Values(TCheckCase{"ConsistentFat12", Fat12, nullptr, 0},
                    TCheckCase{"ConsistentFat16", Fat16, nullptr, 0},
                    TCheckCase{"Fat32RootOfThreeClusters", Fat32, nullptr, 0},
                    TCheckCase{"OneFatCopy", OneCopy, nullptr, 0},
                    TCheckCase{"CopiesDiffer", Fat16,
                               [](TCheckVolumeBuilder& v) { v.SetFatCopy(1, 250, 0x1234); }, 3102},
                    TCheckCase{"NoFat", Fat16,
                               [](TCheckVolumeBuilder& v) {
                                   // Offsets 22 and 23 of the boot sector hold the 16-bit sectors
                                   // per FAT, 36 to 39 the 32-bit value that is read when the
                                   // first is 0. Both have to be cleared to leave a volume without
                                   // a FAT.
                                   for (const std::size_t at : {22u, 23u, 36u, 37u, 38u, 39u}) {
                                       v.Bytes()[at] = 0;
                                   }
                               },
                               3100},
                    TCheckCase{"BootSectorThatDoesNotMount", Fat16,
                               [](TCheckVolumeBuilder& v) { v.Bytes()[13] = 0; }, 3100},
                    TCheckCase{"UnusedBadCluster", Fat16,
                               [](TCheckVolumeBuilder& v) { v.SetFat(290, v.BadCluster()); }, 3150},
                    TCheckCase{"LostChain", Fat32, [](TCheckVolumeBuilder& v) { v.Allocate(4); },
                               3150},
                    TCheckCase{"FolderClusterMarkedFree", Fat12,
                               [](TCheckVolumeBuilder& v) {
                                   const Cardinal dcim = v.AddFolder(Root, Name11("EXTRA", ""));
                                   // The folder's entry in the root still points at this cluster,
                                   // so only the FAT says that it is free.
                                   v.SetFat(dcim, 0);
                               },
                               3151},
                    TCheckCase{"ChainEndsBeforeTheSize", Fat16,
                               [](TCheckVolumeBuilder& v) {
                                   // 3000 bytes take three clusters of 1024. Ending the chain at
                                   // the second leaves 2048 bytes, 952 short of the size, while
                                   // the third cluster stays allocated.
                                   const auto c = v.AddFile(Root, Name11("SHORT", "JPG"), 3000);
                                   v.SetFat(c[1], v.EndOfChain());
                               },
                               3152,
                               // The report names the missing bytes and goes on; the cut-off
                               // cluster is allocated and never reached.
                               3150},
                    TCheckCase{"ChainLongerThanTheSize", Fat32,
                               [](TCheckVolumeBuilder& v) {
                                   // 1000 bytes take two clusters of 512; the third one linked
                                   // behind them is more than the size allows.
                                   const auto c = v.AddFile(Root, Name11("LONG", "JPG"), 1000);
                                   v.Chain({c[0], c[1], v.Allocate(1).front()});
                               },
                               3152},
                    TCheckCase{"SharedCluster", Fat16,
                               [](TCheckVolumeBuilder& v) {
                                   // 5000 bytes take five clusters of 1024, and the second entry
                                   // starts at the second of them. Its own size fits one cluster,
                                   // so the shared start is reached before any question of length.
                                   const auto c = v.AddFile(Root, Name11("ONE", "JPG"), 5000);
                                   v.AddEntry(Root, Name11("TWO", "JPG"), 0x20, c[1], 1024);
                               },
                               3152},
                    TCheckCase{"EmptyFileWithACluster", Fat12,
                               [](TCheckVolumeBuilder& v) {
                                   v.AddEntry(Root, Name11("ZERO", "JPG"), 0x20,
                                              v.Allocate(1).front(), 0);
                               },
                               3152},
                    TCheckCase{"FolderEnteredTwice", Fat16,
                               [](TCheckVolumeBuilder& v) {
                                   const Cardinal f = v.AddFolder(Root, Name11("ONCE", ""));
                                   v.AddEntry(Root, Name11("TWICE", ""), 0x10, f, 0);
                               },
                               3152},
                    TCheckCase{"FolderLoopsToItsParent", Fat32,
                               [](TCheckVolumeBuilder& v) {
                                   // The root of a FAT32 volume is an ordinary cluster chain, so
                                   // an entry can point back to it. A walk that did not remember
                                   // the clusters it has used would go round this loop for ever.
                                   const Cardinal f = v.AddFolder(Root, Name11("LOOP", ""));
                                   v.AddEntry(f, Name11("BACK", ""), 0x10, v.RootCluster(), 0);
                               },
                               3152},
                    TCheckCase{"FolderStartOutOfRange", Fat12,
                               [](TCheckVolumeBuilder& v) {
                                   v.AddEntry(Root, Name11("FAR", ""), 0x10, 5000, 0);
                               },
                               3152},
                    TCheckCase{"FileStartOutOfRange", Fat16,
                               [](TCheckVolumeBuilder& v) {
                                   // Data clusters are numbered from 2, so 1 is below the range,
                                   // where the folder case above is past its upper end.
                                   v.AddEntry(Root, Name11("FAR", "JPG"), 0x20, 1, 10);
                               },
                               3152}),
    [](const testing::TestParamInfo<TCheckCase>& row) { return row.param.Name; });

TEST(FatCheckTest, DirectorySectorsAreRecordedOnce) {
    TCheckVolumeBuilder v(Fat16);
    AddTree(v);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    TFATdrive& drive = mount.Drive();
    // Values left from an earlier scan. The check has to replace them: appending would give a
    // count of 4 and leave 77 in front.
    drive.DirSector = {77, 78};
    drive.NumDirSectFound = 2;
    ASSERT_EQ(drive.ValidateFAT(), 0);
    // The first root sector (it holds every root entry) and the first sector of DCIM's cluster.
    const Cardinal root = drive.FirstRootDirSecNum;
    // README takes cluster 2, so DCIM is cluster 3. The data area begins with cluster 2 and a
    // cluster has two sectors, which puts DCIM two sectors after the first data sector. Its second
    // sector is not recorded.
    const Cardinal dcim = drive.FirstDataSector + (3 - 2) * 2;
    ASSERT_EQ(drive.NumDirSectFound, 2);
    EXPECT_EQ(drive.DirSector[0], root);
    EXPECT_EQ(drive.DirSector[1], dcim);
}

TEST(FatCheckTest, DeepFolderTreeIsWalkedWithoutRecursion) {
    // 20,000 folders each inside the one before: a walk by nested calls would need a deep stack.
    const Cardinal depth = 20000;
    // Each folder takes one cluster and the file one more, so depth + 10 clusters are enough.
    TCheckVolumeBuilder v({16, 512, 1, 1, 1, 16, depth + 10, 1});
    Cardinal folder = Root;
    for (Cardinal i = 0; i < depth; ++i) {
        folder = v.AddFolder(folder, Name11("D", ""));
    }
    v.AddFile(folder, Name11("DEEP", "JPG"), 100);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ValidateFAT(), 0);
    std::ostringstream report;
    EXPECT_EQ(mount.Drive().PrintFAT(report, true), 0);
    std::string path = "E:";
    for (Cardinal i = 0; i < depth; ++i) {
        path += "\\D";
    }
    // The folders occupy clusters 2 to depth + 1, which leaves depth + 2 = 20002 for the file. The
    // report has no line for the folders themselves; they appear only in the path.
    EXPECT_EQ(report.str(),
              path + "\\DEEP.JPG, 100 bytes\n" + std::to_string(depth + 2) + ", EOF\n\n");
}

TEST(FatCheckTest, HostileVolumesGiveACodeAndNeverCrash) {
    const std::vector<TCheckVolumeLayout> layouts = {Fat12, Fat16, Fat32};
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(20261217);
    for (const auto& layout : layouts) {
        TCheckVolumeBuilder base(layout);
        AddTree(base);
        // The damage is kept to the bytes before cluster 12: boot sector, FAT copies, root folder
        // and the first clusters. Changes further back would hit clusters the tree does not use.
        const auto metadataEnd = static_cast<std::size_t>(base.ClusterOffset(12));
        for (int round = 0; round < 60; ++round) {
            // Each round starts from an undamaged copy, so that changes do not add up.
            TCheckVolumeBuilder v = base;
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) {
                v.Bytes()[random() % metadataEnd] = static_cast<Byte>(random());
            }
            // Sectors of 0 or 16 bytes: a failed mount, and no whole record in a sector.
            if (round < 2) {
                v.Bytes()[11] = static_cast<Byte>(round * 16);
                v.Bytes()[12] = 0;
            }
            test::TTempTree tree;
            test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
            const Integer validated = mount.Drive().ValidateFAT();
            // The new bytes may equal the old ones or hit file contents, so 0 is a valid result.
            // Mounting is not asserted, because a boot sector that does not mount has a code of
            // its own.
            EXPECT_TRUE(validated == 0 || (validated >= 3100 && validated <= 3152)) << validated;
            std::ostringstream report;
            const Integer printed = mount.Drive().PrintFAT(report, false);
            EXPECT_TRUE(printed == 0 || (printed >= 3100 && printed <= 3152)) << printed;
        }
    }
}

TEST(FatCheckTest, ChangeParmForcesTheClusterSize) {
    // A boot sector that claims 1,000,000 data sectors; the image holds only its first sectors.
    TCheckVolumeBuilder v({16, 512, 4, 1, 2, 16, 20, 1});
    v.ClaimTotalSectors(v.FirstDataSector() + 1000000);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    TFATdrive& drive = mount.Drive();
    ASSERT_TRUE(mount.Mounted());
    ASSERT_EQ(drive.TotDataSec, 1000000u);
    drive.FATRebuild.assign(10, 1);

    // The argument is a step, not a size: 4 selects 8 sectors per cluster and 8 selects 128,
    // doubling with each step. Here 1,000,000 / 8 gives 125,000 clusters.
    drive.ChangeParm(4);
    EXPECT_EQ(drive.BootSec.BPB_SecPerClus, 8);
    EXPECT_EQ(drive.BytePerClus, 4096);
    EXPECT_EQ(drive.CountOfClusters, 125000u);
    EXPECT_EQ(drive.FATtype, kFAT32);
    EXPECT_TRUE(drive.SkipDirScan);
    EXPECT_TRUE(drive.FATRebuild.empty());

    // Filled again so that a call with an invalid step would show if it cleared the table before
    // it checked its argument.
    drive.FATRebuild.assign(10, 1);
    drive.ChangeParm(9);
    drive.ChangeParm(-1);
    EXPECT_EQ(drive.CountOfClusters, 125000u);
    EXPECT_EQ(drive.FATRebuild.size(), 10u) << "an unknown size changes nothing";

    drive.ChangeParm(8);
    // 128 sectors of 512 bytes are 65536, which wraps to 0 in BytePerClus. Code that needs the
    // cluster size at this step has to compute it from the sector count.
    EXPECT_EQ(drive.BootSec.BPB_SecPerClus, 128);
    EXPECT_EQ(drive.BytePerClus, 0) << "64 KiB do not fit the 16-bit cluster size";

    // Step 0 brings back the volume's own 4 sectors per cluster, its FAT type and the folder scan.
    // The type does not follow from the count alone: 250,000 clusters are FAT16 here, while
    // 125,000 were FAT32 above.
    drive.ChangeParm(0);
    EXPECT_EQ(drive.BootSec.BPB_SecPerClus, 4);
    EXPECT_EQ(drive.CountOfClusters, 250000u);
    EXPECT_EQ(drive.FATtype, kFAT16);
    EXPECT_FALSE(drive.SkipDirScan);
}

} // namespace
} // namespace pixmend
