// The folder scanner's walk: numbering, skip, limit, keep-alive calls, stop, accepted types,
// size limit, listing rules and result records, with a small file work in place of the engine.
#include "base/tests/support/TempTree.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <optional>
#include <sstream>

namespace pixmend {
namespace {

using test::TTempTree;

// Contents understood by the file work of these tests: "M..." gives a main image (the file's
// bytes), "T w h w h ..." gives embedded images of those sizes, anything else gives nothing.
const std::string kResult = "M";
// Such a file is still read and still takes a number in the count, but its record stays empty, so
// the callback gets -1 as the number.
const std::string kNoResult = "N";
// The 64-bit type matters for the products below: 2048 * kMiB is already 2^31, one more than a
// signed 32-bit integer holds.
constexpr Int64 kMiB = 1024 * 1024;

// Plain values copied out of the callback's record. The record itself can't be kept: it owns its
// streams, and the walk refills or empties it for the next call.
struct TCall {
    Integer Num = 0;
    std::string Name; // below the tree's root; empty for a keep-alive call
    Integer ErrorCode = 0;
    bool HasMain = false;
    Integer NumThumbnail = 0;
    std::vector<std::pair<Integer, Integer>> Sizes;

    [[nodiscard]] std::string Text() const {
        // Both conditions are needed, because a file without a result is also reported with -1.
        // Number -1 with the name b.jpg gives "-1 b.jpg"; only the empty name makes it a
        // keep-alive call.
        if (Num == -1 && Name.empty()) {
            return "keep-alive";
        }
        return std::to_string(Num) + " " + Name;
    }
};

// Runs the walk over a tree and records every callback and every file the work received.
class TWalk {
public:
    explicit TWalk(const TTempTree& tree) : fTree(tree) {}

    TBulkRecover Scanner;
    std::vector<TCall> Calls;
    // Worked and WorkedSizes grow together, so one index describes the same file in both. Files
    // rejected by type, size or a failed read are missing here even where they led to a callback.
    std::vector<std::string> Worked;
    std::vector<std::size_t> WorkedSizes;
    std::optional<std::size_t> StopAtCall; // the call (from 0) that sets the stop request

    // Builds the two hooks and hands them to the walk: work plays the engine and fills the record
    // from the file's bytes, callBack then notes what the walk reports. The recorded lists are not
    // cleared at the start, so a test that walks twice uses a new TWalk for each run.
    Integer Run(bool scanSubDir, Integer maxFile = 0, Integer initSkip = 0,
                const std::optional<std::string>& location = std::nullopt) {
        const TBulkRecoverCallback callBack = [this](Integer num, const TBulkImageInfo& info,
                                                     Integer& stop) {
            TCall call;
            call.Num = num;
            call.Name = fTree.Relative(info.Filename);
            call.ErrorCode = info.ErrorCode;
            call.HasMain = info.MainImage != nullptr;
            call.NumThumbnail = info.NumThumbnail;
            for (const TThumbnail& t : info.ListThumbnail) {
                call.Sizes.emplace_back(t.ImageWidth, t.ImageHeight);
            }
            // The size is compared before the call is stored, so it equals the index of the
            // current call. With StopAtCall at 1 the request is made during the second call, which
            // is still recorded.
            if (StopAtCall && *StopAtCall == Calls.size()) {
                stop = 1;
            }
            Calls.push_back(call);
        };
        const TBulkRecoverProbe::TFileWork work = [this](std::span<const Byte> buf,
                                                         TBulkImageInfo& info) {
            // Recorded before the check for an empty buffer, so that a file of zero bytes also
            // counts as read; the size limit cases depend on that.
            Worked.push_back(fTree.Relative(info.Filename));
            WorkedSizes.push_back(buf.size());
            // Indexing an empty span is undefined, so this return must come before buf[0] is
            // looked at.
            if (buf.empty()) {
                return;
            }
            if (buf[0] == 'M') {
                info.MainImage =
                    std::make_unique<TMemoryStream>(std::vector<Byte>(buf.begin(), buf.end()));
            } else if (buf[0] == 'T') {
                std::istringstream in(std::string(buf.begin() + 1, buf.end()));
                Integer w = 0;
                Integer h = 0;
                // Takes whole pairs only: "T 10 10 30 30" gives two images, and a lone number at
                // the end ends the loop without adding one.
                while (in >> w >> h) {
                    TThumbnail t;
                    t.ImageWidth = w;
                    t.ImageHeight = h;
                    t.ImageContents = std::make_unique<TMemoryStream>(std::vector<Byte>{1, 2, 3});
                    t.ImageSize = 3;
                    info.ListThumbnail.push_back(std::move(t));
                }
                // The count has to be kept in step with the list, because the search for the
                // largest image looks only at the counted entries.
                info.NumThumbnail = static_cast<Integer>(info.ListThumbnail.size());
            }
        };
        // value_or replaces a missing location only. An empty string passed on purpose stays
        // empty, which the test for missing folders relies on.
        return TBulkRecoverProbe::Walk(Scanner, location.value_or(fTree.RootString()), scanSubDir,
                                       maxFile, initSkip, callBack, work);
    }

