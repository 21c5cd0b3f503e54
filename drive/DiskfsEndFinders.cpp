// End-of-file finders and continuation tests of the lost-file scan.
#include "drive/DiskfsEndFinders.h"

#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "drive/DiskfsSignatures.h"
#include "drive/Tiff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace pixmend {

namespace {

// How a marker walk treats the marker byte after an FF.
enum class TMarkerStep { Step, Skip, Stop };

// The last C positions whose n-byte trailer ends in the last collected unit, clipped to the
// buffer: from L - C - n + 1 (never below 0) to L - n.
struct TTrailerRange {
    Int64 First = 0;
    Int64 Last = -1;
};

TTrailerRange TrailerRange(const TOpenFileView& file, Int64 n) {
    const auto length = static_cast<Int64>(file.Bytes.size());
    return {std::max<Int64>(0, length - Int64{file.BytePerClus} - n + 1), length - n};
}

// 2 to the power (flags & 7) + 1, times 3: the bytes of a GIF colour table.
Int64 GifColourTable(Byte flags) {
    return 3 * (Int64{2} << (flags & 7));
}

// Follows GIF data sub-blocks from p; false when the data runs out first. p ends after the
// block terminator.
bool SkipGifSubBlocks(const TByteView& view, Int64& p) {
    for (;;) {
        if (p >= view.Size()) {
            return false;
        }
        const Byte length = view.At(p);
        if (length == 0) {
            p += 1;
            return true;
        }
        p += length + 1;
    }
}

} // namespace

TJpegEndWalk::TJpegEndWalk(Int64 start) : fPos(start) {}

// 1. A byte other than FF where a marker is due, a reserved marker, or an EOI gives -1 for good.
//    FF fill bytes before a marker are stepped over.
// 2. The walk ends at SOS, which counts only after SOF0, DQT and DHT; the SOS position is kept.
// 3. A walk that reaches limit, or the bytes' end inside a marker or a length field, stops
//    there and goes on from that marker at the next call.
Int64 TJpegEndWalk::ScanStart(std::span<const Byte> bytes, Int64 limit) {
    if (fDone) {
        return fScanStart;
    }
    const TByteView view(bytes);
    const auto finish = [this](Int64 scanStart) {
        fDone = true;
        fScanStart = scanStart;
        return scanStart;
    };
    Int64 p = fPos;
    for (; p < limit; fPos = p) {
        if (!view.Has(p, 2)) {
            return -1;
        }
        if (view.At(p) != 0xFF) {
            return finish(-1);
        }
        const Byte marker = view.At(p + 1);
        if (marker == 0xFF) {
            ++p; // a fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            p += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return finish(marker == 0xDA && fSof0 && fDqt && fDht ? p : -1);
        }
        if (marker < 0xC0) {
            return finish(-1);
        }
        if (!view.Has(p + 2, 2)) {
            return -1;
        }
        fSof0 = fSof0 || marker == 0xC0;
        fDht = fDht || marker == 0xC4;
        fDqt = fDqt || marker == 0xDB;
        p += 2 + view.U16BE(p + 2);
    }
    fPos = p;
    return -1;
}

bool CheckJPEGMarkers(std::span<const Byte> bytes, Int64 start, Int64 length) {
    TJpegEndWalk walk(start);
    return walk.ScanStart(bytes, start + length - 1) >= 0;
}

// The search starts one byte before the last unit, so an FF D9 split between the last two
// units is found, and never inside the Exif segment; on the first unit it starts at byte 0.
// An FF D9 at p ends the file when the header walked from byte 0 reaches its SOS before p
// (CheckJPEGMarkers(bytes, 0, p + 1)); the header is walked once for all candidates, and walked
// on from where the last call left it.
Int64 FindJPEGEnd(const TOpenFileView& file) {
    TJpegEndWalk walk;
    return walk.Walk(file);
}

