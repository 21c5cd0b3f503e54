// FAT volume images built in memory for tests, and readers of packed sample volumes.
#include "drive/tests/support/FatImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <zlib.h>

namespace pixmend::test {

namespace {

// Lays out a FAT12, FAT16 or FAT32 volume in one byte vector, and unpacks xxd dumps and gzip files
// into sparse files on disk. The constructor settles the FAT size first, because the layout fields
// and the offsets used by the FAT, record and cluster helpers derive from it. ShortEntry and
// LongNameRecords only build records; the caller places them with PutEntry and PutRecord. Both
// unpackers feed blocks to one sparse writer, whose Finish must come last to give the file its
// full length.
void PutLE(std::vector<Byte>& b, std::size_t pos, Cardinal v, int n) {
    for (int i = 0; i < n; ++i) {
        b.at(pos + static_cast<std::size_t>(i)) = static_cast<Byte>(v >> (8 * i));
    }
}

// Text shorter than n is padded with blanks and longer text is cut, so an empty string still
// writes n blanks.
void PutText(std::vector<Byte>& b, std::size_t pos, const std::string& text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        b.at(pos + i) = static_cast<Byte>(i < text.size() ? text[i] : ' ');
    }
}

} // namespace

TFatImage::TFatImage(const TFatImageSpec& spec) : Spec(spec) {
    const Cardinal bps = spec.BytesPerSec;
    Bytes.assign(static_cast<std::size_t>(spec.TotalSectors) * bps, 0);
    // FAT32 keeps its root directory in ordinary clusters, so RootEntries is ignored there and no
    // fixed root sectors are set aside.
    const Cardinal rootEntries = spec.FatBits == 32 ? 0 : spec.RootEntries;
    RootDirSectors = (rootEntries * 32 + bps - 1) / bps;
    // The FAT must hold an entry for every cluster its own size leaves room for.
    FATsz = 1;
    // A larger FAT leaves fewer clusters, so the size is found by repetition. With the default
    // spec, 1 sector leaves 2863 clusters, which need 4298 bytes or 9 sectors; 9 sectors leave
    // 2847 clusters, which again need 9, and the loop stops.
    for (int round = 0; round < 64; ++round) {
        const Cardinal data =
            spec.TotalSectors - spec.Reserved - spec.NumFATs * FATsz - RootDirSectors;
        const Cardinal clusters = data / spec.SecPerClus;
        // The two extra entries are the reserved entries 0 and 1. A FAT12 entry takes one and a
        // half bytes, and the added byte covers the half lost by the division.
        const Cardinal bytes = spec.FatBits == 12
                                   ? (clusters + 2) * 3 / 2 + 1
                                   : (clusters + 2) * (static_cast<Cardinal>(spec.FatBits) / 8);
        const Cardinal need = (bytes + bps - 1) / bps;
        if (need == FATsz) {
            break;
        }
        FATsz = need;
    }
    FirstDataSector = spec.Reserved + spec.NumFATs * FATsz + RootDirSectors;
    // Sectors at the end that do not fill a whole cluster are not counted.
    CountOfClusters = (spec.TotalSectors - FirstDataSector) / spec.SecPerClus;

    auto& b = Bytes;
    b[0] = 0xEB;
    b[1] = spec.FatBits == 32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    PutText(b, 3, "PIXMEND", 8);
    PutLE(b, 11, bps, 2);
    b[13] = spec.SecPerClus;
    PutLE(b, 14, spec.Reserved, 2);
    b[16] = spec.NumFATs;
    PutLE(b, 17, rootEntries, 2);
    // The 16-bit count holds at most 65535 sectors. Whichever of the two count fields is not
    // written stays zero, which tells a reader to use the other.
    if (spec.TotalSectors < 0x10000 && spec.FatBits != 32) {
        PutLE(b, 19, spec.TotalSectors, 2);
    } else {
        PutLE(b, 32, spec.TotalSectors, 4);
    }
    b[21] = 0xF8;
    PutLE(b, 24, 63, 2);
    PutLE(b, 26, 255, 2);
    // The FAT32 fields from offset 36 on push the label and type text to 71 and 82, against 43 and
    // 54 for the smaller types. The 16-bit FAT size at 22 stays zero here.
    if (spec.FatBits == 32) {
        RootClus = 2;
        PutLE(b, 36, FATsz, 4);
        PutLE(b, 44, RootClus, 4);
        PutLE(b, 48, 1, 2);
        PutLE(b, 50, 6, 2);
        b[66] = 0x29;
        PutText(b, 71, spec.Label, 11);
        PutText(b, 82, spec.TypeText ? "FAT32" : "", 8);
    } else {
        PutLE(b, 22, FATsz, 2);
        b[38] = 0x29;
        PutText(b, 43, spec.Label, 11);
        PutText(b, 54, spec.TypeText ? (spec.FatBits == 12 ? "FAT12" : "FAT16") : "", 8);
    }
    b[510] = 0x55;
    b[511] = 0xAA;
    // The low byte of entry 0 repeats the media byte F8 stored at offset 21.
    const Cardinal media = spec.FatBits == 12 ? 0xFF8 : spec.FatBits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    SetFat(0, media);
    SetFat(1, spec.FatBits == 12 ? 0xFFF : spec.FatBits == 16 ? 0xFFFF : 0x0FFFFFFF);
    if (spec.FatBits == 32) {
        // The root directory starts as a chain of one cluster. A longer root needs a Chain call
        // whose list begins with RootClus.
        SetFat(RootClus, 0x0FFFFFFF);
    }
}