    // Turns the calls into one list of strings, so a single comparison checks their number, order,
    // numbering and names together.
    [[nodiscard]] std::vector<std::string> CallTexts() const {
        std::vector<std::string> out;
        for (const TCall& c : Calls) {
            out.push_back(c.Text());
        }
        return out;
    }

private:
    // Held by reference, so the tree must be declared before the walk and outlive it.
    const TTempTree& fTree;
};

using TStrings = std::vector<std::string>;

// ---- Numbering, skip and limit ----

struct TNumberingCase {
    const char* Name;
    // Found by GoogleTest through the argument's type; failure messages then show the case name
    // rather than the raw bytes of the struct.
    friend void PrintTo(const TNumberingCase& c, std::ostream* os) { *os << c.Name; }
    std::vector<std::pair<std::string, bool>> Files; // name, yields a result
    Integer MaxFile;
    Integer InitSkip;
    TStrings Calls;
    Integer Result;
    TStrings Worked;
};

// The walk goes in byte order, so the names match their numbers only up to nine files: with ten,
// f10.jpg would come before f2.jpg and the expected lists would no longer run in sequence.
std::vector<std::pair<std::string, bool>> ResultFiles(int count) {
    std::vector<std::pair<std::string, bool>> files;
    for (int i = 1; i <= count; ++i) {
        files.emplace_back("f" + std::to_string(i) + ".jpg", true);
    }
    return files;
}

class NumberingTest : public testing::TestWithParam<TNumberingCase> {};

// Compares the return code, the callbacks and the files read separately, since a file could be
// read without being reported, or the other way round.
TEST_P(NumberingTest, CallsResultAndFilesRead) {
    const TNumberingCase& c = GetParam();
    TTempTree tree;
    for (const auto& [name, result] : c.Files) {
        tree.File(name, result ? kResult : kNoResult);
    }
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(false, c.MaxFile, c.InitSkip), c.Result);
    EXPECT_EQ(walk.CallTexts(), c.Calls);
    EXPECT_EQ(walk.Worked, c.Worked);
}

// A call's number is the file's position among the accepted files less the skip: with skip 2, f3
// to f5 become 1 to 3, and f6 is not read because the limit of 3 is reached. A file without a
// result uses up its position, hence 1, -1, 3. Reaching the limit on the very last file still
// returns rcFileLimitReached. INT_MAX as both limit and skip would overflow a 32-bit sum, yet has
// to behave as a plain skip past the end.
INSTANTIATE_TEST_SUITE_P(
    Walk, NumberingTest,
    testing::Values(
        TNumberingCase{"SkipTwoLimitThreeReadsThreeToFive",
                       ResultFiles(6),
                       3,
                       2,
                       {"1 f3.jpg", "2 f4.jpg", "3 f5.jpg"},
                       rcFileLimitReached,
                       {"f3.jpg", "f4.jpg", "f5.jpg"}},
        TNumberingCase{"MaxFileZeroScansEverything",
                       ResultFiles(3),
                       0,
                       0,
                       {"1 f1.jpg", "2 f2.jpg", "3 f3.jpg"},
                       rcOK,
                       {"f1.jpg", "f2.jpg", "f3.jpg"}},
        TNumberingCase{"MaxFileNegativeScansEverything",
                       ResultFiles(2),
                       -7,
                       0,
                       {"1 f1.jpg", "2 f2.jpg"},
                       rcOK,
                       {"f1.jpg", "f2.jpg"}},
        TNumberingCase{"InitSkipNegativeCountsAsZero",
                       ResultFiles(2),
                       0,
                       -3,
                       {"1 f1.jpg", "2 f2.jpg"},
                       rcOK,
                       {"f1.jpg", "f2.jpg"}},
        TNumberingCase{"LastFileReachingLimitGivesMinusOne",
                       ResultFiles(3),
                       3,
                       0,
                       {"1 f1.jpg", "2 f2.jpg", "3 f3.jpg"},
                       rcFileLimitReached,
                       {"f1.jpg", "f2.jpg", "f3.jpg"}},
        TNumberingCase{"FileWithoutResultLeavesGap",
                       {{"a.jpg", true}, {"b.jpg", false}, {"c.jpg", true}},
                       0,
                       0,
                       {"1 a.jpg", "-1 b.jpg", "3 c.jpg"},
                       rcOK,
                       {"a.jpg", "b.jpg", "c.jpg"}},
        TNumberingCase{"SkipBeyondFolderReadsNothing", ResultFiles(3), 0, 5, {}, rcOK, {}},
        TNumberingCase{
            "HugeLimitPlusSkipDoesNotWrap", ResultFiles(2), INT_MAX, INT_MAX, {}, rcOK, {}},
        TNumberingCase{"HugeLimitNumbersFromOneAfterSkip",
                       ResultFiles(3),
                       INT_MAX,
                       1,
                       {"1 f2.jpg", "2 f3.jpg"},
                       rcOK,
                       {"f2.jpg", "f3.jpg"}}),
    [](const testing::TestParamInfo<TNumberingCase>& p) { return std::string(p.param.Name); });

TEST(Walk, CountersAfterSkipAndLimit) {
    TTempTree tree;
    for (const auto& [name, result] : ResultFiles(6)) {
        tree.File(name, kResult);
    }
    TWalk walk(tree);
    walk.Run(false, 3, 2);
    EXPECT_EQ(TBulkRecoverProbe::InitSkip(walk.Scanner), 2);
    // The scanner keeps the limit as a position in the folder, skip included: 3 + 2 = 5. NumFile
    // counts the skipped files too, so the last call's number is 5 - 2 = 3.
    EXPECT_EQ(TBulkRecoverProbe::MaxFile(walk.Scanner), 5);
    EXPECT_EQ(TBulkRecoverProbe::NumFile(walk.Scanner), 5);
}

// ---- Keep-alive calls ----

struct TKeepAliveCase {
    const char* Name;
    friend void PrintTo(const TKeepAliveCase& c, std::ostream* os) { *os << c.Name; }
    int Rejected;
    int ExpectedCalls;
};

class KeepAliveTest : public testing::TestWithParam<TKeepAliveCase> {};

TEST_P(KeepAliveTest, OneCallAfterEvery101RejectedFiles) {
    TTempTree tree;
    for (int i = 0; i < GetParam().Rejected; ++i) {
        // The content would give a main image if it were read, so an empty Worked list shows that
        // the type alone kept these files out.
        tree.File("r" + std::to_string(1000 + i) + ".txt", kResult);
    }
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(true), rcOK);
    // Builds a list of that many equal strings; a count of 0 gives an empty list, which means no
    // call at all.
    EXPECT_EQ(walk.CallTexts(),
              TStrings(static_cast<std::size_t>(GetParam().ExpectedCalls), "keep-alive"));
    EXPECT_TRUE(walk.Worked.empty());
}

