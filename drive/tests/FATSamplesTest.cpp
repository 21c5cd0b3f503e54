// The FAT volume layer over real volumes: camera-style FAT12/16, FAT32 with deleted files,
// the reference and damaged volumes of a file-system checker, cached and uncached.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/FATdrive.h"
#include "drive/tests/support/FatImage.h"
#include "drive/tests/support/ImageVolume.h"

#include <gtest/gtest.h>

#include <map>

namespace pixmend {
namespace {

using test::TImageVolume;
using test::TTempTree;

// Name is kept beside the raw entry because FindNextEntry hands it back separately. The helpers
// below look entries up by Name and take attributes, size and first cluster from Entry.
struct TListed {
    std::string Name;
    TDirEntry Entry;
};

// One directory, following its cluster chain (cluster 0: the fixed root area).
std::vector<TListed> ListDir(TFATdrive& d, Cardinal first) {
    std::vector<TListed> out;
    TDirEntry e;
    std::string name;
    if (first == 0) {
        Cardinal cluster = 0;
        Cardinal sector = d.FirstRootDirSecNum;
        Word recno = 0;
        // The bound is tested before each call, since a completely filled root area has no end
        // marker to stop at. FindNextEntry moves sector on itself; the walk is over once sector
        // reaches FirstRootDirSecNum + RootDirSectors.
        while (sector < d.FirstRootDirSecNum + d.RootDirSectors &&
               d.FindNextEntry(cluster, sector, recno, e, name)) {
            out.push_back({name, e});
        }
        return out;
    }
    Cardinal cluster = first;
    // A chain that loops back on itself is cut off after 1000 clusters. A number below 2, such as
    // the 0 of a free FAT entry, also ends the walk.
    for (int hops = 0; hops < 1000 && cluster >= 2 && !d.IsEOF(cluster); ++hops) {
        // FindNextEntry works on a copy, so that GetFAT below still starts from the cluster this
        // pass began with.
        Cardinal c = cluster;
        Cardinal sector = 0;
        Word recno = 0;
        bool more = true;
        while ((more = d.FindNextEntry(c, sector, recno, e, name))) {
            out.push_back({name, e});
        }
        // recno tells why the walk stopped. A 512-byte cluster holds 512 / 32 = 16 records:
        // stopping at 5 means the directory ended there, while 16 means the cluster was used up
        // and the chain has to be followed.
        if (recno < d.BytePerClus / 32) {
            break; // the end marker
        }
        cluster = d.GetFAT(cluster, 0);
    }
    return out;
}

std::vector<TListed> ListRoot(TFATdrive& d) {
    // FAT32 keeps its root in an ordinary cluster chain; for the other types 0 makes ListDir read
    // the fixed area.
    return ListDir(d, d.FATtype == kFAT32 ? d.RootClus : 0);
}

std::vector<std::string> Names(const std::vector<TListed>& list) {
    std::vector<std::string> names;
    for (const auto& l : list) {
        names.push_back(l.Name);
    }
    return names;
}

// Follows a path of 8.3 names from the root; gives the entry of the last one.
TDirEntry Walk(TFATdrive& d, const std::vector<std::string>& path) {
    std::vector<TListed> dir = ListRoot(d);
    TDirEntry found;
    for (const auto& part : path) {
        const auto it =
            std::find_if(dir.begin(), dir.end(), [&](const TListed& l) { return l.Name == part; });
        if (it == dir.end()) {
            // ADD_FAILURE does not stop the test, so the caller goes on with a default entry and
            // its own checks may fail as well.
            ADD_FAILURE() << "no " << part;
            return {};
        }
        found = it->Entry;
        // Only a folder replaces the list being searched. After a plain file the next part would
        // be looked up in the same folder again.
        if ((found.DIR_Attr & 0x10) != 0) {
            dir = ListDir(d, found.FirstCluster());
        }
    }
    return found;
}

// Counts the clusters from first up to the end mark. A first cluster of 0 gives 0, and a circular
// chain gives 100000 instead of running on.
Cardinal ChainLength(TFATdrive& d, Cardinal first) {
    Cardinal n = 0;
    for (Cardinal c = first; c >= 2 && !d.IsEOF(c) && n < 100000; c = d.GetFAT(c, 0)) {
        ++n;
    }
    return n;
}

std::filesystem::path Sample(const std::string& rel) {
    return test::TestDataDir() / "fat" / rel;
}

// Tree is declared before Vol, so Vol is destroyed first and the image is let go before its
// temporary folder. The constructor does not mount, which lets a test set up the device
// beforehand.
class SampleVolume {
public:
    // Unpacks a gzip or xxd sample into a temporary folder; a plain image is used in place.
    explicit SampleVolume(const std::string& rel) {
        const auto src = Sample(rel);
        std::filesystem::path image = src;
        // extension() gives just the last suffix, so "volume.img.gz" is seen as ".gz". The ".fsck"
        // samples are hex dumps too and take the same way as ".xxd".
        if (src.extension() == ".gz") {
            image = Tree.Root() / "volume.img";
            test::GunzipToFile(src, image);
        } else if (src.extension() == ".xxd" || src.extension() == ".fsck") {
            image = Tree.Root() / "volume.img";
            test::DecodeXxdFile(src, image);
        }
        Vol = std::make_unique<TImageVolume>(image);
    }
    TTempTree Tree;
    std::unique_ptr<TImageVolume> Vol;
};

// Label is compared exactly, so it carries the padding of the 11-byte volume label field: "Test!"
// is followed by six spaces.
struct SampleRow {
    std::string Name;
    std::string File;
    Byte Type;
    std::string Label;
};

class SampleMountTest : public ::testing::TestWithParam<SampleRow> {};

TEST_P(SampleMountTest, MountsWithTypeAndLabel) {
    PIXMEND_REQUIRE_TESTDATA();
    SampleVolume s(GetParam().File);
    ASSERT_TRUE(s.Vol->Mount());
    EXPECT_EQ(s.Vol->Drive.FATtype, GetParam().Type);
    EXPECT_EQ(s.Vol->Drive.name, GetParam().Label);
    EXPECT_GT(s.Vol->Drive.CountOfClusters, 0u);
}

// GoogleTest finds this overload through the namespace of SampleRow and prints the row's name in
// messages; otherwise it would dump the bytes of the struct.
void PrintTo(const SampleRow& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    FATSamples, SampleMountTest,
    ::testing::Values(
        SampleRow{"RustFat12", "rustfatfs/resources/fat12.img", kFAT12, "Test!      "},
        SampleRow{"RustFat16", "rustfatfs/resources/fat16.img", kFAT16, "Test!      "},
        SampleRow{"FatcatHello", "fatcat/docs/images/hello-world.img.gz", kFAT32, "           "},
        SampleRow{"ReferenceFat12", "dosfstools/tests/referenceFAT12.xxd", kFAT12, "TESTFAT12  "},
        SampleRow{"ReferenceFat16", "dosfstools/tests/referenceFAT16.xxd", kFAT16, "TESTFAT16  "},
        SampleRow{"ReferenceFat32", "dosfstools/tests/referenceFAT32.xxd", kFAT32, "TESTFAT32  "}),
    [](const auto& row) { return row.param.Name; });

TEST(FATSamples, NestedFoldersBehindLongNames) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* file : {"rustfatfs/resources/fat12.img", "rustfatfs/resources/fat16.img"}) {
        SampleVolume s(file);
        ASSERT_TRUE(s.Vol->Mount());
        TFATdrive& d = s.Vol->Drive;
        EXPECT_EQ(Names(ListRoot(d)),
                  (std::vector<std::string>{"Test!", "LONG.TXT", "SHORT.TXT", "VERY", "VERY-L~1"}))
            << file << ": the label entry, then the files; long-name records are passed over";
        const TDirEntry test = Walk(d, {"VERY", "LONG", "PATH", "TEST.TXT"});
        EXPECT_EQ(test.DIR_FileSize, 14u) << file;
        const TDirEntry longTxt = Walk(d, {"LONG.TXT"});
        EXPECT_EQ(longTxt.DIR_FileSize, 14000u);
        // The chain must have the file size rounded up to whole clusters. With 512-byte clusters,
        // 14000 bytes would give (14000 + 511) / 512 = 28.
        EXPECT_EQ(ChainLength(d, longTxt.FirstCluster()),
                  (14000u + d.BytePerClus - 1) / d.BytePerClus)
            << file;
        EXPECT_EQ(d.condition & 4, 0) << file;
    }
}

