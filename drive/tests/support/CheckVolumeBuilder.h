// Builds small FAT12/16/32 volume images in memory for the consistency checks and shredding tests.
#pragma once

#include "base/Types.h"
#include "drive/FATdrive.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pixmend::test {

struct TCheckVolumeLayout {
    Integer FatBits = 16; // 12, 16 or 32: the type label and the entry width
    Word BytesPerSec = 512;
    Byte SecPerClus = 1;
    Word RsvdSecCnt = 1;
    Byte NumFATs = 2;
    Word RootEntCnt = 64;      // fixed root entries (FAT12/16 only)
    Cardinal Clusters = 200;   // data clusters
    Cardinal RootClusters = 1; // clusters of the root chain (FAT32 only)
};

class TCheckVolumeBuilder {
public:
    explicit TCheckVolumeBuilder(const TCheckVolumeLayout& layout);

    // The fixed root area on FAT12/16; the root's first cluster on FAT32.
    static constexpr Cardinal Root = 0xFFFFFFFF;

    [[nodiscard]] const TCheckVolumeLayout& Layout() const { return fLayout; }
    [[nodiscard]] Cardinal BytesPerCluster() const;
    [[nodiscard]] Cardinal FatSectors() const { return fFatSz; }
    [[nodiscard]] Cardinal FirstDataSector() const;
    [[nodiscard]] Cardinal RootCluster() const { return fRootClus; }
    [[nodiscard]] Cardinal EndOfChain() const;
    [[nodiscard]] Cardinal BadCluster() const;
    // Byte offset of cluster n in the image.
    [[nodiscard]] Int64 ClusterOffset(Cardinal n) const;

    // FAT entry n in every copy, or in one copy (0 the first).
    void SetFat(Cardinal n, Cardinal value);
    void SetFatCopy(Byte copy, Cardinal n, Cardinal value);
    [[nodiscard]] Cardinal GetFatCopy(Byte copy, Cardinal n) const;
    // Links the given clusters into one chain that ends with an end-of-chain value.
    void Chain(const std::vector<Cardinal>& clusters);
    // A run of free clusters from the lowest free number, chained.
    std::vector<Cardinal> Allocate(Cardinal count);

    // Appends a 32-byte entry to a directory (Root or the first cluster of a folder). name11 is
    // the 11 stored name bytes.
    void AddEntry(Cardinal dir, const std::string& name11, Byte attr, Cardinal firstCluster,
                  Cardinal size);
    // A file whose chain holds enough clusters for its size; returns its clusters.
    std::vector<Cardinal> AddFile(Cardinal dir, const std::string& name11, Cardinal size);
    // A folder of one cluster with its "." and ".." entries; returns its cluster.
    Cardinal AddFolder(Cardinal dir, const std::string& name11);

    // Writes a total sector count into the boot sector (32-bit field) without growing the image.
    void ClaimTotalSectors(Cardinal total);
    void Fill(Int64 offset, Int64 count, Byte value);
    [[nodiscard]] std::vector<Byte>& Bytes() { return fImage; }
    [[nodiscard]] const std::vector<Byte>& Bytes() const { return fImage; }
    void Save(const std::filesystem::path& file) const;

private:
    [[nodiscard]] Int64 EntrySlot(Cardinal dir);

    TCheckVolumeLayout fLayout;
    Cardinal fFatSz = 0;
    Cardinal fRootDirSectors = 0;
    Cardinal fRootClus = 0;
    std::vector<Byte> fImage;
    std::map<Cardinal, Int64> fUsedSlots; // entries written per directory
    Cardinal fFreeHint = 2;               // no free cluster lies below it
};

// A volume image file mounted as a drive of its own drive table, device and read cache.
class TCheckVolumeMount {
public:
    // Saves the built volume to image and mounts it.
    TCheckVolumeMount(const TCheckVolumeBuilder& volume, const std::filesystem::path& image);
    // Mounts an existing image file of the given sector size.
    explicit TCheckVolumeMount(const std::filesystem::path& image, Word bytesPerSec = 512);
    TCheckVolumeMount(const TCheckVolumeMount&) = delete;
    TCheckVolumeMount& operator=(const TCheckVolumeMount&) = delete;

    static constexpr Byte DriveNumber = 5; // drive E

    [[nodiscard]] TFATdrive& Drive() { return fDrive; }
    [[nodiscard]] TDiskIO& Disk() { return fDisk; }
    [[nodiscard]] const std::filesystem::path& ImagePath() const { return fImage; }
    [[nodiscard]] bool Mounted() const { return fMounted; }

private:
    void Mount(Word bytesPerSec);

    std::filesystem::path fImage;
    TDiskIO fDisk;
    TReadCache fCache;
    TDevice fDevice;
    TFATdrive fDrive;
    bool fMounted = false;
};

// The 11 stored name bytes of a name and an extension, blank-padded.
std::string Name11(const std::string& name, const std::string& ext);

} // namespace pixmend::test