// The call comes with the 101st rejected file and the count then starts again from zero. So 201
// files give one call, being 101 plus 100, and the second needs 2 * 101 = 202.
INSTANTIATE_TEST_SUITE_P(Walk, KeepAliveTest,
                         testing::Values(TKeepAliveCase{"HundredGiveNoCall", 100, 0},
                                         TKeepAliveCase{"The101stGivesOne", 101, 1},
                                         TKeepAliveCase{"CountRestartsAfterCall", 201, 1},
                                         TKeepAliveCase{"The202ndGivesSecond", 202, 2}),
                         [](const testing::TestParamInfo<TKeepAliveCase>& p) {
                             return std::string(p.param.Name);
                         });

// Folder a adds 60 rejected files and folder c another 41, which makes 101 only if neither the
// change of folder nor the accepted b.jpg between them resets the count. The rejected files take
// no number, so b.jpg is still 1.
TEST(Walk, KeepAliveCountRunsAcrossFoldersAndEmptiesRecord) {
    TTempTree tree;
    for (int i = 0; i < 60; ++i) {
        tree.File("a/r" + std::to_string(100 + i) + ".txt");
    }
    tree.File("b.jpg", "T 4 4");
    for (int i = 0; i < 41; ++i) {
        tree.File("c/r" + std::to_string(100 + i) + ".txt");
    }
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(true), rcOK);
    ASSERT_EQ(walk.CallTexts(), (TStrings{"1 b.jpg", "keep-alive"}));
    EXPECT_EQ(walk.Calls[0].NumThumbnail, 1);
    // The keep-alive call follows a file that had an embedded image. The record must have been
    // emptied in between, or the image of b.jpg would be reported again.
    EXPECT_FALSE(walk.Calls[1].HasMain);
    EXPECT_EQ(walk.Calls[1].NumThumbnail, 0);
    EXPECT_TRUE(walk.Calls[1].Sizes.empty());
}

// The 101 files would be just enough for a keep-alive call if the walk looked into sub, so no call
// shows that a flat walk leaves the folder's contents uncounted.
TEST(Walk, RejectedFilesInSkippedFoldersAreNotCounted) {
    TTempTree tree;
    for (int i = 0; i < 101; ++i) {
        tree.File("sub/r" + std::to_string(100 + i) + ".txt");
    }
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(false), rcOK);
    EXPECT_TRUE(walk.Calls.empty());
}

// ---- Stop requests ----

struct TStopCase {
    const char* Name;
    friend void PrintTo(const TStopCase& c, std::ostream* os) { *os << c.Name; }
    std::vector<std::pair<std::string, std::string>> Files;
    Integer MaxFile;
    // A limit of 0 turns even the one-byte "M" file into a file that is too large, which is how
    // the case for such files is made.
    Int64 SizeLimit;
    std::size_t StopAtCall;
    TStrings Calls;
    TStrings Worked;
};

// The added names begin with r and so sort before z.jpg. With 101 of them the keep-alive call
// comes first, and a stop there must leave z.jpg unread.
std::vector<std::pair<std::string, std::string>>
WithRejected(std::vector<std::pair<std::string, std::string>> files, int rejected) {
    for (int i = 0; i < rejected; ++i) {
        files.emplace_back("r" + std::to_string(1000 + i) + ".txt", kResult);
    }
    return files;
}

class StopTest : public testing::TestWithParam<TStopCase> {};

