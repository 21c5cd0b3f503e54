// Builds small FAT12/16/32 volume images in memory for the consistency checks and shredding tests.
#include "drive/tests/support/CheckVolumeBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pixmend::test {
namespace {

// Lays out a FAT volume in one byte vector. The constructor sizes the areas and writes the boot
// sector and the reserved FAT entries; AddFile and AddFolder then take chained clusters from
// Allocate and write directory entries at the place EntrySlot finds. The free hint and the
// per-directory slot counts carry over between calls. SetFat, SetFatCopy and Fill write without
// consistency checks, so a test can make the volume contradict itself. TCheckVolumeMount mounts a
// saved image through its own device.
void PutLE(std::vector<Byte>& image, Int64 pos, Cardinal value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        image.at(static_cast<std::size_t>(pos + i)) = static_cast<Byte>(value >> (8 * i));
    }
}

// Each byte is widened before the shift, so a high top byte does not land in the sign bit of an
// int.
Cardinal GetLE(const std::vector<Byte>& image, Int64 pos, int bytes) {
    Cardinal value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= Cardinal{image.at(static_cast<std::size_t>(pos + i))} << (8 * i);
    }
    return value;
}

// The bounds check covers the first byte only; the whole text must fit in the image.
void PutText(std::vector<Byte>& image, Int64 pos, const std::string& text) {
    std::memcpy(&image.at(static_cast<std::size_t>(pos)), text.data(), text.size());
}

} // namespace

// Longer parts are cut and case is kept: "README" and "TXT" give "README  TXT", with no dot.
std::string Name11(const std::string& name, const std::string& ext) {
    std::string out = name.substr(0, 8);
    out.resize(8, ' ');
    std::string e = ext.substr(0, 3);
    e.resize(3, ' ');
    return out + e;
}

TCheckVolumeBuilder::TCheckVolumeBuilder(const TCheckVolumeLayout& layout) : fLayout(layout) {
    // Cluster numbers start at 2, so the table needs two entries more than there are clusters.
    const Cardinal entries = layout.Clusters + 2;
    Cardinal fatBytes = 0;
    if (layout.FatBits == 12) {
        // An entry takes a byte and a half: 202 entries need 303 bytes.
        fatBytes = (entries * 3 + 1) / 2;
    } else if (layout.FatBits == 16) {
        fatBytes = entries * 2;
    } else {
        fatBytes = entries * 4;
    }
    fFatSz = (fatBytes + layout.BytesPerSec - 1) / layout.BytesPerSec;
    const bool fat32 = layout.FatBits == 32;
    const Cardinal rootEntCnt = fat32 ? 0 : layout.RootEntCnt;
    fRootDirSectors = (rootEntCnt * 32 + layout.BytesPerSec - 1) / layout.BytesPerSec;
    // The default layout gives 1 reserved + 2 * 1 FAT + 4 root + 200 data = 207 sectors.
    const Cardinal totSec = layout.RsvdSecCnt + layout.NumFATs * fFatSz + fRootDirSectors +
                            layout.Clusters * layout.SecPerClus;
    // The zero fill also marks the clusters free and the directories empty.
    fImage.assign(static_cast<std::size_t>(totSec) * layout.BytesPerSec, 0);

    fImage[0] = 0xEB;
    fImage[1] = fat32 ? 0x58 : 0x3C;
    fImage[2] = 0x90;
    PutText(fImage, 3, "PIXMEND ");
    PutLE(fImage, 11, layout.BytesPerSec, 2);
    fImage[13] = layout.SecPerClus;
    PutLE(fImage, 14, layout.RsvdSecCnt, 2);
    fImage[16] = layout.NumFATs;
    PutLE(fImage, 17, rootEntCnt, 2);
    // The 16-bit field holds at most 65535; whichever field is not used stays 0.
    if (totSec < 65536) {
        PutLE(fImage, 19, totSec, 2);
    } else {
        PutLE(fImage, 32, totSec, 4);
    }
    fImage[21] = 0xF8;
    if (fat32) {
        PutLE(fImage, 36, fFatSz, 4);
        // Names the root's first cluster before it is allocated. Allocate below returns 2 first,
        // as the table is still blank and the hint starts at 2.
        PutLE(fImage, 44, 2, 4);
        fImage[66] = 0x29;
        PutText(fImage, 71, "CHECKVOL   ");
        PutText(fImage, 82, "FAT32   ");
    } else {
        PutLE(fImage, 22, fFatSz, 2);
        fImage[38] = 0x29;
        PutText(fImage, 43, "CHECKVOL   ");
        PutText(fImage, 54, layout.FatBits == 12 ? "FAT12   " : "FAT16   ");
    }
    fImage[510] = 0x55;
    fImage[511] = 0xAA;

    // Entry 0 repeats the media byte $F8 in its low bits: $FF8, $FFF8 or $0FFFFFF8.
    SetFat(0, EndOfChain() & 0xFFFFFFF8u);
    SetFat(1, EndOfChain());
    if (fat32) {
        const auto root = Allocate(std::max<Cardinal>(1, layout.RootClusters));
        fRootClus = root.front();
    }
}

