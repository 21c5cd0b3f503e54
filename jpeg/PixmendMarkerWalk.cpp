// Marker walk of a whole JPEG file, its damaged-start handling and the rebuilt header layout.
#include "jpeg/Pixmend.h"

#include "base/ByteView.h"
#include "base/Errors.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/StandardTables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace pixmend {

namespace {

constexpr Int64 kSectorSize = 512;
// The Exif retry tests the 512-byte boundaries up to this position, in buffers longer than it.
constexpr Int64 kExifSearchLimit = 65536;
// The end of the longest APP1 segment behind SOI and a JFIF APP0 segment: 2 + 18 + 65537.
constexpr Int64 kExifSegmentReach = 65557;
constexpr Word kSOFLength = 17;
constexpr Word kDRILength = 4;
constexpr Int64 kSOFSegmentSize = 19;
constexpr Int64 kDRISegmentSize = 6;
// Bytes of the rebuilt file besides the slots' contents: SOI 2, SOF0 19, DHT marker and length 4,
// comment marker and length 4.
constexpr Int64 kRebuiltFixedBytes = 29;
// The largest Huffman table a stored slot takes: 162 symbols.
constexpr Integer kMaxStoredSymbols = 162;

using TDQTSlots = std::array<std::array<Byte, 520>, 4>;
using TDHTSlots = std::array<std::array<Byte, 420>, 4>;

// A position or length that the engine's 32-bit interfaces must carry.
Integer ToInteger(Int64 value) {
    if (value < std::numeric_limits<Integer>::min() ||
        value > std::numeric_limits<Integer>::max()) {
        throw ERangeError("position " + std::to_string(value) + " outside the 32-bit range");
    }
    return static_cast<Integer>(value);
}

bool IsDQTSlotFilled(std::span<const Byte> slot) {
    return slot[0] != 0;
}

bool IsDHTSlotFilled(std::span<const Byte> slot) {
    return slot[0] != 0xFF;
}

// A filled DQT slot's bytes: the whole segment, marker and length field included.
Int64 DQTSlotSize(std::span<const Byte> slot) {
    const Int64 size = Int64{TByteView(slot).U16BE(2)} + 2;
    if (size > static_cast<Int64>(slot.size())) {
        throw ERangeError("stored DQT segment longer than its slot");
    }
    return size;
}

// A filled DHT slot's table bytes: its length less the 2-byte length field.
Int64 DHTSlotTableBytes(std::span<const Byte> slot) {
    const Int64 length = TByteView(slot).U16BE(0);
    if (length < 2 || length > static_cast<Int64>(slot.size())) {
        throw ERangeError("stored DHT table longer than its slot");
    }
    return length - 2;
}

// Where the pieces of the rebuilt file go. Q, T and R are the bytes of the filled DQT slots,
// of the filled DHT slots' tables and of the DRI slot; H = 29 + Q + T + R is the first padding
// byte, and the padding P keeps the SOS marker at its damaged-file position modulo 512.
// Worked example: one DQT segment of length 132 (Q = 134), the four standard tables (T = 416),
// no DRI: H = 579; with the SOS at 20000, P = (20000 - 579) mod 512 = 477, the comment's length
// field reads 479 and the SOS lands at 579 + 477 = 1056 (1056 mod 512 = 32 = 20000 mod 512).
struct TRebuiltLayout {
    Int64 DQTBytes = 0;   // Q
    Int64 TableBytes = 0; // T
    Int64 DRIBytes = 0;   // R
    Int64 PadStart = 0;   // H
    Int64 Padding = 0;    // P
    Int64 DataLength = 0; // D
    [[nodiscard]] Int64 DataStart() const { return PadStart + Padding; }
    [[nodiscard]] Int64 Size() const { return PadStart + Padding + DataLength; }
};

TRebuiltLayout ComputeLayout(const TDQTSlots& dqt, const TDHTSlots& dht, bool driFilled,
                             Integer dataOffset, Integer dataLength) {
    TRebuiltLayout layout;
    for (const auto& slot : dqt) {
        if (IsDQTSlotFilled(slot)) {
            layout.DQTBytes += DQTSlotSize(slot);
        }
    }
    for (const auto& slot : dht) {
        if (IsDHTSlotFilled(slot)) {
            layout.TableBytes += DHTSlotTableBytes(slot);
        }
    }
    layout.DRIBytes = driFilled ? kDRISegmentSize : 0;
    layout.PadStart = kRebuiltFixedBytes + layout.DQTBytes + layout.TableBytes + layout.DRIBytes;
    const Int64 rest = (Int64{dataOffset} - layout.PadStart) % kSectorSize;
    layout.Padding = rest < 0 ? rest + kSectorSize : rest;
    layout.DataLength = dataLength;
    return layout;
}

// FF D8 FF E1, two bytes (the segment length), then "Exif", all inside the buffer.
bool IsExifStartAt(const TByteView& buf, Int64 pos) {
    if (!buf.Has(pos, 10)) {
        return false;
    }
    return buf.At(pos) == 0xFF && buf.At(pos + 1) == 0xD8 && buf.At(pos + 2) == 0xFF &&
           buf.At(pos + 3) == 0xE1 && buf.At(pos + 6) == 'E' && buf.At(pos + 7) == 'x' &&
           buf.At(pos + 8) == 'i' && buf.At(pos + 9) == 'f';
}

// The stored DHT slot of a class-and-id byte: 00 -> 0, 10 -> 1, 01 -> 2, 11 -> 3; else -1.
int DHTSlotOf(Byte classId) {
    switch (classId) {
    case 0x00:
        return 0;
    case 0x10:
        return 1;
    case 0x01:
        return 2;
    case 0x11:
        return 3;
    default:
        return -1;
    }
}

// The ids (bit 1 << id) of the tables of the DQT segment whose FF is at `pos`, read up to the
// first table header or table that does not fit the segment.
unsigned DQTSegmentIds(const TByteView& seg, Int64 pos) {
    if (!seg.Has(pos, 4)) {
        return 0;
    }
    const Int64 end = pos + 2 + seg.U16BE(pos + 2);
    unsigned ids = 0;
    for (Int64 p = pos + 4; p < end && seg.Has(p, 1);) {
        const Byte header = seg.At(p);
        const Int64 next = p + 1 + ((header >> 4) == 0 ? 64 : 128);
        if ((header >> 4) > 1 || next > end) {
            break;
        }
        ids |= 1u << (header & 3);
        p = next;
    }
    return ids;
}

// T.81 B.1.1.3: the markers of a frame header, SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameCode(Byte code) {
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Progressive frames (SOF2, SOF6, SOF10, SOF14) spread their picture over several scans.
bool IsProgressiveCode(Byte code) {
    return code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
}

// The component count of the frame header at pos when its length is 8 + 3 per component, else 0.
int FrameComponents(const TByteView& buf, Int64 pos) {
    if (!buf.Has(pos, 10)) {
        return 0;
    }
    const int count = buf.At(pos + 9);
    return count > 0 && buf.U16BE(pos + 2) == 8 + 3 * count ? count : 0;
}

// The component count of the scan header at pos when it is 1 to 4 and the length is 6 + 2 per
// component, else 0.
int ScanComponents(const TByteView& buf, Int64 pos) {
    if (!buf.Has(pos, 5)) {
        return 0;
    }
    const int count = buf.At(pos + 4);
    return count >= 1 && count <= 4 && buf.U16BE(pos + 2) == 6 + 2 * count ? count : 0;
}

bool IsAPPCode(Byte code) {
    return code >= 0xE0 && code <= 0xEF;
}

// Finds the SOS marker of the file's own main picture in a file whose start is damaged.
// 1. A frame is an SOS segment with a frame header (any SOFn) between it and the SOS before it.
// 2. Segment chains (fill bytes allowed) are walked from every marker that carries a length and
//    from behind every SOI; a frame's head is the first place from which a chain reaches it.
//    A frame whose head follows an SOI begins a picture of its own: a preview or thumbnail
//    kept whole, or a second or trailing picture. Any other frame's picture lost its start.
// 3. When the chain from behind the file's own SOI reaches a frame, that frame is the main one.
// 4. Another frame's scan follows a picture when, with no SOI between, a scan header comes
//    behind its end marker or behind its only scan. Such a picture is never the main one: an
//    Exif thumbnail in front of the main frame. When that scan has no frame header, the main
//    frame's header is lost: a picture of its own followed by it means no main picture at all,
//    and so does, where the file's own SOI is at its start, any picture of its own that begins
//    behind a scan header without a frame header.
// 5. 8 KiB of scan data (64 stuffed bytes, no marker but restart markers) up to an end marker
//    behind a picture's own are the file's main frame that lost its headers, as in 4, only
//    behind an embedded picture: one inside an APP segment whose length leads to a marker, or
//    a picture of its own with Exif data before it that ends within reach of the file's first
//    APP1 segment (an Exif thumbnail). Behind any other picture's end marker such bytes are
//    another photo's, and never take the picture away.
// 6. Nor is a picture of its own the main one when it begins inside an APP segment whose chain
//    reaches a frame or that frame's header segments, or when its scan lies inside the APP
//    segments chained right behind the file's own SOI. A segment there whose length leads to
//    no marker and into no zeroed sector belongs to another file's first sector: it holds
//    nothing, and Exif data in that sector is not the file's.
// 7. Otherwise the main frame is one whose picture lost its start: an Exif thumbnail that lost
//    its SOI comes before the main frame, so the last such frame is taken, up to the first
//    picture of its own outside APP segments that begins behind the end marker of the first
//    of them (a trailing picture, whether or not a scan follows it).
// 8. With no such frame, the first picture of its own is the file's picture behind foreign
//    bytes, unless it is an Exif thumbnail: Exif data or its remains lie before it, it ends
//    within reach of the file's first APP1 segment and a second picture follows it (a frame,
//    an end marker behind 1 KiB of scan data, or header segments chained from its end
//    marker). Then the next picture of its own, if any,
//    is taken: the only picture of a file is its main picture. Nothing found: -1, and no
//    picture is rebuilt.
// Each marker that carries a length costs 9 bytes (its position, the frame its chain reaches,
// the fill bytes before it); an SOS that no frame header precedes costs nothing.
class TMainPictureSearch {
public:
    explicit TMainPictureSearch(std::span<const Byte> inbuf) : fData(inbuf), fBuf(inbuf) {}

