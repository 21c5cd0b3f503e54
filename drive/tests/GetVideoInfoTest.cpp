// The first frame of a video file: real camera and phone videos, built AVI files and hostile
// inputs that must give no picture without crashing or blocking.
#include "drive/GetVideoInfo.h"
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "drive/tests/support/AviBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace pixmend {
namespace {

using test::PatternPicture;
using test::RawAvi;
using test::TTempTree;

// Uses a new TvxGetVideoInfo for each file, so no test depends on what an earlier one opened. An
// empty optional means that there is no picture.
std::optional<TBitmap24> Grab(const std::string& name) {
    return TvxGetVideoInfo().GetVideoFrame(name);
}

// ---- Real files ----

struct TRealVideo {
    const char* Name;
    const char* Path; // below the sample root
    Integer Width;
    Integer Height;
};

class RealVideo : public testing::TestWithParam<TRealVideo> {};

// Checks size and content loosely, because the exact pixels of a compressed frame depend on the
// decoder. The built files further down are compared byte for byte.
TEST_P(RealVideo, GivesItsFirstFrameAtTheStreamSize) {
    PIXMEND_REQUIRE_TESTDATA();
    const TRealVideo& c = GetParam();
    const auto frame = Grab((test::TestDataDir() / c.Path).string());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Width, c.Width);
    EXPECT_EQ(frame->Height, c.Height);
    // Three bytes per pixel and no padding between rows: 268 x 156 gives 125,424 bytes. The later
    // check of the contents relies on the buffer having its full length.
    ASSERT_EQ(frame->Pixels.size(),
              static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height) * 3);
    // A decoded picture, not a zero-filled buffer of the right size.
    EXPECT_TRUE(
        std::any_of(frame->Pixels.begin(), frame->Pixels.end(), [](Byte b) { return b > 16; }));
}

void PrintTo(const TRealVideo& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RealVideo,
    testing::Values(TRealVideo{"QuickTimeH264", "filetype/fixture.mov", 268, 156},
                    TRealVideo{"QuickTimeMotionJpeg", "filetype/fixture-mjpeg.mov", 640, 480},
                    TRealVideo{"Avi", "filetype/fixture.avi", 640, 356},
                    TRealVideo{"ThreeGp", "filetype/fixture.3gp", 352, 288},
                    TRealVideo{"ThreeGpSecond", "filetype/fixture2.3gp", 176, 144},
                    TRealVideo{"CameraMotionJpegAvi", "digicam/Canon/PowerShot S40/MVI_0121.AVI",
                               160, 120}),
    [](const testing::TestParamInfo<TRealVideo>& p) { return std::string(p.param.Name); });

TEST(RealNonVideo, GivesNone) {
    PIXMEND_REQUIRE_TESTDATA();
    for (const char* path :
         {"filetype/fixture.jpg", "filetype/fixture-moov.mov", "filetype/fixture.cr3",
          "filetype/fixture.nef", "filetype/fixture-Leica-M10.dng"}) {
        // The loop goes on after a failed expectation, so the trace is what tells which file it
        // was.
        SCOPED_TRACE(path);
        EXPECT_FALSE(Grab((test::TestDataDir() / path).string()).has_value());
    }
}

// ---- Built files: exact pixels ----

struct TBuiltVideo {
    const char* Name;
    Integer Width;
    Integer Height;
};

class BuiltVideo : public testing::TestWithParam<TBuiltVideo> {};

// The first frame comes back pixel for pixel: upright, red-green-blue, rows unpadded, and not
// a later frame, also when it is smaller than 100 x 100.
TEST_P(BuiltVideo, GivesTheFirstFrameExactly) {
    const TBuiltVideo& c = GetParam();
    TTempTree tree;
    // The last argument makes the three pictures differ, so returning the second or third frame
    // would fail the comparison.
    const auto first = PatternPicture(c.Width, c.Height, 1);
    const auto file = tree.File("v.avi", RawAvi({first, PatternPicture(c.Width, c.Height, 2),
                                                 PatternPicture(c.Width, c.Height, 3)}));
    const auto frame = Grab(file.string());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Width, c.Width);
    EXPECT_EQ(frame->Height, c.Height);
    // One comparison covers row order, colour order and padding, since an error in any of them
    // moves bytes of the pattern.
    EXPECT_EQ(frame->Pixels, first.Pixels);
}

void PrintTo(const TBuiltVideo& row, std::ostream* os) {
    *os << row.Name;
}

// AVI stores uncompressed rows in multiples of four bytes. Widths 160 and 96 give 480 and 288
// bytes and need no padding; 33 gives 99, stored as 100, and the extra byte must not reach the
// picture.
INSTANTIATE_TEST_SUITE_P(Sizes, BuiltVideo,
                         testing::Values(TBuiltVideo{"UsefulSize", 160, 120},
                                         TBuiltVideo{"BelowUsefulSize", 96, 64},
                                         TBuiltVideo{"RowsPaddedInTheFile", 33, 17}),
                         [](const testing::TestParamInfo<TBuiltVideo>& p) {
                             return std::string(p.param.Name);
                         });

