// Small builders of TIFF structures and helpers that feed files to the end finders unit by unit.
#include "drive/tests/support/FormatBuilders.h"

#include <algorithm>

namespace pixmend::test {

// Builds TIFF test files in memory and replays a finished file to an end rule one unit at a time.
// Writes in TTiffBuilder go down to Put16, which picks the byte order and, through Reserve, makes
// room, so structures may be written at any position and gaps read as zero. SubIfdTreeFile lays
// its levels with Ifd, while FirstEndByUnits and JpegSegments work on plain byte vectors.
TTiffBuilder::TTiffBuilder(bool littleEndian, Cardinal firstIfd) : fLittle(littleEndian) {
    fBytes = littleEndian ? std::vector<Byte>{0x49, 0x49, 0x2A, 0x00}
                          : std::vector<Byte>{0x4D, 0x4D, 0x00, 0x2A};
    Put32(4, firstIfd);
}

void TTiffBuilder::Reserve(Cardinal end) {
    if (fBytes.size() < end) {
        fBytes.resize(end, 0);
    }
}

void TTiffBuilder::Put16(Cardinal pos, Word value) {
    Reserve(pos + 2);
    const auto hi = static_cast<Byte>(value >> 8);
    const auto lo = static_cast<Byte>(value & 0xFF);
    fBytes[pos] = fLittle ? lo : hi;
    fBytes[pos + 1] = fLittle ? hi : lo;
}

// The word order is swapped here and the byte order in Put16, so both must follow fLittle:
// 0x11223344 becomes 44 33 22 11 in a little-endian file and 11 22 33 44 in a big-endian one.
void TTiffBuilder::Put32(Cardinal pos, Cardinal value) {
    const auto hi = static_cast<Word>(value >> 16);
    const auto lo = static_cast<Word>(value & 0xFFFF);
    Put16(pos, fLittle ? lo : hi);
    Put16(pos + 2, fLittle ? hi : lo);
}

void TTiffBuilder::PutText(Cardinal pos, std::string_view text) {
    Reserve(pos + static_cast<Cardinal>(text.size()));
    std::copy(text.begin(), text.end(), fBytes.begin() + pos);
}

Cardinal TTiffBuilder::Ifd(Cardinal pos, std::initializer_list<TTiffEntry> entries, Cardinal next) {
    return Ifd(pos, std::vector<TTiffEntry>(entries), next);
}

// Entries are written in the order given, without sorting. Two entries at position 8 end at 8 + 2
// + 2 * 12 + 4 = 38, which is returned so that a caller can place data there.
Cardinal TTiffBuilder::Ifd(Cardinal pos, const std::vector<TTiffEntry>& entries, Cardinal next) {
    Put16(pos, static_cast<Word>(entries.size()));
    Cardinal p = pos + 2;
    for (const auto& e : entries) {
        Put16(p, e.Tag);
        Put16(p + 2, e.Type);
        Put32(p + 4, e.Count);
        // A short or byte value stands at the start of the value field.
        if (e.Type == 3 && e.Count == 1) {
            Put16(p + 8, static_cast<Word>(e.Value));
            Put16(p + 10, 0);
        } else if ((e.Type == 1 || e.Type == 7) && e.Count == 1) {
            // Clears the four bytes and makes room for them, which the direct write below relies
            // on.
            Put32(p + 8, 0);
            fBytes[p + 8] = static_cast<Byte>(e.Value);
        } else {
            Put32(p + 8, e.Value);
        }
        p += 12;
    }
    Put32(p, next);
    return p + 4;
}

// Also cuts the file when size is smaller than what was written.
void TTiffBuilder::Resize(Cardinal size) {
    fBytes.resize(size, 0);
}

std::vector<Byte> SubIfdTreeFile(std::string_view type, Cardinal size) {
    constexpr Cardinal kEntries = 512;
    constexpr Cardinal kIfdBytes = 2 + 12 * kEntries + 4;
    const Cardinal first = type == "CR2" ? 16 : 8;
    TTiffBuilder tiff(true, first);
    if (type == "CR2") {
        tiff.PutText(8, "CR");
        tiff.Put16(10, 2);
    } else if (type == "ORF") {
        tiff.PutText(2, "RO");
    }
    // With first at 8 and 6150 bytes per IFD the levels stand at 8, 6158 and 12308, and the last
    // one names 18458. Zeros there read as an IFD without entries, so size must reach past that
    // point.
    for (Cardinal level = 0; level < 3; ++level) {
        const Cardinal at = first + level * kIfdBytes;
        tiff.Ifd(at, std::vector<TTiffEntry>(kEntries, TTiffEntry{330, 4, 1, at + kIfdBytes}));
    }
    tiff.Resize(size);
    return tiff.Bytes();
}

TUnitEnd FirstEndByUnits(const std::vector<Byte>& file, const TOpenFileView& open,
                         const TEndRule& rule, Int64 fromUnit) {
    const std::size_t c = open.BytePerClus;
    std::vector<Byte> padded = file;
    // Rounds up to whole units: 1000 bytes with units of 512 become 1024, so total is 2. An empty
    // file has no units and the rule is never asked.
    padded.resize((file.size() + c - 1) / c * c, 0);
    const auto total = static_cast<Int64>(padded.size() / c);
    for (Int64 units = std::max<Int64>(fromUnit, 1); units <= total; ++units) {
        TOpenFileView view = open;
        view.Bytes = std::span<const Byte>(padded).first(static_cast<std::size_t>(units) * c);
        const Int64 end = rule(view);
        // An end of 0 counts as found; only negative results let the collection go on.
        if (end >= 0) {
            return {end, units};
        }
    }
    return {-1, total};
}

std::vector<Byte> JpegSegments(std::initializer_list<std::pair<Byte, Word>> segments) {
    std::vector<Byte> out{0xFF, 0xD8};
    for (const auto& [marker, payload] : segments) {
        // The length field counts its own two bytes: a payload of 10 is written as 00 0C. The
        // payload may therefore be 65533 bytes at most.
        const auto length = static_cast<Word>(payload + 2);
        out.insert(out.end(), {0xFF, marker, static_cast<Byte>(length >> 8),
                               static_cast<Byte>(length & 0xFF)});
        out.insert(out.end(), payload, 0x00);
    }
    return out;
}

} // namespace pixmend::test