    Int64 MainScan() {
        // A counting walk first, so that the arrays take no more than they hold.
        Walk(false);
        Walk(true);
        LinkChains();
        if (IsSOI(0)) {
            const Int64 j = MarkerAt(2, 0);
            if (j >= 0 && fReach[static_cast<std::size_t>(j)] >= 0) {
                return fFrames[static_cast<std::size_t>(fReach[static_cast<std::size_t>(j)])].Scan;
            }
            fOwnStart = true;
            MarkOwnAPPSegments(j);
        }
        MarkPicturesInsideAPP();
        MarkLostFramesBehind();
        return ChooseFrame();
    }

private:
    struct TFrame {
        Integer Scan = 0;      // its SOS marker
        Integer Head = -1;     // the first marker whose chain reaches it
        Integer Start = -1;    // the SOI of its picture, -1 when the picture lost its start
        bool Followed = false; // another frame's scan header follows its picture
        bool FollowedByLostFrame = false; // and that scan header has no frame header
        bool InsideAPP = false;
        // Behind its end marker, another end marker behind 1 KiB or 8 KiB of scan data with no
        // scan header (kEndDataBytes, kScanDataBytes).
        bool EndBehind = false;
        bool ScanDataBehind = false;
    };
    static constexpr Int64 kLongFill = 255;
    static constexpr Integer kReachesHeader = -2;
    // Bytes and stuffed FF 00 pairs, with no marker but restart markers, up to an end marker
    // behind a picture's own end, that read as the scan data of another frame (a main frame
    // whose headers are lost); random bytes hold one pair in 64 KiB.
    static constexpr int kScanDataPairs = 64;
    static constexpr Int64 kScanDataBytes = 8192;
    // The least that reads as the end of another picture's scan data: 1 KiB with a stuffed pair
    // and no marker but restart markers (random bytes hold a marker every 260 bytes or so).
    static constexpr int kEndDataPairs = 1;
    static constexpr Int64 kEndDataBytes = 1024;