// The walk goes into sub-folders in all these cases, so that the same body also covers a stop
// raised below the starting folder.
TEST_P(StopTest, EndsWithMinusTwoAfterTheCall) {
    const TStopCase& c = GetParam();
    TTempTree tree;
    for (const auto& [name, text] : c.Files) {
        tree.File(name, text);
    }
    TWalk walk(tree);
    walk.Scanner.SetMaxScanFileSize(c.SizeLimit);
    walk.StopAtCall = c.StopAtCall;
    EXPECT_EQ(walk.Run(true, c.MaxFile), rcStopRequested);
    EXPECT_EQ(walk.CallTexts(), c.Calls);
    EXPECT_EQ(walk.Worked, c.Worked);
}

// A stop counts whatever the call was about: a result, no result, a file too large to read, or a
// keep-alive. Raised inside s, it must end the outer folder's loop as well, so z.jpg stays unread.
// Where the same call also reaches the file limit, as b.jpg does with a limit of 2, the stop
// decides the return code.
INSTANTIATE_TEST_SUITE_P(
    Walk, StopTest,
    testing::Values(
        TStopCase{"OnFileWithResult",
                  {{"a.jpg", kResult}, {"b.jpg", kResult}},
                  0,
                  30 * kMiB,
                  0,
                  {"1 a.jpg"},
                  {"a.jpg"}},
        TStopCase{"OnFileWithoutResult",
                  {{"a.jpg", kNoResult}, {"b.jpg", kResult}},
                  0,
                  30 * kMiB,
                  0,
                  {"-1 a.jpg"},
                  {"a.jpg"}},
        TStopCase{
            "OnTooLargeFile", {{"a.jpg", kResult}, {"b.jpg", kResult}}, 0, 0, 0, {"-1 a.jpg"}, {}},
        TStopCase{"OnKeepAlive",
                  WithRejected({{"z.jpg", kResult}}, 101),
                  0,
                  30 * kMiB,
                  0,
                  {"keep-alive"},
                  {}},
        TStopCase{"InsideSubFolder",
                  {{"s/a.jpg", kResult}, {"s/b.jpg", kResult}, {"z.jpg", kResult}},
                  0,
                  30 * kMiB,
                  0,
                  {"1 s/a.jpg"},
                  {"s/a.jpg"}},
        TStopCase{"WinsOverFileLimit",
                  {{"a.jpg", kResult}, {"b.jpg", kResult}, {"c.jpg", kResult}},
                  2,
                  30 * kMiB,
                  1,
                  {"1 a.jpg", "2 b.jpg"},
                  {"a.jpg", "b.jpg"}},
        TStopCase{"WinsOverFileLimitInSubFolder",
                  {{"s/a.jpg", kResult}, {"z.jpg", kResult}},
                  1,
                  30 * kMiB,
                  0,
                  {"1 s/a.jpg"},
                  {"s/a.jpg"}}),
    [](const testing::TestParamInfo<TStopCase>& p) { return std::string(p.param.Name); });

// ---- Accepted types ----

struct TExtCase {
    const char* Name;
    friend void PrintTo(const TExtCase& c, std::ostream* os) { *os << c.Name; }
    std::string FileName;
    std::optional<TStrings> Types; // nullopt: the constructor's table
    bool Accepted;
};

// Twenty-one entries that don't match put JPG in twenty-second place, where it is expected to be
// dropped, so a.jpg is refused.
TStrings TwentyOneThenJpg() {
    TStrings types(21, "ABC");
    types.push_back("JPG");
    return types;
}

class FileTypeTest : public testing::TestWithParam<TExtCase> {};

TEST_P(FileTypeTest, AcceptedByNameAlone) {
    const TExtCase& c = GetParam();
    TBulkRecover scanner;
    // A missing list and an empty one differ: nullopt keeps the constructor's table, while an
    // empty list replaces it and leaves no type to accept.
    if (c.Types) {
        scanner.SetValidFileExt(*c.Types);
    }
    EXPECT_EQ(TBulkRecoverProbe::IsValidFileExt(scanner, c.FileName), c.Accepted);
}

// The extension is what follows the last dot of the last path part, so ".jpg" has one and
// "dir.jpg/README" has none. It is compared whole and without regard to case: K2 doesn't accept
// K25. "***" lets through names of other lengths and names without an extension, while an empty
// type must not be taken as a match for a missing extension.
INSTANTIATE_TEST_SUITE_P(
    Walk, FileTypeTest,
    testing::Values(TExtCase{"LowerCaseJpg", "IMG_1.jpg", std::nullopt, true},
                    TExtCase{"UpperCaseJpg", "IMG_2.JPG", std::nullopt, true},
                    TExtCase{"MixedCaseJpg", "a.JpG", std::nullopt, true},
                    TExtCase{"FourLetterJpegRejected", "x.jpeg", std::nullopt, false},
                    TExtCase{"JpegThroughStars", "x.jpeg", TStrings{"JPG", "***"}, true},
                    TExtCase{"NoExtensionRejected", "README", std::nullopt, false},
                    TExtCase{"NoExtensionThroughStars", "README", TStrings{"***"}, true},
                    TExtCase{"TrailingDotRejected", "x.", std::nullopt, false},
                    TExtCase{"DotFileIsItsExtension", ".jpg", std::nullopt, true},
                    TExtCase{"DotInFolderIsNoExtension", "dir.jpg/README", std::nullopt, false},
                    TExtCase{"LastDotCounts", "a.jpg.txt", std::nullopt, false},
                    TExtCase{"DefaultTableHasTif", "a.tif", std::nullopt, true},
                    TExtCase{"TableReplacedWhole", "a.tif", TStrings{"JPG"}, false},
                    TExtCase{"RawRejectedWithOnlyJpg", "a.RAW", TStrings{"JPG"}, false},
                    TExtCase{"TypeGivenInLowerCase", "a.THM", TStrings{"thm"}, true},
                    TExtCase{"TwoLetterType", "a.K2", TStrings{"K2"}, true},
                    TExtCase{"TwoLetterTypeIsNoPrefix", "a.K25", TStrings{"K2"}, false},
                    TExtCase{"EmptyTableAcceptsNothing", "a.jpg", TStrings{}, false},
                    TExtCase{"EmptyTypeMatchesNoExtension", "README", TStrings{""}, false},
                    TExtCase{"TypesAfterTwentyOneDropped", "a.jpg", TwentyOneThenJpg(), false}),
    [](const testing::TestParamInfo<TExtCase>& p) { return std::string(p.param.Name); });

