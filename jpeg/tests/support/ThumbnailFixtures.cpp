// Literal reference search for embedded images, literal FlashPix strip, fixture makers.
#include "jpeg/tests/support/ThumbnailFixtures.h"

#include "base/ByteWriter.h"
#include "jpeg/Pixmend.h"

#include <algorithm>
#include <random>

namespace pixmend::test {

// Gives slow, plain versions of two engine operations to compare against, and builds inputs for
// them. LiteralLocateThumbnails first pairs start markers with end markers, then tries the Exif
// starts left over, using the next Exif start or the buffer's end as their limit. Both passes
// share the list of starts, whose Recovered flag carries the first pass's result into the second.
// LiteralStripFlashPix edits its buffer in place and returns the new length. The makers below
// produce FlashPix segments, Exif payloads, marker-free filler and dense marker patterns.
std::vector<TThumbnailCandidate> LiteralLocateThumbnails(std::span<const Byte> inbuf,
                                                         Integer StartPos, Integer BufSize,
                                                         Integer InitBytesToSkip) {
    const auto length = static_cast<Integer>(inbuf.size());
    const Integer half = length / 2;
    std::vector<TSOIptrRec> starts;
    std::vector<Integer> ends;
    const Integer stop = std::min(length - StartPos, BufSize);
    for (Integer p = std::max(StartPos, 0); p <= stop - 1; ++p) {
        if (p + 1 >= length || inbuf[static_cast<std::size_t>(p)] != 0xFF) {
            continue;
        }
        const Byte next = inbuf[static_cast<std::size_t>(p + 1)];
        if (next == 0xD8) {
            TSOIptrRec rec;
            rec.SOIptr = p;
            rec.Recovered = false;
            rec.ExifStart = false;
            if (p + 3 < length) {
                // Marks a start on a 512-byte boundary that is directly followed by an APP1
                // marker; only such starts take part in the second pass.
                rec.ExifStart = p % 512 == 0 && inbuf[static_cast<std::size_t>(p + 2)] == 0xFF &&
                                inbuf[static_cast<std::size_t>(p + 3)] == 0xE1;
            }
            starts.push_back(rec);
        } else if (next == 0xD9) {
            ends.push_back(p);
        }
    }

    std::vector<TThumbnailCandidate> found;
    for (auto& s : starts) {
        for (const Integer e : ends) {
            if (e <= s.SOIptr) {
                continue;
            }
            // Adds 2 to include both bytes of the end marker: a start at 100 and an end at 598
            // make 500 bytes.
            const Integer len = e - s.SOIptr + 2;
            if (len > half) {
                // Ends are in rising order, so each later one would make the image longer still.
                break;
            }
            Integer endLen = 0;
            Integer sosPos = 0;
            if (TPixmend::CheckJPEGStructure(inbuf, s.SOIptr, len, endLen, sosPos)) {
                // The second value is the SOS position relative to the image's start, not to the
                // buffer.
                found.push_back({s.SOIptr, sosPos - s.SOIptr, len});
                s.Recovered = true;
                break;
            }
        }
    }

    Integer end = BufSize;
    // Goes backwards so that end is the nearest Exif start behind the current one. Results of this
    // pass therefore follow the first pass's in falling order of position.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (!it->ExifStart) {
            continue;
        }
        if (it->Recovered || it->SOIptr == 0) {
            end = it->SOIptr;
            continue;
        }
        // This start is passed over without moving end, unlike the other cases, so an earlier Exif
        // start may reach across it.
        if (it->SOIptr == InitBytesToSkip && end - it->SOIptr > half) {
            continue;
        }
        Integer endLen = 0;
        Integer sosPos = 0;
        if (TPixmend::CheckJPEGStructure(inbuf, it->SOIptr, end - it->SOIptr, endLen, sosPos)) {
            found.push_back({it->SOIptr, sosPos - it->SOIptr, end - it->SOIptr});
            it->Recovered = true;
        }
        // Moves the limit even when the test failed, so an earlier image never runs into this
        // start.
        end = it->SOIptr;
    }
    return found;
}

