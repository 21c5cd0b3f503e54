// The engine's embedded-image search and FlashPix strip against their literal references.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ThumbnailFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace pixmend {
namespace {

using TBytes = std::vector<Byte>;

// Copies the bytes of part to the end of out. The two must be different vectors, since insert may
// not take its range from the vector it grows.
void Append(TBytes& out, const TBytes& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// Segments that a structure walk may pass or fail on, in random order and with random lengths.
class TMarkerSoup {
public:
    // Builds the two long pieces once, so that AddToken can paste them cheaply: a header chain
    // that stops after the scan header, and a complete small encoded picture. The seed fixes every
    // later draw of this generator.
    explicit TMarkerSoup(unsigned seed) : fRng(seed) {
        test::TJpegBuilder b;
        b.SOI().DQT(0, test::StandardLumaQuant()).SOF0(16, 16).StandardDHT().SOS();
        fHeader = b.Bytes();
        test::TEncodeOptions o;
        o.Width = 24;
        o.Height = 16;
        fImage = test::EncodeJpeg(o);
    }

    // Appends whole tokens until the size is reached, so the result can be longer than asked for.
    // Size 0 gives an empty buffer.
    TBytes Make(std::size_t size) {
        TBytes out;
        while (out.size() < size) {
            AddToken(out);
        }
        return out;
    }

private:
    // A number from 0 to n - 1. n must be positive, because it is the divisor.
    int Pick(int n) { return static_cast<int>(fRng() % static_cast<unsigned>(n)); }
    Byte RandomByte() { return static_cast<Byte>(fRng() & 0xFF); }

    // Writes a marker, a big-endian length and a body of random bytes. A hidden pair takes two
    // places of the body; one that begins at the last place puts a byte beyond bodySize.
    void Segment(TBytes& out, Byte marker, int bodySize) {
        out.push_back(0xFF);
        out.push_back(marker);
        // The length counts its own two bytes: a body of 10 gives 12, written 00 0C. One segment
        // in eight declares any value from 0 to 65535 instead, so a walk may meet a length below 2
        // or one that leads past the end of the buffer.
        const int len = Pick(8) == 0 ? Pick(0x10000) : bodySize + 2;
        out.push_back(static_cast<Byte>(len >> 8));
        out.push_back(static_cast<Byte>(len & 0xFF));
        // Bodies hide start and end markers that only a walk over segment lengths passes by.
        for (int i = 0; i < bodySize; ++i) {
            if (Pick(12) == 0) {
                static constexpr Byte kHidden[3] = {0xD8, 0xD9, 0xFF};
                out.push_back(0xFF);
                out.push_back(kHidden[Pick(3)]);
                ++i;
            } else {
                out.push_back(RandomByte());
            }
        }
    }

    // Starts and ends hold two of the fifteen numbers each, so that pairs form often; the other
    // tokens hold one each.
    void AddToken(TBytes& out) {
        switch (Pick(15)) {
        case 0:
        case 1:
            out.insert(out.end(), {0xFF, 0xD8});
            break;
        case 2:
        case 3:
            out.insert(out.end(), {0xFF, 0xD9});
            break;
        case 4: // an Exif start on the next 512-byte boundary
            // Rounds up with zero bytes: 700 becomes 1024, while a size already on a boundary
            // stays.
            out.resize((out.size() + 511) / 512 * 512, 0x00);
            out.insert(out.end(), {0xFF, 0xD8, 0xFF, 0xE1});
            break;
        case 5: { // frame header, mostly 8-bit three-component
            // Precision, height 16, width 16 and component count; the nine bytes left out are
            // zero. With the two length bytes this makes the 0x11 written below, which is the
            // length for three components even when the count reads 1.
            const Byte body[15] = {static_cast<Byte>(Pick(4) == 0 ? 12 : 8), 0, 16, 0, 16,
                                   static_cast<Byte>(Pick(4) == 0 ? 1 : 3)};
            out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x11});
            out.insert(out.end(), std::begin(body), std::end(body));
            break;
        }
        case 6:
            Segment(out, 0xDB, Pick(70));
            break;
        case 7:
            Segment(out, 0xC4, Pick(40));
            break;
        case 8:
            Segment(out, 0xDA, 10);
            break;
        case 9:
            Segment(out, static_cast<Byte>(0xE0 + Pick(16)), Pick(30));
            break;
        case 10:
            // Markers that stand alone, without a length: 01 or one of D0 to D7.
            out.insert(out.end(), {0xFF, static_cast<Byte>(Pick(2) == 0 ? 0x01 : 0xD0 + Pick(8))});
            break;
        case 11:
            Append(out, Pick(2) == 0 ? fHeader : fImage);
            break;
        case 12:
            Append(out, test::FlashPixSegment());
            break;
        case 13:
            out.insert(out.end(), {0xFF, RandomByte()});
            break;
        default:
            // Pick runs once, so this adds 1 to 24 bytes and never leaves the buffer as it was.
            for (int i = Pick(24); i >= 0; --i) {
                out.push_back(RandomByte());
            }
            break;
        }
    }

    std::mt19937 fRng;
    TBytes fHeader;
    TBytes fImage;
};

