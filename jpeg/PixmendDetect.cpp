// Damage detection: names the next repair a JPEG image needs, and the restart-marker operations.
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"

#include "jpeg/FlagGuard.h"

#include "base/ByteView.h"
#include "jpeg/ExchangeOrder.h"
#include "jpeg/FastBitReader.h"
#include "jpeg/ProgressReporter.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace pixmend {

namespace {

constexpr Int64 kSectorSize = 512;
// EndSec of an answer that names no run of sectors.
constexpr Integer kNoEndSector = 999999999;
// Restart-point scores: the decoding fails or ends well before the next marker; it runs past it.
constexpr Integer kScoreEndsEarly = 199;
constexpr Integer kScorePastMarker = 99;
// Candidates scoring above this are dropped.
constexpr Integer kMaxKeptScore = 50;
// Scan decoding results 4000 to 4099: a Huffman code that matches nothing.
constexpr Integer kLastHuffmanCode = 4099;

// FF D8 FF E1, two bytes (the segment length), then "Exif", all inside the data.
bool IsExifStartAt(std::span<const Byte> data, Int64 pos) {
    const TByteView view(data);
    if (!view.Has(pos, 10)) {
        return false;
    }
    return view.At(pos) == 0xFF && view.At(pos + 1) == 0xD8 && view.At(pos + 2) == 0xFF &&
           view.At(pos + 3) == 0xE1 && view.At(pos + 6) == 'E' && view.At(pos + 7) == 'x' &&
           view.At(pos + 8) == 'i' && view.At(pos + 9) == 'f';
}

// The FlashPix signature "FPXR" 00 00 02, all 7 bytes inside the data.
bool IsFlashPixSignatureAt(std::span<const Byte> data, Int64 pos) {
    static constexpr std::array<Byte, 7> kSignature = {'F', 'P', 'X', 'R', 0x00, 0x00, 0x02};
    if (!TByteView(data).Has(pos, 7)) {
        return false;
    }
    return std::equal(kSignature.begin(), kSignature.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(pos));
}

// The text-run set: space, comma, full stop, digits and letters, one bit per character 20h-7Fh.
class TTextRunSet {
public:
    constexpr TTextRunSet() {
        Add(' ');
        Add(',');
        Add('.');
        for (char c = '0'; c <= '9'; ++c) {
            Add(c);
        }
        for (char c = 'A'; c <= 'Z'; ++c) {
            Add(c);
            Add(static_cast<char>(c - 'A' + 'a'));
        }
    }
    [[nodiscard]] constexpr bool Contains(Byte b) const {
        if (b < 0x20 || b > 0x7F) {
            return false;
        }
        const int bit = b - 0x20;
        return ((fBits[static_cast<std::size_t>(bit / 32)] >> (bit % 32)) & 1U) != 0;
    }

private:
    constexpr void Add(char c) {
        const int bit = c - 0x20;
        fBits[static_cast<std::size_t>(bit / 32)] |= 1U << (bit % 32);
    }
    std::array<Cardinal, 3> fBits{};
};

constexpr TTextRunSet kTextRunSet;

// The 16 bytes from pos, all inside the data, are all in the text-run set.
bool IsTextRunAt(std::span<const Byte> data, Int64 pos) {
    if (!TByteView(data).Has(pos, 16)) {
        return false;
    }
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(pos);
    return std::all_of(first, first + 16, [](Byte b) { return kTextRunSet.Contains(b); });
}

// Index of the first of the 16 bytes from p that is 00 or FF; 16 when none is.
Integer FirstZeroOrFF(const Byte* p) {
    if constexpr (std::endian::native == std::endian::little) {
        // The lowest flagged byte of each word is an exact match; flags above it may be false.
        const auto zeroBytes = [](std::uint64_t v) {
            return (v - 0x0101010101010101u) & ~v & 0x8080808080808080u;
        };
        for (Integer half = 0; half < 2; ++half) {
            std::uint64_t v = 0;
            std::memcpy(&v, p + 8 * half, sizeof v);
            const std::uint64_t flags = zeroBytes(v) | zeroBytes(~v);
            if (flags != 0) {
                return 8 * half + static_cast<Integer>(std::countr_zero(flags) / 8);
            }
        }
        return 16;
    } else {
        for (Integer i = 0; i < 16; ++i) {
            if (p[i] == 0x00 || p[i] == 0xFF) {
                return i;
            }
        }
        return 16;
    }
}

// The 8 bytes from pos, all inside the data, are all 00.
bool IsZeroRunAt(std::span<const Byte> data, Int64 pos) {
    if (!TByteView(data).Has(pos, 8)) {
        return false;
    }
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(pos);
    return std::all_of(first, first + 8, [](Byte b) { return b == 0; });
}

// Outcome of the sector scan.
struct TSectorScan {
    Integer AdjustSector = 0; // above 0: one sector with a few stray bytes
    Integer RunStart = 1;     // from 2 on: the first sector of a run of corrupt sectors
    Integer RunEnd = kNoEndSector;
    bool FlashPixSeen = false;
};

// The FF of the nearest restart marker in front of the FF run from first, at or behind from;
// -1 when there is none.
Int64 RestartMarkerBefore(std::span<const Byte> data, Int64 from, Int64 first) {
    for (Int64 q = first - 2; q >= std::max<Int64>(from, 0); --q) {
        if (data[static_cast<std::size_t>(q)] == 0xFF &&
            IsRestartCode(data[static_cast<std::size_t>(q + 1)])) {
            return q;
        }
    }
    return -1;
}

// End (exclusive) of the bytes from from on that may be more of a scan's data: up to the data's
// end or an end marker they hold no run of eight zero bytes and no marker that may not stand in
// scan data (every FF is followed by 00, FF, a restart code or D9); -1 where they do. Padding
// zeros, random bytes and another file's header behind an end marker are no scan data.
Int64 ScanDataEnd(std::span<const Byte> data, Int64 from) {
    const auto size = static_cast<Int64>(data.size());
    for (Int64 p = std::max<Int64>(from, 0); p < size; ++p) {
        const Byte b = data[static_cast<std::size_t>(p)];
        if (b == 0x00 && IsZeroRunAt(data, p)) {
            return -1;
        }
        if (b != 0xFF) {
            continue;
        }
        p = EndOfFFRun(data, p);
        if (p + 1 >= size) {
            break;
        }
        const Byte code = data[static_cast<std::size_t>(p + 1)];
        if (code == 0xD9) {
            return p + 2;
        }
        if (code != 0x00 && !IsRestartCode(code)) {
            return -1;
        }
        ++p;
    }
    return size;
}

// The blocks of mcus MCUs of perMCU blocks each (perMCU above 0), held at the largest Int64.
Int64 BlocksOf(Int64 mcus, Int64 perMCU) {
    return mcus < std::numeric_limits<Int64>::max() / perMCU ? mcus * perMCU
                                                             : std::numeric_limits<Int64>::max();
}

// Sector scan over the data behind DataStart, one 512-byte sector at a time from the first whole
// sector behind the one that holds DataStart.
// 1. Eight zero bytes, or sixteen text bytes at a multiple of 16, mark the sector and raise the
//    defect count above the threshold; a stray marker marks it and counts one (a restart marker
//    without a restart interval marks it only; FF 00, and RSTn with an interval, are data).
//    FF fill bytes before a marker that may stand in scan data are passed over, and the marker
//    counts in the sector of the last of them; any other run of FF bytes is damage: each FF of
//    it followed by FF is a stray marker (TScanFillRuns).
//    A long run before a restart or end code is fill only when judge takes it
//    (IsScanFillRun). A refused run is damage: eight of its FF bytes inside a sector mark it as
//    eight zero bytes do, and its last FF with the code behind it is a stray marker, so the
//    look-alike neither ends the scan nor passes for a restart marker.
// 2. A marked sector whose count is above the threshold joins the run; a marked sector whose
//    count is not names one sector for the stray-byte repair.
// 3. FF D9 ends the scan after its sector; so do five unmarked sectors behind the run.
// 4. The count is 16 bits wide, never reset between sectors, and wraps.
// 5. A test that needs bytes past the end of the data fails.
// With skipPlain, positions where nothing can change are passed over quickly.
TSectorScan ScanSectors(std::span<const Byte> data, Integer dataStart, Integer threshold,
                        bool driExist, bool skipPlain, const TScanFillRuns::TJudge& judge) {
    const Int64 size = static_cast<Int64>(data.size());
    const auto aboveThreshold = static_cast<Word>(Int64{threshold} + 1);
    Word count = 0;
    TSectorScan result;
    const Int64 lastSector = (size + kSectorSize - 1) / kSectorSize;
    TScanFillRuns fillRuns(data, judge);
    for (Int64 sector = dataStart / kSectorSize + 2; sector <= lastSector; ++sector) {
        bool marked = false;
        bool endSeen = false;
        const Int64 sectorEnd = std::min(sector * kSectorSize, size);
        for (Int64 p = (sector - 1) * kSectorSize; p < sectorEnd; ++p) {
            if (skipPlain) {
                // Only 00, FF and the text test at multiples of 16 change anything: the
                // positions in between are passed over, a chunk of 16 at a time where no text
                // run starts the chunk, up to its first 00 or FF.
                while (p < sectorEnd && p % 16 != 0 && data[static_cast<std::size_t>(p)] != 0 &&
                       data[static_cast<std::size_t>(p)] != 0xFF) {
                    ++p;
                }
                while (p % 16 == 0 && p + 16 <= sectorEnd) {
                    if (kTextRunSet.Contains(data[static_cast<std::size_t>(p)]) &&
                        IsTextRunAt(data, p)) {
                        break;
                    }
                    const Integer special = FirstZeroOrFF(data.data() + p);
                    p += special;
                    if (special < 16) {
                        break;
                    }
                }
                if (p >= sectorEnd) {
                    break;
                }
            }
            const auto at = static_cast<std::size_t>(p);
            bool dataByte = false;
            if (data[at] == 0 && IsZeroRunAt(data, p)) {
                marked = true;
                count = aboveThreshold;
            } else if (data[at] == 0xFF && p + 1 < size) {
                // Fill bytes before a marker count once, in the sector of their last FF, where
                // the code follows; a damaged run's FF bytes each count as a stray marker.
                p = fillRuns.LastFillFF(p);
                if (p >= sectorEnd) {
                    break;
                }
                const Byte code = data[static_cast<std::size_t>(p + 1)];
                const Int64 runLast = fillRuns.RunLast();
                if (fillRuns.Refused() && p + TScanFillRuns::kJudgedFillRun <= sectorEnd &&
                    p + TScanFillRuns::kJudgedFillRun - 1 <= runLast) {
                    marked = true;
                    count = aboveThreshold;
                } else if (fillRuns.Refused() && p == runLast) {
                    marked = true;
                    ++count;
                } else if (code == 0x00) {
                    dataByte = true;
                } else if (IsRestartCode(code)) {
                    dataByte = driExist;
                    marked = marked || !driExist;
                } else if (code == 0xD9) {
                    endSeen = true;
                    break;
                } else if (code == 0xE2 && IsFlashPixSignatureAt(data, p + 4)) {
                    result.FlashPixSeen = true;
                } else {
                    marked = true;
                    ++count;
                }
            }
            if (dataByte) {
                continue;
            }
            if (p % 16 == 0 && IsTextRunAt(data, p)) {
                marked = true;
                count = aboveThreshold;
            }
            if (marked && Int64{count} > threshold) {
                const auto number = static_cast<Integer>(sector);
                if (result.RunStart == 1) {
                    result.RunStart = number;
                }
                result.RunEnd = number;
                break;
            }
        }
        if (marked && Int64{count} <= threshold) {
            result.AdjustSector = static_cast<Integer>(sector);
            return result;
        }
        if (endSeen || sector > Int64{result.RunEnd} + 4) {
            break;
        }
    }
    return result;
}

// Walk of the restart markers behind the first SOS.
struct TRestartWalk {
    bool Break = false;       // a restart marker out of sequence was met
    bool FirstMarker = false; // it is the first restart marker behind the SOS
    Int64 Offset1 = 0;        // the restart marker before it (0 for the first)
    Int64 Offset2 = 0;        // the marker out of sequence
    Int64 ScanStart = -1;     // first byte of scan data behind the first SOS
    Integer Count = 0;        // restart markers met behind the first SOS
};

// Walks the whole data from position 0 to the first FF D9 or the end.
// 1. Bytes other than FF are passed one by one; a run of FF bytes is fill before the marker
//    whose code follows it (behind the SOS only before a marker that may stand in scan data,
//    TScanFillRuns); FF 01, FF D8 and FF followed by 00, 02-BF or FF are passed two at a time;
//    RSTn markers are passed two at a time and counted behind SOS.
// 2. FF C0-CF and FF DA-FE are passed over by their length field; the first FF DA puts the walk
//    behind the SOS.
// 3. With TestSequence, a restart marker behind the SOS that is not the one after the marker
//    before it (D0 first, D0 after D7) ends the walk.
// 4. A marker code or length field past the end of the data ends the walk.
TRestartWalk WalkRestartMarkers(std::span<const Byte> data, bool testSequence) {
    const TByteView view(data);
    const Int64 size = view.Size();
    TRestartWalk walk;
    bool behindSOS = false;
    Int64 previous = -1;
    Byte previousCode = 0;
    TScanFillRuns fillRuns(data);
    Int64 pos = 0;
    while (pos < size) {
        if (data[static_cast<std::size_t>(pos)] != 0xFF) {
            const void* ff =
                std::memchr(data.data() + pos, 0xFF, static_cast<std::size_t>(size - pos));
            if (ff == nullptr) {
                break;
            }
            pos = static_cast<const Byte*>(ff) - data.data();
        }
        // T.81 B.1.1.2: FF fill bytes before a marker; the marker is taken at the last of them.
        pos = behindSOS ? fillRuns.LastFillFF(pos) : LastFillFF(data, pos);
        if (pos + 1 >= size) {
            break;
        }
        const Byte code = data[static_cast<std::size_t>(pos + 1)];
        if (code == 0xD9) {
            break;
        }
        if (IsRestartCode(code)) {
            if (behindSOS) {
                ++walk.Count;
                if (testSequence) {
                    const bool inSequence =
                        previous < 0
                            ? code == 0xD0
                            : code == previousCode + 1 || (code == 0xD0 && previousCode == 0xD7);
                    if (!inSequence) {
                        walk.Break = true;
                        walk.FirstMarker = previous < 0;
                        walk.Offset1 = previous < 0 ? 0 : previous;
                        walk.Offset2 = pos;
                        return walk;
                    }
                    previous = pos;
                    previousCode = code;
                }
            }
            pos += 2;
            continue;
        }
        if ((code >= 0xC0 && code <= 0xCF) || code >= 0xDA) {
            if (code == 0xFF) {
                pos += 2;
                continue;
            }
            if (!view.Has(pos + 2, 2)) {
                break;
            }
            const Int64 next = pos + 2 + view.U16BE(pos + 2);
            if (code == 0xDA && !behindSOS) {
                behindSOS = true;
                walk.ScanStart = next;
            }
            pos = next;
            continue;
        }
        pos += 2;
    }
    return walk;
}

// End (exclusive) of the bytes that the frame geometry is read from: the marker walk from
// position 0 to the SOF0 segment's components (at most five), or to where that walk fails.
Int64 GeometryReadEnd(std::span<const Byte> data) {
    const TByteView view(data);
    const Int64 size = view.Size();
    Int64 pos = 0;
    while (pos < size) {
        if (view.At(pos) != 0xFF || !view.Has(pos + 1, 1)) {
            return pos + 1;
        }
        const Byte code = view.At(pos + 1);
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
        } else if (code == 0xC0) {
            return std::min(pos + 25, size);
        } else if (code == 0xD9 || code == 0xDA || code == 0xFF || code == 0x00 ||
                   (code >= 0x02 && code <= 0xBF)) {
            return pos + 2;
        } else if (!view.Has(pos + 2, 2)) {
            return size;
        } else {
            pos += 2 + view.U16BE(pos + 2);
        }
    }
    return size;
}

