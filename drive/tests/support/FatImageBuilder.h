// FAT16 volume images built in memory for tests, and the bytes of the kinds of file the
// lost-file scan looks for.
#pragma once

#include "base/Types.h"

#include <span>
#include <string_view>
#include <vector>

namespace pixmend::test {

// A FAT16 volume of 512-byte sectors: one reserved sector, two FAT copies, a root directory
// of 512 entries, then the data clusters (all zero until written).
class TFatImageBuilder {
public:
    TFatImageBuilder(Cardinal totalSectors, Byte secPerClus);

    [[nodiscard]] Cardinal ClusterCount() const { return fClusters; }
    [[nodiscard]] Cardinal ClusterBytes() const { return Cardinal{fSecPerClus} * 512; }
    [[nodiscard]] Cardinal FirstDataSector() const { return fFirstDataSector; }
    [[nodiscard]] Cardinal Cluster2Sec(Cardinal cluster) const {
        return (cluster - 2) * fSecPerClus + fFirstDataSector;
    }
    // Sets an entry in both FAT copies.
    void SetFat(Cardinal cluster, Word value);
    // Lays bytes over the listed clusters in order (the last one partly).
    void WriteClusters(const std::vector<Cardinal>& clusters, std::span<const Byte> bytes);
    // Writes bytes at a volume sector.
    void WriteSector(Cardinal sector, std::span<const Byte> bytes);
    // Appends a root directory entry; a deleted entry has E5 as its first byte.
    void AddRootEntry(std::string_view name11, Byte attr, Cardinal firstCluster, Cardinal size,
                      bool deleted, Word date = 0x5A21, Word time = 0x6000);
    // A file over the listed clusters with its root entry; a live file's chain is in the FAT, a
    // deleted file's clusters are free.
    void AddFile(std::string_view name11, std::span<const Byte> bytes,
                 const std::vector<Cardinal>& clusters, bool deleted);
    [[nodiscard]] std::vector<Byte>& Bytes() { return fBytes; }

private:
    std::vector<Byte> fBytes;
    Byte fSecPerClus;
    Cardinal fFatSectors = 0;
    Cardinal fFirstDataSector = 0;
    Cardinal fClusters = 0;
    Cardinal fRootEntries = 0;
};

// Clusters first, first + 1, ... (count of them).
std::vector<Cardinal> ClusterRun(Cardinal first, Cardinal count);

// A JPEG file of exactly size bytes: SOI, an Exif APP1 segment, DQT, SOF0, DHT, SOS, scan
// bytes without FF, EOI. The scan bytes follow seed.
std::vector<Byte> MakeJpegBytes(Cardinal size, Byte seed);
// An AVI file of exactly size bytes: header list, a JUNK chunk, the movie list, then an idx1
// chunk of indexEntries 16-byte entries.
std::vector<Byte> MakeAviBytes(Cardinal size, Cardinal indexEntries);
// A GIF89a file of exactly size bytes (at least 20): the screen descriptor, then one comment
// extension whose sub-blocks of filler (no FF, nothing below 0x80) fill the file. ended: the
// sub-blocks close and the trailer ends the file; otherwise the last sub-block runs past the
// end and the file never ends.
std::vector<Byte> MakeGifBytes(Cardinal size, bool ended);
// An MP4 file: ftyp (brand mp42), a moov atom of 200 bytes, an mdat atom of mdatSize bytes.
std::vector<Byte> MakeMp4Bytes(Cardinal mdatSize);

} // namespace pixmend::test
