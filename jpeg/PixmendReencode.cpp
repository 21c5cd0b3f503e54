// Scan re-encoding with moved blocks.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

namespace pixmend {

// PLACEHOLDER until the re-encoder is written: reports a failed re-encoding and leaves every
// argument untouched, so the compile step keeps its working image. Replace this whole body.
Integer TPixmend::MoveAndAlignScan(std::span<const Byte> /*InBuf*/, Integer /*InSize*/,
                                   Integer /*StartLine*/, Integer /*StartPixel*/,
                                   Integer /*LineToMove*/, Integer /*PixelToMove*/,
                                   Integer /*ReferenceLine*/, Integer /*ReferencePixel*/,
                                   bool /*DeduceYCbCr*/, SmallInt& /*YDC*/, SmallInt& /*CbDC*/,
                                   SmallInt& /*CrDC*/, TvxArrayOfByte& /*OutBuf*/) {
    return rcEncodeException;
}

} // namespace pixmend
