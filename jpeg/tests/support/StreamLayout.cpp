// Header segments and scan markers of a JPEG file, read from its bytes.
#include "jpeg/tests/support/StreamLayout.h"

namespace pixmend::test {

// Finds the structure of a JPEG file by reading its bytes, without decoding. ReadHeaderLayout goes
// from segment to segment by length up to the first SOS, and its ScanStart is the natural starting
// point for ScanMarkers. That second function has no lengths to follow in entropy-coded data, so
// it looks at each FF and the byte behind it.
std::optional<THeaderLayout> ReadHeaderLayout(std::span<const Byte> file) {
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8) {
        return std::nullopt;
    }
    THeaderLayout layout;
    bool frameSeen = false;
    std::size_t pos = 2;
    while (pos + 1 < file.size() && file[pos] == 0xFF) {
        while (pos + 1 < file.size() && file[pos + 1] == 0xFF) {
            ++pos;
            // frameSeen is set only after a frame segment is stored, so fill bytes right before
            // the SOF marker itself count too.
            layout.FillBeforeFrame = layout.FillBeforeFrame || !frameSeen;
        }
        if (pos + 3 >= file.size()) {
            return std::nullopt;
        }
        const Byte code = file[pos + 1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        // EOI before any scan, or FF 00, which is no marker, means there is no usable header.
        if (code == 0xD9 || code == 0x00) {
            return std::nullopt;
        }
        const std::size_t end = pos + 2 + ((std::size_t{file[pos + 2]} << 8) | file[pos + 3]);
        if (end > file.size()) {
            return std::nullopt;
        }
        layout.Segments.push_back({code, pos, end});
        frameSeen = frameSeen ||
                    (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC);
        if (code == 0xDA) {
            const std::size_t count = pos + 4 < end ? file[pos + 4] : 0;
            // Pairs of id and table selector start five bytes behind the marker's FF. The second
            // condition keeps a count that is too large from reading past the segment.
            for (std::size_t c = 0; c < count && pos + 6 + 2 * c < end; ++c) {
                layout.ScanIds.push_back(file[pos + 5 + 2 * c]);
                layout.ScanTables.push_back(file[pos + 6 + 2 * c]);
            }
            layout.ScanStart = end;
            return layout;
        }
        pos = end;
    }
    return std::nullopt;
}

std::vector<TMarkerRun> ScanMarkers(std::span<const Byte> file, std::size_t scanStart) {
    std::vector<TMarkerRun> runs;
    for (std::size_t i = scanStart; i + 1 < file.size(); ++i) {
        if (file[i] != 0xFF) {
            continue;
        }
        std::size_t code = i + 1;
        // Skips fill bytes to the real code: FF FF D0 at 10 gives Start 10 and End 13. A run that
        // ends in 00 is data and is not stored.
        while (code < file.size() && file[code] == 0xFF) {
            ++code;
        }
        if (code >= file.size()) {
            break;
        }
        if (file[code] != 0x00) {
            runs.push_back({i, code + 1, file[code]});
            if (file[code] == 0xD9) {
                break;
            }
        }
        // Continues behind the code byte, so the bytes of one run are not examined twice.
        i = code;
    }
    return runs;
}

} // namespace pixmend::test
