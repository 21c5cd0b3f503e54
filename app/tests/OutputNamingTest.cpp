// Names of recovered files: mirrored folders, prefix, ".JPG", the embedded images' suffix, and
// the tests that keep every name inside the output folder.
#include "app/OutputNaming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace pixmend::test {
namespace {

// One row holds the inputs of the naming functions and the names they must give. Number, Width and
// Height fill the placeholders in Suffix, and Inside is the verdict on the main name alone.
struct TNamingCase {
    const char* Name;
    const char* File;       // the record's file
    const char* ScanFolder; // the last scanned folder
    const char* Output;     // trimmed output folder
    const char* Prefix;     // trimmed prefix
    const char* Suffix;     // ThumbnailSuffix
    Integer Number, Width, Height;
    const char* MainName;     // the repaired image
    const char* EmbeddedName; // embedded image Number
    bool Inside;              // the repaired image lies inside the output folder
};

void PrintTo(const TNamingCase& c, std::ostream* os) {
    *os << c.Name;
}

class OutputNaming : public ::testing::TestWithParam<TNamingCase> {};

TEST_P(OutputNaming, GivesTheMirroredNames) {
    const TNamingCase& c = GetParam();
    // Both names grow from one base, so the mirrored folder and the prefix are worked out once.
    // "/scan/DCIM/IMG_1.jpg" becomes "/out/DCIM/R_IMG_1.JPG" for the main image, and with
    // "_t%n_%wx%h" filled in as "_t1_160x120" the embedded one is
    // "/out/DCIM/R_IMG_1_t1_160x120.JPG".
    const QString base = OutputBaseName(QString::fromUtf8(c.File), QString::fromUtf8(c.ScanFolder),
                                        QString::fromUtf8(c.Output), QString::fromUtf8(c.Prefix));
    const QString main = MainImageName(base);
    EXPECT_EQ(main, QString::fromUtf8(c.MainName));
    const QString suffix =
        ExpandThumbnailSuffix(QString::fromUtf8(c.Suffix), c.Number, c.Width, c.Height);
    EXPECT_EQ(EmbeddedImageName(base, suffix), QString::fromUtf8(c.EmbeddedName));
    // The base name alone gives no guarantee about where the file ends up, which is why the
    // finished name is tested against the output folder as a separate step.
    EXPECT_EQ(LiesInside(main, QString::fromUtf8(c.Output)), c.Inside);
}

// A leading dot is taken from a mirrored folder, so ".hidden" becomes "hidden". For "..." this
// must not leave a "..", which would climb out: the file lands directly in "/out". Placeholders
// work in either case and as often as they occur, so "%n-%n-%w%h" with 7, 8 and 9 gives "7-7-89".
// A file that is not below the scan folder yields "/out/../R_x.JPG", and there LiesInside has to
// say no.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputNaming,
    ::testing::Values(
        TNamingCase{"SubFolderMirrored", "/scan/DCIM/IMG_1.jpg", "/scan", "/out", "R_",
                    "_t%n_%wx%h", 1, 160, 120, "/out/DCIM/R_IMG_1.JPG",
                    "/out/DCIM/R_IMG_1_t1_160x120.JPG", true},
        TNamingCase{"TopLevelRecord", "/scan/IMG_2.JPG", "/scan", "/out", "R_", "_t%n_%wx%h", 2,
                    640, 480, "/out/R_IMG_2.JPG", "/out/R_IMG_2_t2_640x480.JPG", true},
        TNamingCase{"HiddenFolderLosesItsDot", "/scan/.hidden/a.jpg", "/scan", "/out", "R_", "_t%n",
                    1, 1, 1, "/out/hidden/R_a.JPG", "/out/hidden/R_a_t1.JPG", true},
        TNamingCase{"CapitalPlaceholders", "/scan/a.jpg", "/scan", "/out", "R_", "_T%N_%Wx%H", 3,
                    160, 120, "/out/R_a.JPG", "/out/R_a_T3_160x120.JPG", true},
        TNamingCase{"EveryPlaceholderReplaced", "/scan/a.jpg", "/scan", "/out", "", "%n-%n-%w%h", 7,
                    8, 9, "/out/a.JPG", "/out/a7-7-89.JPG", true},
        TNamingCase{"EmptySuffixIsTheMainName", "/scan/a.jpg", "/scan", "/out", "R_", "", 1, 1, 1,
                    "/out/R_a.JPG", "/out/R_a.JPG", true},
        TNamingCase{"OutputWithTrailingSeparator", "/scan/DCIM/a.jpg", "/scan", "/out/", "", "_t",
                    1, 1, 1, "/out/DCIM/a.JPG", "/out/DCIM/a_t.JPG", true},
        TNamingCase{"ScanFolderWithTrailingSeparator", "/scan/DCIM/a.jpg", "/scan/", "/out", "",
                    "_t", 1, 1, 1, "/out/DCIM/a.JPG", "/out/DCIM/a_t.JPG", true},
        TNamingCase{"RootScanFolder", "/DCIM/a.jpg", "/", "/out", "P", "_t", 1, 1, 1,
                    "/out/DCIM/Pa.JPG", "/out/DCIM/Pa_t.JPG", true},
        TNamingCase{"ThreeDotFolderStaysInside", "/scan/.../a.jpg", "/scan", "/out", "R_", "_t", 1,
                    1, 1, "/out/R_a.JPG", "/out/R_a_t.JPG", true},
        TNamingCase{"ThreeDotFolderWithOutputSeparator", "/scan/.../a.jpg", "/scan", "/out/", "",
                    "_t", 1, 1, 1, "/out/a.JPG", "/out/a_t.JPG", true},
        TNamingCase{"NameWithoutExtension", "/scan/README", "/scan", "/out", "R_", "_t", 1, 1, 1,
                    "/out/R_README.JPG", "/out/R_README_t.JPG", true},
        TNamingCase{"OnlyTheLastExtensionReplaced", "/scan/IMG.1.thm", "/scan", "/out", "R_", "_t",
                    1, 1, 1, "/out/R_IMG.1.JPG", "/out/R_IMG.1_t.JPG", true},
        TNamingCase{"DotInFolderIsNoExtension", "/scan/v1.0/README", "/scan", "/out", "", "_t", 1,
                    1, 1, "/out/v1.0/README.JPG", "/out/v1.0/README_t.JPG", true},
        TNamingCase{"RelativeFolders", "photos/DCIM/a.jpg", "photos", "out", "R_", "_t", 1, 1, 1,
                    "out/DCIM/R_a.JPG", "out/DCIM/R_a_t.JPG", true},
        TNamingCase{"FileBesideTheScanFolderIsCaught", "/x.jpg", "/a/b", "/out", "R_", "_t", 1, 1,
                    1, "/out/../R_x.JPG", "/out/../R_x_t.JPG", false}),
    [](const ::testing::TestParamInfo<TNamingCase>& row) { return std::string(row.param.Name); });