    [[nodiscard]] bool IsSOI(Int64 p) const {
        return fBuf.Has(p, 3) && fBuf.At(p) == 0xFF && fBuf.At(p + 1) == 0xD8 &&
               fBuf.At(p + 2) == 0xFF;
    }

    // Markers that carry a length, and the SOS markers of frames, ascending; the frames with
    // whether another frame's scan follows them. Only counts them when store is false.
    void Walk(bool store) {
        const auto isSegmentMarker = [](Byte code) {
            return code >= 0xC0 && code != 0xFF && (code < 0xD0 || code > 0xD9);
        };
        std::size_t count = 0;
        const auto keep = [&](Int64 p, Int64 runStart) {
            ++count;
            if (!store) {
                return;
            }
            fMarkers.push_back(ToInteger(p));
            fFill.push_back(static_cast<std::uint8_t>(std::min(p - runStart, kLongFill)));
            if (p - runStart >= kLongFill) {
                fLongFills.emplace_back(ToInteger(p), ToInteger(runStart));
            }
        };
        fFrames.clear();
        fFirstOrphanScan = -1;
        int frameComponents = 0; // of the frame header since the last SOS, 0 when none
        bool progressive = false;
        Int64 open = -1; // the frame whose picture is in hand: no SOI since its SOS
        bool openSingleScan = false;
        bool endSince = false;
        int stuffed = 0; // FF 00 pairs since the last marker that scan data cannot hold
        Int64 stuffedFrom = 0;
        Int64 runStart = -1;
        const Int64 size = fBuf.Size();
        for (Int64 p = 0; p + 1 < size; ++p) {
            if (fData[static_cast<std::size_t>(p)] != 0xFF) {
                runStart = -1;
                continue;
            }
            runStart = runStart < 0 ? p : runStart;
            const Byte code = fData[static_cast<std::size_t>(p + 1)];
            if (code == 0x00) {
                ++stuffed;
                continue;
            }
            if (code == 0xFF || IsRestartCode(code)) {
                continue;
            }
            if (code == 0xD9 && open >= 0 && endSince) {
                TFrame& picture = fFrames[static_cast<std::size_t>(open)];
                picture.ScanDataBehind =
                    picture.ScanDataBehind ||
                    (stuffed >= kScanDataPairs && p - stuffedFrom >= kScanDataBytes);
                picture.EndBehind = picture.EndBehind ||
                                    (stuffed >= kEndDataPairs && p - stuffedFrom >= kEndDataBytes);
            }
            stuffed = 0;
            stuffedFrom = p;
            if (code == 0xD8) {
                open = IsSOI(p) ? -1 : open;
            } else if (code == 0xD9) {
                endSince = true;
            } else if (code == 0xDA) {
                const int scanComponents = ScanComponents(fBuf, p);
                if (scanComponents > 0 && (open < 0 || endSince || openSingleScan)) {
                    if (open >= 0) {
                        TFrame& picture = fFrames[static_cast<std::size_t>(open)];
                        picture.Followed = true;
                        picture.FollowedByLostFrame =
                            picture.FollowedByLostFrame || frameComponents == 0;
                    }
                    if (frameComponents == 0 && fFirstOrphanScan < 0) {
                        fFirstOrphanScan = p;
                    }
                }
                if (frameComponents > 0) {
                    keep(p, runStart);
                    fFrames.push_back({ToInteger(p)});
                    open = static_cast<Int64>(fFrames.size()) - 1;
                    openSingleScan = !progressive && scanComponents == frameComponents;
                    endSince = false;
                }
                frameComponents = 0;
            } else if (isSegmentMarker(code)) {
                keep(p, runStart);
                if (const int n = IsFrameCode(code) ? FrameComponents(fBuf, p) : 0; n > 0) {
                    frameComponents = n;
                    progressive = IsProgressiveCode(code);
                }
            }
        }
        if (!store) {
            fMarkers.reserve(count);
            fFill.reserve(count);
        }
    }

    // The first FF of the run of fill bytes that ends in marker i.
    [[nodiscard]] Int64 RunStart(std::size_t i) const {
        const Int64 pos = fMarkers[i];
        if (fFill[i] < kLongFill) {
            return pos - fFill[i];
        }
        const auto found = std::lower_bound(fLongFills.begin(), fLongFills.end(),
                                            std::pair<Integer, Integer>{fMarkers[i], 0});
        return found->second;
    }

    // The marker a chain meets at pos, fill bytes before it skipped: its index, or -1. The
    // search starts at index from, below which every marker lies before pos, and gallops: a
    // segment's successor is mostly one of the next few markers.
    [[nodiscard]] Int64 MarkerAt(Int64 pos, std::size_t from) const {
        std::size_t step = 1;
        std::size_t low = from;
        while (low + step < fMarkers.size() && fMarkers[low + step] < pos) {
            low += step;
            step *= 2;
        }
        const auto high = static_cast<std::ptrdiff_t>(std::min(low + step + 1, fMarkers.size()));
        const auto found = std::lower_bound(fMarkers.begin() + static_cast<std::ptrdiff_t>(low),
                                            fMarkers.begin() + high, pos);
        if (found == fMarkers.begin() + high) {
            return -1; // high is the end here: a marker at or behind pos lies inside the range
        }
        const auto i = static_cast<std::size_t>(found - fMarkers.begin());
        return *found == pos || RunStart(i) <= pos ? static_cast<Int64>(i) : -1;
    }

    // The end of the segment of marker i when its length leads inside the buffer, else -1.
    [[nodiscard]] Int64 SegmentEnd(std::size_t i) const {
        const Int64 pos = fMarkers[i];
        if (!fBuf.Has(pos, 4)) {
            return -1;
        }
        const Int64 next = pos + 2 + fBuf.U16BE(pos + 2);
        return next >= pos + 4 && next <= fBuf.Size() ? next : -1;
    }

