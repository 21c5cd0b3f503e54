// Realignment after a sector cut: the filler entry, its reference point and the block energies.
#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "jpeg/CodeLookup.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/StandardTables.h"

#include <algorithm>
#include <exception>
#include <limits>

namespace pixmend {

namespace {

constexpr Int64 kSectorSize = 512;
// The fewest bits one block can take: a DC code and an end-of-block code of one bit each.
constexpr Int64 kMinBitsPerBlock = 2;

Integer Saturate(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

Int64 Abs64(Int64 v) {
    return v < 0 ? -v : v;
}

// T.81 F.2.2.1 (EXTEND): n magnitude bits holding v stand for v when v >= 2^(n-1), else for
// v - 2^n + 1; no bits stand for 0.
Integer Extend(Cardinal bits, Integer n) {
    if (n <= 0) {
        return 0;
    }
    const auto v = static_cast<Integer>(bits);
    if (v >= (Integer{1} << (n - 1))) {
        return v;
    }
    return v - (Integer{1} << n) + 1;
}

} // namespace

// ---- Tables of a buffer's own header ----

// T.81 B.2.4.2 / B.2.4.1: the DHT and DQT segments in front of the first scan.
// Policy for damaged input:
// 1. The walk starts from the standard code tables and flat quantisation tables, as a new file
//    does, and ends at the first byte that is not a marker, at EOI, at the scan header, at an
//    invalid marker code or at a length field past the data.
// 2. A DHT segment that fails the segment check gives the standard code tables, as in the
//    marker walk.
TPixmend::THeaderTables::THeaderTables(TPixmend& engine, std::span<const Byte> buf)
    : fEngine(engine), fSaved(engine.fJPEGInitTable) {
    TJpegInitTable& t = engine.fJPEGInitTable;
    const std::span<const Byte> standard(kStandardDHTSegment);
    const auto loadStandard = [&t, standard] {
        t.InitHuffDiff(standard, 2);
        t.InitHuff(standard, 31);
        t.InitHuffDiff(standard, 210);
        t.InitHuff(standard, 239);
    };
    loadStandard();
    for (auto& table : t.QuantizationTable) {
        table.fill(1);
    }
    const TByteView view(buf);
    const Int64 size = view.Size();
    Int64 pos = 0;
    while (view.Has(pos, 2) && view.At(pos) == 0xFF) {
        const Byte code = view.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA || code == 0x00 || (code >= 0x02 && code <= 0xBF) ||
            code == 0xFF || !view.Has(pos + 2, 2) || pos > std::numeric_limits<Integer>::max()) {
            break;
        }
        const Int64 next = pos + 2 + view.U16BE(pos + 2);
        if (code == 0xC4) {
            if (engine.CheckDHT(buf, static_cast<Integer>(pos))) {
                for (Int64 p = pos + 4; p < next && p < size;) {
                    const auto at = static_cast<Integer>(p);
                    const Integer used =
                        (view.At(p) >> 4) == 0 ? t.InitHuffDiff(buf, at) : t.InitHuff(buf, at);
                    p += Int64{std::max<Integer>(used, 0)} + 1;
                }
            } else {
                loadStandard();
            }
        } else if (code == 0xDB) {
            t.InitQuantizeTable(buf, static_cast<Integer>(pos + 2));
        }
        pos = next;
    }
}

TPixmend::THeaderTables::~THeaderTables() {
    fEngine.fJPEGInitTable = fSaved;
}

// ---- Block codes ----

TPixmend::TBlockResult TPixmend::ReadBlockCodes(TBitReader& reader, bool isLuma,
                                                TBlockCodes& codes) const {
    const TJpegInitTable& t = fJPEGInitTable;
    const TCoeffDiffArray& dcTable = isLuma ? t.LumaDiff : t.ChromaDiff;
    const TCoeffArray& acTable = isLuma ? t.Luma : t.Chroma;
    const Integer dcLen = isLuma ? t.LumaDiffLen : t.ChromaDiffLen;
    const Integer acLen = isLuma ? t.LumaLen : t.ChromaLen;

    codes.ACCount = 0;
    codes.Bits = 0;
    codes.DCEntry = LookupCode(dcTable, dcLen, reader.Window);
    if (codes.DCEntry < 0) {
        return TBlockResult::DCNotFound;
    }
    const TCoeffDiff& d = dcTable[static_cast<std::size_t>(codes.DCEntry)];
    reader.GetBits(d.CodeLen);
    codes.DCBits = reader.GetBits(d.Symbol);
    codes.Bits = d.CodeLen + d.Symbol;

    Integer k = 1;
    while (k <= 63) {
        const Integer ac = LookupCode(acTable, acLen, reader.Window);
        if (ac < 0) {
            return TBlockResult::ACNotFound;
        }
        const TCoeff& e = acTable[static_cast<std::size_t>(ac)];
        reader.GetBits(e.CodeLen);
        const auto i = static_cast<std::size_t>(codes.ACCount++);
        codes.ACEntry[i] = ac;
        codes.ACBits[i] = 0;
        codes.Bits += e.CodeLen;
        if (e.Run == 0 && e.Size == 0) {
            break;
        }
        if (e.Size > 0) {
            codes.ACBits[i] = reader.GetBits(e.Size);
            codes.Bits += e.Size;
        }
        k += e.Run + 1;
    }
    return TBlockResult::Ok;
}

// ---- Block energies ----

// State of one reference-point search. MCU ranges are inclusive; an empty range has Last below
// First.
struct TPixmend::TEnergyPass {
    Int64 AboveFirst = 0, AboveLast = -1;
    Int64 BelowFirst = 0, BelowLast = -1;
    Int64 DropFirst = 0, DropLast = -1;
    // AC table selector of the luminance, Cb and Cr components (slots 1 to 3; slot 0 unused).
    std::array<Byte, 4> ACSelector{};
    // Sums of weighted AC energies per MCU column; 64 bits, so garbage blocks cannot wrap them.
    std::vector<Int64> Above, Below;
    std::vector<bool> AboveMeasured, BelowMeasured;
};

// Decodes the scan from Position and adds the energy of every block of a measured MCU to its
// column: (64 - k) x |de-quantised coefficient k| for k = 1 to 63.
// Policy for damaged input:
// 1. A code without a match ends the pass with 4000 to 4003; the energies gathered stay.
// 2. The EOI reached (EOIBehind) or the end of the data ends the pass with 0, and so does the
//    first MCU past both ranges or past the frame (no later block changes an energy), and a
//    code that fails once the reader has read past the end of the data (ReadPastEnd).
// 3. A restart marker before a luminance block restarts the reader; nothing is counted.
Integer TPixmend::DecodeBlockEnergies(std::span<const Byte> Buf, Int64 Position,
                                      TEnergyPass& Pass) {
    TFastBitReader reader{Buf};
    reader.InitBitReader(Position);
    const Int64 perMCU = fDUPerMCU;
    const Int64 lastMCU = std::min(std::max(Pass.AboveLast, Pass.BelowLast), FrameMCUCount() - 1);
    const TJpegInitTable& t = fJPEGInitTable;
    TBlockCodes codes;
    std::array<Integer, 64> coefficients{};

    for (Int64 u = 0;; ++u) {
        if (EOIBehind(reader.Exact)) {
            return rcOK;
        }
        const Int64 mcu = Div(u, perMCU);
        if (mcu > lastMCU) {
            return rcOK;
        }
        const Int64 place = Mod(u, perMCU);
        const bool luma = place < fYDUPerMCU;
        const std::size_t component = luma ? 1 : place < fYDUPerMCU + fCbDUPerMCU ? 2 : 3;
        if (luma && fDRIExist) {
            reader.SkipRestartMarker();
        }
        const TBlockResult r = ReadBlockCodesWith(reader, luma, codes);
        if (r != TBlockResult::Ok && ReadPastEnd(reader.Exact)) {
            return rcOK;
        }
        if (r == TBlockResult::DCNotFound) {
            return luma ? rcLumaDCNotFound : rcChromaDCNotFound;
        }
        if (r == TBlockResult::ACNotFound) {
            return luma ? rcLumaACNotFound : rcChromaACNotFound;
        }

        Int64* slot = nullptr;
        if (mcu >= Pass.AboveFirst && mcu <= Pass.AboveLast) {
            const auto c = static_cast<std::size_t>(mcu - Pass.AboveFirst);
            Pass.AboveMeasured[c] = true;
            slot = &Pass.Above[c];
        } else if (mcu >= Pass.BelowFirst && mcu <= Pass.BelowLast &&
                   !(mcu >= Pass.DropFirst && mcu <= Pass.DropLast)) {
            const auto c = static_cast<std::size_t>(mcu - Pass.BelowFirst);
            Pass.BelowMeasured[c] = true;
            slot = &Pass.Below[c];
        }
        if (slot == nullptr) {
            continue;
        }
        coefficients.fill(0);
        const TCoeffArray& acTable = luma ? t.Luma : t.Chroma;
        Integer k = 1;
        for (Integer i = 0; i < codes.ACCount; ++i) {
            const auto idx = static_cast<std::size_t>(i);
            const TCoeff& e = acTable[static_cast<std::size_t>(codes.ACEntry[idx])];
            if (e.Run == 0 && e.Size == 0) {
                break;
            }
            const Integer at = k + e.Run;
            if (at <= 63) {
                coefficients[static_cast<std::size_t>(at)] = Extend(codes.ACBits[idx], e.Size);
            }
            k += e.Run + 1;
        }
        // A selector above 3 de-quantises with table (selector and 3), as the DQT reader files
        // such tables.
        t.DeQuantize(coefficients, Pass.ACSelector[component]);
        for (std::size_t i = 1; i < 64; ++i) {
            *slot += static_cast<Int64>(64 - i) * Abs64(coefficients[i]);
        }
    }
}

// ---- Reference point ----

TPoint TPixmend::DeduceRefPoint(const TMemoryStream& InStream, TPoint StartPoint,
                                Integer LineToMove, Integer PixelToMove, bool IsMoveForward) {
    return DeduceRefPointIn(InStream.Bytes(), StartPoint, LineToMove, PixelToMove, IsMoveForward);
}

TPoint TPixmend::DeduceRefPointIn(std::span<const Byte> bytes, TPoint StartPoint,
                                  Integer LineToMove, Integer PixelToMove, bool IsMoveForward) {
    fDRIExist = false;
    const THeaderTables tables(*this, bytes);
    if (!LocateImageHeight(bytes)) {
        return StartPoint;
    }
    const Int64 M = fMCUPerLine;
    // A frame without width has no MCU columns to choose from.
    if (M == 0) {
        return StartPoint;
    }
    const Int64 S = PixelToMCUIndex(StartPoint.Y, StartPoint.X);
    Int64 D = Int64{PixelToMCUIndex(Saturate(StartPoint.Y + Abs64(LineToMove)),
                                    Saturate(StartPoint.X + Abs64(PixelToMove)))} -
              S;
    TEnergyPass pass;
    if (IsMoveForward) {
        pass.AboveFirst = S - M + Mod(D, M);
        pass.BelowFirst = S;
    } else {
        pass.DropFirst = S;
        pass.DropLast = S + D - 1;
        D = -D;
        pass.AboveFirst = S - M;
        pass.BelowFirst = S + Mod(-D, M);
    }
    pass.AboveLast = S - 1;
    pass.BelowLast = pass.BelowFirst + M - 1;
    const auto slots = static_cast<std::size_t>(M);
    pass.Above.assign(slots, 0);
    pass.Below.assign(slots, 0);
    pass.AboveMeasured.assign(slots, false);
    pass.BelowMeasured.assign(slots, false);

    // Marker walk to the first scan. Policy for damaged input:
    // 1. A byte other than FF where a marker is due, EOI, an invalid marker code, or a frame
    //    header that is not 8-bit or not three components ends the walk.
    // 2. An exception anywhere ends the walk; the choice uses the energies gathered so far.
    const TByteView buf(bytes);
    try {
        Int64 pos = 0;
        while (pos < buf.Size()) {
            if (buf.At(pos) != 0xFF) {
                break;
            }
            const Byte code = buf.At(pos + 1);
            if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
                pos += 2;
                continue;
            }
            if (code == 0xD9 || code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF) {
                break;
            }
            if (code == 0xC0 && (buf.At(pos + 4) != 8 || buf.At(pos + 9) != 3)) {
                break;
            }
            if (code == 0xDD) {
                const Word interval = buf.U16BE(pos + 4);
                if (interval != 0) {
                    fDRIExist = true;
                    fDRIValue = interval;
                }
            }
            if (code == 0xDA) {
                pass.ACSelector = {};
                const Integer count = buf.At(pos + 4);
                if (count >= 1 && count <= 3) {
                    for (Integer i = 0; i < count; ++i) {
                        const Byte id = buf.At(pos + 5 + 2 * Int64{i});
                        const Byte selector = buf.At(pos + 6 + 2 * Int64{i});
                        const std::size_t place = ComponentPlace(id);
                        if (place > 0) {
                            pass.ACSelector[place] = static_cast<Byte>(selector & 0x0F);
                        }
                    }
                }
                pos += 2 + buf.U16BE(pos + 2);
                // An undecodable code leaves the rest unmeasured; the choice below copes.
                DecodeBlockEnergies(bytes, pos, pass);
                break;
            }
            pos += 2 + buf.U16BE(pos + 2);
        }
    } catch (const std::exception&) {
        // The walk ends here; what was measured stays.
    }

