// The lost-file scan over FAT volumes built in code: what it finds in free
// clusters and over the whole volume, names, sizes and chains, directory names,
// progress and stop requests, and volumes with damaged fields.
#include "drive/LostScan.h"
#include "base/tests/support/TestData.h"
#include "drive/DiskfsSignatures.h"
#include "drive/LostChains.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/FatTools.h"
#include "drive/tests/support/FormatBuilders.h"
#include "drive/tests/support/LostVolume.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace pixmend {
namespace {

using test::ClusterRun;
using test::MakeJpegBytes;
using test::TFatImageBuilder;
using test::TLostVolume;

std::string Name(const TImageInfo& info) {
    return ImageFileNameText(info.FileName);
}

std::vector<Cardinal> Chain(const TFATdrive& drive, Cardinal first) {
    std::vector<Cardinal> units{first};
    while (units.back() < drive.FATRebuild.size() && drive.FATRebuild[units.back()] != ChainEnd &&
           units.size() < 100) {
        units.push_back(drive.FATRebuild[units.back()]);
    }
    return units;
}

// Scans over free clusters and over every sector, and copies every found file.
void ScanBothWaysAndCopyAll(TLostVolume& volume) {
    for (bool raw : {false, true}) {
        const auto found = volume.Scan(raw, 10);
        EXPECT_EQ(static_cast<Integer>(found.size()), volume.Drive().NumLostImage());
        for (const auto& info : found) {
            const auto stream = volume.Drive().GetImage(info, {});
            if (stream != nullptr) {
                EXPECT_LE(stream->Size(), Int64{info.FileSize});
            }
        }
    }
}

class LostScanTest : public ::testing::Test {
protected:
    void SetUp() override { SetWantedExt({"JPG", "AVI", "MP4", "MOV"}); }
    void TearDown() override { SetWantedExt({}); }

    // 2 KiB clusters. A live JPEG at 2-4; a deleted JPEG at 10-13; a deleted JPEG
    // at 20, 21 and 23 around a live cluster 22; a JPEG at 40-41 that no entry
    // names; a deleted folder at cluster 60 that still lists the two deleted
    // JPEGs.
    static TFatImageBuilder PhotoVolume() {
        TFatImageBuilder b(4096, 4);
        b.AddFile("LIVE    JPG", Jpeg(5000, 1), ClusterRun(2, 3), false);
        b.AddFile("IMG_0001JPG", Jpeg(7000, 2), ClusterRun(10, 4), true);
        b.AddFile("DSC_0002JPG", Jpeg(6000, 3), {20, 21, 23}, true);
        b.AddFile("KEEP    BIN", std::vector<Byte>(2048, 0x90), {22}, false);
        b.WriteClusters({40, 41}, Jpeg(3000, 4));
        std::vector<Byte> folder(2048, 0);
        const auto entry = [&folder](std::size_t i, std::string_view name, Byte attr,
                                     Cardinal cluster, Cardinal size) {
            std::copy(name.begin(), name.end(), folder.begin() + static_cast<Int64>(i * 32));
            folder[i * 32 + 11] = attr;
            folder[i * 32 + 26] = static_cast<Byte>(cluster);
            folder[i * 32 + 28] = static_cast<Byte>(size);
            folder[i * 32 + 29] = static_cast<Byte>(size >> 8);
        };
        entry(0, ".          ", 0x10, 60, 0);
        entry(1, "..         ", 0x10, 0, 0);
        entry(2, "\xE5MG_0001JPG", 0x20, 10, 7000);
        entry(3, "\xE5SC_0002JPG", 0x20, 20, 6000);
        b.WriteClusters({60}, folder);
        b.AddRootEntry("DCIM       ", 0x10, 60, 0, true);
        return b;
    }

