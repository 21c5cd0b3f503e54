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

} // namespace
} // namespace pixmend