TEST(FATSamples, Fat32FilesAndDeletedEntries) {
    PIXMEND_REQUIRE_TESTDATA();
    SampleVolume hello("fatcat/docs/images/hello-world.img.gz");
    ASSERT_TRUE(hello.Vol->Mount());
    TFATdrive& d = hello.Vol->Drive;
    EXPECT_EQ(Names(ListRoot(d)), (std::vector<std::string>{"HELLO.TXT", "FILES"}));
    const TDirEntry files = Walk(d, {"FILES"});
    EXPECT_EQ(Names(ListDir(d, files.FirstCluster())),
              (std::vector<std::string>{".", "..", "OTHER_~1.TXT"}));
    const TDirEntry txt = Walk(d, {"HELLO.TXT"});
    Cardinal cluster = txt.FirstCluster();
    Cardinal sector = 0;
    Word clussec = 0;
    std::vector<Byte> buf(512);
    ASSERT_TRUE(d.ReadDataSec(cluster, sector, clussec, buf));
    // One sector is enough for the 13 bytes of text; the rest of the buffer lies past the file's
    // end and is cut off by DIR_FileSize.
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + txt.DIR_FileSize), "Hello world!\n");

    SampleVolume deleted("fatcat/docs/images/deleted.img.gz");
    ASSERT_TRUE(deleted.Vol->Mount());
    const auto list = ListRoot(deleted.Vol->Drive);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].Entry.DIR_Name[0], 0xE5) << "deleted entries are returned";
    EXPECT_EQ(deleted.Vol->Drive.condition & 4, 4) << "nothing in use but the root";

    // The condition bit is set here just as on the volume with deleted files. The root listing
    // tells the two apart: there it still returns records, here it has none.
    SampleVolume empty("fatcat/docs/images/empty.img.gz");
    ASSERT_TRUE(empty.Vol->Mount());
    EXPECT_EQ(empty.Vol->Drive.condition & 4, 4);
    EXPECT_TRUE(ListRoot(empty.Vol->Drive).empty());
}