Cardinal TCheckVolumeBuilder::BytesPerCluster() const {
    return Cardinal{fLayout.BytesPerSec} * fLayout.SecPerClus;
}

Cardinal TCheckVolumeBuilder::FirstDataSector() const {
    return fLayout.RsvdSecCnt + fLayout.NumFATs * fFatSz + fRootDirSectors;
}

Cardinal TCheckVolumeBuilder::EndOfChain() const {
    return fLayout.FatBits == 12 ? 0xFFF : fLayout.FatBits == 16 ? 0xFFFF : 0x0FFFFFFF;
}

Cardinal TCheckVolumeBuilder::BadCluster() const {
    return fLayout.FatBits == 12 ? 0xFF7 : fLayout.FatBits == 16 ? 0xFFF7 : 0x0FFFFFF7;
}

// n must be at least 2, or the unsigned n - 2 wraps. By default data starts at sector 7, so
// cluster 5 lies at (7 + 3) * 512 = 5120.
Int64 TCheckVolumeBuilder::ClusterOffset(Cardinal n) const {
    return (Int64{FirstDataSector()} + Int64{n - 2} * fLayout.SecPerClus) * fLayout.BytesPerSec;
}

void TCheckVolumeBuilder::SetFat(Cardinal n, Cardinal value) {
    for (Byte copy = 0; copy < fLayout.NumFATs; ++copy) {
        SetFatCopy(copy, n, value);
    }
}

// FAT12 packs two entries in three bytes: entries 2 = $123 and 3 = $456 are stored 23 61 45.
void TCheckVolumeBuilder::SetFatCopy(Byte copy, Cardinal n, Cardinal value) {
    // Allocate looks for free clusters in the first copy, so only a zero written there moves the
    // hint down. Without this a freed cluster below the hint would not be found again.
    if (value == 0 && copy == 0 && n >= 2) {
        fFreeHint = std::min(fFreeHint, n);
    }
    const Int64 fat = (Int64{fLayout.RsvdSecCnt} + Int64{copy} * fFatSz) * fLayout.BytesPerSec;
    if (fLayout.FatBits == 12) {
        // Entry 3 starts at byte 3 + 1 = 4 and uses the upper 12 bits of that word. The other four
        // bits belong to a neighbouring entry and must be kept.
        const Int64 pos = fat + n + n / 2;
        Cardinal word = GetLE(fImage, pos, 2);
        if (n % 2 == 1) {
            word = (word & 0x000F) | ((value & 0xFFF) << 4);
        } else {
            word = (word & 0xF000) | (value & 0xFFF);
        }
        PutLE(fImage, pos, word, 2);
    } else if (fLayout.FatBits == 16) {
        PutLE(fImage, fat + Int64{n} * 2, value, 2);
    } else {
        // All 32 bits are stored, but GetFatCopy returns the low 28.
        PutLE(fImage, fat + Int64{n} * 4, value, 4);
    }
}

Cardinal TCheckVolumeBuilder::GetFatCopy(Byte copy, Cardinal n) const {
    const Int64 fat = (Int64{fLayout.RsvdSecCnt} + Int64{copy} * fFatSz) * fLayout.BytesPerSec;
    if (fLayout.FatBits == 12) {
        const Cardinal word = GetLE(fImage, fat + n + n / 2, 2);
        return n % 2 == 1 ? word >> 4 : word & 0xFFF;
    }
    if (fLayout.FatBits == 16) {
        return GetLE(fImage, fat + Int64{n} * 2, 2);
    }
    return GetLE(fImage, fat + Int64{n} * 4, 4) & 0x0FFFFFFF;
}

void TCheckVolumeBuilder::Chain(const std::vector<Cardinal>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : EndOfChain());
    }
}

std::vector<Cardinal> TCheckVolumeBuilder::Allocate(Cardinal count) {
    std::vector<Cardinal> clusters;
    // Used clusters are skipped, so the result can have gaps. Too few free clusters throws before
    // anything is linked.
    for (Cardinal n = fFreeHint; n < fLayout.Clusters + 2 && clusters.size() < count; ++n) {
        if (GetFatCopy(0, n) == 0) {
            clusters.push_back(n);
        }
    }
    if (clusters.size() < count) {
        throw std::runtime_error("test volume is full");
    }
    if (!clusters.empty()) {
        Chain(clusters);
        // The scan took every free cluster it passed, so none is left below the new hint.
        fFreeHint = clusters.back() + 1;
    }
    return clusters;
}