    // Segment chains, walked backwards over the markers: the frame each chain reaches (or
    // kReachesHeader when it reaches a frame's header segments but breaks before the frame),
    // each frame's head and the SOI in front of it.
    void LinkChains() {
        fReach.assign(fMarkers.size(), -1);
        auto frame = static_cast<Integer>(fFrames.size());
        for (std::size_t i = fMarkers.size(); i-- > 0;) {
            if (fData[static_cast<std::size_t>(fMarkers[i]) + 1] == 0xDA) {
                fReach[i] = --frame;
                continue;
            }
            const Int64 next = SegmentEnd(i);
            const Int64 j = next >= 0 ? MarkerAt(next, i + 1) : -1;
            if (j < 0) {
                continue;
            }
            const auto successor = static_cast<std::size_t>(j);
            const Byte code = fData[static_cast<std::size_t>(fMarkers[successor]) + 1];
            const bool header = IsFrameCode(code) || code == 0xC4 || code == 0xDB || code == 0xDD;
            fReach[i] = fReach[successor] == -1 && header ? kReachesHeader : fReach[successor];
        }
        for (std::size_t i = 0; i < fMarkers.size(); ++i) {
            if (fReach[i] >= 0) {
                TFrame& f = fFrames[static_cast<std::size_t>(fReach[i])];
                if (f.Head < 0) {
                    f.Head = ToInteger(static_cast<Int64>(i));
                    const Int64 run = RunStart(i);
                    f.Start = run >= 2 && IsSOI(run - 2) ? ToInteger(run - 2) : -1;
                }
            }
        }
    }

    // The APP segments chained right behind the file's own SOI, from marker j on, hold what
    // lies inside them whether or not their chain goes on to a frame. A segment whose length
    // leads to no marker and into no zeroed sector is no segment of the file: another file's
    // first sector stands in front of the picture, and its length says nothing of what follows.
    void MarkOwnAPPSegments(Int64 j) {
        while (
            j >= 0 &&
            IsAPPCode(fData[static_cast<std::size_t>(fMarkers[static_cast<std::size_t>(j)]) + 1])) {
            const Int64 end = SegmentEnd(static_cast<std::size_t>(j));
            const Int64 next = end >= 0 ? MarkerAt(end, static_cast<std::size_t>(j) + 1) : -1;
            if (next < 0 && (end < 0 || !InZeroedSector(end))) {
                fForeignFirstSector = fOwnAPPEnd == 0;
                break;
            }
            fOwnAPPEnd = end;
            j = next;
        }
    }

    // The 512-byte sector that holds pos reads as zeros up to the buffer's end.
    [[nodiscard]] bool InZeroedSector(Int64 pos) const {
        if (pos >= fBuf.Size()) {
            return false;
        }
        const Int64 first = pos / kSectorSize * kSectorSize;
        const auto sector =
            fData.subspan(static_cast<std::size_t>(first),
                          static_cast<std::size_t>(std::min(kSectorSize, fBuf.Size() - first)));
        return std::all_of(sector.begin(), sector.end(), [](Byte b) { return b == 0; });
    }

    // Pictures of their own that begin inside an APP segment of a chain that reaches a frame or
    // its header segments, or whose scan lies inside the file's own APP segments: one sweep over
    // the markers in file order.
    void MarkPicturesInsideAPP() {
        std::vector<std::pair<Integer, Integer>> starts; // picture start, frame
        for (std::size_t f = 0; f < fFrames.size(); ++f) {
            if (fFrames[f].Start >= 0) {
                starts.emplace_back(fFrames[f].Start, static_cast<Integer>(f));
            }
        }
        std::sort(starts.begin(), starts.end());
        Int64 furthestEnd = 0;
        std::size_t i = 0;
        for (const auto& [start, frame] : starts) {
            for (; i < fMarkers.size() && fMarkers[i] < start; ++i) {
                if (fReach[i] != -1 &&
                    IsAPPCode(fData[static_cast<std::size_t>(fMarkers[i]) + 1])) {
                    furthestEnd = std::max(furthestEnd, SegmentEnd(i));
                }
            }
            fFrames[static_cast<std::size_t>(frame)].InsideAPP =
                fFrames[static_cast<std::size_t>(frame)].Scan < fOwnAPPEnd || furthestEnd > start;
        }
    }

    // Headerless scan data behind the end marker of an embedded picture (step 5): one sweep over
    // the markers up to the pictures that such data follows.
    void MarkLostFramesBehind() {
        std::vector<std::pair<Int64, std::size_t>> starts; // picture start, frame
        for (std::size_t f = 0; f < fFrames.size(); ++f) {
            const TFrame& frame = fFrames[f];
            if (frame.ScanDataBehind) {
                starts.emplace_back(frame.Start >= 0 ? Int64{frame.Start}
                                    : frame.Head >= 0
                                        ? Int64{fMarkers[static_cast<std::size_t>(frame.Head)]}
                                        : Int64{frame.Scan},
                                    f);
            }
        }
        std::sort(starts.begin(), starts.end());
        Int64 furthestEnd = 0;
        std::size_t i = 0;
        for (const auto& [start, f] : starts) {
            for (; i < fMarkers.size() && fMarkers[i] < start; ++i) {
                const Int64 end = SegmentEnd(i);
                if (end > furthestEnd &&
                    IsAPPCode(fData[static_cast<std::size_t>(fMarkers[i]) + 1]) &&
                    MarkerAt(end, i + 1) >= 0) {
                    furthestEnd = end;
                }
            }
            TFrame& frame = fFrames[f];
            if (furthestEnd > start || LiesAsExifThumbnail(frame)) {
                frame.Followed = true;
                frame.FollowedByLostFrame = true;
            }
        }
    }

    // The first FF D9 at or behind a scan.
    [[nodiscard]] Int64 PictureEnd(Int64 scan) const {
        constexpr std::array<Byte, 2> kEOI = {0xFF, 0xD9};
        return std::search(fData.begin() + static_cast<std::ptrdiff_t>(scan), fData.end(),
                           kEOI.begin(), kEOI.end()) -
               fData.begin();
    }

    // Header segments chained from right behind the picture's end marker: a segment marker
    // there whose length leads to another marker or into a zeroed sector. An Exif thumbnail's
    // APP1 segment ends at its end marker and the main frame's header segments follow; a segment
    // read from another file's bytes behind a lone picture leads nowhere.
    [[nodiscard]] bool HeaderBehind(const TFrame& picture) const {
        const Int64 end = PictureEnd(picture.Scan);
        const Int64 i = end + 2 < fBuf.Size() ? MarkerAt(end + 2, 0) : -1;
        if (i < 0) {
            return false;
        }
        const Int64 segmentEnd = SegmentEnd(static_cast<std::size_t>(i));
        return segmentEnd >= 0 && (MarkerAt(segmentEnd, static_cast<std::size_t>(i) + 1) >= 0 ||
                                   InZeroedSector(segmentEnd));
    }

