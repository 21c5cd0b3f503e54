// The volume layer of a FAT drive: mount, FAT entries, data sectors and directory records.
#include "drive/FATdrive.h"

#include "base/Errors.h"
#include "base/SafeDiv.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pixmend {

namespace {

constexpr Int64 kMaxLBA = std::numeric_limits<Integer>::max();

bool TextAt(const std::array<Byte, TBootSec32::Size>& bytes, std::size_t pos, const char* text) {
    return std::memcmp(bytes.data() + pos, text, 8) == 0;
}

} // namespace

TFATdrive::TFATdrive() = default;

TFATdrive::~TFATdrive() = default;

bool TFATdrive::ReadSec(Integer LBA, Word blocks, std::span<Byte> buf) {
    const Int64 lba = Int64{LBA} + PartOfs;
    if (dev == nullptr || lba < 0 || lba > kMaxLBA) {
        return false;
    }
    return dev->ReadSecD(static_cast<Integer>(lba), blocks, buf, TotSec);
}

bool TFATdrive::MountDrive() {
    std::array<Byte, kMaxSectorSize> buf{};
    const Int64 rel = Int64{PosBootSec} - PartOfs;
    if (rel < 0 || rel > kMaxLBA || !ReadSec(static_cast<Integer>(rel), 1, buf)) {
        return false;
    }
    BootSec = TBootSec32::Read(TByteView(std::span<const Byte>(buf)));
    return CalcDriveInfo(BootSec);
}

// 1. Geometry from the parameter block; the FAT type from the type text, else from the
//    cluster count (below 4,087 FAT12, below 65,527 FAT16, else FAT32).
// 2. The label from the boot sector, up to a first byte 0, trailing blanks kept.
// 3. Condition bit 4 when no entry among clusters 2 to 16 is in use (the root's own excepted).
// A sector size of 0, above 4,096 bytes or other than the device's, no sectors per cluster, or
// a data area that would start past the volume's end fails the mount and leaves the volume
// unmounted.
bool TFATdrive::CalcDriveInfo(const TBootSec32& pbs) {
    const TBootSec bs16 = pbs.AsBootSec();
    const Word bps = pbs.BPB_BytesPSec;
    const Byte spc = pbs.BPB_SecPerClus;
    const Int64 rootDirSectors = bps == 0 ? 0 : (Int64{pbs.BPB_RootEntCnt} * 32 + bps - 1) / bps;
    const Int64 fatsz = pbs.BPB_FATsz16 != 0 ? Int64{pbs.BPB_FATsz16} : Int64{pbs.BPB_FATSz32};
    const Int64 firstData = Int64{pbs.BPB_NumFATs} * fatsz + pbs.BPB_RsvdSecCnt + rootDirSectors;
    const Int64 totSec = pbs.BPB_TotSec16 != 0 ? Int64{pbs.BPB_TotSec16} : Int64{pbs.BPB_TotSec32};
    const bool otherSectorSize = dev != nullptr && bps != dev->BytesPerSec;
    if (bps == 0 || bps > kMaxSectorSize || otherSectorSize || spc == 0 || firstData > totSec) {
        FATtype = kFATUnknown;
        TotSec = FirstRootDirSecNum = FATsz = FATSectors = FirstDataSector = TotDataSec = 0;
        CountOfClusters = RootClus = 0;
        BytePerClus = RootDirSectors = 0;
        FFATSec = FWorkSec = FDataSec = 0;
        name.clear();
        return false;
    }
    RootDirSectors = static_cast<Word>(rootDirSectors);
    FATsz = static_cast<Cardinal>(fatsz);
    FATSectors = static_cast<Cardinal>(fatsz * pbs.BPB_NumFATs);
    FirstDataSector = static_cast<Cardinal>(firstData);
    TotSec = static_cast<Cardinal>(totSec);
    TotDataSec = TotSec - FirstDataSector;
    CountOfClusters = TotDataSec / spc;
    BytePerClus = static_cast<Word>(Cardinal{bps} * spc);

    const auto raw = pbs.Bytes();
    if (TextAt(raw, 54, "FAT12   ")) {
        FATtype = kFAT12;
    } else if (TextAt(raw, 54, "FAT16   ")) {
        FATtype = kFAT16;
    } else if (TextAt(raw, 82, "FAT32   ")) {
        FATtype = kFAT32;
    } else if (CountOfClusters < 4087) {
        FATtype = kFAT12;
    } else if (CountOfClusters < 65527) {
        FATtype = kFAT16;
    } else {
        FATtype = kFAT32;
    }

    if (FATtype == kFAT32) {
        FirstRootDirSecNum = (pbs.BPB_RootClus - 2) * spc + FirstDataSector;
        RootClus = pbs.BPB_RootClus;
    } else {
        FirstRootDirSecNum = static_cast<Cardinal>(pbs.BPB_NumFATs * fatsz + pbs.BPB_RsvdSecCnt);
        RootClus = 0;
    }
    FFATSec = FWorkSec = FDataSec = 0;
    SkipDirScan = false;
    ParmForced = false;

    const auto& label = FATtype == kFAT32 ? pbs.BS32_VolLab : bs16.BS_VolLab;
    const auto end = std::find(label.begin(), label.end(), Byte{0});
    name = AnsiToUtf8(std::string(label.begin(), end));

    const Int64 last = std::min<Int64>(16, Int64{CountOfClusters} + 1);
    bool inUse = false;
    for (Int64 n = 2; n <= last && !inUse; ++n) {
        const Cardinal v = GetFAT(static_cast<Cardinal>(n), 0);
        inUse = v != RootClus && FFATAnalyser.ClusterType(FATtype, v) == kClusterUsed;
    }
    if (!inUse) {
        condition = static_cast<Byte>(condition | 4);
    }
    return true;
}

