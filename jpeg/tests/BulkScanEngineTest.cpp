// The folder scanner with the engine: result records of a scan, GetAnImage, the repair loop,
// and damaged copies of generated pictures coming back repaired.
#include "base/tests/support/TempTree.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/RealignFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace pixmend {
namespace {

using namespace pixmend::test;

// Builds JPEG files in memory, writes them to a temporary tree, runs a TBulkRecover over them and
// compares what comes back, byte by byte or as decoded pixels. Scan turns the callback's calls
// into TScanned records, with TThumbCopy for their thumbnails, so the tests can look at them after
// the scan has ended. ScanFixture holds the undamaged pictures that the scan and GetAnImage tests
// share. The RepairLoop tests pass by BulkScan: they make an engine through TBulkRecoverProbe,
// scan with it and then call AutoFix. DamageTest goes through the whole scan again with a table of
// TDamage cases, which bring their own functions to make, damage and check a picture.
struct TThumbCopy {
    Integer Width = 0;
    Integer Height = 0;
    Cardinal Size = 0;
    std::vector<Byte> Bytes;
};

// One scan record as the callback saw it, streams copied out during the call.
struct TScanned {
    Integer Num = 0;
    std::string Name;
    Integer ErrorCode = 0;
    bool ExifRemoved = false;
    // Kept apart from Main, because a null stream and an empty one would both leave Main without
    // bytes.
    bool HasMain = false;
    std::vector<Byte> Main;
    vxMainImageStatus Status = vxNone;
    Cardinal FileSize = 0;
    Integer Width = 0;
    Integer Height = 0;
    // NoPoint in both corners stands for a picture without filler pixels, as with files that
    // needed no cut.
    TPoint From = NoPoint;
    TPoint To = NoPoint;
    std::vector<TThumbCopy> Thumbs;
};

// Makes a vector of its own, so the result can be compared with a fixture and stays valid when the
// stream is gone.
std::vector<Byte> Copy(const TMemoryStream& s) {
    return {s.Bytes().begin(), s.Bytes().end()};
}

// Runs BulkScan over the tree and keeps every record but the keep-alive calls.
std::vector<TScanned> Scan(TBulkRecover& scanner, const TTempTree& tree,
                           Integer* result = nullptr) {
    std::vector<TScanned> out;
    const Integer r = scanner.BulkScan(
        tree.RootString(), true, 0, 0,
        [&](Integer num, const TBulkImageInfo& info, Integer& /*stop*/) {
            // Both conditions are needed: a file without a usable picture also comes with -1, but
            // with its name, and its record has to stay. In RecordsOfAScan that is the case for
            // e.jpg.
            if (num == -1 && info.Filename.empty()) {
                return;
            }
            TScanned s;
            s.Num = num;
            // The name is stored relative to the tree's root, so tests can compare it with a plain
            // "e.jpg" wherever the temporary folder lies.
            s.Name = tree.Relative(info.Filename);
            s.ErrorCode = info.ErrorCode;
            s.ExifRemoved = info.ExifRemoved;
            s.HasMain = info.MainImage != nullptr;
            if (s.HasMain) {
                s.Main = Copy(*info.MainImage);
            }
            s.Status = info.MainImageStatus;
            s.FileSize = info.FileSize;
            s.Width = info.Width;
            s.Height = info.Height;
            s.From = info.DummyPixelFrom;
            s.To = info.DummyPixelTo;
            // Checked here for every record that is kept, so the tests that use Scan need not
            // compare the count with the list again.
            EXPECT_EQ(static_cast<std::size_t>(info.NumThumbnail), info.ListThumbnail.size());
            for (const TThumbnail& t : info.ListThumbnail) {
                s.Thumbs.push_back(
                    {t.ImageWidth, t.ImageHeight, t.ImageSize,
                     t.ImageContents ? Copy(*t.ImageContents) : std::vector<Byte>{}});
            }
            out.push_back(std::move(s));
        });
    // The return code is optional; tests that look at the records alone leave the pointer null.
    if (result != nullptr) {
        *result = r;
    }
    return out;
}

// ---- Generated fixtures ----

std::vector<Byte> Picture(int width, int height, unsigned seed = 1, int quality = 85) {
    // Different seeds give the fixtures different content, so a test that compares bytes notices
    // when one image is returned in place of another.
    TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.Seed = seed;
    o.Quality = quality;
    return EncodeJpeg(o);
}

// A JPEG file whose APP1 segment holds a small JPEG image, as an Exif thumbnail sits there.
std::vector<Byte> WithThumb(const std::vector<Byte>& main, const std::vector<Byte>& thumb) {
    // The thumbnail's bytes follow the six signature bytes directly. No TIFF directory is written
    // that would point to them.
    std::vector<Byte> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), thumb.begin(), thumb.end());
    // The first two bytes of the main image are its own SOI. They are dropped because the builder
    // has already written one, and a second SOI would stand in the middle of the header.
    return TJpegBuilder().SOI().APP(1, payload).Raw(std::span<const Byte>(main).subspan(2)).Bytes();
}

