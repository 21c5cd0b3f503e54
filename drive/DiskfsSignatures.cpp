// Byte-pattern tests for the first unit of a lost file and the wanted-extension list.
#include "drive/DiskfsSignatures.h"

#include "base/ByteView.h"

#include <algorithm>
#include <initializer_list>

namespace pixmend {

namespace {

// True when the bytes at pos equal pattern; false when the buffer is too short.
bool BytesAt(std::span<const Byte> bytes, std::size_t pos, std::initializer_list<Byte> pattern) {
    // The order matters because pos and size() are unsigned: with pos beyond the end, size() - pos
    // would wrap to a huge number and the second test would pass.
    if (pos > bytes.size() || pattern.size() > bytes.size() - pos) {
        return false;
    }
    return std::equal(pattern.begin(), pattern.end(), bytes.begin() + static_cast<long>(pos));
}

// True when the bytes at pos equal the characters of text.
bool TextAt(std::span<const Byte> bytes, std::size_t pos, std::string_view text) {
    if (pos > bytes.size() || text.size() > bytes.size() - pos) {
        return false;
    }
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<long>(pos),
                      [](char c, Byte b) { return static_cast<Byte>(c) == b; });
}

// Changes only a to z, whatever the locale; digits, blanks and bytes from 0x80 up pass through as
// they are.
char UpperAscii(Byte b) {
    const auto c = static_cast<char>(b);
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The characters of an entry up to its first character 0.
std::string_view EntryText(const vxFileExt& entry) {
    // A three-character type has no 0, so find gives entry.end() and the text is all three
    // characters.
    const auto* end = std::find(entry.begin(), entry.end(), '\0');
    return {entry.data(), static_cast<std::size_t>(end - entry.begin())};
}

} // namespace

// Bytes 4 to 7 hold the RIFF chunk size, which differs from file to file, so they are skipped.
bool IsAVI(std::span<const Byte> unit) {
    return TextAt(unit, 0, "RIFF") && TextAt(unit, 8, "AVI");
}

Int64 LastFillFF(std::span<const Byte> bytes, Int64 ff, Int64 limit) {
    const Int64 end = std::min(limit, static_cast<Int64>(bytes.size()));
    // Testing ff + 2 rather than ff + 1 guarantees that the FF stepped to still has a byte after
    // it. For FF D8 FF FF E1 with ff = 2 and limit 66, end is 5: 4 < 5 and byte 3 is FF, so ff
    // becomes 3; then 5 < 5 fails and 3 is returned, with E1 following. A negative ff comes back
    // unchanged.
    while (ff >= 0 && ff + 2 < end && bytes[static_cast<std::size_t>(ff + 1)] == 0xFF) {
        ++ff;
    }
    return ff;
}

Int64 JpegFirstMarker(std::span<const Byte> unit) {
    static constexpr Int64 kHead = 66;
    if (!BytesAt(unit, 0, {0xFF, 0xD8, 0xFF})) {
        return -1;
    }
    const Int64 ff = LastFillFF(unit, 2, kHead);
    // LastFillFF also stops when it runs out of room, so the byte after ff must be checked again.
    // With FF up to byte 65 it stops at 64 and byte 65 is still FF, giving -1; a unit of just FF
    // D8 FF gives -1 because byte 3 does not exist.
    return ff + 1 < std::min(kHead, static_cast<Int64>(unit.size())) &&
                   unit[static_cast<std::size_t>(ff + 1)] != 0xFF
               ? ff
               : -1;
}

// Fill bytes may stand between the start marker and the first segment (FF D8 FF FF E1).
bool IsJPEG(std::span<const Byte> unit) {
    const Int64 ff = JpegFirstMarker(unit);
    if (ff < 0) {
        return false;
    }
    const Byte kind = unit[static_cast<std::size_t>(ff + 1)];
    // Only a quantisation table (DB) or an application segment (E0 to EF) counts as a file's
    // beginning; a start such as FF D8 FF C4 is turned down. Reading ff + 1 needs no check here,
    // since JpegFirstMarker has already made sure of it.
    return kind == 0xDB || (kind >= 0xE0 && kind <= 0xEF);
}

// The text is matched as UTF-16 little-endian: each character's byte is followed by a 0, so the 14
// characters take 28 bytes.
bool IsCheckingFileText(std::span<const Byte> unit) {
    static constexpr std::string_view kText = "Checking file ";
    if (unit.size() < 2 * kText.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kText.size(); ++i) {
        if (unit[2 * i] != static_cast<Byte>(kText[i]) || unit[2 * i + 1] != 0) {
            return false;
        }
    }
    return true;
}

// Byte 0 (the drive letter) and bytes 8 to 10 are left open, so "A:\DCIM\100CANON" matches.
bool IsCanonDcimPath(std::span<const Byte> unit) {
    return TextAt(unit, 1, ":\\DCIM\\") && TextAt(unit, 11, "CANON");
}

bool IsCameraIndexSector(std::span<const Byte> unit) {
    // The pattern ends at byte 13, but the last comparison reads byte 65, hence the separate
    // demand for 66 bytes.
    if (!BytesAt(unit, 6, {0x6C, 0x5B, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00}) || unit.size() < 66) {
        return false;
    }
    const TByteView view(unit);
    const Word folder = view.U16LE(14);
    const Word first = view.U16LE(16);
    const Word second = view.U16LE(18);
    // The number at 16 must be repeated at 64; it is compared byte by byte.
    return folder >= 100 && folder <= 9999 && first >= 1 && first <= 9999 && second >= 1 &&
           second <= 9999 && unit[16] == unit[64] && unit[17] == unit[65];
}

bool IsCRW(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x49, 0x49, 0x1A, 0x00, 0x00, 0x00}) && TextAt(unit, 6, "HEAPCCDR") &&
           BytesAt(unit, 14, {0x02, 0x00, 0x01, 0x00});
}

