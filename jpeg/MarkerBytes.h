// Byte-level tests of markers in scan data, shared by every walk that looks for them.
#pragma once

#include "base/Types.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace pixmend {

inline bool IsRestartCode(Byte code) {
    return code >= 0xD0 && code <= 0xD7;
}

// The next restart marker or end marker (the FF just before its code) at or behind `from`;
// -1 when neither stands there. FF fill bytes before a marker are passed over, and so is every
// other marker, as the walk of a scan's markers reads them.
inline Int64 NextRestartOrEndMarker(std::span<const Byte> data, Int64 from) {
    const auto size = static_cast<Int64>(data.size());
    for (Int64 p = std::max<Int64>(from, 0); p + 1 < size;) {
        const void* ff = std::memchr(data.data() + p, 0xFF, static_cast<std::size_t>(size - p));
        if (ff == nullptr) {
            return -1;
        }
        p = static_cast<const Byte*>(ff) - data.data();
        if (p + 1 >= size) {
            return -1;
        }
        const Byte code = data[static_cast<std::size_t>(p + 1)];
        if (code == 0xFF) {
            ++p;
            continue;
        }
        if (code == 0xD9 || IsRestartCode(code)) {
            return p;
        }
        p += 2;
    }
    return -1;
}

// The next restart marker (the FF just before its code) at or behind `from`, up to the first
// FF D9 or the end of the data; -1 when none stands there. FF fill bytes before a marker are
// passed over. A walk of the scan's markers goes on from each answer plus 2.
inline Int64 NextRestartMarker(std::span<const Byte> data, Int64 from) {
    const Int64 p = NextRestartOrEndMarker(data, from);
    return p >= 0 && data[static_cast<std::size_t>(p + 1)] == 0xD9 ? -1 : p;
}

// The FF D9 at which that walk from `from` stops (the scan's end marker), or -1.
inline Int64 EndMarkerOfWalk(std::span<const Byte> data, Int64 from) {
    Int64 p = NextRestartOrEndMarker(data, from);
    while (p >= 0 && data[static_cast<std::size_t>(p + 1)] != 0xD9) {
        p = NextRestartOrEndMarker(data, p + 2);
    }
    return p;
}

// The restart markers that NextRestartMarker walks from `from`, counted without being kept.
inline Int64 CountRestartMarkers(std::span<const Byte> data, Int64 from) {
    Int64 count = 0;
    for (Int64 p = NextRestartMarker(data, from); p >= 0; p = NextRestartMarker(data, p + 2)) {
        ++count;
    }
    return count;
}

// No FF stands in data[from, to) but stuffing (FF 00) and the fill bytes that run up to `to`:
// the bytes read as libjpeg reads an interval's data before its closing marker at `to`.
inline bool OnlyStuffingAndFill(std::span<const Byte> data, Int64 from, Int64 to) {
    to = std::min(to, static_cast<Int64>(data.size()));
    for (Int64 p = std::max<Int64>(from, 0); p < to;) {
        const void* ff = std::memchr(data.data() + p, 0xFF, static_cast<std::size_t>(to - p));
        if (ff == nullptr) {
            return true;
        }
        p = static_cast<const Byte*>(ff) - data.data();
        if (p + 1 < to && data[static_cast<std::size_t>(p + 1)] == 0x00) {
            p += 2;
            continue;
        }
        while (p < to && data[static_cast<std::size_t>(p)] == 0xFF) {
            ++p;
        }
        return p == to;
    }
    return true;
}

// The SOS segment whose FF is at sos holds one or two components, and its length field is the
// one that count gives (6 + 2 per component): one of several scans of a three-component frame,
// a legal layout that the decoders do not read as one interleaved scan.
inline bool IsPartialScanHeader(std::span<const Byte> data, Int64 sos) {
    if (sos < 0 || sos + 5 > static_cast<Int64>(data.size())) {
        return false;
    }
    const auto at = [data](Int64 pos) { return data[static_cast<std::size_t>(pos)]; };
    const Byte components = at(sos + 4);
    const Int64 length = (Int64{at(sos + 2)} << 8) | at(sos + 3);
    return (components == 1 || components == 2) && length == 6 + 2 * Int64{components};
}

// The last FF of the run of FF bytes that holds the FF at ff (the data's last byte when the run
// reaches the end).
inline Int64 EndOfFFRun(std::span<const Byte> data, Int64 ff) {
    const auto size = static_cast<Int64>(data.size());
    while (ff + 1 < size && data[static_cast<std::size_t>(ff + 1)] == 0xFF) {
        ++ff;
    }
    return ff;
}