// A camera-raw-like file: a small and a larger JPEG image among other data.
std::vector<Byte> RawLike(const std::vector<Byte>& small, const std::vector<Byte>& big) {
    // None of the filler values is FF, so the filler adds no markers of its own. The tail is more
    // than twice as long as the larger image, which keeps that image below a third of the file.
    std::vector<Byte> out(2000, 0x11);
    out.insert(out.end(), small.begin(), small.end());
    out.insert(out.end(), 100, 0x22);
    out.insert(out.end(), big.begin(), big.end());
    out.insert(out.end(), 2 * big.size() + 2000, 0x33);
    return out;
}

// GoogleTest makes a new fixture object for each test, so the pictures are encoded anew each time
// and no test can see changes made by another.
class ScanFixture : public testing::Test {
protected:
    const std::vector<Byte> fMain = Picture(256, 192);
    const std::vector<Byte> fThumb = Picture(32, 24, 2);
    // Must stay declared after fMain and fThumb: members are initialised in order of declaration,
    // and this one reads both.
    const std::vector<Byte> fWithThumb = WithThumb(fMain, fThumb);
    const std::vector<Byte> fSmall = Picture(64, 48, 3);
    const std::vector<Byte> fBig = Picture(160, 120, 4);
};

// The record takes the engine's images over: a copy would hold them twice, and a crafted file
// can make them several times its own size.
TEST_F(ScanFixture, RecordTakesTheEmbeddedImagesWithoutACopy) {
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    const std::vector<Byte> file = RawLike(fSmall, fBig);
    TBulkImageInfo info;
    TBulkRecoverProbe::TakeEmbeddedImages(scanner, file, info);
    ASSERT_EQ(info.NumThumbnail, 2);
    ASSERT_EQ(info.ListThumbnail.size(), 2U);
    // At this step the images are still in file order, the small one first. The records that
    // BulkScan and GetAnImage hand out have the larger one first.
    EXPECT_EQ(Copy(*info.ListThumbnail[0].ImageContents), fSmall);
    EXPECT_EQ(Copy(*info.ListThumbnail[1].ImageContents), fBig);
    EXPECT_EQ(info.ListThumbnail[1].ImageSize, fBig.size());
    // The engine's own list must be empty afterwards, which shows that the images were moved out
    // and not held twice.
    EXPECT_EQ(engine.NumThumbnail(), 0);
    EXPECT_EQ(engine.GetThumbnail(0), nullptr);
}