TEST(OutputNamingParts, PathStepsAndNumberedNames) {
    // A text counts as a path step when it holds a separator or is exactly "..". Dots that merely
    // begin a longer name, as in "..R_", do no harm and are accepted.
    EXPECT_FALSE(HasPathStep(""));
    EXPECT_FALSE(HasPathStep("R_"));
    EXPECT_FALSE(HasPathStep("..R_")) << "a name that starts with dots is no step";
    EXPECT_TRUE(HasPathStep(".."));
    EXPECT_TRUE(HasPathStep("../"));
    EXPECT_TRUE(HasPathStep("sub/R_"));
    EXPECT_TRUE(HasPathStep("_t%n/"));

    // The number goes in front of the last extension. Dots in folder names do not count as one, so
    // "/o.d/IMG" gets its "_2" at the very end.
    EXPECT_EQ(NumberedName("/out/IMG.JPG", 2), "/out/IMG_2.JPG");
    EXPECT_EQ(NumberedName("/out/IMG_t1_160x120.JPG", 3), "/out/IMG_t1_160x120_3.JPG");
    EXPECT_EQ(NumberedName("/o.d/IMG", 2), "/o.d/IMG_2");

    EXPECT_TRUE(LiesInside("/out/a/b.JPG", "/out"));
    // The folder itself is not inside itself; a file needs a name below it.
    EXPECT_FALSE(LiesInside("/out", "/out"));
    EXPECT_FALSE(LiesInside("/outside/b.JPG", "/out")) << "a longer name is no sub-folder";
    // The steps are resolved before comparing. "/out/a/../../etc/b.JPG" begins with "/out" as a
    // text but really names "/etc/b.JPG".
    EXPECT_FALSE(LiesInside("/out/a/../../etc/b.JPG", "/out"));
    // The root already ends in its separator. A comparison that appended another one would look
    // for "//" and refuse every file.
    EXPECT_TRUE(LiesInside("/anything.JPG", "/"));
}

TEST(OutputNamingParts, SameFolderFollowsLinksAndIgnoresCase) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString scan = dir.filePath("Scan");
    ASSERT_TRUE(QDir().mkpath(scan));
    // A real link on disk is needed, because the text of a path does not tell where a link leads.
    ASSERT_TRUE(QFile::link(scan, dir.filePath("link")));
    EXPECT_TRUE(SameFolder(scan, scan + "/"));
    EXPECT_TRUE(SameFolder(dir.filePath("link"), scan));
    EXPECT_TRUE(SameFolder(dir.filePath("Scan/../Scan"), scan));
    // On a case-sensitive file system this path names nothing, so the comparison must also give an
    // answer for a folder that is not there.
    EXPECT_TRUE(SameFolder(dir.filePath("scan"), scan)) << "compared without regard to case";
    EXPECT_FALSE(SameFolder(dir.path(), scan));
}

} // namespace
} // namespace pixmend::test