// The first four bytes are also the little-endian TIFF header, so a unit that passes here passes
// IsTIFF too. Code that tells the two apart has to ask IsCR2 first.
bool IsCR2(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x49, 0x49, 0x2A, 0x00}) && BytesAt(unit, 8, {0x43, 0x52, 0x02, 0x00});
}

bool IsORF(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x49, 0x49, 0x52}) &&
           (BytesAt(unit, 3, {0x4F}) || BytesAt(unit, 3, {0x53}));
}

bool IsRAF(std::span<const Byte> unit) {
    return TextAt(unit, 0, "FUJIFILMCCD-RAW ");
}

bool IsX3F(std::span<const Byte> unit) {
    return TextAt(unit, 0, "FOVb");
}

bool IsMRW(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x00, 0x4D, 0x52, 0x4D}) && BytesAt(unit, 8, {0x00, 0x50, 0x52, 0x44});
}

// The two patterns are the same header in either byte order: "II" with 42 stored low byte first,
// "MM" with it stored high byte first.
bool IsTIFF(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x49, 0x49, 0x2A, 0x00}) || BytesAt(unit, 0, {0x4D, 0x4D, 0x00, 0x2A});
}

bool IsPNG(std::span<const Byte> unit) {
    return BytesAt(unit, 0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
}

bool IsGIF(std::span<const Byte> unit) {
    return TextAt(unit, 0, "GIF8") && (TextAt(unit, 4, "7a") || TextAt(unit, 4, "9a"));
}

// Two letters alone would match much unrelated data, so the reserved fields at 6 to 9 of the
// bitmap header must be zero as well. The size field at 2 to 5 is not looked at.
bool IsBMP(std::span<const Byte> unit) {
    return TextAt(unit, 0, "BM") && BytesAt(unit, 6, {0x00, 0x00, 0x00, 0x00});
}

bool IsMP4(std::span<const Byte> fromType) {
    if (!TextAt(fromType, 0, "ftyp") || fromType.size() < 7) {
        return false;
    }
    // Only three of the brand's four characters are compared, in upper case, so "3gp4" and "mp42"
    // both match while "isom" does not.
    const std::string brand{UpperAscii(fromType[4]), UpperAscii(fromType[5]),
                            UpperAscii(fromType[6])};
    return brand == "3GP" || brand == "QT " || brand == "MP4";
}

bool IsQuickTime(std::span<const Byte> fromType, Cardinal atomSize) {
    // These four types are accepted on their name alone; the size limits below apply just to pnot
    // and PICT.
    if (TextAt(fromType, 0, "moov") || TextAt(fromType, 0, "mdat") || TextAt(fromType, 0, "free") ||
        TextAt(fromType, 0, "skip")) {
        return true;
    }
    // The atom size compares as a signed 32-bit value.
    const auto size = static_cast<Integer>(atomSize);
    if (TextAt(fromType, 0, "pnot")) {
        // fromType begins at byte 4 of the unit, so offset 8 here is byte 12 of the unit.
        return size < 16384 && BytesAt(fromType, 8, {0x00, 0x00});
    }
    return TextAt(fromType, 0, "PICT") && size < 262144;
}

bool IsVideoExt(std::string_view ext) {
    // The cast keeps characters from 0x80 up from turning negative where char is signed, which
    // would make them count as blanks. A 0 is trimmed too, so a padded "QT\0" is recognised.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!ext.empty() && blank(ext.front())) {
        ext.remove_prefix(1);
    }
    while (!ext.empty() && blank(ext.back())) {
        ext.remove_suffix(1);
    }
    // The dot goes after the blanks, and just one of them: " .MOV " is accepted, but "..MOV" and
    // ". MOV" are not.
    if (!ext.empty() && ext.front() == '.') {
        ext.remove_prefix(1);
    }
    return ext == "MOV" || ext == "QT" || ext == "MP4" || ext == "3GP";
}

