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