TEST(Walk, ConstructorTableAndDefaults) {
    TBulkRecover scanner;
    const TStrings expected = {"JPG", "TIF", "CRW", "CR2", "NEF", "RAW", "PEF", "RAF", "X3F",
                               "ORF", "SRF", "MRW", "DCR", "THM", "JPE", "K25", "DNG"};
    for (std::size_t i = 0; i < scanner.ValidFileExt.size(); ++i) {
        const auto& slot = scanner.ValidFileExt[i];
        // strnlen stops at the end of the slot, so a type that fills its slot without a closing
        // zero is still read within bounds.
        const std::string type(slot.data(), ::strnlen(slot.data(), slot.size()));
        // Slots after the seventeen listed types must be empty.
        EXPECT_EQ(type, i < expected.size() ? expected[i] : "") << "slot " << i;
    }
    // 30 * 1024 * 1024 bytes, which is 30 MiB.
    EXPECT_EQ(scanner.MaxScanFileSize(), 31457280);
    EXPECT_TRUE(scanner.RemoveTrailingGarbage());
    EXPECT_EQ(TBulkRecoverProbe::NumFile(scanner), 0);
    EXPECT_FALSE(TBulkRecoverProbe::HasEngine(scanner));
}

TEST(Walk, TypesDecideWhichFilesAreCounted) {
    TTempTree tree;
    tree.File("IMG_1.jpg", kResult);
    tree.File("IMG_2.JPG", kResult);
    tree.File("noext", kResult);
    tree.File("x.jpeg", kResult);
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(false), rcOK);
    EXPECT_EQ(walk.CallTexts(), (TStrings{"1 IMG_1.jpg", "2 IMG_2.JPG"}));

    // A second TWalk gives a new scanner and empty lists. Under "***" the two files passed over
    // before now take the numbers 3 and 4.
    TWalk all(tree);
    all.Scanner.SetValidFileExt({"***"});
    EXPECT_EQ(all.Run(false), rcOK);
    EXPECT_EQ(all.CallTexts(), (TStrings{"1 IMG_1.jpg", "2 IMG_2.JPG", "3 noext", "4 x.jpeg"}));
}

// The extension is not applied to folders. The flat walk neither reports nor counts photo.jpg, so
// z.jpg is number 1; the deep walk enters it and numbers its file first.
TEST(Walk, FolderNamedLikePhotoIsAFolder) {
    TTempTree tree;
    tree.File("photo.jpg/in.jpg", kResult);
    tree.File("z.jpg", kResult);
    TWalk flat(tree);
    EXPECT_EQ(flat.Run(false), rcOK);
    EXPECT_EQ(flat.CallTexts(), (TStrings{"1 z.jpg"}));
    TWalk deep(tree);
    EXPECT_EQ(deep.Run(true), rcOK);
    EXPECT_EQ(deep.CallTexts(), (TStrings{"1 photo.jpg/in.jpg", "2 z.jpg"}));
}

// ---- Size limit ----

struct TSizeCase {
    const char* Name;
    friend void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Name; }
    Int64 Limit;
    Int64 FileSize;
    bool Read;
};

class SizeLimitTest : public testing::TestWithParam<TSizeCase> {};

TEST_P(SizeLimitTest, ReadOrTooLarge) {
    const TSizeCase& c = GetParam();
    TTempTree tree;
    // A sparse file has its full length without the data being written, which makes sizes above 4
    // GiB practical here. It reads as zeros, so the work finds nothing in it.
    tree.SparseFile("a.jpg", c.FileSize);
    TWalk walk(tree);
    walk.Scanner.SetMaxScanFileSize(c.Limit);
    EXPECT_EQ(walk.Run(false), rcOK);
    ASSERT_EQ(walk.Calls.size(), 1u);
    EXPECT_EQ(walk.Calls[0].Num, -1); // zero bytes give no result
    // Both outcomes are reported as -1, so the error code and the list of files read are what tell
    // them apart.
    if (c.Read) {
        EXPECT_EQ(walk.Calls[0].ErrorCode, rcOK);
        EXPECT_EQ(walk.WorkedSizes, std::vector<std::size_t>{static_cast<std::size_t>(c.FileSize)});
    } else {
        EXPECT_EQ(walk.Calls[0].ErrorCode, rcFileTooLarge);
        EXPECT_TRUE(walk.Worked.empty());
    }
}

