// FAT16 volume images and found-file fixtures for the tests of the lost-file scan.
#include "drive/tests/support/FatImageBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace pixmend::test {

namespace {

// Builds FAT16 volumes in memory and makes the JPEG, AVI, GIF and MP4 bytes to place in them. The
// constructor fixes the FAT size and first data sector, from which later writes compute their
// offsets. AddFile ties the steps together: it lays the bytes over clusters chosen by the caller,
// links them in the FAT if the file is live, and appends a root entry. The file makers fill their
// payload with one repeating pattern, shifted by a seed.
void PutLE16(std::vector<Byte>& b, std::size_t pos, Cardinal v) {
    b.at(pos) = static_cast<Byte>(v);
    b.at(pos + 1) = static_cast<Byte>(v >> 8);
}

void PutLE32(std::vector<Byte>& b, std::size_t pos, Cardinal v) {
    PutLE16(b, pos, v & 0xFFFF);
    PutLE16(b, pos + 2, v >> 16);
}

void PutBE32(std::vector<Byte>& b, std::size_t pos, Cardinal v) {
    for (std::size_t i = 0; i < 4; ++i) {
        b.at(pos + i) = static_cast<Byte>(v >> (8 * (3 - i)));
    }
}

// Copies just the text, without padding, so fixed-width fields need their blanks in the argument,
// and the text must fit.
void PutText(std::vector<Byte>& b, std::size_t pos, std::string_view text) {
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(pos));
}

// Filler that holds no FF, no lower-case letter and nothing below 0x80, so that no unit of it
// reads as a directory or a file start.
Byte Filler(std::size_t i, Byte seed) {
    // The remainder runs from 0 to 0x7E, so the byte stays between 0x80 and 0xFE. As 7 and 127
    // share no factor, 127 different values pass before the pattern repeats.
    return static_cast<Byte>(0x80 + (i * 7 + seed) % 0x7F);
}

} // namespace

// Readers that tell the FAT type by cluster count expect 4085 to 65524 clusters for FAT16; the
// caller must choose totalSectors and secPerClus to suit.
TFatImageBuilder::TFatImageBuilder(Cardinal totalSectors, Byte secPerClus)
    : fBytes(std::size_t{totalSectors} * 512, 0), fSecPerClus(secPerClus), fRootEntries(512) {
    const Cardinal rootSectors = 32;
    fFatSectors = 1;
    // FAT size and cluster count depend on each other. For 20000 sectors and 4 per cluster, the
    // first round gives 4991 clusters and 20 FAT sectors; the next gives 4981 clusters and 20
    // again.
    for (int i = 0; i < 8; ++i) {
        fClusters = (totalSectors - 1 - rootSectors - 2 * fFatSectors) / secPerClus;
        fFatSectors = ((fClusters + 2) * 2 + 511) / 512;
    }
    fFirstDataSector = 1 + 2 * fFatSectors + rootSectors;
    fClusters = (totalSectors - fFirstDataSector) / secPerClus;
    auto& b = fBytes;
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    PutText(b, 3, "TESTFAT ");
    PutLE16(b, 11, 512);
    b[13] = secPerClus;
    PutLE16(b, 14, 1);
    b[16] = 2;
    PutLE16(b, 17, fRootEntries);
    if (totalSectors < 65536) {
        PutLE16(b, 19, totalSectors);
    } else {
        PutLE32(b, 32, totalSectors);
    }
    b[21] = 0xF8;
    PutLE16(b, 22, fFatSectors);
    PutLE16(b, 24, 32);
    PutLE16(b, 26, 64);
    b[36] = 0x80;
    b[38] = 0x29;
    PutText(b, 43, "LOSTSCAN   ");
    PutText(b, 54, "FAT16   ");
    b[510] = 0x55;
    b[511] = 0xAA;
    // SetFat finds the second copy through fFatSectors, so these calls must follow the sizing
    // loop.
    SetFat(0, 0xFFF8);
    SetFat(1, 0xFFFF);
}

void TFatImageBuilder::SetFat(Cardinal cluster, Word value) {
    for (Cardinal copy = 0; copy < 2; ++copy) {
        PutLE16(fBytes, (1 + copy * fFatSectors) * 512 + cluster * 2, value);
    }
}

