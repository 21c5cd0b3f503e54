// Devices: the read-ahead cache, its line measurement, device discovery and the drive list.
#include "drive/Devices.h"
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/FATdrive.h"
#include "drive/tests/support/FatImage.h"
#include "drive/tests/support/ImageVolume.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace pixmend {
namespace {

using test::TImageVolume;

// Each byte is sector * 31 + offset, modulo 256, so sector 3 starts with 93 and its neighbours
// with 62 and 124. A read from the wrong nearby sector therefore shows. The pattern repeats after
// 256 sectors.
std::vector<Byte> Numbered(Cardinal sectors) {
    std::vector<Byte> bytes(std::size_t{sectors} * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<Byte>((i / 512) * 31 + i % 512);
    }
    return bytes;
}

// The expected bytes of a read. The range is not checked, so first + count must stay within the
// image.
std::vector<Byte> Sectors(const std::vector<Byte>& image, Cardinal first, Cardinal count) {
    const auto from = image.begin() + static_cast<std::ptrdiff_t>(first) * 512;
    return {from, from + static_cast<std::ptrdiff_t>(count) * 512};
}

// tot is the sector count of the volume, which limits the read-ahead. A failed read marks the test
// as failed but still returns the buffer.
std::vector<Byte> Read(TDevice& dev, Integer lba, Word blocks, Cardinal tot) {
    std::vector<Byte> buf(std::size_t{blocks} * 512);
    EXPECT_TRUE(dev.ReadSecD(lba, blocks, buf, tot)) << lba;
    return buf;
}

// A tick source that lets exactly reads single-sector reads happen within the 100 ms.
TTickSource AllowReads(Cardinal reads) {
    // The counter is shared so that copies of the function go on with the same count. With reads =
    // 1, calls 0 and 1 return 0 and call 2 returns 100; call 0 is the start time.
    auto calls = std::make_shared<Cardinal>(0);
    return [calls, reads]() -> Int64 {
        const Cardinal call = (*calls)++;
        return call <= reads ? 0 : 100;
    };
}

class CacheLineSizeTest
    : public ::testing::TestWithParam<std::tuple<Cardinal, Cardinal, Cardinal>> {};

TEST_P(CacheLineSizeTest, IsTenTimesTheReadsOfOneTenthSecond) {
    const auto [sectors, reads, expected] = GetParam();
    TImageVolume vol(Numbered(sectors));
    // Turned on first, so that finding it off later shows that the measurement did it.
    vol.Device->UseCache(true);
    vol.Device->SetTickSource(AllowReads(reads));
    vol.Device->DetectCacheLineSize();
    EXPECT_EQ(vol.Device->cachesec, expected);
    if (sectors >= 2048) {
        EXPECT_FALSE(vol.Device->CacheInUse()) << "the measurement turns the cache off";
    }
}

// The rows with 2047 and 2048 sectors fix the size below which nothing is measured. 50 reads give
// 500 sectors, while 1000 reads would give 10,000 and are held to 4096. Without any read in time
// the result is still 1.
INSTANTIATE_TEST_SUITE_P(
    Devices, CacheLineSizeTest,
    ::testing::Values(std::make_tuple(2047u, 50u, 0u), std::make_tuple(2048u, 0u, 1u),
                      std::make_tuple(2048u, 1u, 1u), std::make_tuple(2048u, 50u, 500u),
                      std::make_tuple(2048u, 1000u, 4096u),
                      // More reads than the device has sectors start again at sector 0.
                      std::make_tuple(2048u, 5000u, 4096u)),
    [](const auto& row) {
        // Test names may hold only letters, digits and underscores and must differ within the
        // suite, so both varying inputs go into the name.
        return "sectors" + std::to_string(std::get<0>(row.param)) + "_reads" +
               std::to_string(std::get<1>(row.param));
    });

TEST(CacheLineSize, UnreadableDeviceGetsNoReadAhead) {
    TImageVolume vol(Numbered(2048));
    // The device object stays but its drive number no longer leads to an image, so reads fail
    // although the tick source would allow ten.
    vol.Disk.UnregisterDrive(vol.Device->drv);
    vol.Device->SetTickSource(AllowReads(10));
    vol.Device->DetectCacheLineSize();
    EXPECT_EQ(vol.Device->cachesec, 0u);
}

class ReadCacheTest : public ::testing::Test {
protected:
    ReadCacheTest() : Vol(Image) {
        Vol.Device->cachesec = 8;
        Vol.Device->UseCache(true);
    }
    TCacheLine& Line(int i) { return Vol.Cache->Lines[static_cast<std::size_t>(i)]; }