    // A picture of its own that lies where an Exif thumbnail does: Exif data or its remains
    // before it, and its end within reach of the file's first APP1 segment.
    [[nodiscard]] bool LiesAsExifThumbnail(const TFrame& picture) const {
        return picture.Start >= 0 && PictureEnd(picture.Scan) < kExifSegmentReach &&
               HasExifBefore(picture.Start);
    }

    // Exif data or its remains before end: the Exif signature, a TIFF header, or the IFD entry
    // that gives the thumbnail's position (tag 0201, one LONG), in either byte order.
    [[nodiscard]] bool HasExifBefore(Int64 end) const {
        static constexpr std::array<Byte, 6> kSignature = {'E', 'x', 'i', 'f', 0x00, 0x00};
        static constexpr std::array<Byte, 4> kIntel = {'I', 'I', 0x2A, 0x00};
        static constexpr std::array<Byte, 4> kMotorola = {'M', 'M', 0x00, 0x2A};
        static constexpr std::array<Byte, 8> kIntelEntry = {0x01, 0x02, 0x04, 0x00,
                                                            0x01, 0x00, 0x00, 0x00};
        static constexpr std::array<Byte, 8> kMotorolaEntry = {0x02, 0x01, 0x00, 0x04,
                                                               0x00, 0x00, 0x00, 0x01};
        // Exif data in another file's first sector in front of the picture is not its file's.
        const Int64 from = fForeignFirstSector ? std::min(kSectorSize, end) : 0;
        const auto front =
            fData.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from));
        const auto holds = [front](std::span<const Byte> pattern) {
            return std::search(front.begin(), front.end(), pattern.begin(), pattern.end()) !=
                   front.end();
        };
        return holds(kSignature) || holds(kIntel) || holds(kMotorola) || holds(kIntelEntry) ||
               holds(kMotorolaEntry);
    }

    [[nodiscard]] Int64 ChooseFrame() const {
        // A picture of its own followed by a scan header with no frame header: an Exif
        // thumbnail in front of the main frame, whose header is lost.
        if (std::any_of(fFrames.begin(), fFrames.end(),
                        [](const TFrame& f) { return f.Start >= 0 && f.FollowedByLostFrame; })) {
            return -1;
        }
        std::vector<const TFrame*> lostStarts;
        std::vector<const TFrame*> ownPictures; // in file order, outside APP segments
        for (const TFrame& f : fFrames) {
            if (f.Followed || (fOwnStart && fFirstOrphanScan >= 0 && f.Start > fFirstOrphanScan)) {
                continue;
            }
            if (f.Start < 0) {
                lostStarts.push_back(&f);
            } else if (!f.InsideAPP) {
                ownPictures.push_back(&f);
            }
        }
        if (!lostStarts.empty()) {
            const Int64 firstEnd = PictureEnd(lostStarts.front()->Scan);
            Int64 limit = fBuf.Size();
            for (const TFrame& f : fFrames) {
                if (f.Start > firstEnd && !f.InsideAPP) {
                    limit = std::min<Int64>(limit, f.Start);
                }
            }
            Int64 main = lostStarts.front()->Scan;
            for (const TFrame* f : lostStarts) {
                if (f->Scan < limit) {
                    main = f->Scan;
                }
            }
            return main;
        }
        if (ownPictures.empty()) {
            return -1;
        }
        // An Exif thumbnail whose APP1 segment lost its start looks like a picture of its own;
        // it lies whole within the reach of that segment and another picture follows it (the
        // main frame, or a preview in front of it). The only picture of a file is its main
        // picture, whatever Exif data stands before it.
        const TFrame& first = *ownPictures.front();
        if ((fFrames.back().Scan > first.Scan || first.EndBehind || HeaderBehind(first)) &&
            LiesAsExifThumbnail(first)) {
            return ownPictures.size() > 1 ? ownPictures[1]->Scan : -1;
        }
        return first.Scan;
    }

    std::span<const Byte> fData;
    TByteView fBuf;
    std::vector<Integer> fMarkers;
    std::vector<std::uint8_t> fFill; // fill bytes before each marker, kLongFill and more apart
    std::vector<std::pair<Integer, Integer>> fLongFills; // marker, first FF of its run
    std::vector<Integer> fReach;                         // the frame each marker's chain reaches
    std::vector<TFrame> fFrames;
    Int64 fOwnAPPEnd = 0;
    Int64 fFirstOrphanScan = -1;      // a scan header of a frame whose header is lost
    bool fOwnStart = false;           // the file's own SOI is at its start
    bool fForeignFirstSector = false; // its first APP segment's length leads nowhere
};

Int64 FindMainScan(std::span<const Byte> inbuf) {
    return TMainPictureSearch(inbuf).MainScan();
}

// Codes of the scan decoder that leave a rebuilt header usable: the repair loop mends them.
bool IsScanDataResult(Integer result) {
    return result == rcOK || (result >= rcLumaDCNotFound && result <= rcChromaACNotFound) ||
           result == rcRestartOutOfPlace || result == rcRestartNotBeforeLuma;
}

} // namespace

Integer TPixmend::ScanJPEG(std::span<const Byte> inbuf, TPoint TargetPoint, Integer& DataOffset) {
    DataOffset = 0;
    try {
        return WalkMarkers(inbuf, TargetPoint, DataOffset);
    } catch (const std::exception&) {
        // Any failure inside the walk, the decoding, the Exif retry or the rebuild: 1999 with
        // the data offset 0.
        DataOffset = 0;
        return rcWalkException;
    }
}

