// Shared engine types: the do-list entry, fix kinds, callbacks, repair points, embedded images.
#pragma once

#include "base/MemoryStream.h"
#include "base/Types.h"

#include <bit>
#include <functional>

namespace pixmend {

// One byte; codes are stored in do-lists and compared by value.
enum TvxPMDoListAction : Byte {
    DLNone = 0,
    DLRemoveSectorManual = 1,
    DLRemoveSectorAuto = 2,
    DLModifyByte = 3,
    DLModifyColor = 4,
    DLAlignEndPixel = 5,
    DLMoveAndAlign = 6,
    DLAdjustBytes = 7,
    DLRepairDHT = 8,
    DLRepairDQT = 9,
    DLModifyOneBit = 10,
    DLRepairDRI = 11,
    DLModifyDRI = 12,
};

// One do-list entry. The action selects which fields are meaningful; the others stay zero.
// Entries of different actions overlay their first two 32-bit fields (see OverlayFirst and
// OverlaySecond): the undo/redo tests read those slots without looking at the action, e.g.
// a DLModifyOneBit entry {MBOffset 700, MBValue 4} reads as StartSector 700, NumSector 4.
struct TvxPMDoListRec {
    TvxPMDoListAction ActionCode = DLNone;
    // DLRemoveSectorManual, DLRemoveSectorAuto
    Integer StartSector = 0;
    Integer NumSector = 0;
    Integer StartMCU = 0;
    // DLModifyByte
    Cardinal ByteOffset = 0;
    Byte NewByte = 0;
    // DLModifyColor
    Integer StartMCLine = 0, StartMCPixel = 0, EndMCLine = 0, EndMCPixel = 0;
    SmallInt YOffset = 0, CbOffset = 0, CrOffset = 0;
    // DLAlignEndPixel
    Integer StartLine = 0, StartPixel = 0, EndLine = 0, EndPixel = 0;
    Integer NewStartLine = 0, NewStartPixel = 0, NewEndLine = 0, NewEndPixel = 0;
    // DLMoveAndAlign
    Integer MAStartLine = 0, MAStartPixel = 0, MALineToMove = 0, MAPixelToMove = 0;
    Integer MAReferenceLine = 0, MAReferencePixel = 0;
    bool MAIsMoveForward = false, MADeduceYCbCr = false;
    SmallInt MAYDC = 0, MACbDC = 0, MACrDC = 0;
    // DLAdjustBytes
    Cardinal ABSector = 0;
    // DLModifyOneBit
    Integer MBOffset = 0;
    Byte MBValue = 0;
    // DLRepairDRI
    Integer RRIOffset = 0;
    Byte RRIValue = 0;
    // DLModifyDRI
    Integer MRIOffset = 0;
    Byte MRIValue = 0;

    // The first 32-bit field of the entry's own variant, read as a removal's StartSector.
    [[nodiscard]] Integer OverlayFirst() const;
    // The second 32-bit field of the entry's own variant, read as a removal's NumSector.
    [[nodiscard]] Integer OverlaySecond() const;
    [[nodiscard]] bool IsRemoval() const {
        return ActionCode == DLRemoveSectorManual || ActionCode == DLRemoveSectorAuto;
    }
};

enum TvxFixType : Byte {
    vxRemoveSector = 0,
    vxAdjustByte = 1,
    vxRepairDHT = 2,
    vxRepairDQT = 3,
    vxModifyOneBit = 4,
    vxRepairRRI = 5,
    vxModifyRRI = 6,
    vxOthers = 7,
};

// A target point beyond the last MCU of any picture: the scan is decoded whole.
inline constexpr TPoint kWholeScan{999999999, 999999999};

// Progress callback of the repair-point deductions; a non-zero StopRequest asks to stop.
using TvxCallback1 = std::function<void(Integer Progress, Integer& StopRequest)>;

// A one-bit change applied to a byte: a single-bit value (01, 02, ..., 80) is ORed in, any other
// value (FE, FD, ..., 7F) ANDed in.
[[nodiscard]] constexpr Byte ApplyOneBit(Byte old, Byte value) {
    return std::has_single_bit(value) ? static_cast<Byte>(old | value)
                                      : static_cast<Byte>(old & value);
}

// One candidate single-bit repair.
struct TvxRepairPointInfo {
    Integer Offset = 0;
    Byte Value = 0;
    Integer NumPixelChanges = 0;
    Integer AggPixelChanges = 0;
};

// One embedded JPEG image.
struct TThumbnail {
    TMemoryStreamPtr ImageContents;
    Integer ImageWidth = 0;
    Integer ImageHeight = 0;
    Cardinal ImageSize = 0;
};

// One start-of-image marker found by the search for embedded images.
struct TSOIptrRec {
    Integer SOIptr = 0;     // position of the FF D8 pair in the buffer
    bool ExifStart = false; // on a 512-byte boundary and followed at once by FF E1
    bool Recovered = false; // an embedded image has been taken from this start
};

// One embedded image the search found, before its header is read: Len bytes from Start, the
// DA byte of its scan header at Start + SOSRel.
struct TThumbnailCandidate {
    Integer Start = 0;
    Integer SOSRel = 0;
    Integer Len = 0;
    friend bool operator==(const TThumbnailCandidate&, const TThumbnailCandidate&) = default;
};

// A 24-bit picture (blue, green, red per pixel, raster order) used by the bitmap analysis.
struct TvxBitmap {
    Integer Width = 0;
    Integer Height = 0;
    std::vector<Byte> Pixels; // rows packed, Width x 3 bytes each

    // Index of the blue byte of pixel (x, y); the caller keeps x and y inside the picture.
    [[nodiscard]] std::size_t PixelIndex(Integer x, Integer y) const {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                static_cast<std::size_t>(x)) *
               3;
    }
};

// Outcome of the bitmap analysis.
struct TvxAnalysisResult {};

// Direction of a lossless rotation.
enum TvxRotateDir : Byte {
    vxRotate90Right = 0,
    vxRotate180 = 1,
    vxRotate90Left = 2,
};

} // namespace pixmend
