// Extraction of found files: copies in memory (videos cut to a playable head),
// files saved to disk, progress and stop requests, and chains that end
// early.
#include "base/tests/support/TestData.h"
#include "drive/DiskfsSignatures.h"
#include "drive/LostChains.h"
#include "drive/LostScan.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/LostVolume.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pixmend {
namespace {

using test::ClusterRun;
using test::ReadFileBytes;
using test::TFatImageBuilder;
using test::TLostVolume;

std::vector<Byte> Bytes(const TMemoryStream& stream) {
    return {stream.Bytes().begin(), stream.Bytes().end()};
}

Cardinal LE32(const std::vector<Byte>& b, std::size_t pos) {
    return Cardinal{b.at(pos)} | Cardinal{b.at(pos + 1)} << 8 | Cardinal{b.at(pos + 2)} << 16 |
           Cardinal{b.at(pos + 3)} << 24;
}

class LostFileSaveTest : public ::testing::Test {
protected:
    void SetUp() override { SetWantedExt({"JPG", "AVI", "MP4"}); }
    void TearDown() override { SetWantedExt({}); }
};

// 32 KiB clusters: an MP4 whose media data is 1 MiB at clusters 3-35, an AVI of
// 1,300,000 bytes at 50-89.
class MovieVolumeTest : public LostFileSaveTest {
protected:
    void SetUp() override {
        LostFileSaveTest::SetUp();
        TFatImageBuilder b(8192, 64);
        b.WriteClusters(ClusterRun(3, 33), fMp4);
        b.WriteClusters(ClusterRun(50, 40), fAvi);
        fVolume = std::make_unique<TLostVolume>(b.Bytes());
        fFound = fVolume->Scan(false);
        ASSERT_EQ(fFound.size(), 2u);
    }

    std::vector<Byte> fMp4 = test::MakeMp4Bytes(1048576);
    std::vector<Byte> fAvi = test::MakeAviBytes(1300000, 20);
    std::unique_ptr<TLostVolume> fVolume;
    std::vector<TImageInfo> fFound;
};

TEST_F(MovieVolumeTest, MovieKeepsItsHeaderAndAShortenedMediaAtom) {
    const auto stream = fVolume->Drive().GetImage(fFound[0], {});
    ASSERT_NE(stream, nullptr);
    // Half of the 1 MiB atom in whole 32 KiB units is left out, and its size says
    // so.
    const Cardinal cut = 16 * 32768;
    std::vector<Byte> expected(fMp4.begin(), fMp4.begin() + cut);
    expected.insert(expected.end(), fMp4.begin() + 2 * cut, fMp4.end());
    const Cardinal newSize = 1048576 - cut;
    for (std::size_t i = 0; i < 4; ++i) {
        expected[224 + i] = static_cast<Byte>(newSize >> (8 * (3 - i)));
    }
    EXPECT_EQ(Bytes(*stream), expected);

    // Saving copies the whole movie.
    test::TTempTree out;
    const auto file = out.Root() / "movie.mp4";
    EXPECT_EQ(fVolume->Drive().SaveLostImage(fFound[0], file.string(), {}), kLostSaveOK);
    EXPECT_EQ(ReadFileBytes(file), fMp4);
}

TEST_F(MovieVolumeTest, LongAviBecomesAPlayableHead) {
    const auto stream = fVolume->Drive().GetImage(fFound[1], {});
    ASSERT_NE(stream, nullptr);
    const std::vector<Byte> head = Bytes(*stream);
    ASSERT_EQ(head.size(), 1179912u);
    EXPECT_EQ(LE32(head, 4), 1179904u);
    const std::size_t movi = 12 + 76 + 108;
    EXPECT_EQ(LE32(head, movi + 4), 1179648u - movi - 8);
    EXPECT_TRUE(std::equal(head.begin() + 8, head.begin() + 4 + static_cast<Int64>(movi),
                           fAvi.begin() + 8));
    // The index header with its size cut to 16 entries, then its first 16
    // entries.
    const std::size_t idx = fAvi.size() - 8 - 320;
    EXPECT_EQ(std::string(head.begin() + 1179648, head.begin() + 1179652), "idx1");
    EXPECT_EQ(LE32(head, 1179652), 256u);
    EXPECT_TRUE(
        std::equal(head.begin() + 1179656, head.end(), fAvi.begin() + static_cast<Int64>(idx) + 8));
}

TEST_F(MovieVolumeTest, AviOfExactlyTheHeadSizeIsCopiedWhole) {
    TImageInfo info = fFound[1];
    info.FileSize = 1179648;
    const auto stream = fVolume->Drive().GetImage(info, {});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Bytes(*stream), std::vector<Byte>(fAvi.begin(), fAvi.begin() + 1179648));
}