TEST(BuiltVideoDamage, ACutInsideTheSecondFrameStillGivesTheFirst) {
    TTempTree tree;
    const auto first = PatternPicture(64, 48, 1);
    auto avi = RawAvi({first, PatternPicture(64, 48, 2)});
    // A frame is 64 * 48 * 3 = 9216 bytes. Taking half of that, 4608 bytes, off the end leaves the
    // first frame whole.
    avi.resize(avi.size() - 64 * 48 * 3 / 2);
    const auto frame = Grab(tree.File("cut.avi", avi).string());
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Pixels, first.Pixels);
}

// ---- Inputs that give no picture ----

struct THostileInput {
    const char* Name;
    // Makes the input in the tree and gives the name handed to GetVideoFrame.
    std::function<std::string(TTempTree&)> Make;
};

// A linear congruential generator with a fixed start, so the bytes are the same in each run. It
// relies on unsigned arithmetic wrapping around, and it takes the top byte because the low bits of
// such a generator repeat after a short period.
std::vector<Byte> Garbage(size_t size) {
    std::vector<Byte> out(size);
    Cardinal x = 12345;
    for (Byte& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<Byte>(x >> 24);
    }
    return out;
}

std::vector<Byte> SmallAvi() {
    return RawAvi({PatternPicture(32, 32, 1)});
}

// Changes only the size stated in a finished file. The data stays that of one 32 x 32 frame, 3072
// bytes, so header and contents contradict each other.
std::vector<Byte> AviOfFrameSize(Integer width, Integer height) {
    auto avi = SmallAvi();
    test::PatchAviFrameSize(avi, width, height);
    return avi;
}

class HostileInput : public testing::TestWithParam<THostileInput> {};

// Besides the missing picture, the test shows that the call returns: an input that blocked the
// reader would hang here.
TEST_P(HostileInput, GivesNone) {
    TTempTree tree;
    EXPECT_FALSE(Grab(GetParam().Make(tree)).has_value());
}

void PrintTo(const THostileInput& row, std::ostream* os) {
    *os << row.Name;
}

// Several rows put a good AVI behind a name or list that must not lead to it. The file behind the
// "file:" prefix would give a frame if the prefix were taken as a protocol and removed.
INSTANTIATE_TEST_SUITE_P(
    Inputs, HostileInput,
    testing::Values(
        THostileInput{"MissingFile",
                      [](TTempTree& dir) { return (dir.Root() / "none.avi").string(); }},
        THostileInput{"EmptyFile", [](TTempTree& dir) { return dir.File("e.avi").string(); }},
        THostileInput{"Folder", [](TTempTree& dir) { return dir.Folder("d.avi").string(); }},
        // A pipe with no writer would hold the caller for ever.
        THostileInput{"Fifo", [](TTempTree& dir) { return dir.Fifo("p.avi").string(); }},
        THostileInput{"RandomBytes",
                      [](TTempTree& dir) { return dir.File("r.avi", Garbage(8192)).string(); }},
        THostileInput{
            "PlainText",
            [](TTempTree& dir) { return dir.File("t.avi", std::string("hello\n")).string(); }},
        THostileInput{"AviCutInTheHeader",
                      [](TTempTree& dir) {
                          auto avi = SmallAvi();
                          // The fixed parts of an AVI up to the end of its main header already
                          // take 88 bytes, so 100 leave no room for a complete stream header.
                          avi.resize(100);
                          return dir.File("h.avi", avi).string();
                      }},
        THostileInput{"AviCutInsideTheOnlyFrame",
                      [](TTempTree& dir) {
                          auto avi = SmallAvi();
                          // Takes 1000 bytes off the end of a file with one frame. Unlike the cut
                          // in the second frame above, there is no earlier complete frame to fall
                          // back on.
                          avi.resize(avi.size() - 1000);
                          return dir.File("f.avi", avi).string();
                      }},
        THostileInput{"AviOfHugeFrameSize",
                      [](TTempTree& dir) {
                          // 65535 x 65535 pixels of three bytes are about 12.9 GB, more than a
                          // 32-bit size can express, while the file holds only 3072 bytes of
                          // picture data.
                          return dir.File("x.avi", AviOfFrameSize(65535, 65535)).string();
                      }},
        THostileInput{
            "AviOfZeroWidth",
            [](TTempTree& dir) { return dir.File("z.avi", AviOfFrameSize(0, 32)).string(); }},
        // The name is a file name, never an address of another protocol.
        THostileInput{
            "NameWithAProtocolPrefix",
            [](TTempTree& dir) { return "file:" + dir.File("a.avi", SmallAvi()).string(); }},
        // A playlist may not make the library open the video it names.
        THostileInput{"PlaylistNamingAVideo",
                      [](TTempTree& dir) {
                          // The video lies next to the playlist and can be decoded, so a reader
                          // that followed the entry would return a frame and fail the test.
                          dir.File("a.avi", SmallAvi());
                          return dir
                              .File("list.m3u8",
                                    std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n"
                                                "a.avi\n#EXT-X-ENDLIST\n"))
                              .string();
                      }}),
    [](const testing::TestParamInfo<THostileInput>& p) { return std::string(p.param.Name); });

} // namespace
} // namespace pixmend
