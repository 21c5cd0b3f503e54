// Bitmap analysis: decoding a compiled image into a bitmap, the seam search after a sector cut,
// and the colour actions of the compile step.
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"

#include "jpeg/FlagGuard.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace pixmend {

namespace {

constexpr Int64 kSectorSize = 512;
// Colour offsets up to this size are left alone.
constexpr Integer kColorTolerance = 5;

std::size_t Idx(Int64 v) {
    return static_cast<std::size_t>(v);
}

Integer ToInteger(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

// A column position (band, x) brought into 0 to width - 1: below 0 takes the band before,
// width or more the band after.
struct TColumn {
    Int64 Band = 0;
    Int64 X = 0;
};

TColumn Wrapped(Int64 band, Int64 x, Int64 width) {
    if (x < 0) {
        return {band - 1, x + width};
    }
    if (x >= width) {
        return {band + 1, x - width};
    }
    return {band, x};
}

// Y, Cb and Cr of one pixel by the floating-point formulas, as single-precision values.
struct TYCbCr {
    float Y, Cb, Cr;
};

TYCbCr ToYCbCr(const Byte* bgr) {
    const double b = bgr[0];
    const double g = bgr[1];
    const double r = bgr[2];
    return {static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b),
            static_cast<float>(-0.1687 * r - 0.3313 * g + 0.5 * b + 128.0),
            static_cast<float>(0.5 * r - 0.4187 * g - 0.0813 * b + 128.0)};
}

// Copies column position src to dst, line by line of their bands, until either line leaves the
// bitmap. Both are linear column indices (band x width + x) of the bitmap's bands.
void CopyColumn(TvxBitmap& bitmap, Int64 src, Int64 dst) {
    const Int64 width = bitmap.Width;
    const Int64 srcLine = src / width * 8;
    const Int64 dstLine = dst / width * 8;
    const auto srcX = static_cast<Integer>(src % width);
    const auto dstX = static_cast<Integer>(dst % width);
    for (Int64 j = 0; j < 8; ++j) {
        if (srcLine + j >= bitmap.Height || dstLine + j >= bitmap.Height) {
            return;
        }
        const std::size_t from = bitmap.PixelIndex(srcX, static_cast<Integer>(srcLine + j));
        const std::size_t to = bitmap.PixelIndex(dstX, static_cast<Integer>(dstLine + j));
        std::copy_n(bitmap.Pixels.begin() + static_cast<std::ptrdiff_t>(from), 3,
                    bitmap.Pixels.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

TvxPMDoListRec AlignEntry(TColumn start, TColumn end, TColumn newStart, TColumn newEnd) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLAlignEndPixel;
    rec.StartLine = ToInteger(start.Band);
    rec.StartPixel = ToInteger(start.X);
    rec.EndLine = ToInteger(end.Band);
    rec.EndPixel = ToInteger(end.X);
    rec.NewStartLine = ToInteger(newStart.Band);
    rec.NewStartPixel = ToInteger(newStart.X);
    rec.NewEndLine = ToInteger(newEnd.Band);
    rec.NewEndPixel = ToInteger(newEnd.X);
    return rec;
}

} // namespace

bool IsBitmapEmpty(const TvxBitmap* Bitmap) {
    return Bitmap == nullptr || Bitmap->Width <= 0 || Bitmap->Height <= 0 ||
           Bitmap->Pixels.size() != static_cast<std::size_t>(Bitmap->Width) *
                                        static_cast<std::size_t>(Bitmap->Height) * 3;
}

void TPixmend::DecodeToBitmap(const TMemoryStream& Stream, std::unique_ptr<TvxBitmap>& Bitmap) {
    Bitmap.reset();
    auto picture = DecodeJpegToBitmap(Stream.Bytes());
    if (picture) {
        Bitmap = std::make_unique<TvxBitmap>(std::move(picture->Bitmap));
    }
}

void TPixmend::FillColorPlanes(const TvxBitmap* Bitmap, std::vector<Byte>& Y, std::vector<Byte>& Cb,
                               std::vector<Byte>& Cr, std::vector<Byte>& Intensity) {
    if (IsBitmapEmpty(Bitmap)) {
        return;
    }
    const std::size_t n = Bitmap->Pixels.size() / 3;
    if (Y.size() < n || Cb.size() < n || Cr.size() < n || Intensity.size() < n) {
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Byte* bgr = Bitmap->Pixels.data() + i * 3;
        const TYCbCr c = ToYCbCr(bgr);
        Y[i] = ClampToByte(c.Y);
        Cb[i] = ClampToByte(c.Cb);
        Cr[i] = ClampToByte(c.Cr);
        const auto [lo, hi] = std::minmax({bgr[0], bgr[1], bgr[2]});
        Intensity[i] = static_cast<Byte>((Integer{lo} + Integer{hi}) / 2);
    }
}

// The planes of the decoded image: Y, Cb, Cr, intensity (mean of the smallest and largest
// channel) and the neighbour mean of the intensity, kept as its low 8 bits read signed.
void TPixmend::BuildColorPlanes(const TMemoryStream& Stream) {
    fY.clear();
    fCb.clear();
    fCr.clear();
    fIntensity.clear();
    fIntensityGradient.clear();
    DecodeToBitmap(Stream, fImageBitmap);
    if (IsBitmapEmpty(fImageBitmap.get())) {
        return;
    }
    const std::size_t n = fImageBitmap->Pixels.size() / 3;
    fY.assign(n, 0);
    fCb.assign(n, 0);
    fCr.assign(n, 0);
    fIntensity.assign(n, 0);
    fIntensityGradient.assign(n, 0);
    FillColorPlanes(fImageBitmap.get(), fY, fCb, fCr, fIntensity);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Integer sum = fIntensity[i - 1] / 2 + fIntensity[i + 1] / 2;
        fIntensityGradient[i] = static_cast<ShortInt>(static_cast<Byte>(sum));
    }
}

// Seam test between Position and Position + 1, 8 lines down from Position:
// 1. No seam where the four values d[p - 1] to d[p + 2] do not all lie in the plane.
// 2. On each line, |d[p - 1] - d[p] - d[p + 1] + d[p + 2]| must reach the threshold.
// 3. Position 0 tests nothing and counts as a seam.
bool TPixmend::HasBorderAt(std::span<const ShortInt> Plane, Integer Position, Integer Width,
                           Integer Lines) const {
    const Int64 last = std::min(Int64{Width} * Lines, static_cast<Int64>(Plane.size())) - 1;
    Int64 p = Position;
    if (p < 0 || p + 2 > last) {
        return false;
    }
    for (int line = 0; line < 8; ++line) {
        if (p + 2 > last) {
            return false;
        }
        if (p != 0) {
            const Integer edge =
                Plane[Idx(p - 1)] - Plane[Idx(p)] - Plane[Idx(p + 1)] + Plane[Idx(p + 2)];
            if (std::abs(edge) < fIntensityThreshold) {
                return false;
            }
            p += Width;
        }
    }
    return true;
}

// Colour entry for a run below the seam of band Band: the mean Y, Cb and Cr difference between
// the line above the band and the first line of the next band, when one exceeds 5.
void TPixmend::AddColorCorrection(const TvxBitmap* Bitmap, Integer Band, Integer StartMCLine,
                                  Integer StartMCPixel, Integer EndMCLine, Integer EndMCPixel) {
    if (IsBitmapEmpty(Bitmap) || Band <= 0 || Band >= Bitmap->Height / 8 ||
        Int64{Band} * 8 + 8 >= Bitmap->Height) {
        return;
    }
    std::array<Int64, 3> above{};
    std::array<Int64, 3> below{};
    const auto sumLine = [Bitmap](Integer line, std::array<Int64, 3>& sums) {
        for (Integer x = 0; x < Bitmap->Width; ++x) {
            const auto ycc = RGBToYCbCr(
                std::span<const Byte, 3>(Bitmap->Pixels.data() + Bitmap->PixelIndex(x, line), 3));
            for (std::size_t k = 0; k < 3; ++k) {
                sums[k] += ycc[k];
            }
        }
    };
    sumLine(Band * 8 - 1, above);
    sumLine(Band * 8 + 8, below);
    std::array<SmallInt, 3> offsets{};
    bool visible = false;
    for (std::size_t k = 0; k < 3; ++k) {
        offsets[k] = static_cast<SmallInt>((above[k] - below[k]) / Bitmap->Width);
        visible = visible || std::abs(offsets[k]) > kColorTolerance;
    }
    if (!visible) {
        return;
    }
    TvxPMDoListRec rec;
    rec.ActionCode = DLModifyColor;
    rec.StartMCLine = StartMCLine;
    rec.StartMCPixel = StartMCPixel;
    rec.EndMCLine = EndMCLine;
    rec.EndMCPixel = EndMCPixel;
    rec.YOffset = offsets[0];
    rec.CbOffset = offsets[1];
    rec.CrOffset = offsets[2];
    AppendDoListRec(rec);
}

void TPixmend::AnalyseColor(const TMemoryStream& InStream) {
    AnalyseImage(InStream.Bytes());
}

void TPixmend::AlignBorder(const TMemoryStream& InStream) {
    AnalyseImage(InStream.Bytes());
}

// Seam search in a compiled image that lacks up to two bands of blocks behind a sector cut.
// 1. Automatic removals learn the MCU at their cut (only where the count succeeds).
// 2. Stops without an entry unless the image ends with FF D9, has a frame header, and decodes
//    to fewer blocks than its size needs, but less than two bands fewer.
// 3. The parse here leaves the file's own start handling (Exif tail, rebuilt header) as it is.
// 4. The seam gives an alignment entry that moves the rest of the picture on by the missing
//    blocks, and a colour entry when the colour differs across it.
// 5. The planes are emptied at the end; the bitmap stays.
void TPixmend::AnalyseImage(std::span<const Byte> Data) {
    const TFlagGuard keepStart(fSkipDamagedStart);
    const std::size_t applied = std::min(DoList.size(), Idx(std::max(DoListNum, 0)));
    for (std::size_t i = 0; i < applied; ++i) {
        TvxPMDoListRec& entry = DoList[i];
        const Int64 offset = (Int64{entry.StartSector} - 1) * kSectorSize;
        if (entry.ActionCode == DLRemoveSectorAuto && entry.StartMCU == -1 &&
            entry.StartSector > 1 && entry.NumSector > 0 &&
            offset <= std::numeric_limits<Integer>::max()) {
            Integer mcuAtOffset = 0;
            Integer mcuCount = 0;
            if (CountMCUs(Data, static_cast<Integer>(offset), mcuAtOffset, mcuCount) == rcOK) {
                entry.StartMCU = mcuAtOffset;
            }
        }
    }
    const auto clearPlanes = [this] {
        fY.clear();
        fCb.clear();
        fCr.clear();
        fIntensity.clear();
        fIntensityGradient.clear();
    };
    if (!LocateImageHeight(Data)) {
        clearPlanes();
        return;
    }
    const Int64 h0 = fImageHeightOriginal;
    const Int64 w0 = fImageWidthOriginal;
    const Int64 bands = (h0 + 7) / 8;
    if (w0 <= 0 || h0 <= 0 || fYDUPerMCU == 0) {
        clearPlanes();
        return;
    }
    const Int64 expected = bands * ((w0 + 7) / 8) * fDUPerMCU / fYDUPerMCU;
    const Int64 perBand = expected / bands;
    const std::size_t len = Data.size();
    const auto eoiAt = [&Data](std::size_t pos) {
        return Data[pos] == 0xFF && Data[pos + 1] == 0xD9;
    };
    if (len <= 3 || perBand <= 0 || !(eoiAt(len - 3) || eoiAt(len - 2))) {
        clearPlanes();
        return;
    }
    Integer dataOffset = 0;
    ScanJPEG(Data, kWholeScan, dataOffset);
    const Int64 diff = Int64{fBlockCount} - expected;
    if (!(diff < 0 && -diff < 2 * perBand)) {
        clearPlanes();
        return;
    }
    try {
        BuildColorPlanes(TMemoryStream(std::vector<Byte>(Data.begin(), Data.end())));
    } catch (const std::exception&) {
        clearPlanes();
    }
    if (fIntensityGradient.empty()) {
        clearPlanes();
        return;
    }
    const auto w = static_cast<Integer>(w0);
    const auto h = static_cast<Integer>(h0);
    const auto border = [this, w, h](Int64 position) {
        return position >= 0 && position <= std::numeric_limits<Integer>::max() &&
               HasBorderAt(fIntensityGradient, static_cast<Integer>(position), w, h);
    };

    Int64 firstBand = 0;
    for (Int64 r = 0; r < h0 / 8; ++r) {
        if (!border(r * 8 * w0 + w0 - 2)) {
            firstBand = r;
            break;
        }
    }
    const Int64 missing = -diff;
    const Int64 rowShift = missing / perBand;
    const Int64 xShift = (missing % perBand) * w0 / perBand;
    const Int64 lastBand = (h0 - 1) / 8;
    const Int64 lastX = w0 - 1;
    const Int64 x0 = w0 - xShift;

    Int64 row = firstBand;
    for (Int64 r = firstBand; r <= h0 / 8 - rowShift - 1; ++r) {
        if (border(r * 8 * w0 + x0 - 1)) {
            row = r;
            break;
        }
    }
    Int64 startX = -1;
    if (row > 1) {
        for (Int64 x = x0 + 8; x < w0; x += 8) {
            if (border((row - 1) * 8 * w0 + x - 1)) {
                startX = x;
                --row;
                break;
            }
        }
    }
    if (startX == -1) {
        for (Int64 x = 0; x < x0; x += 8) {
            if (border(row * 8 * w0 + x - 1)) {
                startX = x;
                break;
            }
        }
    }
    if (startX == -1) {
        startX = x0;
    }
    const TvxPMDoListRec rec =
        AlignEntry({row, startX}, {lastBand - rowShift, lastX - xShift},
                   Wrapped(row + rowShift, startX + xShift, w0), {lastBand, lastX});
    AppendDoListRec(rec);
    AddColorCorrection(fImageBitmap.get(), ToInteger(row), rec.NewStartLine, rec.NewStartPixel,
                       ToInteger(lastBand), ToInteger(lastX));
    clearPlanes();
}

// 1. The image is decoded into a bitmap of its own; nothing happens when it does not decode.
// 2. The last alignment entry (or the one before a colour entry that follows it) is replaced
//    when it describes the same run, and the colour entry behind it goes; else the entry is
//    appended.
// 3. A colour entry follows for the run at its new place.
void TPixmend::AdjustPixel(const TMemoryStream& InStream, Integer StartMCULine, Integer StartPixel,
                           Integer EndMCULine, Integer EndPixel, Integer PixelToMove) {
    try {
        std::unique_ptr<TvxBitmap> bitmap;
        DecodeToBitmap(InStream, bitmap);
        if (IsBitmapEmpty(bitmap.get())) {
            return;
        }
        const Int64 w = bitmap->Width;
        const Int64 dB = PixelToMove / w;
        const Int64 dX = PixelToMove % w;
        const Int64 sl = StartMCULine;
        const Int64 sp = StartPixel;
        const Int64 el = EndMCULine;
        const Int64 ep = EndPixel;
        const TvxPMDoListRec rec =
            PixelToMove > 0 ? AlignEntry({sl, sp}, {el, ep}, Wrapped(sl + dB, sp + dX, w),
                                         Wrapped(el + dB, ep + dX, w))
                            : AlignEntry(Wrapped(sl - dB, sp - dX, w), {el, ep}, {sl, sp},
                                         Wrapped(el + dB, ep + dX, w));

        Integer k = -1;
        const Integer last = DoListNum - 1;
        if (last >= 0 && Idx(last) < DoList.size()) {
            if (DoList[Idx(last)].ActionCode == DLAlignEndPixel) {
                k = last;
            } else if (last >= 1 && DoList[Idx(last)].ActionCode == DLModifyColor &&
                       DoList[Idx(last - 1)].ActionCode == DLAlignEndPixel) {
                k = last - 1;
            }
        }
        bool same = false;
        if (k >= 0) {
            const TvxPMDoListRec& old = DoList[Idx(k)];
            same = PixelToMove > 0
                       ? old.StartLine == StartMCULine && old.StartPixel == StartPixel &&
                             old.EndLine == EndMCULine && old.EndPixel == EndPixel
                       : old.NewStartLine == StartMCULine && old.NewStartPixel == StartPixel &&
                             old.EndLine == EndMCULine && old.EndPixel == EndPixel;
        }
        if (same) {
            DoList[Idx(k)] = rec;
            if (k == last - 1) {
                DoList[Idx(last)] = TvxPMDoListRec{};
                --DoListNum;
            }
        } else {
            AppendDoListRec(rec);
        }
        AddColorCorrection(bitmap.get(), rec.StartLine, rec.NewStartLine, rec.NewStartPixel,
                           rec.NewEndLine, rec.NewEndPixel);
    } catch (const std::exception&) {
        // The adjustment is dropped; the do-list keeps what was added before the failure.
    }
}

void TPixmend::MoveAndAlignColor(const TMemoryStream& /*InStream*/, TPoint StartPoint,
                                 Integer LineToMove, Integer PixelToMove, TPoint ReferencePoint,
                                 bool IsMoveForward) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLMoveAndAlign;
    rec.MAStartLine = StartPoint.Y;
    rec.MAStartPixel = StartPoint.X;
    rec.MALineToMove = LineToMove;
    rec.MAPixelToMove = PixelToMove;
    rec.MAReferenceLine = ReferencePoint.Y;
    rec.MAReferencePixel = ReferencePoint.X;
    rec.MAIsMoveForward = IsMoveForward;
    rec.MADeduceYCbCr = true;
    const Integer last = DoListNum - 1;
    if (last >= 0 && Idx(last) < DoList.size() && DoList[Idx(last)].ActionCode == DLMoveAndAlign &&
        DoList[Idx(last)].MAStartLine == rec.MAStartLine &&
        DoList[Idx(last)].MAStartPixel == rec.MAStartPixel) {
        DoList[Idx(last)] = rec;
    } else {
        AppendDoListRec(rec);
    }
}