// Worked example of a FAT12 entry: entries 2 and 3 share the bytes 03 40 00 at offset 3.
// Entry 2 (even) is the low 12 bits of 4003h: 003h; entry 3 (odd) is 0040h shifted right by
// 4: 004h. An entry whose first byte is the last of its sector takes its second byte from the
// next sector, read behind the first.
Cardinal TFATdrive::GetFAT(Cardinal N, Byte FATno) {
    const Word bps = BootSec.BPB_BytesPSec;
    if (N < 2 || Int64{N} > Int64{CountOfClusters} + 1 || FATtype == kFATUnknown || bps == 0 ||
        bps > kMaxSectorSize) {
        return 0;
    }
    const Int64 offset = FATtype == kFAT16   ? Int64{N} * 2
                         : FATtype == kFAT32 ? Int64{N} * 4
                                             : Int64{N} + N / 2;
    const Int64 sector = Int64{BootSec.BPB_RsvdSecCnt} + Int64{FATno} * FATsz + offset / bps;
    if (sector > kMaxLBA) {
        return 0;
    }
    if (sector == 0 || sector != FFATSec) {
        FFATSec = 0;
        if (!ReadSec(static_cast<Integer>(sector), 1, FFATSecBuf)) {
            return 0;
        }
        FFATSec = static_cast<Cardinal>(sector);
    }
    const auto pos = static_cast<std::size_t>(offset % bps);
    if (FATtype == kFAT12 && pos == static_cast<std::size_t>(bps - 1)) {
        if (sector + 1 > kMaxLBA || !ReadSec(static_cast<Integer>(sector + 1), 1,
                                             std::span<Byte>(FFATSecBuf).subspan(bps))) {
            return 0;
        }
    }
    const TByteView view{std::span<const Byte>(FFATSecBuf)};
    switch (FATtype) {
    case kFAT12: {
        const Word v = view.U16LE(static_cast<Int64>(pos));
        return (N & 1) != 0 ? Cardinal{v} >> 4 : Cardinal{v} & 0xFFF;
    }
    case kFAT16:
        return view.U16LE(static_cast<Int64>(pos));
    default:
        return view.U32LE(static_cast<Int64>(pos)) & 0x0FFFFFFF;
    }
}

bool TFATdrive::IsEOF(Cardinal value) const {
    switch (FATtype) {
    case kFAT12:
        return value > 0xFF7;
    case kFAT16:
        return value > 0xFFF7;
    case kFAT32:
        return value > 0x0FFFFFF7;
    default:
        return false;
    }
}