// Compares both searches on one buffer for the usual call and for a few other arguments.
void ExpectSameSearch(const TBytes& data, std::mt19937& rng, const std::string& what) {
    const auto size = static_cast<Integer>(data.size());
    std::vector<Integer> skips = {-1, 0, 512};
    if (size > 0) {
        // A random sector start inside the buffer: 1100 becomes 1024. Buffers of up to 512 bytes
        // always give 0 here.
        skips.push_back(static_cast<Integer>(rng() % static_cast<unsigned>(size)) / 512 * 512);
    }
    for (const Integer skip : skips) {
        ASSERT_EQ(TPixmend::LocateThumbnails(data, 0, size, skip),
                  test::LiteralLocateThumbnails(data, 0, size, skip))
            << what << ", size " << size << ", skip " << skip;
    }
    if (size > 0) {
        // The start may lie behind the end of the searched range, as bufSize can be anything from
        // 0 to the full size.
        const auto startPos = static_cast<Integer>(rng() % 64);
        const auto bufSize = static_cast<Integer>(rng() % static_cast<unsigned>(size + 1));
        ASSERT_EQ(TPixmend::LocateThumbnails(data, startPos, bufSize, -1),
                  test::LiteralLocateThumbnails(data, startPos, bufSize, -1))
            << what << ", size " << size << ", start " << startPos << ", bufsize " << bufSize;
    }
}

TEST(ThumbnailDifferential, SearchMatchesTheLiteralPairingOnRandomBuffers) {
    TMarkerSoup soup(1);
    std::mt19937 rng(2);
    std::size_t found = 0;
    for (int i = 0; i < 1500; ++i) {
        const TBytes data = soup.Make(rng() % 2500);
        ExpectSameSearch(data, rng, "soup " + std::to_string(i));
        // Counted over all buffers, because two searches that find nothing would agree as well.
        found += TPixmend::LocateThumbnails(data, 0, static_cast<Integer>(data.size()), -1).size();
    }
    // The soup is meant to produce candidates, not only failures.
    EXPECT_GT(found, 300u);
}

TEST(ThumbnailDifferential, SearchMatchesTheLiteralPairingOnCraftedBuffers) {
    std::mt19937 rng(3);
    for (std::size_t n = 0; n <= 160; n += 1) {
        ExpectSameSearch(test::RepeatedStartEnd(n), rng, "repeated start/end");
    }
    for (const std::size_t n : {257u, 514u, 1031u}) {
        ExpectSameSearch(test::RepeatedStartEnd(n), rng, "repeated start/end");
    }
    // Nested segments: each start's walk passes over every later one.
    TBytes nested{0xFF, 0xD8};
    for (int i = 0; i < 120; ++i) {
        // Length 4 covers itself and the two bytes FF D8, so a walk from any of these starts steps
        // from one FF E3 to the next and ends at the shared tail.
        nested.insert(nested.end(), {0xFF, 0xE3, 0x00, 0x04, 0xFF, 0xD8});
    }
    test::TJpegBuilder tail;
    tail.DQT(0, test::StandardLumaQuant()).SOF0(8, 8).StandardDHT().SOS();
    Append(nested, tail.Bytes());
    nested.insert(nested.end(), {0x12, 0x34, 0xFF, 0xD9});
    Append(nested, test::Filler(nested.size()));
    ExpectSameSearch(nested, rng, "nested");
    // A camera-like file with an Exif thumbnail, behind sectors and in every truncation.
    test::TEncodeOptions o;
    o.Width = 32;
    o.Height = 24;
    const TBytes thumb = test::EncodeJpeg(o);
    o.Width = 96;
    o.Height = 64;
    const TBytes file =
        test::InsertApp1(test::EncodeJpeg(o), test::ExifPayloadWithThumbnail(thumb));
    TBytes card = test::Filler(512);
    Append(card, file);
    // Pads to a sector boundary, so the second copy of the file begins on one.
    card.resize((card.size() + 511) / 512 * 512, 0x00);
    Append(card, file);
    Append(card, test::Filler(700));
    // The step of 13 shares no factor with 512, so the cuts fall at changing offsets within a
    // sector, also inside markers and lengths.
    for (std::size_t n = 0; n <= card.size(); n += 13) {
        ExpectSameSearch(TBytes(card.begin(), card.begin() + static_cast<std::ptrdiff_t>(n)), rng,
                         "card prefix");
    }
}

TEST(ThumbnailDifferential, StripMatchesTheLiteralStripOnRandomBuffers) {
    std::mt19937 rng(4);
    const TBytes seg = test::FlashPixSegment();
    for (int i = 0; i < 3000; ++i) {
        TBytes data;
        const auto size = rng() % 400;
        while (data.size() < size) {
            switch (rng() % 4) {
            case 0: // a whole segment
                Append(data, seg);
                break;
            case 1: // a segment cut short
                // Takes from 0 to all but one of the segment's bytes, so it is never whole.
                data.insert(data.end(), seg.begin(),
                            seg.begin() + static_cast<std::ptrdiff_t>(rng() % seg.size()));
                break;
            default:
                for (auto k = rng() % 20; k > 0; --k) {
                    data.push_back(static_cast<Byte>(rng() & 0xFF));
                }
                break;
            }
        }
        const auto n = static_cast<Integer>(data.size());
        // One time in four the valid length is random and may exceed the data by up to 9: 100
        // bytes allow 0 to 109.
        const Integer valid = rng() % 4 == 0 ? static_cast<Integer>(rng() % (data.size() + 10)) : n;
        // Ranges from -8 to 31, so negative starts are compared too.
        const Integer from = static_cast<Integer>(rng() % 40) - 8;
        // Each strip edits its buffer in place and needs its own copy.
        TBytes fast = data;
        TBytes literal = data;
        const Integer fastLen = TPixmend::StripFlashPix(fast, valid, from);
        const Integer literalLen = test::LiteralStripFlashPix(literal, valid, from);
        ASSERT_EQ(fastLen, literalLen) << "buffer " << i;
        // Only the bytes within the returned length are compared; what a strip leaves behind them
        // may differ.
        fast.resize(static_cast<std::size_t>(fastLen));
        literal.resize(static_cast<std::size_t>(literalLen));
        ASSERT_EQ(fast, literal) << "buffer " << i;
    }
}

} // namespace
} // namespace pixmend
