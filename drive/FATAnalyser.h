// Judges raw sectors and directory records of FAT volumes on their arguments alone.
#pragma once

#include "base/ByteView.h"
#include "base/Types.h"
#include "drive/FATRecords.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace pixmend {

// FAT types of TFATdrive::FATtype.
inline constexpr Byte kFATUnknown = 0;
inline constexpr Byte kFAT12 = 1;
inline constexpr Byte kFAT16 = 2;
inline constexpr Byte kFAT32 = 3;

// Classes of a FAT entry's value (bit values) given by ClusterType.
inline constexpr Byte kClusterUsed = 1;
inline constexpr Byte kClusterFree = 2;
inline constexpr Byte kClusterBad = 4; // reserved or bad
inline constexpr Byte kClusterEOF = 8; // end of chain

// 8-bit names and labels (Windows-1252) as UTF-8 text.
std::string AnsiToUtf8(std::string_view text);

class TFATAnalyser {
public:
    // The 8.3 name of 11 name bytes: blanks dropped, "." before a non-empty extension
    // ("README  TXT" gives "README.TXT"). Fewer than 11 bytes are read as blank-padded.
    [[nodiscard]] std::string CnvName(std::span<const Byte> buf) const;
    [[nodiscard]] Byte ClusterType(Byte FATtype, Cardinal value) const;
    // True when at least one of the 32 bytes is not zero.
    [[nodiscard]] bool IsBlankEntry(const TDirEntry& entry) const;
    // Copies record recno of buf (bufsize bytes, at most buf's size) to xferbuf and advances
    // recno; false when the record does not fit.
    bool GetNextRecordB(TByteView buf, Cardinal bufsize, Word& recno,
                        std::array<Byte, 32>& xferbuf) const;
    // True when the first SectorSize bytes of buf read as a sector of directory entries.
    [[nodiscard]] bool DirEntriesValidB(TByteView buf, Word bufsize, Cardinal ValidClusterCount,
                                        Cardinal ValidTotalDataSec, Word SectorSize) const;

    // Declared for the volume's bookkeeping; no operation sets or reads them.
    Word SecPerClus = 0;
    Byte succSecValidEntries = 0;
    Cardinal RootSec = 0;
    Cardinal RootClus = 0;
    Word RootEntCnt = 0;
    Byte succSecValidEntriesRoot = 0;
};

} // namespace pixmend