    // Must stand before Vol, which is built from it: members are initialised in the order of their
    // declaration.
    std::vector<Byte> Image = Numbered(64);
    TImageVolume Vol;
};

TEST_F(ReadCacheTest, CachedReadsGiveTheSameBytesAsDirectReads) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        const auto lba = static_cast<Cardinal>(rng() % 60);
        // Up to 9 sectors, one more than a line holds, so some requests must span lines. The
        // second limit keeps the request within the image: at sector 59 at most 5 sectors remain.
        const auto blocks = static_cast<Word>(1 + rng() % std::min<Cardinal>(9, 64 - lba));
        ASSERT_EQ(Read(*Vol.Device, static_cast<Integer>(lba), blocks, 64),
                  Sectors(Image, lba, blocks))
            << lba << "+" << blocks;
    }
    Vol.Device->UseCache(false);
    EXPECT_EQ(Read(*Vol.Device, 5, 3, 64), Sectors(Image, 5, 3));
}

TEST_F(ReadCacheTest, RequestAcrossLineEndIsServedFromTwoLines) {
    Read(*Vol.Device, 0, 1, 64);
    EXPECT_EQ(Line(0).Owner, Vol.Device.get());
    EXPECT_EQ(Line(0).LastLBA, 7u);
    EXPECT_EQ(Read(*Vol.Device, 5, 8, 64), Sectors(Image, 5, 8));
    EXPECT_EQ(Line(1).FirstLBA, 8u) << "3 sectors from the first line, 5 from a new one";
    EXPECT_EQ(Line(1).LastLBA, 15u);
}

TEST_F(ReadCacheTest, ReadAheadStopsAtTheVolumeEnd) {
    // A full line from sector 10 would run to 17, but the volume is said to have 12 sectors, so
    // the line ends at 11. Sector 12 then lies past that end: it is still read, as the image has
    // 64 sectors, but fills no line.
    EXPECT_EQ(Read(*Vol.Device, 10, 1, 12), Sectors(Image, 10, 1));
    EXPECT_EQ(Line(0).FirstLBA, 10u);
    EXPECT_EQ(Line(0).LastLBA, 11u);
    EXPECT_EQ(Read(*Vol.Device, 12, 1, 12), Sectors(Image, 12, 1)) << "read directly";
    EXPECT_EQ(Line(1).Owner, nullptr);
}

TEST_F(ReadCacheTest, RequestLargerThanALineIsFinishedDirectly) {
    // With lines of one sector, only sector 20 goes through the cache. Sectors 21 to 23 are read
    // directly, which is why the second line stays unowned.
    Vol.Device->cachesec = 1;
    EXPECT_EQ(Read(*Vol.Device, 20, 4, 64), Sectors(Image, 20, 4));
    EXPECT_EQ(Line(0).FirstLBA, 20u);
    EXPECT_EQ(Line(0).LastLBA, 20u);
    EXPECT_EQ(Line(1).Owner, nullptr);
}

TEST_F(ReadCacheTest, NegativeSectorAndShortBufferFail) {
    std::vector<Byte> buf(512);
    EXPECT_FALSE(Vol.Device->ReadSecD(-1, 1, buf, 64));
    // Two sectors need 1024 bytes and the buffer has 512.
    EXPECT_FALSE(Vol.Device->ReadSecD(0, 2, buf, 64));
}

TEST_F(ReadCacheTest, InvalidatedLinesAreRefilled) {
    Read(*Vol.Device, 0, 1, 64);
    auto changed = Image;
    // The first byte of sector 3, which was 93 (0x5D). The file changes behind the cache's back,
    // so the old byte can only come from the line filled by the read of sector 0.
    changed[3 * 512] = 0xAB;
    test::WriteFileBytes(Vol.ImagePath, changed);
    EXPECT_EQ(Read(*Vol.Device, 3, 1, 64), Sectors(Image, 3, 1)) << "served from the line";
    Vol.Device->InvalidateCache();
    EXPECT_EQ(Line(0).Owner, nullptr);
    EXPECT_EQ(Read(*Vol.Device, 3, 1, 64), Sectors(changed, 3, 1));
}

TEST_F(ReadCacheTest, CacheSwitchOffReadsDirectly) {
    // This is the switch of the shared cache; the device's own switch is still on from the
    // fixture. Either one being off is enough to bypass the lines.
    Vol.Cache->Enabled = false;
    Read(*Vol.Device, 0, 1, 64);
    EXPECT_EQ(Line(0).Owner, nullptr);
}