// The file names are in alphabetical order and the records are expected in that same order, so
// records[0] belongs to a.jpg and records[5] to f.tif. Files that yield a picture are numbered 1
// to 4; the two that yield none get -1 and do not use up a number.
TEST_F(ScanFixture, RecordsOfAScan) {
    TTempTree tree;
    tree.File("a.jpg", fWithThumb);
    tree.File("b.jpg", AppendGarbage(fWithThumb, 1000));
    tree.File("c.thm", fMain);
    tree.File("d.crw", RawLike(fSmall, fBig));
    tree.File("e.jpg", std::string("not a picture"));
    tree.File("f.tif", fMain); // never parsed; the image is the whole file, so not embedded
    TBulkRecover scanner;
    Integer result = -99;
    const std::vector<TScanned> records = Scan(scanner, tree, &result);
    EXPECT_EQ(result, rcOK);
    // The engine lasts no longer than the scan; the scanner gives it up before BulkScan returns.
    EXPECT_FALSE(TBulkRecoverProbe::HasEngine(scanner));
    ASSERT_EQ(records.size(), 6u);

    const TScanned& a = records[0];
    EXPECT_EQ(a.Num, 1);
    EXPECT_EQ(a.ErrorCode, rcOK);
    EXPECT_FALSE(a.ExifRemoved);
    EXPECT_EQ(a.Main, fWithThumb);
    EXPECT_EQ(a.Status, vxIdentical);
    EXPECT_EQ(a.FileSize, fWithThumb.size());
    EXPECT_EQ(a.Width, 256);
    EXPECT_EQ(a.Height, 192);
    EXPECT_EQ(a.From, NoPoint);
    EXPECT_EQ(a.To, NoPoint);
    ASSERT_EQ(a.Thumbs.size(), 1u);
    EXPECT_EQ(a.Thumbs[0].Width, 32);
    EXPECT_EQ(a.Thumbs[0].Height, 24);
    EXPECT_EQ(a.Thumbs[0].Bytes, fThumb);
    EXPECT_EQ(a.Thumbs[0].Size, fThumb.size());

    const TScanned& b = records[1];
    EXPECT_EQ(b.Num, 2);
    EXPECT_EQ(b.Main, fWithThumb); // the scan always cuts data behind the image
    EXPECT_EQ(b.Status, vxSameButTrimmed);
    // FileSize is the length of the image handed out, not of the file on disk, which is 1000 bytes
    // longer here.
    EXPECT_EQ(b.FileSize, fWithThumb.size());

    const TScanned& c = records[2];
    EXPECT_EQ(c.Num, 3);
    EXPECT_EQ(c.Main, fMain);
    EXPECT_EQ(c.Status, vxIdentical);
    EXPECT_TRUE(c.Thumbs.empty());

    const TScanned& d = records[3];
    EXPECT_EQ(d.Num, 4);
    // A raw-like file gives thumbnails but no main image, and still counts as a success with a
    // number of its own.
    EXPECT_FALSE(d.HasMain);
    EXPECT_EQ(d.Status, vxNone);
    EXPECT_TRUE(d.ExifRemoved);
    EXPECT_EQ(d.FileSize, 0u);
    EXPECT_EQ(d.Width, 0);
    ASSERT_EQ(d.Thumbs.size(), 2u);
    EXPECT_EQ(d.Thumbs[0].Bytes, fBig); // the larger image first
    EXPECT_EQ(d.Thumbs[0].Width, 160);
    EXPECT_EQ(d.Thumbs[1].Bytes, fSmall);

    const TScanned& e = records[4];
    EXPECT_EQ(e.Num, -1);
    EXPECT_EQ(e.Name, "e.jpg");
    EXPECT_EQ(e.ErrorCode, rcNoScan);
    // ExifRemoved is true here although nothing was removed: without a main image the flag says
    // nothing about a repair.
    EXPECT_TRUE(e.ExifRemoved);
    EXPECT_FALSE(e.HasMain);

    const TScanned& f = records[5];
    EXPECT_EQ(f.Num, -1);
    // The same -1 as for e.jpg but with rcOK, so the number alone does not tell a failure from a
    // file that simply gave no image.
    EXPECT_EQ(f.ErrorCode, rcOK);
    EXPECT_FALSE(f.HasMain);
}

// ---- GetAnImage ----

struct TGetCase {
    const char* Name;
    const char* File; // a.jpg: picture with thumbnail, c.thm: the same, d.crw: raw-like
    // ImageReq and ThumbnailReq are passed to GetAnImage; the fields from Main on are what the
    // test expects back.
    bool ImageReq;
    bool ThumbnailReq;
    bool Main;
    std::size_t Thumbs;
    bool ExifRemoved;
    // GoogleTest finds this by argument lookup and prints the case name in its messages; without
    // it the parameter would appear as raw bytes.
    friend void PrintTo(const TGetCase& c, std::ostream* os) { *os << c.Name; }
};

// Takes the pictures from ScanFixture and adds the parameter, so the table below needs to hold
// only file names and expectations.
class GetAnImageTest : public ScanFixture, public testing::WithParamInterface<TGetCase> {};

