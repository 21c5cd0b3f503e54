// Frame geometry, MCU addressing, the scan bit reader and the block-counting Huffman decoders.
#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "jpeg/CodeLookup.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <limits>

namespace pixmend {

namespace {

Integer Saturate(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

} // namespace

// ---- Geometry ----

// T.81 B.2.2: frame header syntax.
// Policy for damaged input:
// 1. A byte other than FF where a marker is due, or a marker code that cannot precede a frame
//    header (D9, DA, FF, 00, 02 to BF), gives false.
// 2. Reaching the end of the buffer, or a frame header whose fields run past it, gives false.
// 3. More than five components, or sampling factors that leave the MCU without width or height,
//    give false.
bool TPixmend::LocateImageHeight(std::span<const Byte> Filebuf) {
    const TByteView buf(Filebuf);
    fHY = fVY = fHCb = fVCb = fHCr = fVCr = 0;
    fComponentId.fill(-1);
    fYDUPerMCU = fCbDUPerMCU = fCrDUPerMCU = fDUPerMCU = 0;
    fWidthMCU = fHeightMCU = 0;
    fMCUPerLine = 1;

    Int64 pos = 0;
    Int64 sof = -1;
    while (pos < buf.Size()) {
        if (buf.At(pos) != 0xFF || !buf.Has(pos + 1)) {
            return false;
        }
        const Byte code = buf.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
        } else if (code == 0xC0) {
            sof = pos;
            break;
        } else if (code == 0xD9 || code == 0xDA || code == 0xFF || code == 0x00 ||
                   (code >= 0x02 && code <= 0xBF)) {
            return false;
        } else {
            if (!buf.Has(pos + 2, 2)) {
                return false;
            }
            pos += 2 + buf.U16BE(pos + 2);
        }
    }
    if (sof < 0 || !buf.Has(sof, 10)) {
        return false;
    }
    fImageHeightOffset = Saturate(sof + 5);
    fImageHeightOriginal = buf.U16BE(sof + 5);
    fImageWidthOffset = Saturate(sof + 7);
    fImageWidthOriginal = buf.U16BE(sof + 7);
    const Integer components = buf.At(sof + 9);
    if (components > 5 || !buf.Has(sof + 10, 3 * Int64{components})) {
        return false;
    }
    // Components are taken in frame-header order, whatever their ids: the first is luminance,
    // the second Cb, the third Cr; further components are passed over.
    const std::array<std::pair<Byte*, Byte*>, 3> factors = {
        {{&fHY, &fVY}, {&fHCb, &fVCb}, {&fHCr, &fVCr}}};
    for (Integer c = 0; c < std::min(components, 3); ++c) {
        const Int64 at = sof + 10 + 3 * Int64{c};
        const auto slot = static_cast<std::size_t>(c);
        fComponentId[slot] = buf.At(at);
        *factors[slot].first = static_cast<Byte>(buf.At(at + 1) >> 4);
        *factors[slot].second = static_cast<Byte>(buf.At(at + 1) & 0x0F);
    }
    fYDUPerMCU = static_cast<Byte>(fHY * fVY);
    fCbDUPerMCU = static_cast<Byte>(fHCb * fVCb);
    fCrDUPerMCU = static_cast<Byte>(fHCr * fVCr);
    // The sum is kept in one byte, as the field is.
    fDUPerMCU = static_cast<Byte>((fYDUPerMCU + fCbDUPerMCU + fCrDUPerMCU) & 0xFF);
    fWidthMCU = static_cast<Byte>(8 * std::max({fHY, fHCb, fHCr}));
    fHeightMCU = static_cast<Byte>(8 * std::max({fVY, fVCb, fVCr}));
    if (fWidthMCU == 0 || fHeightMCU == 0) {
        return false;
    }
    fMCUPerLine = static_cast<Word>((fImageWidthOriginal + fWidthMCU - 1) / fWidthMCU);
    return true;
}

std::size_t TPixmend::ComponentPlace(Byte Id) const {
    const auto* at = std::find(fComponentId.begin(), fComponentId.end(), Integer{Id});
    return at == fComponentId.end() ? 0 : static_cast<std::size_t>(at - fComponentId.begin()) + 1;
}

// A pixel one width past the line's end wraps into the next MCU row, one before its start into
// the previous row. Worked example, 640 wide, MCU 16 x 16, 40 MCUs per line: (Line 0, Pixel
// 640) is pixel 0 of line 16, MCU 40; (Line 16, Pixel -1) is pixel 639 of line 0, MCU 39.
// The result saturates at the Integer range instead of wrapping.
Integer TPixmend::PixelToMCUIndex(Integer Line, Integer Pixel) const {
    Int64 line = Line;
    Int64 pixel = Pixel;
    if (pixel >= fImageWidthOriginal) {
        pixel -= fImageWidthOriginal;
        line += fHeightMCU;
    }
    if (pixel < 0) {
        pixel += fImageWidthOriginal;
        line -= fHeightMCU;
    }
    return Saturate(Div(line, Int64{fHeightMCU}) * fMCUPerLine + Div(pixel, Int64{fWidthMCU}));
}

TPoint TPixmend::MCUIndexToPixel(Integer MCUIndex) const {
    const Int64 perLine = fMCUPerLine;
    return TPoint{Saturate(Mod(Int64{MCUIndex}, perLine) * fWidthMCU),
                  Saturate(Div(Int64{MCUIndex}, perLine) * fHeightMCU)};
}

// ---- Bit reader ----

// Past the end reads FF, before the start 00.
Byte TPixmend::TBitReader::ByteAt(Int64 pos) const {
    if (pos < 0) {
        return 0x00;
    }
    return static_cast<std::size_t>(pos) < Buf.size() ? Buf.data()[pos] : Byte{0xFF};
}

void TPixmend::TBitReader::InitBitReader(Int64 pos) {
    Position = pos;
    BitOffset = 0;
    Window = 0;
    GetBits(16);
}

Int64 TPixmend::TBitReader::NextLoad(Int64 pos) const {
    const auto size = static_cast<Int64>(Buf.size());
    while (pos < size && ByteAt(pos - 1) == 0xFF) {
        ++pos;
    }
    return pos;
}

// Worked example: bytes 12 FF 00 34 from Position 0, BitOffset 0. GetBits(16) loads B1 = 12,
// B2 = FF and B3 = 34 (the 00 follows an FF and is skipped) and takes 12 FF; Position moves to
// the byte after the last byte taken whole, past the skipped 00, to the byte 34.
Word TPixmend::TBitReader::GetBits(Integer n) {
    if (n <= 0) {
        return 0;
    }
    n = std::min(n, 16);
    const auto un = static_cast<Cardinal>(n);
    const auto result = static_cast<Word>(Window >> (16 - un));
    const Cardinal mask = (1u << un) - 1u;
    Cardinal bits = 0;
    const Integer end = BitOffset + n;
    if (end < 8) {
        const Byte b = ByteAt(NextLoad(Position));
        bits = (Cardinal{b} >> static_cast<Cardinal>(8 - end)) & mask;
        BitOffset = end;
    } else {
        const Int64 advance = end / 8;
        Cardinal v = 0xFFFFFFu;
        if (ShortTailFF && Position + 2 >= static_cast<Int64>(Buf.size())) {
            Int64 skipped = 0;
            for (Int64 p = Position - 1; p <= Position + advance - 1; ++p) {
                if (ByteAt(p) == 0xFF) {
                    ++skipped;
                }
            }
            Position += advance + skipped;
        } else {
            const Int64 p1 = NextLoad(Position);
            const Int64 p2 = NextLoad(p1 + 1);
            const Int64 p3 = NextLoad(p2 + 1);
            v = (Cardinal{ByteAt(p1)} << 16) | (Cardinal{ByteAt(p2)} << 8) | ByteAt(p3);
            Position = advance == 1 ? p2 : p3;
        }
        bits = (v >> static_cast<Cardinal>(24 - end)) & mask;
        BitOffset = end % 8;
    }
    Window = static_cast<Word>(((Cardinal{Window} << un) | bits) & 0xFFFFu);
    return result;
}

// ---- Block decoding ----

Int64 TPixmend::FrameMCUCount() const {
    if (fImageHeightOriginal <= 0 || fHeightMCU == 0 || fMCUPerLine == 0) {
        return std::numeric_limits<Int64>::max();
    }
    return Div(Int64{fImageHeightOriginal} + fHeightMCU - 1, Int64{fHeightMCU}) * fMCUPerLine;
}

bool TPixmend::IsLumaBlock(Int64 blocks) const {
    return Mod(blocks, Int64{fDUPerMCU}) < fYDUPerMCU;
}

// The reader loads every byte whose byte before is not FF, so the window's 16 bits end BitOffset
// bits into the next byte to load and start as far into the second loaded byte before it.
Int64 TPixmend::WindowStart(const TBitReader& reader) {
    // A run of FF bytes longer than this behind the reader is not walked back over.
    constexpr Int64 kMaxWalk = 64;
    const Int64 stop = reader.Position - kMaxWalk;
    Int64 q = reader.Position;
    for (int i = 0; i < 2; ++i) {
        do {
            --q;
        } while (q > stop && q < static_cast<Int64>(reader.Buf.size()) &&
                 reader.ByteAt(q - 1) == 0xFF);
    }
    return q;
}

// T.81 B.1.1.2: FF fill bytes may stand before a marker; in scan data only before one that may
// stand there (TScanFillRuns), whose code is the first byte after them.
Int64 TPixmend::MarkerCodeAfter(std::span<const Byte> buf, Int64 ff) {
    const Int64 code = LastScanFillFF(buf, ff) + 1;
    return code < static_cast<Int64>(buf.size()) && buf[static_cast<std::size_t>(code)] != 0xFF
               ? code
               : -1;
}

// A run of FF bytes that is no fill holds no marker: it is passed over whole.
Int64 TPixmend::FindMarkerBehind(const TBitReader& reader, Int64 from, bool restart, bool end,
                                 Int64& first) {
    for (Int64 p = std::max<Int64>(from, 0); p < reader.Position; ++p) {
        if (reader.ByteAt(p) != 0xFF) {
            continue;
        }
        const Int64 code = MarkerCodeAfter(reader.Buf, p);
        if (code < 0) {
            const Int64 last = EndOfFFRun(reader.Buf, p);
            if (last + 1 >= static_cast<Int64>(reader.Buf.size())) {
                return -1;
            }
            p = last + 1;
            continue;
        }
        const Byte c = reader.ByteAt(code);
        if ((end && c == 0xD9) || (restart && IsRestartCode(c))) {
            first = p;
            return code;
        }
        p = code;
    }
    return -1;
}

Int64 TPixmend::FindRestartMarker(const TBitReader& reader) {
    Int64 first = -1;
    const Int64 code = FindMarkerBehind(reader, WindowStart(reader), true, false, first);
    return code < 0 ? -1 : code - 1;
}

Int64 TPixmend::DataBitsBefore(const TBitReader& reader, Int64 at) {
    const Int64 start = WindowStart(reader);
    Int64 bytes = 0;
    for (Int64 q = start; q < at; ++q) {
        bytes += reader.ByteAt(q - 1) == 0xFF && q != start ? 0 : 1;
    }
    return 8 * bytes - reader.BitOffset;
}

// Every Huffman code holds a 0 bit, so a block cannot start in 1 bits alone before the end
// marker: those are the padding of the last byte. A scan cut short, without an end marker, ends
// once the reader has reached the end of the buffer.
bool TPixmend::EOIBehind(const TBitReader& reader) {
    Int64 first = -1;
    if (FindMarkerBehind(reader, WindowStart(reader), false, true, first) < 0) {
        return reader.Position >= static_cast<Int64>(reader.Buf.size());
    }
    return OnlyPaddingBefore(reader, DataBitsBefore(reader, first));
}

bool TPixmend::ReadPastEnd(const TBitReader& reader) {
    const auto size = static_cast<Int64>(reader.Buf.size());
    if (reader.Position < size && !(reader.ShortTailFF && reader.Position + 2 >= size)) {
        return false;
    }
    Int64 first = -1;
    return FindMarkerBehind(reader, WindowStart(reader), false, true, first) < 0;
}

bool TPixmend::OnlyPaddingBefore(const TBitReader& reader, Int64 bitsLeft) {
    if (bitsLeft <= 0) {
        return true;
    }
    if (bitsLeft > 16) {
        return false;
    }
    const auto mask =
        static_cast<Word>((0xFFFFu << static_cast<Cardinal>(16 - bitsLeft)) & 0xFFFFu);
    return (reader.Window & mask) == mask;
}

// The DC code's symbol is the difference's magnitude category (also in tables whose symbols
// have gaps); AC codes are read until end of block or the 63rd coefficient.
TPixmend::TBlockResult TPixmend::DecodeBlock(TBitReader& reader, bool isLuma) const {
    const TJpegInitTable& t = fJPEGInitTable;
    const TCoeffDiffArray& dcTable = isLuma ? t.LumaDiff : t.ChromaDiff;
    const TCoeffArray& acTable = isLuma ? t.Luma : t.Chroma;
    const Integer dcLen = isLuma ? t.LumaDiffLen : t.ChromaDiffLen;
    const Integer acLen = isLuma ? t.LumaLen : t.ChromaLen;

    const Integer dc = LookupCode(dcTable, dcLen, reader.Window);
    if (dc < 0) {
        return TBlockResult::DCNotFound;
    }
    const TCoeffDiff& d = dcTable[static_cast<std::size_t>(dc)];
    reader.GetBits(d.CodeLen);
    reader.GetBits(d.Symbol);

    Integer k = 1;
    while (k <= 63) {
        const Integer ac = LookupCode(acTable, acLen, reader.Window);
        if (ac < 0) {
            return TBlockResult::ACNotFound;
        }
        const TCoeff& e = acTable[static_cast<std::size_t>(ac)];
        reader.GetBits(e.CodeLen);
        if (e.Run == 0 && e.Size == 0) {
            break;
        }
        if (e.Size > 0) {
            reader.GetBits(e.Size);
        }
        k += e.Run + 1;
    }
    return TBlockResult::Ok;
}

// ---- The three decoders ----

// Policy for damaged input:
// 1. No usable frame header: 4100.
// 2. A restart marker more than one MCU of blocks from where the interval puts it: 5001, or
//    5002 when it does not stand before a luminance block; within one MCU the count is set to
//    the expected one and decoding goes on.
// 3. A DC code without a match: 4000 / 4002. An AC code without a match: 4001 / 4003, but with
//    restart intervals the block ends there and decoding goes on.
// 4. The frame's MCU count reached, the EOI marker reached with only padding before it, or,
//    without an EOI, the end of the buffer ends decoding with 0; so does a block whose codes
//    fail once the reader has read past the end of the buffer (the block is not counted).
Integer TPixmend::ReferenceDecodeScan(std::span<const Byte> buf, Integer& Position,
                                      TPoint TargetPoint) {
    if (!LocateImageHeight(buf)) {
        return rcNoFrameHeader;
    }
    Int64 blocks = 0;
    Int64 expectedMCUs = 0;
    TBitReader reader{buf};
    reader.InitBitReader(Position);
    const Int64 target = PixelToMCUIndex(TargetPoint.Y, TargetPoint.X);
    const Int64 frameMCUs = FrameMCUCount();
    const Int64 perMCU = fDUPerMCU;
    Integer result = rcOK;

    while (
        !(Div(blocks, perMCU) > target || Div(blocks, perMCU) >= frameMCUs || EOIBehind(reader))) {
        bool luma = IsLumaBlock(blocks);
        if (fDRIExist) {
            const Int64 p = FindRestartMarker(reader);
            if (p >= 0) {
                // RST0..RST7 stand after intervals 1..8, then again after 9..16, and so on.
                const Int64 n = reader.ByteAt(p + 1) - 0xD0;
                const Int64 cycle = Div(expectedMCUs, 8 * Int64{fDRIValue});
                expectedMCUs = Int64{fDRIValue} * (8 * cycle + n + 1);
                const Int64 expectedBlocks = perMCU * expectedMCUs;
                Integer check = rcOK;
                if (blocks != expectedBlocks) {
                    check = rcRestartOutOfPlace;
                }
                if (!luma) {
                    check = rcRestartNotBeforeLuma;
                }
                if (check != rcOK) {
                    const Int64 gap = expectedBlocks - blocks;
                    if (gap > perMCU || -gap > perMCU) {
                        result = check;
                        break;
                    }
                    blocks = expectedBlocks;
                    luma = true;
                }
                reader.InitBitReader(p + 2);
            }
        }
        const TBlockResult r = DecodeBlock(reader, luma);
        if (r != TBlockResult::Ok && ReadPastEnd(reader)) {
            break;
        }
        if (r == TBlockResult::DCNotFound) {
            result = luma ? rcLumaDCNotFound : rcChromaDCNotFound;
            break;
        }
        if (r == TBlockResult::ACNotFound && !fDRIExist) {
            result = luma ? rcLumaACNotFound : rcChromaACNotFound;
            break;
        }
        ++blocks;
    }
    Position = Saturate(reader.Position);
    if (result == rcOK) {
        fBlockCount = Saturate(blocks);
    }
    return result;
}

// Policy for damaged input:
// 1. End of data before the scan 1003, no FF where a marker is due 1004, EOI before the scan
//    1005 (1003 when it ends the data), a bad marker code 1006, a frame header with another
//    precision than 8 bits 1007 or not three components 1008.
// 2. A marker whose fields run past the end of the data counts as the end of the data (1003).
Integer TPixmend::WalkToScanData(std::span<const Byte> Buf, Int64& pos) {
    const TByteView buf(Buf);
    pos = 0;
    for (;;) {
        if (pos >= buf.Size()) {
            return rcNoScanCounted;
        }
        if (buf.At(pos) != 0xFF) {
            return rcNoScan;
        }
        // T.81 B.1.1.2: FF fill bytes before a marker.
        pos = LastFillFF(Buf, pos);
        if (!buf.Has(pos + 1)) {
            return rcNoScanCounted;
        }
        const Byte code = buf.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9) {
            pos += 2;
            if (pos >= buf.Size()) {
                return rcNoScanCounted;
            }
            return rcEOIBeforeScan;
        }
        if (code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF) {
            return rcInvalidMarker;
        }
        if (!buf.Has(pos + 2, 2)) {
            return rcNoScanCounted;
        }
        const Int64 length = buf.U16BE(pos + 2);
        if (code == 0xC0) {
            if (!buf.Has(pos, 10)) {
                return rcNoScanCounted;
            }
            if (buf.At(pos + 4) != 8) {
                return rcNot8Bit;
            }
            if (buf.At(pos + 9) != 3) {
                return rcNot3Components;
            }
        } else if (code == 0xDD) {
            if (!buf.Has(pos + 4, 2)) {
                return rcNoScanCounted;
            }
            const Word interval = buf.U16BE(pos + 4);
            if (interval != 0) {
                fDRIExist = true;
                fDRIValue = interval;
            }
        }
        pos += 2 + length;
        if (code == 0xDA) {
            return rcOK;
        }
    }
}

