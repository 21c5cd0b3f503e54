// Scan re-encoding with moved blocks: filler MCUs, dropped MCUs and re-coded DC differences.
#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

namespace pixmend {

namespace {

Integer Saturate(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

// T.81 F.2.2.1 (EXTEND), the inverse of MagnitudeCategory.
Int64 Extend(Cardinal bits, Integer n) {
    if (n <= 0) {
        return 0;
    }
    const Int64 v = bits;
    if (v >= (Int64{1} << (n - 1))) {
        return v;
    }
    return v - (Int64{1} << n) + 1;
}

// T.81 F.1.2.1: the magnitude category of v, the position of the highest set bit of |v|.
Integer MagnitudeCategory(Int64 v) {
    Int64 m = v < 0 ? -v : v;
    Integer c = 0;
    while (m != 0) {
        ++c;
        m >>= 1;
    }
    return c;
}

// The extra bits of v in category c: v when v >= 0, else (2^c - 1) + v.
Cardinal ExtraBits(Int64 v, Integer c) {
    return static_cast<Cardinal>(v >= 0 ? v : ((Int64{1} << c) - 1) + v);
}

// The value nearest to v that category c can hold: 0 for c = 0, else a magnitude from 2^(c-1)
// to 2^c - 1 with the sign of v.
Int64 NearestInCategory(Int64 v, Integer c) {
    if (c == 0) {
        return 0;
    }
    const Int64 magnitude =
        std::clamp<Int64>(v < 0 ? -v : v, Int64{1} << (c - 1), (Int64{1} << c) - 1);
    return v < 0 ? -magnitude : magnitude;
}

} // namespace

// ---- Bit writer ----

// Output side of one re-encoding: bytes written so far and the byte being filled, high bit
// first.
struct TPixmend::TScanBitWriter {
    std::span<const Byte> In;
    std::vector<Byte> Out;
    Cardinal Accumulator = 0;
    Integer FreeBits = 8;

    void PutByte(Byte b) { Out.push_back(b); }

    // Bytes of the input from `from`; a run past the input's end is copied as far as it goes.
    void CopyBytes(Int64 from, Int64 count) {
        const auto size = static_cast<Int64>(In.size());
        if (count <= 0 || from < 0 || from >= size) {
            return;
        }
        const Int64 n = std::min(count, size - from);
        const auto first = In.begin() + static_cast<std::ptrdiff_t>(from);
        Out.insert(Out.end(), first, first + static_cast<std::ptrdiff_t>(n));
    }

    // The n low bits of code (n from 0 to 16), most significant first; every FF byte completed
    // here is followed by a stuffed 00.
    void PutBits(Cardinal code, Integer n) {
        while (n > 0) {
            const Integer take = std::min(n, FreeBits);
            const auto shift = static_cast<Cardinal>(n - take);
            const Cardinal bits = (code >> shift) & ((1u << static_cast<Cardinal>(take)) - 1u);
            Accumulator = (Accumulator << static_cast<Cardinal>(take)) | bits;
            FreeBits -= take;
            n -= take;
            if (FreeBits == 0) {
                Flush();
            }
        }
    }

    // Fills the free low bits of a partly filled byte with 1 bits and writes it.
    void PadLastByte() {
        if (FreeBits < 8) {
            PutBits((1u << static_cast<Cardinal>(FreeBits)) - 1u, FreeBits);
        }
    }

private:
    void Flush() {
        const auto b = static_cast<Byte>(Accumulator & 0xFF);
        Out.push_back(b);
        if (b == 0xFF) {
            Out.push_back(0x00);
        }
        Accumulator = 0;
        FreeBits = 8;
    }
};

// The arguments of one move, in pixels.
struct TPixmend::TMovePlan {
    Integer StartLine = 0, StartPixel = 0;
    Integer LineToMove = 0, PixelToMove = 0;
    Integer ReferenceLine = 0, ReferencePixel = 0;
    bool DeduceYCbCr = false;
};

// ---- Scan coder ----

namespace {

// Writing side of the code tables of one component class (luminance or chrominance).
struct TComponentCoder {
    const TCoeffDiffArray* DC = nullptr;
    Integer DCLen = 0;
    const TCoeffArray* AC = nullptr;
    Integer ACLen = 0;
    std::array<Integer, 16> EntryOfCategory{}; // DC entry coding each category, -1 for none
    Integer EOBEntry = -1;                     // AC entry of symbol 00, -1 for none