TEST_P(GetAnImageTest, GivesWhatWasAskedFor) {
    const TGetCase& c = GetParam();
    TTempTree tree;
    tree.File("a.jpg", fWithThumb);
    // Unlike in RecordsOfAScan, the .thm file here has a thumbnail, so the cases can ask for it
    // with and without the image.
    tree.File("c.thm", fWithThumb);
    tree.File("d.crw", RawLike(fSmall, fBig));
    const std::string name = (tree.Root() / c.File).string();
    TBulkImageInfo info;
    {
        // The scanner lives in a block of its own so that it is destroyed before the record is
        // examined. Streams that still belonged to the scanner would be dangling by then.
        TBulkRecover scanner;
        info = scanner.GetAnImage(name, c.ImageReq, c.ThumbnailReq);
        EXPECT_FALSE(TBulkRecoverProbe::HasEngine(scanner));
    } // the record's streams outlive the scanner: they are the caller's
    EXPECT_EQ(info.Filename, name);
    EXPECT_EQ(info.ErrorCode, rcOK);
    // GetAnImage leaves the status at vxNone even when it returns a main image; the values that
    // compare image and file come from a scan.
    EXPECT_EQ(info.MainImageStatus, vxNone);
    EXPECT_EQ(info.ExifRemoved, c.ExifRemoved);
    EXPECT_EQ(info.MainImage != nullptr, c.Main);
    if (info.MainImage) {
        EXPECT_EQ(Copy(*info.MainImage), fWithThumb);
        EXPECT_EQ(info.FileSize, fWithThumb.size());
        EXPECT_EQ(info.Width, 256);
        EXPECT_EQ(info.Height, 192);
    } else {
        EXPECT_EQ(info.FileSize, 0u);
    }
    ASSERT_EQ(info.ListThumbnail.size(), c.Thumbs);
    EXPECT_EQ(static_cast<std::size_t>(info.NumThumbnail), c.Thumbs);
    for (const TThumbnail& t : info.ListThumbnail) {
        ASSERT_NE(t.ImageContents, nullptr);
        // The cases hold different thumbnails, so the test decodes each one and compares its real
        // size with the size in the record instead of naming the expected bytes.
        const auto decoded = DecodeJpeg(t.ImageContents->Bytes());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->Width, t.ImageWidth);
        EXPECT_EQ(decoded->Height, t.ImageHeight);
        EXPECT_EQ(t.ImageSize, t.ImageContents->Size());
    }
    // Two thumbnails occur in the raw-like case alone. The 160 pixel image comes first although it
    // lies behind the 64 pixel one in the file.
    if (c.Thumbs == 2) {
        EXPECT_EQ(info.ListThumbnail[0].ImageWidth, 160);
    }
}

// ExifRemoved tells whether a file was parsed: it is false in NeitherStillParses, where nothing
// was asked for, and true for d.crw, which gives no main image even on request. The lambda at the
// end makes the test names, so case names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Scanner, GetAnImageTest,
    testing::Values(TGetCase{"ImageAndThumbnails", "a.jpg", true, true, true, 1, false},
                    TGetCase{"ImageOnly", "a.jpg", true, false, true, 0, false},
                    TGetCase{"NeitherStillParses", "a.jpg", false, false, false, 0, false},
                    TGetCase{"ThmThumbnailsOnly", "c.thm", false, true, false, 1, false},
                    TGetCase{"ThmImage", "c.thm", true, false, true, 0, false},
                    TGetCase{"RawNeverParsed", "d.crw", true, true, false, 2, true}),
    [](const testing::TestParamInfo<TGetCase>& p) { return std::string(p.param.Name); });

TEST_F(ScanFixture, GetAnImageOfUnreadableFileIsEmpty) {
    TTempTree tree;
    // A folder with a picture's extension: the path exists, but it cannot be read as a file.
    tree.Folder("dir.jpg");
    TBulkRecover scanner;
    for (const std::string& name :
         {(tree.Root() / "missing.jpg").string(), (tree.Root() / "dir.jpg").string()}) {
        const TBulkImageInfo info = scanner.GetAnImage(name, true, true);
        // The empty file name is how a caller recognises that nothing was read; on success
        // Filename holds the path that was passed in.
        EXPECT_TRUE(info.Filename.empty()) << name;
        EXPECT_EQ(info.MainImage, nullptr);
        EXPECT_TRUE(info.ListThumbnail.empty());
        EXPECT_TRUE(info.ExifRemoved);
    }
}

// A scan or GetAnImage of the same scanner started from inside a callback is refused; the
// running scan goes on with its own engine.
TEST_F(ScanFixture, NestedCallsFromTheCallbackAreRefused) {
    TTempTree tree;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        tree.File(name, fWithThumb);
    }
    const std::string first = (tree.Root() / "a.jpg").string();
    TBulkRecover scanner;
    std::vector<Integer> numbers;
    const Integer result = scanner.BulkScan(
        tree.RootString(), false, 0, 0,
        [&](Integer num, const TBulkImageInfo& info, Integer& /*stop*/) {
            numbers.push_back(num);
            EXPECT_NE(info.MainImage, nullptr);
            // The refusal must leave the outer scan alone. If the nested call replaced or freed
            // the engine, the files after a.jpg would fail or be missing from the numbers checked
            // below.
            const TBulkImageInfo nested = scanner.GetAnImage(first, true, true);
            EXPECT_TRUE(nested.Filename.empty());
            EXPECT_EQ(nested.MainImage, nullptr);
            EXPECT_TRUE(nested.ListThumbnail.empty());
            // BulkScan can report the refusal by its return code, while GetAnImage has only an
            // empty record for it. The inner callback must not run even once.
            EXPECT_EQ(scanner.BulkScan(tree.RootString(), false, 0, 0,
                                       [](Integer, const TBulkImageInfo&, Integer&) {
                                           ADD_FAILURE() << "nested scan ran";
                                       }),
                      rcScannerBusy);
        });
    EXPECT_EQ(result, rcOK);
    EXPECT_EQ(numbers, (std::vector<Integer>{1, 2, 3}));
    // Between operations the scanner serves calls again.
    EXPECT_NE(scanner.GetAnImage(first, true, false).MainImage, nullptr);
}