TEST_F(MovieVolumeTest, ChainsThatEndEarlyGiveNoCopy) {
    TFATdrive& drive = fVolume->Drive();
    struct TCase {
        const char* Fault;
        std::size_t File;
        Cardinal Unit; // a unit of the file's chain, linked to Link
        Cardinal Link;
    };
    const TCase cases[] = {{"movie chain runs into a free entry", 0, 10, 0},
                           {"movie chain ends", 0, 10, ChainEnd},
                           {"AVI head chain runs into a free entry", 1, 60, 0},
                           {"AVI head chain ends", 1, 60, ChainEnd}};
    for (const auto& c : cases) {
        const Cardinal kept = drive.FATRebuild[c.Unit];
        drive.FATRebuild[c.Unit] = c.Link;
        EXPECT_EQ(drive.GetImage(fFound[c.File], {}), nullptr) << c.Fault;
        drive.FATRebuild[c.Unit] = kept;
        EXPECT_NE(drive.GetImage(fFound[c.File], {}), nullptr) << c.Fault;
    }
}

// Three deleted JPEGs in 2 KiB clusters: 10-13, 20-21 and 23 around a live
// cluster 22, and one that a deleted folder entry names with path characters.
class PhotoVolumeTest : public LostFileSaveTest {
protected:
    void SetUp() override {
        LostFileSaveTest::SetUp();
        TFatImageBuilder b(4096, 4);
        b.WriteClusters(ClusterRun(10, 4), fFirst);
        b.WriteClusters({20, 21, 23}, fSecond);
        b.AddFile("KEEP    BIN", std::vector<Byte>(2048, 0x90), {22}, false);
        // A deleted folder at cluster 60 whose second sector names the first file
        // "..\..\AB".
        std::vector<Byte> folder(2048, 0);
        const std::string records = std::string(".          \x10", 12) + std::string(20, '\0') +
                                    std::string("..         \x10", 12) + std::string(20, '\0');
        std::copy(records.begin(), records.end(), folder.begin());
        const std::string hostile = "..\\..\\ABJPG";
        std::copy(hostile.begin(), hostile.end(), folder.begin() + 512);
        folder[512 + 11] = 0x20;
        folder[512 + 26] = 10;
        b.WriteClusters({60}, folder);
        fVolume = std::make_unique<TLostVolume>(b.Bytes());
        fFound = fVolume->Scan(false);
        ASSERT_EQ(fFound.size(), 2u);
    }

    std::vector<Byte> fFirst = test::MakeJpegBytes(7000, 2);
    std::vector<Byte> fSecond = test::MakeJpegBytes(6000, 3);
    std::unique_ptr<TLostVolume> fVolume;
    std::vector<TImageInfo> fFound;
    test::TTempTree fOut;
};

TEST_F(PhotoVolumeTest, SavedFilesHoldTheFoundBytes) {
    // A directory entry whose name holds path characters names no found file; each file is
    // saved under its name in the output folder.
    auto images = fFound;
    fVolume->Drive().MergeFilename(images, 2, false);
    EXPECT_EQ(ImageFileNameText(images[0].FileName), "R0000001.JPG");
    const std::vector<Byte>* originals[] = {&fFirst, &fSecond};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto file = FoundFilePath(fOut.Root(), images[i].FileName);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(fVolume->Drive().SaveLostImage(images[i], file->string(), {}), kLostSaveOK);
        EXPECT_EQ(ReadFileBytes(*file), *originals[i]);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fOut.Root()), {}), 2);
}

TEST_F(PhotoVolumeTest, TheVolumeItselfIsNeverWrittenOver) {
    const auto before = ReadFileBytes(fVolume->ImagePath());
    // The image by its own path and through a link to it.
    const auto link = fOut.Symlink("volume-link.img", fVolume->ImagePath());
    for (const auto& target : {fVolume->ImagePath(), link}) {
        EXPECT_EQ(fVolume->Drive().SaveLostImage(fFound[0], target.string(), {}),
                  kLostSaveCannotCreate)
            << target;
        EXPECT_EQ(ReadFileBytes(fVolume->ImagePath()), before) << target;
    }
    EXPECT_EQ(
        fVolume->Drive().SaveLostImage(fFound[0], (fOut.Root() / "no/such/x.jpg").string(), {}),
        kLostSaveCannotCreate);
}

