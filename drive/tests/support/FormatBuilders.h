// Small builders of TIFF structures and helpers that feed files to the end finders unit by unit.
#pragma once

#include "base/Types.h"
#include "drive/DiskfsEndFinders.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend::test {

// One IFD entry: tag, field type, count and the 32-bit value or value offset field.
struct TTiffEntry {
    Word Tag = 0;
    Word Type = 0;
    Cardinal Count = 0;
    Cardinal Value = 0;
};

// Writes TIFF structures into a byte buffer that grows as needed, in either byte order.
class TTiffBuilder {
public:
    // A header ("II*\0" or "MM\0*") with the first IFD at firstIfd.
    explicit TTiffBuilder(bool littleEndian = true, Cardinal firstIfd = 8);

    void Put16(Cardinal pos, Word value);
    void Put32(Cardinal pos, Cardinal value);
    void PutText(Cardinal pos, std::string_view text);
    // An IFD at pos: the entry count, the entries and the next-IFD offset. Returns the position
    // after the next-IFD field.
    Cardinal Ifd(Cardinal pos, std::initializer_list<TTiffEntry> entries, Cardinal next = 0);
    Cardinal Ifd(Cardinal pos, const std::vector<TTiffEntry>& entries, Cardinal next = 0);
    // Grows the file to size bytes (zeros).
    void Resize(Cardinal size);

    [[nodiscard]] const std::vector<Byte>& Bytes() const { return fBytes; }

private:
    void Reserve(Cardinal end);

    bool fLittle;
    std::vector<Byte> fBytes;
};

// A little-endian file of size bytes with the header of a TIF, CR2 or ORF (by type) whose IFDs
// point at each other: three levels of 512 SubIFD entries that each name the IFD of the next
// level, the last level naming an empty IFD, then zeros. A walk of it spends the whole work
// budget whatever follows.
std::vector<Byte> SubIfdTreeFile(std::string_view type, Cardinal size);

// The first end an end rule reports while a file is collected unit by unit, and the number of
// units collected then. Units have open.BytePerClus bytes, the last one padded with zeros; the
// view handed to the rule is open with its Bytes set to the units collected. The rule is asked
// from unit fromUnit on (the scan asks no end test on a raw file's first unit).
struct TUnitEnd {
    Int64 End = -1;
    Int64 Units = 0;
};
using TEndRule = std::function<Int64(const TOpenFileView&)>;
TUnitEnd FirstEndByUnits(const std::vector<Byte>& file, const TOpenFileView& open,
                         const TEndRule& rule, Int64 fromUnit = 1);

// A JPEG header of the given markers' segments: each entry is a marker byte and its segment
// payload size; SOI first. The payload bytes are zero.
std::vector<Byte> JpegSegments(std::initializer_list<std::pair<Byte, Word>> segments);

} // namespace pixmend::test