// Sectors that each carry their own number in their first four bytes.
std::vector<Byte> Stamped(Cardinal sectors) {
    std::vector<Byte> bytes(std::size_t{sectors} * 512);
    for (Cardinal s = 0; s < sectors; ++s) {
        const std::size_t at = std::size_t{s} * 512;
        for (std::size_t i = 0; i < 512; ++i) {
            // The number is stored low byte first: sector 300 (0x12C) starts with 2C 01 00 00.
            // Unlike the pattern of Numbered, this tells all 20,000 sectors apart.
            bytes[at + i] = static_cast<Byte>(i < 4 ? s >> (8 * i) : s * 7 + i);
        }
    }
    return bytes;
}

// A device that claims more sectors than it can read stands for a failing card: each read-ahead
// that crosses sector 20,000 fails part-way.
class ReadAheadPastTheEnd : public ::testing::TestWithParam<Cardinal> {};

TEST_P(ReadAheadPastTheEnd, NeverChangesWhatALineServes) {
    const auto image = Stamped(20000);
    TImageVolume vol(image);
    vol.Device->TotalSec = GetParam();
    vol.Device->cachesec = 4096;
    vol.Device->UseCache(true);
    // The first three reads fill sectors 0 to 12,287 in lines of 4096. A full line from 19,000
    // would run to 23,095, past the image's end. The volume size of 30,000 passed to Read does not
    // prevent that.
    for (const Integer lba : {0, 4096, 8192, 19000}) {
        EXPECT_EQ(Read(*vol.Device, lba, 1, 30000), Sectors(image, static_cast<Cardinal>(lba), 1));
    }
    for (const auto& line : vol.Cache->Lines) {
        if (line.Owner != nullptr) {
            EXPECT_LT(line.LastLBA, 20000u) << "a line holds only sectors the image has";
        }
    }
    // The three lines filled first, then the region of the read-ahead that crossed the end.
    for (const auto& [first, end] : {std::pair{0u, 12288u}, std::pair{19000u, 20000u}}) {
        for (Cardinal s = first; s < end; ++s) {
            // ASSERT stops at the first wrong sector instead of reporting thousands.
            ASSERT_EQ(Read(*vol.Device, static_cast<Integer>(s), 1, 30000), Sectors(image, s, 1))
                << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadAheadPastTheEnd, ::testing::Values(20000u, 30000u),
                         [](const auto& row) {
                             return row.param == 20000u ? std::string("DeviceOfTheImagesSize")
                                                        : std::string("DeviceClaimingMore");
                         });

TEST(ReadCache, FourthDeviceTakesTheLineOfLowestAge) {
    test::TTempTree tree;
    TDiskIO disk;
    TReadCache cache;
    // Declared after the disk and the cache, so the devices go first: their destructors still
    // reach into the cache to release their lines.
    std::vector<std::unique_ptr<TDevice>> devs;
    for (Byte n = 1; n <= 3; ++n) {
        disk.RegisterDrive(n, tree.File("d" + std::to_string(n) + ".img", Numbered(64)));
        auto dev = std::make_unique<TDevice>(disk, cache);
        dev->drv = n;
        dev->BytesPerSec = 512;
        dev->TotalSec = 64;
        dev->cachesec = 8;
        dev->UseCache(true);
        devs.push_back(std::move(dev));
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // All three devices read the same sector numbers, so a line must be matched by its owner
        // too, or the second device would be served the first one's bytes.
        Read(*devs[i], 0, 1, 64);
        EXPECT_EQ(cache.Lines[i].Owner, devs[i].get()) << "each fills a line of its own";
    }
    // Ages now 11, 13, 15: a new region of the first device replaces line 0.
    EXPECT_EQ(cache.Lines[0].Age, 11);
    EXPECT_EQ(cache.Lines[1].Age, 13);
    Read(*devs[0], 40, 1, 64);
    EXPECT_EQ(cache.Lines[0].FirstLBA, 40u);
    EXPECT_EQ(cache.Lines[1].Owner, devs[1].get());
    EXPECT_EQ(cache.Lines[2].Owner, devs[2].get());
    devs[1].reset();
    EXPECT_EQ(cache.Lines[1].Owner, nullptr) << "a freed device frees its lines";
}

// Device discovery over images in the drive table (never a real device).
class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Discovery looks below the temporary tree instead of the host's system folders. Of the
        // three drives registered here, one holds a FAT volume, one has no valid boot sector and
        // one names a file that does not exist.
        Disk.SetSystemRoots(Tree.Root() / "sys", Tree.Root() / "dev");
        test::TFatImage fat12({});
        Disk.RegisterDrive(5, Tree.File("fat12.img", fat12.Bytes));
        Disk.RegisterDrive(6, Tree.File("plain.img", Numbered(100)));
        Disk.RegisterDrive(7, Tree.Root() / "gone.img");
    }

    test::TTempTree Tree;
    TDiskIO Disk;
    TReadCache Cache;
};