// The first forward realignment behind an automatic removal of sectors: from the top-left
// pixel of its start MCU to the bottom-right pixel of the MCU behind the moved blocks.
void TPixmend::GetDummyPixelInfo(TPoint& FromPoint, TPoint& ToPoint) const {
    FromPoint = NoPoint;
    ToPoint = NoPoint;
    bool removal = false;
    const std::size_t applied = std::min(DoList.size(), Idx(std::max(DoListNum, 0)));
    for (std::size_t i = 0; i < applied; ++i) {
        const TvxPMDoListRec& entry = DoList[i];
        if (entry.ActionCode == DLRemoveSectorAuto && entry.NumSector > 0) {
            removal = true;
        } else if (removal && entry.ActionCode == DLMoveAndAlign && entry.MAIsMoveForward) {
            FromPoint = {entry.MAStartPixel, entry.MAStartLine};
            Int64 x = Int64{FromPoint.X} + entry.MAPixelToMove + fWidthMCU - 1;
            Int64 y = Int64{FromPoint.Y} + entry.MALineToMove + fHeightMCU - 1;
            if (x < 0) {
                x += fWidthMCU;
                y -= fHeightMCU;
            } else if (x >= fImageWidthOriginal) {
                x -= fImageWidthOriginal;
                y += fHeightMCU;
            }
            ToPoint = {ToInteger(x), ToInteger(y)};
            return;
        }
    }
}