// The limit is inclusive: 1000 bytes pass and 1001 don't, and -1 refuses even an empty file
// because 0 is greater. Limits of 2^31 bytes and more must not wrap to a negative or small value.
// Files from 2 GiB up are refused even under a limit of 9999 MiB; a size of 2^32 + 1 cut to 32
// bits would be 1 and look tiny.
INSTANTIATE_TEST_SUITE_P(
    Walk, SizeLimitTest,
    testing::Values(TSizeCase{"ExactLimitIsRead", 1000, 1000, true},
                    TSizeCase{"OneByteOverIsTooLarge", 1000, 1001, false},
                    TSizeCase{"ZeroLimitReadsEmptyFile", 0, 0, true},
                    TSizeCase{"ZeroLimitRejectsOneByte", 0, 1, false},
                    TSizeCase{"NegativeLimitRejectsEmptyFile", -1, 0, false},
                    TSizeCase{"LimitOf2048MiBReadsSmallFile", 2048 * kMiB, 4096, true},
                    TSizeCase{"LimitOf9999MiBReadsSmallFile", 9999 * kMiB, 4096, true},
                    TSizeCase{"FileOf2GiBIsNeverRead", 9999 * kMiB, Int64{1} << 31, false},
                    TSizeCase{"FileOver4GiBIsNeverRead", 9999 * kMiB, (Int64{1} << 32) + 1, false}),
    [](const testing::TestParamInfo<TSizeCase>& p) { return std::string(p.param.Name); });

// ---- Unreadable files and the listing ----

TEST(Walk, UnreadableFileGives9999AndWalkGoesOn) {
    TTempTree tree;
    // Permission bits don't normally keep root from reading, so removing them makes a file
    // unreadable only for other users; root needs the other way below.
    if (::geteuid() != 0) {
        tree.File("a.jpg", kResult);
        ::chmod((tree.Root() / "a.jpg").c_str(), 0);
    } else {
        // A sysfs file reports 4096 bytes and yields fewer: read whole it fails.
        const char* sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
        struct stat st {};
        if (::stat(sysfs, &st) != 0 || st.st_size != 4096) {
            GTEST_SKIP() << "no way to make an unreadable file here";
        }
        // The link carries an accepted name, and a link to a file is listed as a file, so the walk
        // gets as far as trying to read it.
        tree.Symlink("a.jpg", sysfs);
    }
    tree.File("b.jpg", kResult);
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(false), rcOK);
    // The unreadable file is reported as -1 but keeps its place in the count, so b.jpg is number
    // 2.
    ASSERT_EQ(walk.CallTexts(), (TStrings{"-1 a.jpg", "2 b.jpg"}));
    EXPECT_EQ(walk.Calls[0].ErrorCode, rcFileUnreadable);
    EXPECT_EQ(walk.Worked, TStrings{"b.jpg"});
}

// Byte order puts B (42) before _ (5F) before a (61), and a.jpg before a0 because the dot (2E) is
// below 0 (30). The folder a0 is walked at its place in the list, not after the files. C3 must be
// compared as an unsigned byte; as a signed one it would be negative and sort first.
TEST(Walk, EntriesTakenInByteOrderAndFoldersEnteredWhereMet) {
    TTempTree tree;
    tree.File("b.jpg", kResult);
    tree.File("a0/x.jpg", kResult);
    tree.File("a.jpg", kResult);
    tree.File("_u.jpg", kResult);
    tree.File("B.jpg", kResult);
    tree.File("\xC3\xA9.jpg", kResult); // bytes above 7F sort after ASCII
    tree.File("z.jpg", kResult);
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(true), rcOK);
    EXPECT_EQ(walk.CallTexts(), (TStrings{"1 B.jpg", "2 _u.jpg", "3 a.jpg", "4 a0/x.jpg", "5 b.jpg",
                                          "6 z.jpg", "7 \xC3\xA9.jpg"}));
}

TEST(Walk, OnlyRegularFilesAndRealFoldersAreListed) {
    TTempTree tree;
    tree.File("real/photo.jpg", kResult);
    tree.Symlink("real/loop", ".");                           // a link loop: never entered
    tree.Symlink("linkdir", tree.Root() / "real");            // a linked folder: not entered
    tree.Symlink("link.jpg", tree.Root() / "real/photo.jpg"); // a linked file: a file
    tree.Symlink("gone.jpg", tree.Root() / "missing.jpg");    // dangling: not listed
    tree.Fifo("pipe.jpg");                                    // never opened, not counted
    tree.Socket("sock.jpg");
    tree.File(".hidden.jpg", kResult);
    tree.File(".hid/in.jpg", kResult);
    TWalk walk(tree);
    EXPECT_EQ(walk.Run(true), rcOK);
    // The photo shows up twice, by its own path and through link.jpg; a third entry under linkdir
    // would mean that a linked folder was entered. The folder .hid comes before .hidden.jpg
    // because its name is a prefix of the other.
    EXPECT_EQ(walk.CallTexts(),
              (TStrings{"1 .hid/in.jpg", "2 .hidden.jpg", "3 link.jpg", "4 real/photo.jpg"}));
}