TEST_F(ScanFixture, GetAnImageFollowsRemoveTrailingGarbageAndTheScanDoesNot) {
    TTempTree tree;
    const std::vector<Byte> trailing = AppendGarbage(fMain, 700);
    tree.File("b.jpg", trailing);
    TBulkRecover scanner;
    // With the setting off, GetAnImage has to return the 700 extra bytes as part of the image.
    scanner.SetRemoveTrailingGarbage(false);
    const TBulkImageInfo kept = scanner.GetAnImage((tree.Root() / "b.jpg").string(), true, false);
    ASSERT_NE(kept.MainImage, nullptr);
    EXPECT_EQ(Copy(*kept.MainImage), trailing);

    // The same scanner with the setting still off: the scan cuts the bytes all the same.
    const std::vector<TScanned> records = Scan(scanner, tree);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Main, fMain);
    EXPECT_EQ(records[0].Status, vxSameButTrimmed);

    // Turned on after a scan, the setting must take effect in the next call, which shows that the
    // scan has not left a value of its own behind.
    scanner.SetRemoveTrailingGarbage(true);
    const TBulkImageInfo cut = scanner.GetAnImage((tree.Root() / "b.jpg").string(), true, false);
    ASSERT_NE(cut.MainImage, nullptr);
    EXPECT_EQ(Copy(*cut.MainImage), fMain);
}

TEST_F(ScanFixture, GetImageSizeInfoReadsTheFrameHeader) {
    TBulkRecover scanner;
    TBulkRecoverProbe::NewEngine(scanner);
    // Starting at 7 makes a written zero visible; with zeros to begin with, a call that set
    // nothing would pass as well.
    Cardinal size = 7;
    Integer width = 7;
    Integer height = 7;
    TBulkRecoverProbe::GetImageSizeInfo(scanner, nullptr, size, width, height);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    const TMemoryStream picture(fMain);
    TBulkRecoverProbe::GetImageSizeInfo(scanner, &picture, size, width, height);
    EXPECT_EQ(size, fMain.size());
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 192);
    const TMemoryStream text(std::vector<Byte>{'a', 'b', 'c'});
    TBulkRecoverProbe::GetImageSizeInfo(scanner, &text, size, width, height);
    // The size comes from the stream and not from the header, so it is given even where no frame
    // header is found and width and height fall back to 0.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
}

// ---- The repair loop ----

// A position in sector `sector` (from 1) at or after `offset` within it where two stray
// bytes can go without touching an FF of the data around them.
std::size_t StrayPlace(const std::vector<Byte>& data, int sector, std::size_t offset) {
    // Sector numbers start at 1: sector 3 with offset 200 starts the search at 2 * 512 + 200 =
    // 1224. The loop has no end condition of its own; at() throws when the search runs past the
    // data.
    for (std::size_t p = static_cast<std::size_t>(sector - 1) * 512 + offset;; ++p) {
        // The byte before and the one after are checked too. An FF at p - 1 would lose the byte
        // that belongs to it, and one at p + 1 would be overwritten and leave its second byte
        // standing alone.
        if (data.at(p - 1) != 0xFF && data.at(p) != 0xFF && data.at(p + 1) != 0xFF &&
            data.at(p + 2) != 0xFF) {
            return p;
        }
    }
}

// A textured picture with smooth vertical bands, the kind of neighbourhood the realignment's
// DC matching relies on.
std::vector<Byte> LargePicture(int restartInterval = 0) {
    TEncodeOptions o;
    o.Width = 512;
    o.Height = 384;
    o.Quality = 90;
    // With 0 the scan data has no restart markers, so one that turns up there can only be a stray.
    // The renumbering case passes 2, because it needs real ones to swap.
    o.RestartInterval = restartInterval;
    return EncodeRgb(BandedTexture(o.Width, o.Height), o);
}

// Two fifths of the whole sectors, rounded down: 40000 bytes are 78 sectors, and 78 * 2 / 5 gives
// 31. It depends on the length alone, so damage that keeps the length does not move it.
int MiddleSector(const std::vector<Byte>& data) {
    return static_cast<int>(data.size() / 512) * 2 / 5;
}