// Adds the offsets to Y, Cb and Cr of every pixel of the run of column positions from
// (StartMCLine, StartMCPixel) to (EndMCLine, EndMCPixel); parts outside the bitmap are skipped.
void TPixmend::ModifyColorRange(Integer StartMCLine, Integer StartMCPixel, Integer EndMCLine,
                                Integer EndMCPixel, SmallInt YOffset, SmallInt CbOffset,
                                SmallInt CrOffset, TvxBitmap& Bitmap) {
    if (IsBitmapEmpty(&Bitmap)) {
        return;
    }
    const Int64 w = Bitmap.Width;
    if (w * StartMCLine + StartMCPixel >= w * EndMCLine + EndMCPixel) {
        return;
    }
    const Int64 firstBand = std::max<Int64>(StartMCLine, 0);
    const Int64 lastBand = std::min<Int64>(EndMCLine, (Int64{Bitmap.Height} - 1) / 8);
    for (Int64 b = firstBand; b <= lastBand; ++b) {
        const Int64 fromX = std::max<Int64>(b == StartMCLine ? StartMCPixel : 0, 0);
        const Int64 toX = std::min<Int64>(b == EndMCLine ? EndMCPixel : w - 1, w - 1);
        const Int64 lastLine = std::min<Int64>(b * 8 + 7, Int64{Bitmap.Height} - 1);
        for (Int64 line = b * 8; line <= lastLine; ++line) {
            for (Int64 x = fromX; x <= toX; ++x) {
                Byte* bgr = Bitmap.Pixels.data() +
                            Bitmap.PixelIndex(static_cast<Integer>(x), static_cast<Integer>(line));
                const TYCbCr c = ToYCbCr(bgr);
                const auto out = YCbCrToRGB(c.Y + static_cast<float>(YOffset),
                                            c.Cb + static_cast<float>(CbOffset),
                                            c.Cr + static_cast<float>(CrOffset));
                std::copy(out.begin(), out.end(), bgr);
            }
        }
    }
}

