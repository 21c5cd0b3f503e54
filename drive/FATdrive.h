// A FAT12/16/32 volume on a device: mount, allocation table, data sectors, directory records.
// The volume layer lives in FATdrive.cpp; each later topic keeps its own FATdrive<Topic>.cpp.
#pragma once

#include "base/MemoryStream.h"
#include "base/Types.h"
#include "drive/Common.h"
#include "drive/Devices.h"
#include "drive/FATAnalyser.h"
#include "drive/FATRecords.h"
#include "drive/SortedStringList.h"

#include <array>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class TFATdrive : public TCustomDrive {
public:
    // Largest sector the volume layer reads (the work buffer holds one).
    static constexpr std::size_t kMaxSectorSize = 4096;

    TFATdrive();
    ~TFATdrive() override;

    // dev.ReadSecD(LBA + PartOfs, blocks, buf, TotSec); false without a device.
    bool ReadSec(Integer LBA, Word blocks, std::span<Byte> buf) override;
    // Reads the boot sector at PosBootSec and derives the volume from it.
    bool MountDrive() override;
    // Derives geometry, FAT type, label and condition from a boot sector.
    bool CalcDriveInfo(const TBootSec32& pbs);
    // The value of FAT entry N in copy FATno (0 the first); 0 outside 2..CountOfClusters+1,
    // on a failed read and for an unknown FAT type.
    Cardinal GetFAT(Cardinal N, Byte FATno);
    [[nodiscard]] bool IsEOF(Cardinal value) const;
    [[nodiscard]] Cardinal Cluster2Sec(Cardinal cluster) const;
    // Bytes per cluster in 32 bits: BytePerClus keeps them in 16 and holds 0 for 64 KiB.
    [[nodiscard]] Cardinal ClusterBytes() const {
        return Cardinal{BootSec.BPB_BytesPSec} * BootSec.BPB_SecPerClus;
    }
    // Throws EDivByZero before a mount (no sectors per cluster).
    [[nodiscard]] Cardinal Sec2Cluster(Cardinal sec) const;
    // The next data sector of a walk (cluster 0: the fixed root area, by sector number).
    // xferbuf takes BPB_BytesPSec bytes.
    bool ReadDataSec(Cardinal& cluster, Cardinal& sector, Word& clussec, std::span<Byte> xferbuf);
    // The next 32-byte record of a directory cluster, or of the fixed root area (cluster 0).
    bool GetNextRecord(Cardinal& cluster, Cardinal& sector, Word& recno,
                       std::array<Byte, 32>& xferbuf);
    // The next record that is not a long-name record, with its 8.3 name; false at the end
    // marker, at the end of the cluster and on a failed read.
    bool FindNextEntry(Cardinal& cluster, Cardinal& recsec, Word& recno, TDirEntry& entry,
                       std::string& entryName);
    // Empties SListLostImage, SListLostFile and FATRebuild.
    void FreeMemory();

    // Lost-file scan.

    // Finds lost files in the free clusters (or, with IgnoreFAT, in every sector), hands each
    // to Callback2 and rebuilds a chain of units for it in FATRebuild. MaxImageSize: MiB.
    void ScanImage(const TCallback1& Callback, const TCallback3& Callback2, bool IgnoreFAT,
                   Integer MaxImageSize);
    // The number of files the last scan found.
    [[nodiscard]] Integer NumLostImage() const;
    // Gives found files the 8.3 names of directory entries that start at their first unit.
    void MergeFilename(std::vector<TImageInfo>& ImageList, Integer NumImage, bool IgnoreFAT);

    // Extraction and saving of found files.

    // A copy of a found file (long videos cut to a playable head); null when it cannot be copied
    // whole (a unit unreadable, a chain that ends before the file's size) or on a stop request.
    std::unique_ptr<TMemoryStream> GetImage(const TImageInfo& ImageInfo,
                                            const TCallback2& Callback);
    // Writes a found file whole to Outfile (created or truncated, never the volume's own
    // image); a result code of LostScan.h.
    Integer SaveLostImage(const TImageInfo& ImageInfo, const std::string& Outfile,
                          const TCallback2& Callback);

    // Consistency checks and report.
    // Forces 2^(CSize - 1) sectors per cluster (CSize 1 to 8) or mounts again (0).
    void ChangeParm(Integer CSize);
    // 0, 3100 no FAT, 3101 a FAT sector unreadable, 3102 the first two copies differ.
    Integer CheckFAT();
    // CheckFAT's code, else 0, 3150 fewer clusters reached than allocated, 3151 more, 3152 the
    // walk failed.
    Integer ValidateFAT();
    // ValidateFAT's codes, writing every file's size and chain to F (skipCheck: no CheckFAT).
    // A failed write throws std::ios_base::failure.
    Integer PrintFAT(std::ostream& F, bool skipCheck);

    // Shredding and the existing-file walk.
    // Reports every regular file of a wanted type below StartPath (ending with "/").
    void ScanExistImage(const std::string& StartPath, const TCallback2& Callback2,
                        const TCallback3& Callback3);
    // Overwrites the file pass by pass, then truncates and deletes it: 0, 3002 to 3006, 3999.
    Integer ShredFile(const std::string& FileName, Integer ShredMethod, const TCallback2& Callback);
    // Overwrites every free cluster of the volume: 0, 3201, 3202 (also, with nothing written and
    // the reason in ShredRefusal, on an inconsistent geometry, when ValidateFAT is not 0, while
    // ChangeParm's forced cluster size stands, when the FAT's first entry does not hold the media
    // byte, when a folder or a file of a known type does not begin where the geometry puts it,
    // when a nearby geometry that one damaged field gives fits the content as well, when a
    // FAT32 boot sector differs from its backup, and when files own clusters but none of them
    // can be checked so), 3999.
    Integer ShredUnused(Integer ShredMethod, const TCallback2& Callback);

    TBootSec32 BootSec; // a FAT12/16 volume is read through its first 62 bytes (AsBootSec)
    TFSInfo FSInfo;     // room for the FSInfo sector; not filled
    Byte FATtype = kFATUnknown;
    Cardinal TotSec = 0;
    Word BytePerClus = 0; // 0 for 64 KiB clusters
    Cardinal RootClus = 0;
    Word RootDirSectors = 0;
    Cardinal FirstRootDirSecNum = 0;
    Cardinal FATsz = 0;
    Cardinal FATSectors = 0;
    Cardinal FirstDataSector = 0;
    Cardinal TotDataSec = 0;
    Cardinal CountOfClusters = 0; // valid cluster numbers run from 2 to CountOfClusters + 1
    std::array<Byte, 2 * kMaxSectorSize> FFATSecBuf{};
    Cardinal FFATSec = 0; // 0 = none in hand
    std::array<Byte, kMaxSectorSize> FWorkSecBuf{};
    Cardinal FWorkSec = 0; // 0 = none in hand
    Cardinal FDataSec = 0;
    TFATAnalyser FFATAnalyser;
    TSortedStringList SListLostImage;
    TSortedStringList SListLostFile;
    std::vector<Cardinal> FATRebuild;
    bool SkipDirScan = false;
    // Set while a cluster size forced by ChangeParm stands: the FAT is then read with a geometry
    // that is not the volume's, so free space is not shredded.
    bool ParmForced = false;
    // Why the last ShredUnused call refused to write: the check, folder or file and what did
    // not match; empty after any other outcome.
    std::string ShredRefusal;
    std::vector<Cardinal> DirSector;
    Integer NumDirSectFound = 0;
    std::vector<TFileEntry> FileList;
    Integer NumFileList = 0;

private:
    // Reads volume sector sec into FWorkSecBuf unless it is in hand.
    bool LoadWorkSector(Cardinal sec);
};

} // namespace pixmend