// Forward walk from the first byte over markers and marker segments (T.81 B.1.1.2, B.1.1.4).
// 1. A byte other than FF where a marker is due hands over to the damaged-start handling.
// 2. EOI and invalid marker codes step one byte and leave a pending code (1005, 1006); an SOF0
//    that is not 8-bit or not three components does the same (1007, 1008).
// 3. A marker whose fixed fields run past the buffer ends the walk as if the buffer ended there.
// 4. The first SOS runs the scan decoder; reaching the end without one gives 0. A first scan of
//    one or two components of a baseline frame (IsPartialScanHeader) gives 0 without decoding.
Integer TPixmend::WalkMarkers(std::span<const Byte> inbuf, TPoint TargetPoint,
                              Integer& DataOffset) {
    const TByteView buf(inbuf);
    const Int64 size = buf.Size();
    fDRIExist = false;
    fBlockCount = 0;
    DataOffset = 0;
    Integer pending = rcOK;
    // The geometry depends on the buffer alone: read once, it stays for every later SOF0.
    bool geometryRead = false;
    Int64 pos = 0;
    while (pos < size) {
        if (buf.At(pos) != 0xFF) {
            return HandleDamagedStart(inbuf, TargetPoint, DataOffset, pending);
        }
        if (!buf.Has(pos + 1, 1)) {
            break;
        }
        const Byte code = buf.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9) {
            pending = rcEOIBeforeScan;
            pos += 1;
            continue;
        }
        if (code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF) {
            pending = rcInvalidMarker;
            pos += 1;
            continue;
        }
        // Every other marker carries a length; SOF0 is read up to its component count and DRI
        // up to its interval.
        const Int64 fieldBytes = code == 0xC0 ? 10 : code == 0xDD ? kDRISegmentSize : 4;
        if (!buf.Has(pos, fieldBytes)) {
            break;
        }
        const Int64 next = pos + 2 + buf.U16BE(pos + 2);
        switch (code) {
        case 0xC0:
            if (buf.At(pos + 4) != 8) {
                pending = rcNot8Bit;
            }
            if (buf.At(pos + 9) != 3) {
                pending = rcNot3Components;
            }
            if (pending != rcOK) {
                pos += 1;
                continue;
            }
            // The decoder reads the geometry again; here it only prepares the engine's fields.
            if (!geometryRead) {
                LocateImageHeight(inbuf);
                geometryRead = true;
            }
            break;
        case 0xC4:
            if (CheckDHT(inbuf, ToInteger(pos))) {
                Int64 p = pos + 4;
                while (p < next && p < size) {
                    const Integer used = (buf.At(p) >> 4) == 0
                                             ? fJPEGInitTable.InitHuffDiff(inbuf, ToInteger(p))
                                             : fJPEGInitTable.InitHuff(inbuf, ToInteger(p));
                    p += Int64{std::max<Integer>(used, 0)} + 1;
                }
            } else {
                const std::span<const Byte> standard(kStandardDHTSegment);
                fJPEGInitTable.InitHuffDiff(standard, 2);
                fJPEGInitTable.InitHuff(standard, 31);
                fJPEGInitTable.InitHuffDiff(standard, 210);
                fJPEGInitTable.InitHuff(standard, 239);
            }
            break;
        case 0xDB:
            fJPEGInitTable.InitQuantizeTable(inbuf, ToInteger(pos + 2));
            break;
        case 0xDD: {
            const Word interval = buf.U16BE(pos + 4);
            if (interval != 0) {
                fDRIExist = true;
                fDRIValue = interval;
            }
            break;
        }
        case 0xDA: {
            // Several scans of a baseline frame: not decoded, the file is taken as it stands
            // (the detection names no repair for it).
            if (geometryRead && IsPartialScanHeader(inbuf, pos)) {
                DataOffset = ToInteger(next);
                return rcOK;
            }
            Integer position = ToInteger(next);
            const Integer result = DecodeScan(inbuf, position, TargetPoint);
            DataOffset = position;
            return result;
        }
        default:
            break;
        }
        pos = next;
    }
    return rcOK;
}

// Damaged start: a byte other than FF where a marker is due.
// 1. Once per file, in a buffer over 64 KiB: parse the tail from the first Exif JPEG start at
//    512, 1024, ... 65536; a tail that parses with 0 is the image.
// 2. Inside an Exif tail, or once a rebuild was tried, report the pending code (or 1004).
// 3. Otherwise fill the stored header slots walking backwards, and when a DQT, the SOF0 and an
//    SOS were found, parse the rebuilt file. A rebuilt header that does not parse (1007, 1008,
//    4100, 1999) fails the rebuild; scan-data codes keep it, since the repair loop mends them.
// 4. The damage detector's parse (fSkipDamagedStart) reports the pending code (or 1004) at once,
//    leaving fInitBytesToSkip, the stored slots and ExifRemoved as they are.
Integer TPixmend::HandleDamagedStart(std::span<const Byte> inbuf, TPoint TargetPoint,
                                     Integer& DataOffset, Integer Pending) {
    const TByteView buf(inbuf);
    const Integer failure = Pending != rcOK ? Pending : rcNoScan;
    if (fSkipDamagedStart) {
        return failure;
    }
    if (fInitBytesToSkip < 0) {
        fInitBytesToSkip = 0;
        if (buf.Size() > kExifSearchLimit) {
            for (Int64 p = kSectorSize; p <= kExifSearchLimit; p += kSectorSize) {
                if (!IsExifStartAt(buf, p)) {
                    continue;
                }
                fInitBytesToSkip = ToInteger(p);
                const std::vector<Byte> tail(inbuf.begin() + static_cast<std::ptrdiff_t>(p),
                                             inbuf.end());
                Integer tailOffset = 0;
                if (ScanJPEG(tail, TargetPoint, tailOffset) == rcOK) {
                    DataOffset = tailOffset;
                    return rcOK;
                }
                fInitBytesToSkip = 0;
                break;
            }
        }
    }
    if (fInitBytesToSkip != 0 || fJPEG_SOI[0] != 0) {
        return failure;
    }

    fJPEG_SOI = {0xFF, 0xFF};
    FillSlotsBackward(inbuf);
    if (!HasStoredDQT() || fJPEG_SOF[0] == 0 || fJPEG_Data_Offset < 0) {
        return failure;
    }

    fJPEG_SOI[1] = 0xD8;
    if (!HasStoredDHT()) {
        std::copy(kStandardDHTSegment.begin(), kStandardDHTSegment.end(), fJPEG_DHT[0].begin());
    }
    const Int64 padding =
        ComputeLayout(fJPEG_DQT, fJPEG_DHT, fJPEG_DRI[0] != 0, fJPEG_Data_Offset, fJPEG_Data_Length)
            .Padding;
    const auto commentLength = static_cast<Word>(padding + 2);
    fJPEG_COM = {0xFF, 0xFE, static_cast<Byte>(commentLength >> 8),
                 static_cast<Byte>(commentLength & 0xFF)};
    fJPEG_Data_Length = ToInteger(buf.Size() - fJPEG_Data_Offset);
    for (Int64 q = fJPEG_Data_Offset; q + 1 < buf.Size(); ++q) {
        if (inbuf[static_cast<std::size_t>(q)] == 0xFF &&
            inbuf[static_cast<std::size_t>(q + 1)] == 0xD9) {
            fJPEG_Data_Length = ToInteger(q + 2 - fJPEG_Data_Offset);
            break;
        }
    }

    std::vector<Byte> rebuilt(static_cast<std::size_t>(CompiledImageSize()), 0);
    BuildImageFromHeader(rebuilt, inbuf);
    Integer rebuiltOffset = 0;
    if (!IsScanDataResult(ScanJPEG(rebuilt, TargetPoint, rebuiltOffset))) {
        // The SOI slot reads FF FF again: the rebuild was tried and not completed.
        fJPEG_SOI[1] = 0xFF;
        return failure;
    }
    DataOffset = fJPEG_Data_Offset;
    fExifRemoved = true;
    return rcOK;
}

