// Decoding and encoding of the FAT on-disk records, one field list per record for both ways.
#include "drive/FATRecords.h"

#include "base/Errors.h"

#include <algorithm>

namespace pixmend {

namespace {

// Reads little-endian fields at byte offsets of a checked view.
struct TFieldReader {
    // Each Read narrows this to the record's own Size bytes, so offsets are relative to the
    // record's start.
    TByteView View;
    // The type of the record's member selects the overload and with it the number of bytes read.
    // Changing a member's type therefore changes the on-disk layout without any change to the
    // field lists.
    void Do(Int64 pos, Byte& f) const { f = View.At(pos); }
    void Do(Int64 pos, Word& f) const { f = View.U16LE(pos); }
    void Do(Int64 pos, Cardinal& f) const { f = View.U32LE(pos); }
    // Byte arrays are copied in disk order, with no swapping.
    template <std::size_t N> void Do(Int64 pos, std::array<Byte, N>& f) const {
        const TByteView part = View.Sub(pos, static_cast<Int64>(N));
        std::copy_n(part.Data(), N, f.begin());
    }
};

// Writes little-endian fields at byte offsets of a buffer checked once for its size.
struct TFieldWriter {
    std::span<Byte> Out;
    // The writer takes fields by value where the reader takes references, so the same field list
    // also accepts the const record that Write passes. No bounds are checked here; CheckedWriter
    // must have been used first.
    void Do(std::size_t pos, Byte f) const { Out[pos] = f; }
    void Do(std::size_t pos, Word f) const {
        Out[pos] = static_cast<Byte>(f);
        Out[pos + 1] = static_cast<Byte>(f >> 8);
    }
    void Do(std::size_t pos, Cardinal f) const {
        for (std::size_t i = 0; i < 4; ++i) {
            // The low byte goes first whatever the host's byte order: 0x0FFFFFF8 is stored as F8
            // FF FF 0F.
            Out[pos + i] = static_cast<Byte>(f >> (8 * i));
        }
    }
    template <std::size_t N> void Do(std::size_t pos, const std::array<Byte, N>& f) const {
        std::copy(f.begin(), f.end(), Out.begin() + static_cast<std::ptrdiff_t>(pos));
    }
};

TFieldWriter CheckedWriter(std::span<Byte> out, std::size_t size) {
    // Checked before the first field is written, so a buffer that is too small is left untouched.
    // A larger one is accepted, and bytes past the record keep their contents.
    if (out.size() < size) {
        throw ERangeError("record of " + std::to_string(size) + " bytes written into " +
                          std::to_string(out.size()));
    }
    return TFieldWriter{out};
}

// io decides the direction: TFieldReader fills r, TFieldWriter stores it. Both boot sector layouts
// share these first 36 bytes. Fields such as the one at 11 lie on odd offsets, which is why they
// are addressed by number rather than by laying a struct over the sector.
template <class IO, class R> void CommonFields(const IO& io, R& r) {
    io.Do(0, r.BS_jmpBoot);
    io.Do(3, r.BS_OEMName);
    io.Do(11, r.BPB_BytesPSec);
    io.Do(13, r.BPB_SecPerClus);
    io.Do(14, r.BPB_RsvdSecCnt);
    io.Do(16, r.BPB_NumFATs);
    io.Do(17, r.BPB_RootEntCnt);
    io.Do(19, r.BPB_TotSec16);
    io.Do(21, r.BPB_Media);
    io.Do(22, r.BPB_FATsz16);
    io.Do(24, r.BPB_SecPerTrk);
    io.Do(26, r.BPB_NumHeads);
    io.Do(28, r.BPB_HiddSec);
    io.Do(32, r.BPB_TotSec32);
}

// From byte 36 on this is the FAT12 and FAT16 layout, which differs from the FAT32 one below.
template <class IO, class R> void BootSecFields(const IO& io, R& r) {
    CommonFields(io, r);
    io.Do(36, r.BS_DrvNum);
    io.Do(37, r.BS_Reserved1);
    io.Do(38, r.BS_BootSig);
    io.Do(39, r.BS_VolID);
    io.Do(43, r.BS_VolLab);
    io.Do(54, r.BS_FilSysType);
}

// FAT32 inserts 28 bytes at 36, so the fields that follow move by that much: the drive number from
// 36 to 64, the file system type from 54 to 82.
template <class IO, class R> void BootSec32Fields(const IO& io, R& r) {
    CommonFields(io, r);
    io.Do(36, r.BPB_FATSz32);
    io.Do(40, r.BPB_ExtFlags);
    io.Do(42, r.BPB_FSVer);
    io.Do(44, r.BPB_RootClus);
    io.Do(48, r.BPB_FSInfo);
    io.Do(50, r.BPB_BkBootSec);
    io.Do(52, r.BPB_Reserved);
    io.Do(64, r.BS32_DrvNum);
    io.Do(65, r.BS32_Reserved1_);
    io.Do(66, r.BS32_BootSig);
    io.Do(67, r.BS32_VolID);
    io.Do(71, r.BS32_VolLab);
    io.Do(82, r.BS32_FilSysType);
}

// The three signatures are carried like other fields and not compared with anything; judging them
// is left to the caller.
template <class IO, class R> void FSInfoFields(const IO& io, R& r) {
    io.Do(0, r.FSI_LeadSig);
    io.Do(4, r.FSI_Reserved1);
    io.Do(484, r.FSI_StrucSig);
    io.Do(488, r.FSI_FreeCount);
    io.Do(492, r.FSI_NxtFree);
    io.Do(496, r.FSI_Reserved2);
    io.Do(508, r.FSI_TrailSig);
}

// The first cluster is split in two halves, at 20 and 26, which FirstCluster joins.
template <class IO, class R> void DirEntryFields(const IO& io, R& r) {
    io.Do(0, r.DIR_Name);
    io.Do(11, r.DIR_Attr);
    io.Do(12, r.DIR_NTRes);
    io.Do(13, r.DIR_CrtTimeTenth);
    io.Do(14, r.DIR_CrtTime);
    io.Do(16, r.DIR_CrtDate);
    io.Do(18, r.DIR_LstAccDate);
    io.Do(20, r.DIR_FstClusHI);
    io.Do(22, r.DIR_WrtTime);
    io.Do(24, r.DIR_WrtDate);
    io.Do(26, r.DIR_FstClusLO);
    io.Do(28, r.DIR_FileSize);
}

} // namespace

TBootSec TBootSec::Read(TByteView bytes) {
    TBootSec r;
    BootSecFields(TFieldReader{bytes.Sub(0, Size)}, r);
    return r;
}

void TBootSec::Write(std::span<Byte> out) const {
    BootSecFields(CheckedWriter(out, Size), *this);
}

TBootSec32 TBootSec32::Read(TByteView bytes) {
    TBootSec32 r;
    BootSec32Fields(TFieldReader{bytes.Sub(0, Size)}, r);
    return r;
}

void TBootSec32::Write(std::span<Byte> out) const {
    BootSec32Fields(CheckedWriter(out, Size), *this);
}

std::array<Byte, TBootSec32::Size> TBootSec32::Bytes() const {
    std::array<Byte, Size> out{};
    Write(out);
    return out;
}

// Encodes the record and decodes the same bytes in the other layout. The shared first 36 bytes
// keep their meaning, but later members just show whatever FAT32 stores there: a BPB_FATSz32 of
// 0x3F0 gives BS_DrvNum 0xF0 and BS_Reserved1 0x03.
TBootSec TBootSec32::AsBootSec() const {
    const auto bytes = Bytes();
    return TBootSec::Read(TByteView(std::span<const Byte>(bytes)));
}

TFSInfo TFSInfo::Read(TByteView bytes) {
    TFSInfo r;
    FSInfoFields(TFieldReader{bytes.Sub(0, Size)}, r);
    return r;
}

void TFSInfo::Write(std::span<Byte> out) const {
    FSInfoFields(CheckedWriter(out, Size), *this);
}

TDirEntry TDirEntry::Read(TByteView bytes) {
    TDirEntry r;
    DirEntryFields(TFieldReader{bytes.Sub(0, Size)}, r);
    return r;
}

void TDirEntry::Write(std::span<Byte> out) const {
    DirEntryFields(CheckedWriter(out, Size), *this);
}

std::array<Byte, TDirEntry::Size> TDirEntry::Bytes() const {
    std::array<Byte, Size> out{};
    Write(out);
    return out;
}

Cardinal TDirEntry::FirstCluster() const {
    // The high half is widened before the shift, since a Word would be promoted to signed int and
    // could reach its sign bit. Halves 0x0001 and 0x0005 give 0x00010005, cluster 65541.
    return (Cardinal{DIR_FstClusHI} << 16) | Cardinal{DIR_FstClusLO};
}

} // namespace pixmend
