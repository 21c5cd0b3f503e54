// Fuzz target: the scan re-encoder with small moves over arbitrary JPEG files, and the
// realignment entry (block energies, reference point) after a cut sector of the same file.
//
// Input: six control bytes, then the file.
//   byte 0: start pixel / 8        byte 1: start line / 8
//   byte 2: pixels to move / 8 (signed)
//   byte 3: bits 0-1 lines to move / 8 (signed: 0, 1, -2, -1), bit 2 deduce the offsets,
//           bits 3-7 the reference MCU's distance from the start in MCUs of 8 x 8
//   bytes 4-5: Y and Cb offsets (signed; Cr is their difference)
// The realignment takes the sector (byte 0 mod the file's sectors) + 1 as the one cut.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace pixmend;

bool IsReencodeResult(Integer r) {
    return r == rcOK || r == rcNoMarker || r == rcInvalidMarker || r == rcNot8Bit ||
           r == rcNot3Components || r == rcEncodeException ||
           (r >= rcLumaDCNotFound && r <= rcChromaACNotFound) || r == rcNoFrameHeader;
}

bool SameTables(const TJpegInitTable& a, const TJpegInitTable& b) {
    return std::memcmp(&a.LumaDiff, &b.LumaDiff, sizeof a.LumaDiff) == 0 &&
           std::memcmp(&a.Chroma, &b.Chroma, sizeof a.Chroma) == 0 &&
           a.QuantizationTable == b.QuantizationTable;
}

// The realignment entry after a cut of sector (byte 0 mod the file's sectors) + 1.
int RealignAfterCut(const uint8_t* data, const std::vector<Byte>& file) {
    TPixmend realign;
    realign.AddDoList(static_cast<Integer>(data[0] % (file.size() / 512 + 1)) + 1, 1, true);
    TPoint from;
    TPoint to;
    realign.AdjustPictEnd(file, from, to);
    const bool added = realign.DoListNum == 2;
    if (realign.DoListNum > 2 || added != (from != NoPoint) || added != (to != NoPoint) ||
        (added && realign.DoList[1].ActionCode != DLMoveAndAlign)) {
        std::abort();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) {
        return 0;
    }
    const std::vector<Byte> file(data + 6, data + size);
    const Integer startPixel = data[0] * 8;
    const Integer startLine = data[1] * 8;
    const Integer pixelMove = static_cast<int8_t>(data[2]) * 8;
    const Integer lineMove = ((data[3] & 3) >= 2 ? (data[3] & 3) - 4 : (data[3] & 3)) * 8;
    const bool deduce = (data[3] & 4) != 0;
    const Integer refPixel = startPixel + (data[3] >> 3) * 8;
    SmallInt y = static_cast<int8_t>(data[4]);
    SmallInt cb = static_cast<int8_t>(data[5]);
    SmallInt cr = static_cast<SmallInt>(y - cb);

    // Filler MCUs run up to the MCU count the frame header declares, so the re-encoder's work
    // and output grow with it (up to 2^24 MCUs, seconds under the fuzzing instrumentation);
    // the short fuzz pass re-encodes frames of up to 2^20 MCUs.
    constexpr Int64 kMaxFuzzedFrameMCUs = Int64{1} << 20;
    TPixmend sizer;
    if (sizer.LocateImageHeight(file) &&
        TPixmendProbe::FrameMCUCount(sizer) > kMaxFuzzedFrameMCUs &&
        TPixmendProbe::FrameMCUCount(sizer) != std::numeric_limits<Int64>::max()) {
        return RealignAfterCut(data, file);
    }

    TPixmend engine;
    const TJpegInitTable before = TPixmendProbe::Tables(engine);
    TvxArrayOfByte out{1};
    const Integer r =
        engine.MoveAndAlignScan(file, static_cast<Integer>(file.size()), startLine, startPixel,
                                lineMove, pixelMove, startLine, refPixel, deduce, y, cb, cr, out);
    if (!IsReencodeResult(r) || (r != rcOK && !out.empty()) ||
        !SameTables(before, TPixmendProbe::Tables(engine))) {
        std::abort();
    }
    // A deducing call stores offsets that give the same scan when passed back.
    if (r == rcOK && deduce) {
        TvxArrayOfByte again;
        const Integer second = engine.MoveAndAlignScan(
            file, static_cast<Integer>(file.size()), startLine, startPixel, lineMove, pixelMove,
            startLine, refPixel, false, y, cb, cr, again);
        if (second != rcOK || again != out) {
            std::abort();
        }
    }

    return RealignAfterCut(data, file);
}