// The clusters are used in list order, not sorted, so a list such as {10, 7} makes a fragmented
// file. The FAT is not touched here.
void TFatImageBuilder::WriteClusters(const std::vector<Cardinal>& clusters,
                                     std::span<const Byte> bytes) {
    std::size_t done = 0;
    for (Cardinal c : clusters) {
        if (done >= bytes.size()) {
            break;
        }
        // With 2048-byte clusters, 5000 bytes go out as 2048, 2048 and 904. The rest of the last
        // cluster keeps what it held.
        const std::size_t n = std::min<std::size_t>(ClusterBytes(), bytes.size() - done);
        const std::size_t at = std::size_t{Cluster2Sec(c)} * 512;
        if (at + n > fBytes.size()) {
            throw std::out_of_range("cluster beyond the volume");
        }
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), n,
                    fBytes.begin() + static_cast<std::ptrdiff_t>(at));
        done += n;
    }
    // Surplus clusters are left alone, but too few is an error, raised after the listed ones have
    // been filled.
    if (done < bytes.size()) {
        throw std::out_of_range("too few clusters for the bytes");
    }
}

// The bytes may run on over several sectors but must end within the volume.
void TFatImageBuilder::WriteSector(Cardinal sector, std::span<const Byte> bytes) {
    std::copy(bytes.begin(), bytes.end(),
              fBytes.begin() + static_cast<std::ptrdiff_t>(std::size_t{sector} * 512));
}

void TFatImageBuilder::AddRootEntry(std::string_view name11, Byte attr, Cardinal firstCluster,
                                    Cardinal size, bool deleted, Word date, Word time) {
    const std::size_t rootStart = (1 + 2 * std::size_t{fFatSectors}) * 512;
    std::size_t pos = rootStart;
    // A zero first byte marks the first unused record. Deleted entries begin with E5, so their
    // slots are not reused. The caller must stay within the 512 root records.
    while (fBytes[pos] != 0) {
        pos += 32;
    }
    PutText(fBytes, pos, name11.substr(0, 11));
    // Only the first name byte is replaced; the other ten, the first cluster and the size stay
    // readable, as after a real deletion.
    if (deleted) {
        fBytes[pos] = 0xE5;
    }
    fBytes[pos + 11] = attr;
    PutLE16(fBytes, pos + 14, time);
    PutLE16(fBytes, pos + 16, date);
    PutLE16(fBytes, pos + 18, date);
    PutLE16(fBytes, pos + 20, firstCluster >> 16);
    PutLE16(fBytes, pos + 22, time);
    PutLE16(fBytes, pos + 24, date);
    PutLE16(fBytes, pos + 26, firstCluster & 0xFFFF);
    PutLE32(fBytes, pos + 28, size);
}

void TFatImageBuilder::AddFile(std::string_view name11, std::span<const Byte> bytes,
                               const std::vector<Cardinal>& clusters, bool deleted) {
    WriteClusters(clusters, bytes);
    // For a deleted file the FAT is left as it is, so its clusters read as free unless something
    // else set their entries.
    if (!deleted) {
        for (std::size_t i = 0; i < clusters.size(); ++i) {
            SetFat(clusters[i],
                   i + 1 < clusters.size() ? static_cast<Word>(clusters[i + 1]) : Word{0xFFFF});
        }
    }
    // A file without clusters records first cluster 0.
    AddRootEntry(name11, 0x20, clusters.empty() ? 0 : clusters.front(),
                 static_cast<Cardinal>(bytes.size()), deleted);
}

std::vector<Cardinal> ClusterRun(Cardinal first, Cardinal count) {
    std::vector<Cardinal> run(count);
    for (Cardinal i = 0; i < count; ++i) {
        run[i] = first + i;
    }
    return run;
}