// The do-list's applied entries hold one with this action.
bool HasAppliedAction(const std::vector<TvxPMDoListRec>& list, Integer applied,
                      TvxPMDoListAction action) {
    const auto count = std::min(static_cast<std::size_t>(std::max(applied, 0)), list.size());
    return std::any_of(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count),
                       [action](const TvxPMDoListRec& e) { return e.ActionCode == action; });
}

Integer ScoreRestartEnd(Int64 r, Int64 driEnd) {
    if (r < driEnd - 3) {
        return kScoreEndsEarly;
    }
    if (r - 2 > driEnd) {
        return kScorePastMarker;
    }
    return static_cast<Integer>(std::abs(driEnd - r + 2));
}

// ---- Restart-interval decoding for the deduction ----

// Bit reader position: the next byte to load, the bits of it already loaded, the 16-bit window.
struct TReaderState {
    Int64 Position = 0;
    Integer BitOffset = 0;
    Word Window = 0;
    friend bool operator==(const TReaderState&, const TReaderState&) = default;
};

// A reader state before a given block of the interval.
struct TBlockState {
    TReaderState Reader;
    Int64 Block = 0;
    friend bool operator==(const TBlockState&, const TBlockState&) = default;
};

struct TBlockStateHash {
    std::size_t operator()(const TBlockState& s) const {
        const auto packed = (static_cast<std::uint64_t>(s.Reader.Position) << 24) ^
                            (static_cast<std::uint64_t>(s.Reader.BitOffset) << 16) ^
                            s.Reader.Window;
        return std::hash<std::uint64_t>{}(
            packed ^ (static_cast<std::uint64_t>(s.Block) * 0x9E3779B97F4A7C15ULL));
    }
};

