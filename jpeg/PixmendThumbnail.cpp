// Embedded JPEG images: the search for them, their structure test and the engine's list.
#include "base/ByteView.h"
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace pixmend {

namespace {

constexpr Int64 kExifSectorSize = 512;
constexpr Int64 kFlashPixSegmentSize = 17;
// "FPXR" followed by 00 00 02: the signature of an Exif FlashPix APP2 segment.
constexpr std::array<Byte, 7> kFlashPixSignature{'F', 'P', 'X', 'R', 0x00, 0x00, 0x02};

// What one walk of marker segments found.
struct TSegmentWalk {
    bool ReachedSOS = false; // the walk ended at an SOS marker
    bool Complete = false;   // ... and SOI, SOF0, DQT and DHT were all seen before it
    Int64 SOSMarker = -1;    // position of that SOS marker's FF byte
    bool OutOfSteps = false; // the walk ended because the step budget ran out
};

// Marker steps that the pairing of starts and ends may take over all its walks: the buffer's
// length plus this. Each step passes at least two bytes, so a real file's walks stay far below
// it; a crafted buffer of thousands of starts hidden in the segments of one long chain would
// otherwise walk that chain once per start, in time quadratic in the buffer's length.
constexpr Int64 kPairingStepsSlack = Int64{1} << 20;

// T.81 B.1.1.4: walks the marker segments from start while the position is below limit.
// 1. Every step must begin with FF; its next byte selects the step.
// 2. A second SOI, an EOI, a frame header that is not 8-bit three-component baseline, or a
//    reserved marker ends the walk without success.
// 3. A marker or segment header whose bytes would lie past the buffer ends it likewise.
// 4. With a step budget, a walk that would take a step more than the budget holds ends
//    without success and reports it.
// The result depends on limit only through the walk stopping there, so a walk with a higher
// limit tells the outcome for every lower limit above its SOS marker.
TSegmentWalk WalkSegments(const TByteView& v, Int64 start, Int64 limit,
                          Int64* stepsLeft = nullptr) {
    TSegmentWalk walk;
    bool soi = false;
    bool sof0 = false;
    bool dqt = false;
    bool dht = false;
    Int64 p = start;
    while (p < limit) {
        if (stepsLeft != nullptr && --*stepsLeft < 0) {
            walk.OutOfSteps = true;
            return walk;
        }
        if (!v.Has(p, 2) || v.At(p) != 0xFF) {
            return walk;
        }
        const Byte m = v.At(p + 1);
        if (m == 0xD8) {
            if (soi) {
                return walk;
            }
            soi = true;
            p += 2;
        } else if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            p += 2;
        } else if (m == 0xDA) {
            walk.ReachedSOS = true;
            walk.Complete = soi && sof0 && dqt && dht;
            walk.SOSMarker = p;
            return walk;
        } else if (m == 0xD9) {
            // An end of image before the scan: the walk either fails here or stops without SOS.
            return walk;
        } else if (m >= 0xC0 && m <= 0xFE) {
            if (m == 0xC0) {
                if (!v.Has(p, 10) || v.At(p + 4) != 8 || v.At(p + 9) != 3) {
                    return walk;
                }
                sof0 = true;
            } else if (!v.Has(p, 4)) {
                return walk;
            }
            if (m == 0xC4) {
                dht = true;
            } else if (m == 0xDB) {
                dqt = true;
            }
            p += 2 + v.U16BE(p + 2);
        } else {
            return walk;
        }
    }
    return walk;
}

// The marker search: every FF D8 pair as a start, every FF D9 pair as an end, both ascending.
void SearchMarkers(const TByteView& v, Integer StartPos, Integer BufSize,
                   std::vector<TSOIptrRec>& starts, std::vector<Integer>& ends) {
    const Int64 length = v.Size();
    const Int64 first = std::max<Int64>(StartPos, 0);
    // Positions below the smaller of (length - StartPos) and BufSize, with a byte behind them.
    const Int64 stop = std::min({length - StartPos, Int64{BufSize}, length - 1});
    const Byte* data = v.Data();
    for (Int64 p = first; p < stop; ++p) {
        if (data[p] != 0xFF) {
            const void* ff = std::memchr(data + p, 0xFF, static_cast<std::size_t>(stop - p));
            if (ff == nullptr) {
                break;
            }
            p = static_cast<const Byte*>(ff) - data;
        }
        const Byte m = data[p + 1];
        if (m == 0xD8) {
            TSOIptrRec rec;
            rec.SOIptr = static_cast<Integer>(p);
            rec.ExifStart = p % kExifSectorSize == 0 && v.Has(p + 2, 2) && data[p + 2] == 0xFF &&
                            data[p + 3] == 0xE1;
            starts.push_back(rec);
        } else if (m == 0xD9) {
            ends.push_back(static_cast<Integer>(p));
        }
    }
}

} // namespace

