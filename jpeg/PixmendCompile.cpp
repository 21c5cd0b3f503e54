// Compiling the repaired image: a working copy of the file's image with the do-list applied.
#include "base/ByteView.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pixmend {

namespace {

constexpr Int64 kSectorSize = 512;
constexpr Int64 kIntegerMax = std::numeric_limits<Integer>::max();
// "FPXR" 00 00 02: the signature that begins 4 bytes into a FlashPix APP2 segment.
constexpr Int64 kFlashPixSignatureLen = 7;
constexpr Byte kFlashPixSignature[kFlashPixSignatureLen] = {0x46, 0x50, 0x58, 0x52,
                                                            0x00, 0x00, 0x02};

std::size_t Idx(Int64 pos) {
    return static_cast<std::size_t>(pos);
}

// The image being compiled: the first Len bytes of Buf are the data; nothing past them is read
// or written.
struct TWorkImage {
    std::vector<Byte> Buf;
    Int64 Len = 0;

    [[nodiscard]] TByteView View() const { return std::span<const Byte>(Buf.data(), Idx(Len)); }
    [[nodiscard]] std::span<Byte> Data() { return {Buf.data(), Idx(Len)}; }
    [[nodiscard]] bool Has(Int64 pos, Int64 n) const { return View().Has(pos, n); }
    [[nodiscard]] Byte At(Int64 pos) const { return View().At(pos); }
    void Put(Int64 pos, Byte b) {
        if (Has(pos, 1)) {
            Buf[Idx(pos)] = b;
        }
    }
    // The operations of other parts of the engine take 32-bit lengths and positions.
    [[nodiscard]] bool FitsInteger() const { return Len <= kIntegerMax; }
};

// Cuts numSector 512-byte sectors from startSector on (both positive, sectors numbered from 1
// and counted in the data as it stands). A cut that reaches the end ends the data at the first
// byte of startSector; a cut that starts at or past the end changes nothing.
void CutSectors(TWorkImage& w, Integer startSector, Integer numSector) {
    const Int64 from = (Int64{startSector} - 1) * kSectorSize;
    const Int64 count = Int64{numSector} * kSectorSize;
    if (from >= w.Len) {
        return;
    }
    if (w.Len - count - from > 0) {
        std::memmove(w.Buf.data() + from, w.Buf.data() + from + count, Idx(w.Len - from - count));
        w.Len -= count;
    } else {
        w.Len = from;
    }
}

// Walks the header's marker segments from position 0 and calls visit(pos, code) at each marker
// that carries a length field; visit returns false to end the walk. The walk ends at a byte
// other than FF, at FF D9 or FF DA, and where a marker or length field runs past the data.
// FF 01 and FF D0 to FF D8 stand alone (2 bytes); every other segment is passed over by the
// length field as it reads after visit.
template <typename TVisit> void WalkHeader(TWorkImage& w, TVisit visit) {
    Int64 pos = 0;
    while (pos <= kIntegerMax && w.Has(pos, 2) && w.At(pos) == 0xFF) {
        const Byte code = w.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) {
            return;
        }
        if (!visit(pos, code) || !w.Has(pos + 2, 2)) {
            return;
        }
        pos += 2 + Int64{w.View().U16BE(pos + 2)};
    }
}

bool HasFlashPixSignature(const TWorkImage& w, Int64 pos) {
    if (!w.Has(pos, kFlashPixSignatureLen)) {
        return false;
    }
    return std::memcmp(w.Buf.data() + pos, kFlashPixSignature, sizeof kFlashPixSignature) == 0;
}

// Restart state from the header: the first DRI segment with a non-zero interval sets it; a DRI
// segment of interval 0 is passed over like any other segment.
void ReadRestartInterval(TWorkImage& w, bool& driExist, Word& driValue) {
    driExist = false;
    WalkHeader(w, [&](Int64 pos, Byte code) {
        if (code == 0xDD && w.Has(pos + 4, 2) && w.View().U16BE(pos + 4) != 0) {
            driExist = true;
            driValue = w.View().U16BE(pos + 4);
            return false;
        }
        return true;
    });
}