TEST_F(PhotoVolumeTest, ProgressAndStopRequests) {
    std::vector<Integer> percents;
    const auto file = fOut.Root() / "a.jpg";
    const auto record = [&percents](Integer p, Integer& stop) {
        percents.push_back(p);
        stop = 0;
    };
    EXPECT_EQ(fVolume->Drive().SaveLostImage(fFound[0], file.string(), record), kLostSaveOK);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    // A stop after the first unit leaves that unit on disk.
    const auto stopAt = [](Integer p, Integer& stop) { stop = p > 0 ? 1 : 0; };
    EXPECT_EQ(fVolume->Drive().SaveLostImage(fFound[0], file.string(), stopAt), kLostSaveStopped);
    EXPECT_EQ(ReadFileBytes(file), std::vector<Byte>(fFirst.begin(), fFirst.begin() + 2048));
    EXPECT_EQ(fVolume->Drive().GetImage(fFound[0], stopAt), nullptr);
}

TEST_F(PhotoVolumeTest, ChainsThatEndEarlyAreReportedAsFailures) {
    TFATdrive& drive = fVolume->Drive();
    const auto file = fOut.Root() / "short.jpg";
    struct TCase {
        const char* Fault;
        Cardinal Link; // what unit 11 links to
        Integer Expected;
    };
    const TCase cases[] = {{"chain end before the size", ChainEnd, kLostSaveReadFailed},
                           {"free entry before the size", 0, kLostSaveChainEnded}};
    for (const auto& c : cases) {
        drive.FATRebuild[11] = c.Link;
        EXPECT_EQ(drive.SaveLostImage(fFound[0], file.string(), {}), c.Expected) << c.Fault;
        EXPECT_EQ(ReadFileBytes(file), std::vector<Byte>(fFirst.begin(), fFirst.begin() + 4096))
            << c.Fault;
        EXPECT_EQ(drive.GetImage(fFound[0], {}), nullptr) << c.Fault;
    }
    drive.FATRebuild[11] = 12;

    TImageInfo empty = fFound[0];
    empty.FileSize = 0;
    EXPECT_EQ(drive.SaveLostImage(empty, file.string(), {}), kLostSaveOK);
    EXPECT_TRUE(ReadFileBytes(file).empty());
    EXPECT_EQ(drive.GetImage(empty, {}), nullptr);

    // The record's last unit gives only the file's tail.
    TImageInfo tail = fFound[0];
    tail.LastCluster = 11;
    const auto stream = drive.GetImage(tail, {});
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Size(), 2048 + 7000 % 2048);
}

// A dump of a failing card ends before its boot sector says: a FAT16 volume of 16 MiB cut to
// 7 MiB, read ahead 2 MiB at a time. Every file that lies wholly inside the dump is saved
// byte-exact; the read-aheads that run past the dump's end must not spoil what was read before.
TEST_F(LostFileSaveTest, TruncatedVolumeSavesEveryFileInsideTheDump) {
    constexpr Cardinal kDumpBytes = 7 * 1048576;
    TFatImageBuilder b(32768, 4);
    const auto clusterAt = [&b](Cardinal offset) {
        return (offset / 512 - b.FirstDataSector()) / 4 + 2;
    };
    struct TPlaced {
        Cardinal First;
        std::vector<Byte> Bytes;
    };
    std::vector<TPlaced> files;
    const std::vector<std::pair<Cardinal, Cardinal>> layout = {
        {300000, 400000},
        {2500000, 900000},
        {4300000, 350000},
        {6700000, 180000},
        {kDumpBytes - 100000, 300000}, // crosses the end of the dump
        {9000000, 200000}};
    Byte seed = 1;
    for (const auto& [offset, size] : layout) {
        TPlaced placed{clusterAt(offset), test::MakeJpegBytes(size, seed++)};
        b.WriteClusters(ClusterRun(placed.First, (size + 2047) / 2048), placed.Bytes);
        files.push_back(std::move(placed));
    }
    auto image = b.Bytes();
    image.resize(kDumpBytes);
    TLostVolume volume(image, 4096);
    ASSERT_TRUE(volume.Mounted());
    const auto found = volume.Scan(false, 10);
    test::TTempTree out;
    Integer inside = 0;
    for (const auto& file : files) {
        const Int64 end = Int64{b.Cluster2Sec(file.First)} * 512 + Int64(file.Bytes.size());
        if (end > kDumpBytes) {
            continue;
        }
        ++inside;
        SCOPED_TRACE(file.First);
        const auto info = std::find_if(found.begin(), found.end(), [&file](const TImageInfo& i) {
            return i.FirstCluster == file.First;
        });
        ASSERT_NE(info, found.end());
        const auto saved = out.Root() / (std::to_string(file.First) + ".jpg");
        EXPECT_EQ(volume.Drive().SaveLostImage(*info, saved.string(), {}), kLostSaveOK);
        EXPECT_TRUE(ReadFileBytes(saved) == file.Bytes);
    }
    EXPECT_EQ(inside, 4);
}

} // namespace
} // namespace pixmend