// The reads made before the decoder reaches a block's end test lie at most this far beyond the
// position it then holds (three data bytes after skipped ones, outside runs of FF bytes).
constexpr Int64 kReadAhead = 8;
// Scoring that needs more block decodes, or an unchanged decoding longer than this many blocks,
// deduces nothing.
constexpr Int64 kMaxDeduceBlocks = Int64{1} << 24;
constexpr std::size_t kMaxTraceBlocks = std::size_t{1} << 21;
// Block states whose outcome is kept for later candidates.
constexpr std::size_t kMaxFutures = std::size_t{1} << 20;

} // namespace

// Working state of one restart-point deduction.
struct TPixmend::TDeduceContext {
    std::span<const Byte> Data;
    Int64 DRIStart = 0;
    Int64 DRIEnd = 0;
    std::span<const TvxRepairPointInfo> Candidates;
    std::vector<Integer> Scores;
    std::size_t Scored = 0;
    bool Stopped = false;
    TProgressReporter* Progress = nullptr;
};

bool TPixmend::DetectTryFix(std::span<const Byte> InFilebuf, TvxFixType& FixType, Integer& StartSec,
                            Integer& EndSec, TDetectInput Input) {
    FixType = vxRemoveSector;
    StartSec = 1;
    EndSec = kNoEndSector;
    std::vector<Byte> rebuilt;
    const std::span<const Byte> work = DetectWorkingCopy(InFilebuf, Input, rebuilt);
    // Positions in the answer are 32-bit.
    if (work.size() > static_cast<std::size_t>(std::numeric_limits<Integer>::max())) {
        return false;
    }
    Integer dataStart = 0;
    switch (DetectWalkHeader(work, FixType, dataStart)) {
    case THeaderWalk::Fix:
        return true;
    case THeaderWalk::NoFix:
        return false;
    case THeaderWalk::Scan:
        break;
    }
    TFillRunJudgement judgement;
    judgement.Work = work;
    judgement.DRIExist = fDRIExist;
    const TSectorScan scan =
        ScanSectors(work, dataStart, fCorruptDataThresdhold, fDRIExist, !fReferenceForms,
                    [&](Int64 first, Int64 last) { return IsScanFillRun(judgement, first, last); });
    if (scan.AdjustSector > 0) {
        FixType = vxAdjustByte;
        StartSec = scan.AdjustSector;
        EndSec = scan.AdjustSector;
        return true;
    }
    if (scan.RunStart >= 2) {
        StartSec = scan.RunStart;
        EndSec = scan.RunEnd;
        return true;
    }
    if (scan.FlashPixSeen) {
        StartSec = 0;
        EndSec = -1;
        return true;
    }
    if (!fDRIExist) {
        return false;
    }
    if (DetectRestartBreak(work, StartSec, EndSec)) {
        FixType = vxRepairRRI;
        return true;
    }
    if (DetectBitError(work, dataStart, StartSec, EndSec)) {
        FixType = vxModifyRRI;
        return true;
    }
    return false;
}