    static std::vector<Byte> Jpeg(Cardinal size, Byte seed) { return MakeJpegBytes(size, seed); }
};

TEST_F(LostScanTest, FreeSpaceScanFindsDeletedFilesWithTheirChains) {
    TLostVolume volume(PhotoVolume().Bytes());
    ASSERT_TRUE(volume.Mounted());
    const auto found = volume.Scan(false);
    TFATdrive& drive = volume.Drive();
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(drive.NumLostImage(), 3);
    struct TExpect {
        const char* Name;
        Cardinal First, Last, Size;
    };
    const TExpect expect[] = {{"R0000001.JPG", 10, 13, 7000},
                              {"R0000002.JPG", 20, 23, 6000},
                              {"R0000003.JPG", 40, 41, 3000}};
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(Name(found[i]), expect[i].Name);
        EXPECT_EQ(found[i].FirstCluster, expect[i].First);
        EXPECT_EQ(found[i].LastCluster, expect[i].Last);
        EXPECT_EQ(found[i].FileSize, expect[i].Size);
        EXPECT_EQ(found[i].EndOffset, expect[i].Size % 2048);
        EXPECT_EQ(found[i].NumThumbnail, -1);
    }
    EXPECT_EQ(Chain(drive, 10), (std::vector<Cardinal>{10, 11, 12, 13}));
    EXPECT_EQ(Chain(drive, 20), (std::vector<Cardinal>{20, 21, 23}));
    EXPECT_EQ(Chain(drive, 40), (std::vector<Cardinal>{40, 41}));
    EXPECT_EQ(drive.FATRebuild[60], ChainEnd) << "the folder's cluster is kept out of chains";
    EXPECT_TRUE(drive.DirSector.empty());
    EXPECT_EQ(drive.NumFileList, 2);

    auto renamed = found;
    drive.MergeFilename(renamed, static_cast<Integer>(renamed.size()), false);
    EXPECT_EQ(Name(renamed[0]), "IMG_0001.JPG");
    EXPECT_EQ(Name(renamed[1]), "DSC_0002.JPG");
    EXPECT_EQ(Name(renamed[2]), "R0000003.JPG");

    const std::vector<Byte> originals[] = {Jpeg(7000, 2), Jpeg(6000, 3), Jpeg(3000, 4)};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto stream = drive.GetImage(found[i], {});
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(std::vector<Byte>(stream->Bytes().begin(), stream->Bytes().end()), originals[i]);
    }
}

TEST_F(LostScanTest, WholeVolumeScanAlsoFindsFilesInUse) {
    TLostVolume volume(PhotoVolume().Bytes());
    const auto found = volume.Scan(true);
    TFATdrive& drive = volume.Drive();
    EXPECT_TRUE(drive.SkipDirScan);
    ASSERT_EQ(found.size(), 4u);
    TFatImageBuilder layout = PhotoVolume();
    EXPECT_EQ(found[0].FirstCluster, layout.Cluster2Sec(2));
    EXPECT_EQ(found[0].FileSize, 5000u);
    // Over all sectors the fragmented file takes the cluster in use between its
    // parts.
    EXPECT_EQ(found[2].FirstCluster, layout.Cluster2Sec(20));
    EXPECT_EQ(found[2].FileSize, 6000u + 2048u);
    const auto stream = drive.GetImage(found[1], {});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::vector<Byte>(stream->Bytes().begin(), stream->Bytes().end()), Jpeg(7000, 2));
}

TEST_F(LostScanTest, RawScanFollowsTheClustersOfAVolumeThatMounts) {
    // FAT12 with 2 KiB clusters, written by mtools: A5 fills the hole A2 left and goes on behind
    // A3, whose last cluster keeps two sectors of slack; then all are deleted.
    test::TScratchFolder scratch;
    const auto image = scratch.Root() / "a.img";
    ASSERT_TRUE(test::MakeFatVolume(image, {"-F", "12", "-s", "4", "-S", "512"}, 2048));
    const auto a1 = Jpeg(5000, 1);
    const auto a3 = Jpeg(4096 + 700, 3);
    const auto a5 = Jpeg(9500, 5);
    ASSERT_TRUE(test::CopyToVolume(image, a1, "::/A1.JPG") &&
                test::CopyToVolume(image, Jpeg(7000, 2), "::/A2.JPG") &&
                test::CopyToVolume(image, a3, "::/A3.JPG") &&
                test::DeleteFromVolume(image, "::/A2.JPG") &&
                test::CopyToVolume(image, a5, "::/A5.JPG"));
    ASSERT_TRUE(test::DeleteFromVolume(image, "::/A1.JPG") &&
                test::DeleteFromVolume(image, "::/A3.JPG") &&
                test::DeleteFromVolume(image, "::/A5.JPG"));
    TLostVolume volume(image);
    ASSERT_TRUE(volume.Mounted());
    const auto found = volume.Scan(true);
    ASSERT_EQ(found.size(), 3u);
    // Reported as they end: A3 inside A5's run, then A5; each saved whole, as reported.
    const std::vector<Byte>* originals[] = {&a1, &a3, &a5};
    test::TTempTree out;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto file = out.Root() / ("found" + std::to_string(i) + ".jpg");
        EXPECT_EQ(volume.Drive().SaveLostImage(found[i], file.string(), {}), kLostSaveOK) << i;
        EXPECT_EQ(test::ReadFileBytes(file), *originals[i]) << i;
        EXPECT_EQ(found[i].FileSize, originals[i]->size()) << i;
    }
}