// Every directory below the root, depth first, with a cap against loops.
void ListTree(TFATdrive& d, Cardinal first, int depth, std::vector<std::string>& out) {
    for (const auto& l : ListDir(d, first)) {
        // One space per level goes before the name, so two equal lists also agree on nesting.
        out.push_back(std::string(static_cast<std::size_t>(depth), ' ') + l.Name);
        // "." and ".." lead back to folders already being listed. The depth limit also bounds
        // damaged entries: a first cluster of 0 makes ListDir start at the root again. The size
        // limit is tested before going down, so the folder in progress is still listed whole.
        if ((l.Entry.DIR_Attr & 0x10) != 0 && l.Name != "." && l.Name != ".." && depth < 8 &&
            out.size() < 5000) {
            ListTree(d, l.Entry.FirstCluster(), depth + 1, out);
        }
    }
}

TEST(FATSamples, DamagedVolumesWalkWithoutHarm) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto files = test::TestDataFiles("fat/dosfstools", {".fsck"});
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        // Sample puts the "fat" folder in front itself, so the path handed over must be relative
        // to it.
        SampleVolume s(std::filesystem::relative(file, test::TestDataDir() / "fat").string());
        ASSERT_TRUE(s.Vol->Mount()) << file;
        TFATdrive& d = s.Vol->Drive;
        std::vector<std::string> tree;
        ListTree(d, d.FATtype == kFAT32 ? d.RootClus : 0, 0, tree);
        // Results are dropped, as the calls only have to return. Numbers 0 and 1 belong to no data
        // cluster; CountOfClusters + 1, read below from the second FAT copy, is the last valid
        // number because counting starts at 2.
        for (Cardinal n = 0; n < 64; ++n) {
            (void)d.GetFAT(n, 0);
        }
        (void)d.GetFAT(d.CountOfClusters + 1, 1);
    }
}

TEST(FATSamples, CachedAndDirectReadsAgree) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* file :
         {"rustfatfs/resources/fat16.img", "fatcat/docs/images/hello-world.img.gz"}) {
        SampleVolume direct(file);
        SampleVolume cached(file);
        cached.Vol->Device->cachesec = 128;
        cached.Vol->Device->UseCache(true);
        TDevice& a = *direct.Vol->Device;
        TDevice& b = *cached.Vol->Device;
        const Cardinal total = std::min<Cardinal>(a.TotalSec, 6000);
        std::vector<Byte> bufA(16 * 512);
        std::vector<Byte> bufB(16 * 512);
        // Steps of 7 run through all remainders of 16, so read lengths from 1 to 16 sectors occur:
        // sector 0 reads 1, 7 reads 8, 14 reads 15, 21 reads 6. Runs longer than 7 overlap the
        // next start, which makes the cache serve sectors it has already seen. The loop bound
        // leaves room for the longest read.
        for (Cardinal lba = 0; lba + 16 <= total; lba += 7) {
            const auto blocks = static_cast<Word>(1 + lba % 16);
            ASSERT_TRUE(a.ReadSecD(static_cast<Integer>(lba), blocks, bufA, a.TotalSec));
            ASSERT_TRUE(b.ReadSecD(static_cast<Integer>(lba), blocks, bufB, b.TotalSec));
            // The whole buffers are compared, so bytes past the requested blocks have to agree as
            // well.
            ASSERT_EQ(bufA, bufB) << file << " sector " << lba;
        }
        ASSERT_TRUE(direct.Vol->Mount());
        ASSERT_TRUE(cached.Vol->Mount());
        std::vector<std::string> treeA;
        std::vector<std::string> treeB;
        ListTree(direct.Vol->Drive, direct.Vol->Drive.FATtype == kFAT32 ? 2 : 0, 0, treeA);
        ListTree(cached.Vol->Drive, cached.Vol->Drive.FATtype == kFAT32 ? 2 : 0, 0, treeB);
        // Two empty trees would compare equal and prove nothing.
        EXPECT_FALSE(treeA.empty());
        EXPECT_EQ(treeA, treeB) << file;
    }
}

} // namespace
} // namespace pixmend
