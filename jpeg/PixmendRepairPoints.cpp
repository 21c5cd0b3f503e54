// The interactive search for a flipped bit in the scan data around a given MCU, with its
// candidates' preview and confirmation, and the estimate of a band's sideways pixel shift.
#include "jpeg/Pixmend.h"

#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "jpeg/ExchangeOrder.h"
#include "jpeg/JpegLib.h"
#include "jpeg/ProgressReporter.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>

namespace pixmend {

namespace {

// A search window wider than this many bytes lists nothing: at up to eight candidates a byte,
// each scored by a whole-scan decoding, a wider one is beyond any interactive use.
constexpr Int64 kMaxWindowBytes = Int64{256} * 1024;

Integer Saturate(Int64 v) {
    return static_cast<Integer>(std::clamp<Int64>(v, std::numeric_limits<Integer>::min(),
                                                  std::numeric_limits<Integer>::max()));
}

// Eight lines down from position p of the smoothed lightness (w entries a line, n lines): an
// edge between p and p + 1 counts on a line where |s[p-1] + s[p] - s[p+1] - s[p+2]| reaches the
// threshold; at least 5 of the 8 lines must count. Position 0 counts nothing.
bool HasVerticalEdge(std::span<const ShortInt> smoothed, Int64 p, Int64 w, Int64 n,
                     Integer threshold) {
    const Int64 last = w * n - 1;
    if (p < 0 || p + 2 > last) {
        return false;
    }
    Integer counted = 0;
    for (int line = 0; line < 8; ++line) {
        if (p + 2 > last) {
            return false;
        }
        if (p != 0) {
            const auto at = [smoothed](Int64 i) {
                return Integer{smoothed[static_cast<std::size_t>(i)]};
            };
            if (std::abs(at(p - 1) + at(p) - at(p + 1) - at(p + 2)) >= threshold) {
                ++counted;
            }
            p += w;
        }
    }
    return counted >= 5;
}

} // namespace

// The single-bit changes of the bytes from first to last (both inside the data).
// 1. A stuffed 00 behind an FF is never changed; with restart intervals, neither byte of a
//    restart marker is.
// 2. IsModeAnd: each clear bit is a candidate, unless setting it makes an FF that a byte other
//    than 00 follows; the file's last byte, with no byte behind it, keeps its candidates.
// 3. Otherwise each set bit is a candidate that clears it (value FF xor bit).
std::vector<TvxRepairPointInfo> TPixmend::ListOneBitChanges(std::span<const Byte> data, Int64 first,
                                                            Int64 last, bool driExist,
                                                            bool isModeAnd) {
    const TByteView view(data);
    const auto isRst = [](Byte b) { return b >= 0xD0 && b <= 0xD7; };
    std::vector<TvxRepairPointInfo> list;
    for (Int64 p = first; p <= last; ++p) {
        const Byte b = view.At(p);
        const Byte before = view.AtOr(p - 1, 0x00);
        const bool hasNext = view.Has(p + 1, 1);
        const Byte next = view.AtOr(p + 1, 0x00);
        if (before == 0xFF && b == 0x00) {
            continue;
        }
        if (driExist && ((b == 0xFF && hasNext && isRst(next)) || (before == 0xFF && isRst(b)))) {
            continue;
        }
        for (Cardinal m = 1; m <= 0x80; m <<= 1) {
            const auto bit = static_cast<Byte>(m);
            if (isModeAnd) {
                const bool makesMarker = (b | bit) == 0xFF && hasNext && next != 0x00;
                if ((b & bit) == 0 && !makesMarker) {
                    list.push_back({static_cast<Integer>(p), bit, 0, 0});
                }
            } else if ((b & bit) != 0) {
                list.push_back({static_cast<Integer>(p), static_cast<Byte>(0xFF ^ bit), 0, 0});
            }
        }
    }
    return list;
}

// Policy for damaged input:
// 1. The whole scan is decoded once for the MCU count of the unchanged file; a picture without
//    geometry or without MCUs lists nothing.
// 2. Data offsets beyond the file end list nothing; the window is cut to the file, and a window
//    wider than kMaxWindowBytes lists nothing.
// 3. A candidate whose decoding fails counts 0 MCUs.
// 4. A stop request after the listing leaves the list unscored and unsorted; one during the
//    scoring leaves the rest unscored (0) and sorts the list.
void TPixmend::DeduceRepairPoints(std::span<const Byte> inbuf, TPoint InTargetPoint, bool TryNext,
                                  bool QuickMode, Integer DeltaPixels, bool IsModeAnd,
                                  const TvxCallback1& ProgressCallback) {
    fRepairPoints.clear();
    const auto size = static_cast<Int64>(inbuf.size());
    if (size > std::numeric_limits<Integer>::max()) {
        return;
    }
    Integer offset = 0;
    ScanJPEG(inbuf, kWholeScan, offset);
    if (fDUPerMCU == 0 || fHeightMCU == 0 || fWidthMCU == 0) {
        return;
    }
    const Int64 mcuRows = Div(Int64{fImageHeightOriginal} + fHeightMCU - 1, Int64{fHeightMCU});
    const Int64 mcuColumns = Div(Int64{fImageWidthOriginal} + fWidthMCU - 1, Int64{fWidthMCU});
    if (mcuRows * mcuColumns == 0) {
        return;
    }
    const Int64 decoded = Div(Int64{fBlockCount}, Int64{fDUPerMCU});
    const Int64 w = fWidthMCU;
    const auto dataOffsetAt = [this, inbuf](Int64 x, Int64 y) {
        Integer at = 0;
        ScanJPEG(inbuf, TPoint{Saturate(x), Saturate(y)}, at);
        return Int64{at};
    };

    if (TryNext && size == fRepairLastBufferSize) {
        fRepairTryNextCount = Saturate(Int64{fRepairTryNextCount} + 1);
        const Int64 targetX = Int64{fRepairLastPoint.X} - Int64{fRepairTryNextCount} * w;
        fDataOffsetNextMCU = fDataOffsetCurrMCU;
        fDataOffsetCurrMCU = fDataOffsetPrevMCU;
        fDataOffsetPrevMCU = Saturate(dataOffsetAt(targetX - w, fRepairLastPoint.Y));
        if (fDataOffsetPrevMCU > size) {
            return;
        }
    } else {
        fRepairTryNextCount = 0;
        fRepairLastBufferSize = static_cast<Integer>(size);
        fRepairLastPoint = InTargetPoint;
        const Int64 x = InTargetPoint.X;
        fDataOffsetPrevMCU = Saturate(dataOffsetAt(x - w, InTargetPoint.Y));
        fDataOffsetCurrMCU = Saturate(dataOffsetAt(x, InTargetPoint.Y));
        fDataOffsetNextMCU = Saturate(dataOffsetAt(x + w, InTargetPoint.Y));
        if (fDataOffsetPrevMCU > size || fDataOffsetCurrMCU > size) {
            return;
        }
        if (fDataOffsetNextMCU <= fDataOffsetCurrMCU) {
            fDataOffsetNextMCU = Saturate(Int64{fDataOffsetCurrMCU} + 10);
        }
        if (fDataOffsetNextMCU > size) {
            fDataOffsetNextMCU = static_cast<Integer>(size);
        }
    }

    // The last quarter of the target MCU's data and the first three quarters of the next MCU's.
    // E.g. Prev 1000, Curr 1010, Next 1030: bytes 1007 to 1025.
    const Int64 prev = fDataOffsetPrevMCU;
    const Int64 curr = fDataOffsetCurrMCU;
    const Int64 next = fDataOffsetNextMCU;
    const Int64 lo = std::max<Int64>(curr - (curr - prev + 3) / 4, 0);
    const Int64 hi = std::min<Int64>(next - (next - curr) / 4, size - 1);
    if (hi - lo + 1 > kMaxWindowBytes) {
        return;
    }
    std::vector<TvxRepairPointInfo> list = ListOneBitChanges(inbuf, lo, hi, fDRIExist, IsModeAnd);

    TProgressReporter progress(ProgressCallback);
    if (progress.Report(0)) {
        fRepairPoints = std::move(list);
        return;
    }
    if (!QuickMode && !list.empty()) {
        // One working copy serves every candidate: each change is undone before the next.
        std::vector<Byte> copy(inbuf.begin(), inbuf.end());
        const auto total = static_cast<Int64>(list.size());
        for (Int64 i = 0; i < total; ++i) {
            TvxRepairPointInfo& c = list[static_cast<std::size_t>(i)];
            Byte& target = copy[static_cast<std::size_t>(c.Offset)];
            const Byte original = target;
            target = ApplyOneBit(original, c.Value);
            Integer mcuAtOffset = 0;
            Integer mcuCount = 0;
            const Integer code = CountMCUs(copy, static_cast<Integer>(size), mcuAtOffset, mcuCount);
            const Int64 counted = code == rcOK ? mcuCount : 0;
            c.NumPixelChanges = Saturate((decoded - counted) * w);
            c.AggPixelChanges = Saturate(std::abs(Int64{c.NumPixelChanges} + DeltaPixels));
            target = original;
            if (progress.Report(static_cast<Integer>((i + 1) * 100 / total))) {
                break;
            }
        }
    }
    std::vector<Integer> scores(list.size());
    std::transform(list.begin(), list.end(), scores.begin(),
                   [](const TvxRepairPointInfo& c) { return c.AggPixelChanges; });
    fRepairPoints.reserve(list.size());
    for (const Integer i : ExchangeSortPrefix(scores, scores.size())) {
        fRepairPoints.push_back(list[static_cast<std::size_t>(i)]);
    }
    progress.Report(100);
}

Integer TPixmend::GetRepairPointAvail() const {
    return static_cast<Integer>(fRepairPoints.size());
}

TvxRepairPointInfo TPixmend::GetRepairPoint(Integer RepairPointNum) const {
    if (RepairPointNum < 0 || static_cast<std::size_t>(RepairPointNum) >= fRepairPoints.size()) {
        return TvxRepairPointInfo{-1, 0, 0, 0};
    }
    return fRepairPoints[static_cast<std::size_t>(RepairPointNum)];
}

bool TPixmend::ConfirmRepairPoint(Integer RepairPointNum) {
    const TvxRepairPointInfo point = GetRepairPoint(RepairPointNum);
    if (point.Offset != -1) {
        AddModifyOneBitList(point.Offset, point.Value);
    }
    return false;
}

TMemoryStreamPtr TPixmend::GetRepairImage(std::span<const Byte> inbuf,
                                          Integer RepairPointNum) const {
    const TvxRepairPointInfo point = GetRepairPoint(RepairPointNum);
    if (point.Offset < 0 || static_cast<std::size_t>(point.Offset) >= inbuf.size()) {
        return nullptr;
    }
    TMemoryStreamPtr stream;
    try {
        stream = std::make_unique<TMemoryStream>();
        std::vector<Byte>& bytes = stream->Buffer();
        bytes.assign(inbuf.begin(), inbuf.end());
        Byte& target = bytes[static_cast<std::size_t>(point.Offset)];
        target = ApplyOneBit(target, point.Value);
        stream->Seek(stream->Size());
    } catch (const std::bad_alloc&) {
        // A file too large to copy gives the stream as made so far, or none.
    }
    return stream;
}

// The band is the MCU row at StartLine and the one below it; the shift is read off the first
// MCU column boundary, from the right, where the lower row's lightness shows a vertical edge.
// E.g. 40 MCUs a line: the boundaries of columns 2, 1, 0, -1 and -2 are tested in that order, and
// an edge at column 1 of 16-pixel MCUs gives -16.
Integer TPixmend::DeducePixelShift(std::span<const Byte> inbuf, Integer StartLine) const {
    if (fHeightMCU == 0 || fWidthMCU == 0 || fImageWidthOriginal <= 0) {
        return 0;
    }
    const Int64 h = fHeightMCU;
    const Int64 width = fImageWidthOriginal;
    const Int64 l0 = StartLine / h * h;
    if (l0 < 0 || l0 >= Int64{fImageHeightOriginal} - h - 1) {
        return 0;
    }
    const std::optional<TJpegPicture> picture = DecodeJpegToBitmap(inbuf);
    if (!picture || IsBitmapEmpty(&picture->Bitmap)) {
        return 0;
    }
    const TvxBitmap& bitmap = picture->Bitmap;
    if (bitmap.Width < width || bitmap.Height < l0 + 2 * h) {
        return 0;
    }
    const Int64 lines = 2 * h;
    const auto n = static_cast<std::size_t>(lines * width);
    std::vector<Byte> lightness(n);
    for (Int64 y = 0; y < lines; ++y) {
        for (Int64 x = 0; x < width; ++x) {
            const Byte* bgr =
                bitmap.Pixels.data() +
                bitmap.PixelIndex(static_cast<Integer>(x), static_cast<Integer>(l0 + y));
            const auto [lo, hi] = std::minmax({bgr[0], bgr[1], bgr[2]});
            lightness[static_cast<std::size_t>(y * width + x)] =
                static_cast<Byte>((Integer{lo} + Integer{hi}) / 2);
        }
    }
    // The mean of both neighbours, kept as its low 8 bits read signed; the lines run on without
    // a gap, so a line's first and last pixels take their neighbours from the adjacent lines.
    std::vector<ShortInt> smoothed(n, 0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Integer sum = lightness[i - 1] / 2 + lightness[i + 1] / 2;
        smoothed[i] = static_cast<ShortInt>(static_cast<Byte>(sum));
    }
    const Int64 columns = Int64{fMCUPerLine} / 16;
    const Int64 highest = std::min<Int64>(columns, 6);
    const Int64 lowest = std::max<Int64>(-columns, -4);
    const Int64 w = fWidthMCU;
    for (Int64 s = highest; s >= lowest; --s) {
        if (HasVerticalEdge(smoothed, width * h + w * s - 1, width, lines,
                            fIntensityThresholdforAdjust)) {
            return Saturate(-(w * s));
        }
    }
    return 0;
}

} // namespace pixmend
