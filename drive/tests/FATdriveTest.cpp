// The FAT volume layer over generated images: mount, FAT type, FAT entries, directory walks.
#include "drive/FATdrive.h"
#include "drive/tests/support/FatImage.h"
#include "drive/tests/support/ImageVolume.h"

#include <gtest/gtest.h>

#include <random>

namespace pixmend {
namespace {

using test::ShortEntry;
using test::TFatImage;
using test::TFatImageSpec;
using test::TImageVolume;

// For 12 bits the defaults of TFatImageSpec stay in force. The 16-bit volume has just under 10,000
// clusters (40000 / 4, less the system areas), which is FAT16 by count as well as by label. FAT32
// gets no root entries because its root is a cluster chain.
TFatImageSpec Spec(int bits) {
    TFatImageSpec s;
    s.FatBits = bits;
    if (bits == 16) {
        s.TotalSectors = 40000;
        s.SecPerClus = 4;
        s.RootEntries = 512;
    } else if (bits == 32) {
        s.TotalSectors = 5000; // labelled FAT32: the label wins over the small count
        s.Reserved = 32;
        s.RootEntries = 0;
    }
    return s;
}

// The 8.3 names FindNextEntry gives for a directory (cluster 0: the fixed root area).
std::vector<std::string> List(TFATdrive& d, Cardinal cluster, Cardinal sector) {
    std::vector<std::string> names;
    Word recno = 0;
    TDirEntry e;
    std::string name;
    // cluster and sector are by-value parameters that FindNextEntry moves on. The FAT is not
    // consulted here, so a folder is listed for one cluster only. The limit of 100 names keeps
    // damaged directories from filling the list.
    while (names.size() < 100 && d.FindNextEntry(cluster, sector, recno, e, name)) {
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> ListRoot(TFATdrive& d) {
    // For the fixed root the sector is counted from the start of the volume, while for a cluster
    // it is counted from the cluster's first sector, hence the 0.
    return d.FATtype == kFAT32 ? List(d, d.RootClus, 0) : List(d, 0, d.FirstRootDirSecNum);
}

// A volume with a three-cluster file behind a long name, a subdirectory holding a file and a
// deleted entry, all in the first clusters.
TFatImage Populated(int bits) {
    TFatImage img(Spec(bits));
    const Cardinal root = img.RootSector();
    Cardinal i = 0;
    // The long-name records must stand directly before their short entry, so i runs on. The 19
    // characters take two records of 13, which puts the short entry at index 2 and DCIM at 3.
    for (const auto& r : test::LongNameRecords("holiday picture.jpg", "HOLIDA~1JPG")) {
        img.PutRecord(root, i++, r);
    }
    img.PutEntry(root, i++, ShortEntry("HOLIDA~1JPG", 0x20, 5, 1200));
    img.PutEntry(root, i++, ShortEntry("DCIM       ", 0x10, 7, 0));
    // The chain skips 7 and 8 on purpose: following the FAT from 6 leads to 9, whereas going by
    // number leads to 7. Cluster 8 stays free, so its FAT entry reads 0.
    img.Chain({5, 6, 9});
    img.Chain({7});
    // Each cluster gets its own fill byte, so a test can tell from the first byte of a sector
    // which cluster it came from.
    img.FillCluster(5, 0x11);
    img.FillCluster(6, 0x22);
    img.FillCluster(9, 0x33);
    const Cardinal sub = img.ClusterSector(7);
    img.PutEntry(sub, 0, ShortEntry(".", 0x10, 7, 0));
    // A parent of 0 is how FAT writes "the root" in a ".." entry, even on FAT32.
    img.PutEntry(sub, 1, ShortEntry("..", 0x10, 0, 0));
    img.PutEntry(sub, 2, ShortEntry("IMG_0001JPG", 0x20, 10, 100));
    // The deleted record keeps its size and first cluster, and only the first name byte is
    // overwritten. Cluster 11 gets no chain, as the FAT entries of a deleted file are freed.
    TDirEntry gone = ShortEntry("IMG_0002JPG", 0x20, 11, 100);
    gone.DIR_Name[0] = 0xE5;
    img.PutEntry(sub, 3, gone);
    img.Chain({10});
    return img;
}

class MountTest : public ::testing::TestWithParam<int> {};

TEST_P(MountTest, MountsAndWalksEachFatType) {
    const TFatImage img = Populated(GetParam());
    TImageVolume vol(img.Bytes);
    ASSERT_TRUE(vol.Mount());
    TFATdrive& d = vol.Drive;
    EXPECT_EQ(d.FATtype, GetParam() == 12 ? kFAT12 : GetParam() == 16 ? kFAT16 : kFAT32);
    EXPECT_EQ(d.name, "PIXMEND    ");
    // The expected geometry comes from the image builder, so the mount's own calculation is
    // checked against a second one.
    EXPECT_EQ(d.FATsz, img.FATsz);
    EXPECT_EQ(d.FirstDataSector, img.FirstDataSector);
    EXPECT_EQ(d.CountOfClusters, img.CountOfClusters);
    EXPECT_EQ(d.TotSec, img.Spec.TotalSectors);
    EXPECT_EQ(d.FirstRootDirSecNum, img.RootSector());
    EXPECT_EQ(d.RootClus, img.RootClus);
    EXPECT_EQ(d.BytePerClus, 512 * img.Spec.SecPerClus);
    EXPECT_EQ(d.condition & 4, 0) << "clusters in use among the first ones";

    EXPECT_EQ(d.GetFAT(5, 0), 6u);
    EXPECT_EQ(d.GetFAT(6, 1), 9u) << "second FAT copy";
    EXPECT_TRUE(d.IsEOF(d.GetFAT(9, 0)));
    EXPECT_EQ(d.GetFAT(8, 0), 0u);
    EXPECT_EQ(d.Sec2Cluster(d.Cluster2Sec(9)), 9u);

    EXPECT_EQ(ListRoot(d), (std::vector<std::string>{"HOLIDA~1.JPG", "DCIM"}));
    // The deleted file is listed too. Its first byte 0xE5 is the letter å in Latin-1 and comes out
    // as the two UTF-8 bytes C3 A5.
    EXPECT_EQ(List(d, 7, 0),
              (std::vector<std::string>{".", "..", "IMG_0001.JPG", "\xC3\xA5MG_0002.JPG"}));

    // Data sectors run through a cluster, then on to the cluster with the next number.
    Cardinal cluster = 5;
    Cardinal sector = 0;
    Word clussec = 0;
    std::vector<Byte> buf(512);
    std::vector<Byte> firsts;
    // Twice the cluster size in sectors reads exactly clusters 5 and 6.
    for (Cardinal n = 0; n < 2u * img.Spec.SecPerClus; ++n) {
        ASSERT_TRUE(d.ReadDataSec(cluster, sector, clussec, buf));
        firsts.push_back(buf[0]);
    }
    EXPECT_EQ(firsts.front(), 0x11);
    EXPECT_EQ(firsts.back(), 0x22);
    // The position moves on only when the next sector is asked for; after the last sector of
    // cluster 6 it still says 6, not 7.
    EXPECT_EQ(cluster, 6u);
}

INSTANTIATE_TEST_SUITE_P(FATdrive, MountTest, ::testing::Values(12, 16, 32),
                         [](const auto& row) { return "FAT" + std::to_string(row.param); });

TEST(FATdrive, FreshVolumeGetsConditionBit) {
    for (const int bits : {12, 16, 32}) {
        TImageVolume vol(TFatImage(Spec(bits)).Bytes);
        ASSERT_TRUE(vol.Mount());
        EXPECT_EQ(vol.Drive.condition & 4, 4) << bits << ": only the root's chain is in use";
    }
}

// A boot sector with no type text, 1 reserved sector, one FAT of one sector and no root area,
// so the data area starts at sector 2.
TBootSec32 Counted(Cardinal clusters) {
    // Sector 0 is the boot sector and sector 1 the FAT, so with one sector per cluster a total of
    // 2 + clusters gives exactly the wanted count. The single FAT sector is too small for the
    // larger counts, which does not matter as no FAT is read.
    TBootSec32 b;
    b.BPB_BytesPSec = 512;
    b.BPB_SecPerClus = 1;
    b.BPB_RsvdSecCnt = 1;
    b.BPB_NumFATs = 1;
    b.BPB_FATsz16 = 1;
    b.BPB_TotSec32 = 2 + clusters;
    return b;
}

TEST(FATdrive, FatTypeFollowsTextThenClusterCount) {
    struct Row {
        Cardinal Clusters;
        const char* Text;
        Byte Type;
    };
    // The first four rows sit on both sides of the limits: 4086 is still FAT12 and 4087 FAT16,
    // 65526 still FAT16 and 65527 FAT32. The next two show a full type text overruling the count.
    // In the last row the text lacks its padding spaces, is not recognised, and 3000 clusters give
    // FAT12.
    const std::vector<Row> rows = {{4086, nullptr, kFAT12},    {4087, nullptr, kFAT16},
                                   {65526, nullptr, kFAT16},   {65527, nullptr, kFAT32},
                                   {3000, "FAT16   ", kFAT16}, {70000, "FAT12   ", kFAT12},
                                   {3000, "FAT16", kFAT12}};
    for (const auto& r : rows) {
        TBootSec32 b = Counted(r.Clusters);
        if (r.Text != nullptr) {
            // Bytes 54..61 are the FAT12/16 type text (inside the FAT32 reserved field); a
            // shorter text is followed by zero bytes.
            std::string text(r.Text);
            text.resize(8, '\0');
            // BPB_Reserved starts at byte 52 of the boot sector, so offset 2 is byte 54.
            std::copy(text.begin(), text.end(), b.BPB_Reserved.begin() + 2);
        }
        TFATdrive d;
        ASSERT_TRUE(d.CalcDriveInfo(b));
        EXPECT_EQ(d.CountOfClusters, r.Clusters);
        EXPECT_EQ(d.FATtype, r.Type) << r.Clusters;
    }
}

TEST(FATdrive, ImpossibleBootSectorsFailTheMount) {
    struct Row {
        const char* Name;
        std::function<void(std::vector<Byte>&)> Damage;
    };
    // The fields are little-endian: bytes 11 and 12 hold the sector size, so 0x20 in byte 12 means
    // 8192 and 4 means 1024. Byte 13 is sectors per cluster, 19 and 20 the 16-bit sector total, 22
    // and 23 the FAT size, here 65,535 sectors.
    const std::vector<Row> rows = {
        {"NoBytesPerSector", [](auto& b) { b[11] = b[12] = 0; }},
        {"NoSectorsPerCluster", [](auto& b) { b[13] = 0; }},
        {"SectorsOf8192Bytes", [](auto& b) { b[11] = 0, b[12] = 0x20; }},
        {"FatPastTheEnd", [](auto& b) { b[22] = 0xFF, b[23] = 0xFF; }},
        {"NoSectors", [](auto& b) { b[19] = b[20] = 0; }},
        {"SectorsOf1024BytesOnADeviceOf512", [](auto& b) { b[11] = 0, b[12] = 4; }},
    };
    for (const auto& r : rows) {
        TFatImage img(Spec(12));
        r.Damage(img.Bytes);
        TImageVolume vol(img.Bytes);
        vol.Drive.condition = 0;
        EXPECT_FALSE(vol.Mount()) << r.Name;
        TFATdrive& d = vol.Drive;
        // A failed mount must leave an empty volume behind, so that later calls find nothing
        // instead of working with half-read geometry. With the type unknown, ListRoot takes the
        // fixed-root way.
        EXPECT_EQ(d.FATtype, kFATUnknown) << r.Name;
        EXPECT_TRUE(d.name.empty()) << r.Name;
        EXPECT_EQ(d.CountOfClusters, 0u) << r.Name;
        EXPECT_EQ(d.GetFAT(2, 0), 0u) << r.Name;
        EXPECT_TRUE(ListRoot(d).empty()) << r.Name;
    }
}

TEST(FATdrive, Fat12EntryAcrossASectorBoundary) {
    TFatImage img(Spec(12));
    // Entry 341 starts at byte 511 of the first FAT sector (341 + 341 / 2) and ends in the next.
    img.SetFat(340, 0x123);
    // Entries 340 and 341 share byte 511: the low half belongs to 340, the high half to 341, whose
    // other eight bits are byte 512. The three values have no digit in common, so a mixed-up half
    // shows.
    img.SetFat(341, 0xABC);
    img.SetFat(342, 0x456);
    TImageVolume vol(img.Bytes);
    ASSERT_TRUE(vol.Mount());
    EXPECT_EQ(vol.Drive.GetFAT(341, 0), 0xABCu);
    EXPECT_EQ(vol.Drive.FFATSec, 1u) << "the first sector stays in hand";
    // Entry 340 lies wholly in the first FAT sector. Reading it right after the split entry shows
    // that the buffer still holds the sector FFATSec names.
    EXPECT_EQ(vol.Drive.GetFAT(340, 0), 0x123u);
    EXPECT_EQ(vol.Drive.GetFAT(342, 0), 0x456u);
    EXPECT_EQ(vol.Drive.GetFAT(341, 1), 0xABCu);
}

TEST(FATdrive, ClusterNumbersOutsideTheVolumeGiveNothing) {
    TImageVolume vol(Populated(16).Bytes);
    ASSERT_TRUE(vol.Mount());
    TFATdrive& d = vol.Drive;
    // Sector 0 is the boot sector and never part of a FAT, so the field still being 0 afterwards
    // shows that the numbers were refused before a read.
    d.FFATSec = 0;
    EXPECT_EQ(d.GetFAT(1, 0), 0u);
    // Clusters are numbered from 2, so CountOfClusters + 1 is the last one and this is the first
    // outside. The largest 32-bit value would wrap round if an offset were added before the range
    // check.
    EXPECT_EQ(d.GetFAT(d.CountOfClusters + 2, 0), 0u);
    EXPECT_EQ(d.GetFAT(0xFFFFFFFF, 0), 0u);
    EXPECT_EQ(d.FFATSec, 0u) << "no sector was read";
    EXPECT_EQ(d.GetFAT(2, 200), 0u) << "a FAT copy past the volume";

    std::vector<Byte> buf(512);
    std::array<Byte, 32> rec{};
    for (const Cardinal bad : {d.CountOfClusters + 2, 0xFFFFFFFFu}) {
        Cardinal cluster = bad;
        Cardinal sector = 0;
        Word n = 0;
        EXPECT_FALSE(d.ReadDataSec(cluster, sector, n, buf));
        EXPECT_FALSE(d.GetNextRecord(cluster, sector, n, rec));
        EXPECT_TRUE(List(d, bad, 0).empty());
    }
    // The last cluster reads; walking on from it leaves the volume and stops.
    Cardinal cluster = d.CountOfClusters + 1;
    Cardinal sector = 0;
    Word clussec = 0;
    int reads = 0;
    while (reads < 100 && d.ReadDataSec(cluster, sector, clussec, buf)) {
        ++reads;
    }
    // A cluster of this volume has four sectors, and all of them must be readable. Staying below
    // 100 shows that the walk ended by itself and not through the loop's limit.
    EXPECT_GE(reads, 4);
    EXPECT_LT(reads, 100);
    EXPECT_FALSE(d.ReadDataSec(cluster, sector, clussec, std::span<Byte>(buf).first(100)));
}

TEST(FATdrive, ClustersOf64KiBHoldAllTheirDirectoryRecords) {
    TFatImageSpec s = Spec(16);
    s.SecPerClus = 128;
    s.TotalSectors = 128 * 24 + 100;
    TFatImage img(s);
    img.PutEntry(img.ClusterSector(3), 0, ShortEntry("FILE    TXT", 0x20, 0, 0));
    // 128 sectors of 512 bytes make 65,536 bytes, or 2048 records of 32 bytes, so 2047 is the last
    // index.
    img.PutEntry(img.ClusterSector(3), 2047, ShortEntry("LAST    TXT", 0x20, 0, 0));
    TImageVolume vol(img.Bytes);
    ASSERT_TRUE(vol.Mount());
    EXPECT_EQ(vol.Drive.BytePerClus, 0) << "the 16-bit field cannot hold 65,536";
    // Record 1 is all zero and ends the listing, so the entry at 2047 does not appear.
    EXPECT_EQ(List(vol.Drive, 3, 0), std::vector<std::string>{"FILE.TXT"});
    Cardinal cluster = 3;
    Cardinal sector = 0;
    // Starting at the last record gets there without passing the end marker. The limit has to come
    // from the sectors per cluster, since BytePerClus reads 0 here.
    Word recno = 2047;
    std::array<Byte, 32> rec{};
    ASSERT_TRUE(vol.Drive.GetNextRecord(cluster, sector, recno, rec));
    EXPECT_EQ(std::string(rec.begin(), rec.begin() + 4), "LAST");
    EXPECT_FALSE(vol.Drive.GetNextRecord(cluster, sector, recno, rec)) << "the cluster's end";
}

TEST(FATdrive, FixedRootWalkMovesOnToTheNextSector) {
    TFatImage img(Spec(12));
    const Cardinal root = img.RootSector();
    for (Cardinal i = 0; i < 20; ++i) {
        // Four characters, four spaces and "TXT" fill the 11-byte name field exactly. The numbers
        // start at 100 to keep every name the same length.
        img.PutEntry(root, i, ShortEntry("F" + std::to_string(100 + i) + "    TXT", 0x20, 0, 0));
    }
    TImageVolume vol(img.Bytes);
    ASSERT_TRUE(vol.Mount());
    const auto names = ListRoot(vol.Drive);
    ASSERT_EQ(names.size(), 20u) << "16 records of the first sector, 4 of the second";
    EXPECT_EQ(names.back(), "F119.TXT");
}

TEST(FATdrive, ListsOwnLists) {
    TFATdrive d;
    EXPECT_TRUE(d.SListLostImage.Add("B"));
    EXPECT_TRUE(d.SListLostImage.Add("A"));
    EXPECT_FALSE(d.SListLostImage.Add("B")) << "duplicates are ignored";
    // The list keeps itself sorted: "A" was added second but comes first and moves "B" to index 1.
    EXPECT_EQ(d.SListLostImage.Strings(0), "A");
    EXPECT_EQ(d.SListLostImage.IndexOf("B"), 1);
    EXPECT_THROW((void)d.SListLostImage.Strings(2), ERangeError);
    d.SListLostFile.Add("X");
    d.FATRebuild.assign(10, 1);
    d.FreeMemory();
    EXPECT_EQ(d.SListLostImage.Count(), 0);
    EXPECT_EQ(d.SListLostFile.Count(), 0);
    EXPECT_TRUE(d.FATRebuild.empty());
    std::vector<Byte> buf(512);
    EXPECT_FALSE(d.ReadSec(0, 1, buf)) << "no device";
    EXPECT_FALSE(d.MountDrive());
    // A volume that was never mounted has no sectors per cluster to divide by; the caller gets an
    // exception instead of an undefined integer division.
    EXPECT_THROW((void)d.Sec2Cluster(10), EDivByZero);
}

// Random damage in the boot sector, the FATs and the directories never crashes the layer.
TEST(FATdrive, DamagedVolumesNeverCrash) {
    // The fixed seed repeats the same damage in every run, so a crash can be reproduced.
    std::mt19937 rng(2024);
    for (const int bits : {12, 16, 32}) {
        const TFatImage clean = Populated(bits);
        // Damage stays within the system areas and the first 12 data sectors, where a changed byte
        // can affect the walks below.
        const std::size_t hot = std::size_t{clean.FirstDataSector + 12} * 512;
        for (int round = 0; round < 40; ++round) {
            auto bytes = clean.Bytes;
            const int hits = 1 + static_cast<int>(rng() % 12);
            for (int h = 0; h < hits; ++h) {
                // Every third round aims all its hits at the first 90 bytes, the boot sector's
                // parameters; spread over the whole range they would rarely be struck.
                const std::size_t pos = round % 3 == 0 ? rng() % 90 : rng() % hot;
                bytes[pos] = static_cast<Byte>(rng());
            }
            TImageVolume vol(bytes);
            // Refusing a damaged volume is a valid outcome. One that still mounts has to survive
            // the calls below, whose results are not checked.
            if (!vol.Mount()) {
                continue;
            }
            TFATdrive& d = vol.Drive;
            for (Cardinal n = 0; n < 40; ++n) {
                (void)d.GetFAT(n, static_cast<Byte>(n % 3));
            }
            (void)ListRoot(d);
            // These numbers take in file contents and free clusters as well as the folder, so
            // arbitrary bytes are also read as directory records.
            for (Cardinal c = 2; c < 12; ++c) {
                (void)List(d, c, 0);
            }
        }
    }
}

} // namespace
} // namespace pixmend
