// File names as bytes: the lossless text form, case folding and display of names that are not
// UTF-8, and the file operations on their exact bytes.
#include "AppTestSupport.h"

#include "app/FileNames.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace pixmend::test {
namespace {

// Name becomes the test's name suffix, so it must be unique in the table and hold only letters,
// digits or underscores.
struct TNameCase {
    const char* Name;
    std::string Bytes;
    bool Utf8; // the bytes are valid UTF-8, so the text is their plain decoding
};

// GoogleTest finds this by argument lookup; without it a failing row would print as a dump of the
// struct's raw memory.
void PrintTo(const TNameCase& c, std::ostream* os) {
    *os << c.Name;
}

class PathTextRoundTrip : public ::testing::TestWithParam<TNameCase> {};

TEST_P(PathTextRoundTrip, GivesTheSameBytesBack) {
    const TNameCase& c = GetParam();
    const QString text = PathText(c.Bytes);
    EXPECT_EQ(PathBytes(text).toStdString(), c.Bytes);
    if (c.Utf8) {
        // For valid UTF-8 the text form adds nothing of its own, so it equals the plain decoding
        // and display returns it unchanged.
        EXPECT_EQ(text, QString::fromUtf8(c.Bytes));
        EXPECT_EQ(DisplayPath(text), text);
    } else {
        EXPECT_TRUE(DisplayPath(text).contains(QChar::ReplacementCharacter));
    }
}

// The invalid rows each break another rule: E9 opens a three-byte sequence that never follows, C0
// AF spells a slash in two bytes, ED A0 80 would be U+D800, E2 82 lacks its third byte and F4 90
// 80 80 would be U+110000. The overlong literal is split because "b" would otherwise be read as a
// further hex digit of \xAF.
INSTANTIATE_TEST_SUITE_P(
    Names, PathTextRoundTrip,
    ::testing::Values(TNameCase{"Ascii", "/scan/IMG_0001.JPG", true},
                      TNameCase{"Utf8Accent", "/scan/caf\xC3\xA9.JPG", true},
                      TNameCase{"FourByteCharacter", "/scan/\xF0\x9F\x93\xB7.jpg", true},
                      TNameCase{"Latin1Byte", "/scan/caf\xE9.JPG", false},
                      TNameCase{"Latin1AtTheEnd", "/scan/caf\xE9", false},
                      TNameCase{"OverlongSlash",
                                "/scan/a\xC0\xAF"
                                "b",
                                false},
                      TNameCase{"EncodedSurrogate", "/scan/\xED\xA0\x80.jpg", false},
                      TNameCase{"CutSequence", "/scan/\xE2\x82", false},
                      TNameCase{"ByteFF", "\xFF\xFE", false},
                      TNameCase{"BeyondUnicode", "\xF4\x90\x80\x80", false}),
    [](const ::testing::TestParamInfo<TNameCase>& row) { return std::string(row.param.Name); });

// The two names differ in one undecodable byte. If the text form held U+FFFD for it they would
// compare equal, so only DisplayPath may use that character.
TEST(PathText, KeepsNamesThatDifferOnlyInBytesApartAlsoWhenFolded) {
    const QString e9 = PathText("/out/R_caf\xE9.JPG");
    const QString e8 = PathText("/out/R_caf\xE8.JPG");
    EXPECT_NE(e9, e8);
    EXPECT_NE(FoldCase(e9), FoldCase(e8));
    // Folding lowers R and JPG but leaves the undecodable byte as it is.
    EXPECT_EQ(FoldCase(e9), PathText("/out/r_caf\xE9.jpg"));
    EXPECT_EQ(DisplayPath(e9), QStringLiteral("/out/R_caf\uFFFD.JPG"));
}

class FileOperations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fDir.isValid());
        // The root is kept as bytes so that names which are not UTF-8 can be appended without
        // passing through a QString.
        fRoot = QFile::encodeName(fDir.path()).toStdString();
    }
    // Byte-exact: Qt's own removal cannot reach names that are not UTF-8.
    void TearDown() override { std::filesystem::remove_all(fRoot); }
    [[nodiscard]] QString Text(const std::string& relative) const {
        return PathText(fRoot + "/" + relative);
    }
    // A file that cannot be opened reads as an empty string, so a test must compare with non-empty
    // contents to prove that the file exists.
    [[nodiscard]] std::string Contents(const std::string& relative) const {
        std::ifstream file(fRoot + "/" + relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    QTemporaryDir fDir;
    std::string fRoot;
};

TEST_F(FileOperations, WriteMakesFoldersAndReplacesAWholeFile) {
    const std::string folder = "d\xE9j\xE0/sub";
    // One call has to make both levels, and the names hold Latin-1 bytes that a UTF-8 conversion
    // would change.
    EXPECT_EQ(MakeFolders(Text(folder)), 0);
    EXPECT_TRUE(IsFolder(Text(folder)));
    EXPECT_EQ(MakeFolders(Text(folder)), 0) << "an existing folder is fine";
    const std::vector<Byte> first{'o', 'l', 'd'};
    const std::vector<Byte> second{'n', 'e', 'w', '!'};
    EXPECT_EQ(WriteWholeFile(Text(folder + "/caf\xE9.JPG"), first), 0);
    EXPECT_EQ(WriteWholeFile(Text(folder + "/caf\xE9.JPG"), second), 0);
    EXPECT_EQ(Contents(folder + "/caf\xE9.JPG"), "new!");
    const auto names = FolderEntries(Text(folder));
    ASSERT_TRUE(names.has_value());
    // Comparing the whole list also shows that the second write replaced the entry instead of
    // adding one, and that entries come without their folder.
    EXPECT_EQ(*names, QStringList{PathText("caf\xE9.JPG")}) << "no temporary file is left";
    EXPECT_TRUE(EntryExists(Text(folder + "/caf\xE9.JPG")));
    EXPECT_EQ(ReadableError(Text(folder + "/caf\xE9.JPG")), 0);
}

TEST_F(FileOperations, FailuresGiveTheSystemsReason) {
    // The temporary stream closes at the end of the statement, so a regular file stands where the
    // next call needs a folder.
    std::ofstream(fRoot + "/file") << "x";
    EXPECT_EQ(MakeFolders(Text("file/sub")), ENOTDIR);
    EXPECT_EQ(SystemErrorText(ENOTDIR), "Not a directory");
    // A folder takes the target's name, which makes the write below fail with EISDIR.
    ASSERT_EQ(MakeFolders(Text("taken.JPG")), 0);
    EXPECT_EQ(WriteWholeFile(Text("taken.JPG"), std::vector<Byte>{1, 2}), EISDIR);
    EXPECT_EQ(WriteWholeFile(Text("missing/x.JPG"), std::vector<Byte>{1}), ENOENT);
    EXPECT_EQ(ReadableError(Text("missing.jpg")), ENOENT);
    EXPECT_FALSE(EntryExists(Text("missing.jpg")));
    EXPECT_FALSE(FolderEntries(Text("missing")).has_value());
    const auto names = FolderEntries(Text(""));
    ASSERT_TRUE(names.has_value());
    // The two entries are "file" and "taken.JPG"; a leftover of the write onto the folder would be
    // a third.
    EXPECT_EQ(names->size(), 2) << "the failed write left no temporary file";
}

} // namespace
} // namespace pixmend::test