TEST(RepairLoop, FileWithoutDamageAddsNothing) {
    const std::vector<Byte> file = LargePicture();
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    Integer offset = 0;
    // AutoFix works with the engine's state, so the file is first scanned with that same engine.
    ASSERT_EQ(engine.ScanJPEG(file, TPoint{0, 0}, offset), rcOK);
    // Set to a real point beforehand, so the test shows that AutoFix resets both corners when
    // there is nothing to fill.
    TPoint from{5, 5};
    TPoint to{5, 5};
    const TMemoryStreamPtr image = TBulkRecoverProbe::AutoFix(scanner, file, from, to);
    EXPECT_EQ(engine.DoListNum, 0);
    EXPECT_EQ(from, NoPoint);
    EXPECT_EQ(to, NoPoint);
    // Without any damage the loop still returns an image, equal to the input, and not null.
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Copy(*image), file);
}

TEST(RepairLoop, StopsAfterTwentyOneEntries) {
    // 25 sectors with one stray restart marker each (no restart interval): every pass finds
    // the first one left and adds one entry for its sector.
    std::vector<Byte> file = LargePicture();
    // Half of the middle sector's number is about a fifth of the file, which leaves room for 25
    // sectors in a row. The assertion below stops the test if the picture ever gets too small for
    // that.
    const int first = MiddleSector(file) / 2;
    ASSERT_LT(first + 25, static_cast<int>(file.size() / 512));
    std::vector<std::size_t> strays;
    for (int s = first; s < first + 25; ++s) {
        const std::size_t p = StrayPlace(file, s, 200);
        // FF D3 is a restart marker. The second byte is the one the repair changes, so the
        // position of the first is kept to find it again.
        file[p] = 0xFF;
        file[p + 1] = 0xD3;
        strays.push_back(p);
    }
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    Integer offset = 0;
    ASSERT_EQ(engine.ScanJPEG(file, TPoint{0, 0}, offset), rcOK);
    TPoint from;
    TPoint to;
    const TMemoryStreamPtr image = TBulkRecoverProbe::AutoFix(scanner, file, from, to);
    ASSERT_EQ(engine.DoListNum, 21); // the 22nd fix found is not added
    for (int i = 0; i < 21; ++i) {
        const TvxPMDoListRec& e = engine.DoList[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.ActionCode, DLAdjustBytes);
        // The entries come in file order and use the same sector count from 1 as StrayPlace.
        EXPECT_EQ(e.ABSector, static_cast<Cardinal>(first + i));
    }
    ASSERT_NE(image, nullptr);
    // The fix overwrites bytes in place, so the length stays and the positions in strays are still
    // valid in the repaired image.
    ASSERT_EQ(image->Size(), static_cast<Int64>(file.size()));
    for (std::size_t i = 0; i < strays.size(); ++i) {
        // FF 00 is how JPEG writes an FF data byte, so the 00 turns the marker into plain data.
        // Strays 0 to 20 are mended; 21 to 24 keep their D3.
        EXPECT_EQ(image->Bytes()[strays[i] + 1], i < 21 ? 0x00 : 0xD3) << "stray " << i;
    }
    EXPECT_EQ(from, NoPoint);
    // The four markers left over do not keep the decoder from giving a picture of full size.
    const auto decoded = DecodeJpeg(image->Bytes());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->Width, 512);
    EXPECT_EQ(decoded->Height, 384);
}

// ---- Damaged copies come back repaired ----

struct TDamage {
    const char* Name;
    std::function<std::vector<Byte>()> Original;
    // Takes the original and returns a changed copy; DamageTest asserts that the two differ, so a
    // function that does nothing fails the case.
    std::function<std::vector<Byte>(const std::vector<Byte>&)> Damage;
    // Runs after the common checks, so it can rely on a main image that decodes to the original's
    // width and height.
    std::function<void(const std::vector<Byte>& original, const std::vector<Byte>& damaged,
                       const TScanned& record, const TDecoded& repaired)>
        Check;
    friend void PrintTo(const TDamage& c, std::ostream* os) { *os << c.Name; }
};