Integer LiteralStripFlashPix(std::span<Byte> data, Integer ValidLen, Integer Start) {
    static constexpr Byte kSignature[7] = {'F', 'P', 'X', 'R', 0x00, 0x00, 0x02};
    Integer len = std::clamp(ValidLen, 0, static_cast<Integer>(data.size()));
    // Starts at 4 or later because a removal begins four bytes before the signature, at the marker
    // and length.
    for (Integer p = std::max(Start, 4); p < len - 7; ++p) {
        const auto at = data.begin() + p;
        if (!std::equal(std::begin(kSignature), std::end(kSignature), at)) {
            continue;
        }
        // A whole segment is 17 bytes: 4 before the signature, 7 of signature and 6 behind. With p
        // 24 and len 100, bytes 37 to 99 move to 20 and len becomes 83. A segment cut off by the
        // end takes everything from p - 4 with it.
        if (p + 13 <= len) {
            std::copy(at + 13, data.begin() + len, at - 4);
            len -= 17;
        } else {
            len = p - 4;
        }
    }
    return len;
}

std::vector<Byte> FlashPixSegment(Byte fill) {
    TByteWriter w;
    w.Put(0xFF);
    w.Put(0xE2);
    // The length covers itself, the 7 signature bytes and 6 fill bytes, but not the marker.
    w.PutU16BE(15);
    w.PutText("FPXR");
    w.Put(0x00);
    w.Put(0x00);
    w.Put(0x02);
    w.PutFill(fill, 6);
    return w.Take();
}

std::vector<Byte> ExifPayloadWithThumbnail(std::span<const Byte> thumbnail) {
    TByteWriter w;
    w.PutText("Exif");
    w.Put(0);
    w.Put(0);
    // Offsets inside the TIFF data count from here, six bytes into the payload.
    const std::size_t tiff = w.Size();
    w.PutText("MM");
    w.PutU16BE(42);
    w.PutU16BE(0);
    w.PutU16BE(8); // IFD0 at 8
    w.PutU16BE(0); // IFD0: no entries
    w.PutU16BE(0);
    w.PutU16BE(14); // IFD1 at 14
    w.PutU16BE(2);
    // JPEGInterchangeFormat (0201) and JPEGInterchangeFormatLength (0202), LONG, one value.
    const auto entry = [&w](Word tag, std::size_t value) {
        w.PutU16BE(tag);
        w.PutU16BE(4);
        w.PutU16BE(0);
        w.PutU16BE(1);
        w.PutU16BE(static_cast<Word>(value >> 16));
        w.PutU16BE(static_cast<Word>(value & 0xFFFF));
    };
    // IFD1 at 14 takes 2 + 2 * 12 + 4 = 30 bytes, so the thumbnail lies at 44 from the TIFF header
    // and 50 from the payload's start. Another entry would shift it and need a new
    // kExifThumbnailOffset.
    entry(0x0201, kExifThumbnailOffset - tiff);
    entry(0x0202, thumbnail.size());
    w.PutU16BE(0);
    w.PutU16BE(0);
    w.PutBytes(thumbnail);
    return w.Take();
}

std::vector<Byte> InsertApp1(std::span<const Byte> jpeg, std::span<const Byte> payload) {
    TByteWriter w;
    w.PutBytes(jpeg.first(2));
    w.Put(0xFF);
    w.Put(0xE1);
    // The length field counts its own two bytes, so a payload may hold at most 65533 bytes.
    w.PutU16BE(static_cast<Word>(payload.size() + 2));
    w.PutBytes(payload);
    w.PutBytes(jpeg.subspan(2));
    return w.Take();
}

std::vector<Byte> Filler(std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Byte> out(count);
    for (auto& b : out) {
        // The remainder runs from 0 to 254, which keeps FF out. The same seed gives the same bytes
        // on each run.
        b = static_cast<Byte>(rng() % 0xFF);
    }
    return out;
}

std::vector<Byte> RepeatedStartEnd(std::size_t size) {
    std::vector<Byte> out(size);
    static constexpr Byte kPattern[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    for (std::size_t i = 0; i < size; ++i) {
        // A size that is no multiple of four cuts the pattern short: 6 bytes end with a start
        // marker that has no end.
        out[i] = kPattern[i % 4];
    }
    return out;
}

} // namespace pixmend::test
