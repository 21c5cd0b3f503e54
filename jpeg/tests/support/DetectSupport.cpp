// Literal references for the restart-point deduction, and fixture positions for detection tests.
#include "jpeg/tests/support/DetectSupport.h"

#include "jpeg/tests/support/JpegBuilder.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

namespace pixmend::test {

// Gives detection tests literal reference results and the byte positions their fixtures need.
// LiteralDRIDeduce tries single-bit changes inside a restart interval through the engine and ranks
// them with LiteralExchangeSort. The position helpers share one segment walk: FirstSOS finds the
// scan header, ScanStart steps over it, and RestartMarkers searches from there. The mutators at
// the end take their data by value and return the changed copy.
std::vector<Integer> LiteralExchangeSort(std::vector<Integer> scores) {
    std::vector<Integer> ids(scores.size());
    std::iota(ids.begin(), ids.end(), 0);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        for (std::size_t j = i + 1; j < scores.size(); ++j) {
            // Equal scores do not swap with each other, yet the sort is not stable: scores 2, 2, 1
            // first swap ends 0 and 2, giving ids 2, 1, 0. std::stable_sort would give 2, 0, 1.
            if (scores[i] > scores[j]) {
                std::swap(scores[i], scores[j]);
                std::swap(ids[i], ids[j]);
            }
        }
    }
    return ids;
}

std::vector<TvxRepairPointInfo> LiteralDRIDeduce(TPixmend& engine, std::span<const Byte> data,
                                                 Integer DRIStart, Integer DRIEnd) {
    std::vector<TvxRepairPointInfo> list;
    const auto size = static_cast<Int64>(data.size());
    for (Int64 p = std::max<Int64>(DRIStart, 0); p <= std::min<Int64>(DRIEnd, size - 1); ++p) {
        const Byte b = data[static_cast<std::size_t>(p)];
        // A 00 behind an FF is byte stuffing, not scan data, so it yields no candidates.
        if (b == 0x00 && p > 0 && data[static_cast<std::size_t>(p - 1)] == 0xFF) {
            continue;
        }
        for (int m = 1; m <= 0x80; m <<= 1) {
            if ((b & m) != 0) {
                continue;
            }
            // Completing a byte to FF in front of a non-zero byte would form a marker, so that bit
            // is left out.
            if ((b | m) == 0xFF && p + 1 < size && data[static_cast<std::size_t>(p + 1)] != 0) {
                continue;
            }
            list.push_back({static_cast<Integer>(p), static_cast<Byte>(m), 0, 0});
        }
    }
    std::vector<Byte> copy(data.begin(), data.end());
    std::vector<Integer> scores;
    for (auto& c : list) {
        const auto at = static_cast<std::size_t>(c.Offset);
        // One candidate is applied at a time; the byte is put back after the decode so that the
        // next run starts from the original data.
        copy[at] = static_cast<Byte>(copy[at] | c.Value);
        const Int64 r = engine.DecodeRestartInterval(copy, DRIStart);
        copy[at] = data[at];
        // With DRIEnd 1000, a result of 996 scores 199, 997 scores 5, 1002 scores 0 and 1003
        // scores 99. The scores from 0 to 5 pass the cut below; both failure scores fall behind
        // it.
        if (r < Int64{DRIEnd} - 3) {
            c.AggPixelChanges = 199;
        } else if (r - 2 > DRIEnd) {
            c.AggPixelChanges = 99;
        } else {
            c.AggPixelChanges = static_cast<Integer>(std::llabs(Int64{DRIEnd} - r + 2));
        }
        scores.push_back(c.AggPixelChanges);
    }
    std::vector<TvxRepairPointInfo> out;
    for (const Integer i : LiteralExchangeSort(scores)) {
        const auto& c = list[static_cast<std::size_t>(i)];
        if (c.AggPixelChanges > 50) {
            break;
        }
        out.push_back(c);
    }
    return out;
}

// Position of the first SOS marker reached by walking the segments from the SOI, or -1.
Int64 FirstSOS(std::span<const Byte> data) {
    const auto size = static_cast<Int64>(data.size());
    Int64 pos = 0;
    // The marker and its length field must both fit, so an SOS within the last three bytes is not
    // reported.
    while (pos + 3 < size) {
        const auto at = static_cast<std::size_t>(pos);
        if (data[at] != 0xFF) {
            return -1;
        }
        const Byte code = data[at + 1];
        if (code == 0xDA) {
            return pos;
        }
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
        } else {
            // The length counts its own two bytes but not the marker: a length of 17 moves the
            // walk on by 19.
            pos += 2 + ((data[at + 2] << 8) | data[at + 3]);
        }
    }
    return -1;
}

Int64 ScanStart(std::span<const Byte> data) {
    const Int64 sos = FirstSOS(data);
    if (sos < 0) {
        return -1;
    }
    const auto at = static_cast<std::size_t>(sos);
    return sos + 2 + ((data[at + 2] << 8) | data[at + 3]);
}

std::vector<Int64> RestartMarkers(std::span<const Byte> data) {
    // Restart markers are counted from the image's own scan, not an embedded thumbnail's.
    std::vector<Int64> out;
    const Int64 start = ScanStart(data);
    // Without an SOS the start is -1 and the search covers the data from byte 0.
    for (Int64 i = std::max<Int64>(start, 0); i + 1 < static_cast<Int64>(data.size()); ++i) {
        const Byte b = data[static_cast<std::size_t>(i)];
        const Byte next = data[static_cast<std::size_t>(i + 1)];
        if (b == 0xFF && next == 0xD9) {
            break;
        }
        if (b == 0xFF && next >= 0xD0 && next <= 0xD7) {
            out.push_back(i);
        }
    }
    return out;
}

Integer FirstScannedSector(std::span<const Byte> data) {
    const Int64 sos = FirstSOS(data);
    if (sos < 0) {
        throw std::runtime_error("no SOS");
    }
    // The result is the sector after the one holding SOS + 12. An SOS at 600 gives 612 / 512 + 2 =
    // 3, which begins at 1024; an offset exactly on a boundary also moves on to the next sector.
    return static_cast<Integer>((sos + 12) / 512 + 2);
}

std::vector<Byte> RenumberRestart(std::vector<Byte> data, std::size_t index, int code) {
    const auto markers = RestartMarkers(data);
    // The marker position is that of its FF, so the code byte is one further. An index past the
    // last marker throws std::out_of_range.
    data.at(static_cast<std::size_t>(markers.at(index)) + 1) = static_cast<Byte>(0xD0 + (code & 7));
    return data;
}

std::vector<Byte> EraseBytes(std::vector<Byte> data, std::size_t pos, std::size_t count) {
    // The caller must keep pos + count within the data; nothing is clamped here.
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + count));
    return data;
}

std::vector<Byte> PutBytes(std::vector<Byte> data, std::size_t pos, std::span<const Byte> bytes) {
    // Overwrites in place without growing the data, so the bytes must fit behind pos.
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(pos));
    return data;
}

} // namespace pixmend::test