// After a sector cut and realignment: the rows above the cut are as they were, the rows
// below the filler range match the original closely.
void CheckRealigned(const std::vector<Byte>& original, const std::vector<Byte>& /*damaged*/,
                    const TScanned& record, const TDecoded& repaired) {
    EXPECT_EQ(record.Status, vxDifferent);
    ASSERT_NE(record.From, NoPoint);
    ASSERT_NE(record.To, NoPoint);
    EXPECT_GE(record.To.Y, record.From.Y);
    const auto before = DecodeJpeg(original);
    ASSERT_TRUE(before.has_value());
    const int mcu = 16;
    // One block of 16 rows next to the cut is left out. With From.Y = 160 rows 0 to 143 are
    // compared; a cut in the first 16 rows leaves nothing above to compare.
    if (record.From.Y - mcu > 0) {
        EXPECT_GE(Psnr(*before, repaired, 0, record.From.Y - mcu - 1), 40.0);
    }
    // The same margin below the filler: To.Y = 175 starts the comparison at row 192. The limit is
    // 20 dB instead of 40 because realigned blocks come close to the original without matching it
    // exactly.
    const int below = record.To.Y + 1 + mcu;
    ASSERT_LT(below, repaired.Height);
    EXPECT_GE(Psnr(*before, repaired, below, repaired.Height - 1), 20.0);
}

std::vector<Byte> ZeroSectors(std::vector<Byte> data) {
    // The two zeroed sectors are the middle one and the next. With sector 31 they cover bytes
    // 15360 to 16383.
    const auto from = static_cast<std::size_t>(MiddleSector(data) - 1) * 512;
    std::fill(data.begin() + static_cast<std::ptrdiff_t>(from),
              data.begin() + static_cast<std::ptrdiff_t>(from + 1024), Byte{0});
    return data;
}

std::vector<Byte> PasteTextSector(std::vector<Byte> data) {
    const std::string text = "The quick brown fox jumps over the lazy dog, 0123456789. ";
    const auto from = static_cast<std::size_t>(MiddleSector(data) - 1) * 512;
    // The text is repeated to fill exactly one sector. It is plain ASCII, so it contains no FF and
    // no marker gives the foreign data away.
    for (std::size_t i = 0; i < 512; ++i) {
        data[from + i] = static_cast<Byte>(text[i % text.size()]);
    }
    return data;
}

std::vector<std::size_t> StrayPositions(const std::vector<Byte>& data) {
    const int sector = MiddleSector(data);
    const std::size_t first = StrayPlace(data, sector, 100);
    // The second search starts 200 bytes behind the first find: a first position at offset 103 of
    // the sector starts it at 303, so the two markers cannot overlap.
    return {first, StrayPlace(data, sector, first % 512 + 200)};
}

std::vector<Byte> PutStrayMarkers(std::vector<Byte> data) {
    // Both places are worked out before the first byte is written. An FF already in the data would
    // count in StrayPlace and could shift the result.
    const std::vector<std::size_t> at = StrayPositions(data);
    data[at[0]] = 0xFF;
    data[at[0] + 1] = 0xC8;
    data[at[1]] = 0xFF;
    data[at[1] + 1] = 0x12;
    return data;
}

// The picture's header made longer than one sector, so that a damaged first sector leaves
// every table and the frame header behind it.
std::vector<Byte> LongHeaderPicture() {
    // SOI, marker, length field and 700 bytes make 706 bytes. Zeroing the first 512 destroys the
    // start of the file and part of the padding, while the picture's own segments begin 194 bytes
    // later.
    const std::vector<Byte> picture = LargePicture();
    return TJpegBuilder()
        .SOI()
        .APP(13, std::string(700, 'x'))
        .Raw(std::span<const Byte>(picture).subspan(2))
        .Bytes();
}

std::vector<Byte> ZeroFirstSector(std::vector<Byte> data) {
    std::fill(data.begin(), data.begin() + 512, Byte{0});
    return data;
}

class DamageTest : public testing::TestWithParam<TDamage> {};

TEST_P(DamageTest, ComesBackWithAFullSizeMainImage) {
    const TDamage& c = GetParam();
    const std::vector<Byte> original = c.Original();
    const std::vector<Byte> damaged = c.Damage(original);
    // Guards the cases themselves: undamaged input would come through the scan and could pass
    // without testing a repair.
    ASSERT_NE(damaged, original);
    const auto frame = DecodeJpeg(original);
    ASSERT_TRUE(frame.has_value());
    TTempTree tree;
    tree.File("damaged.jpg", damaged);
    TBulkRecover scanner;
    const std::vector<TScanned> records = Scan(scanner, tree);
    ASSERT_EQ(records.size(), 1u);
    const TScanned& record = records[0];
    EXPECT_EQ(record.Num, 1);
    EXPECT_EQ(record.ErrorCode, rcOK);
    ASSERT_TRUE(record.HasMain);
    // FileSize must describe the repaired image, which can be shorter or longer than the damaged
    // file.
    EXPECT_EQ(record.FileSize, record.Main.size());
    EXPECT_EQ(record.Width, frame->Width);
    EXPECT_EQ(record.Height, frame->Height);
    const auto repaired = DecodeJpeg(record.Main);
    ASSERT_TRUE(repaired.has_value());
    ASSERT_EQ(repaired->Width, frame->Width);
    ASSERT_EQ(repaired->Height, frame->Height);
    c.Check(original, damaged, record, *repaired);
}