Cardinal TFATdrive::Cluster2Sec(Cardinal cluster) const {
    return (cluster - 2) * BootSec.BPB_SecPerClus + FirstDataSector;
}

Cardinal TFATdrive::Sec2Cluster(Cardinal sec) const {
    return Div(sec - FirstDataSector, Cardinal{BootSec.BPB_SecPerClus}) + 2;
}

bool TFATdrive::LoadWorkSector(Cardinal sec) {
    if (sec != 0 && sec == FWorkSec) {
        return true;
    }
    FWorkSec = 0;
    if (Int64{sec} > kMaxLBA || !ReadSec(static_cast<Integer>(sec), 1, FWorkSecBuf)) {
        return false;
    }
    FWorkSec = sec;
    return true;
}

// An unmounted volume has no data sectors.
// Cluster 0 walks the fixed root area sector after sector (the caller bounds it); any other
// cluster is read sector by sector and moves on to the cluster with the next number.
bool TFATdrive::ReadDataSec(Cardinal& cluster, Cardinal& sector, Word& clussec,
                            std::span<Byte> xferbuf) {
    try {
        const Word bps = BootSec.BPB_BytesPSec;
        if (FATtype == kFATUnknown || Int64{cluster} > Int64{CountOfClusters} + 1 ||
            xferbuf.size() < bps) {
            return false;
        }
        Cardinal toRead = 0;
        if (cluster == 0) {
            if (clussec > 0) {
                clussec = 0;
                ++sector;
            }
            toRead = sector;
        } else {
            if (clussec >= BootSec.BPB_SecPerClus) {
                ++cluster;
                if (IsEOF(cluster)) {
                    return false;
                }
                clussec = 0;
            }
            toRead = Cluster2Sec(cluster) + clussec;
        }
        if (!LoadWorkSector(toRead)) {
            return false;
        }
        std::copy_n(FWorkSecBuf.begin(), std::min<std::size_t>(bps, kMaxSectorSize),
                    xferbuf.begin());
        ++clussec;
        return true;
    } catch (const EPixmendError&) {
        return false;
    }
}

// An unmounted volume has no records.
// recno counts records within the cluster, or within the current sector of the root area.
bool TFATdrive::GetNextRecord(Cardinal& cluster, Cardinal& sector, Word& recno,
                              std::array<Byte, 32>& xferbuf) {
    try {
        const Word bps = BootSec.BPB_BytesPSec;
        const Word perSector = static_cast<Word>(bps / 32);
        if (FATtype == kFATUnknown || Int64{cluster} > Int64{CountOfClusters} + 1) {
            return false;
        }
        Cardinal toRead = 0;
        if (cluster == 0) {
            if (recno >= perSector) {
                recno = 0;
                ++sector;
            }
            toRead = sector;
        } else {
            if (recno >= ClusterBytes() / 32) {
                return false;
            }
            toRead = Cluster2Sec(cluster) + static_cast<Cardinal>(Div(Int64{recno} * 32, bps));
        }
        if (!LoadWorkSector(toRead)) {
            return false;
        }
        const auto pos = static_cast<Int64>(Mod(recno, perSector)) * 32;
        const TByteView view{std::span<const Byte>(FWorkSecBuf)};
        const TByteView rec = view.Sub(pos, 32);
        std::copy_n(rec.Data(), 32, xferbuf.begin());
        ++recno;
        return true;
    } catch (const EPixmendError&) {
        return false;
    }
}

bool TFATdrive::FindNextEntry(Cardinal& cluster, Cardinal& recsec, Word& recno, TDirEntry& entry,
                              std::string& entryName) {
    std::array<Byte, 32> rec{};
    while (GetNextRecord(cluster, recsec, recno, rec)) {
        entry = TDirEntry::Read(TByteView(std::span<const Byte>(rec)));
        if (rec[0] == 0) {
            return false;
        }
        if (entry.DIR_Attr != kAttrLongName) {
            entryName = AnsiToUtf8(FFATAnalyser.CnvName(entry.DIR_Name));
            return true;
        }
    }
    return false;
}

void TFATdrive::FreeMemory() {
    SListLostImage.Clear();
    SListLostFile.Clear();
    FATRebuild.clear();
    FATRebuild.shrink_to_fit();
}

} // namespace pixmend