std::vector<Byte> MakeJpegBytes(Cardinal size, Byte seed) {
    std::vector<Byte> b;
    const auto put = [&b](std::initializer_list<Cardinal> bytes) {
        for (Cardinal v : bytes) {
            b.push_back(static_cast<Byte>(v));
        }
    };
    // Segment lengths count their own two bytes but not the marker: 0x28 is 40, made of 2 length
    // bytes, 6 for the Exif tag and 32 blanks.
    put({0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x28});
    put({'E', 'x', 'i', 'f', 0, 0});
    b.resize(b.size() + 32, 0x20);
    put({0xFF, 0xDB, 0x00, 0x43, 0x00});
    b.resize(b.size() + 64, 0x01);
    put({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11,
         0x01, 0x03, 0x11, 0x01});
    put({0xFF, 0xC4, 0x00, 0x1F, 0x00});
    b.resize(b.size() + 28, 0x01);
    put({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    // The headers take 179 bytes and the end marker 2, so the smallest size is 181, with no scan
    // bytes.
    if (size < b.size() + 2) {
        throw std::invalid_argument("JPEG fixture too small");
    }
    for (std::size_t i = b.size(); i + 2 < size; ++i) {
        b.push_back(Filler(i, seed));
    }
    put({0xFF, 0xD9});
    return b;
}

std::vector<Byte> MakeAviBytes(Cardinal size, Cardinal indexEntries) {
    std::vector<Byte> b(size, 0);
    // Filler goes in first and the chunk headers are written over it, so whatever they leave
    // uncovered is filler.
    for (std::size_t i = 0; i < b.size(); ++i) {
        b[i] = Filler(i, 3);
    }
    PutText(b, 0, "RIFF");
    PutLE32(b, 4, size - 8);
    PutText(b, 8, "AVI ");
    PutText(b, 12, "LIST");
    // The list holds its 4-byte type, the 8-byte avih header and 56 bytes of data, 68 in all,
    // which puts JUNK at 88.
    PutLE32(b, 16, 4 + 8 + 56);
    PutText(b, 20, "hdrlavih");
    PutLE32(b, 28, 56);
    const std::size_t junk = 12 + 8 + 68;
    PutText(b, junk, "JUNK");
    PutLE32(b, junk + 4, 100);
    const std::size_t movi = junk + 108;
    const Cardinal indexBytes = 8 + 16 * indexEntries;
    // The movie list takes what the index leaves. For 10000 bytes and 10 entries the index needs
    // 168, so the list size is 9628 and idx1 starts at 9832, ending exactly at 10000. The size
    // must leave room for all of these parts.
    const Cardinal moviSize = static_cast<Cardinal>(size - movi - 8 - indexBytes);
    PutText(b, movi, "LIST");
    PutLE32(b, movi + 4, moviSize);
    PutText(b, movi + 8, "movi");
    const std::size_t idx = movi + 8 + moviSize;
    PutText(b, idx, "idx1");
    PutLE32(b, idx + 4, 16 * indexEntries);
    for (Cardinal e = 0; e < indexEntries; ++e) {
        PutText(b, idx + 8 + 16 * e, "00dc");
        PutLE32(b, idx + 12 + 16 * e, 0x10);
        // Offsets count from the movi tag, so the first entry is at 4 and the third at 2004.
        PutLE32(b, idx + 16 + 16 * e, 4 + 1000 * e);
        PutLE32(b, idx + 20 + 16 * e, 1000);
    }
    return b;
}

std::vector<Byte> MakeGifBytes(Cardinal size, bool ended) {
    if (size < 20) {
        throw std::invalid_argument("GIF fixture too small");
    }
    // The zero flags byte declares no colour table, so the comment extension may follow the 13
    // header bytes at once.
    std::vector<Byte> b{'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0, 0, 0, 0x21, 0xFE};
    // Sub-blocks of 254 bytes; an ended file closes them with a 0 byte and the trailer.
    const std::size_t dataEnd = ended ? size - 2 : size;
    while (b.size() < dataEnd) {
        std::size_t n = std::min<std::size_t>(254, dataEnd - b.size() - 1);
        // A single byte left would read as the closing 0: the block before leaves it room.
        if (ended && dataEnd - b.size() - 1 - n == 1) {
            n -= 1;
        }
        if (n == 0) {
            n = 1;
        }
        b.push_back(static_cast<Byte>(n));
        for (std::size_t i = 0; i < n; ++i) {
            b.push_back(Filler(b.size(), 5));
        }
    }
    // Drops the data byte that the single-byte case above writes past dataEnd; otherwise this
    // changes nothing.
    b.resize(dataEnd);
    if (ended) {
        b.push_back(0);
        b.push_back(0x3B);
    }
    return b;
}

std::vector<Byte> MakeMp4Bytes(Cardinal mdatSize) {
    std::vector<Byte> b(24 + 200 + std::size_t{mdatSize}, 0);
    PutBE32(b, 0, 24);
    PutText(b, 4, "ftypmp42");
    PutText(b, 16, "mp42isom");
    PutBE32(b, 24, 200);
    PutText(b, 28, "moov");
    // Atom sizes include their 8-byte header, so mdatSize must be at least 8 and the payload
    // starts at 232.
    PutBE32(b, 224, mdatSize);
    PutText(b, 228, "mdat");
    for (std::size_t i = 232; i < b.size(); ++i) {
        b[i] = Filler(i, 11);
    }
    return b;
}

} // namespace pixmend::test
