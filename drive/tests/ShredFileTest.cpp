// Shredding of single files: every pass overwrites the whole file, then it is truncated and
// deleted.
#include "drive/FATdrive.h"
#include "drive/ShredPattern.h"

#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

namespace pixmend {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TTempTree;

// Shreds real files in a temporary folder and looks at them from inside the progress callback,
// because the finished call leaves no file to inspect. The callbacks read the file back while the
// shredding is under way, so the bytes kept with a report show how far the current pass has come.
// Files start out with a known junk pattern, which lets a test tell overwritten bytes from
// untouched ones. Other tests check the result codes for refused names and stop requests, and that
// nothing else was changed.
std::vector<Byte> Junk(std::size_t size) {
    std::vector<Byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The low byte of i * 7 takes all 256 values before it repeats, so no long run looks like
        // a fixed pass: the bytes begin 5A, 5D, 54.
        bytes[i] = static_cast<Byte>(0x5A ^ (i * 7));
    }
    return bytes;
}

// Checks from up to but not including to. An empty range passes, and to must not exceed the size,
// so callers settle the size first.
bool AllAre(const std::vector<Byte>& bytes, std::size_t from, std::size_t to, Byte value) {
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to),
                       [value](Byte b) { return b == value; });
}

TEST(ShredFileTest, ThreePassesOverwriteTheWholeFileThenDeleteIt) {
    TTempTree tree;
    const auto original = Junk(100000);
    const fs::path file = tree.File("DCIM/IMG_0001.JPG", original);
    TFATdrive drive;
    std::vector<Integer> reports;
    std::vector<std::vector<Byte>> seen;
    const TCallback2 callback = [&](Integer progress, Integer& stop) {
        reports.push_back(progress);
        // An empty vector stands for a file that is already deleted, which the check of the last
        // report relies on.
        seen.push_back(fs::exists(file) ? ReadFileBytes(file) : std::vector<Byte>{});
        stop = 0;
    };
    ASSERT_EQ(drive.ShredFile(file.string(), ShredMethodThreePass, callback), 0);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_TRUE(seen.back().empty()) << "the file is gone before the final report";
    // The pieces are 49,152, 49,152 and 1,696 bytes; each report sees the pass in hand written
    // up to its piece and the previous pass behind it. Pass 1 is random, 2 all $FF, 3 zeros.
    bool sawPass2 = false;
    bool sawPass3 = false;
    // Leaves out the last report, which comes after the deletion and has no bytes to check.
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        const auto& bytes = seen[i];
        ASSERT_EQ(bytes.size(), original.size()) << "never written beyond its size";
        EXPECT_NE(std::vector<Byte>(bytes.begin(), bytes.begin() + 49152),
                  std::vector<Byte>(original.begin(), original.begin() + 49152));
        // Counted in bytes written out of 300,000, pass 1 ends at 33.3%, the first piece of pass 2
        // at 49.7% and that of pass 3 at 83.0%. The bounds therefore separate the passes, and the
        // first 49,152 bytes already belong to the pass in hand.
        if (reports[i] > 34 && reports[i] < 67) {
            EXPECT_TRUE(AllAre(bytes, 0, 49152, 0xFF)) << reports[i];
            sawPass2 = true;
        }
        if (reports[i] >= 67) {
            EXPECT_TRUE(AllAre(bytes, 0, 49152, 0x00)) << reports[i];
            sawPass3 = true;
        }
    }
    EXPECT_TRUE(sawPass2);
    EXPECT_TRUE(sawPass3);
}