// Moves the run of column positions S = (StartLine, StartPixel) to E = (EndLine, EndPixel) so
// that it starts at N = (NewStartLine, NewStartPixel). Moving forward copies from the end back
// to the column after the start, the destination starting at (NewEndLine, NewEndPixel); moving
// backward copies from the start to the end, the destination starting at N. Column positions
// count linearly (band x width + x), and columns outside the bitmap are not copied.
void TPixmend::AlignEndPixelRange(Integer StartLine, Integer StartPixel, Integer EndLine,
                                  Integer EndPixel, Integer NewStartLine, Integer NewStartPixel,
                                  Integer NewEndLine, Integer NewEndPixel, TvxBitmap& Bitmap) {
    if (IsBitmapEmpty(&Bitmap)) {
        return;
    }
    const Int64 w = Bitmap.Width;
    const Int64 s = w * StartLine + StartPixel;
    const Int64 e = w * EndLine + EndPixel;
    const Int64 n = w * NewStartLine + NewStartPixel;
    if (s >= e || n == s) {
        return;
    }
    const Int64 total = w * ((Int64{Bitmap.Height} + 7) / 8);
    const auto inside = [total](Int64 column) { return column >= 0 && column < total; };
    if (n > s) {
        // Source e - k and destination newEnd - k for k = 0 .. e - s - 1; only the steps where
        // both lie in the bitmap copy anything.
        const Int64 newEnd = w * NewEndLine + NewEndPixel;
        const Int64 kFrom = std::max<Int64>({0, e - total + 1, newEnd - total + 1});
        const Int64 kTo = std::min<Int64>({e - s - 1, e, newEnd});
        for (Int64 k = kFrom; k <= kTo; ++k) {
            if (inside(e - k) && inside(newEnd - k)) {
                CopyColumn(Bitmap, e - k, newEnd - k);
            }
        }
    } else {
        // Source s + k and destination n + k for k = 0 .. e - s.
        const Int64 kFrom = std::max<Int64>({0, -s, -n});
        const Int64 kTo = std::min<Int64>({e - s, total - 1 - s, total - 1 - n});
        for (Int64 k = kFrom; k <= kTo; ++k) {
            CopyColumn(Bitmap, s + k, n + k);
        }
    }
}