Cardinal ReadBE32(std::span<const Byte> bytes) {
    return TByteView(bytes).U32BE(0);
}

Word ReadLE16(std::span<const Byte> bytes, Int64 pos) {
    return TByteView(bytes).U16LE(pos);
}

std::string CopyBytesToString(std::span<const Byte> bytes, Int64 pos, Int64 n) {
    const auto text = TByteView(bytes).Sub(pos, n).Span();
    return {text.begin(), text.end()};
}

void TWantedExtList::Assign(const std::vector<std::string>& exts) {
    fList.clear();
    for (const auto& ext : exts) {
        // The length check also protects the copy below, which would otherwise write past the
        // three characters of entry.
        if (ext.empty() || ext.size() > 3) {
            continue;
        }
        // The braces fill the entry with zeros, which gives a shorter type the terminator that
        // EntryText looks for.
        vxFileExt entry{};
        std::copy(ext.begin(), ext.end(), entry.begin());
        fList.push_back(entry);
    }
}

bool TWantedExtList::IsWanted(std::string_view ext) const {
    // front() on an empty vector is undefined, so this test has to come first.
    if (fList.empty()) {
        return false;
    }
    // The wildcard works only as the first entry that Assign kept: {"JPEG", "***"} wants
    // everything because "JPEG" is dropped, whereas in {"JPG", "***"} the second entry is compared
    // like an ordinary type.
    if (EntryText(fList.front()) == "***") {
        return true;
    }
    return std::any_of(fList.begin(), fList.end(),
                       [ext](const vxFileExt& entry) { return EntryText(entry) == ext; });
}

TWantedExtList& WantedExtList() {
    // Built on the first call, so it is usable even from the initialisers of other globals.
    static TWantedExtList list;
    return list;
}

void SetWantedExt(const std::vector<std::string>& exts) {
    WantedExtList().Assign(exts);
}

bool IsWantedExt(std::string_view ext) {
    return WantedExtList().IsWanted(ext);
}

} // namespace pixmend