TEST_F(DiscoveryTest, ListsFatVolumesWithNameAndSize) {
    TDeviceList list(Disk, Cache);
    list.DetectDevices();
    ASSERT_EQ(list.count(), 1);
    const TDevice& dev = list.GetDevice(0);
    EXPECT_EQ(dev.drv, 5);
    EXPECT_EQ(dev.driver, 1);
    EXPECT_EQ(dev.DevType, 2);
    EXPECT_EQ(dev.Attr & 1, 1);
    EXPECT_EQ(dev.TotalSec, 2880u);
    EXPECT_EQ(dev.BytesPerSec, 512);
    EXPECT_GT(dev.cachesec, 0u);
    // 2880 sectors of 512 bytes are 1440 KiB, or 1.40625 MiB, shown as 1.41. Drive number 5 gives
    // the fifth letter, E.
    EXPECT_EQ(dev.name, "Drive E (1.41MB)");
    const TDevInfo info = list.GetDeviceText(0);
    EXPECT_EQ(info.DevLetter, 'E');
    EXPECT_TRUE(info.DevReady);
    EXPECT_EQ(info.DevSize, 1440u);
    EXPECT_EQ(list.IndexOf(&dev), 0);
    EXPECT_EQ(list.IndexOf(nullptr), -1);
    EXPECT_THROW((void)list.GetDevice(1), ERangeError);
    EXPECT_THROW((void)list.GetDeviceText(-1), ERangeError);

    std::filesystem::remove(Tree.Root() / "fat12.img");
    // Readiness is found anew at each call, while the device keeps its place in the list.
    EXPECT_FALSE(list.GetDeviceText(0).DevReady);
}

TEST_F(DiscoveryTest, SizeInNameHasTwoDecimals) {
    // 1,953,792 KiB: a sparse image with only its boot sector written.
    const auto path = Tree.SparseFile("big.img", Int64{1953792} * 1024);
    const test::TFatImage head({});
    {
        // Opened for both reading and writing because writing alone would cut the sparse file to
        // nothing. Only the boot sector is filled in; 1,953,792 / 1024 is exactly 1908, so the
        // name must keep its two zeros.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(head.Bytes.data()), 512);
    }
    // Takes the place of the small image under number 5, so one device is still expected.
    Disk.RegisterDrive(5, path);
    TDeviceList list(Disk, Cache);
    list.DetectDevices();
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.GetDevice(0).name, "Drive E (1908.00MB)");
}

TEST_F(DiscoveryTest, DriveListMountsEachDeviceAndKeepsFailedMounts) {
    test::TFatImage broken({});
    broken.Bytes[11] = 0; // no bytes per sector
    broken.Bytes[12] = 0;
    Disk.RegisterDrive(8, Tree.File("broken.img", broken.Bytes));
    TDeviceList devices(Disk, Cache);
    devices.DetectDevices();
    // The broken volume still counts as a device; its fault shows only when it is mounted.
    ASSERT_EQ(devices.count(), 2);
    TDriveList drives;
    for (Integer i = 0; i < devices.count(); ++i) {
        drives.DetectDrives(devices.GetDevice(i));
    }
    ASSERT_EQ(drives.count(), 2);
    auto& good = dynamic_cast<TFATdrive&>(drives.GetDrive(0));
    EXPECT_EQ(good.FATtype, kFAT12);
    // The volume label keeps its padding to 11 characters.
    EXPECT_EQ(good.name, "PIXMEND    ");
    EXPECT_EQ(good.PartSectors, 2880u);
    EXPECT_EQ(devices.IndexOf(good.dev), 0);
    auto& bad = dynamic_cast<TFATdrive&>(drives.GetDrive(1));
    EXPECT_EQ(bad.FATtype, kFATUnknown);
    EXPECT_TRUE(bad.name.empty());
    EXPECT_EQ(devices.IndexOf(bad.dev), 1);
    EXPECT_THROW((void)drives.GetDrive(2), ERangeError);

    // A device whose first sector no longer reads gets no drive.
    Disk.UnregisterDrive(5);
    // DetectDrives adds to the list, so the earlier drives must go before the count can show that
    // nothing was added. A failed mount keeps a drive, an unreadable first sector does not.
    drives.clear();
    drives.DetectDrives(devices.GetDevice(0));
    EXPECT_EQ(drives.count(), 0);
}

} // namespace
} // namespace pixmend