// T.81 B.1.1.2: any number of FF fill bytes may stand before a marker. In a header walk, from
// the FF at ff: the last FF of its run that still has a byte after it inside data: the marker's
// code (or a byte that is none) follows it.
inline Int64 LastFillFF(std::span<const Byte> data, Int64 ff) {
    const auto size = static_cast<Int64>(data.size());
    while (ff + 2 < size && data[static_cast<std::size_t>(ff + 1)] == 0xFF) {
        ++ff;
    }
    return ff;
}

// The marker at `code` (its code byte) may stand behind FF fill bytes inside scan data: a
// restart marker, EOI, or a marker segment that ends the scan (DHT, DAC, the next SOS, DQT, DNL,
// DRI, DHP, EXP, APPn, COM) whose length field leads to the next marker or the data's end.
// Worked example: FF FF DC 00 04 00 F0 FF D9 is fill before a DNL segment; FF FF DC 5A 17 is a
// damaged run followed by data.
inline bool MayFollowScanFill(std::span<const Byte> data, Int64 code) {
    const auto size = static_cast<Int64>(data.size());
    const auto at = [data](Int64 pos) { return data[static_cast<std::size_t>(pos)]; };
    const Byte c = at(code);
    if (IsRestartCode(c) || c == 0xD9) {
        return true;
    }
    const bool endsScan = c == 0xC4 || c == 0xCC || (c >= 0xDA && c <= 0xEF) || c == 0xFE;
    if (!endsScan || code + 2 >= size) {
        return false;
    }
    const Int64 length = (Int64{at(code + 1)} << 8) | at(code + 2);
    const Int64 next = code + 1 + length;
    return length >= 2 && (next == size || (next < size && at(next) == 0xFF));
}

// Runs of FF bytes in scan data. A run is fill only when a marker that may stand there follows
// it; a run followed by any other byte (00 and data included) or by the end of the data is
// damage, and each of its FF bytes stands for itself, followed by the next FF. A walk that
// moves forward meets each run's bytes again and again (every FF of a damaged run, every sector
// inside a long run): the run in hand is kept, so each run is walked once.
// Erased flash is sector-aligned, so the byte behind an erased region is a restart or end code
// 9 times in 256. A walk that can tell may give a judge: a run of at least kJudgedFillRun FF
// bytes before such a code is fill only when the judge takes it (first and last FF of the run);
// a refused run is damage.
class TScanFillRuns {
public:
    static constexpr Int64 kJudgedFillRun = 8;
    using TJudge = std::function<bool(Int64 first, Int64 last)>;

    explicit TScanFillRuns(std::span<const Byte> data, TJudge judge = {})
        : fData(data), fJudge(std::move(judge)) {}

    // From the FF at ff: the last FF of its run when the run is fill, so that the marker's code
    // follows it; ff itself when it is not. The data must not change inside a kept run between
    // calls except at or behind the position asked last.
    Int64 LastFillFF(Int64 ff) {
        if (ff < fFirst || ff > fLast) {
            fFirst = ff;
            fLast = EndOfFFRun(fData, ff);
            fFill =
                fLast + 1 < static_cast<Int64>(fData.size()) && MayFollowScanFill(fData, fLast + 1);
            fRefused = false;
            if (fFill && fJudge) {
                const Byte code = fData[static_cast<std::size_t>(fLast + 1)];
                while (fFirst > 0 && fData[static_cast<std::size_t>(fFirst - 1)] == 0xFF) {
                    --fFirst;
                }
                if ((IsRestartCode(code) || code == 0xD9) && fLast - fFirst + 1 >= kJudgedFillRun) {
                    fRefused = !fJudge(fFirst, fLast);
                    fFill = !fRefused;
                }
            }
        }
        return fFill ? fLast : ff;
    }

    // The run in hand, asked last, holds a marker look-alike that the judge refused.
    [[nodiscard]] bool Refused() const { return fRefused; }
    [[nodiscard]] Int64 RunLast() const { return fLast; }

private:
    std::span<const Byte> fData;
    TJudge fJudge;
    Int64 fFirst = 0;
    Int64 fLast = -1;
    bool fFill = false;
    bool fRefused = false;
};

// TScanFillRuns's answer for one FF, walking its run.
inline Int64 LastScanFillFF(std::span<const Byte> data, Int64 ff) {
    return TScanFillRuns(data).LastFillFF(ff);
}

} // namespace pixmend