// The image the answer's positions refer to: for the file as read, the image the compile step
// starts from (the Exif tail, or the file rebuilt from the stored slots); a compiled image as it
// is. A rebuilt layout whose data lies outside the input is not used.
std::span<const Byte> TPixmend::DetectWorkingCopy(std::span<const Byte> InFilebuf,
                                                  TDetectInput Input,
                                                  std::vector<Byte>& Rebuilt) const {
    if (Input != TDetectInput::FileAsRead) {
        return InFilebuf;
    }
    if (fInitBytesToSkip > 0 && IsExifStartAt(InFilebuf, fInitBytesToSkip)) {
        return InFilebuf.subspan(static_cast<std::size_t>(fInitBytesToSkip));
    }
    if (RebuiltDataFits(InFilebuf)) {
        Rebuilt.assign(static_cast<std::size_t>(CompiledImageSize()), 0);
        BuildImageFromHeader(Rebuilt, InFilebuf);
        return Rebuilt;
    }
    return InFilebuf;
}

// Header walk from position 0; T.81 B.1.1.
// 1. A byte other than FF where a marker is due, a reserved or invalid code, an SOF0 that is not
//    8-bit with three components, or an FF D9 that does not end the data: no repair is named.
// 2. A DHT segment that fails its check names the DHT repair, unless the do-list holds it; a
//    DQT segment that fails its check names the DQT repair.
// 3. A DRI segment with a non-zero interval sets the restart interval.
// 4. The SOS starts the sector scan 12 bytes behind its marker; so does the end of the data,
//    from 512, also when a marker code or length field lies past the end.
// 5. A first scan of one or two components whose header agrees with its length is one of
//    several scans of a legal frame, which the decoders do not read as one interleaved scan:
//    no repair is named, so such a file is never cut or changed. A header whose component
//    count and length disagree is damage and is scanned as before.
TPixmend::THeaderWalk TPixmend::DetectWalkHeader(std::span<const Byte> Work, TvxFixType& FixType,
                                                 Integer& DataStart) {
    const TByteView view(Work);
    const Int64 size = view.Size();
    fDRIExist = false;
    DataStart = static_cast<Integer>(kSectorSize);
    Int64 pos = 0;
    while (pos < size) {
        if (view.At(pos) != 0xFF) {
            return THeaderWalk::NoFix;
        }
        if (!view.Has(pos + 1, 1)) {
            break;
        }
        const Byte code = view.At(pos + 1);
        const auto at = static_cast<Integer>(pos);
        if (code == 0x00 || (code >= 0x02 && code <= 0xBF) || code == 0xFF) {
            return THeaderWalk::NoFix;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9) {
            pos += 2;
            if (pos >= size) {
                break;
            }
            return THeaderWalk::NoFix;
        }
        if (code == 0xDA) {
            if (IsPartialScanHeader(Work, pos)) {
                return THeaderWalk::NoFix;
            }
            DataStart = at + 12;
            return THeaderWalk::Scan;
        }
        if (code == 0xC0) {
            if (!view.Has(pos, 10) || view.At(pos + 4) != 8 || view.At(pos + 9) != 3) {
                return THeaderWalk::NoFix;
            }
        } else if (code == 0xC4) {
            if (!CheckDHT(Work, at) && !HasAppliedAction(DoList, DoListNum, DLRepairDHT)) {
                FixType = vxRepairDHT;
                return THeaderWalk::Fix;
            }
        } else if (code == 0xDB) {
            if (!CheckDQT(Work, at)) {
                FixType = vxRepairDQT;
                return THeaderWalk::Fix;
            }
        } else if (code == 0xDD && view.Has(pos + 4, 2)) {
            const Word interval = view.U16BE(pos + 4);
            if (interval != 0) {
                fDRIExist = true;
                fDRIValue = interval;
            }
        }
        if (!view.Has(pos + 2, 2)) {
            break;
        }
        pos += 2 + view.U16BE(pos + 2);
    }
    DataStart = static_cast<Integer>(kSectorSize);
    return THeaderWalk::Scan;
}

// A long FF run before a restart or end code is fill only where the image's data shows that the
// marker belongs there, since erased flash is sector-aligned and the byte behind it is such a
// code 9 times in 256:
// 1. Before a restart code: with a restart interval, when the code is the one due after the
//    nearest restart marker in front of the run (RST0 with none), and the interval from that
//    marker, or from the first byte of scan data, decodes exactly the interval's MCU count with
//    only padding bits between its last block and the run's first FF (DataEndsAt). Without a
//    scan start to decode from, the due code alone decides.
// 2. Before FF D9: when the scan ends there (EndsScan).
bool TPixmend::IsScanFillRun(TFillRunJudgement& Judgement, Int64 First, Int64 Last) {
    const std::span<const Byte> work = Judgement.Work;
    if (!Judgement.Tables) {
        // The code tables and geometry of this image, from its header and first MCU.
        const TFlagGuard guard(fSkipDamagedStart);
        Integer offset = 0;
        ScanJPEG(work, TPoint{0, 0}, offset);
        Int64 pos = 0;
        Judgement.ScanStart = WalkToScanData(work, pos) == rcOK ? pos : -1;
        Judgement.Tables = true;
    }
    const Byte code = work[static_cast<std::size_t>(Last + 1)];
    if (code == 0xD9) {
        return EndsScan(Judgement, First, Last);
    }
    if (!Judgement.DRIExist || !IsRestartCode(code)) {
        return false;
    }
    const Int64 marker = RestartMarkerBefore(work, std::max<Int64>(Judgement.ScanStart, 0), First);
    const Byte markerCode = marker >= 0 ? work[static_cast<std::size_t>(marker + 1)] : Byte{0};
    const Byte due =
        marker < 0 || markerCode == 0xD7 ? Byte{0xD0} : static_cast<Byte>(markerCode + 1);
    if (code != due) {
        return false;
    }
    const Int64 from = marker >= 0 ? marker + 2 : Judgement.ScanStart;
    if (from < 0) {
        return true;
    }
    const Int64 intervalBlocks = Int64{fDRIValue} * fDUPerMCU;
    const TDataEnd end = DataEndsAt(work, from, First, intervalBlocks);
    return end.Blocks == intervalBlocks && end.Padding;
}