TEST(ShredFileTest, GutmannPassesFollowTheirOrder) {
    TTempTree tree;
    const fs::path file = tree.File("a.jpg", Junk(4000));
    TFATdrive drive;
    std::vector<std::pair<Integer, std::vector<Byte>>> seen;
    const TCallback2 callback = [&](Integer progress, Integer&) {
        // A report made after the deletion is dropped, so the entries match the passes one to one.
        if (fs::exists(file)) {
            seen.emplace_back(progress, ReadFileBytes(file));
        }
    };
    ASSERT_EQ(drive.ShredFile(file.string(), ShredMethodGutmann, callback), 0);
    // One piece per pass moves the percentage by about 2.9 points, so every pass reports.
    ASSERT_EQ(seen.size(), 35u);
    // Takes pass numbers from 1. It returns a reference so that the begin and end taken from two
    // calls below belong to the same vector.
    const auto pass = [&seen](std::size_t p) -> const std::vector<Byte>& {
        return seen[p - 1].second;
    };
    EXPECT_TRUE(AllAre(pass(5), 0, 4000, 0x55));
    EXPECT_TRUE(AllAre(pass(6), 0, 4000, 0xAA));
    EXPECT_EQ(pass(7)[0], 0x92);
    EXPECT_EQ(pass(7)[1], 0x49);
    EXPECT_EQ(pass(7)[2], 0x24);
    // 3999 is a multiple of 3, so the last byte is again the first of the three-byte unit.
    EXPECT_EQ(pass(7)[3999], 0x92);
    // Passes 10 to 25 repeat (p - 10) * 0x11: pass 17 gives 7 * 0x11 = 0x77 and pass 25 gives
    // 0xFF.
    EXPECT_TRUE(AllAre(pass(17), 0, 4000, 0x77));
    EXPECT_TRUE(AllAre(pass(25), 0, 4000, 0xFF));
    EXPECT_EQ(pass(31)[0], 0xDB);
    // The fixed passes hold at most three distinct values, so finding all 256 marks the last pass
    // as random.
    EXPECT_EQ(std::set<Byte>(pass(35).begin(), pass(35).end()).size(), 256u);
}

TEST(ShredFileTest, EmptyFileIsDeletedWithoutWritingOrReporting) {
    TTempTree tree;
    const fs::path file = tree.File("empty.jpg");
    TFATdrive drive;
    Integer calls = 0;
    const TCallback2 callback = [&](Integer, Integer&) { ++calls; };
    EXPECT_EQ(drive.ShredFile(file.string(), ShredMethodGutmann, callback), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(calls, 0);
}

TEST(ShredFileTest, RefusedNames) {
    TTempTree tree;
    const auto original = Junk(3000);
    const fs::path target = tree.File("keep/target.jpg", original);
    const fs::path link = tree.Symlink("link.jpg", target);
    const fs::path folder = tree.Folder("folder.jpg");
    const fs::path fifo = tree.Fifo("pipe.jpg");
    TFATdrive drive;
    // A missing name gives 3003, while a name that exists but is not a regular file gives 3004.
    EXPECT_EQ(drive.ShredFile((tree.Root() / "missing.jpg").string(), 1, nullptr), 3003);
    // A link is not followed: the file it points to would be destroyed under another name.
    EXPECT_EQ(drive.ShredFile(link.string(), 1, nullptr), 3004);
    EXPECT_EQ(drive.ShredFile(folder.string(), 1, nullptr), 3004);
    EXPECT_EQ(drive.ShredFile(fifo.string(), 1, nullptr), 3004);
    // The result code alone would not show a write through the link, so the target's bytes are
    // compared too.
    EXPECT_EQ(ReadFileBytes(target), original);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(fifo));
}

TEST(ShredFileTest, StopRequestLeavesTheFileInPlace) {
    TTempTree tree;
    const auto original = Junk(200000);
    const fs::path file = tree.File("big.jpg", original);
    TFATdrive drive;
    Integer calls = 0;
    const TCallback2 callback = [&](Integer, Integer& stop) {
        ++calls;
        stop = 1;
    };
    // 3999 is the result of a stop. It takes effect after the first piece of 49,152 bytes, and the
    // file is neither truncated nor deleted.
    EXPECT_EQ(drive.ShredFile(file.string(), ShredMethodZero, callback), 3999);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(fs::exists(file));
    const auto bytes = ReadFileBytes(file);
    ASSERT_EQ(bytes.size(), original.size());
    EXPECT_TRUE(AllAre(bytes, 0, 49152, 0x00));
    // Everything behind the first piece still holds the junk, so no second piece was written after
    // the stop.
    EXPECT_TRUE(std::equal(bytes.begin() + 49152, bytes.end(), original.begin() + 49152));
}

TEST(ShredFileTest, UnknownMethodWritesOnePassOfZeros) {
    TTempTree tree;
    const fs::path file = tree.File("x.jpg", Junk(1000));
    TFATdrive drive;
    std::vector<std::vector<Byte>> seen;
    const TCallback2 callback = [&](Integer, Integer&) {
        if (fs::exists(file)) {
            seen.push_back(ReadFileBytes(file));
        }
    };
    EXPECT_EQ(drive.ShredFile(file.string(), 9, callback), 0);
    // The 1,000 bytes fit in one piece, so one report with the file still present means one pass.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(AllAre(seen[0], 0, 1000, 0x00));
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
} // namespace pixmend