// Stray markers in one sector overwritten.
// 1. Sector 1 (the header) and sector 0 are left alone.
// 2. In the sector, at each FF whose next byte lies in the data, that next byte decides (after a
//    run of FF fill bytes before a marker that may stand in scan data, the marker's code, when
//    the run's last FF lies in the sector; any other run of FF bytes is damage, each FF followed
//    by the next, TScanFillRuns; a long run before a restart or end code is judged by judge, as
//    the detection judges it):
//    00 stays (stuffing); RST0 to RST7 become padByte unless a restart interval is set;
//    D9 ends the entry; E2 stays when the FlashPix signature follows; any other, FF included,
//    becomes padByte. The last FF of a refused run is a stray marker: the code behind it, D9
//    or RSTn, becomes padByte. The FF bytes themselves stay, so nothing is written but the byte
//    behind an FF of the sector.
void AdjustBytes(TWorkImage& w, Cardinal sector, Byte padByte, bool driExist,
                 const TScanFillRuns::TJudge& judge) {
    if (sector < 2) {
        return;
    }
    const Int64 first = (Int64{sector} - 1) * kSectorSize;
    const Int64 last = Int64{sector} * kSectorSize - 1;
    TScanFillRuns fillRuns(std::span<const Byte>(w.Buf.data(), Idx(w.Len)), judge);
    for (Int64 p = first; p <= last && p + 1 < w.Len; ++p) {
        if (w.At(p) != 0xFF) {
            continue;
        }
        // Fill bytes before a marker stay; the code after the last of them decides, when that
        // FF lies in the sector.
        p = fillRuns.LastFillFF(p);
        if (p > last) {
            return;
        }
        const Byte next = w.At(p + 1);
        if (fillRuns.Refused() && p == fillRuns.RunLast()) {
            w.Put(p + 1, padByte);
            continue;
        }
        if (next == 0x00) {
            continue;
        }
        if (next >= 0xD0 && next <= 0xD7) {
            if (!driExist) {
                w.Put(p + 1, padByte);
            }
            continue;
        }
        if (next == 0xD9) {
            return;
        }
        if (next == 0xE2 && HasFlashPixSignature(w, p + 4)) {
            continue;
        }
        w.Put(p + 1, padByte);
    }
}

// Applies repair(data, pos) to every segment of the header whose marker is FF code.
template <typename TRepair> void RepairHeaderSegments(TWorkImage& w, Byte code, TRepair repair) {
    WalkHeader(w, [&](Int64 pos, Byte segmentCode) {
        if (segmentCode == code) {
            repair(w.Data(), static_cast<Integer>(pos));
        }
        return true;
    });
}

// ORs a single-bit value into the byte at offset and ANDs any other value; an offset outside
// the data changes nothing.
void ModifyByte(TWorkImage& w, Integer offset, Byte value) {
    if (!w.Has(offset, 1)) {
        return;
    }
    const Byte old = w.At(offset);
    w.Put(offset, ApplyOneBit(old, value));
}

// Writes the restart marker FF code at offset when both bytes lie in the data.
void WriteRestartMarker(TWorkImage& w, Integer offset, Byte code) {
    if (!w.Has(offset, 2)) {
        return;
    }
    w.Put(offset, 0xFF);
    w.Put(Int64{offset} + 1, code);
}

// The structure check over the whole data; false as well for data beyond the 32-bit range.
bool CheckStructure(const TWorkImage& w, Integer& endLen, Integer& sosPos) {
    endLen = -1;
    sosPos = -1;
    if (w.Len == 0 || !w.FitsInteger()) {
        return false;
    }
    return TPixmend::CheckJPEGStructure(w.View().Span(), 0, static_cast<Integer>(w.Len), endLen,
                                        sosPos);
}

// Removes the FlashPix segments that lie behind the first scan start the structure walk
// reaches; without a scan start nothing is stripped.
void StripFlashPixBehindScan(TWorkImage& w) {
    Integer endLen = -1;
    Integer sosPos = -1;
    CheckStructure(w, endLen, sosPos);
    if (sosPos < 0 || sosPos >= w.Len) {
        return;
    }
    const auto len = static_cast<Integer>(w.Len);
    const auto from = static_cast<Integer>(std::min(Int64{sosPos} + 4, kIntegerMax));
    const Integer newLen = TPixmend::StripFlashPix(w.Data(), len, from);
    if (newLen >= 0 && newLen <= len) {
        w.Len = newLen;
    }
}

// Cuts everything behind the first FF D9 after the scan start, when the image passes the
// structure check.
void CutTrailingGarbage(TWorkImage& w) {
    Integer endLen = -1;
    Integer sosPos = -1;
    if (CheckStructure(w, endLen, sosPos) && endLen > 0 && endLen <= w.Len) {
        w.Len = endLen;
    }
}

// -v, with the one value that has no 32-bit negation held at the largest positive value.
Integer Negated(Integer v) {
    return v == std::numeric_limits<Integer>::min() ? std::numeric_limits<Integer>::max() : -v;
}

} // namespace