TEST(Walk, FileNamesJoinWithOneSlash) {
    TTempTree tree;
    tree.File("sub/a.jpg", kResult);
    TWalk walk(tree);
    // The location already ends in a slash, so the walk must not add a second one when it joins
    // the folder's entries to it.
    EXPECT_EQ(walk.Run(true, 0, 0, tree.RootString() + "/"), rcOK);
    ASSERT_EQ(walk.Calls.size(), 1u);
    EXPECT_EQ(walk.Calls[0].Name, "sub/a.jpg");
}

// Tries an empty location, a path that doesn't exist and a path to a file. The last has an
// accepted type, yet it is not scanned as a single file: the location has to be a folder.
TEST(Walk, MissingFolderGives1001WithoutCalls) {
    TTempTree tree;
    tree.File("file.jpg", kResult);
    for (const std::string& location :
         {std::string(), tree.RootString() + "/nothing", tree.RootString() + "/file.jpg"}) {
        TWalk walk(tree);
        EXPECT_EQ(walk.Run(true, 0, 0, location), rcNoFolder) << location;
        EXPECT_TRUE(walk.Calls.empty());
        EXPECT_TRUE(walk.Worked.empty());
    }
}

// ---- Result records ----

TEST(Walk, RecordIsRefilledForEveryFile) {
    TTempTree tree;
    tree.File("a.jpg", "T 10 10 30 30 20 20");
    tree.File("b.jpg", kNoResult);
    tree.File("c.jpg", std::string(20, 'x'));
    tree.File("d.jpg", kResult);
    TWalk walk(tree);
    // The text of a.jpg is exactly 19 bytes, the letter T and six groups of three, so it just
    // passes, while the 20 bytes of c.jpg are one too many.
    walk.Scanner.SetMaxScanFileSize(19);
    EXPECT_EQ(walk.Run(false), rcOK);
    ASSERT_EQ(walk.CallTexts(), (TStrings{"1 a.jpg", "-1 b.jpg", "-1 c.jpg", "4 d.jpg"}));
    using TSizes = std::vector<std::pair<Integer, Integer>>;
    EXPECT_EQ(walk.Calls[0].Sizes, (TSizes{{30, 30}, {10, 10}, {20, 20}})); // largest first
    EXPECT_FALSE(walk.Calls[0].HasMain);
    // The files are ordered so that each one would show what its predecessor left behind: b.jpg
    // the images of a.jpg, and d.jpg the error code of c.jpg.
    EXPECT_EQ(walk.Calls[1].NumThumbnail, 0);
    EXPECT_TRUE(walk.Calls[1].Sizes.empty());
    EXPECT_EQ(walk.Calls[1].ErrorCode, rcOK);
    EXPECT_EQ(walk.Calls[2].ErrorCode, rcFileTooLarge);
    EXPECT_EQ(walk.Calls[3].ErrorCode, rcOK);
    EXPECT_TRUE(walk.Calls[3].HasMain);
}

struct TLargestCase {
    const char* Name;
    friend void PrintTo(const TLargestCase& c, std::ostream* os) { *os << c.Name; }
    std::vector<std::pair<Integer, Integer>> Sizes;
    // Given apart from the list's length, so that a case can hold more entries than are counted.
    Integer NumThumbnail;
    std::vector<std::pair<Integer, Integer>> Expected;
};

class LargestFirstTest : public testing::TestWithParam<TLargestCase> {};

TEST_P(LargestFirstTest, SwapsLargestWithFirst) {
    const TLargestCase& c = GetParam();
    TBulkImageInfo info;
    for (const auto& [w, h] : c.Sizes) {
        TThumbnail t;
        t.ImageWidth = w;
        t.ImageHeight = h;
        info.ListThumbnail.push_back(std::move(t));
    }
    info.NumThumbnail = c.NumThumbnail;
    TBulkRecoverProbe::LargestThumbnailFirst(info);
    std::vector<std::pair<Integer, Integer>> got;
    for (const TThumbnail& t : info.ListThumbnail) {
        got.emplace_back(t.ImageWidth, t.ImageHeight);
    }
    EXPECT_EQ(got, c.Expected);
}