TEST_F(LostScanTest, ProgressRunsFromZeroToHundredAndAStopEndsThePass) {
    TLostVolume volume(PhotoVolume().Bytes());
    std::vector<std::array<Cardinal, 3>> reports;
    const auto record = [&reports](Integer p, Cardinal cur, Cardinal total, Integer& stop) {
        reports.push_back({static_cast<Cardinal>(p), cur, total});
        stop = 0;
    };
    volume.Scan(false, 10, record);
    ASSERT_GE(reports.size(), 3u);
    const Cardinal last = volume.Drive().CountOfClusters + 1;
    EXPECT_EQ(reports.front(), (std::array<Cardinal, 3>{0, 0, last}));
    EXPECT_EQ(reports.back(), (std::array<Cardinal, 3>{100, last, last}));
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1][1], reports[i][1]);
        EXPECT_LE(reports[i][0], 99u);
    }

    // A stop at the first report from unit 15 on: nothing from that unit on is
    // examined, the first file is complete, and no final report follows.
    reports.clear();
    const auto stopper = [&reports](Integer p, Cardinal cur, Cardinal total, Integer& stop) {
        reports.push_back({static_cast<Cardinal>(p), cur, total});
        stop = cur >= 15 ? 1 : 0;
    };
    const auto found = volume.Scan(false, 10, stopper);
    const Cardinal stopUnit = reports.back()[1];
    ASSERT_GE(stopUnit, 15u);
    ASSERT_LT(stopUnit, 40u);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].FileSize, 7000u);
    for (const auto& info : found) {
        EXPECT_LT(info.FirstCluster, stopUnit);
    }
    EXPECT_NE(reports.back()[0], 100u);
    EXPECT_EQ(Chain(volume.Drive(), 10).size(), 4u);
}