void TPixmend::ClearStoredSlots() {
    fJPEG_SOF[0] = 0;
    fJPEG_DRI[0] = 0;
    for (auto& slot : fJPEG_DQT) {
        slot[0] = 0;
    }
    for (auto& slot : fJPEG_DHT) {
        slot[0] = 0xFF;
    }
    fJPEG_Data_Offset = -1;
    fJPEG_Data_Length = 0;
}

// Backward walk from the main picture's SOS marker (FindMainScan) down to the SOI before it.
// 1. Each segment fills only an empty slot, so the segments nearest the main scan win.
// 2. A DQT segment defines the ids of all its tables: it goes whole into the slot of its first
//    table when none of its ids is defined yet; otherwise each table of an id still undefined
//    goes alone into the slot of its id. An id once defined is never filled again, so an Exif
//    thumbnail's tables fill only ids that the main picture's segments leave undefined.
// 3. The frame header is the first one met, and only a baseline one (SOF0, 17 bytes long) in
//    front of any earlier SOS is taken: a progressive main frame or one whose header is lost
//    never takes a thumbnail's. Behind the SOS of an earlier picture no DRI segment is taken
//    either: the main picture's own header lies between that SOS and the main one.
// 4. A segment that does not lie whole inside the buffer, or whose fields are not those of a
//    baseline header, fills nothing.
// 5. An SOI ends the walk. No main picture found, or a buffer under 512 bytes: nothing is taken.
void TPixmend::FillSlotsBackward(std::span<const Byte> inbuf) {
    const TByteView buf(inbuf);
    if (buf.Size() < kSectorSize) {
        return;
    }
    const Int64 mainScan = FindMainScan(inbuf);
    if (mainScan < 0) {
        return;
    }
    fJPEG_Data_Offset = ToInteger(mainScan);
    bool behindEarlierScan = false;
    bool frameHeaderMet = false;
    for (Int64 pos = mainScan - 1; pos >= 0; --pos) {
        if (inbuf[static_cast<std::size_t>(pos)] != 0xFF) {
            continue;
        }
        const Byte code = inbuf[static_cast<std::size_t>(pos + 1)];
        const bool hasLength = buf.Has(pos, 4);
        if (IsFrameCode(code) && !frameHeaderMet && FrameComponents(buf, pos) > 0) {
            // The main frame's own header: a baseline one is taken, any other leaves the
            // frame slot empty, and so no picture is rebuilt.
            frameHeaderMet = true;
            if (code == 0xC0 && !behindEarlierScan && buf.U16BE(pos + 2) == kSOFLength &&
                buf.Has(pos, kSOFSegmentSize)) {
                std::copy_n(inbuf.begin() + static_cast<std::ptrdiff_t>(pos), kSOFSegmentSize,
                            fJPEG_SOF.begin());
            }
            continue;
        }
        switch (code) {
        case 0xC4:
            if (hasLength) {
                TakeStoredDHTTables(inbuf, ToInteger(pos));
            }
            break;
        case 0xD8:
            return;
        case 0xDA:
            behindEarlierScan = true;
            break;
        case 0xDB:
            if (hasLength && buf.Has(pos, 5)) {
                TakeStoredDQTTables(inbuf, ToInteger(pos));
            }
            break;
        case 0xDD:
            if (!behindEarlierScan && fJPEG_DRI[0] == 0 && hasLength &&
                buf.U16BE(pos + 2) == kDRILength && buf.Has(pos, kDRISegmentSize)) {
                std::copy_n(inbuf.begin() + static_cast<std::ptrdiff_t>(pos), kDRISegmentSize,
                            fJPEG_DRI.begin());
            }
            break;
        default:
            break;
        }
    }
}

// Stores the DQT segment at Pos: whole when none of its table ids is defined by a stored slot,
// else each table of a still undefined id alone (the last one of that id in the segment).
// Worked example: slot 0 holds a segment of tables 0 and 1; a segment of table 1 fills nothing,
// and a segment of tables 1 and 2 stores a segment of its table 2 alone in slot 2.
void TPixmend::TakeStoredDQTTables(std::span<const Byte> inbuf, Integer Pos) {
    const TByteView buf(inbuf);
    const Int64 pos = Pos;
    const Word length = buf.U16BE(pos + 2);
    const int precision = buf.At(pos + 4) >> 4;
    const bool wholeTables =
        (precision == 0 && (length - 2) % 65 == 0) || (precision == 1 && (length - 2) % 129 == 0);
    if (length < 67 || length > 518 || !wholeTables || !buf.Has(pos, Int64{length} + 2)) {
        return;
    }
    unsigned defined = 0;
    for (const auto& slot : fJPEG_DQT) {
        if (IsDQTSlotFilled(slot)) {
            defined |= DQTSegmentIds(TByteView(slot), 0);
        }
    }
    const unsigned ids = DQTSegmentIds(buf, pos);
    const auto first = static_cast<std::size_t>(buf.At(pos + 4) & 3);
    if ((ids & defined) == 0) {
        std::copy_n(inbuf.begin() + static_cast<std::ptrdiff_t>(pos), length + 2,
                    fJPEG_DQT[first].begin());
        return;
    }
    std::array<Int64, 4> lastTable = {-1, -1, -1, -1};
    const Int64 end = pos + 2 + length;
    for (Int64 p = pos + 4; p < end;) {
        const Byte header = buf.At(p);
        const Int64 next = p + 1 + ((header >> 4) == 0 ? 64 : 128);
        if ((header >> 4) > 1 || next > end) {
            break;
        }
        if ((defined & (1u << (header & 3))) == 0) {
            lastTable[header & 3] = p;
        }
        p = next;
    }
    for (std::size_t id = 0; id < lastTable.size(); ++id) {
        if (lastTable[id] < 0) {
            continue;
        }
        const Int64 tableBytes = (buf.At(lastTable[id]) >> 4) == 0 ? 65 : 129;
        auto& slot = fJPEG_DQT[id];
        const auto slotLength = static_cast<Word>(tableBytes + 2);
        slot[0] = 0xFF;
        slot[1] = 0xDB;
        slot[2] = static_cast<Byte>(slotLength >> 8);
        slot[3] = static_cast<Byte>(slotLength & 0xFF);
        std::copy_n(inbuf.begin() + static_cast<std::ptrdiff_t>(lastTable[id]), tableBytes,
                    slot.begin() + 4);
    }
}