// Only the winner and the first entry change places: 40 x 30 moves to the front, 10 x 10 takes its
// slot, and the rest stay. An entry must be strictly larger to win, so three areas of 200 keep
// their order. 65536 x 65536 is 2^32, which would wrap to 0 in 32 bits and lose to 100 x 100. An
// entry beyond the count is left out even if it is the largest.
INSTANTIATE_TEST_SUITE_P(
    Walk, LargestFirstTest,
    testing::Values(
        TLargestCase{"OnlyFirstAndWinnerSwap",
                     {{10, 10}, {5, 5}, {40, 30}, {20, 20}},
                     4,
                     {{40, 30}, {5, 5}, {10, 10}, {20, 20}}},
        TLargestCase{
            "EqualAreasKeepOrder", {{10, 20}, {20, 10}, {5, 40}}, 3, {{10, 20}, {20, 10}, {5, 40}}},
        TLargestCase{
            "ZeroAreasKeepOrder", {{0, 50}, {50, 0}, {0, 0}}, 3, {{0, 50}, {50, 0}, {0, 0}}},
        TLargestCase{"PositiveAreaBeatsZeroFirst", {{0, 50}, {1, 1}}, 2, {{1, 1}, {0, 50}}},
        TLargestCase{"OnlyCountedEntriesCompete",
                     {{10, 10}, {5, 5}, {90, 90}},
                     2,
                     {{10, 10}, {5, 5}, {90, 90}}},
        TLargestCase{
            "AreaBeyond32BitsWins", {{100, 100}, {65536, 65536}}, 2, {{65536, 65536}, {100, 100}}},
        TLargestCase{"EmptyList", {}, 0, {}}),
    [](const testing::TestParamInfo<TLargestCase>& p) { return std::string(p.param.Name); });

TEST(Walk, ClearImageInfoFreesStreamsAndEmptiesNameAndList) {
    TBulkImageInfo info;
    info.Filename = "x.jpg";
    info.MainImage = std::make_unique<TMemoryStream>(std::vector<Byte>{1, 2});
    info.ListThumbnail.resize(2);
    // The second entry keeps a null stream, so clearing has to cope with entries that have
    // contents and entries that don't.
    info.ListThumbnail[0].ImageContents = std::make_unique<TMemoryStream>();
    info.NumThumbnail = 2;
    info.ErrorCode = rcFileTooLarge;
    TBulkRecoverProbe::ClearImageInfo(info);
    EXPECT_TRUE(info.Filename.empty());
    EXPECT_EQ(info.MainImage, nullptr);
    EXPECT_TRUE(info.ListThumbnail.empty());
    EXPECT_EQ(info.NumThumbnail, 0);
    EXPECT_EQ(info.ErrorCode, rcFileTooLarge); // the other fields are left as they were
}

struct TMatchCase {
    const char* Name;
    friend void PrintTo(const TMatchCase& c, std::ostream* os) { *os << c.Name; }
    std::vector<Byte> Stream;
    std::vector<Byte> Buffer;
    bool Matches;
};

class StreamMatchesStartTest : public testing::TestWithParam<TMatchCase> {};

// The stream may be shorter than the buffer, as a copy with its tail cut off is; the stream's own
// length decides how many bytes are compared.
TEST_P(StreamMatchesStartTest, ComparesTheStreamWithTheBufferStart) {
    const TMatchCase& c = GetParam();
    const TMemoryStream stream(c.Stream);
    EXPECT_EQ(TBulkRecoverProbe::StreamMatchesStart(stream, c.Buffer), c.Matches);
}

// An empty stream matches because it has no byte that could differ. A stream longer than the
// buffer fails even though its first two bytes agree, and the length has to be checked before
// comparing, or the read would run past the buffer's end.
INSTANTIATE_TEST_SUITE_P(
    Walk, StreamMatchesStartTest,
    testing::Values(TMatchCase{"TrimmedCopy", {1, 2, 3}, {1, 2, 3, 4, 5}, true},
                    TMatchCase{"WholeCopy", {1, 2, 3}, {1, 2, 3}, true},
                    TMatchCase{"LastByteDiffers", {1, 2, 9}, {1, 2, 3, 4}, false},
                    TMatchCase{"FirstByteDiffers", {0, 2}, {1, 2, 3}, false},
                    TMatchCase{"StreamLongerThanBuffer", {1, 2, 3}, {1, 2}, false},
                    TMatchCase{"EmptyStream", {}, {7}, true}),
    [](const testing::TestParamInfo<TMatchCase>& p) { return std::string(p.param.Name); });

TEST(Walk, ReadWholeFileReadsRegularFilesOnly) {
    TTempTree tree;
    // The zero byte in the middle shows up a read that treats the contents as text and stops
    // there.
    const std::vector<Byte> bytes = {0xFF, 0xD8, 0x00, 0x41};
    tree.File("a.bin", bytes);
    tree.File("empty.bin");
    tree.Fifo("pipe.jpg");
    tree.Folder("dir");
    // One buffer serves all the reads, so the empty file must replace the four bytes left by a.bin
    // rather than leave them standing.
    TFileBuffer buf;
    EXPECT_TRUE(TBulkRecoverProbe::ReadWholeFile((tree.Root() / "a.bin").string(), buf));
    EXPECT_EQ(std::vector<Byte>(buf.Bytes().begin(), buf.Bytes().end()), bytes);
    EXPECT_TRUE(TBulkRecoverProbe::ReadWholeFile((tree.Root() / "empty.bin").string(), buf));
    EXPECT_TRUE(buf.Bytes().empty());
    // The pipe has no writer, and a plain blocking open for reading would wait for one. It has to
    // be refused without such a wait, or the test would hang instead of failing.
    for (const char* name : {"missing.bin", "pipe.jpg", "dir"}) {
        EXPECT_FALSE(TBulkRecoverProbe::ReadWholeFile((tree.Root() / name).string(), buf)) << name;
    }
}

} // namespace
} // namespace pixmend
