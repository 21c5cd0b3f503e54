// On-disk records of FAT12/16/32 volumes (little-endian), decoded into fields and back.
#pragma once

#include "base/ByteView.h"
#include "base/Types.h"

#include <array>
#include <span>

namespace pixmend {

// The BIOS parameter block shared by both boot sectors (bytes 0 to 35).
struct TBootSecCommon {
    std::array<Byte, 3> BS_jmpBoot{};
    std::array<Byte, 8> BS_OEMName{};
    Word BPB_BytesPSec = 0;
    Byte BPB_SecPerClus = 0;
    Word BPB_RsvdSecCnt = 0;
    Byte BPB_NumFATs = 0;
    Word BPB_RootEntCnt = 0;
    Word BPB_TotSec16 = 0;
    Byte BPB_Media = 0;
    Word BPB_FATsz16 = 0;
    Word BPB_SecPerTrk = 0;
    Word BPB_NumHeads = 0;
    Cardinal BPB_HiddSec = 0;
    Cardinal BPB_TotSec32 = 0;
};

// The FAT12/FAT16 boot sector (62 bytes).
struct TBootSec : TBootSecCommon {
    static constexpr std::size_t Size = 62;

    Byte BS_DrvNum = 0;
    Byte BS_Reserved1 = 0;
    Byte BS_BootSig = 0;
    Cardinal BS_VolID = 0;
    std::array<Byte, 11> BS_VolLab{};
    std::array<Byte, 8> BS_FilSysType{};

    // Decodes the first Size bytes; throws ERangeError when fewer are given.
    static TBootSec Read(TByteView bytes);
    // Encodes into the first Size bytes of out; throws ERangeError when out is shorter.
    void Write(std::span<Byte> out) const;
};
using PBootSec = const TBootSec*;

// The FAT32 boot sector (90 bytes); offsets 0 to 35 as in TBootSec.
struct TBootSec32 : TBootSecCommon {
    static constexpr std::size_t Size = 90;

    Cardinal BPB_FATSz32 = 0;
    Word BPB_ExtFlags = 0;
    Word BPB_FSVer = 0;
    Cardinal BPB_RootClus = 0;
    Word BPB_FSInfo = 0;
    Word BPB_BkBootSec = 0;
    std::array<Byte, 12> BPB_Reserved{};
    Byte BS32_DrvNum = 0;
    Byte BS32_Reserved1_ = 0;
    Byte BS32_BootSig = 0;
    std::array<Byte, 4> BS32_VolID{};
    std::array<Byte, 11> BS32_VolLab{};
    std::array<Byte, 8> BS32_FilSysType{};

    static TBootSec32 Read(TByteView bytes);
    void Write(std::span<Byte> out) const;
    // The same 90 bytes in their on-disk order.
    [[nodiscard]] std::array<Byte, Size> Bytes() const;
    // The first 62 bytes read as a FAT12/FAT16 boot sector.
    [[nodiscard]] TBootSec AsBootSec() const;
};

// The FAT32 FSInfo sector (512 bytes).
struct TFSInfo {
    static constexpr std::size_t Size = 512;

    Cardinal FSI_LeadSig = 0;
    std::array<Byte, 480> FSI_Reserved1{};
    Cardinal FSI_StrucSig = 0;
    Cardinal FSI_FreeCount = 0;
    Cardinal FSI_NxtFree = 0;
    std::array<Byte, 12> FSI_Reserved2{};
    Cardinal FSI_TrailSig = 0;

    static TFSInfo Read(TByteView bytes);
    void Write(std::span<Byte> out) const;
};

// A short directory entry (32 bytes). First name byte 0 ends a directory, $E5 marks a deleted
// entry, $05 stands for a first character $E5; attribute $0F marks a long-name record.
struct TDirEntry {
    static constexpr std::size_t Size = 32;

    std::array<Byte, 11> DIR_Name{};
    Byte DIR_Attr = 0;
    Byte DIR_NTRes = 0;
    Byte DIR_CrtTimeTenth = 0;
    Word DIR_CrtTime = 0; // seconds / 2 in bits 0-4, minutes 5-10, hours 11-15
    Word DIR_CrtDate = 0; // day in bits 0-4, month 5-8, year from 1980 9-15
    Word DIR_LstAccDate = 0;
    Word DIR_FstClusHI = 0;
    Word DIR_WrtTime = 0;
    Word DIR_WrtDate = 0;
    Word DIR_FstClusLO = 0;
    Cardinal DIR_FileSize = 0;

    static TDirEntry Read(TByteView bytes);
    void Write(std::span<Byte> out) const;
    [[nodiscard]] std::array<Byte, Size> Bytes() const;
    // DIR_FstClusHI x 65536 + DIR_FstClusLO.
    [[nodiscard]] Cardinal FirstCluster() const;
};

inline constexpr Byte kAttrLongName = 0x0F;

// One directory entry collected by the lost-file scan (in memory only).
struct TFileEntry {
    std::array<Byte, 11> File_Name{};
    Cardinal File_Sector = 0; // the file's first unit (cluster or sector)
    Cardinal File_Date = 0;   // later of creation and last-write stamps, date x 65536 + time
};

} // namespace pixmend