// Stores the tables of the DHT segment at Pos in their empty slots, in segment order.
// 1. A class-and-id byte other than 00, 10, 01, 11, or one whose slot is filled, ends the segment.
// 2. A table of more than 162 symbols, or one running past the buffer, ends it too.
void TPixmend::TakeStoredDHTTables(std::span<const Byte> inbuf, Integer Pos) {
    const TByteView buf(inbuf);
    const Int64 end = std::min<Int64>(Int64{Pos} + buf.U16BE(Int64{Pos} + 2), buf.Size());
    Int64 p = Int64{Pos} + 4;
    while (p < end) {
        const Byte classId = buf.At(p);
        const int slotIndex = DHTSlotOf(classId);
        if (slotIndex < 0) {
            return;
        }
        auto& slot = fJPEG_DHT[static_cast<std::size_t>(slotIndex)];
        if (IsDHTSlotFilled(slot) || !buf.Has(p + 1, 16)) {
            return;
        }
        Integer symbols = 0;
        for (Int64 i = 1; i <= 16; ++i) {
            symbols += buf.At(p + i);
        }
        if (symbols > kMaxStoredSymbols || !buf.Has(p + 17, symbols)) {
            return;
        }
        const auto length = static_cast<Word>(symbols + 19);
        slot[0] = static_cast<Byte>(length >> 8);
        slot[1] = static_cast<Byte>(length & 0xFF);
        std::copy_n(inbuf.begin() + static_cast<std::ptrdiff_t>(p), 17 + symbols, slot.begin() + 2);
        p += 17 + symbols;
    }
}

Integer TPixmend::CompiledImageSize() const {
    const TRebuiltLayout layout = ComputeLayout(fJPEG_DQT, fJPEG_DHT, fJPEG_DRI[0] != 0,
                                                fJPEG_Data_Offset, fJPEG_Data_Length);
    return ToInteger(layout.Size());
}

void TPixmend::BuildImageFromHeader(std::span<Byte> OutBuf, std::span<const Byte> InBuf) const {
    const TRebuiltLayout layout = ComputeLayout(fJPEG_DQT, fJPEG_DHT, fJPEG_DRI[0] != 0,
                                                fJPEG_Data_Offset, fJPEG_Data_Length);
    if (static_cast<Int64>(OutBuf.size()) < layout.Size()) {
        throw ERangeError("rebuilt image does not fit its buffer");
    }
    const TByteView data = TByteView(InBuf).Sub(fJPEG_Data_Offset, layout.DataLength);
    auto out = OutBuf.begin();
    const auto put = [&out](std::span<const Byte> bytes) {
        out = std::copy(bytes.begin(), bytes.end(), out);
    };
    put(fJPEG_SOI);
    for (const auto& slot : fJPEG_DQT) {
        if (IsDQTSlotFilled(slot)) {
            put(std::span<const Byte>(slot).first(static_cast<std::size_t>(DQTSlotSize(slot))));
        }
    }
    put(fJPEG_SOF);
    const auto dhtLength = static_cast<Word>(layout.TableBytes + 2);
    const std::array<Byte, 4> dhtHeader = {0xFF, 0xC4, static_cast<Byte>(dhtLength >> 8),
                                           static_cast<Byte>(dhtLength & 0xFF)};
    put(dhtHeader);
    for (const auto& slot : fJPEG_DHT) {
        if (IsDHTSlotFilled(slot)) {
            put(std::span<const Byte>(slot).subspan(
                2, static_cast<std::size_t>(DHTSlotTableBytes(slot))));
        }
    }
    if (fJPEG_DRI[0] != 0) {
        put(fJPEG_DRI);
    }
    put(fJPEG_COM);
    std::copy(data.Span().begin(), data.Span().end(),
              OutBuf.begin() + static_cast<std::ptrdiff_t>(layout.DataStart()));
}

bool TPixmend::RebuiltDataFits(std::span<const Byte> InBuf) const {
    const TByteView view(InBuf);
    return fJPEG_Data_Offset >= 0 && view.Has(fJPEG_Data_Offset, 2) &&
           view.At(fJPEG_Data_Offset) == 0xFF && view.At(Int64{fJPEG_Data_Offset} + 1) == 0xDA &&
           view.Has(fJPEG_Data_Offset, fJPEG_Data_Length);
}

bool TPixmend::HasStoredDHT() const {
    return std::any_of(fJPEG_DHT.begin(), fJPEG_DHT.end(),
                       [](const auto& slot) { return IsDHTSlotFilled(slot); });
}

bool TPixmend::HasStoredDQT() const {
    return std::any_of(fJPEG_DQT.begin(), fJPEG_DQT.end(),
                       [](const auto& slot) { return IsDQTSlotFilled(slot); });
}

Integer TPixmend::StoredDQTSize() const {
    Int64 total = 0;
    for (const auto& slot : fJPEG_DQT) {
        if (IsDQTSlotFilled(slot)) {
            total += DQTSlotSize(slot);
        }
    }
    return ToInteger(total);
}

} // namespace pixmend
