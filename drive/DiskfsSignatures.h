// Byte-pattern tests that recognise the first unit of a lost file, shared number readers, and
// the wanted-extension list that chooses which kinds of file a scan looks for.
#pragma once

#include "base/Types.h"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// One file type of up to three characters; a shorter type ends with a character 0 ("QT\0").
using vxFileExt = std::array<char, 3>;

// Unit tests. Each is handed the unit's bytes from its first byte and decides from at most its
// first 66 bytes; a buffer too short for the pattern does not match.
bool IsAVI(std::span<const Byte> unit);
bool IsJPEG(std::span<const Byte> unit);
bool IsCheckingFileText(std::span<const Byte> unit);
bool IsCanonDcimPath(std::span<const Byte> unit);
bool IsCameraIndexSector(std::span<const Byte> unit);
bool IsCRW(std::span<const Byte> unit);
bool IsCR2(std::span<const Byte> unit);
bool IsORF(std::span<const Byte> unit);
bool IsRAF(std::span<const Byte> unit);
bool IsX3F(std::span<const Byte> unit);
bool IsMRW(std::span<const Byte> unit);
bool IsTIFF(std::span<const Byte> unit);
bool IsPNG(std::span<const Byte> unit);
bool IsGIF(std::span<const Byte> unit);
bool IsBMP(std::span<const Byte> unit);
// Handed the unit's bytes from byte 4 on (the box type field).
bool IsMP4(std::span<const Byte> fromType);
// Handed the unit's bytes from byte 4 on and the atom size (the big-endian value at byte 0).
bool IsQuickTime(std::span<const Byte> fromType, Cardinal atomSize);

// T.81 B.1.1.2: any number of FF fill bytes may stand before a marker. From the FF at ff, the
// last FF of its run that still has a byte after it before limit (and inside bytes): the
// marker's code follows it. An FF with no byte after it is given back as it is.
Int64 LastFillFF(std::span<const Byte> bytes, Int64 ff, Int64 limit);

// The position of the FF before the first marker code of a JPEG start (SOI, then any fill
// bytes) within the first 66 bytes, or -1 when the bytes do not begin FF D8 FF or the fill runs
// on to byte 65. 2 when no fill byte stands there.
Int64 JpegFirstMarker(std::span<const Byte> unit);

// True for MOV, QT, MP4 and 3GP (upper case), with surrounding blanks and one leading dot allowed.
bool IsVideoExt(std::string_view ext);

// Number readers; they throw ERangeError when the bytes are not there.
Cardinal ReadBE32(std::span<const Byte> bytes);
Word ReadLE16(std::span<const Byte> bytes, Int64 pos);
// The n bytes at pos, one character per byte.
std::string CopyBytesToString(std::span<const Byte> bytes, Int64 pos, Int64 n);

// The list of wanted file types. A first entry "***" wants every type; otherwise each entry
// names one wanted type, compared case-sensitively.
class TWantedExtList {
public:
    // Replaces the list. Entries longer than three characters can match no type and are left
    // out; an empty entry is left out too.
    void Assign(const std::vector<std::string>& exts);
    void Clear() { fList.clear(); }
    [[nodiscard]] bool IsWanted(std::string_view ext) const;
    [[nodiscard]] const std::vector<vxFileExt>& Items() const { return fList; }

private:
    std::vector<vxFileExt> fList;
};

// The process-wide list read by the lost-file scan and the existing-file walk; empty at start,
// so nothing is wanted until the caller sets it. It must not change while a scan runs.
TWantedExtList& WantedExtList();
void SetWantedExt(const std::vector<std::string>& exts);
bool IsWantedExt(std::string_view ext);

} // namespace pixmend
