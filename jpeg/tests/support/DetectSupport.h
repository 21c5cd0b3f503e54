// Damage-detection test helpers: the literal deduction and exchange sort as references, and
// fixture positions in JPEG files (scan start, sectors, restart markers).
#pragma once

#include "base/Types.h"
#include "jpeg/Pixmend.h"

#include <span>
#include <vector>

namespace pixmend::test {

// The exchange sort as written: for each i, for each later j, swap when score i > score j.
// Returns the original indices in their final order.
std::vector<Integer> LiteralExchangeSort(std::vector<Integer> scores);

// The restart-point deduction as written: one whole-interval DecodeRestartInterval per
// candidate on a copy with the candidate's bit set, the exchange sort, the cut at 50.
std::vector<TvxRepairPointInfo> LiteralDRIDeduce(TPixmend& engine, std::span<const Byte> data,
                                                 Integer DRIStart, Integer DRIEnd);

// Position of the first SOS marker reached by walking the segments from the SOI, or -1.
Int64 FirstSOS(std::span<const Byte> data);
// First byte of scan data behind that SOS marker, or -1.
Int64 ScanStart(std::span<const Byte> data);
// Positions of the restart markers (their FF) behind the first SOS, in order.
std::vector<Int64> RestartMarkers(std::span<const Byte> data);
// The first sector that the sector scan examines: the first whole sector behind SOS + 12.
Integer FirstScannedSector(std::span<const Byte> data);
// First byte of sector n (numbered from 1).
inline std::size_t SectorStart(Integer n) {
    return static_cast<std::size_t>(n - 1) * 512;
}
// Renumbers the restart marker with the given index (from 0, behind the image's own scan).
std::vector<Byte> RenumberRestart(std::vector<Byte> data, std::size_t index, int code);
// Removes count bytes at pos.
std::vector<Byte> EraseBytes(std::vector<Byte> data, std::size_t pos, std::size_t count);
// Writes bytes over data from pos.
std::vector<Byte> PutBytes(std::vector<Byte> data, std::size_t pos, std::span<const Byte> bytes);

} // namespace pixmend::test