// The colour action of one compilation's entry. The bitmap of the previous colour action is
// reused while the working image is still the one it was encoded to, so that nothing an entry
// in between changed is lost; otherwise the working image is decoded anew. Encoding uses the
// quality estimated from the tables last read or written. Any failure leaves the working image
// as it was and drops the shared bitmap.
bool TPixmend::RunColorAction(const TvxPMDoListRec& Entry, std::span<const Byte> Work,
                              TColorActionState& State, std::vector<Byte>& Out) {
    try {
        if (!State.Bitmap || !std::ranges::equal(Work, State.Written)) {
            State = {};
            auto picture = DecodeJpegToBitmap(Work);
            if (!picture) {
                return false;
            }
            State.Bitmap = std::make_unique<TvxBitmap>(std::move(picture->Bitmap));
            State.Quality = picture->Quality;
            State.LumaH = picture->LumaH;
            State.LumaV = picture->LumaV;
        }
        if (Entry.ActionCode == DLModifyColor) {
            ModifyColorRange(Entry.StartMCLine, Entry.StartMCPixel, Entry.EndMCLine,
                             Entry.EndMCPixel, Entry.YOffset, Entry.CbOffset, Entry.CrOffset,
                             *State.Bitmap);
        } else {
            AlignEndPixelRange(Entry.StartLine, Entry.StartPixel, Entry.EndLine, Entry.EndPixel,
                               Entry.NewStartLine, Entry.NewStartPixel, Entry.NewEndLine,
                               Entry.NewEndPixel, *State.Bitmap);
        }
        auto encoded = EncodeBitmapToJpeg(*State.Bitmap, State.Quality, State.LumaH, State.LumaV);
        if (!encoded) {
            State = {};
            return false;
        }
        State.Quality = EstimateJpegQuality(*encoded);
        State.Written = *encoded;
        Out = std::move(*encoded);
        return true;
    } catch (const std::exception&) {
        State = {};
        return false;
    }
}

} // namespace pixmend