void TFatImage::SetFat(Cardinal n, Cardinal value) {
    const std::size_t bps = Spec.BytesPerSec;
    for (Cardinal copy = 0; copy < Spec.NumFATs; ++copy) {
        const std::size_t base = (Spec.Reserved + static_cast<std::size_t>(copy) * FATsz) * bps;
        if (Spec.FatBits == 12) {
            // Two FAT12 entries share a byte, so the neighbour's four bits are read back and kept.
            // Entry 2 starts at byte 3 and entry 3 at byte 4: entry 2 owns the low half of byte 4,
            // entry 3 the high half.
            const std::size_t pos = base + n + n / 2;
            const Cardinal old = Bytes.at(pos) | (Cardinal{Bytes.at(pos + 1)} << 8);
            const Cardinal v = (n & 1) != 0 ? (old & 0x000F) | ((value & 0xFFF) << 4)
                                            : (old & 0xF000) | (value & 0xFFF);
            PutLE(Bytes, pos, v, 2);
        } else if (Spec.FatBits == 16) {
            PutLE(Bytes, base + std::size_t{n} * 2, value, 2);
        } else {
            PutLE(Bytes, base + std::size_t{n} * 4, value, 4);
        }
    }
}

// The list {5, 6, 9} stores 6 in entry 5, 9 in entry 6 and the end mark in entry 9. An empty list
// changes nothing.
void TFatImage::Chain(const std::vector<Cardinal>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const Cardinal next = i + 1 < clusters.size() ? clusters[i + 1]
                              : Spec.FatBits == 12    ? 0xFFF
                              : Spec.FatBits == 16    ? 0xFFFF
                                                      : 0x0FFFFFFF;
        SetFat(clusters[i], next);
    }
}

// Data clusters are numbered from 2, so cluster must be at least 2. In the default layout cluster
// 2 is sector 33.
Cardinal TFatImage::ClusterSector(Cardinal cluster) const {
    return (cluster - 2) * Spec.SecPerClus + FirstDataSector;
}

// On FAT12 and FAT16 the root follows the last FAT copy directly, at sector 19 in the default
// layout.
Cardinal TFatImage::RootSector() const {
    return Spec.FatBits == 32 ? ClusterSector(RootClus) : Spec.Reserved + Spec.NumFATs * FATsz;
}