Int64 TJpegEndWalk::Walk(const TOpenFileView& file) {
    const auto length = static_cast<Int64>(file.Bytes.size());
    if (length < file.ExifLen) {
        return -1;
    }
    const Int64 first = std::max<Int64>({length - Int64{file.BytePerClus} - 1, file.ExifLen, 0});
    const std::span<const Byte> b = file.Bytes;
    const Byte* const data = b.data();
    Int64 scanStart = -2; // not walked yet
    // An FF is searched up to the last byte but one; the byte behind it is then within the bytes.
    for (Int64 p = first; p <= length - 2; ++p) {
        const void* ff = std::memchr(data + p, 0xFF, static_cast<std::size_t>(length - 1 - p));
        if (ff == nullptr) {
            break;
        }
        p = static_cast<const Byte*>(ff) - data;
        if (data[p + 1] != 0xD9) {
            continue;
        }
        if (scanStart == -2) {
            scanStart = ScanStart(b, length - 1);
        }
        if (scanStart >= 0 && scanStart < p) {
            return p + 2;
        }
    }
    return -1;
}

Int64 FindLastEOI(std::span<const Byte> bytes, Int64 from) {
    TLastEOIWalk walk;
    return walk.Walk(bytes, from);
}

// An end marker in the last two collected bytes counts as well: a file that ends exactly at a
// unit's end is complete with that unit. Fill bytes may stand between a start and its DHT.
// Positions are counted for good once nothing behind the data can change them: an end at once,
// a start only before the last four bytes and once its fill bytes have ended. The ends among
// the last few positions are counted for this call only.
Int64 TLastEOIWalk::Walk(std::span<const Byte> bytes, Int64 from) {
    const auto length = static_cast<Int64>(bytes.size());
    const auto at = [&bytes](Int64 p) { return bytes[static_cast<std::size_t>(p)]; };
    if (from != fFrom) {
        *this = {};
        fFrom = from;
        fPos = std::max<Int64>(from, 0);
    }
    if (fPendingFF >= 0) {
        fPendingFF = LastFillFF(bytes, fPendingFF, length);
        if (fPendingFF + 1 < length && at(fPendingFF + 1) != 0xFF) {
            fStarts += at(fPendingFF + 1) == 0xC4 ? 1 : 0;
            fPendingFF = -1;
        }
    }
    Int64 p = fPos;
    for (; p <= length - 2; ++p) {
        if (at(p) != 0xFF) {
            continue;
        }
        if (at(p + 1) == 0xD9) {
            ++fEnds;
            fEnd = p + 2;
        } else if (at(p + 1) == 0xD8) {
            if (p >= length - 4) {
                break; // a start is not counted among the last four bytes yet
            }
            if (at(p + 2) == 0xFF) {
                const Int64 ff = LastFillFF(bytes, p + 2, length);
                if (at(ff + 1) == 0xFF) {
                    fPendingFF = ff; // the fill bytes run on to the data's end
                    p = ff;
                } else if (at(ff + 1) == 0xC4) {
                    ++fStarts;
                }
            }
        }
    }
    fPos = p;
    Int64 ends = fEnds;
    Int64 end = fEnd;
    for (; p <= length - 2; ++p) {
        if (at(p) == 0xFF && at(p + 1) == 0xD9) {
            ++ends;
            end = p + 2;
        }
    }
    return fStarts == ends ? end : -1;
}

// The last four bytes of a CRW file give the root directory's place relative to the heap at
// byte 26; the directory (a 16-bit count and 10-byte entries) ends where those bytes stand.
Int64 FindCRWEnd(const TOpenFileView& file) {
    const auto range = TrailerRange(file, 4);
    const TByteView view(file.Bytes);
    for (Int64 p = range.First; p <= range.Last; ++p) {
        const Int64 dir = Int64{ReadLongInOrder(file.Bytes, p, file.ByteOrder)} + 26;
        if (!view.Has(dir, 2)) {
            continue;
        }
        const Int64 dirEnd = dir + 2 + 10 * Int64{ReadWordInOrder(file.Bytes, dir, file.ByteOrder)};
        if (p <= dirEnd && Mod(dirEnd - p, Int64{file.BytePerClus}) == 0 &&
            Div(dirEnd - p, Int64{file.BytePerClus}) < 30) {
            return p + 4;
        }
    }
    return -1;
}

// An X3F file ends with its directory: "SECd", version, entry count, 12-byte entries and the
// 4-byte pointer to the directory.
Int64 FindX3FEnd(const TOpenFileView& file) {
    const auto range = TrailerRange(file, 12);
    for (Int64 p = range.First; p <= range.Last; ++p) {
        if (ReadLongInOrder(file.Bytes, p, file.ByteOrder) == 0x64434553) {
            return p + 12 * Int64{ReadWordInOrder(file.Bytes, p + 8, file.ByteOrder)} + 16;
        }
    }
    return -1;
}