// Compiles the repaired image from the file as read.
// 1. Working copy: the Exif tail the marker walk took, the rebuilt header with the file's scan
//    data (when that data lies inside BaseBuf), or the whole file.
// 2. The do-list entries in order, each on the image that the entries before it produced;
//    entries whose positions lie outside the data change nothing. Colour actions re-encode the
//    image from a decoded bitmap and leave it unchanged when that fails.
// 3. With RemoveTrailingGarbage, what follows the end of the image is cut.
TMemoryStreamPtr TPixmend::CompileImage(std::span<const Byte> BaseBuf) {
    if (BaseBuf.empty()) {
        return nullptr;
    }

    TWorkImage w;
    if (fInitBytesToSkip > 0) {
        const auto tail = BaseBuf.subspan(std::min(Idx(fInitBytesToSkip), BaseBuf.size()));
        w.Buf.assign(tail.begin(), tail.end());
    } else if (RebuiltDataFits(BaseBuf)) {
        // The padding comment's body stays as the zeros of the new buffer.
        w.Buf.assign(Idx(std::max(CompiledImageSize(), 0)), 0);
        BuildImageFromHeader(w.Buf, BaseBuf);
    } else {
        w.Buf.assign(BaseBuf.begin(), BaseBuf.end());
    }
    w.Len = static_cast<Int64>(w.Buf.size());

    TColorActionState colorState;
    const std::size_t count = std::min(DoList.size(), Idx(std::max(DoListNum, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        TvxPMDoListRec& entry = DoList[i];
        switch (entry.ActionCode) {
        case DLRemoveSectorManual:
        case DLRemoveSectorAuto:
            // A removal ends the bitmap that colour actions share.
            colorState = {};
            if (entry.StartSector > 0 && entry.NumSector > 0) {
                CutSectors(w, entry.StartSector, entry.NumSector);
            } else if (i > 0) {
                // A removal without sectors strips FlashPix segments here, so the entries after
                // it apply to the stripped image they were worked out on. As first entry it
                // does nothing.
                StripFlashPixBehindScan(w);
            }
            break;
        case DLMoveAndAlign: {
            TvxArrayOfByte moved;
            const Integer result =
                w.FitsInteger()
                    ? MoveAndAlignScan(
                          w.View().Span(), static_cast<Integer>(w.Len), entry.MAStartLine,
                          entry.MAStartPixel,
                          entry.MAIsMoveForward ? entry.MALineToMove : Negated(entry.MALineToMove),
                          entry.MAIsMoveForward ? entry.MAPixelToMove
                                                : Negated(entry.MAPixelToMove),
                          entry.MAReferenceLine, entry.MAReferencePixel, entry.MADeduceYCbCr,
                          entry.MAYDC, entry.MACbDC, entry.MACrDC, moved)
                    : rcEncodeException;
            // A failed re-encoding keeps the image as it was before this entry.
            if (result == rcOK) {
                w.Buf = std::move(moved);
                w.Len = static_cast<Int64>(w.Buf.size());
            }
            entry.MADeduceYCbCr = false;
            break;
        }
        case DLAdjustBytes: {
            ReadRestartInterval(w, fDRIExist, fDRIValue);
            const bool driExist = fDRIExist;
            const Word driValue = fDRIValue;
            TFillRunJudgement judgement;
            judgement.Work = w.View().Span();
            judgement.DRIExist = driExist;
            AdjustBytes(w, entry.ABSector, fPadByte, driExist, [&](Int64 first, Int64 last) {
                return IsScanFillRun(judgement, first, last);
            });
            // The judgement reads the image's header again; the entry leaves the restart state
            // as its own header walk found it.
            fDRIExist = driExist;
            fDRIValue = driValue;
            break;
        }
        case DLRepairDHT:
            RepairHeaderSegments(w, 0xC4, [this](std::span<Byte> data, Integer pos) {
                RepairDHTSegment(data, pos);
            });
            break;
        case DLRepairDQT:
            RepairHeaderSegments(w, 0xDB, [this](std::span<Byte> data, Integer pos) {
                RepairDQTSegment(data, pos);
            });
            break;
        case DLModifyOneBit:
            ModifyByte(w, entry.MBOffset, entry.MBValue);
            break;
        case DLModifyDRI:
            ModifyByte(w, entry.MRIOffset, entry.MRIValue);
            break;
        case DLRepairDRI:
            WriteRestartMarker(w, entry.RRIOffset, entry.RRIValue);
            break;
        case DLModifyColor:
        case DLAlignEndPixel: {
            std::vector<Byte> recoded;
            if (RunColorAction(entry, w.View().Span(), colorState, recoded)) {
                w.Buf = std::move(recoded);
                w.Len = static_cast<Int64>(w.Buf.size());
            }
            break;
        }
        case DLNone:
        case DLModifyByte:
            break;
        }
    }

    if (fRemoveTrailingGarbage) {
        CutTrailingGarbage(w);
    }
    w.Buf.resize(Idx(w.Len));
    return std::make_unique<TMemoryStream>(std::move(w.Buf));
}

} // namespace pixmend
