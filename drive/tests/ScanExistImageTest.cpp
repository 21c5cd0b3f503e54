// The existing-file walk: every regular file of a wanted type below a folder, with its name,
// size and attributes.
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"

#include "base/tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;

// Runs the folder walk over a temporary tree of regular files, links and a pipe, and compares what
// it reports with fixed results. The fixture builds the tree before the test body, and its walk
// helper turns reports into records with names relative to the start folder, sorted so that whole
// lists can be compared. The list of wanted types is not part of the fixture, so a test sets it
// before it walks and it is cleared afterwards.
struct TFound {
    std::string Name; // below the start folder
    Cardinal Size = 0;
    // The tests expect 0x01 for a file without write permission and 0x02 for a name that begins
    // with a dot.
    Integer Attr = 0;
    friend bool operator==(const TFound&, const TFound&) = default;
};

void PrintTo(const TFound& f, std::ostream* os) {
    *os << f.Name << " " << f.Size << " " << f.Attr;
}

class ScanExistImageTest : public testing::Test {
protected:
    void SetUp() override {
        fTree.File("DCIM/100CANON/IMG_0001.JPG", std::vector<Byte>(1234, 1));
        fTree.File("DCIM/100CANON/img_0002.jpg", std::vector<Byte>(10, 2));
        fTree.File(".hidden.JPG", std::vector<Byte>(7, 3));
        const fs::path readOnly = fTree.File("ro.JPG", std::vector<Byte>(5, 4));
        ::chmod(readOnly.c_str(), 0444);
        fTree.File("notes.txt", "text");
        fTree.File("noext");
        fTree.File("movie.jpeg");
        fTree.Symlink("DCIM/loop", fTree.Root());           // a loop: never followed
        fTree.Symlink("link.JPG", fTree.Root() / "ro.JPG"); // a link: never reported
        fTree.Fifo("pipe.JPG");
    }

    void TearDown() override { SetWantedExt({}); }

    std::vector<TFound> Walk(const TCallback2& progress = nullptr) {
        std::vector<TFound> found;
        const std::string start = fTree.RootString() + "/";
        const TCallback3 onFile = [&](const TImageInfo& info) {
            // A search backwards from position 0 can match only there, so a result of 0 means the
            // path begins with the start folder; the substr below relies on it.
            EXPECT_EQ(info.ShredFileName.rfind(start, 0), 0u);
            EXPECT_EQ(info.FirstCluster, 0u);
            EXPECT_EQ(info.NumThumbnail, 0);
            found.push_back(
                {info.ShredFileName.substr(start.size()), info.FileSize, info.ShredFileAttr});
            fLast = found.back().Name;
        };
        TFATdrive drive;
        drive.ScanExistImage(start, progress, onFile);
        // Names sort by byte value, so expected lists put "." before capitals and IMG_ before
        // img_.
        std::sort(found.begin(), found.end(),
                  [](const TFound& a, const TFound& b) { return a.Name < b.Name; });
        return found;
    }

    test::TTempTree fTree;
    std::string fLast; // the file reported last
};

TEST_F(ScanExistImageTest, WantedTypeWithHiddenAndReadOnlyFiles) {
    SetWantedExt({"JPG"});
    const std::vector<TFound> expected = {{".hidden.JPG", 7, 0x02},
                                          {"DCIM/100CANON/IMG_0001.JPG", 1234, 0},
                                          {"DCIM/100CANON/img_0002.jpg", 10, 0},
                                          {"ro.JPG", 5, 0x01}};
    EXPECT_EQ(Walk(), expected);
}

TEST_F(ScanExistImageTest, EveryTypeOrNone) {
    SetWantedExt({"***"});
    // The four JPG files plus notes.txt, noext and movie.jpeg; the two links and the pipe do not
    // count.
    EXPECT_EQ(Walk().size(), 7u);
    SetWantedExt({"JPG", "***"});
    EXPECT_EQ(Walk().size(), 4u) << "only a first entry stands for every type";
    SetWantedExt({});
    EXPECT_TRUE(Walk().empty());
}

TEST_F(ScanExistImageTest, StopRequests) {
    SetWantedExt({"***"});
    Integer calls = 0;
    EXPECT_TRUE(Walk([&calls](Integer progress, Integer& stop) {
                    EXPECT_EQ(progress, 0);
                    ++calls;
                    stop = 1;
                }).empty());
    EXPECT_EQ(calls, 1) << "an answer of stop for every entry ends the whole walk at once";

    // A stop inside a sub-folder ends that folder only: the folders above go on.
    for (int i = 3; i <= 12; ++i) {
        fTree.File("DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".JPG", "x");
    }
    // The walk above reported nothing, so fLast is still empty and the stop waits for this walk's
    // first report from the sub-folder.
    bool stopped = false;
    const auto found = Walk([&](Integer, Integer& stop) {
        // Stops once only: a second stop, asked for in a folder above, would cut short the files
        // counted below.
        stop = !stopped && fLast.rfind("DCIM/100CANON/", 0) == 0 ? 1 : 0;
        stopped = stopped || stop != 0;
    });
    EXPECT_TRUE(stopped);
    const auto inCanon = std::count_if(found.begin(), found.end(), [](const TFound& f) {
        return f.Name.rfind("DCIM/100CANON/", 0) == 0;
    });
    EXPECT_EQ(inCanon, 1);
    // One file from the sub-folder, which holds twelve by now, and five from the start folder.
    EXPECT_EQ(found.size(), 6u) << "the five files of the start folder are all reported";
}

TEST(ScanExistImageMissing, FolderThatCannotBeListedReportsNothing) {
    SetWantedExt({"***"});
    TFATdrive drive;
    Integer files = 0;
    drive.ScanExistImage("/nonexistent-pixmend-folder/", nullptr,
                         [&files](const TImageInfo&) { ++files; });
    EXPECT_EQ(files, 0);
    // This test has no fixture whose TearDown would clear the list.
    SetWantedExt({});
}

} // namespace
} // namespace pixmend