Integer TPixmend::StartCountMCUs(std::span<const Byte> Buf, Integer& MCUAtOffset, Integer& MCUCount,
                                 Int64& pos) {
    MCUAtOffset = 0;
    MCUCount = 0;
    fDRIExist = false;
    fBlockCount = 0;
    pos = 0;
    if (const Integer walked = WalkToScanData(Buf, pos); walked != rcOK) {
        return walked;
    }
    return LocateImageHeight(Buf) ? rcOK : rcNoFrameHeader;
}

// Policy for damaged input:
// 1. The marker walk's failure codes (WalkToScanData).
// 2. The decoding: no usable frame header 4100, a code without a match 4000 to 4003. The end
//    of the buffer ends it with 0 as in ReferenceDecodeScan.
Integer TPixmend::ReferenceCountMCUs(std::span<const Byte> Buf, Integer Offset,
                                     Integer& MCUAtOffset, Integer& MCUCount) {
    Int64 pos = 0;
    if (const Integer started = StartCountMCUs(Buf, MCUAtOffset, MCUCount, pos); started != rcOK) {
        return started;
    }
    Int64 blocks = 0;
    Int64 blockAtOffset = -1;
    TBitReader reader{Buf};
    reader.ShortTailFF = true;
    reader.InitBitReader(pos);
    const Int64 frameMCUs = FrameMCUCount();
    while (!(Div(blocks, Int64{fDUPerMCU}) >= frameMCUs || EOIBehind(reader))) {
        if (blockAtOffset == -1 && reader.Position >= Offset) {
            blockAtOffset = blocks;
        }
        const bool luma = IsLumaBlock(blocks);
        if (luma && fDRIExist) {
            const Int64 p = FindRestartMarker(reader);
            if (p >= 0) {
                reader.InitBitReader(p + 2);
            }
        }
        const TBlockResult r = DecodeBlock(reader, luma);
        if (r != TBlockResult::Ok && ReadPastEnd(reader)) {
            break;
        }
        if (r == TBlockResult::DCNotFound) {
            return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
        }
        if (r == TBlockResult::ACNotFound) {
            return luma ? rcLumaACNotFound : rcChromaACNotFound;
        }
        ++blocks;
    }
    const Int64 perMCU = fDUPerMCU;
    MCUCount = Saturate(Div(blocks, perMCU));
    // Truncating division: an offset never reached gives 0 (-1 with one block per MCU).
    MCUAtOffset = Saturate(Div(blockAtOffset, perMCU));
    return rcOK;
}

Integer TPixmend::ReferenceDecodeRestartInterval(std::span<const Byte> Buf, Integer Offset) {
    if (!LocateImageHeight(Buf)) {
        return 0;
    }
    Int64 blocks = 0;
    TBitReader reader{Buf};
    reader.InitBitReader(Offset);
    const Int64 intervalBlocks = Int64{fDRIValue} * fDUPerMCU;
    while (!(blocks >= intervalBlocks || EOIBehind(reader))) {
        const bool luma = IsLumaBlock(blocks);
        if (luma && fDRIExist) {
            const Int64 p = FindRestartMarker(reader);
            if (p >= 0) {
                reader.InitBitReader(p + 2);
            }
        }
        if (DecodeBlock(reader, luma) != TBlockResult::Ok) {
            if (ReadPastEnd(reader)) {
                break;
            }
            return 0;
        }
        ++blocks;
    }
    return Saturate(reader.Position - 1);
}

} // namespace pixmend