// The index may run on into following sectors: with 512-byte sectors, record 16 is the first of
// the next one. A directory in scattered clusters needs the first sector of the cluster concerned.
// Widening before the product keeps large offsets from overflowing.
std::size_t TFatImage::RecordOffset(Cardinal firstSector, Cardinal index) const {
    return std::size_t{firstSector} * Spec.BytesPerSec + std::size_t{index} * 32;
}

void TFatImage::PutRecord(Cardinal firstSector, Cardinal index,
                          const std::array<Byte, 32>& record) {
    const std::size_t pos = RecordOffset(firstSector, index);
    // The copy below goes through plain iterators, which check nothing themselves.
    if (pos + 32 > Bytes.size()) {
        throw std::out_of_range("record outside the image");
    }
    std::copy(record.begin(), record.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(pos));
}

void TFatImage::PutEntry(Cardinal firstSector, Cardinal index, const TDirEntry& entry) {
    PutRecord(firstSector, index, entry.Bytes());
}

void TFatImage::FillCluster(Cardinal cluster, Byte value) {
    const std::size_t pos = std::size_t{ClusterSector(cluster)} * Spec.BytesPerSec;
    std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                std::size_t{Spec.SecPerClus} * Spec.BytesPerSec, value);
}

TDirEntry ShortEntry(const std::string& name11, Byte attr, Cardinal cluster, Cardinal size) {
    TDirEntry e;
    for (std::size_t i = 0; i < 11; ++i) {
        e.DIR_Name[i] = static_cast<Byte>(i < name11.size() ? name11[i] : ' ');
    }
    e.DIR_Attr = attr;
    e.DIR_FstClusHI = static_cast<Word>(cluster >> 16);
    e.DIR_FstClusLO = static_cast<Word>(cluster & 0xFFFF);
    e.DIR_FileSize = size;
    // Hours start at bit 11, minutes at bit 5, and seconds count in twos, so this is 12:30:20.
    // Fixed stamps keep images equal from run to run.
    e.DIR_WrtTime = static_cast<Word>((12 << 11) | (30 << 5) | 10);
    e.DIR_WrtDate = static_cast<Word>((44 << 9) | (5 << 5) | 17);
    e.DIR_CrtTime = e.DIR_WrtTime;
    e.DIR_CrtDate = e.DIR_WrtDate;
    e.DIR_LstAccDate = e.DIR_WrtDate;
    return e;
}

std::vector<std::array<Byte, 32>> LongNameRecords(const std::string& longName,
                                                  const std::string& name11) {
    Byte sum = 0;
    for (std::size_t i = 0; i < 11; ++i) {
        const Byte c = static_cast<Byte>(i < name11.size() ? name11[i] : ' ');
        // Rotates the sum right by one bit and adds the next name byte. Readers use this checksum
        // to match long-name records to their short entry, so name11 must be the same name, padded
        // the same way, as the one given to ShortEntry.
        sum = static_cast<Byte>(((sum & 1) << 7) + (sum >> 1) + c);
    }
    // The gaps in these positions hold the attribute, type, checksum and first-cluster fields.
    static constexpr std::array<int, 13> kCharPos = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up: 13 characters take one record, 14 take two, and an empty name takes none.
    const std::size_t count = (longName.size() + 12) / 13;
    std::vector<std::array<Byte, 32>> records;
    for (std::size_t k = count; k >= 1; --k) {
        std::array<Byte, 32> r{};
        // The record stored first carries the highest number, marked with 0x40 as the last part of
        // the name.
        r[0] = static_cast<Byte>(k | (k == count ? 0x40 : 0));
        r[11] = 0x0F;
        r[13] = sum;
        for (std::size_t j = 0; j < 13; ++j) {
            const std::size_t at = (k - 1) * 13 + j;
            // One zero unit ends the name and FFFF fills the rest. A name of exactly 13 characters
            // fills its record and gets no zero.
            Word ch = 0xFFFF;
            if (at < longName.size()) {
                ch = static_cast<Byte>(longName[at]);
            } else if (at == longName.size()) {
                ch = 0;
            }
            r[static_cast<std::size_t>(kCharPos[j])] = static_cast<Byte>(ch);
            r[static_cast<std::size_t>(kCharPos[j]) + 1] = static_cast<Byte>(ch >> 8);
        }
        records.push_back(r);
    }
    return records;
}