    // The column whose two MCUs are the smoothest and most alike; the lower one on equal
    // scores. Column 0, the MCU at the cut, is never taken.
    Int64 column = 0;
    Int64 bestScore = 0;
    for (std::size_t c = 1; c < slots; ++c) {
        if (!pass.AboveMeasured[c] || !pass.BelowMeasured[c]) {
            continue;
        }
        const Int64 score = Div(pass.Above[c] + pass.Below[c], Int64{fDUPerMCU}) +
                            Abs64(pass.Above[c] - pass.Below[c]);
        if (column == 0 || score < bestScore) {
            column = static_cast<Int64>(c);
            bestScore = score;
        }
    }
    Int64 reference = S + column;
    if (!IsMoveForward) {
        reference += Mod(-D, M);
    }
    return MCUIndexToPixel(Saturate(reference));
}

// ---- The realignment entry ----

// In a scan with restart intervals the interval that joins the data on both sides of a cut may
// hold codes that match nothing; a decoder drops that one interval and goes on at the next
// marker. The cut then takes the intervals that the frame has and the data no longer holds
// (the markers count the intervals held), and the MCU at the cut is the count of MCUs that
// decode in front of it. False without restart intervals, without a frame height (the
// intervals the frame has are then unknown), when the data in front of the cut does not
// decode, or when no whole interval is missing.
bool TPixmend::MissingByRestartMarkers(std::span<const Byte> InBuf, Int64 Offset, Integer& CutMCU,
                                       Int64& Missing) {
    Int64 scanStart = 0;
    Integer atOffset = 0;
    Integer total = 0;
    if (StartCountMCUs(InBuf, atOffset, total, scanStart) != rcOK || !fDRIExist || fDRIValue == 0 ||
        Offset <= scanStart || Offset > static_cast<Int64>(InBuf.size())) {
        return false;
    }
    const Int64 frameMCUs = FrameMCUCount();
    if (frameMCUs == std::numeric_limits<Int64>::max()) {
        return false;
    }
    const Int64 dri = fDRIValue;
    const Int64 intervals = Div(frameMCUs - 1, dri) + 1;
    const Int64 held = CountRestartMarkers(InBuf, scanStart) + 1;
    Integer before = 0;
    if (CountMCUs(InBuf.first(static_cast<std::size_t>(Offset)), Saturate(Offset), atOffset,
                  before) != rcOK) {
        return false;
    }
    CutMCU = before;
    Missing = (intervals - held) * dri;
    return held < intervals;
}