    TComponentCoder(const TCoeffDiffArray& dc, Integer dcLen, const TCoeffArray& ac, Integer acLen)
        : DC(&dc), DCLen(std::clamp<Integer>(dcLen, 0, 16)), AC(&ac),
          ACLen(std::clamp<Integer>(acLen, 0, 256)) {
        EntryOfCategory.fill(-1);
        for (Integer i = 0; i < DCLen; ++i) {
            const TCoeffDiff& e = dc[static_cast<std::size_t>(i)];
            if (e.CodeLen > 0 && e.Symbol < 16) {
                EntryOfCategory[e.Symbol] = i;
            }
        }
        for (Integer i = 0; i < ACLen && EOBEntry < 0; ++i) {
            const TCoeff& e = ac[static_cast<std::size_t>(i)];
            if (e.CodeLen > 0 && e.Run == 0 && e.Size == 0) {
                EOBEntry = i;
            }
        }
    }
};

} // namespace

// Re-encodes the scan from Position; Position receives the reader's position where it ended.
// Policy for damaged input:
// 1. No usable frame header: 4100. A code without a match: 4000 to 4003 at once.
// 2. A pass ends before a block where the reader has passed FF D9 or the end of the data and
//    the next block does not lie wholly before it (or the frame's blocks are all read).
// 3. A restart marker that the reader has passed restarts it before any block that does not
//    lie wholly before the marker, and is copied; a block count out of step with the MCUs
//    (damaged data) moves on to the next MCU there, since a marker always starts one.
// 4. An offset whose source or reference block is never decoded (the MCU above the reference
//    lies before the first MCU, or the scan ends first) stays 0.
// 5. A re-coded DC difference whose category the DC table cannot code is clamped to the
//    nearest value a coded category holds (with the standard tables: category 12 becomes 11,
//    +-2047), so the scan stays decodable.
// 6. Filler blocks need the end-of-block code: an AC table without it fails with its AC code
//    (4001 luminance, 4003 chrominance) when fillers are due.
// 7. A forward move in a scan with restart intervals keeps every interval at the restart
//    interval's MCU count (T.81 F.1.2.3): the MCUs from S on (data behind the cut, out of step
//    with its MCUs) are dropped up to the first marker behind which a whole interval or the end
//    of the scan follows; filler MCUs complete the interval and stand as whole intervals up to
//    the interval that the markers from that one to the end of the scan count it as, when its
//    number agrees, else up to the interval boundary nearest to where the move puts the data
//    behind that marker; every marker is written with the next number in sequence. No DC difference
//    is re-coded, since each interval starts its prediction afresh. A code that matches nothing
//    in the dropped data (where the cut joins two intervals) moves on to the next marker, and
//    ends pass 1 there. A marker met at S inside an interval (a cut that joined an FF in front
//    of it to a data byte behind it) closes no interval: it starts the dropped data.
Integer TPixmend::ReencodeScan(std::span<const Byte> Buf, Int64& Position, TScanBitWriter& Writer,
                               const TMovePlan& Plan, SmallInt& YDC, SmallInt& CbDC,
                               SmallInt& CrDC) {
    if (!LocateImageHeight(Buf)) {
        return rcNoFrameHeader;
    }
    const auto size = static_cast<Int64>(Buf.size());
    const Int64 perMCU = fDUPerMCU;
    const Int64 M = fMCUPerLine;
    const Int64 S = PixelToMCUIndex(Plan.StartLine, Plan.StartPixel);
    const Int64 D = Int64{PixelToMCUIndex(Saturate(Int64{Plan.StartLine} + Plan.LineToMove),
                                          Saturate(Int64{Plan.StartPixel} + Plan.PixelToMove))} -
                    S;
    const bool forward = D >= 0;
    // Dropped MCUs: S to S + |D| - 1 when moving backward, none when moving forward.
    const Int64 dropFirst = S;
    const Int64 dropLast = forward ? S - 1 : S - D - 1;
    const auto dropped = [&](Int64 mcu) { return mcu >= dropFirst && mcu <= dropLast; };
    Int64 R = PixelToMCUIndex(Plan.ReferenceLine, Plan.ReferencePixel);
    if (R == S) {
        R = S + 1;
    }
    // The DC differences are re-coded in the first kept MCU after S: MCU S + 1, or, in a
    // backward move of two or more MCUs (which drops S + 1 too), the MCU after the dropped ones.
    const Int64 markMCU = std::max(S + 1, dropLast + 1);
    const Int64 frameBlocks =
        Div(Int64{fImageHeightOriginal} + fHeightMCU - 1, Int64{fHeightMCU}) * M * perMCU;

    const TJpegInitTable& t = fJPEGInitTable;
    const TComponentCoder lumaCoder(t.LumaDiff, t.LumaDiffLen, t.Luma, t.LumaLen);
    const TComponentCoder chromaCoder(t.ChromaDiff, t.ChromaDiffLen, t.Chroma, t.ChromaLen);
    // First place in the MCU of Y, Cb and Cr.
    const std::array<Int64, 3> firstPlace = {0, fYDUPerMCU, Int64{fYDUPerMCU} + fCbDUPerMCU};
    const auto componentOf = [&](Int64 place) -> std::size_t {
        return place < fYDUPerMCU ? 0 : place < firstPlace[2] ? 1 : 2;
    };
    const auto failure = [](TBlockResult r, bool luma) {
        if (r == TBlockResult::DCNotFound) {
            return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
        }
        return luma ? rcLumaACNotFound : rcChromaACNotFound;
    };

    // The reader over the scan, with the bits read since it was last started at Origin. It
    // looks 16 bits ahead, so a restart marker or the end can lie behind it while the last
    // blocks before them (8 bits or fewer) are still unread.
    struct TCursor {
        TFastBitReader Reader;
        Int64 Origin = 0;
        Int64 Consumed = 0;

        void Start(Int64 pos) {
            Reader.InitBitReader(pos);
            Origin = pos;
            Consumed = 0;
        }
        // Unread data bits before the byte at `end` (the byte after each data FF is skipped).
        [[nodiscard]] Int64 BitsBefore(Int64 end) const {
            Int64 dataBits = 0;
            bool afterFF = false;
            for (Int64 i = Origin; i < end; ++i) {
                if (afterFF) {
                    afterFF = false;
                    continue;
                }
                dataBits += 8;
                afterFF = Reader.Exact.ByteAt(i) == 0xFF;
            }
            return dataBits - Consumed;
        }
    };
    // Reads block u unless the scan ends or a restart marker stands before it. Every Huffman
    // code holds a 0 bit, so 1 bits alone before a marker or the end are padding; a block whose
    // bits would run into a marker or the EOI is not taken (damaged data), and the reader goes
    // on at that marker. `marker` receives the FF just before the marker's code byte (FF fill
    // bytes before a marker are dropped from the output).
    enum class TRead { Block, Restart, End, Failed };
    const auto readBlock = [&](TCursor& cursor, Int64 u, bool luma, TBlockCodes& read,
                               Int64& marker, TBlockResult& failed) {
        TBitReader& reader = cursor.Reader.Exact;
        const Int64 from = std::max(WindowStart(reader), cursor.Origin);
        Int64 endFirst = -1;
        const Int64 endCode = FindMarkerBehind(reader, from, false, true, endFirst);
        const Int64 end = endCode >= 0 ? endFirst : reader.Position >= size ? size : -1;
        Int64 restartFirst = -1;
        const Int64 restartCode =
            fDRIExist ? FindMarkerBehind(reader, from, true, false, restartFirst) : -1;
        marker = restartCode - 1;
        if (restartCode < 0) {
            // At an End, `marker` tells where the EOI stands (-1: the data ended without one).
            marker = endCode >= 0 ? endCode - 1 : -1;
            if (end >= 0 && u >= frameBlocks) {
                return TRead::End;
            }
        }
        const Int64 limit = restartCode >= 0 ? restartFirst : end;
        const TRead atLimit = restartCode >= 0 ? TRead::Restart : TRead::End;
        if (limit >= 0) {
            const Int64 left = cursor.BitsBefore(limit);
            if (left < 16 && OnlyPaddingBefore(reader, left)) {
                return atLimit;
            }
        }
        failed = ReadBlockCodesWith(cursor.Reader, luma, read);
        if (failed != TBlockResult::Ok) {
            // A scan cut short ends where its last block runs past the end of the data.
            return limit >= 0 ? atLimit : ReadPastEnd(reader) ? TRead::End : TRead::Failed;
        }
        // A block whose bits run into the first marker behind it is not taken.
        Int64 crossedFirst = -1;
        const Int64 crossed = FindMarkerBehind(reader, from, fDRIExist, true, crossedFirst);
        if (crossed >= 0 && read.Bits > cursor.BitsBefore(crossedFirst)) {
            marker = crossed - 1;
            return reader.ByteAt(crossed) == 0xD9 ? TRead::End : TRead::Restart;
        }
        cursor.Consumed += read.Bits;
        return TRead::Block;
    };
    // The first block of the MCU after block u when u is not the first of its MCU.
    const auto nextMCUStart = [&](Int64 u) {
        const Int64 place = Mod(u, perMCU);
        return place == 0 ? u : u - place + perMCU;
    };

    std::array<SmallInt*, 3> stored = {&YDC, &CbDC, &CrDC};
    std::array<Int64, 3> offsets = {YDC, CbDC, CrDC};
    TBlockCodes codes;

    // A forward move in a scan with restart intervals (policy 7).
    const bool intervals = fDRIExist && forward && D > 0;
    // Its data from MCU S on is dropped up to a marker: there a code that matches nothing ends
    // only its interval.
    const auto droppedToMarker = [&](Int64 u) { return intervals && u >= S * perMCU; };

    // Pass 1: the DC values of the source MCU A (above R's new place) and of R, as the written
    // stream will hold them.
    if (Plan.DeduceYCbCr) {
        offsets = {0, 0, 0};
        YDC = CbDC = CrDC = 0;
        const Int64 A = R - M + Mod(D, M);
        const Int64 lastBlock = R * perMCU + firstPlace[2];
        std::array<Int64, 3> predictor{};
        std::array<bool, 3> noted{};
        std::array<Int64, 3> notedValue{};
        TCursor cursor{TFastBitReader{Buf}};
        cursor.Start(Position);
        for (Int64 u = 0; u <= lastBlock;) {
            const Int64 place = Mod(u, perMCU);
            const std::size_t c = componentOf(place);
            const bool luma = c == 0;
            Int64 marker = -1;
            TBlockResult failed = TBlockResult::Ok;
            const TRead got = readBlock(cursor, u, luma, codes, marker, failed);
            if (got == TRead::End || (got == TRead::Failed && droppedToMarker(u))) {
                break;
            }
            if (got == TRead::Failed) {
                return failure(failed, luma);
            }
            if (got == TRead::Restart) {
                cursor.Start(marker + 2);
                predictor = {};
                u = nextMCUStart(u);
                continue;
            }
            const Int64 mcu = Div(u, perMCU);
            const TCoeffDiffArray& dc = luma ? t.LumaDiff : t.ChromaDiff;
            const Int64 value =
                Extend(codes.DCBits, dc[static_cast<std::size_t>(codes.DCEntry)].Symbol) +
                predictor[c];
            if (!dropped(mcu)) {
                predictor[c] = value;
            }
            if (place == firstPlace[c]) {
                if (mcu == A) {
                    noted[c] = true;
                    notedValue[c] = value;
                }
                if (mcu == R && noted[c]) {
                    // Kept in 16 bits, as the entry keeps it, so later calls code the same.
                    *stored[c] = static_cast<SmallInt>((value - notedValue[c]) & 0xFFFF);
                    offsets[c] = *stored[c];
                }
            }
            ++u;
        }
    }

    // Writes a DC difference through the component's DC table, clamped where it must be.
    const auto writeDC = [&Writer](const TComponentCoder& coder, Int64 diff) {
        Integer category = MagnitudeCategory(diff);
        Int64 value = diff;
        if (category >= 16 || coder.EntryOfCategory[static_cast<std::size_t>(category)] < 0) {
            Integer best = -1;
            Int64 bestError = 0;
            for (Integer k = 0; k < 16; ++k) {
                if (coder.EntryOfCategory[static_cast<std::size_t>(k)] < 0) {
                    continue;
                }
                const Int64 candidate = NearestInCategory(diff, k);
                const Int64 error = candidate > diff ? candidate - diff : diff - candidate;
                if (best < 0 || error < bestError) {
                    best = k;
                    bestError = error;
                }
            }
            if (best < 0) {
                return false;
            }
            category = best;
            value = NearestInCategory(diff, best);
        }
        const auto entry = coder.EntryOfCategory[static_cast<std::size_t>(category)];
        const TCoeffDiff& e = (*coder.DC)[static_cast<std::size_t>(entry)];
        Writer.PutBits(e.CodeWordRight, e.CodeLen);
        Writer.PutBits(ExtraBits(value, category), category);
        return true;
    };
    // A flat block: DC difference 0 (the value of the block before it), no AC coefficients.
    const auto writeFlatBlock = [&](const TComponentCoder& coder, bool luma) -> Integer {
        if (coder.EOBEntry < 0) {
            return luma ? rcLumaACNotFound : rcChromaACNotFound;
        }
        if (!writeDC(coder, 0)) {
            return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
        }
        const TCoeff& eob = (*coder.AC)[static_cast<std::size_t>(coder.EOBEntry)];
        Writer.PutBits(eob.CodeWordRight, eob.CodeLen);
        return rcOK;
    };

    // Pass 2: copy every code, insert the fillers before MCU S, re-code the marked differences.
    // With restart intervals the fillers stand at the end of the damaged interval instead (see
    // below), and the markers written run in sequence.
    const Int64 dri = fDRIValue;
    const Int64 frameMCUs = Div(frameBlocks, perMCU);
    Int64 writtenMCUs = 0;
    Int64 markersWritten = 0;
    const auto writeMarker = [&]() {
        Writer.PadLastByte();
        Writer.PutByte(0xFF);
        Writer.PutByte(static_cast<Byte>(0xD0 + (markersWritten & 7)));
        ++markersWritten;
    };
    const auto writeFillerMCU = [&]() -> Integer {
        for (Int64 b = 0; b < perMCU; ++b) {
            const bool fillerLuma = b < fYDUPerMCU;
            const Integer r = writeFlatBlock(fillerLuma ? lumaCoder : chromaCoder, fillerLuma);
            if (r != rcOK) {
                return r;
            }
        }
        ++writtenMCUs;
        return rcOK;
    };
    // Filler MCUs up to MCU `end`, each interval boundary among them closed by the next marker.
    const auto fillTo = [&](Int64 end) -> Integer {
        const Int64 first = writtenMCUs;
        while (writtenMCUs < end) {
            if (writtenMCUs != first && Mod(writtenMCUs, dri) == 0) {
                writeMarker();
            }
            const Integer r = writeFillerMCU();
            if (r != rcOK) {
                return r;
            }
        }
        return rcOK;
    };
    // The MCU that the interval behind the restart marker at `at` starts at when counted from
    // the end: the frame's intervals less the markers from `at` to the end of the scan, each of
    // which starts one; -1 unless the marker's number is the one due at that interval.
    const Int64 scanStart = Position;
    // The scan's markers are walked, never kept: a damaged scan may hold millions of them.
    const auto countedFromEnd = [&](Int64 at) -> Int64 {
        if (at < scanStart || NextRestartMarker(Buf, at) != at) {
            return -1;
        }
        const Int64 index = Div(frameMCUs + dri - 1, dri) - CountRestartMarkers(Buf, at);
        if (index < 1) {
            return -1;
        }
        const auto due = static_cast<Byte>(0xD0 + Mod(index - 1, Int64{8}));
        return Buf[static_cast<std::size_t>(at + 1)] == due ? index * dri : -1;
    };
    // The MCU that the first interval behind the damage starts at: where its count from the end
    // puts it (the marker at `at` ending the damage), else the nearest interval boundary to where
    // the move puts it; at the earliest the end of the interval being written. Worked example,
    // 10 intervals of 4 MCUs: the marker D5 followed by 3 more markers starts interval 6 (its
    // number is D0 + 5), MCU 24.
    const auto intervalBehindDamage = [&](Int64 inputMCU, Int64 at) {
        const Int64 earliest = (Div(writtenMCUs, dri) + 1) * dri;
        const Int64 counted = countedFromEnd(at);
        const Int64 target = counted >= 0 ? counted : Div(inputMCU + D + dri / 2, dri) * dri;
        return std::max(earliest, std::min(target, frameMCUs));
    };
    // MCUs of the input from the marker ending at `from` (block firstBlock, an MCU start) to the
    // next marker or the end; -1 where a code matches nothing. `last`: the scan ends there.
    const auto segmentMCUs = [&](Int64 from, Int64 firstBlock, bool& last) -> Int64 {
        TCursor probe{TFastBitReader{Buf}};
        probe.Start(from);
        TBlockCodes probeCodes;
        for (Int64 v = firstBlock;;) {
            Int64 at = -1;
            TBlockResult probeFailed = TBlockResult::Ok;
            const TRead got =
                readBlock(probe, v, componentOf(Mod(v, perMCU)) == 0, probeCodes, at, probeFailed);
            if (got == TRead::Block) {
                ++v;
                continue;
            }
            last = got == TRead::End;
            return got == TRead::Failed ? -1 : Div(nextMCUStart(v) - firstBlock, perMCU);
        }
    };
    // With restart intervals, the MCUs from S on are data out of step with the MCUs behind the
    // cut (a marker written into them by an earlier repair included): they are read and
    // dropped up to the first marker behind which a whole interval, or the end of the scan,
    // follows.
    bool skipping = false;
    std::array<bool, 3> marked{};
    bool fillersDue = forward && D > 0;
    bool marksDue = !intervals;
    TCursor cursor{TFastBitReader{Buf}};
    cursor.Start(Position);
    for (Int64 u = 0;;) {
        const Int64 mcu = Div(u, perMCU);
        const Int64 place = Mod(u, perMCU);
        const std::size_t c = componentOf(place);
        const bool luma = c == 0;
        Int64 marker = -1;
        TBlockResult failed = TBlockResult::Ok;
        TRead got = readBlock(cursor, u, luma, codes, marker, failed);
        if (got == TRead::Failed && droppedToMarker(u) && (fillersDue || skipping)) {
            const Int64 next = NextRestartMarker(Buf, std::max(cursor.Origin, scanStart));
            if (next >= 0) {
                fillersDue = false;
                skipping = true;
                marker = next;
                got = TRead::Restart;
            }
        }
        if (got == TRead::End) {
            if (skipping) {
                // The fillers end where the move puts the end of the data, within the frame.
                const Integer r = fillTo(
                    std::min(intervalBehindDamage(Div(nextMCUStart(u), perMCU), -1), frameMCUs));
                if (r != rcOK) {
                    return r;
                }
            }
            // Behind an EOI the caller finds it at Position - 2 and - 1.
            Position = marker >= 0 ? marker + 2 : cursor.Reader.Position();
            return rcOK;
        }
        if (got == TRead::Failed) {
            return failure(failed, luma);
        }
        if (got == TRead::Restart) {
            cursor.Start(marker + 2);
            u = nextMCUStart(u);
            if (!intervals) {
                Writer.PadLastByte();
                Writer.CopyBytes(marker, 2);
                continue;
            }
            // A marker at MCU S inside an interval starts the dropped data (policy 7).
            if (fillersDue && u >= S * perMCU && Mod(writtenMCUs, dri) != 0) {
                fillersDue = false;
                skipping = true;
            }
            if (skipping) {
                bool last = false;
                if (segmentMCUs(marker + 2, u, last) != dri && !last) {
                    continue;
                }
                skipping = false;
                const Integer r = fillTo(intervalBehindDamage(Div(u, perMCU), marker));
                if (r != rcOK) {
                    return r;
                }
            }
            writeMarker();
            continue;
        }
        if (fillersDue && u >= S * perMCU) {
            fillersDue = false;
            if (intervals) {
                skipping = true;
            } else {
                for (Int64 i = 0; i < D; ++i) {
                    const Integer r = writeFillerMCU();
                    if (r != rcOK) {
                        return r;
                    }
                }
            }
        }
        if (marksDue && u >= markMCU * perMCU) {
            marksDue = false;
            marked = {true, true, true};
        }
        ++u;
        if (dropped(mcu) || skipping) {
            marked[c] = false;
            continue;
        }
        if (place == 0) {
            ++writtenMCUs;
        }
        const TComponentCoder& coder = luma ? lumaCoder : chromaCoder;
        const TCoeffDiff& dc = (*coder.DC)[static_cast<std::size_t>(codes.DCEntry)];
        if (marked[c]) {
            marked[c] = false;
            const Int64 diff = Extend(codes.DCBits, dc.Symbol) - offsets[c];
            if (!writeDC(coder, diff)) {
                return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
            }
        } else {
            Writer.PutBits(dc.CodeWordRight, dc.CodeLen);
            Writer.PutBits(codes.DCBits, dc.Symbol);
        }
        for (Integer i = 0; i < codes.ACCount; ++i) {
            const auto idx = static_cast<std::size_t>(i);
            const TCoeff& e = (*coder.AC)[static_cast<std::size_t>(codes.ACEntry[idx])];
            Writer.PutBits(e.CodeWordRight, e.CodeLen);
            Writer.PutBits(codes.ACBits[idx], e.Size);
        }
    }
}

// T.81 B.2: the file's segments are copied; its first scan is re-encoded.
// Policy for damaged input:
// 1. A byte other than FF where a marker is due: 1000. A marker code 00, 02 to BF or FF: 1006.
//    A frame header that is not 8-bit: 1007; not three components: 1008.
// 2. A marker or segment that runs past the data is copied as far as the data goes, and the
//    walk ends with 0, as it does at the end of the data.
// 3. The scan: codes of ReencodeScan. Any exception: 1998.
// 4. Every failure leaves OutBuf empty; offsets already deduced stay in YDC, CbDC, CrDC.
Integer TPixmend::MoveAndAlignScan(std::span<const Byte> InBuf, Integer InSize, Integer StartLine,
                                   Integer StartPixel, Integer LineToMove, Integer PixelToMove,
                                   Integer ReferenceLine, Integer ReferencePixel, bool DeduceYCbCr,
                                   SmallInt& YDC, SmallInt& CbDC, SmallInt& CrDC,
                                   TvxArrayOfByte& OutBuf) {
    OutBuf.clear();
    fDRIExist = false;
    Integer result = rcOK;
    TScanBitWriter writer;
    try {
        const Int64 size = std::clamp<Int64>(InSize, 0, static_cast<Int64>(InBuf.size()));
        const std::span<const Byte> in = InBuf.first(static_cast<std::size_t>(size));
        writer.In = in;
        writer.Out.reserve(static_cast<std::size_t>(size + size / 2));
        const THeaderTables tables(*this, in);
        const TMovePlan plan{StartLine,     StartPixel,     LineToMove, PixelToMove,
                             ReferenceLine, ReferencePixel, DeduceYCbCr};
        const TByteView buf(in);
        Int64 pos = 0;
        while (pos < size) {
            if (buf.At(pos) != 0xFF) {
                result = rcNoMarker;
                break;
            }
            if (!buf.Has(pos + 1)) {
                writer.CopyBytes(pos, 1);
                break;
            }
            const Byte code = buf.At(pos + 1);
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD9)) {
                writer.CopyBytes(pos, 2);
                pos += 2;
                if (code == 0xD9) {
                    break;
                }
                continue;
            }
            if (code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF) {
                result = rcInvalidMarker;
                break;
            }
            if (!buf.Has(pos + 2, 2) || (code == 0xC0 && !buf.Has(pos, 10))) {
                writer.CopyBytes(pos, size - pos);
                break;
            }
            if (code == 0xC0 && buf.At(pos + 4) != 8) {
                result = rcNot8Bit;
                break;
            }
            if (code == 0xC0 && buf.At(pos + 9) != 3) {
                result = rcNot3Components;
                break;
            }
            if (code == 0xDD && buf.Has(pos + 4, 2)) {
                const Word interval = buf.U16BE(pos + 4);
                if (interval != 0) {
                    fDRIExist = true;
                    fDRIValue = interval;
                }
            }
            const Int64 segment = 2 + Int64{buf.U16BE(pos + 2)};
            writer.CopyBytes(pos, segment);
            pos += segment;
            if (code != 0xDA) {
                continue;
            }
            // Component 1 codes with the luminance tables and 2 and 3 with the chrominance
            // tables, whatever the scan header selects.
            Int64 readPos = pos;
            result = ReencodeScan(in, readPos, writer, plan, YDC, CbDC, CrDC);
            if (result != rcOK) {
                break;
            }
            writer.PadLastByte();
            writer.PutByte(0xFF);
            writer.PutByte(0xD9);
            // The bytes behind the input's EOI follow the new EOI.
            if (readPos < size) {
                if (buf.AtOrFF(readPos - 3) == 0xFF && buf.AtOrFF(readPos - 2) == 0xD9) {
                    writer.CopyBytes(readPos - 1, size - (readPos - 1));
                } else if (buf.AtOrFF(readPos - 2) == 0xFF && buf.AtOrFF(readPos - 1) == 0xD9) {
                    writer.CopyBytes(readPos, size - readPos);
                }
            }
            break;
        }
    } catch (const std::exception&) {
        result = rcEncodeException;
    }
    if (result == rcOK) {
        OutBuf = std::move(writer.Out);
    }
    return result;
}

} // namespace pixmend
