// Tests of raw FAT sectors and directory records that need no volume.
#include "drive/FATAnalyser.h"

#include "drive/Common.h"

#include <algorithm>

namespace pixmend {

namespace {

// The 11 name bytes with leading and trailing blanks and control characters removed.
std::string TrimmedName(const std::array<Byte, 11>& name) {
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && name[begin] <= 0x20) {
        ++begin;
    }
    while (end > begin && name[end - 1] <= 0x20) {
        --end;
    }
    return std::string(name.begin() + static_cast<std::ptrdiff_t>(begin),
                       name.begin() + static_cast<std::ptrdiff_t>(end));
}

bool NameBytesValid(const std::array<Byte, 11>& name) {
    for (std::size_t j = 0; j < name.size(); ++j) {
        const Byte b = name[j];
        if (b < 0x20) {
            if (!(j == 0 && b == 0x05)) {
                return false;
            }
        } else if (b < 0x80) {
            if (IsForbiddenNameByte(b)) {
                return false;
            }
        } else if (j != 0) {
            return false;
        }
    }
    return true;
}

bool TimeValid(Word t) {
    return t == 0 || ((t & 0x1F) <= 29 && ((t >> 5) & 0x3F) <= 59 && (t >> 11) <= 23);
}

bool DateValid(Word d) {
    const int day = d & 0x1F;
    const int month = (d >> 5) & 0x0F;
    return d == 0 || (day != 0 && month != 0 && month <= 12);
}

} // namespace

std::string AnsiToUtf8(std::string_view text) {
    // Code points of bytes $80 to $9F; the five bytes the code page leaves free keep their own.
    static constexpr std::array<char32_t, 32> kHigh = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (const char ch : text) {
        const auto b = static_cast<Byte>(ch);
        const char32_t cp = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80u] : char32_t{b};
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string TFATAnalyser::CnvName(std::span<const Byte> buf) const {
    std::string name;
    std::string ext;
    for (std::size_t i = 0; i < std::min<std::size_t>(buf.size(), 11); ++i) {
        if (buf[i] == 0x20) {
            continue;
        }
        (i < 8 ? name : ext) += static_cast<char>(buf[i]);
    }
    return ext.empty() ? name : name + "." + ext;
}

Byte TFATAnalyser::ClusterType(Byte FATtype, Cardinal value) const {
    if (value == 0) {
        return kClusterFree;
    }
    Cardinal badFrom = 0;
    Cardinal eofFrom = 0;
    switch (FATtype) {
    case kFAT12:
        badFrom = 0xFF1;
        eofFrom = 0xFF8;
        break;
    case kFAT16:
        badFrom = 0xFFF1;
        eofFrom = 0xFFF8;
        break;
    case kFAT32:
        badFrom = 0x0FFFFFF1;
        eofFrom = 0x0FFFFFF8;
        break;
    default:
        return kClusterUsed;
    }
    if (value >= eofFrom) {
        return kClusterEOF;
    }
    return value >= badFrom ? kClusterBad : kClusterUsed;
}

bool TFATAnalyser::IsBlankEntry(const TDirEntry& entry) const {
    const auto bytes = entry.Bytes();
    return std::any_of(bytes.begin(), bytes.end(), [](Byte b) { return b != 0; });
}

bool TFATAnalyser::GetNextRecordB(TByteView buf, Cardinal bufsize, Word& recno,
                                  std::array<Byte, 32>& xferbuf) const {
    const Int64 size = std::min<Int64>(bufsize, buf.Size());
    const Int64 pos = Int64{recno} * 32;
    if (pos + 32 > size || recno == 0xFFFF) {
        return false;
    }
    std::copy_n(buf.Data() + pos, 32, xferbuf.begin());
    ++recno;
    return true;
}

// A sector reads as directory entries when every record passes; for record i (from 1) the
// first rule that applies decides:
// 1. i = 1 starting with 0 fails; "." as record 1 and ".." as record 2 pass; all-zero passes.
// 2. A long-name record (attribute $0F, low cluster 0) passes when it starts a run (bit $40 of
//    its first byte) or continues one.
// 3. A name starting with a blank, or with bytes no 8.3 name holds, fails.
// 4. A first cluster of 1 or past the volume (any but 0 for a label), attribute bits $40/$80,
//    a size past the data area, or an impossible time or date fails.
bool TFATAnalyser::DirEntriesValidB(TByteView buf, Word bufsize, Cardinal ValidClusterCount,
                                    Cardinal ValidTotalDataSec, Word SectorSize) const {
    const int n = SectorSize / 32;
    Word recno = 0;
    bool longRun = false;
    std::array<Byte, 32> rec{};
    for (int i = 1; i <= n; ++i) {
        if (!GetNextRecordB(buf, bufsize, recno, rec)) {
            return false;
        }
        const TDirEntry e = TDirEntry::Read(TByteView(std::span<const Byte>(rec)));
        if (i == 1 && rec[0] == 0) {
            return false;
        }
        const std::string trimmed = TrimmedName(e.DIR_Name);
        if ((i == 1 && trimmed == ".") || (i == 2 && trimmed == "..")) {
            continue;
        }
        if (std::all_of(rec.begin(), rec.end(), [](Byte b) { return b == 0; })) {
            continue;
        }
        if (e.DIR_Attr == kAttrLongName && e.DIR_FstClusLO == 0 &&
            ((rec[0] & 0x40) != 0 || longRun)) {
            longRun = true;
            continue;
        }
        longRun = false;
        if (rec[0] == 0x20 || !NameBytesValid(e.DIR_Name)) {
            return false;
        }
        const Cardinal cluster = e.FirstCluster();
        if ((e.DIR_Attr & 0x08) != 0) {
            if (cluster != 0) {
                return false;
            }
        } else if (cluster == 1 || Int64{cluster} > Int64{ValidClusterCount} + 1) {
            return false;
        }
        if ((e.DIR_Attr & 0xC0) != 0 || e.DIR_FileSize / SectorSize > ValidTotalDataSec) {
            return false;
        }
        if (!TimeValid(e.DIR_WrtTime) || !TimeValid(e.DIR_CrtTime) || !DateValid(e.DIR_WrtDate) ||
            !DateValid(e.DIR_CrtDate) || !DateValid(e.DIR_LstAccDate)) {
            return false;
        }
    }
    return true;
}

} // namespace pixmend
