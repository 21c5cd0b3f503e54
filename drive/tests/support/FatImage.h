// FAT12/16/32 volume images built in memory for tests, and readers of packed sample volumes.
#pragma once

#include "base/Types.h"
#include "drive/FATRecords.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace pixmend::test {

struct TFatImageSpec {
    int FatBits = 12; // 12, 16 or 32
    Word BytesPerSec = 512;
    Byte SecPerClus = 1;
    Word Reserved = 1; // FAT32 images use at least 32
    Byte NumFATs = 2;
    Word RootEntries = 224; // fixed root directory entries; 0 on FAT32
    Cardinal TotalSectors = 2880;
    std::string Label = "PIXMEND    ";
    bool TypeText = true; // write "FAT12   " and the like into the boot sector
};

// A volume image with its layout. Directory and FAT helpers write into Bytes.
class TFatImage {
public:
    explicit TFatImage(const TFatImageSpec& spec);

    std::vector<Byte> Bytes;
    TFatImageSpec Spec;
    Cardinal FATsz = 0;
    Cardinal RootDirSectors = 0;
    Cardinal FirstDataSector = 0;
    Cardinal CountOfClusters = 0;
    Cardinal RootClus = 0; // FAT32 only

    // Writes FAT entry n (packed 12-bit, 16-bit or 28-bit) into every FAT copy.
    void SetFat(Cardinal n, Cardinal value);
    // Links clusters into a chain ending with an end-of-chain value.
    void Chain(const std::vector<Cardinal>& clusters);
    [[nodiscard]] Cardinal ClusterSector(Cardinal cluster) const;
    [[nodiscard]] Cardinal RootSector() const; // first sector of the root directory
    // Byte offset of directory record index (counted from a first sector).
    [[nodiscard]] std::size_t RecordOffset(Cardinal firstSector, Cardinal index) const;
    void PutRecord(Cardinal firstSector, Cardinal index, const std::array<Byte, 32>& record);
    void PutEntry(Cardinal firstSector, Cardinal index, const TDirEntry& entry);
    void FillCluster(Cardinal cluster, Byte value);
};

// A short entry with an 11-byte name ("README  TXT"), attribute, first cluster and size.
TDirEntry ShortEntry(const std::string& name11, Byte attr, Cardinal cluster, Cardinal size);
// The long-name records (last one first, as stored) that belong to the short name.
std::vector<std::array<Byte, 32>> LongNameRecords(const std::string& longName,
                                                  const std::string& name11);

// Writes the volume of an xxd dump ("00000200: f0ff ff00 ...", "*" repeating the line before)
// to out; runs of zero bytes are left as holes, so large sparse volumes stay small on disk.
void DecodeXxdFile(const std::filesystem::path& xxd, const std::filesystem::path& out);
// Writes the contents of a gzip file to out, zero blocks as holes.
void GunzipToFile(const std::filesystem::path& gz, const std::filesystem::path& out);

} // namespace pixmend::test