// A PNG file ends with the empty IEND chunk and its fixed CRC.
Int64 FindPNGEnd(const TOpenFileView& file) {
    const auto range = TrailerRange(file, 8);
    const TByteView view(file.Bytes);
    for (Int64 p = range.First; p <= range.Last; ++p) {
        if (view.U32BE(p) == 0x49454E44 && view.U32BE(p + 4) == 0xAE426082) {
            return p + 8;
        }
    }
    return -1;
}

Integer FindGIFEnd(std::span<const Byte> bytes, Cardinal& end) {
    TGifEndWalk walk;
    return walk.Walk(bytes, end);
}

// 1. Fewer than 20 bytes or another signature: no walk.
// 2. Extensions and images are stepped over with their sub-blocks; data that runs out inside
//    them, or before the trailer, asks for more units.
// 3. A byte that starts no known block ends the walk without an end.
Integer TGifEndWalk::Walk(std::span<const Byte> bytes, Cardinal& end) {
    end = 0;
    const TByteView view(bytes);
    if (fPos < 0) {
        if (view.Size() < 20) {
            return kGifTooShort;
        }
        const std::string signature = CopyBytesToString(bytes, 0, 6);
        if (signature != "GIF87a" && signature != "GIF89a") {
            return kGifBadSignature;
        }
        const Byte screenFlags = view.At(10);
        fPos = 13 + ((screenFlags & 0x80) != 0 ? GifColourTable(screenFlags) : 0);
    }
    Int64 p = fPos;
    for (;;) {
        if (fSubBlocks != 0) {
            if (!SkipGifSubBlocks(view, p)) {
                fPos = p;
                return fSubBlocks;
            }
            fSubBlocks = 0;
        }
        fPos = p;
        if (p >= view.Size()) {
            return kEndNeedMoreData;
        }
        switch (view.At(p)) {
        case 0x21:
            p += 2;
            fSubBlocks = kGifExtensionCut;
            break;
        case 0x2C: {
            if (!view.Has(p + 9)) {
                return kGifImageDataCut;
            }
            const Byte flags = view.At(p + 9);
            p += 10 + ((flags & 0x80) != 0 ? GifColourTable(flags) : 0) + 1;
            fSubBlocks = kGifImageDataCut;
            break;
        }
        case 0x3B:
            end = static_cast<Cardinal>(p + 1);
            return kEndFound;
        default:
            return kGifUnknownBlock;
        }
    }
}

Integer FindMovieEnd(std::span<const Byte> bytes, Int64 sizeLimit, Cardinal& end) {
    TMovieEndWalk walk;
    return walk.Walk(bytes, sizeLimit, end);
}

// Walks the top-level atoms: the movie ends at a second ftyp, moov, mdat or pnot, at a later
// free or skip atom on a 512-byte boundary, at an atom of unknown type or too small a size,
// at a line feed after the atoms of a 3GP file, or exactly at the data's end once moov and
// mdat have been seen. A walk that needs more data keeps where it stopped and what it saw,
// unless the data was too short to hold the brand.
Integer TMovieEndWalk::Walk(std::span<const Byte> bytes, Int64 sizeLimit, Cardinal& end) {
    const TByteView view(bytes);
    const Int64 n = view.Size();
    TMovieEndWalk walk = *this;
    // true when the atom's flag was already set (a second one); sets it.
    const auto seen = [](bool& flag) { return std::exchange(flag, true); };
    Int64& p = walk.fPos;
    while (p <= n) {
        if (p >= sizeLimit) {
            end = static_cast<Cardinal>(p);
            return kMovieSizeLimit;
        }
        if (p == n) {
            if (walk.fMoov && walk.fMdat) {
                end = static_cast<Cardinal>(p);
                return kEndFound;
            }
            break;
        }
        if (view.At(p) == 0x0A && walk.f3gp) {
            end = static_cast<Cardinal>(p + 1);
            return kEndFound;
        }
        if (p + 8 > n) {
            break;
        }
        const Cardinal size = view.U32BE(p);
        const std::string type = CopyBytesToString(bytes, p + 4, 4);
        bool ends = true; // an atom smaller than its own header ends the movie
        if (size >= 8) {
            if (type == "ftyp") {
                if (p == 0 && view.Has(8, 3)) {
                    walk.f3gp = CopyBytesToString(bytes, 8, 3) == "3gp";
                }
                ends = p != 0;
            } else if (type == "moov") {
                ends = seen(walk.fMoov);
            } else if (type == "mdat") {
                ends = seen(walk.fMdat);
            } else if (type == "pnot") {
                ends = seen(walk.fPnot);
            } else if (type == "free" || type == "skip") {
                ends = seen(type == "free" ? walk.fFree : walk.fSkip) && p % 512 == 0;
            } else {
                ends = type != "udta" && type != "uuid" && type != "PICT" && type != "wide";
            }
        }
        if (ends) {
            end = static_cast<Cardinal>(p);
            return kEndFound;
        }
        p += size;
    }
    if (n >= 11) {
        *this = walk;
    }
    return kEndNeedMoreData;
}

