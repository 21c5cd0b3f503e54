// The three block-counting decoders, table-driven: the same results as the reference decoders
// (codes, block counts, reader positions, MCU indexes) in a fraction of the time.
#include "base/SafeDiv.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <limits>

namespace pixmend {

namespace {

// Positions and counts are kept in 64 bits while decoding. Values beyond the 32-bit range are held
// at its nearest limit instead of wrapping.
Integer Saturate(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

} // namespace

// Policy for damaged input: as ReferenceDecodeScan.
// Where none of the three bytes behind the reader is FF, the window holds no restart marker or
// end of image, so only the MCU count is tested before such a block.
Integer TPixmend::DecodeScan(std::span<const Byte> buf, Integer& Position, TPoint TargetPoint) {
    if (fReferenceForms) {
        return ReferenceDecodeScan(buf, Position, TargetPoint);
    }
    // This must come before the fields below are read, because it sets the frame geometry from the
    // buffer.
    if (!LocateImageHeight(buf)) {
        return rcNoFrameHeader;
    }
    if (fDUPerMCU == 0) {
        // Blocks per MCU wrapped to 0: the reference raises the division error where it does.
        return ReferenceDecodeScan(buf, Position, TargetPoint);
    }
    const TJpegInitTable& t = fJPEGInitTable;
    const Int64 perMCU = fDUPerMCU;
    const Int64 lumaPerMCU = fYDUPerMCU;
    const Int64 target = PixelToMCUIndex(TargetPoint.Y, TargetPoint.X);
    // Decoding ends at the target's MCU or the frame's last, whichever comes first.
    const Int64 lastMCU = std::min(target, FrameMCUCount() - 1);
    TBlockPlace at;
    Int64 expectedMCUs = 0;
    TFastBitReader reader{buf};
    reader.InitBitReader(Position);
    Integer result = rcOK;

    for (;;) {
        // The blocks of an MCU come luma first. With 4 luma blocks out of 6, places 0 to 3 use the
        // luma tables, 4 and 5 the chroma tables.
        bool luma = at.Place < lumaPerMCU;
        if (reader.PlainBlockStart()) {
            if (at.MCUs > lastMCU) {
                break;
            }
        } else {
            if (at.MCUs > lastMCU || EOIBehind(reader.Exact)) {
                break;
            }
            if (fDRIExist) {
                const Int64 p = FindRestartMarker(reader.Exact);
                if (p >= 0) {
                    // RST0..RST7 stand after intervals 1..8, then again after 9..16, and so on.
                    const Int64 n = reader.Exact.ByteAt(p + 1) - 0xD0;
                    // The marker number only counts modulo 8, so the cycle comes from the last
                    // expected MCU count. With an interval of 10 and 80 MCUs expected at the last
                    // marker, RST0 gives cycle 1 and 10 * (8 + 0 + 1) = 90. A lost marker does no
                    // harm: RST4 after RST2 goes from 30 to 50.
                    const Int64 cycle = Div(expectedMCUs, 8 * Int64{fDRIValue});
                    expectedMCUs = Int64{fDRIValue} * (8 * cycle + n + 1);
                    const Int64 expectedBlocks = perMCU * expectedMCUs;
                    Integer check = rcOK;
                    if (at.Blocks != expectedBlocks) {
                        check = rcRestartOutOfPlace;
                    }
                    // Tested second, so this code replaces rcRestartOutOfPlace when both
                    // conditions hold.
                    if (!luma) {
                        check = rcRestartNotBeforeLuma;
                    }
                    if (check != rcOK) {
                        const Int64 gap = expectedBlocks - at.Blocks;
                        // A drift of up to one MCU either way is mended, a larger one ends the
                        // scan. With 6 blocks per MCU and 540 expected, 535 blocks are moved on to
                        // 540, while 533 stop with the code in check.
                        if (gap > perMCU || -gap > perMCU) {
                            result = check;
                            break;
                        }
                        at = TBlockPlace{expectedBlocks, 0, expectedMCUs};
                        // The flag was computed from the old place. Decoding now resumes at place
                        // 0, so the luma tables are needed.
                        luma = true;
                    }
                    // Reading starts again at the first byte behind the two marker bytes.
                    reader.InitBitReader(p + 2);
                }
            }
        }
        const TBlockResult r = luma ? reader.DecodeBlock(t.LumaDiffLookup, t.LumaLookup)
                                    : reader.DecodeBlock(t.ChromaDiffLookup, t.ChromaLookup);
        // This test comes before the code checks: a block that fails because the data ran out ends
        // the scan normally, and is not reported as a missing code.
        if (r != TBlockResult::Ok && ReadPastEnd(reader.Exact)) {
            break;
        }
        if (r == TBlockResult::DCNotFound) {
            result = luma ? rcLumaDCNotFound : rcChromaDCNotFound;
            break;
        }
        // With restart intervals a missing AC code is tolerated: the block still counts, and the
        // next restart marker can correct the place. A missing DC code ends the scan either way.
        if (r == TBlockResult::ACNotFound && !fDRIExist) {
            result = luma ? rcLumaACNotFound : rcChromaACNotFound;
            break;
        }
        at.Next(perMCU);
    }
    // The position is reported on failure too, so the caller learns where decoding stopped.
    // fBlockCount changes only on success.
    Position = Saturate(reader.Position());
    if (result == rcOK) {
        fBlockCount = Saturate(at.Blocks);
    }
    return result;
}

// Policy for damaged input: as ReferenceCountMCUs.
Integer TPixmend::CountMCUs(std::span<const Byte> Buf, Integer Offset, Integer& MCUAtOffset,
                            Integer& MCUCount) {
    if (fReferenceForms) {
        return ReferenceCountMCUs(Buf, Offset, MCUAtOffset, MCUCount);
    }
    Int64 pos = 0;
    // Supplies the start position, and must run before fDUPerMCU is tested. Any code but rcOK is
    // passed on unchanged.
    if (const Integer started = StartCountMCUs(Buf, MCUAtOffset, MCUCount, pos); started != rcOK) {
        return started;
    }
    if (fDUPerMCU == 0) {
        return ReferenceCountMCUs(Buf, Offset, MCUAtOffset, MCUCount);
    }
    const TJpegInitTable& t = fJPEGInitTable;
    const Int64 perMCU = fDUPerMCU;
    const Int64 lumaPerMCU = fYDUPerMCU;
    const Int64 frameMCUs = FrameMCUCount();
    TBlockPlace at;
    Int64 blockAtOffset = -1;
    TFastBitReader reader{Buf};
    reader.Exact.ShortTailFF = true;
    reader.InitBitReader(pos);

    for (;;) {
        const bool plain = reader.PlainBlockStart();
        if (at.MCUs >= frameMCUs || (!plain && EOIBehind(reader.Exact))) {
            break;
        }
        // Notes the first block that starts at or behind Offset. The test stands before the
        // decoding, so it sees the block's start, and the -1 guard keeps later blocks from
        // replacing it.
        if (blockAtOffset == -1 && reader.Position() >= Offset) {
            blockAtOffset = at.Blocks;
        }
        const bool luma = at.Place < lumaPerMCU;
        // Restart markers are looked for only in front of luma blocks. Unlike DecodeScan, this
        // loop does not compare their number with the block count.
        if (!plain && luma && fDRIExist) {
            reader.SkipRestartMarker();
        }
        const TBlockResult r = luma ? reader.DecodeBlock(t.LumaDiffLookup, t.LumaLookup)
                                    : reader.DecodeBlock(t.ChromaDiffLookup, t.ChromaLookup);
        if (r != TBlockResult::Ok && ReadPastEnd(reader.Exact)) {
            break;
        }
        if (r == TBlockResult::DCNotFound) {
            return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
        }
        // Here a missing AC code fails even with restart intervals. These early returns skip the
        // assignments of both results at the end.
        if (r == TBlockResult::ACNotFound) {
            return luma ? rcLumaACNotFound : rcChromaACNotFound;
        }
        at.Next(perMCU);
    }
    // Only whole MCUs count: 20 blocks at 6 per MCU give 3.
    MCUCount = Saturate(Div(at.Blocks, perMCU));
    // Truncating division: an offset never reached gives 0 (-1 with one block per MCU).
    MCUAtOffset = Saturate(Div(blockAtOffset, perMCU));
    return rcOK;
}

// Decodes one restart interval from Offset and returns where it ended. 0 stands for a missing
// frame header or a block that cannot be decoded.
Integer TPixmend::DecodeRestartInterval(std::span<const Byte> Buf, Integer Offset) {
    if (fReferenceForms) {
        return ReferenceDecodeRestartInterval(Buf, Offset);
    }
    if (!LocateImageHeight(Buf)) {
        return 0;
    }
    if (fDUPerMCU == 0) {
        return ReferenceDecodeRestartInterval(Buf, Offset);
    }
    const TJpegInitTable& t = fJPEGInitTable;
    const Int64 perMCU = fDUPerMCU;
    const Int64 lumaPerMCU = fYDUPerMCU;
    // An interval of 10 MCUs of 6 blocks ends after 60 blocks. An interval of 0 decodes nothing.
    const Int64 intervalBlocks = Int64{fDRIValue} * perMCU;
    TBlockPlace at;
    TFastBitReader reader{Buf};
    reader.InitBitReader(Offset);

    for (;;) {
        const bool plain = reader.PlainBlockStart();
        if (at.Blocks >= intervalBlocks || (!plain && EOIBehind(reader.Exact))) {
            break;
        }
        const bool luma = at.Place < lumaPerMCU;
        if (!plain && luma && fDRIExist) {
            reader.SkipRestartMarker();
        }
        const TBlockResult r = luma ? reader.DecodeBlock(t.LumaDiffLookup, t.LumaLookup)
                                    : reader.DecodeBlock(t.ChromaDiffLookup, t.ChromaLookup);
        if (r != TBlockResult::Ok) {
            // Running out of data still gives the position reached. Only a bad code inside the
            // data gives 0.
            if (ReadPastEnd(reader.Exact)) {
                break;
            }
            return 0;
        }
        at.Next(perMCU);
    }
    // The result is one less than the reader's position, so callers must not take it for the
    // position itself.
    return Saturate(reader.Position() - 1);
}

// Lets callers hold one reader type for both forms: the reference form works directly on the
// reader's Exact member, the other on the lookup tables.
TPixmend::TBlockResult TPixmend::DecodeBlockWith(TFastBitReader& reader, bool isLuma) const {
    if (fReferenceForms) {
        return DecodeBlock(reader.Exact, isLuma);
    }
    const TJpegInitTable& t = fJPEGInitTable;
    return isLuma ? reader.DecodeBlock(t.LumaDiffLookup, t.LumaLookup)
                  : reader.DecodeBlock(t.ChromaDiffLookup, t.ChromaLookup);
}

// Makes the same choice as DecodeBlockWith, but also hands the block's codes back through codes.
TPixmend::TBlockResult TPixmend::ReadBlockCodesWith(TFastBitReader& reader, bool isLuma,
                                                    TBlockCodes& codes) const {
    if (fReferenceForms) {
        return ReadBlockCodes(reader.Exact, isLuma, codes);
    }
    const TJpegInitTable& t = fJPEGInitTable;
    return isLuma ? reader.ReadBlockCodes(t.LumaDiffLookup, t.LumaLookup, codes)
                  : reader.ReadBlockCodes(t.ChromaDiffLookup, t.ChromaLookup, codes);
}

} // namespace pixmend
