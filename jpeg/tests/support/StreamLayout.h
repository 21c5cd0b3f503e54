// Where a JPEG file's header segments, scan data and scan markers lie, read from its bytes.
#pragma once

#include "base/Types.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pixmend::test {

// One marker segment of the header: the FF of its marker at Pos, End one past its last byte.
struct TSegment {
    Byte Code = 0;
    std::size_t Pos = 0;
    std::size_t End = 0;
};

// The header from SOI to the first scan header: its segments (fill bytes before a marker
// skipped; segments inside APPn, such as an embedded thumbnail's, are not entered) and the
// first byte of scan data. nullopt when no scan header is reached.
struct THeaderLayout {
    std::vector<TSegment> Segments;
    std::size_t ScanStart = 0;
    // Component ids and table selectors of the scan header, in its order.
    std::vector<Byte> ScanIds;
    std::vector<Byte> ScanTables;
    // FF fill bytes stand before a marker at or before the first frame header (SOFn).
    bool FillBeforeFrame = false;
};
std::optional<THeaderLayout> ReadHeaderLayout(std::span<const Byte> file);

// A marker in the scan data with the fill bytes before it.
struct TMarkerRun {
    std::size_t Start = 0; // the first FF of the run: the entropy-coded data before it ends here
    std::size_t End = 0;   // one past the marker code
    Byte Code = 0;
};
// The markers from scanStart up to and with the first EOI (stuffed FF 00 bytes are data).
std::vector<TMarkerRun> ScanMarkers(std::span<const Byte> file, std::size_t scanStart);

} // namespace pixmend::test