namespace {

// Writes blocks at offsets of a file, leaving all-zero blocks as holes.
class TSparseWriter {
public:
    explicit TSparseWriter(const std::filesystem::path& path)
        : fOut(path, std::ios::binary | std::ios::trunc), fPath(path) {
        if (!fOut) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    void Put(std::size_t offset, const std::vector<Byte>& bytes) {
        // The end is noted before zero blocks are skipped, so that trailing zeros still count
        // towards the length.
        fEnd = std::max(fEnd, offset + bytes.size());
        if (std::all_of(bytes.begin(), bytes.end(), [](Byte b) { return b == 0; })) {
            return;
        }
        fOut.seekp(static_cast<std::streamoff>(offset));
        fOut.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    void Finish() {
        // Closing flushes the buffered data before the resize, which then extends the file over
        // skipped blocks at its end.
        fOut.close();
        std::filesystem::resize_file(fPath, fEnd);
    }

private:
    std::ofstream fOut;
    std::filesystem::path fPath;
    std::size_t fEnd = 0;
};

} // namespace

void DecodeXxdFile(const std::filesystem::path& xxd, const std::filesystem::path& out) {
    std::ifstream in(xxd);
    if (!in) {
        throw std::runtime_error("cannot read " + xxd.string());
    }
    TSparseWriter writer(out);
    std::string line;
    std::vector<Byte> previous;
    std::size_t next = 0; // address after the line before
    bool repeat = false;
    while (std::getline(in, line)) {
        // How far a repeat reaches is known only from the address of the next line, so it is just
        // noted here.
        if (line.rfind('*', 0) == 0) {
            repeat = true;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::size_t address = std::stoul(line.substr(0, colon), nullptr, 16);
        if (repeat && !previous.empty()) {
            // After a 16-byte line at 0 and a star, a line at 0x40 makes this write copies at
            // 0x10, 0x20 and 0x30.
            for (std::size_t at = next; at + previous.size() <= address; at += previous.size()) {
                writer.Put(at, previous);
            }
        }
        repeat = false;
        // The hex groups end at the first double blank, where the text column begins.
        const std::size_t hexEnd = line.find("  ", colon + 2);
        const std::string hex = line.substr(colon + 1, hexEnd - colon - 1);
        previous.clear();
        for (std::size_t i = 0; i < hex.size();) {
            if (hex[i] == ' ') {
                ++i;
                continue;
            }
            previous.push_back(static_cast<Byte>(std::stoul(hex.substr(i, 2), nullptr, 16)));
            i += 2;
        }
        writer.Put(address, previous);
        next = address + previous.size();
    }
    writer.Finish();
}

void GunzipToFile(const std::filesystem::path& gz, const std::filesystem::path& out) {
    gzFile in = gzopen(gz.c_str(), "rb");
    if (in == nullptr) {
        throw std::runtime_error("cannot open " + gz.string());
    }
    TSparseWriter writer(out);
    std::vector<Byte> chunk(1 << 16);
    std::size_t offset = 0;
    for (;;) {
        const int got = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got <= 0) {
            break;
        }
        // Put must see only the bytes just read; the buffer is grown back afterwards so that the
        // next read can fill it whole.
        chunk.resize(static_cast<std::size_t>(got));
        writer.Put(offset, chunk);
        offset += chunk.size();
        chunk.resize(1 << 16);
    }
    gzclose(in);
    writer.Finish();
}

} // namespace pixmend::test
