// The FAT report: each file's line with its size, its cluster chain, and the faults it names.
#include "drive/FATdrive.h"

#include "base/tests/support/TempTree.h"
#include "drive/tests/support/CheckVolumeBuilder.h"
#include "drive/tests/support/FatTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <locale>
#include <numeric>
#include <sstream>
#include <streambuf>
#include <string>

namespace pixmend {
namespace {

using test::Name11;
using test::TCheckVolumeBuilder;
using test::TCheckVolumeLayout;
constexpr Cardinal Root = TCheckVolumeBuilder::Root;

// Thousands grouped by three with "," as the separator.
class TCommaGrouping : public std::numpunct<char> {
protected:
    char do_thousands_sep() const override { return ','; }
    // The string holds the byte value 3, not the digit: each character of a grouping is a count,
    // and the last one repeats for all further groups.
    std::string do_grouping() const override { return "\3"; }
};

struct TReport {
    Integer Result = 0;
    std::string Text;
    std::string Drive; // "X:" of the mounted volume
};

// Builds the image in a temporary folder, mounts it and returns result and text by value, so
// nothing in the report refers to the mount, which ends with this call.
TReport Print(const TCheckVolumeBuilder& v, bool skipCheck = false) {
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    std::ostringstream out;
    // The locale owns the new facet and deletes it with its last copy. The grouping makes visible
    // which numbers PrintFAT formats with the stream's locale: file sizes come out as 3,073,
    // cluster numbers as plain 3000.
    out.imbue(std::locale(std::locale::classic(), new TCommaGrouping));
    TReport report;
    report.Result = mount.Drive().PrintFAT(out, skipCheck);
    report.Text = out.str();
    report.Drive = "E:"; // drive number 5
    return report;
}

TEST(FatReportTest, EveryFileWithItsSizeAndChain) {
    TCheckVolumeBuilder v({16, 512, 2, 1, 2, 32, 100, 1});
    v.AddEntry(Root, "CHECKVOL   ", 0x08, 0, 0);
    v.AddFile(Root, Name11("README", "TXT"), 700);               // cluster 2
    const Cardinal dcim = v.AddFolder(Root, Name11("DCIM", "")); // cluster 3
    v.AddEntry(dcim, "A\x00B\x00C\x00D\x00E\x00F\x00", 0x0F, 0, 0);
    v.AddFile(dcim, Name11("IMG_0001", "JPG"), 3073); // clusters 4 to 7
    v.AddEntry(dcim, "\xE5MG_0002JPG", 0x20, 999, 5000);
    v.AddFile(dcim, Name11("EMPTY", "DAT"), 0);
    v.AddFile(Root, Name11("LAST", "BIN"), 1024); // cluster 8
    // The skip argument stays false, so the copies are compared before the walk and the 0 below
    // covers them as well.
    const auto r = Print(v);
    EXPECT_EQ(r.Result, 0);
    const std::string d = r.Drive;
    // A folder's files come at the place of the folder's entry, so LAST.BIN follows the contents
    // of DCIM although both entries are in the root. Label, long-name record and deleted entry
    // leave no line, and an empty file has no chain line at all.
    EXPECT_EQ(r.Text, d + "\\README.TXT, 700 bytes\n2, EOF\n\n" +                        //
                          d + "\\DCIM\\IMG_0001.JPG, 3,073 bytes\n4, 5, 6, 7, EOF\n\n" + //
                          d + "\\DCIM\\EMPTY.DAT, 0 bytes\n\n" +                         //
                          d + "\\LAST.BIN, 1,024 bytes\n8, EOF\n\n");
}

TEST(FatReportTest, ShortChainIsNamedAndTheWalkGoesOn) {
    // 70,312 bytes on 32 KiB clusters need three clusters; the chain ends after two.
    TCheckVolumeBuilder v({16, 512, 64, 1, 2, 16, 12, 1});
    const Cardinal dcim = v.AddFolder(Root, Name11("DCIM", ""));
    const Cardinal canon = v.AddFolder(dcim, Name11("100CANON", ""));
    const auto c = v.AddFile(canon, Name11("IMG_0001", "JPG"), 70312);
    // Freeing the third cluster keeps it from being an allocated cluster that nothing reaches,
    // which would end the report with 3150. It also makes it the next free one, so IMG_0002 gets
    // it below.
    v.SetFat(c[2], 0);
    v.SetFat(c[1], v.EndOfChain());
    v.AddFile(canon, Name11("IMG_0002", "JPG"), 10);
    const auto r = Print(v);
    const std::string d = r.Drive;
    // Two clusters hold 65,536 bytes, and 70,312 - 65,536 = 4776. The missing count is printed
    // without a thousands separator, unlike the size.
    EXPECT_EQ(r.Text, d + "\\DCIM\\100CANON\\IMG_0001.JPG, 70,312 bytes\n" + std::to_string(c[0]) +
                          ", " + std::to_string(c[1]) +
                          ", EOF\n==> EOF reached but missing 4776 bytes\n\n" + d +
                          "\\DCIM\\100CANON\\IMG_0002.JPG, 10 bytes\n" + std::to_string(c[2]) +
                          ", EOF\n\n");
    // The report treats a short chain as a remark and still returns 0, while ValidateFAT gives
    // 3152 for the same volume. The two results are not interchangeable.
    EXPECT_EQ(r.Result, 0);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    EXPECT_EQ(mount.Drive().ValidateFAT(), 3152);
}

struct TFaultCase {
    std::string Name;
    // Builds the fault and returns the report's lines after the file's own (X: the drive).
    std::function<std::string(TCheckVolumeBuilder&)> Make;
};

class FatReportFaults : public testing::TestWithParam<TFaultCase> {};

// In contrast to the short chain above, each of these faults stops PrintFAT. The whole rest of the
// text is compared, so a line for a later file would fail the test.
TEST_P(FatReportFaults, FaultIsNamedAndEndsTheWalk) {
    TCheckVolumeBuilder v({12, 512, 1, 1, 2, 16, 200, 1});
    std::string lines = GetParam().Make(v);
    v.AddFile(Root, Name11("NEVER", "TXT"), 10); // behind the fault: not reached
    const auto r = Print(v);
    EXPECT_EQ(r.Result, 3152);
    // Puts the real drive name in place of each "X:". The search goes on behind the inserted text,
    // so a replacement is never examined again.
    for (auto at = lines.find("X:"); at != std::string::npos;
         at = lines.find("X:", at + r.Drive.size())) {
        lines.replace(at, 2, r.Drive);
    }
    // Drops the first line, the one with the damaged file's name and size; the rows describe only
    // what follows it.
    EXPECT_EQ(r.Text.substr(r.Text.find('\n') + 1), lines);
}

void PrintTo(const TFaultCase& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FatReportFaults,
    testing::Values(TFaultCase{"SurplusCluster",
                               [](TCheckVolumeBuilder& v) {
                                   // 1000 bytes need two clusters of 512. The third is still
                                   // printed before the fault, so the report shows where the
                                   // surplus begins.
                                   v.AddEntry(Root, Name11("LONG", "JPG"), 0x20, 10, 1000);
                                   v.Chain({10, 11, 12});
                                   return std::string(
                                       "10, 11, 12, \n==> End of cluster not found\n");
                               }},
                    TFaultCase{"SharedCluster",
                               [](TCheckVolumeBuilder& v) {
                                   v.AddEntry(Root, Name11("ONE", "JPG"), 0x20, 10, 1024);
                                   // Cluster 11 already belongs to ONE.JPG, whose 1024 bytes take
                                   // 10 and 11. The start cluster is printed first, so the fault
                                   // stands on the same line instead of a new one.
                                   v.AddEntry(Root, Name11("TWO", "JPG"), 0x20, 11, 10);
                                   v.Chain({10, 11});
                                   return std::string("10, 11, EOF\n\nX:\\TWO.JPG, 10 bytes\n11, "
                                                      "==> Start cluster used in FAT\n");
                               }},
                    TFaultCase{"EmptyFileWithACluster",
                               [](TCheckVolumeBuilder& v) {
                                   // Size 0 allows no cluster, so the first one is already surplus
                                   // and gives the same message as a chain that is too long.
                                   v.AddEntry(Root, Name11("ZERO", "JPG"), 0x20, 7, 0);
                                   v.Chain({7});
                                   return std::string("7, \n==> End of cluster not found\n");
                               }},
                    TFaultCase{"FreeClusterInTheChain",
                               [](TCheckVolumeBuilder& v) {
                                   // 2000 bytes need four clusters, so the walk reads on from the
                                   // third, 10, and finds 0 there. The bad link value itself is
                                   // listed before the message.
                                   v.AddEntry(Root, Name11("HOLE", "JPG"), 0x20, 8, 2000);
                                   v.Chain({8, 9, 10});
                                   v.SetFat(10, 0);
                                   return std::string("8, 9, 10, 0, \n==> Free cluster in chain\n");
                               }},
                    TFaultCase{"ReservedClusterInTheChain",
                               [](TCheckVolumeBuilder& v) {
                                   v.AddEntry(Root, Name11("ONE", "JPG"), 0x20, 8, 2000);
                                   v.Chain({8, 9});
                                   v.SetFat(9, 1);
                                   return std::string("8, 9, 1, \n==> Invalid cluster in chain\n");
                               }},
                    TFaultCase{"ClusterPastTheVolumeInTheChain",
                               [](TCheckVolumeBuilder& v) {
                                   v.AddEntry(Root, Name11("FAR", "JPG"), 0x20, 8, 2000);
                                   v.Chain({8});
                                   // 3000 is past the 200 clusters of the volume but below the
                                   // values that FAT12 reserves for bad clusters and chain ends,
                                   // so it can only be read as a link.
                                   v.SetFat(8, 3000);
                                   return std::string("8, 3000, \n==> Invalid cluster in chain\n");
                               }},
                    TFaultCase{"InvalidStartCluster",
                               [](TCheckVolumeBuilder& v) {
                                   // The start is checked before anything is printed, so there is
                                   // no cluster list in front of the message.
                                   v.AddEntry(Root, Name11("FAR", "JPG"), 0x20, 4000, 10);
                                   return std::string("==> Invalid start cluster\n");
                               }}),
    [](const testing::TestParamInfo<TFaultCase>& row) { return row.param.Name; });

TEST(FatReportTest, ClusterItemsWrapBeforePassingEightyCharacters) {
    TCheckVolumeBuilder v({16, 512, 1, 1, 2, 16, 200, 1});
    std::vector<Cardinal> chain(31);
    std::iota(chain.begin(), chain.end(), 100);
    v.Chain(chain);
    v.AddEntry(Root, Name11("MANY", "JPG"), 0x20, 100, 31 * 512);
    const auto r = Print(v, true);
    std::string first;
    std::string second;
    for (Cardinal n = 100; n <= 115; ++n) {
        first += std::to_string(n) + ", ";
    }
    for (Cardinal n = 116; n <= 130; ++n) {
        second += std::to_string(n) + ", ";
    }
    // An item such as "100, " is five characters with its blank, so 16 items fill a line exactly
    // and the 17th would make 85. The blank stays at the end of the line, and the closing EOF
    // counts as an item as well.
    ASSERT_EQ(first.size(), 80u);
    EXPECT_EQ(r.Text, r.Drive + "\\MANY.JPG, 15,872 bytes\n" + first + "\n" + second + "EOF\n\n");
}

// Clusters of 128 sectors of 512 bytes: their size does not fit the 16-bit bytes-per-cluster
// field, and the checks count them in full.
TEST(FatReportTest, SixtyFourKiBClustersCheckCleanAndListEveryChain) {
    test::TTempTree tree;
    const auto image = tree.Root() / "big.img";
    // mkfs.fat and mtools make this image instead of the builder, so the layout comes from tools
    // that know nothing of the code under test.
    ASSERT_TRUE(test::MakeFatVolume(image, {"-F", "16", "-s", "128", "-S", "512"}, 300000))
        << "mkfs.fat is needed";
    ASSERT_TRUE(test::MakeVolumeFolder(image, "::/DCIM")) << "mtools is needed";
    const std::vector<std::pair<std::string, Cardinal>> files = {{"ROOT.TXT", 10},
                                                                 {"DCIM\\IMG_0001.JPG", 200000},
                                                                 {"DCIM\\WHOLE.BIN", 65536},
                                                                 {"DCIM\\MOVIE.MOV", 1000000}};
    for (const auto& [path, size] : files) {
        std::string volumePath = "::/" + path;
        std::replace(volumePath.begin(), volumePath.end(), '\\', '/');
        ASSERT_TRUE(test::CopyToVolume(image, std::vector<Byte>(size, 0x5A), volumePath));
    }
    test::TCheckVolumeMount mount(image);
    ASSERT_TRUE(mount.Mounted());
    // 128 * 512 = 65536 does not fit 16 bits and leaves 0. A check that divided by this field or
    // used it as a step would fail here.
    EXPECT_EQ(mount.Drive().BytePerClus, 0);
    EXPECT_EQ(mount.Drive().ValidateFAT(), 0);
    // No grouping locale on this stream, so the sizes match std::to_string below.
    std::ostringstream out;
    EXPECT_EQ(mount.Drive().PrintFAT(out, false), 0);
    const std::string text = out.str();
    EXPECT_EQ(text.find("==>"), std::string::npos) << text;
    for (const auto& [path, size] : files) {
        const std::string head = "E:\\" + path + ", " + std::to_string(size) + " bytes\n";
        const auto at = text.find(head);
        ASSERT_NE(at, std::string::npos) << head;
        const auto from = at + head.size();
        // A file's block ends with an empty line, so the chain is the text up to the next double
        // line break. It may be wrapped, which is why the single breaks are removed before
        // counting.
        std::string chain = text.substr(from, text.find("\n\n", from) - from);
        chain.erase(std::remove(chain.begin(), chain.end(), '\n'), chain.end());
        // Rounds up to whole clusters: 10 bytes give 1, 65536 give 1, 200000 give 4 and 1000000
        // give 16. Each cluster number is followed by one comma and EOF by none, so the commas
        // count the clusters.
        const auto clusters = static_cast<std::ptrdiff_t>((size + 65535) / 65536);
        EXPECT_EQ(std::count(chain.begin(), chain.end(), ','), clusters) << chain;
        EXPECT_TRUE(chain.ends_with(", EOF")) << chain;
    }
}

// A report target whose writes fail.
class TFailingBuffer : public std::streambuf {
protected:
    // The buffer has no put area, so each character written arrives here, and the end-of-file
    // value makes the stream set its bad bit.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(FatReportTest, FailedWriteReachesTheCaller) {
    TCheckVolumeBuilder v({12, 512, 1, 1, 2, 16, 50, 1});
    v.AddFile(Root, Name11("A", "TXT"), 10);
    test::TTempTree tree;
    test::TCheckVolumeMount mount(v, tree.Root() / "volume.img");
    TFailingBuffer buffer;
    std::ostream out(&buffer);
    // The stream has no exception mask set, so it would only record the failure. The exception has
    // to come about inside PrintFAT.
    EXPECT_THROW(mount.Drive().PrintFAT(out, false), std::ios_base::failure);
}

} // namespace
} // namespace pixmend
