// Raw volume access: the drive table, geometry, handle reuse, chunked reads and safe writes.
#include "drive/DiskIO.h"
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"

#include <gtest/gtest.h>

namespace pixmend {
namespace {

using test::TTempTree;

// Exercises raw sector access through TDiskIO on ordinary files standing in for drives. Before
// each test, SetUp writes a 200-sector patterned image into a temporary tree and registers it as
// drive 5, so a test can read or write by drive number and compare the result with Image or with
// the file itself. Pattern adds the sector index to each byte because i * 7 alone repeats every
// 256 bytes and would make all sectors equal; with it, a read from the wrong sector of the image
// shows up.
std::vector<Byte> Pattern(std::size_t size) {
    std::vector<Byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>((i * 7 + i / 512) & 0xFF);
    }
    return bytes;
}

class DiskIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Device discovery looks under these roots, so the tests see the tree's fake devices and
        // not the machine's own.
        Disk.SetSystemRoots(Tree.Root() / "sys", Tree.Root() / "dev");
        Image = Pattern(200 * 512);
        ImagePath = Tree.File("vol.img", Image);
        ASSERT_TRUE(Disk.RegisterDrive(5, ImagePath));
    }

    // Declared before Disk, so it is destroyed after it.
    TTempTree Tree;
    TDiskIO Disk;
    std::vector<Byte> Image;
    std::filesystem::path ImagePath;
};

TEST_F(DiskIOTest, DriveTableAcceptsOnlyDriveNumbersAndPaths) {
    EXPECT_FALSE(Disk.RegisterDrive(0, ImagePath));
    EXPECT_FALSE(Disk.RegisterDrive(27, ImagePath));
    EXPECT_FALSE(Disk.RegisterDrive(3, ""));
    EXPECT_EQ(Disk.DrivePath(5), ImagePath);
    EXPECT_EQ(Disk.FindDrive(ImagePath), 5);
    Disk.UnregisterDrive(5);
    EXPECT_TRUE(Disk.DrivePath(5).empty());
    // 0 means "not found", which is why 0 cannot be registered as a drive number.
    EXPECT_EQ(Disk.FindDrive(ImagePath), 0);
}

TEST_F(DiskIOTest, ImageGeometryHasItsSizeIn512ByteSectors) {
    TDiskGeometry g;
    ASSERT_TRUE(Disk.GetDiskGeometry(5, g));
    EXPECT_EQ(g.BytesPerSector, 512u);
    EXPECT_EQ(g.TotalSectors, 200u);
    // The product must be exact: a geometry rounded to whole cylinders would lose or invent
    // sectors.
    EXPECT_EQ(g.Cylinders * g.Heads * g.SectorsPerTrack, 200u);
    EXPECT_EQ(g.DevType, 2);
    EXPECT_EQ(g.Removable, 1);
    EXPECT_FALSE(Disk.IsOpen()) << "the geometry query uses a handle of its own";
}

TEST_F(DiskIOTest, GeometryOfUnusableDriveFailsAndLeavesRecord) {
    Tree.Folder("folder");
    Disk.RegisterDrive(6, Tree.Root() / "folder");
    Disk.RegisterDrive(7, Tree.Root() / "missing.img");
    // In order: never registered, a folder, a missing file, and two numbers outside the table.
    for (const Byte drive : {Byte{4}, Byte{6}, Byte{7}, Byte{0}, Byte{30}}) {
        TDiskGeometry g;
        // A marker value; finding it again after the call shows the failed query wrote nothing
        // there.
        g.DevType = 9;
        EXPECT_FALSE(Disk.GetDiskGeometry(drive, g)) << int{drive};
        EXPECT_EQ(g.DevType, 9);
        std::vector<Byte> buf(512);
        EXPECT_FALSE(Disk.ReadSectors(drive, 0, 1, buf)) << int{drive};
        EXPECT_FALSE(Disk.DriveReady(drive)) << int{drive};
    }
    EXPECT_TRUE(Disk.DriveReady(5));
}

TEST_F(DiskIOTest, LongReadGoesInChunksAndGivesTheFileBytes) {
    // One sector more than a 128-sector (65536-byte) chunk, so the read needs a second chunk of a
    // single sector.
    std::vector<Byte> buf(129 * 512);
    ASSERT_TRUE(Disk.ReadSectors(5, 3, 129, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), Image.begin() + 3 * 512));
    EXPECT_EQ(Disk.SectorShift(), 9);
}

TEST_F(DiskIOTest, ShortSecondChunkFailsWithFirstChunkCopied) {
    // Sectors 100..228 of a 200-sector image: the first 128 sectors read, the rest is cut.
    std::vector<Byte> buf(129 * 512, 0xEE);
    // The request covers sectors 72 to 200. The first chunk ends at 199, the image's last sector,
    // so the second finds no data.
    EXPECT_FALSE(Disk.ReadSectors(5, 72, 129, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 65536, Image.begin() + 72 * 512));
    EXPECT_TRUE(std::all_of(buf.begin() + 65536, buf.end(), [](Byte b) { return b == 0xEE; }));
}