Int64 TCheckVolumeBuilder::EntrySlot(Cardinal dir) {
    // The slot is counted before the checks, so a call that throws still uses it up.
    const Int64 slot = fUsedSlots[dir]++;
    if (dir == Root && fLayout.FatBits != 32) {
        if (slot >= fLayout.RootEntCnt) {
            throw std::runtime_error("test root area is full");
        }
        const Int64 area = Int64{fLayout.RsvdSecCnt} + Int64{fLayout.NumFATs} * fFatSz;
        return area * fLayout.BytesPerSec + slot * 32;
    }
    Cardinal cluster = dir == Root ? fRootClus : dir;
    const Int64 perCluster = BytesPerCluster() / 32;
    // Folders do not grow by themselves; the chain must already be long enough. With 512-byte
    // clusters holding 16 entries, slot 35 follows two links and lands on entry 3, byte 96.
    for (Int64 k = slot / perCluster; k > 0; --k) {
        cluster = GetFatCopy(0, cluster);
        if (cluster < 2 || cluster >= fLayout.Clusters + 2) {
            throw std::runtime_error("test folder chain is full");
        }
    }
    return ClusterOffset(cluster) + (slot % perCluster) * 32;
}

void TCheckVolumeBuilder::AddEntry(Cardinal dir, const std::string& name11, Byte attr,
                                   Cardinal firstCluster, Cardinal size) {
    const Int64 pos = EntrySlot(dir);
    std::string name = name11;
    name.resize(11, ' ');
    PutText(fImage, pos, name);
    fImage.at(static_cast<std::size_t>(pos + 11)) = attr;
    PutLE(fImage, pos + 16, 0x4A21, 2); // creation date 2017-01-01
    // The cluster number is split: $00012345 stores $0001 here and $2345 at 26.
    PutLE(fImage, pos + 20, firstCluster >> 16, 2);
    PutLE(fImage, pos + 24, 0x4A21, 2);
    PutLE(fImage, pos + 26, firstCluster & 0xFFFF, 2);
    PutLE(fImage, pos + 28, size, 4);
}

std::vector<Cardinal> TCheckVolumeBuilder::AddFile(Cardinal dir, const std::string& name11,
                                                   Cardinal size) {
    // Rounds up: 1025 bytes need 3 clusters of 512. An empty file gets none, and its entry stores
    // first cluster 0.
    const Cardinal count = (size + BytesPerCluster() - 1) / BytesPerCluster();
    std::vector<Cardinal> clusters;
    if (count > 0) {
        clusters = Allocate(count);
    }
    AddEntry(dir, name11, 0x20, clusters.empty() ? 0 : clusters.front(), size);
    return clusters;
}

Cardinal TCheckVolumeBuilder::AddFolder(Cardinal dir, const std::string& name11) {
    const Cardinal cluster = Allocate(1).front();
    AddEntry(dir, name11, 0x10, cluster, 0);
    AddEntry(cluster, ".          ", 0x10, cluster, 0);
    // FAT stores 0 for a parent that is the root, even on FAT32 where the root has a cluster
    // number.
    AddEntry(cluster, "..         ", 0x10, dir == Root ? 0 : dir, 0);
    return cluster;
}

void TCheckVolumeBuilder::ClaimTotalSectors(Cardinal total) {
    // A zero here sends readers to the 32-bit field.
    PutLE(fImage, 19, 0, 2);
    PutLE(fImage, 32, total, 4);
}

void TCheckVolumeBuilder::Fill(Int64 offset, Int64 count, Byte value) {
    // Offset and count must stay inside the image; fill_n does not check them.
    std::fill_n(fImage.begin() + offset, count, value);
}

void TCheckVolumeBuilder::Save(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(fImage.data()),
              static_cast<std::streamsize>(fImage.size()));
    if (!out) {
        throw std::runtime_error("cannot write test volume " + file.string());
    }
}

TCheckVolumeMount::TCheckVolumeMount(const TCheckVolumeBuilder& volume,
                                     const std::filesystem::path& image)
    : fImage(image), fDevice(fDisk, fCache) {
    // The file must exist before Mount, which reads its size.
    volume.Save(image);
    Mount(volume.Layout().BytesPerSec);
}

TCheckVolumeMount::TCheckVolumeMount(const std::filesystem::path& image, Word bytesPerSec)
    : fImage(image), fDevice(fDisk, fCache) {
    Mount(bytesPerSec);
}

void TCheckVolumeMount::Mount(Word bytesPerSec) {
    fDisk.RegisterDrive(DriveNumber, fImage);
    fDevice.drv = DriveNumber;
    fDevice.driver = 1;
    fDevice.BytesPerSec = bytesPerSec;
    // Counted from the file, not the boot sector, so a total set by ClaimTotalSectors can differ
    // from it. A partial last sector is dropped.
    fDevice.TotalSec = static_cast<Cardinal>(std::filesystem::file_size(fImage) / bytesPerSec);
    fDevice.cachesec = 64;
    fDrive.dev = &fDevice;
    fDrive.PartSectors = fDevice.TotalSec;
    // The result is kept for Mounted, so a false return does not throw here.
    fMounted = fDrive.MountDrive();
}

} // namespace pixmend::test