TEST_F(LostScanTest, EmptyVolumeReportsNothingButTheEnd) {
    TLostVolume volume(TFatImageBuilder(2048, 4).Bytes());
    std::vector<Integer> percents;
    const auto found = volume.Scan(
        false, 0, [&percents](Integer p, Cardinal, Cardinal, Integer&) { percents.push_back(p); });
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(volume.Drive().NumLostImage(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(LostFileSizeLimit(), 10 * kMiB);
}

TEST_F(LostScanTest, UnwantedTypesAreNotReported) {
    SetWantedExt({"AVI"});
    TLostVolume volume(PhotoVolume().Bytes());
    EXPECT_TRUE(volume.Scan(false).empty());
}

TEST_F(LostScanTest, FileOpenAtTheEndIsReportedWithWhatWasCollected) {
    TFatImageBuilder b(2048, 4);
    auto cut = Jpeg(9000, 5);
    cut.resize(5000);
    b.WriteClusters(ClusterRun(b.ClusterCount(), 2),
                    std::vector<Byte>(cut.begin(), cut.begin() + 4096));
    TLostVolume volume(b.Bytes());
    const auto found = volume.Scan(false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].LastCluster, 0u);
    EXPECT_EQ(found[0].FileSize, 4096u);
}

TEST_F(LostScanTest, MoviesEndWhereTheirAtomsEndAndAvisAreSizedFromTheirHeader) {
    TFatImageBuilder b(8192, 64);
    const auto mp4 = test::MakeMp4Bytes(1048576);
    const auto avi = test::MakeAviBytes(1300000, 20);
    b.WriteClusters(ClusterRun(3, 33), mp4);
    b.WriteClusters(ClusterRun(50, 40), avi);
    TLostVolume volume(b.Bytes());
    const auto found = volume.Scan(false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(Name(found[0]), "R0000001.MP4");
    EXPECT_EQ(found[0].FileSize, mp4.size());
    EXPECT_EQ(found[0].LastCluster, 35u);
    EXPECT_EQ(Name(found[1]), "R0000002.AVI");
    EXPECT_EQ(found[1].FileSize, 1300000u);
    EXPECT_EQ(found[1].LastCluster, 0u);
    EXPECT_EQ(Chain(volume.Drive(), 50).size(), 40u);
}

TEST_F(LostScanTest, FileWithoutAnEndIsDroppedOnceItsBufferIsFull) {
    SetWantedExt({"JPG", "GIF"});
    test::TTiffBuilder tiff;
    tiff.Ifd(8, {{273, 4, 1, 1000}, {279, 4, 1, 20 * kMiB}});
    tiff.Resize(10 * kMiB + 300000);
    struct TCase {
        const char* Fault;
        std::vector<Byte> File;
        Cardinal JpegEnd;
        std::vector<std::string> Names;
    };
    // 32 KiB clusters and a 10 MiB limit: a JPEG begins at cluster 2, the file from cluster 3
    // is pushed in front of it, and the JPEG's end lies behind that file.
    const TCase cases[] = {
        {"GIF whose buffer fills",
         test::MakeGifBytes(10 * kMiB + 300000, false),
         340,
         {"R0000001.JPG"}},
        {"TIFF walk beyond the limit", tiff.Bytes(), 340, {"R0000001.JPG"}},
        {"GIF that ends", test::MakeGifBytes(300000, true), 20, {"R0000001.GIF", "R0000002.JPG"}},
    };
    const auto jpeg = Jpeg(40000, 6);
    for (const auto& c : cases) {
        TFatImageBuilder b(26000, 64);
        b.WriteClusters({2, c.JpegEnd}, jpeg);
        b.WriteClusters(ClusterRun(3, static_cast<Cardinal>(c.File.size() / 32768 + 1)), c.File);
        TLostVolume volume(b.Bytes());
        const auto found = volume.Scan(false, 10);
        std::vector<std::string> names;
        for (const auto& info : found) {
            names.push_back(Name(info));
        }
        EXPECT_EQ(names, c.Names) << c.Fault;
        ASSERT_FALSE(found.empty()) << c.Fault;
        EXPECT_EQ(found.back().FirstCluster, 2u) << c.Fault;
        EXPECT_EQ(found.back().LastCluster, c.JpegEnd) << c.Fault;
        if (c.Names.size() == 2) {
            EXPECT_EQ(found[0].FileSize, 300000u);
        }
    }
}

// Deleted camera raw and TIFF files one after the other in 512-byte clusters: each ends where
// its structure ends (a head of an ORF where its head says), and the walks that go on from unit
// to unit find the same ends as walks from the file's start.
TEST_F(LostScanTest, TiffFamilySamplesEndWhereTheirStructureEnds) {
    PIXMEND_REQUIRE_TESTDATA();
    SetWantedExt({"TIF", "CR2", "ORF"});
    struct TSample {
        const char* Path;
        const char* Type;
        Cardinal Size; // the found file's size
    };
    const TSample samples[] = {
        {"rawtran-doc/IMG_5952.CR2", "CR2", 7523286},
        {"exiftool/t/images/ExifTool.tif", "CR2", 4864},
        {"exiftool/t/images/DNG.dng", "TIF", 13662},
        {"exiftool/t/images/Nikon.nef", "TIF", 6188},
        {"filetype/fixture.orf", "TIF", 2449},
    };
    TFatImageBuilder b(32768, 1);
    std::vector<Cardinal> firsts;
    Cardinal cluster = 2;
    for (const auto& sample : samples) {
        const auto bytes = test::ReadFileBytes(test::TestDataDir() / sample.Path);
        const auto count = static_cast<Cardinal>((bytes.size() + 511) / 512);
        b.WriteClusters(ClusterRun(cluster, count), bytes);
        firsts.push_back(cluster);
        cluster += count;
    }
    TLostVolume volume(b.Bytes());
    const auto found = volume.Scan(false, 10);
    ASSERT_EQ(found.size(), std::size(samples));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(samples[i].Path);
        EXPECT_EQ(found[i].FirstCluster, firsts[i]);
        EXPECT_EQ(found[i].FileSize, samples[i].Size);
        EXPECT_EQ(Name(found[i]).substr(9), samples[i].Type);
    }
}

TEST_F(LostScanTest, DamagedVolumesNeverCrash) {
    const std::vector<Byte> base = PhotoVolume().Bytes();
    std::mt19937 random(17);
    const std::size_t fields[] = {11, 12, 13, 14, 16, 17, 19, 20, 22, 32, 33, 34, 35};
    for (int round = 0; round < 24; ++round) {
        std::vector<Byte> image = base;
        for (int k = 0; k < 3; ++k) {
            image[fields[random() % std::size(fields)]] = static_cast<Byte>(random());
        }
        // Damage the allocation table and a few data bytes as well.
        for (int k = 0; k < 40; ++k) {
            image[512 + random() % 4096] = static_cast<Byte>(random());
            image[random() % image.size()] = static_cast<Byte>(random());
        }
        SetWantedExt({"***"});
        TLostVolume volume(image, round % 2 == 0 ? 64 : 0);
        ScanBothWaysAndCopyAll(volume);
    }
}

// A camera file with fill bytes between its Exif segment and the next marker, deleted from a
// floppy beside another camera file: both come back whole from either kind of scan.
TEST_F(LostScanTest, FillBytesInAFoundJpegsHeader) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto filled = test::TestDataDir() / "features/POL_0133.JPG";
    const auto plain = test::TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0108.JPG";
    if (!std::filesystem::exists(filled) || !std::filesystem::exists(plain)) {
        GTEST_SKIP() << "POL_0133.JPG or IMG_0108.JPG is absent";
    }
    const std::vector<std::vector<Byte>> originals{test::ReadFileBytes(filled),
                                                   test::ReadFileBytes(plain)};
    test::TScratchFolder scratch;
    const auto image = scratch.Root() / "v.img";
    ASSERT_TRUE(test::MakeFatVolume(image, {"-F", "12"}, 1440));
    ASSERT_TRUE(test::CopyToVolume(image, originals[0], "::/POL_0133.JPG") &&
                test::CopyToVolume(image, originals[1], "::/IMG_0108.JPG") &&
                test::DeleteFromVolume(image, "::/POL_0133.JPG") &&
                test::DeleteFromVolume(image, "::/IMG_0108.JPG"));
    TLostVolume volume(image);
    ASSERT_TRUE(volume.Mounted());
    for (const bool raw : {false, true}) {
        const auto found = volume.Scan(raw);
        ASSERT_EQ(found.size(), 2u) << (raw ? "raw" : "FAT");
        test::TTempTree out;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto file = out.Root() / ("found" + std::to_string(i) + ".jpg");
            EXPECT_EQ(volume.Drive().SaveLostImage(found[i], file.string(), {}), kLostSaveOK);
            EXPECT_EQ(test::ReadFileBytes(file), originals[i]) << (raw ? "raw " : "FAT ") << i;
        }
    }
}