TEST_F(DiskIOTest, BufferShorterThanRequestIsRefused) {
    // 1023 bytes, one short of the two sectors asked for.
    std::vector<Byte> buf(2 * 512 - 1);
    EXPECT_FALSE(Disk.ReadSectors(5, 0, 2, buf));
    EXPECT_FALSE(Disk.WriteSectors(5, 0, 2, buf));
    EXPECT_EQ(test::ReadFileBytes(ImagePath), Image);
}

TEST_F(DiskIOTest, HandleIsReusedForReadsAndUpgradedForWrites) {
    std::vector<Byte> buf(512);
    ASSERT_TRUE(Disk.ReadSectors(5, 0, 1, buf));
    ASSERT_TRUE(Disk.ReadSectors(5, 1, 1, buf));
    EXPECT_EQ(Disk.OpenCount(), 1);
    EXPECT_TRUE(Disk.OpenForRead());

    const std::vector<Byte> sector(512, 0x5A);
    ASSERT_TRUE(Disk.WriteSectors(5, 10, 1, sector));
    EXPECT_EQ(Disk.OpenCount(), 2) << "a write closes the read handle";
    EXPECT_FALSE(Disk.OpenForRead());
    ASSERT_TRUE(Disk.ReadSectors(5, 10, 1, buf));
    EXPECT_EQ(Disk.OpenCount(), 2) << "a read reuses the write handle";
    EXPECT_EQ(buf, sector);

    Disk.CloseDisk();
    EXPECT_FALSE(Disk.IsOpen());
    EXPECT_EQ(Disk.OpenDrive(), 0);
    // Only bytes 5120 to 5631, sector 10, may differ from the original image.
    auto expected = Image;
    std::fill_n(expected.begin() + 10 * 512, 512, Byte{0x5A});
    EXPECT_EQ(test::ReadFileBytes(ImagePath), expected);
}

TEST_F(DiskIOTest, AnotherDriveReplacesTheHandle) {
    const auto other = Pattern(4 * 512);
    // Reversed because Pattern depends on position only: unreversed, sector 0 would equal that of
    // drive 5 and the final comparison could not tell the drives apart.
    Disk.RegisterDrive(6, Tree.File("other.img", std::vector<Byte>(other.rbegin(), other.rend())));
    std::vector<Byte> a(512);
    std::vector<Byte> b(512);
    ASSERT_TRUE(Disk.ReadSectors(5, 0, 1, a));
    ASSERT_TRUE(Disk.ReadSectors(6, 0, 1, b));
    EXPECT_EQ(Disk.OpenDrive(), 6);
    EXPECT_NE(a, b);
}

TEST_F(DiskIOTest, WritingNeverCreatesAFile) {
    const auto missing = Tree.Root() / "missing.img";
    Disk.RegisterDrive(7, missing);
    const std::vector<Byte> sector(512, 1);
    EXPECT_FALSE(Disk.WriteSectors(7, 0, 1, sector));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(Disk.WriteSectors(8, 0, 1, sector)) << "no path registered";
}

TEST_F(DiskIOTest, RemovableBlockDevicesJoinTheTableAtFreeNumbers) {
    // A fake sysfs: sdb removable with two partitions, sda fixed.
    Tree.File("sys/block/sda/removable", "0\n");
    Tree.File("sys/block/sdb/removable", "1\n");
    // Created before sdb1, yet sdb1 is expected at the lower number, so creation order must not
    // decide.
    Tree.File("sys/block/sdb/sdb2/partition", "2\n");
    Tree.File("sys/block/sdb/sdb1/partition", "1\n");
    // A subfolder without a partition file, which must not be counted as a partition.
    Tree.Folder("sys/block/sdb/queue");
    // Occupies number 1, so the three new entries, the disk and its two partitions, start at 2.
    Disk.RegisterDrive(1, Tree.Root() / "a.img");
    EXPECT_EQ(Disk.RegisterRemovableDevices(), 3);
    EXPECT_EQ(Disk.DrivePath(2), Tree.Root() / "dev/sdb");
    EXPECT_EQ(Disk.DrivePath(3), Tree.Root() / "dev/sdb1");
    EXPECT_EQ(Disk.DrivePath(4), Tree.Root() / "dev/sdb2");
    EXPECT_EQ(Disk.DrivePath(5), ImagePath);
    EXPECT_EQ(Disk.RegisterRemovableDevices(), 0) << "already registered";
}

} // namespace
} // namespace pixmend
