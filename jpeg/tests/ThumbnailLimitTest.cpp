// The embedded-image list stays within a memory budget on crafted nested starts.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <gtest/gtest.h>

#include <chrono>

namespace pixmend {
namespace {

// Thousands of starts, each hiding the next start inside a 4-byte APP0, all sharing the tail
// of one real image: every start is a valid embedded image of almost the whole buffer.
TEST(ThumbnailLimit, NestedStartsSharingOneTailStayWithinBudget) {
    test::TEncodeOptions o;
    o.Width = 16;
    o.Height = 16;
    const auto tail = test::EncodeJpeg(o); // a whole JPEG file: its own FF D8 ends the chain
    std::vector<Byte> buf;
    const int starts = 3000;
    for (int i = 0; i < starts; ++i) {
        const Byte link[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04};
        buf.insert(buf.end(), std::begin(link), std::end(link));
    }
    buf.insert(buf.end(), tail.begin(), tail.end());
    // Padding keeps every image within half the buffer, so all starts qualify.
    buf.resize(buf.size() * 2 + 16, 0x00);

    TPixmend p;
    p.ScanThumbnail(buf, 0, static_cast<Integer>(buf.size()));
    Int64 total = 0;
    for (Integer i = 0; i < p.NumThumbnail(); ++i) {
        Integer size = 0, w = 0, h = 0;
        p.GetThumbnailInfo(i, size, w, h);
        total += size;
        EXPECT_EQ(w, 16);
    }
    EXPECT_GT(p.NumThumbnail(), 10) << "real embedded images are still taken";
    EXPECT_LT(p.NumThumbnail(), starts);
    EXPECT_LE(total, 4 * static_cast<Int64>(buf.size()) + (Int64{1} << 20));
}

// A real image, then one long chain of comment segments, each hiding a start in its body:
// every start behind the middle walks the rest of the chain to the final end marker.
TEST(ThumbnailLimit, StartsHiddenInOneLongChainAreWalkedInBoundedTime) {
    test::TEncodeOptions o;
    o.Width = 16;
    o.Height = 16;
    std::vector<Byte> buf = test::EncodeJpeg(o);
    const Byte start[] = {0xFF, 0xD8};
    buf.insert(buf.end(), std::begin(start), std::end(start));
    const int links = 350000;
    for (int i = 0; i < links; ++i) {
        const Byte link[] = {0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD8};
        buf.insert(buf.end(), std::begin(link), std::end(link));
    }
    const Byte end[] = {0xFF, 0xD9};
    buf.insert(buf.end(), std::begin(end), std::end(end));

    const auto began = std::chrono::steady_clock::now();
    TPixmend p;
    p.ScanThumbnail(buf, 0, static_cast<Integer>(buf.size()));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Walking the chain once per start takes minutes; the bounded walks take milliseconds.
    EXPECT_LT(took.count(), 30.0);
    ASSERT_EQ(p.NumThumbnail(), 1) << "the real image in front of the chain is still taken";
    Integer size = 0, w = 0, h = 0;
    p.GetThumbnailInfo(0, size, w, h);
    EXPECT_EQ(w, 16);
}

// Thousands of small headers that pass the structure test but that libjpeg rejects (height 0),
// all closed by one end marker in the middle: each start's image runs to that end.
TEST(ThumbnailLimit, StartsThatLibjpegRejectsAreCopiedWithinBudget) {
    test::TJpegBuilder b;
    const Byte counts[16] = {0, 1};
    const Byte symbols[1] = {0};
    b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(16, 0).DHT(0, 0, counts, symbols).SOS();
    std::vector<Byte> head = b.Bytes();
    head.resize(160, 0x12);
    const std::size_t half = std::size_t{4} << 20;
    std::vector<Byte> buf;
    while (buf.size() + head.size() <= half) {
        buf.insert(buf.end(), head.begin(), head.end());
    }
    buf.resize(half, 0x34);
    const Byte end[] = {0xFF, 0xD9};
    buf.insert(buf.end(), std::begin(end), std::end(end));
    buf.resize(2 * half, 0x56);

    const auto began = std::chrono::steady_clock::now();
    TPixmend p;
    p.ScanThumbnail(buf, 0, static_cast<Integer>(buf.size()));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    // Copying every start's image to the middle takes minutes; the budget stops it early.
    EXPECT_LT(took.count(), 30.0);
    EXPECT_EQ(p.NumThumbnail(), 0);
}

} // namespace
} // namespace pixmend