void TPixmend::ClearThumbnails() {
    for (Integer i = 0; i < fNumThumbnail && static_cast<std::size_t>(i) < fThumbnails.size();
         ++i) {
        fThumbnails[static_cast<std::size_t>(i)].ImageContents.reset();
    }
    fNumThumbnail = 0;
    fThumbnails.clear();
}

std::vector<TThumbnail> TPixmend::ReleaseThumbnails() {
    std::vector<TThumbnail> images = std::move(fThumbnails);
    images.resize(std::min(images.size(), static_cast<std::size_t>(std::max(fNumThumbnail, 0))));
    ClearThumbnails();
    return images;
}

bool TPixmend::CheckJPEGStructure(std::span<const Byte> data, Integer Start, Integer Len,
                                  Integer& EndLen, Integer& SOSPos) {
    const TByteView v(data);
    const Int64 limit = std::min<Int64>(Int64{Start} + Len - 1, v.Size());
    EndLen = -1;
    SOSPos = Len + 1;
    const TSegmentWalk walk = WalkSegments(v, Start, limit);
    if (walk.ReachedSOS) {
        SOSPos = static_cast<Integer>(walk.SOSMarker + 1);
    }
    if (!walk.Complete) {
        return false;
    }
    // The first FF D9 pair behind the scan header, both bytes inside the buffer.
    const Byte* bytes = v.Data();
    const Int64 stop = std::min(limit, v.Size() - 1);
    for (Int64 q = Int64{SOSPos} + 1; q >= 0 && q < stop; ++q) {
        const void* ff = std::memchr(bytes + q, 0xFF, static_cast<std::size_t>(stop - q));
        if (ff == nullptr) {
            break;
        }
        q = static_cast<const Byte*>(ff) - bytes;
        if (bytes[q + 1] == 0xD9) {
            EndLen = static_cast<Integer>(q + 2 - Start);
            break;
        }
    }
    return true;
}

// 1. Pairs: each start with the first end behind it whose image passes the structure test,
//    at most half the buffer long; an end may close more than one start. The walks share a
//    step budget of about the buffer's length; the starts behind the one that spends it are
//    not paired.
// 2. Exif starts from the last to the first: each runs to the next Exif start behind it (or
//    to BufSize); starts already taken or at position 0 only mark where the one before ends,
//    and the main image the marker walk took from an Exif start is left out when it is long.
// Each start's segments are walked once: the pairing's structure test passes for an end E
// exactly when the walk reaches a complete scan header whose FF lies at or before E, so the
// first fitting end is the first end behind that scan header.
std::vector<TThumbnailCandidate> TPixmend::LocateThumbnails(std::span<const Byte> inbuf,
                                                            Integer StartPos, Integer BufSize,
                                                            Integer InitBytesToSkip) {
    // Positions are 32-bit: a buffer is searched in its first 2 GiB.
    const TByteView v(
        inbuf.first(std::min<std::size_t>(inbuf.size(), std::numeric_limits<Integer>::max())));
    const Int64 half = v.Size() / 2;
    std::vector<TSOIptrRec> starts;
    std::vector<Integer> ends;
    SearchMarkers(v, StartPos, BufSize, starts, ends);

    std::vector<TThumbnailCandidate> found;
    Int64 stepsLeft = v.Size() + kPairingStepsSlack;
    auto next = ends.begin(); // the first end behind the start in hand
    for (auto& s : starts) {
        const Int64 lastEnd = Int64{s.SOIptr} + half - 2; // the last end with Len <= half
        while (next != ends.end() && *next <= s.SOIptr) {
            ++next;
        }
        if (next == ends.end() || *next > lastEnd) {
            continue;
        }
        const TSegmentWalk walk =
            WalkSegments(v, s.SOIptr, std::min(lastEnd + 1, v.Size()), &stepsLeft);
        // Once the budget is spent, the later starts are left to the Exif phase.
        if (walk.OutOfSteps) {
            break;
        }
        if (!walk.Complete) {
            continue;
        }
        const auto end = std::upper_bound(next, ends.end(), walk.SOSMarker);
        if (end == ends.end() || *end > lastEnd) {
            continue;
        }
        found.push_back(
            {s.SOIptr, static_cast<Integer>(walk.SOSMarker + 1 - s.SOIptr), *end - s.SOIptr + 2});
        s.Recovered = true;
    }

    Int64 endPos = BufSize;
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        if (!it->ExifStart) {
            continue;
        }
        const Integer s = it->SOIptr;
        if (it->Recovered || s == 0) {
            endPos = s;
            continue;
        }
        if (s == InitBytesToSkip && endPos - s > half) {
            continue;
        }
        const auto len = static_cast<Integer>(endPos - s);
        Integer endLen = 0;
        Integer sosPos = 0;
        if (CheckJPEGStructure(v.Span(), s, len, endLen, sosPos)) {
            found.push_back({s, sosPos - s, len});
            it->Recovered = true;
        }
        endPos = s;
    }
    return found;
}