// Decodes the scan's blocks from From up to First, with an end marker in place of the bytes from
// First, so that the decoders' own test of a clean end tells where the data ends: up to Limit
// blocks, or fewer where only padding bits stand before First. Blocks is -1 where a code matches
// nothing first; Padding tells whether only padding bits stand before First where it stopped.
// With Resume, calls for runs further and further on decode each byte once: the decoding goes on
// from where an earlier call's reader stood well before its First, since the bytes it read up to
// there are the same, and a failure there is the same failure.
TPixmend::TDataEnd TPixmend::DataEndsAt(std::span<const Byte> Work, Int64 From, Int64 First,
                                        Int64 Limit, TScanResume* Resume) {
    // Bytes kept in front of a resumed reader for the walks back over the bytes behind it.
    constexpr Int64 kResumeMargin = 80;
    TDataEnd end;
    if ((Resume != nullptr && Resume->Failed) || From < 0 || First < From ||
        First > static_cast<Int64>(Work.size()) || !LocateImageHeight(Work) || fDUPerMCU == 0) {
        return end;
    }
    const bool resumed = Resume != nullptr && Resume->Position >= From && Resume->Position < First;
    const Int64 base = resumed ? std::max(From, Resume->Position - kResumeMargin) : From;
    std::vector<Byte> data(Work.begin() + static_cast<std::ptrdiff_t>(base),
                           Work.begin() + static_cast<std::ptrdiff_t>(First));
    data.push_back(0xFF);
    data.push_back(0xD9);
    TFastBitReader reader{data};
    Int64 blocks = 0;
    if (resumed) {
        reader.Exact.Position = Resume->Position - base;
        reader.Exact.BitOffset = Resume->BitOffset;
        reader.Exact.Window = Resume->Window;
        blocks = Resume->Blocks;
    } else {
        reader.InitBitReader(0);
    }
    // The reader has read nothing of the bytes from First on.
    const auto wellBefore = [&] { return base + reader.Position() + kReadAhead < First; };
    for (; blocks < Limit; ++blocks) {
        if (Resume != nullptr && wellBefore()) {
            *Resume = {base + reader.Position(), reader.Exact.BitOffset, reader.Exact.Window,
                       blocks, false};
        }
        const bool plain = reader.PlainBlockStart();
        if (!plain && EOIBehind(reader.Exact)) {
            break;
        }
        const bool luma = IsLumaBlock(blocks);
        if (!plain && luma && fDRIExist) {
            reader.SkipRestartMarker();
        }
        if (DecodeBlockWith(reader, luma) != TBlockResult::Ok) {
            if (Resume != nullptr && wellBefore()) {
                Resume->Failed = true;
            }
            return end;
        }
    }
    end.Blocks = blocks;
    end.Padding = EOIBehind(reader.Exact);
    return end;
}

// An FF run before FF D9 is the fill before the scan's end when the scan ends there:
// 1. No other FF D9 follows, and the data behind the end marker does not decode on as this
//    scan's data (DecodesOnBehind): fill, without decoding the scan, so that a file's own end
//    fill costs no whole-scan decoding where nothing that is scan data follows its end marker.
// 2. Otherwise the scan's data up to the run's first FF decides (DataEndsAt): fill where it
//    decodes the frame's MCU count, or ends with only padding bits before the run (a scan cut
//    short behind its fill); damage where a code matches nothing or the last block is cut off
//    at the run: the run then lies inside the scan's data.
bool TPixmend::EndsScan(TFillRunJudgement& Judgement, Int64 First, Int64 Last) {
    const std::span<const Byte> work = Judgement.Work;
    if (Judgement.LastEOI == -2) {
        Judgement.LastEOI = -1;
        for (Int64 q = static_cast<Int64>(work.size()) - 2; q >= 0; --q) {
            if (work[static_cast<std::size_t>(q)] == 0xFF &&
                work[static_cast<std::size_t>(q + 1)] == 0xD9) {
                Judgement.LastEOI = q;
                break;
            }
        }
    }
    if (Judgement.LastEOI <= Last && !DecodesOnBehind(work, Last + 2)) {
        return true;
    }
    if (Judgement.ScanStart < 0 || !LocateImageHeight(work) || fDUPerMCU == 0) {
        return true;
    }
    const Int64 frameBlocks = BlocksOf(FrameMCUCount(), fDUPerMCU);
    const TDataEnd end = DataEndsAt(work, Judgement.ScanStart, First, frameBlocks, &Judgement.Scan);
    return end.Blocks == frameBlocks || (end.Blocks >= 0 && end.Padding);
}

// The bytes from From on are more of this scan's data (ScanDataEnd), and they decode as the
// scan's blocks, one MCU or more, without a code that matches nothing, up to the data's end, an
// end marker or the frame's MCU count.
bool TPixmend::DecodesOnBehind(std::span<const Byte> Work, Int64 From) {
    const Int64 end = ScanDataEnd(Work, From);
    if (From < 0 || From >= end || !LocateImageHeight(Work) || fDUPerMCU == 0) {
        return false;
    }
    const std::span<const Byte> data = Work.first(static_cast<std::size_t>(end));
    const Int64 perMCU = fDUPerMCU;
    const Int64 frameBlocks = BlocksOf(FrameMCUCount(), perMCU);
    TFastBitReader reader{data};
    reader.InitBitReader(From);
    Int64 blocks = 0;
    while (blocks < frameBlocks) {
        const bool plain = reader.PlainBlockStart();
        if (!plain && (EOIBehind(reader.Exact) || ReadPastEnd(reader.Exact))) {
            break;
        }
        const bool luma = IsLumaBlock(blocks);
        if (!plain && luma && fDRIExist) {
            reader.SkipRestartMarker();
        }
        if (DecodeBlockWith(reader, luma) != TBlockResult::Ok) {
            if (ReadPastEnd(reader.Exact)) {
                break;
            }
            return false;
        }
        ++blocks;
    }
    return blocks >= perMCU;
}

// A restart marker out of sequence behind an interval that ends early: the marker due there is
// missing. The interval before the first marker starts at the first byte of scan data, and the
// marker due there is RST0.
bool TPixmend::DetectRestartBreak(std::span<const Byte> Work, Integer& StartSec, Integer& EndSec) {
    const TRestartWalk walk = WalkRestartMarkers(Work, true);
    if (!walk.Break) {
        return false;
    }
    Int64 intervalStart = walk.Offset1;
    Byte due = 0xD0;
    if (walk.FirstMarker) {
        intervalStart = walk.ScanStart;
    } else {
        const Byte code = Work[static_cast<std::size_t>(walk.Offset1 + 1)];
        due = code == 0xD7 ? Byte{0xD0} : static_cast<Byte>(code + 1);
    }
    if (intervalStart < 0 || intervalStart >= walk.Offset2) {
        return false;
    }
    const Integer r = DecodeRestartInterval(Work, static_cast<Integer>(intervalStart));
    if (intervalStart < r && r < walk.Offset2) {
        StartSec = r;
        EndSec = due;
        return true;
    }
    return false;
}