// Policy for damaged input:
// 1. Nothing is added unless the do-list holds exactly one automatic removal with sectors and
//    no realignment entry, the MCU count succeeds (with restart intervals, or the count by the
//    markers does), the cut MCU is at least 1 and more than two MCUs are missing.
// 2. Nothing is added when more MCUs are missing than the removed sectors could have held
//    (their bits over two bits a block), so a damaged frame height cannot make a huge filler.
// 3. An exception anywhere adds nothing.
void TPixmend::AdjustPictEnd(std::span<const Byte> InBuf, TPoint& AddedFrom, TPoint& AddedTo) {
    AddedFrom = NoPoint;
    AddedTo = NoPoint;
    Integer removals = 0;
    Integer startSector = 0;
    Integer numSector = 0;
    bool hasMove = false;
    const auto entries =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(DoListNum, 0)), DoList.size());
    for (std::size_t i = 0; i < entries; ++i) {
        const TvxPMDoListRec& e = DoList[i];
        if (e.ActionCode == DLRemoveSectorAuto && e.StartSector > 0 && e.NumSector > 0) {
            if (removals == 0) {
                startSector = e.StartSector;
                numSector = e.NumSector;
            }
            ++removals;
        }
        if (e.ActionCode == DLMoveAndAlign) {
            hasMove = true;
        }
    }
    if (removals != 1 || hasMove) {
        return;
    }

    try {
        TPoint start;
        TPoint move;
        {
            const THeaderTables tables(*this, InBuf);
            Integer cutMCU = 0;
            Integer decoded = 0;
            const Int64 offset = (Int64{startSector} - 1) * kSectorSize;
            const Integer counted = CountMCUs(InBuf, Saturate(offset), cutMCU, decoded);
            const Int64 rows = Div(Int64{fImageHeightOriginal} + fHeightMCU - 1, Int64{fHeightMCU});
            const Int64 expected = rows * fMCUPerLine;
            Int64 missing = expected - decoded;
            if (counted != rcOK && !MissingByRestartMarkers(InBuf, offset, cutMCU, missing)) {
                return;
            }
            if (cutMCU < 1 || missing <= 2) {
                return;
            }
            const Int64 capacity =
                Div(Int64{numSector} * kSectorSize * 8, kMinBitsPerBlock * fDUPerMCU);
            if (missing > capacity) {
                return;
            }
            start = MCUIndexToPixel(cutMCU);
            move = MCUIndexToPixel(Saturate(missing));
        }

        const TPoint reference = DeduceRefPointIn(InBuf, start, move.Y, move.X, true);

        TvxPMDoListRec rec;
        rec.ActionCode = DLMoveAndAlign;
        rec.MAStartLine = start.Y;
        rec.MAStartPixel = start.X;
        rec.MALineToMove = move.Y;
        rec.MAPixelToMove = move.X;
        rec.MAReferenceLine = reference.Y;
        rec.MAReferencePixel = reference.X;
        rec.MAIsMoveForward = true;
        rec.MADeduceYCbCr = true;
        rec.MAYDC = rec.MACbDC = rec.MACrDC = 0;

        // The range ends at the bottom-right pixel of the MCU after the last filler; the wrap
        // goes by the image width in pixels. Worked example, 640 x 480 in 16 x 16 MCUs: a cut at
        // (624, 32) with two missing MCUs ends at (624 + 32 + 15 - 640, 32 + 15 + 16) = (31, 63).
        Int64 toX = Int64{start.X} + move.X + fWidthMCU - 1;
        Int64 toY = Int64{start.Y} + move.Y + fHeightMCU - 1;
        if (toX >= fImageWidthOriginal) {
            toX -= fImageWidthOriginal;
            toY += fHeightMCU;
        }
        AppendDoListRec(rec);
        AddedFrom = start;
        AddedTo = TPoint{Saturate(toX), Saturate(toY)};
    } catch (const std::exception&) {
        // The realignment adds nothing.
    }
}

} // namespace pixmend