// The candidates copied for the list together hold at most this many times the buffer's bytes
// (plus a little): real files never come near it, while a crafted file of thousands of starts
// sharing one tail would otherwise copy half the file per start, exhausting memory when their
// images are kept and taking time quadratic in the buffer's length when libjpeg rejects them.
constexpr Int64 kThumbnailBytesPerBufferByte = 4;
constexpr Int64 kThumbnailBytesSlack = Int64{1} << 20;

void TPixmend::ScanThumbnail(std::span<const Byte> inbuf, Integer StartPos, Integer BufSize) {
    ClearThumbnails();
    const Int64 budget =
        kThumbnailBytesPerBufferByte * static_cast<Int64>(inbuf.size()) + kThumbnailBytesSlack;
    Int64 copied = 0;
    for (const auto& c : LocateThumbnails(inbuf, StartPos, BufSize, fInitBytesToSkip)) {
        // Candidates past the budget are dropped; Len bounds what each one copies, whether or
        // not its image is kept.
        if (copied + c.Len > budget) {
            continue;
        }
        copied += c.Len;
        AddThumbnail(inbuf, c.Start, c.SOSRel, c.Len);
    }
}

void TPixmend::AddThumbnail(std::span<const Byte> data, Integer Start, Integer SOSRel,
                            Integer Len) {
    const auto length = static_cast<Int64>(data.size());
    if (Start < 0 || Start >= length) {
        return;
    }
    const Int64 size = std::min<Int64>(Len, length - Start);
    if (size <= 0) {
        return;
    }
    const auto from = data.begin() + Start;
    std::vector<Byte> image(from, from + size);
    const Integer kept = StripFlashPix(image, static_cast<Integer>(size), SOSRel + 4);
    image.resize(static_cast<std::size_t>(kept));
    // An image whose header libjpeg cannot read is dropped.
    const auto frame = ReadJpegFrameSize(image);
    if (!frame) {
        return;
    }
    TThumbnail entry;
    entry.ImageContents = std::make_unique<TMemoryStream>(std::move(image));
    entry.ImageWidth = frame->Width;
    entry.ImageHeight = frame->Height;
    entry.ImageSize = static_cast<Cardinal>(entry.ImageContents->Size());
    fThumbnails.push_back(std::move(entry));
    ++fNumThumbnail;
}

void TPixmend::GetThumbnailInfo(Integer ThumbnailNum, Integer& size, Integer& width,
                                Integer& height) const {
    if (ThumbnailNum < 0 || ThumbnailNum >= fNumThumbnail) {
        size = 0;
        width = 0;
        height = 0;
        return;
    }
    const auto& entry = fThumbnails[static_cast<std::size_t>(ThumbnailNum)];
    size = entry.ImageContents ? static_cast<Integer>(entry.ImageContents->Size()) : 0;
    width = entry.ImageWidth;
    height = entry.ImageHeight;
}

const TMemoryStream* TPixmend::GetThumbnail(Integer ThumbnailNum) const {
    if (ThumbnailNum < 0 || ThumbnailNum >= fNumThumbnail) {
        return nullptr;
    }
    return fThumbnails[static_cast<std::size_t>(ThumbnailNum)].ImageContents.get();
}

// Removes 17-byte FlashPix segments found by their signature at or behind Start.
// 1. The signature is looked for at each position p with p < ValidLen - 7.
// 2. A hit removes the 17 bytes from p - 4; when fewer than 13 bytes follow p the data ends
//    at p - 4 instead.
// 3. The search goes on at p + 1 of the shortened data, so a segment right behind a removed
//    one stays.
// 4. The search begins no earlier than position 4, where a segment's marker and length fit.
// Removed segments never overlap, so one pass copies each kept byte once: after a removal at
// input position i, position p + 1 of the shortened data is input position i + 18.
Integer TPixmend::StripFlashPix(std::span<Byte> data, Integer ValidLen, Integer Start) {
    const Int64 len = std::clamp<Int64>(ValidLen, 0, static_cast<Int64>(data.size()));
    Byte* const bytes = data.data();
    Int64 write = 0; // kept bytes copied so far
    Int64 read = 0;  // input bytes before read are copied or removed
    const auto keep = [&](Int64 upTo) {
        if (upTo > read) {
            std::memmove(bytes + write, bytes + read, static_cast<std::size_t>(upTo - read));
            write += upTo - read;
        }
        read = upTo;
    };
    Int64 i = std::max<Int64>(Start, 4);
    while (i < len - 7) {
        if (!std::equal(kFlashPixSignature.begin(), kFlashPixSignature.end(), bytes + i)) {
            ++i;
            continue;
        }
        keep(i - 4);
        if (i + 13 > len) {
            return static_cast<Integer>(write);
        }
        read = i - 4 + kFlashPixSegmentSize;
        i += 18;
    }
    keep(len);
    return static_cast<Integer>(write);
}

} // namespace pixmend
