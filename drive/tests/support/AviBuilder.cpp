// Uncompressed AVI files for the video frame tests.
#include "drive/tests/support/AviBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pixmend::test {

namespace {

// Turns pictures held in memory into the bytes of an AVI file, built from the inside out: header
// fields and frame rows are appended to small vectors, which are then wrapped as chunks and lists,
// so a body is complete before its size is written. RawAvi drives this and passes each frame
// through DibRows. PatternPicture makes pictures to feed it, and PatchAviFrameSize changes the
// finished bytes in place.
void Put32(std::vector<Byte>& out, Cardinal v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<Byte>(v >> (8 * i)));
    }
}

void Put16(std::vector<Byte>& out, Word v) {
    out.push_back(static_cast<Byte>(v));
    out.push_back(static_cast<Byte>(v >> 8));
}

void PutTag(std::vector<Byte>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

// A chunk: tag, little-endian size, body, a pad byte to an even length.
void PutChunk(std::vector<Byte>& out, const char (&tag)[5], const std::vector<Byte>& body) {
    PutTag(out, tag);
    Put32(out, static_cast<Cardinal>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0) {
        out.push_back(0);
    }
}

// Adds no size of its own: PutChunk writes it under the LIST or RIFF tag, and it counts the four
// type bytes.
std::vector<Byte> List(const char (&type)[5], const std::vector<Byte>& body) {
    std::vector<Byte> out;
    PutTag(out, type);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A bottom-up DIB of BGR pixels with rows padded to four bytes.
std::vector<Byte> DibRows(const TBitmap24& picture) {
    const auto width = static_cast<size_t>(picture.Width);
    // Width 5 gives 15 bytes of pixels and a stride of 16; the zero fill supplies the padding.
    const size_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<Byte> dib(stride * static_cast<size_t>(picture.Height), 0);
    for (Integer y = 0; y < picture.Height; ++y) {
        const size_t src = static_cast<size_t>(y) * width * 3;
        const size_t dst = static_cast<size_t>(picture.Height - 1 - y) * stride;
        for (size_t x = 0; x < width; ++x) {
            dib[dst + x * 3 + 0] = picture.Pixels[src + x * 3 + 2];
            dib[dst + x * 3 + 1] = picture.Pixels[src + x * 3 + 1];
            dib[dst + x * 3 + 2] = picture.Pixels[src + x * 3 + 0];
        }
    }
    return dib;
}

} // namespace

TBitmap24 PatternPicture(Integer width, Integer height, Byte seed) {
    TBitmap24 picture;
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (Integer y = 0; y < height; ++y) {
        for (Integer x = 0; x < width; ++x) {
            // The casts wrap at 256. With seed 3, the pixel at x 1, y 2 is 5, 21, 54.
            picture.Pixels.push_back(static_cast<Byte>(x * 2 + seed));
            picture.Pixels.push_back(static_cast<Byte>(y * 3 + seed * 5));
            picture.Pixels.push_back(static_cast<Byte>((x + y) * 7 + seed * 11));
        }
    }
    return picture;
}

std::vector<Byte> RawAvi(const std::vector<TBitmap24>& frames) {
    if (frames.empty()) {
        throw std::invalid_argument("RawAvi needs a frame");
    }
    // The headers take their size from the first frame, while DibRows goes by each frame's own
    // size, so the frames must agree.
    const auto width = static_cast<Cardinal>(frames[0].Width);
    const auto height = static_cast<Cardinal>(frames[0].Height);
    const auto count = static_cast<Cardinal>(frames.size());
    // Must match the stride in DibRows: 5 by 4 pixels give 16 * 4 = 64 bytes.
    const Cardinal frameBytes = (width * 3 + 3) / 4 * 4 * height;

    std::vector<Byte> avih;
    // 40000 microseconds a frame is 25 frames a second, the rate strh repeats as 25 over 1; change
    // them together.
    for (Cardinal v : {40000u, frameBytes * 25, 0u, 0u, count, 0u, 1u, frameBytes, width, height,
                       0u, 0u, 0u, 0u}) {
        Put32(avih, v);
    }
    std::vector<Byte> strh;
    PutTag(strh, "vids");
    PutTag(strh, "DIB ");
    for (Cardinal v : {0u, 0u, 0u, 1u, 25u, 0u, count, frameBytes, 0xFFFFFFFFu, 0u}) {
        Put32(strh, v);
    }
    for (Word v : {Word{0}, Word{0}, static_cast<Word>(width), static_cast<Word>(height)}) {
        Put16(strh, v);
    }
    std::vector<Byte> strf;
    // A positive height marks the rows as bottom-up, the order DibRows writes.
    for (Cardinal v : {40u, width, height}) {
        Put32(strf, v);
    }
    Put16(strf, 1);
    Put16(strf, 24);
    for (Cardinal v : {0u, frameBytes, 0u, 0u, 0u, 0u}) {
        Put32(strf, v);
    }

    std::vector<Byte> strl;
    PutChunk(strl, "strh", strh);
    PutChunk(strl, "strf", strf);
    std::vector<Byte> hdrl;
    PutChunk(hdrl, "avih", avih);
    PutChunk(hdrl, "LIST", List("strl", strl));
    std::vector<Byte> movi;
    for (const TBitmap24& frame : frames) {
        PutChunk(movi, "00db", DibRows(frame));
    }
    std::vector<Byte> body;
    PutChunk(body, "LIST", List("hdrl", hdrl));
    PutChunk(body, "LIST", List("movi", movi));

    std::vector<Byte> avi;
    PutChunk(avi, "RIFF", List("AVI ", body));
    return avi;
}

// The frame data and the sizes in avih and strh stay as they were, so a new size contradicts them.
void PatchAviFrameSize(std::vector<Byte>& avi, Integer width, Integer height) {
    const std::string tag = "strf";
    const auto at = std::search(avi.begin(), avi.end(), tag.begin(), tag.end());
    // Tag and chunk size take 8 bytes and the header's own size field 4, so width starts at 12 and
    // height ends at 20.
    if (at == avi.end() || avi.end() - at < 20) {
        throw std::invalid_argument("no stream format in the AVI");
    }
    std::vector<Byte> fields;
    Put32(fields, static_cast<Cardinal>(width));
    Put32(fields, static_cast<Cardinal>(height));
    std::copy(fields.begin(), fields.end(), at + 12);
}

} // namespace pixmend::test