// A JPEG whose first segment follows fill bytes is a JPEG start; its Exif segment's length is
// read behind the fill, so a thumbnail that begins a unit inside it starts no file of its own.
TEST_F(LostScanTest, FillBytesBeforeAFoundJpegsExifSegment) {
    // SOI, two fill bytes, an Exif APP1 of 1,008 bytes from the file's start with a thumbnail
    // at byte 512 (the second unit), then the main image's header, scan and end.
    std::vector<Byte> jpeg{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1, 0x03,
                           0xEA, 'E',  'x',  'i',  'f',  0,    0};
    jpeg.resize(1008, 0x20);
    const std::vector<Byte> thumbnail{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD9};
    std::copy(thumbnail.begin(), thumbnail.end(), jpeg.begin() + 512);
    const auto header = test::JpegSegments({{0xDB, 65}, {0xC0, 15}, {0xC4, 31}, {0xDA, 10}});
    jpeg.insert(jpeg.end(), header.begin() + 2, header.end());
    jpeg.insert(jpeg.end(), 3000, 0x55);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    TFatImageBuilder b(2048, 1);
    b.WriteClusters(ClusterRun(10, 9), jpeg);
    TLostVolume volume(b.Bytes());
    const auto found = volume.Scan(false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].FirstCluster, 10u);
    EXPECT_EQ(found[0].FileSize, jpeg.size());
    const auto stream = volume.Drive().GetImage(found[0], {});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::vector<Byte>(stream->Bytes().begin(), stream->Bytes().end()), jpeg);
}

TEST_F(LostScanTest, SampleVolumeWithDeletedFiles) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto gz = test::TestDataDir() / "fat/fatcat/docs/images/deleted.img.gz";
    if (!std::filesystem::exists(gz)) {
        GTEST_SKIP() << "deleted.img.gz is absent";
    }
    test::TTempTree tree;
    const auto image = tree.Root() / "deleted.img";
    const std::string command = "gunzip -c '" + gz.string() + "' > '" + image.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    SetWantedExt({"***"});
    TLostVolume volume(image);
    ASSERT_TRUE(volume.Mounted());
    ScanBothWaysAndCopyAll(volume);
}

} // namespace
} // namespace pixmend