bool HasJPEGEOI(std::span<const Byte> unit, const TOpenFileView& file) {
    if (file.FileType != "JPG") {
        return false;
    }
    if (!file.Bytes.empty() && file.Bytes.back() == 0xFF && !unit.empty() && unit[0] == 0xD9) {
        return true;
    }
    const std::size_t last = std::min<std::size_t>(43, unit.size());
    for (std::size_t k = 0; k + 1 < unit.size() && k < last; ++k) {
        if (unit[k] == 0xFF && unit[k + 1] == 0xD9) {
            return true;
        }
    }
    return false;
}

bool IsAVI1Frame(std::span<const Byte> unit) {
    static constexpr std::array<Byte, 4> kStart{0xFF, 0xD8, 0xFF, 0xE0};
    return unit.size() >= 10 && std::equal(kStart.begin(), kStart.end(), unit.begin()) &&
           CopyBytesToString(unit, 6, 4) == "AVI1";
}

// True for a Kodak JPEG whose APP9 segment, after an APP2, runs exactly two bytes past the
// collected data: the FF D8 that begins the next unit then closes that segment.
bool HasKodakTrailer(std::span<const Byte> bytes) {
    const TByteView view(bytes);
    const Int64 n = view.Size();
    if (n < 1024) {
        return false;
    }
    static constexpr std::string_view kKodak = "EASTMAN KODAK";
    const auto head = bytes.first(1011 + kKodak.size());
    const auto found = std::search(head.begin(), head.end(), kKodak.begin(), kKodak.end(),
                                   [](Byte b, char c) { return b == static_cast<Byte>(c); });
    if (found == head.end()) {
        return false;
    }
    bool app2 = false;
    Int64 p = 0;
    while (p < n - 1) {
        if (view.At(p) != 0xFF) {
            return false;
        }
        const Byte marker = view.At(p + 1);
        if (marker == 0xFF) {
            ++p; // a fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            p += 2;
            continue;
        }
        if (marker < 0xC0 || marker == 0xD9 || marker == 0xDA || !view.Has(p + 2, 2)) {
            return false;
        }
        app2 = app2 || marker == 0xE2;
        p += 2 + view.U16BE(p + 2);
        if (marker == 0xE9 && app2 && p == n + 2) {
            return true;
        }
    }
    return false;
}

// A motion-JPEG frame of at most 720 x 576 pixels inside an open video continues it.
bool IsVideoFrameSize(std::span<const Byte> unit, const TOpenFileView& file) {
    if (!IsVideoExt(file.FileType)) {
        return false;
    }
    const TByteView view(unit);
    Int64 p = 0;
    while (p < view.Size() - 9) {
        if (view.At(p) != 0xFF) {
            return false;
        }
        const Byte marker = view.At(p + 1);
        if (marker == 0xFF) {
            ++p; // a fill byte
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            p += 2;
        } else if (marker == 0xC0) {
            return Int64{view.U16BE(p + 5)} * view.U16BE(p + 7) <= 720 * 576;
        } else if (marker > 0xC0 && marker != 0xD9 && marker != 0xDA) {
            p += 2 + view.U16BE(p + 2);
        } else {
            return false;
        }
    }
    return false;
}

} // namespace pixmend