namespace {

// The damage of a cut begins at its first byte: eight zero bytes, or an FF that is not stuffing.
bool DamageBeginsAt(std::span<const Byte> data, Int64 at) {
    const auto size = static_cast<Int64>(data.size());
    if (at + 1 < size && data[static_cast<std::size_t>(at)] == 0xFF) {
        return data[static_cast<std::size_t>(at + 1)] != 0x00;
    }
    return at + 8 <= size && IsZeroRunAt(data, at);
}

// The bytes end libjpeg's scan: they hold a run of FF bytes that is not stuffing and is followed
// by the code of a marker other than a restart marker (C0 to FE), which libjpeg takes as the
// scan's end, so that every interval behind it is lost. A code below C0 marks no marker: libjpeg
// goes on at the next restart marker.
bool EndsLibjpegScan(std::span<const Byte> bytes) {
    const auto size = static_cast<Int64>(bytes.size());
    for (Int64 p = 0; p + 1 < size; ++p) {
        if (bytes[static_cast<std::size_t>(p)] != 0xFF) {
            continue;
        }
        p = EndOfFFRun(bytes, p);
        if (p + 1 >= size) {
            return false;
        }
        const Byte code = bytes[static_cast<std::size_t>(p + 1)];
        if (code >= 0xC0 && !IsRestartCode(code)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Whether a cut of sectors StartSec to EndSec would take bytes of a restart interval that
// decodes cleanly where it stands, and the run between such intervals. An interval is intact
// when it reads as libjpeg reads it: its decoding from its restart marker ends at the next
// marker, that marker is the next in sequence, and no FF stands inside it but stuffing and the
// fill before that marker (the engine's decoder steps over an FF run where libjpeg ends the
// scan). The intervals that matter are the chain of intact ones running into the cut from the
// last marker before it, and the chain from a marker inside the cut running out of it; the
// intervals of the damage itself belong to neither, so a cut of exactly the damaged sectors
// takes none and is kept whole.
// 1. Without a restart interval, without a scan, or for a cut that starts in sector 1 or lies
//    behind the data, the answer is false and the run is kept whole.
// 2. Restart markers are taken up to the first FF D9; FF fill bytes before a marker are passed.
//    Only the last marker before the cut, those inside it and two behind it are listed.
// 3. A chain out of the cut counts only when it reaches an intact interval behind the cut, or
//    the last marker of the scan. A cut that ends on the FF of its first marker takes nothing
//    of that interval: the FF reads as fill before the code.
// 4. The kept run ends before the sector that holds the first FF of the chain out of the cut,
//    and starts behind the sector that holds the first damaged interval's marker or the cut's
//    first byte, whichever is later: the start of that interval shows up to its damage, and a
//    cut of the sector where the damage begins would take that start. A first sector whose
//    first byte is already damage (eight zero bytes, an FF that is not stuffing) shows nothing
//    and is cut.
// 5. The sectors left uncut around the kept run must not end libjpeg's scan: their bytes of the
//    damage must hold no FF run before a code that libjpeg takes as a marker other than a
//    restart marker. Where they do, the run takes its first sector back, else its last; where
//    neither helps, the answer is false and the run is kept whole.
bool TPixmend::CutTakesIntactInterval(std::span<const Byte> InFilebuf, Integer StartSec,
                                      Integer EndSec, Integer& KeptStartSec, Integer& KeptEndSec,
                                      TDetectInput Input) {
    KeptStartSec = StartSec;
    KeptEndSec = EndSec;
    std::vector<Byte> rebuilt;
    const std::span<const Byte> work = DetectWorkingCopy(InFilebuf, Input, rebuilt);
    const Int64 size = static_cast<Int64>(work.size());
    const Int64 cutFirst = (Int64{StartSec} - 1) * kSectorSize;
    const Int64 cutEnd = std::min(Int64{EndSec} * kSectorSize, size);
    TvxFixType fixType = vxRemoveSector;
    Integer dataStart = 0;
    if (StartSec < 2 || cutFirst >= cutEnd || size > std::numeric_limits<Integer>::max() ||
        DetectWalkHeader(work, fixType, dataStart) != THeaderWalk::Scan || !fDRIExist ||
        fDRIValue == 0) {
        return false;
    }
    const Int64 scanStart = WalkRestartMarkers(work, false).ScanStart;
    if (scanStart < 0) {
        return false;
    }
    // Markers from the last one before the cut to the second one behind it.
    std::vector<Int64> markers;
    Int64 p = NextRestartMarker(work, scanStart);
    Int64 last = -1;
    for (; p >= 0 && p < cutFirst; p = NextRestartMarker(work, p + 2)) {
        last = p;
    }
    if (last >= 0) {
        markers.push_back(last);
    }
    for (Int64 behindCut = 0; p >= 0 && behindCut < 2; p = NextRestartMarker(work, p + 2)) {
        markers.push_back(p);
        behindCut += p >= cutEnd ? 1 : 0;
    }
    const auto count = static_cast<std::ptrdiff_t>(markers.size());
    const std::ptrdiff_t first = last >= 0 ? 1 : 0;
    const std::ptrdiff_t behind =
        std::lower_bound(markers.begin(), markers.end(), cutEnd) - markers.begin();
    const std::ptrdiff_t to = std::min<std::ptrdiff_t>(behind, count - 2);
    // intact[i]: the interval from marker i is intact.
    std::vector<bool> intact;
    for (std::ptrdiff_t i = 0; i <= to; ++i) {
        const Int64 at = markers[static_cast<std::size_t>(i)];
        const Int64 next = markers[static_cast<std::size_t>(i + 1)];
        const Byte code = work[static_cast<std::size_t>(at + 1)];
        const Byte nextCode = work[static_cast<std::size_t>(next + 1)];
        const bool inSequence = nextCode == (code == 0xD7 ? 0xD0 : code + 1);
        intact.push_back(inSequence && OnlyStuffingAndFill(work, at + 2, next) &&
                         ScoreRestartEnd(DecodeRestartInterval(work, static_cast<Integer>(at)),
                                         next) < kScorePastMarker);
    }
    const auto isIntact = [&](std::ptrdiff_t i) {
        return i >= 0 && i <= to && intact[static_cast<std::size_t>(i)];
    };
    // The interval from marker i, up to the next marker, loses bytes to the cut. A cut that
    // ends on the FF of a restart marker takes none of its interval: that FF reads as fill
    // before the marker's code.
    const auto touched = [&](std::ptrdiff_t i) {
        return markers[static_cast<std::size_t>(i)] + 1 < cutEnd &&
               markers[static_cast<std::size_t>(i + 1)] > cutFirst;
    };
    // The chain into the cut, up to the first interval that is not intact (damaged).
    bool taken = false;
    std::ptrdiff_t damaged = -1;
    if (first > 0) {
        damaged = first - 1;
        while (damaged < behind && isIntact(damaged)) {
            taken = taken || touched(damaged);
            ++damaged;
        }
    }
    // The first chain out of the cut: the kept run ends at the first FF of its first marker.
    Int64 keepTo = cutEnd;
    for (std::ptrdiff_t j = first; j < behind;) {
        std::ptrdiff_t i = j;
        while (i < behind && isIntact(i)) {
            ++i;
        }
        if (i == behind) {
            if (touched(j) && (isIntact(behind) || behind >= count - 1)) {
                taken = true;
                keepTo = std::min(keepTo, markers[static_cast<std::size_t>(j)] + 1);
            }
            break;
        }
        j = i + 1;
    }
    if (!taken) {
        return false;
    }
    Int64 keepFrom = cutFirst;
    if (damaged >= 0) {
        const Int64 shown = markers[static_cast<std::size_t>(damaged)];
        if (shown >= cutFirst || !DamageBeginsAt(work, cutFirst)) {
            keepFrom = (std::max(shown, cutFirst) / kSectorSize + 1) * kSectorSize;
        }
    }
    // The bytes of the run left uncut: in front of the kept run, and behind it up to the code of
    // the marker it ends at (or the first two bytes behind the run). The scan's own end marker,
    // where the walk of its markers stops, ends no interval and is not among them.
    const Int64 scanEnd = EndMarkerOfWalk(work, markers.empty() ? scanStart : markers.back() + 2);
    const auto at = [work](Int64 pos) { return work.begin() + static_cast<std::ptrdiff_t>(pos); };
    const auto beforeScanEnd = [scanEnd](Int64 lo, Int64 hi) {
        return scanEnd >= lo && scanEnd < hi ? scanEnd : hi;
    };
    const auto leftEndsScan = [&](Int64 from, Int64 upTo) {
        const Int64 tailEnd = std::min(upTo < cutEnd ? upTo + 1 : cutEnd + 2, size);
        const Int64 tailFrom = std::min(upTo / kSectorSize * kSectorSize, tailEnd);
        const Int64 frontEnd = std::min(from, size);
        std::vector<Byte> left(at(cutFirst), at(beforeScanEnd(cutFirst, frontEnd)));
        left.insert(left.end(), at(tailFrom), at(beforeScanEnd(tailFrom, tailEnd)));
        return EndsLibjpegScan(left);
    };
    // The narrowed run first; then the run with its first sector, which holds only the damaged
    // interval's start; then the run with its last one, which holds intact intervals' bytes.
    const std::array<std::pair<Int64, Int64>, 3> runs{
        {{keepFrom, keepTo}, {cutFirst, keepTo}, {keepFrom, cutEnd}}};
    for (const auto& [from, upTo] : runs) {
        if ((from > cutFirst || upTo < cutEnd) && !leftEndsScan(from, upTo)) {
            KeptStartSec = static_cast<Integer>(from / kSectorSize + 1);
            KeptEndSec = static_cast<Integer>(upTo / kSectorSize);
            return true;
        }
    }
    return false;
}

// A Huffman code that matches nothing inside a restart interval: the best single-bit change
// between the restart markers around the place where the whole-scan decoding stopped. The parse
// runs on the working image as it is: a damaged start is not recovered there.
bool TPixmend::DetectBitError(std::span<const Byte> Work, Integer DataStart, Integer& StartSec,
                              Integer& EndSec) {
    Integer stopped = 0;
    Integer code = 0;
    {
        const TFlagGuard guard(fSkipDamagedStart);
        code = ScanJPEG(Work, kWholeScan, stopped);
    }
    if (code < rcLumaDCNotFound || code > kLastHuffmanCode) {
        return false;
    }
    const Int64 size = static_cast<Int64>(Work.size());
    Int64 driStart = -1;
    for (Int64 q = std::min<Int64>(Int64{stopped} - 3, size - 2); q > DataStart; --q) {
        if (IsRestartMarkerAt(Work, static_cast<Integer>(q))) {
            driStart = q;
            break;
        }
    }
    Int64 driEnd = -1;
    for (Int64 q = std::max<Int64>(Int64{stopped} - 1, 0); q + 1 < size; ++q) {
        if (IsRestartMarkerAt(Work, static_cast<Integer>(q))) {
            driEnd = q;
            break;
        }
    }
    if (driStart < 0 || driEnd < 0) {
        return false;
    }
    DRIDeduceRepairPoints(Work, static_cast<Integer>(driStart), static_cast<Integer>(driEnd), {});
    if (fRepairPoints.empty()) {
        return false;
    }
    StartSec = fRepairPoints.front().Offset;
    EndSec = fRepairPoints.front().Value;
    return true;
}

bool TPixmend::LocateInvalidDRI(std::span<const Byte> inbuf, Integer& Offset1, Integer& Offset2) {
    const TRestartWalk walk = WalkRestartMarkers(inbuf, true);
    Offset1 = static_cast<Integer>(walk.Offset1);
    Offset2 = static_cast<Integer>(walk.Offset2);
    return walk.Break;
}

Integer TPixmend::CountDRI(std::span<const Byte> inbuf) {
    return WalkRestartMarkers(inbuf, false).Count;
}

// Single-bit changes between two restart markers, scored by how near to the marker at DRIEnd
// the decoding of the interval from DRIStart then ends (0 best), best first.
// 1. Scores: 199 when the decoding fails or ends more than 3 bytes before DRIEnd, 99 when it
//    ends more than 2 bytes past it, else |DRIEnd - end + 2|; entries above 50 are dropped.
// 2. Ties keep the order that the exchange sort of the candidate list gives them.
// 3. Markers more than kMaxDeduceSpan apart, or scoring that needs more than 2^24 block decodes
//    (or an unchanged decoding of more than 2^21 blocks), deduce nothing.
// 4. A stop request ends the scoring; the candidates scored so far are ordered and cut, and no
//    further progress is reported.
void TPixmend::DRIDeduceRepairPoints(std::span<const Byte> inbuf, Integer DRIStart, Integer DRIEnd,
                                     const TvxCallback1& ProgressCallback) {
    fRepairPoints.clear();
    TProgressReporter progress(ProgressCallback);
    const bool withinSpan = Int64{DRIEnd} - DRIStart <= kMaxDeduceSpan;
    // The single-bit changes that set a clear bit; no marker bytes are kept out.
    const std::vector<TvxRepairPointInfo> candidates =
        withinSpan ? ListOneBitChanges(inbuf, std::max<Int64>(DRIStart, 0),
                                       std::min<Int64>(DRIEnd, std::ssize(inbuf) - 1), false, true)
                   : std::vector<TvxRepairPointInfo>{};
    if (progress.Report(0)) {
        return;
    }
    TDeduceContext context;
    context.Data = inbuf;
    context.DRIStart = DRIStart;
    context.DRIEnd = DRIEnd;
    context.Candidates = candidates;
    context.Scores.assign(candidates.size(), 0);
    context.Progress = &progress;
    if (!candidates.empty() && ScoreBitCandidates(context)) {
        const std::span<const Integer> scores(context.Scores.data(), context.Scored);
        const auto kept = static_cast<std::size_t>(std::count_if(
            scores.begin(), scores.end(), [](Integer s) { return s <= kMaxKeptScore; }));
        for (const Integer i : ExchangeSortPrefix(scores, kept)) {
            const auto at = static_cast<std::size_t>(i);
            fRepairPoints.push_back({candidates[at].Offset, candidates[at].Value, 0, scores[at]});
        }
    }
    if (!context.Stopped) {
        progress.Report(100);
    }
}

// Scores the candidates in list order; false when the work bound was reached. Equivalent to
// decoding the interval from DRIStart once per candidate with its bit set, at a bounded cost:
// 1. The interval is decoded once unchanged, recording the reader state before each block.
// 2. A candidate's decoding resumes at the last recorded state that was reached without reading
//    its byte; once the reader has left the byte behind, a state equal to the recorded one for
//    the same block ends the same way as the unchanged decoding, and a state that an earlier
//    candidate's decoding reached there ends as that decoding ended.
// 3. A candidate inside the bytes that give the frame geometry decodes its interval whole.
// 4. The engine's geometry is left as the last candidate's decoding leaves it.
bool TPixmend::ScoreBitCandidates(TDeduceContext& Context) {
    const std::span<const Byte> data = Context.Data;
    const Int64 geometryEnd = GeometryReadEnd(data);
    // The candidates' bits are set in this copy one at a time.
    std::vector<Byte> copy(data.begin(), data.end());
    const auto setBit = [&copy](const TvxRepairPointInfo& c) {
        copy[static_cast<std::size_t>(c.Offset)] |= c.Value;
    };
    const auto clearBit = [&copy, data](const TvxRepairPointInfo& c) {
        const auto at = static_cast<std::size_t>(c.Offset);
        copy[at] = data[at];
    };
    const bool usable = LocateImageHeight(data);
    const Int64 blockLimit = Int64{fDRIValue} * fDUPerMCU;
    const auto stateOf = [](const TFastBitReader& r) {
        return TReaderState{r.Exact.Position, r.Exact.BitOffset, r.Exact.Window};
    };
    const auto atEnd = [&](const TFastBitReader& r, Int64 blocks) {
        return blocks >= blockLimit || EOIBehind(r.Exact);
    };
    // One block of the interval decoding, table-driven (the same states as DecodeBlock); false
    // when a code matches nothing.
    const auto step = [this](TFastBitReader& r, Int64 blocks) {
        const bool luma = IsLumaBlock(blocks);
        if (luma && fDRIExist) {
            r.SkipRestartMarker();
        }
        return DecodeBlockWith(r, luma) == TBlockResult::Ok;
    };
    // The result of a decoding whose block failed: 0, or its end where the block failed on the
    // bytes past the end of the buffer (as DecodeRestartInterval).
    const auto failedEnd = [](const TFastBitReader& r) {
        return ReadPastEnd(r.Exact) ? r.Position() - 1 : 0;
    };
    Int64 work = 0;

    // The unchanged decoding, with the reader state before each block.
    std::vector<TReaderState> trace;
    Int64 baseEnd = 0;
    Int64 lastPosition = 0;
    if (usable) {
        TFastBitReader reader{copy};
        reader.InitBitReader(Context.DRIStart);
        for (;;) {
            trace.push_back(stateOf(reader));
            const auto blocks = static_cast<Int64>(trace.size()) - 1;
            if (atEnd(reader, blocks)) {
                baseEnd = reader.Position() - 1;
                break;
            }
            if (++work > kMaxDeduceBlocks || trace.size() >= kMaxTraceBlocks) {
                return false;
            }
            if (!step(reader, blocks)) {
                baseEnd = failedEnd(reader);
                break;
            }
        }
        // The failing block reads up to where its decoding stopped.
        lastPosition = reader.Position();
    }

    // Where the decoding from a block start ends, for the states that candidates' decodings
    // reached behind their changed byte: from there on they read unchanged data only.
    std::unordered_map<TBlockState, Int64, TBlockStateHash> futures;
    std::vector<TBlockState> path;

    const std::size_t n = Context.Candidates.size();
    for (std::size_t index = 0; index < n; ++index) {
        const TvxRepairPointInfo& c = Context.Candidates[index];
        const Int64 p = c.Offset;
        Int64 r = 0;
        if (p < geometryEnd) {
            // The change may alter the frame geometry: decode this interval whole.
            setBit(c);
            r = DecodeRestartInterval(copy, static_cast<Integer>(Context.DRIStart));
            clearBit(c);
            LocateImageHeight(data);
            work += std::max<Int64>(static_cast<Int64>(trace.size()), 1);
        } else if (!usable) {
            r = 0;
        } else if (p > lastPosition + kReadAhead) {
            r = baseEnd;
        } else {
            setBit(c);
            // Resume at the last block start reached with every read before p.
            const auto later = std::upper_bound(
                trace.begin(), trace.end(), p,
                [](Int64 pos, const TReaderState& s) { return pos <= s.Position + kReadAhead; });
            TFastBitReader reader{copy};
            Int64 blocks = 0;
            if (later == trace.begin()) {
                reader.InitBitReader(Context.DRIStart);
            } else {
                const TReaderState& resume = *(later - 1);
                reader.Exact.Position = resume.Position;
                reader.Exact.BitOffset = resume.BitOffset;
                reader.Exact.Window = resume.Window;
                blocks = later - 1 - trace.begin();
            }
            for (;;) {
                // From a block's end test on, no byte before the window's start is read, but
                // the one before it.
                if (WindowStart(reader.Exact) - 1 > p) {
                    const TReaderState state = stateOf(reader);
                    if (blocks < static_cast<Int64>(trace.size()) &&
                        state == trace[static_cast<std::size_t>(blocks)]) {
                        r = baseEnd;
                        break;
                    }
                    const TBlockState key{state, blocks};
                    if (const auto known = futures.find(key); known != futures.end()) {
                        r = known->second;
                        break;
                    }
                    if (futures.size() + path.size() < kMaxFutures) {
                        path.push_back(key);
                    }
                }
                if (atEnd(reader, blocks)) {
                    r = reader.Position() - 1;
                    break;
                }
                if (++work > kMaxDeduceBlocks) {
                    return false;
                }
                if (!step(reader, blocks)) {
                    r = failedEnd(reader);
                    break;
                }
                ++blocks;
            }
            clearBit(c);
            for (const TBlockState& key : path) {
                futures.emplace(key, r);
            }
            path.clear();
        }
        if (work > kMaxDeduceBlocks) {
            return false;
        }
        Context.Scores[index] = ScoreRestartEnd(r, Context.DRIEnd);
        Context.Scored = index + 1;
        const auto percent =
            static_cast<Integer>(static_cast<Int64>(index + 1) * 100 / static_cast<Int64>(n));
        if (Context.Progress->Report(percent)) {
            Context.Stopped = true;
            break;
        }
    }
    // The geometry is left as the last candidate's decoding read it.
    if (Context.Scored > 0) {
        const TvxRepairPointInfo& last = Context.Candidates[Context.Scored - 1];
        if (last.Offset < geometryEnd) {
            setBit(last);
            LocateImageHeight(copy);
            clearBit(last);
        }
    }
    return true;
}

} // namespace pixmend
