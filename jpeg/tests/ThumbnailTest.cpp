// Embedded images: the structure test, the search, the engine's list and the FlashPix strip.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ThumbnailFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pixmend {
namespace {

using test::Filler;
using test::FindMarker;
using test::FlashPixSegment;
using test::TJpegBuilder;

using TBytes = std::vector<Byte>;

// Joins the parts in order with nothing between them, so the cases below can work out each
// expected position by adding up the sizes of the parts in front.
TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Position of the DA byte of the first scan header, or -1.
Integer SOSByte(const TBytes& bytes, Int64 from = 0) {
    // The position found is that of the FF byte, hence the + 1 to reach DA. A miss is tested
    // first, since -1 + 1 would look like a valid position 0.
    const Int64 pos = FindMarker(bytes, 0xDA, from);
    return pos < 0 ? -1 : static_cast<Integer>(pos + 1);
}

// The defaults describe an image that passes the structure test. A case changes one field or so,
// which ties a rejection to that single change.
struct TImageSpec {
    bool Soi = true;
    bool Dqt = true;
    bool Dht = true;
    bool Eoi = true;
    int Precision = 8;
    int Components = 3;
    Byte FrameMarker = 0xC0;
    int Width = 16;
    TBytes BeforeFrame; // raw bytes between the DQT segments and the frame header
    TBytes App1;        // APP1 payload right behind the SOI, when not empty
};

// A small image from the segment builder: SOI, [APP1], two DQT, SOF0, the standard DHT, SOS,
// 64 bytes of scan data without markers, EOI.
TBytes Image(const TImageSpec& s) {
    TJpegBuilder b;
    if (s.Soi) {
        b.SOI();
    }
    if (!s.App1.empty()) {
        b.APP(1, s.App1);
    }
    if (s.Dqt) {
        b.DQT(0, test::StandardLumaQuant()).DQT(1, test::StandardLumaQuant());
    }
    // These bytes go in unchecked, so a case can place stray bytes, bare markers or whole segments
    // where the marker walk must cross them before it reaches the frame header.
    b.Raw(s.BeforeFrame);
    b.SOF0(s.Width, 16, 2, 2, s.Precision, s.Components);
    if (s.Dht) {
        b.StandardDHT();
    }
    b.SOS().Raw(Filler(64, 11));
    if (s.Eoi) {
        b.EOI();
    }
    TBytes bytes = b.Bytes();
    // The builder writes a baseline frame header in every case, so another frame type is made by
    // overwriting its marker byte. BeforeFrame and App1 should hold no FF C0 in that case, because
    // the first match is the one patched.
    if (s.FrameMarker != 0xC0) {
        bytes[static_cast<std::size_t>(FindMarker(bytes, 0xC0) + 1)] = s.FrameMarker;
    }
    return bytes;
}

TBytes Image() {
    return Image(TImageSpec{});
}

TBytes ExifApp1() {
    // The length must be given because the text holds zero bytes; without it the string would end
    // after "Exif". The 20 bytes are the 6-byte Exif prefix, an 8-byte big-endian TIFF header
    // whose directory offset is 8, a 2-byte entry count of 0 and a 4-byte next-directory offset of
    // 0.
    const std::string text("Exif\0\0MM\0*\0\0\0\x08\0\0\0\0\0\0", 20);
    return {text.begin(), text.end()};
}

// A small image made by libjpeg.
TBytes Encoded(int width, int height, unsigned seed) {
    test::TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.Seed = seed;
    o.Quality = 75;
    return test::EncodeJpeg(o);
}

// ---- Structure test ----

struct TStructure {
    // Start and Len are passed to the structure test, and the fields from Ok on are what it should
    // give back.
    TBytes Data;
    Integer Start = 0;
    Integer Len = -1; // -1: through the end of the data
    bool Ok = false;
    // Counted from Start, and compared only when Ok is true. -1 then means that no end marker lies
    // within Len.
    Integer EndLen = -1;
    Integer SOSPos = -1; // -1: not checked
};

// The table holds functions rather than finished data, so each image is built when its own test
// runs and not while the program starts.
struct TStructureCase {
    const char* name;
    std::function<TStructure()> make;
};

// GoogleTest calls this to print a parameter. A failing case then shows its name instead of a dump
// of the object's bytes.
void PrintTo(const TStructureCase& c, std::ostream* os) {
    *os << c.name;
}

class StructureCases : public ::testing::TestWithParam<TStructureCase> {};

TEST_P(StructureCases, Holds) {
    const TStructure c = GetParam().make();
    // With Start 100 and 100 + n + 40 bytes of data, the default length comes to n + 40, the part
    // from the start to the end of the data.
    const Integer len = c.Len < 0 ? static_cast<Integer>(c.Data.size()) - c.Start : c.Len;
    // 7 is a value no case expects for either output, so a call that leaves an output untouched
    // fails the comparison instead of passing by luck.
    Integer endLen = 7;
    Integer sosPos = 7;
    EXPECT_EQ(TPixmend::CheckJPEGStructure(c.Data, c.Start, len, endLen, sosPos), c.Ok);
    if (c.Ok) {
        EXPECT_EQ(endLen, c.EndLen);
    }
    // Checked for rejected input too, because some rejections still report a position. Cases that
    // make no promise about it leave SOSPos at -1.
    if (c.SOSPos >= 0) {
        EXPECT_EQ(sosPos, c.SOSPos);
    }
}

TStructure Rejected(TBytes data) {
    return {std::move(data), 0, -1, false, -1, -1};
}

const TStructureCase kStructureCases[] = {
    {"CompleteImageEndsAtItsEndMarker",
     [] {
         TBytes d = Image();
         return TStructure{d, 0, -1, true, static_cast<Integer>(d.size()), SOSByte(d)};
     }},
    {"EndLenCountsFromTheStart",
     [] {
         const TBytes img = Image();
         TBytes d = Cat({Filler(100), img, Filler(40)});
         // The two outputs count from different origins: endLen from the start of the image,
         // sosPos from the start of the buffer. SOSByte(d) therefore includes the 100 filler bytes
         // in front.
         return TStructure{d, 100, -1, true, static_cast<Integer>(img.size()), SOSByte(d)};
     }},
    {"MissingEndMarkerStillPasses",
     [] {
         TImageSpec s;
         s.Eoi = false;
         TBytes d = Image(s);
         return TStructure{d, 0, -1, true, -1, SOSByte(d)};
     }},
    {"EndMarkerOnTheLastByteOfLenIsNotSeen",
     [] {
         TBytes d = Image();
         // The D9 byte has index size - 1, and a length of size - 1 ends just before it. The image
         // still passes, but as one without an end marker.
         return TStructure{d, 0, static_cast<Integer>(d.size()) - 1, true, -1, SOSByte(d)};
     }},
    {"FirstEndMarkerBehindTheScanCounts",
     [] {
         const TBytes img = Image();
         TBytes d = Cat({img, Filler(9), TBytes{0xFF, 0xD9}});
         return TStructure{d, 0, -1, true, static_cast<Integer>(img.size()), SOSByte(d)};
     }},
    {"TemRestartAppComAndDriAreWalkedOver",
     [] {
         TImageSpec s;
         // 01, D3 and D7 are markers without a length field, so the walk must step over just two
         // bytes for each. The comment segment at the end has length 4, which leaves a body of FF
         // D9; stepping by the length keeps that body from being read as an end marker.
         s.BeforeFrame = Cat({TBytes{0xFF, 0x01, 0xFF, 0xD3, 0xFF, 0xD7},
                              TJpegBuilder().APP(14, "Adobe").DRI(4).Bytes(),
                              TBytes{0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9}});
         TBytes d = Image(s);
         return TStructure{d, 0, -1, true, static_cast<Integer>(d.size()), SOSByte(d)};
     }},
    {"TwelveBitPrecisionIsRejected",
     [] {
         TImageSpec s;
         s.Precision = 12;
         return Rejected(Image(s));
     }},
    {"OneComponentIsRejected",
     [] {
         TImageSpec s;
         s.Components = 1;
         return Rejected(Image(s));
     }},
    {"ProgressiveFrameAloneIsRejected",
     [] {
         TImageSpec s;
         s.FrameMarker = 0xC2;
         return Rejected(Image(s));
     }},
    {"MissingDHTIsRejected",
     [] {
         TImageSpec s;
         s.Dht = false;
         return Rejected(Image(s));
     }},
    {"MissingDQTIsRejected",
     [] {
         TImageSpec s;
         s.Dqt = false;
         return Rejected(Image(s));
     }},
    {"MissingSOIIsRejected",
     [] {
         TImageSpec s;
         s.Soi = false;
         return Rejected(Image(s));
     }},
    {"SecondSOIBeforeTheScanIsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0xFF, 0xD8};
         return Rejected(Image(s));
     }},
    {"EndMarkerBeforeTheScanIsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0xFF, 0xD9};
         return Rejected(Image(s));
     }},
    {"EndMarkerBeforeTheScanAtTheLimitIsRejected",
     [] {
         const TBytes d = Cat({TBytes{0xFF, 0xD8, 0xFF, 0xD9}, Image()});
         // A walk stopped by the limit is still expected to report a position, one past the
         // length: length 5 gives 6. ScanHeaderAtTheLimitIsRejected expects the same relation.
         return TStructure{d, 0, 5, false, -1, 6};
     }},
    {"StuffedZeroMarkerIsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0xFF, 0x00};
         return Rejected(Image(s));
     }},
    {"ReservedMarker02IsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0xFF, 0x02};
         return Rejected(Image(s));
     }},
    {"ReservedMarkerBFIsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0xFF, 0xBF};
         return Rejected(Image(s));
     }},
    {"FillByteFFIsRejected",
     [] {
         TImageSpec s;
         // D3 on its own is accepted in TemRestartAppComAndDriAreWalkedOver, so the extra FF in
         // front of it is what causes the rejection here.
         s.BeforeFrame = {0xFF, 0xFF, 0xD3};
         return Rejected(Image(s));
     }},
    {"ByteOtherThanFFBetweenSegmentsIsRejected",
     [] {
         TImageSpec s;
         s.BeforeFrame = {0x00};
         return Rejected(Image(s));
     }},
    {"ScanHeaderAtTheLimitIsRejected",
     [] {
         const TBytes d = Image();
         // The limit is exclusive: with a length equal to the index of DA, that byte is just out
         // of reach. One more byte, as in the next case, is enough to pass.
         return TStructure{d, 0, SOSByte(d), false, -1, SOSByte(d) + 1};
     }},
    {"ScanHeaderJustBelowTheLimitPasses",
     [] {
         const TBytes d = Image();
         return TStructure{d, 0, SOSByte(d) + 1, true, -1, SOSByte(d)};
     }},
    {"ScanHeaderWithoutFrameHeaderIsRejected",
     [] {
         // There is no frame header and no DQT, yet the walk gets as far as the scan header, so
         // its position is expected although the result is false.
         const TBytes d = Cat({TBytes{0xFF, 0xD8}, TJpegBuilder().StandardDHT().SOS().Bytes()});
         return TStructure{d, 0, -1, false, -1, SOSByte(d)};
     }},
    {"SegmentLengthPastTheEndIsRejected",
     [] {
         TBytes d = Image();
         // Keeps FF C4 and one of the two length bytes. The length of 4000 passed below reaches
         // far beyond the data, so the size of the buffer has to stop the read, not the limit.
         d.resize(static_cast<std::size_t>(FindMarker(d, 0xC4)) + 3);
         return TStructure{d, 0, 4000, false, -1, -1};
     }},
    {"FrameHeaderCutShortIsRejected",
     [] {
         TBytes d = Image();
         // Nine bytes cover the marker (2), length (2), precision (1), height (2) and width (2).
         // The component count would be the next byte and is missing.
         d.resize(static_cast<std::size_t>(FindMarker(d, 0xC0)) + 9);
         return TStructure{d, 0, 4000, false, -1, -1};
     }},
    {"MarkerCutAfterItsFFIsRejected",
     [] {
         TBytes d = Image();
         d.resize(static_cast<std::size_t>(FindMarker(d, 0xC0)) + 1);
         return TStructure{d, 0, 4000, false, -1, -1};
     }},
    {"StartOutsideTheBufferIsRejected",
     [] {
         const TBytes d = Image();
         return TStructure{d, static_cast<Integer>(d.size()) + 10, 50, false, -1, -1};
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StructureCases, ::testing::ValuesIn(kStructureCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- The search ----

struct TSearch {
    // InitBytesToSkip is the position of the main image, or -1 when there is none. Expected is
    // compared element by element, so its order matters as well as its content.
    TBytes Data;
    Integer InitBytesToSkip = -1;
    std::vector<TThumbnailCandidate> Expected;
};

struct TSearchCase {
    const char* name;
    std::function<TSearch()> make;
};

void PrintTo(const TSearchCase& c, std::ostream* os) {
    *os << c.name;
}

// The candidate for a whole image placed at pos.
TThumbnailCandidate Whole(const TBytes& image, Integer pos) {
    // A candidate holds its start, then the DA position and the length, both relative to that
    // start. This differs from CheckJPEGStructure, whose scan position counts from the start of
    // the buffer.
    return {pos, SOSByte(image), static_cast<Integer>(image.size())};
}

// An image that starts at a 512-byte boundary with an Exif APP1 and has no end marker.
TBytes OpenExifImage() {
    TImageSpec s;
    s.App1 = ExifApp1();
    s.Eoi = false;
    return Image(s);
}

// Filler up to the next multiple of 512 bytes behind data.
TBytes PadTo512(const TBytes& data) {
    // The outer modulo gives 0 for data that is already aligned, where 512 would come out
    // otherwise. For 1300 bytes, 1300 % 512 is 276, so 236 bytes are added to reach 1536.
    return Filler((512 - data.size() % 512) % 512, 5);
}

class SearchCases : public ::testing::TestWithParam<TSearchCase> {};

// Both searches run on the same input against one list written out by hand, so an error they had
// in common would still show.
TEST_P(SearchCases, FastAndLiteralSearchFindTheExpectedList) {
    const TSearch c = GetParam().make();
    const auto size = static_cast<Integer>(c.Data.size());
    EXPECT_EQ(TPixmend::LocateThumbnails(c.Data, 0, size, c.InitBytesToSkip), c.Expected);
    EXPECT_EQ(test::LiteralLocateThumbnails(c.Data, 0, size, c.InitBytesToSkip), c.Expected);
}

const TSearchCase kSearchCases[] = {
    {"ExifThumbnailIsTakenAndTheLongMainImageIsNot",
     [] {
         const TBytes thumb = Encoded(32, 24, 2);
         const TBytes file =
             test::InsertApp1(Encoded(256, 192, 1), test::ExifPayloadWithThumbnail(thumb));
         // The payload starts at 6, behind the start marker (2), the APP1 marker (2) and its
         // length field (2).
         const auto at = static_cast<Integer>(6 + test::kExifThumbnailOffset);
         return TSearch{file, -1, {Whole(thumb, at)}};
     }},
    {"RawContainerYieldsBothImagesInOrder",
     [] {
         const TBytes a = Encoded(160, 120, 3);
         const TBytes b = Encoded(64, 48, 4);
         const TBytes head = Cat({TBytes{'I', 'I', 42, 0, 8, 0, 0, 0}, Filler(600)});
         const TBytes mid = Filler(300);
         // The filler at the end is twice the size of the first image, which keeps both images
         // under half of the buffer so that both can be paired.
         const TBytes file = Cat({head, a, mid, b, Filler(2 * a.size())});
         const auto posA = static_cast<Integer>(head.size());
         const auto posB = static_cast<Integer>(head.size() + a.size() + mid.size());
         return TSearch{file, -1, {Whole(a, posA), Whole(b, posB)}};
     }},
    {"OneEndMarkerClosesTwoStarts",
     [] {
         TImageSpec inner;
         inner.Eoi = false;
         const TBytes innerImage = Image(inner);
         TImageSpec outer;
         // The inner image has no end marker and sits in the body of an APP3 segment, so the outer
         // image's end marker is the first one behind both starts.
         outer.BeforeFrame = TJpegBuilder().APP(3, innerImage).Bytes();
         const TBytes outerImage = Image(outer);
         const TBytes lead = Filler(50);
         const TBytes file = Cat({lead, outerImage, Filler(outerImage.size() + 10)});
         const auto a = static_cast<Integer>(lead.size());
         // The search begins at a + 2 to pass the outer start marker and find the inner one.
         const auto b = static_cast<Integer>(FindMarker(file, 0xD8, a + 2));
         const auto end = a + static_cast<Integer>(outerImage.size());
         // The outer scan header sits in front of 64 bytes of scan data and the end marker.
         const Integer outerSOS = end - 2 - 64 - 14 + 1;
         // The first scan header behind the outer start belongs to the inner image, so SOSByte
         // would give the wrong one for the outer entry. That is why outerSOS is counted back from
         // the end.
         return TSearch{file, -1, {{a, outerSOS - a, end - a}, {b, SOSByte(file, b) - b, end - b}}};
     }},
    {"ImageLongerThanHalfTheBufferIsNotPaired",
     [] {
         const TBytes img = Image();
         // For an image of n bytes the buffer holds 10 + n + n - 20 = 2n - 10 bytes. Half of that
         // is n - 5, so the image is too long by 5 bytes.
         return TSearch{Cat({Filler(10), img, Filler(img.size() - 20)}), -1, {}};
     }},
    {"ImageOfExactlyHalfTheBufferIsPaired",
     [] {
         const TBytes img = Image();
         // The buffer is 2n bytes and the image n, so the limit of one half is inclusive.
         return TSearch{Cat({img, Filler(img.size())}), -1, {Whole(img, 0)}};
     }},
    {"FailedStructureTestsTakeNothing",
     [] {
         TImageSpec twelve;
         twelve.Precision = 12;
         TImageSpec progressive;
         progressive.FrameMarker = 0xC2;
         TImageSpec gray;
         gray.Components = 1;
         const TBytes parts = Cat({Image(twelve), Image(progressive), Image(gray)});
         // The filler is as long as the three images together, so none of them exceeds half the
         // buffer and length cannot be the reason for the empty list.
         return TSearch{Cat({parts, Filler(parts.size())}), -1, {}};
     }},
    {"ExifStartRunsThroughTheOtherDataBehindItsImage",
     [] {
         TImageSpec s;
         s.App1 = ExifApp1();
         const TBytes img = Image(s);
         // With 512 + n + 100 bytes, an image longer than 612 is over half the buffer and cannot
         // be paired with its end marker. It is then taken as an Exif start on a 512-byte
         // boundary, whose length of n + 100 runs past its own end marker to the end of the
         // buffer.
         const TBytes file = Cat({Filler(512), img, Filler(100)});
         // Guards the premise of the case: a smaller image would be paired and given its own
         // length instead.
         EXPECT_GT(img.size(), file.size() / 2);
         return TSearch{file, -1, {{512, SOSByte(img), static_cast<Integer>(file.size()) - 512}}};
     }},
    {"ExifStartsEndAtTheNextOneAndAreListedLastFirst",
     [] {
         const TBytes img = OpenExifImage();
         TBytes file = Cat({Filler(512), img});
         file = Cat({file, PadTo512(file)});
         const auto at = static_cast<Integer>(file.size());
         file = Cat({file, img, Filler(100)});
         const auto size = static_cast<Integer>(file.size());
         // Neither image has an end marker, so each runs to the next Exif start or to the end of
         // the buffer. The later one comes first in the list.
         return TSearch{file, -1, {{at, SOSByte(img), size - at}, {512, SOSByte(img), at - 512}}};
     }},
    {"ExifStartAtPositionZeroIsNotTaken",
     [] {
         const TBytes img = OpenExifImage();
         return TSearch{Cat({img, Filler(3000)}), -1, {}};
     }},
    {"PairedExifStartIsNotTakenAgain",
     [] {
         TImageSpec s;
         s.App1 = ExifApp1();
         const TBytes img = Image(s);
         // The image is short enough to be paired, so it appears once and with its own length, not
         // a second time with a length that runs to the end of the buffer.
         return TSearch{Cat({Filler(512), img, Filler(2000)}), -1, {Whole(img, 512)}};
     }},
    {"MainImageExifStartIsLeftOutWhenLong",
     [] {
         const TBytes img = OpenExifImage();
         // The buffer is 2560 bytes in total, so the image runs for 2560 - 512 = 2048 bytes, more
         // than the half of 1280. As it is also the main image, it is left out.
         return TSearch{Cat({Filler(512), img, Filler(2560 - 512 - img.size())}), 512, {}};
     }},
    {"MainImageExifStartIsListedWhenShort",
     [] {
         const TBytes img = OpenExifImage();
         const TBytes file = Cat({Filler(1536), img, Filler(1024 - img.size())});
         // Here the main image runs for 2560 - 1536 = 1024 bytes, below the half of 1280, and
         // stays in the list.
         return TSearch{file, 1536, {{1536, SOSByte(img), 1024}}};
     }},
    {"LongExifStartIsListedWhenNotTheMainImage",
     [] {
         const TBytes img = OpenExifImage();
         return TSearch{Cat({Filler(512), img, Filler(2560 - 512 - img.size())}),
                        -1,
                        {{512, SOSByte(img), 2048}}};
     }},
    {"MainImageLeftOutDoesNotEndTheExifStartBeforeIt",
     [] {
         const TBytes img = OpenExifImage();
         TBytes file = Cat({Filler(512), img});
         file = Cat({file, PadTo512(file)});
         const auto at = static_cast<Integer>(file.size());
         file = Cat({file, img, Filler(3000)});
         const auto size = static_cast<Integer>(file.size());
         // The second image is the main one and too long, so it is dropped. The first then runs on
         // to the end of the buffer, size - 512 bytes, rather than stopping at the dropped start.
         return TSearch{file, at, {{512, SOSByte(img), size - 512}}};
     }},
    {"ExifTestNeedsTheTwoBytesBehindTheStart",
     [] {
         TBytes file = Filler(512);
         file.insert(file.end(), {0xFF, 0xD8, 0xFF});
         return TSearch{file, -1, {}};
     }},
    {"ExifStartAtTheBufferEndIsWalkedSafely",
     [] {
         TBytes file = Filler(512);
         // The start and the APP1 marker are complete, but the segment's length field would lie
         // behind the last byte, so the walk has to stop at the end of the buffer.
         file.insert(file.end(), {0xFF, 0xD8, 0xFF, 0xE1});
         return TSearch{file, -1, {}};
     }},
    {"EmptyBufferFindsNothing",
     [] {
         return TSearch{{}, -1, {}};
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SearchCases, ::testing::ValuesIn(kSearchCases),
                         [](const auto& c) { return std::string(c.param.name); });

// ---- The engine's list ----

std::vector<Byte> StreamBytes(const TMemoryStream* s) {
    // A null stream becomes an empty list, so a missing image fails the comparison instead of
    // crashing the test.
    return s == nullptr ? std::vector<Byte>{}
                        : std::vector<Byte>(s->Bytes().begin(), s->Bytes().end());
}

TEST(ThumbnailList, ExifThumbnailIsCopiedWithItsSize) {
    const TBytes thumb = Encoded(32, 24, 2);
    const TBytes file =
        test::InsertApp1(Encoded(256, 192, 1), test::ExifPayloadWithThumbnail(thumb));
    TPixmend p;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    ASSERT_EQ(p.NumThumbnail(), 1);
    EXPECT_EQ(StreamBytes(p.GetThumbnail(0)), thumb);
    Integer size = 0;
    Integer width = 0;
    Integer height = 0;
    p.GetThumbnailInfo(0, size, width, height);
    EXPECT_EQ(size, static_cast<Integer>(thumb.size()));
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 24);
    EXPECT_EQ(TPixmendProbe::Thumbnails(p)[0].ImageSize, thumb.size());
}

TEST(ThumbnailList, NumbersOutOfRangeGiveNothing) {
    const TBytes img = Encoded(32, 24, 2);
    const TBytes file = Cat({Filler(100), img, Filler(img.size())});
    TPixmend p;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    ASSERT_EQ(p.NumThumbnail(), 1);
    for (const Integer n : {-1, 1, 1000}) {
        // The outputs start at 5 so that the check below shows they are set to zero and not just
        // left alone. With one image in the list, 1 is the first number out of range.
        Integer size = 5;
        Integer width = 5;
        Integer height = 5;
        p.GetThumbnailInfo(n, size, width, height);
        EXPECT_EQ(size + width + height, 0) << n;
        EXPECT_EQ(p.GetThumbnail(n), nullptr) << n;
    }
}

TEST(ThumbnailList, ImageLibjpegRejectsIsDroppedAndNotCounted) {
    TImageSpec zeroWidth;
    zeroWidth.Width = 0;
    const TBytes bad = Image(zeroWidth);
    const TBytes good = Encoded(32, 24, 2);
    const TBytes file = Cat({Filler(20), bad, Filler(20), good, Filler(bad.size() + good.size())});
    const auto size = static_cast<Integer>(file.size());
    // A width of 0 passes the structure test, so the search alone returns both images. This shows
    // that the bad one is dropped later, while ScanThumbnail builds the list.
    ASSERT_EQ(TPixmend::LocateThumbnails(file, 0, size, -1).size(), 2u);
    TPixmend p;
    p.ScanThumbnail(file, 0, size);
    ASSERT_EQ(p.NumThumbnail(), 1);
    EXPECT_EQ(StreamBytes(p.GetThumbnail(0)), good);
    EXPECT_EQ(TPixmendProbe::Thumbnails(p).size(), 1u);
}

TEST(ThumbnailList, EachScanAndInitStartAnEmptyList) {
    const TBytes img = Encoded(32, 24, 2);
    const TBytes two = Cat({img, Filler(10), img, Filler(2 * img.size() + 10)});
    TPixmend p;
    p.ScanThumbnail(two, 0, static_cast<Integer>(two.size()));
    EXPECT_EQ(p.NumThumbnail(), 2);
    const TBytes none = Filler(100);
    p.ScanThumbnail(none, 0, 100);
    EXPECT_EQ(p.NumThumbnail(), 0);
    EXPECT_EQ(p.GetThumbnail(0), nullptr);
    // Fills the list again, as Init would otherwise have nothing to clear and the checks after it
    // would prove nothing.
    p.ScanThumbnail(two, 0, static_cast<Integer>(two.size()));
    p.Init();
    EXPECT_EQ(p.NumThumbnail(), 0);
    EXPECT_TRUE(TPixmendProbe::Thumbnails(p).empty());
}

TEST(ThumbnailList, MainImageOfTheMarkerWalkIsLeftOutOnlyWhenLong) {
    const TBytes img = OpenExifImage();
    const TBytes file = Cat({Filler(512), img, Filler(2560 - 512 - img.size())});
    TPixmend p;
    TPixmendProbe::InitBytesToSkip(p) = 512;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    EXPECT_EQ(p.NumThumbnail(), 0);
    TPixmendProbe::InitBytesToSkip(p) = -1;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    ASSERT_EQ(p.NumThumbnail(), 1);
    EXPECT_EQ(p.GetThumbnail(0)->Size(), 2048) << "the image runs to the end of the buffer";
}

// A libjpeg image with FlashPix segments inserted at the start of its scan data.
TBytes WithFlashPixInScan(const TBytes& img, int segments) {
    // Skips the 2-byte scan marker and the 12 bytes of the scan header for three components, which
    // leads to the first byte of scan data.
    const auto scan = static_cast<std::size_t>(FindMarker(img, 0xDA) + 2 + 12);
    TBytes out(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(scan));
    for (int i = 0; i < segments; ++i) {
        const TBytes seg = FlashPixSegment();
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.insert(out.end(), img.begin() + static_cast<std::ptrdiff_t>(scan), img.end());
    return out;
}

TEST(ThumbnailList, FlashPixSegmentBehindTheScanStartIsRemoved) {
    const TBytes img = Encoded(32, 24, 2);
    const TBytes one = WithFlashPixInScan(img, 1);
    const TBytes two = WithFlashPixInScan(img, 2);
    const TBytes file = Cat({Filler(64), one, Filler(64), two, Filler(2 * two.size())});
    TPixmend p;
    p.ScanThumbnail(file, 0, static_cast<Integer>(file.size()));
    ASSERT_EQ(p.NumThumbnail(), 2);
    EXPECT_EQ(StreamBytes(p.GetThumbnail(0)), img);
    EXPECT_EQ(StreamBytes(p.GetThumbnail(1)), one)
        << "the segment right behind a removed one stays";
    // A segment is 17 bytes long: 4 for marker and length, 13 for the rest. The recorded size has
    // to count the one that stays.
    EXPECT_EQ(TPixmendProbe::Thumbnails(p)[1].ImageSize, img.size() + 17);
}

// ---- FlashPix strip ----

struct TStrip {
    TBytes Data;
    Integer ValidLen = -1; // -1: the data's size
    Integer From = 0;
    TBytes Expected;
};

struct TStripCase {
    const char* name;
    std::function<TStrip()> make;
};

void PrintTo(const TStripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripCases : public ::testing::TestWithParam<TStripCase> {};

TEST_P(StripCases, FastAndLiteralStripAgree) {
    const TStrip c = GetParam().make();
    const Integer valid = c.ValidLen < 0 ? static_cast<Integer>(c.Data.size()) : c.ValidLen;
    for (const bool literal : {false, true}) {
        // The strip changes the data in place, so each version needs a fresh copy.
        TBytes data = c.Data;
        const Integer len = literal ? test::LiteralStripFlashPix(data, valid, c.From)
                                    : TPixmend::StripFlashPix(data, valid, c.From);
        // A negative length would turn into a huge size in the resize below, so the test stops
        // here first.
        ASSERT_GE(len, 0);
        data.resize(static_cast<std::size_t>(len));
        EXPECT_EQ(data, c.Expected) << (literal ? "literal" : "engine");
    }
}

// The head is 20 bytes, so in the cases below a segment behind it starts at 20 and its signature
// at 24. Head and tail use different seeds, so bytes kept from the wrong side show up.
const TBytes kHead = Filler(20, 1);
const TBytes kTail = Filler(20, 2);
const TBytes kSeg = FlashPixSegment();
// The first 4 + n bytes of a segment: its marker, length and n bytes of its signature.
TBytes SegmentHead(std::size_t n) {
    // n may be at most 13, the bytes a segment has behind its marker and length; more would read
    // past its end.
    return {kSeg.begin(), kSeg.begin() + static_cast<std::ptrdiff_t>(4 + n)};
}

const TStripCase kStripCases[] = {
    {"OneSegmentIsRemoved",
     [] {
         return TStrip{Cat({kHead, kSeg, kTail}), -1, 0, Cat({kHead, kTail})};
     }},
    {"SecondAdjacentSegmentStays",
     [] {
         // Once the first segment is cut out, the second one's signature moves to 24, where the
         // first one's was, and is not found. In the next case one byte lies between them, the
         // signature lands at 25, and the segment is removed.
         return TStrip{Cat({kHead, kSeg, kSeg, kTail}), -1, 0, Cat({kHead, kSeg, kTail})};
     }},
    {"SegmentOneByteBehindARemovedOneIsRemoved",
     [] {
         return TStrip{Cat({kHead, kSeg, TBytes{0x55}, kSeg, kTail}), -1, 0,
                       Cat({kHead, TBytes{0x55}, kTail})};
     }},
    {"ThirdOfThreeAdjacentSegmentsIsRemoved",
     [] {
         // After the first cut the second signature sits at 24 and is passed over, while the third
         // sits at 24 + 17 = 41 and is found.
         return TStrip{Cat({kHead, kSeg, kSeg, kSeg, kTail}), -1, 0, Cat({kHead, kSeg, kTail})};
     }},
    {"SignatureBeforeTheStartStays",
     [] {
         const TBytes d = Cat({kHead, kSeg, kTail});
         return TStrip{d, -1, static_cast<Integer>(kHead.size()) + 5, d};
     }},
    {"SignatureAtTheStartIsRemoved",
     [] {
         // The start position applies to the signature, not to the marker. A search from 24 still
         // removes the segment from 20 on, while one from 25, as in the case above, misses it.
         return TStrip{Cat({kHead, kSeg, kTail}), -1, static_cast<Integer>(kHead.size()) + 4,
                       Cat({kHead, kTail})};
     }},
    {"SignatureThirteenBytesBeforeTheEndRemovesTheSegment",
     [] {
         return TStrip{Cat({kHead, kSeg}), -1, 0, kHead};
     }},
    {"SignatureTwelveBytesBeforeTheEndCutsTheData",
     [] {
         // Only 12 of the 13 bytes are left, so the segment is incomplete. The data is cut at the
         // segment's marker and nothing is moved up.
         return TStrip{Cat({kHead, SegmentHead(12)}), -1, 0, kHead};
     }},
    {"SignatureEightBytesBeforeTheEndCutsTheData",
     [] {
         return TStrip{Cat({kHead, SegmentHead(8)}), -1, 0, kHead};
     }},
    {"SignatureSevenBytesBeforeTheEndIsNotLookedAt",
     [] {
         // Eight bytes are needed to recognise a signature, so with seven left the data stays as
         // it is, marker and length included.
         const TBytes d = Cat({kHead, SegmentHead(7)});
         return TStrip{d, -1, 0, d};
     }},
    {"ValidLengthBoundsTheSearch",
     [] {
         const TBytes d = Cat({kHead, kSeg, kTail});
         // The valid length is 20 + 4 + 7 = 31. The rest of the signature is present in the buffer
         // but lies outside the valid part, so it must not count.
         const auto valid = static_cast<Integer>(kHead.size() + 4 + 7);
         return TStrip{d, valid, 0, TBytes(d.begin(), d.begin() + valid)};
     }},
    {"SignatureWithOtherVersionByteStays",
     [] {
         TBytes d = Cat({kHead, kSeg, kTail});
         d[kHead.size() + 10] = 0x03;
         return TStrip{d, -1, 0, d};
     }},
    {"SignatureNearTheDataStartDoesNotReachBeforeIt",
     [] {
         // The signature starts at 1, so a segment start four bytes earlier would be at -3.
         // Nothing may be removed here.
         const TBytes d = Cat({TBytes{0x00}, TBytes(kSeg.begin() + 4, kSeg.end()), kTail});
         return TStrip{d, -1, 0, d};
     }},
    {"SignatureAtPositionFourIsRemoved",
     [] {
         // Position 4 is the lowest at which marker and length fit in front of the signature. The
         // start of -30 also shows that a negative value is accepted.
         return TStrip{Cat({kSeg, kTail}), -1, -30, kTail};
     }},
    {"ValidLengthBeyondTheDataIsClamped",
     [] {
         // The data is 20 + 17 + 20 = 57 bytes, so the result must come from those and not from
         // the length of 100000.
         return TStrip{Cat({kHead, kSeg, kTail}), 100000, 0, Cat({kHead, kTail})};
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, StripCases, ::testing::ValuesIn(kStripCases),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pixmend