// The cases run from a cut with realignment, over bytes overwritten in place, to a rebuilt header
// and a plain trim. Their checks are as strict as the repair allows: exact bytes where the result
// is known, exact pixels where the scan data was untouched, and a signal-to-noise limit after a
// cut.
INSTANTIATE_TEST_SUITE_P(
    Scanner, DamageTest,
    testing::Values(TDamage{"ZeroedSectorRunCutAndRealigned", [] { return LargePicture(); },
                            ZeroSectors, CheckRealigned},
                    TDamage{"PastedTextSectorCutAndRealigned", [] { return LargePicture(); },
                            PasteTextSector, CheckRealigned},
                    TDamage{"StrayMarkersOverwritten", [] { return LargePicture(); },
                            PutStrayMarkers,
                            [](const std::vector<Byte>& original, const std::vector<Byte>& damaged,
                               const TScanned& record, const TDecoded&) {
                                std::vector<Byte> golden = damaged;
                                // The positions come from the original, because StrayPlace would
                                // step over the FF bytes in the damaged copy and find other
                                // places.
                                for (const std::size_t p : StrayPositions(original)) {
                                    golden[p + 1] = 0x00; // the engine's pad byte
                                }
                                EXPECT_EQ(record.Main, golden);
                                EXPECT_EQ(record.Status, vxIdentical); // bytes changed, length kept
                            }},
                    TDamage{"RenumberedRestartMarkerLeftToTheDecoder",
                            [] { return LargePicture(2); },
                            [](const std::vector<Byte>& data) { return SwapRst(data, 5, 5 + 3); },
                            [](const std::vector<Byte>&, const std::vector<Byte>& damaged,
                               const TScanned& record, const TDecoded&) {
                                // No rule mends a marker that is present with a wrong number: the
                                // restart check reports it (5001), which is no fix, so the image is
                                // the file.
                                EXPECT_EQ(record.Main, damaged);
                                EXPECT_EQ(record.Status, vxIdentical);
                            }},
                    TDamage{"DamagedFirstSectorHeaderRebuilt", LongHeaderPicture, ZeroFirstSector,
                            [](const std::vector<Byte>& original, const std::vector<Byte>&,
                               const TScanned& record, const TDecoded& repaired) {
                                EXPECT_TRUE(record.ExifRemoved);
                                EXPECT_EQ(record.Status, vxDifferent);
                                const auto before = DecodeJpeg(original);
                                ASSERT_TRUE(before.has_value());
                                // The pixels can be compared exactly: only the header was lost,
                                // and the tables and scan data behind the first sector are intact.
                                EXPECT_EQ(repaired.Rgb, before->Rgb);
                            }},
                    TDamage{"StrayMarkersFoundInTheRebuiltImage", LongHeaderPicture,
                            [](const std::vector<Byte>& data) {
                                // The stray markers lie in the middle sector, far behind the
                                // zeroed one, so the two kinds of damage do not touch each other.
                                return ZeroFirstSector(PutStrayMarkers(data));
                            },
                            [](const std::vector<Byte>&, const std::vector<Byte>&,
                               const TScanned& record, const TDecoded&) {
                                // The first detection looks at the rebuilt file, not at the
                                // damaged start, so the stray markers are found and overwritten.
                                EXPECT_TRUE(record.ExifRemoved);
                                // A negative result means that the marker was not found. The test
                                // looks for both codes rather than comparing bytes, because the
                                // rebuilt header changes the start of the file.
                                EXPECT_LT(FindMarker(record.Main, 0xC8), 0);
                                EXPECT_LT(FindMarker(record.Main, 0x12), 0);
                            }},
                    TDamage{"TrailingGarbageCut", [] { return LargePicture(); },
                            [](const std::vector<Byte>& data) { return AppendGarbage(data, 3000); },
                            [](const std::vector<Byte>& original, const std::vector<Byte>&,
                               const TScanned& record, const TDecoded&) {
                                EXPECT_EQ(record.Main, original);
                                EXPECT_EQ(record.Status, vxSameButTrimmed);
                                EXPECT_EQ(record.FileSize, original.size());
                            }}),
    [](const testing::TestParamInfo<TDamage>& p) { return std::string(p.param.Name); });

} // namespace
} // namespace pixmend
