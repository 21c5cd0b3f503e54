// Scan decoding fixtures: a marker walk that loads a real file's tables, flat pictures.
#include "jpeg/tests/support/ScanFixtures.h"

#include "base/tests/support/TempTree.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <numeric>

namespace pixmend::test {

// Prepares an engine and inputs for scan decoding tests. LoadScanTables steps from marker to
// marker by segment length, feeds Huffman tables and the restart interval straight into the engine
// and stops at the first SOS, whose end becomes ScanStart. When it gives nullopt, whatever it
// loaded before the broken spot stays in the engine. DecodedStream chooses between the file's own
// bytes and the result of ScannerMainImage, which runs the folder scanner on a temporary copy. The
// other functions build their bytes from the arguments alone.
std::optional<TScanInfo> LoadScanTables(TPixmend& engine, std::span<const Byte> file) {
    // Gives -1 past the end, which equals no byte value, so the marker checks below fail on a
    // short file without bounds tests of their own.
    const auto at = [&](std::size_t i) -> int { return i < file.size() ? file[i] : -1; };
    const auto u16 = [&](std::size_t i) { return (at(i) << 8) | at(i + 1); };
    if (at(0) != 0xFF || at(1) != 0xD8) {
        return std::nullopt;
    }
    TScanInfo info;
    TJpegInitTable& tables = TPixmendProbe::Tables(engine);
    std::size_t pos = 2;
    for (;;) {
        if (at(pos) != 0xFF) {
            return std::nullopt;
        }
        while (at(pos + 1) == 0xFF) {
            ++pos; // fill bytes
        }
        const int code = at(pos + 1);
        if (code < 0 || code == 0xD9) {
            return std::nullopt;
        }
        // TEM and RST0 to RST7 stand alone with no length field; reading one would take the next
        // marker's bytes for a length.
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (at(pos + 3) < 0) {
            return std::nullopt;
        }
        const auto length = static_cast<std::size_t>(u16(pos + 2));
        // The length counts its own two bytes but not the marker, so a length of 12 at pos 600
        // ends the segment at 614.
        const std::size_t end = pos + 2 + length;
        if (end > file.size()) {
            return std::nullopt;
        }
        // C4 (DHT), C8 (reserved) and CC (DAC) lie in the SOF range but are no frame headers.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            info.FrameMarker = static_cast<Byte>(code);
            info.Baseline = code == 0xC0 && at(pos + 4) == 8 && at(pos + 9) == 3 &&
                            at(pos + 10) == 1 && at(pos + 13) == 2 && at(pos + 16) == 3;
        } else if (code == 0xC4) {
            std::size_t t = pos + 4;
            // One DHT segment may hold several tables, each a class byte, 16 counts and n symbols,
            // so t moves on by 17 + n.
            while (t + 17 <= end) {
                std::size_t n = 0;
                for (std::size_t k = 1; k <= 16; ++k) {
                    n += static_cast<std::size_t>(at(t + k));
                }
                if (t + 17 + n > end) {
                    return std::nullopt;
                }
                const auto pos32 = static_cast<Integer>(t);
                // The high four bits are the table class: 0 is DC, anything else is loaded as AC.
                // Both loaders get the position of the class byte, not of the marker.
                if ((file[t] >> 4) == 0) {
                    tables.InitHuffDiff(file, pos32);
                } else {
                    tables.InitHuff(file, pos32);
                }
                info.DhtTables.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(t),
                                            file.begin() + static_cast<std::ptrdiff_t>(t + 17 + n));
                t += 17 + n;
            }
        } else if (code == 0xDD) {
            const int interval = u16(pos + 4);
            if (interval > 0) {
                TPixmendProbe::DRIExistField(engine) = true;
                TPixmendProbe::DRIValueField(engine) = static_cast<Word>(interval);
            }
        } else if (code == 0xDA) {
            info.ScanStart = static_cast<Integer>(end);
            return info;
        }
        pos = end;
    }
}

std::vector<Byte> ScannerMainImage(std::span<const Byte> file) {
    TTempTree tree;
    TBulkRecover scanner;
    const std::vector<Byte> bytes(file.begin(), file.end());
    const TBulkImageInfo info =
        scanner.GetAnImage(tree.File("scanned.jpg", bytes).string(), true, false);
    if (info.MainImage == nullptr) {
        return {};
    }
    const std::span<const Byte> image = info.MainImage->Bytes();
    return {image.begin(), image.end()};
}

std::vector<Byte> DecodedStream(std::span<const Byte> file) {
    const auto layout = ReadHeaderLayout(file);
    // A file whose layout can't be read is returned unchanged, as is one without early fill bytes.
    if (layout && layout->FillBeforeFrame) {
        return ScannerMainImage(file);
    }
    return {file.begin(), file.end()};
}

std::vector<Byte> FlatRgb(const TEncodeOptions& options, Byte r, Byte g, Byte b) {
    std::vector<Byte> rgb;
    const auto pixels =
        static_cast<std::size_t>(options.Width) * static_cast<std::size_t>(options.Height);
    rgb.reserve(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    return rgb;
}

std::vector<Byte> DhtTable(Byte classId, std::vector<Byte> counts, std::vector<Byte> symbols) {
    // Brings the counts to exactly 16, so a longer list is cut. The symbols are not checked
    // against them, which lets a test build a table that disagrees with itself.
    counts.resize(16, 0);
    std::vector<Byte> out{classId};
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
    return out;
}

std::vector<Byte> Iota(int n, int first) {
    std::vector<Byte> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), static_cast<Byte>(first));
    return v;
}

} // namespace pixmend::test
