// Shredding: files overwritten pass by pass then deleted, free clusters overwritten on the volume,
// and the walk of a folder tree that lists the existing files a caller may shred.
#include "drive/FATdrive.h"

#include "base/ByteView.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FatTableRead.h"
#include "drive/ShredPattern.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace pixmend {
namespace {

Int64 TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Progress reports at most about once a second unless the percentage moves by minStep points.
class TShredProgress {
public:
    TShredProgress(const TCallback2& callback, Int64 minStep)
        : fCallback(callback), fMinStep(minStep), fLastTick(TickCount()) {}

    // Returns the stop request: 0 unless the callback, when called, asked to stop.
    Integer Report(Int64 percent) {
        Integer stop = 0;
        if (!fCallback) {
            return stop;
        }
        const Int64 now = TickCount();
        if (now - fLastTick > 1000 || now < fLastTick || percent - fLastPercent >= fMinStep) {
            fCallback(static_cast<Integer>(percent), stop);
            fLastTick = now;
            fLastPercent = percent;
        }
        return stop;
    }

private:
    const TCallback2& fCallback;
    Int64 fMinStep;
    Int64 fLastTick;
    Int64 fLastPercent = 0;
};

// An open file descriptor closed on every way out.
class TFileHandle {
public:
    TFileHandle() = default;
    ~TFileHandle() { Close(); }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    // Opens a regular file; a symbolic link or any other kind of file is refused.
    bool Open(const std::string& name, int flags) {
        Close();
        fFd = ::open(name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
        if (fFd < 0) {
            return false;
        }
        struct stat st {};
        if (::fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) {
            Close();
            return false;
        }
        fSize = st.st_size;
        return true;
    }

    void Close() {
        if (fFd >= 0) {
            ::close(fFd);
            fFd = -1;
        }
    }

    [[nodiscard]] int Fd() const { return fFd; }
    [[nodiscard]] Int64 Size() const { return fSize; }

private:
    int fFd = -1;
    Int64 fSize = 0;
};

[[noreturn]] void RaiseIoError(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Writes the bytes at the file's offset; returns what was written, retrying interruptions.
ssize_t WriteAt(int fd, const Byte* data, std::size_t count, Int64 offset) {
    for (;;) {
        const ssize_t written = ::pwrite(fd, data, count, static_cast<off_t>(offset));
        if (written >= 0 || errno != EINTR) {
            return written;
        }
    }
}

std::string UpperExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return ext;
}

// The attribute bits a shredding caller keeps with a file: $01 read-only when the owner may not
// write it, $02 hidden for a name that starts with a dot.
Integer ShredAttributes(const std::string& name, const struct stat& st) {
    Integer attr = 0;
    if ((st.st_mode & S_IWUSR) == 0) {
        attr |= 0x01;
    }
    if (!name.empty() && name[0] == '.') {
        attr |= 0x02;
    }
    return attr;
}

bool PowerOfTwo(Cardinal n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Whether the mounted geometry is one a formatter writes, on the device that holds it: sectors
// of the device's size, at least one reserved sector and one FAT copy, a FAT that holds every
// cluster's entry, a fixed root area of whole sectors (none on FAT32), and a volume inside the
// device. A boot sector with a damaged field lays clusters over live data.
bool ConsistentGeometry(const TFATdrive& d) {
    const TBootSec32& bs = d.BootSec;
    const Cardinal bps = bs.BPB_BytesPSec;
    if (d.dev == nullptr || d.FATtype == kFATUnknown || bps != d.dev->BytesPerSec || bps < 512 ||
        bps > TShredPattern::BufferSize || !PowerOfTwo(bps) || !PowerOfTwo(bs.BPB_SecPerClus) ||
        bs.BPB_RsvdSecCnt == 0 || bs.BPB_NumFATs == 0 || d.FATsz == 0) {
        return false;
    }
    const Int64 entries = Int64{d.CountOfClusters} + 2;
    const Int64 fatBytes = d.FATtype == kFAT12   ? (entries * 3 + 1) / 2
                           : d.FATtype == kFAT16 ? entries * 2
                                                 : entries * 4;
    if (fatBytes > Int64{d.FATsz} * bps) {
        return false;
    }
    const Int64 rootBytes = Int64{bs.BPB_RootEntCnt} * 32;
    const bool rootOk = d.FATtype == kFAT32 ? rootBytes == 0 && d.RootClus >= 2
                                            : rootBytes > 0 && rootBytes % bps == 0;
    const bool inside = d.PartSectors == 0 || d.TotSec <= d.PartSectors;
    return rootOk && inside && Int64{d.PartOfs} + d.TotSec <= Int64{d.dev->TotalSec};
}

// A formatter writes the media byte into the low 8 bits of FAT entry 0 and sets every other bit
// of the entry: $FF8 on a FAT12 volume of media $F8, $FFF8 on FAT16, $0FFFFFF8 on FAT32. A FAT
// read from where a damaged boot sector puts it (zeros, data) does not begin so.
bool FatStartsWithMedia(const TFATdrive& d, Cardinal entry0) {
    const Cardinal high = d.FATtype == kFAT12 ? 0xF00 : d.FATtype == kFAT16 ? 0xFF00 : 0x0FFFFF00;
    return entry0 == (high | d.BootSec.BPB_Media);
}

constexpr Byte kAttrVolumeId = 0x08;
constexpr Byte kAttrDirectory = 0x10;

// A movie of any brand: an ftyp box, or a first atom the lost-file scan takes for QuickTime.
bool IsMovieStart(std::span<const Byte> unit) {
    if (unit.size() < 12) {
        return false;
    }
    const auto fromType = unit.subspan(4);
    return CopyBytesToString(unit, 4, 4) == "ftyp" || IsQuickTime(fromType, ReadBE32(unit));
}

// The start test of a file type the lost-file scan knows, by the entry's three extension
// bytes; none for any other type. THM files are JPEG thumbnails; movies are taken with any
// brand, since most MP4 files carry one the scan's own start test leaves out.
using TStartTest = bool (*)(std::span<const Byte>);
TStartTest StartTestOf(std::string_view ext) {
    static constexpr std::pair<std::string_view, TStartTest> kTests[] = {
        {"JPG", IsJPEG},       {"THM", IsJPEG},       {"AVI", IsAVI},        {"BMP", IsBMP},
        {"MRW", IsMRW},        {"RAF", IsRAF},        {"CRW", IsCRW},        {"CR2", IsCR2},
        {"X3F", IsX3F},        {"ORF", IsORF},        {"TIF", IsTIFF},       {"PNG", IsPNG},
        {"GIF", IsGIF},        {"MP4", IsMovieStart}, {"3GP", IsMovieStart}, {"MOV", IsMovieStart},
        {"QT ", IsMovieStart},
    };
    for (const auto& [type, test] : kTests) {
        if (type == ext) {
            return test;
        }
    }
    return nullptr;
}

// Checks a volume's own content against its geometry before free space is written: a boot
// sector field that moves the data area by a sector, or halves the clusters, passes the
// geometry and FAT checks, and the clusters it calls free then lie over live files.
class TContentCheck {
public:
    explicit TContentCheck(TFATdrive& drive)
        : fDrive(drive), fSector(drive.BootSec.BPB_BytesPSec) {}

    // 1. On FAT32 the boot sector's parameters equal those of its backup copy, where one is
    //    named.
    // 2. Every sub-folder reached from the root begins with "." naming itself and ".." naming
    //    its parent.
    // 3. Every file of a type the lost-file scan knows begins with that type's signature.
    // 4. Files that own clusters while nothing of 2 and 3 could be checked: false. A volume
    //    without such files passes.
    bool Run() {
        if (fDrive.FATtype == kFAT32 && !BackupAgrees()) {
            return false;
        }
        std::vector<std::pair<Cardinal, Cardinal>> folders; // first cluster, parent
        if (!ReadFolder(fDrive.FATtype == kFAT32 ? fDrive.RootClus : 0, folders)) {
            return false;
        }
        std::unordered_set<Cardinal> seen;
        while (!folders.empty()) {
            const auto [folder, parent] = folders.back();
            folders.pop_back();
            if (!seen.insert(folder).second || !StartsWithDotEntries(folder, parent) ||
                !ReadFolder(folder, folders)) {
                return false;
            }
            ++fChecked;
        }
        return fFilesWithData == 0 || fChecked > 0;
    }

private:
    bool BackupAgrees() {
        const Word backup = fDrive.BootSec.BPB_BkBootSec;
        if (backup == 0 || backup >= fDrive.BootSec.BPB_RsvdSecCnt) {
            return true;
        }
        // Bytes 11 to 51: every field from the sector size to the backup's own position.
        constexpr std::size_t kFrom = 11;
        constexpr std::size_t kTo = 52;
        const auto primary = fDrive.BootSec.Bytes();
        return ReadSector(backup) &&
               std::equal(primary.begin() + kFrom, primary.begin() + kTo, fSector.begin() + kFrom);
    }

    bool ReadSector(Cardinal sector) {
        return fDrive.ReadSec(static_cast<Integer>(sector), 1, fSector);
    }

    // Record 0 is "." with the folder's own cluster, record 1 ".." with its parent's (0 for the
    // root, which on FAT32 may also be named by its cluster).
    bool StartsWithDotEntries(Cardinal folder, Cardinal parent) {
        if (!ReadSector(fDrive.Cluster2Sec(folder))) {
            return false;
        }
        const TDirEntry dot = TDirEntry::Read(TByteView(fSector).Sub(0, 32));
        const TDirEntry dotDot = TDirEntry::Read(TByteView(fSector).Sub(32, 32));
        const auto named = [](const TDirEntry& e, std::string_view name) {
            return std::equal(name.begin(), name.end(), e.DIR_Name.begin(),
                              [](char c, Byte b) { return static_cast<Byte>(c) == b; }) &&
                   (e.DIR_Attr & kAttrDirectory) != 0;
        };
        const Cardinal up = dotDot.FirstCluster();
        return named(dot, ".          ") && dot.FirstCluster() == folder &&
               named(dotDot, "..         ") &&
               (up == parent || (parent == fDrive.RootClus && up == 0));
    }

    // The sectors of a folder: the fixed root area for cluster 0, else its cluster chain.
    std::vector<Cardinal> FolderSectors(Cardinal folder) {
        std::vector<Cardinal> sectors;
        if (folder == 0) {
            for (Cardinal i = 0; i < fDrive.RootDirSectors; ++i) {
                sectors.push_back(fDrive.FirstRootDirSecNum + i);
            }
            return sectors;
        }
        std::unordered_set<Cardinal> chain;
        for (Cardinal c = folder;
             c >= 2 && c <= fDrive.CountOfClusters + 1 && chain.insert(c).second;
             c = fDrive.GetFAT(c, 0)) {
            for (Cardinal i = 0; i < fDrive.BootSec.BPB_SecPerClus; ++i) {
                sectors.push_back(fDrive.Cluster2Sec(c) + i);
            }
        }
        return sectors;
    }

    // Checks the folder's files and adds its sub-folders to folders; false on a file whose
    // first sector is not its type's start or on a failed read.
    bool ReadFolder(Cardinal folder, std::vector<std::pair<Cardinal, Cardinal>>& folders) {
        std::vector<std::pair<Cardinal, std::string>> files;
        for (const Cardinal sector : FolderSectors(folder)) {
            if (!ReadSector(sector)) {
                return false;
            }
            for (std::size_t at = 0; at + 32 <= fSector.size(); at += 32) {
                const TDirEntry e =
                    TDirEntry::Read(TByteView(fSector).Sub(static_cast<Int64>(at), 32));
                if (e.DIR_Name[0] == 0) {
                    return CheckFiles(files);
                }
                if (e.DIR_Name[0] == 0xE5 || e.DIR_Name[0] == '.' || e.DIR_Attr == kAttrLongName ||
                    (e.DIR_Attr & kAttrVolumeId) != 0 || e.FirstCluster() == 0) {
                    continue;
                }
                if ((e.DIR_Attr & kAttrDirectory) != 0) {
                    folders.emplace_back(e.FirstCluster(), folder);
                } else {
                    files.emplace_back(e.FirstCluster(),
                                       std::string(e.DIR_Name.begin() + 8, e.DIR_Name.end()));
                }
            }
        }
        return CheckFiles(files);
    }

    bool CheckFiles(const std::vector<std::pair<Cardinal, std::string>>& files) {
        for (const auto& [first, ext] : files) {
            ++fFilesWithData;
            const TStartTest test = StartTestOf(ext);
            if (test == nullptr) {
                continue;
            }
            if (first > fDrive.CountOfClusters + 1 || !ReadSector(fDrive.Cluster2Sec(first)) ||
                !test(fSector)) {
                return false;
            }
            ++fChecked;
        }
        return true;
    }

    TFATdrive& fDrive;
    std::vector<Byte> fSector;
    Int64 fChecked = 0;
    Int64 fFilesWithData = 0;
};

} // namespace

void TFATdrive::ScanExistImage(const std::string& StartPath, const TCallback2& Callback2,
                               const TCallback3& Callback3) {
    DIR* listing = ::opendir(StartPath.c_str());
    if (listing == nullptr) {
        return;
    }
    const int dirFd = ::dirfd(listing);
    while (const dirent* item = ::readdir(listing)) {
        if (Callback2) {
            Integer stop = 0;
            Callback2(0, stop);
            if (stop != 0) {
                break;
            }
        }
        const std::string entryName = item->d_name;
        struct stat st {};
        // Links are neither followed nor listed: a link loop would never end, and a shredded
        // link would destroy a file outside the walked tree.
        if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (entryName != "." && entryName != "..") {
                ScanExistImage(StartPath + entryName + "/", Callback2, Callback3);
            }
        } else if (S_ISREG(st.st_mode) && IsWantedExt(UpperExtension(entryName)) && Callback3) {
            TImageInfo info{};
            info.FileSize = static_cast<Cardinal>(st.st_size);
            info.ShredFileAttr = ShredAttributes(entryName, st);
            info.ShredFileName = StartPath + entryName;
            Callback3(info);
        }
    }
    ::closedir(listing);
}

Integer TFATdrive::ShredFile(const std::string& FileName, Integer ShredMethod,
                             const TCallback2& Callback) {
    struct stat st {};
    if (::lstat(FileName.c_str(), &st) != 0) {
        return 3003;
    }
    TFileHandle file;
    if (!file.Open(FileName, O_RDWR)) {
        return 3004;
    }
    // Sizes are kept in 64 bits, so files of 2 GiB and more are overwritten whole.
    const Int64 size = file.Size();
    const Integer passes = TShredPattern::FilePasses(ShredMethod);
    TShredPattern& pattern = ShredBuffer();
    TShredProgress progress(Callback, 2);
    if (size >= 1) {
        for (Integer p = 1; p <= passes; ++p) {
            if (p > 1 && !file.Open(FileName, O_RDWR)) {
                return 3006;
            }
            pattern.FillForPass(ShredMethod, p);
            for (Int64 written = 0; written < size;) {
                const auto piece = static_cast<std::size_t>(
                    std::min<Int64>(TShredPattern::BufferSize, size - written));
                const ssize_t done = WriteAt(file.Fd(), pattern.Data().data(), piece, written);
                if (done < 0) {
                    const int error = errno;
                    file.Close();
                    errno = error;
                    RaiseIoError("cannot overwrite " + FileName);
                }
                if (static_cast<std::size_t>(done) < piece) {
                    return 3005;
                }
                written += done;
                const Int64 percent = ((p - 1) * Int64{100} + written * 100 / size) / passes;
                if (progress.Report(percent) != 0) {
                    return 3999;
                }
            }
            // Each pass must reach the medium before the next one, or before the truncation
            // throws the unwritten pages away.
            if (::fdatasync(file.Fd()) != 0) {
                const int error = errno;
                file.Close();
                errno = error;
                RaiseIoError("cannot flush " + FileName);
            }
            file.Close();
        }
    }
    // The overwritten file is truncated (a failure there is passed over) and deleted.
    file.Close();
    if (file.Open(FileName, O_WRONLY)) {
        [[maybe_unused]] const int truncated = ::ftruncate(file.Fd(), 0);
        file.Close();
    }
    const Integer result = ::unlink(FileName.c_str()) == 0 ? 0 : 3002;
    if (size >= 1 && Callback) {
        Integer stop = 0;
        Callback(100, stop);
    }
    return result;
}

// 1. Only a volume of consistent geometry whose checks find every allocated cluster reached
//    from the root, and nothing more, and whose folders and files of known types begin where
//    the geometry puts them, is written: otherwise the FAT's free entries need not be free
//    space, and the call returns 3202 without writing.
// 2. Only clusters whose entry was read as free are written, one cluster at a time.
Integer TFATdrive::ShredUnused(Integer ShredMethod, const TCallback2& Callback) {
    if (dev == nullptr || ParmForced) {
        return 3202;
    }
    TDiskIO& disk = dev->Disk();
    const auto CloseDisk = [&disk] { disk.CloseDisk(); };
    dev->UseCache(false);
    if (Callback) {
        Integer stop = 0;
        Callback(0, stop);
        if (stop != 0) {
            CloseDisk();
            return 3999;
        }
    }
    if (!ConsistentGeometry(*this) || ValidateFAT() != 0) {
        CloseDisk();
        return 3202;
    }
    const Integer passes = TShredPattern::FreeSpacePasses(ShredMethod);
    const Cardinal bytesPerSec = BootSec.BPB_BytesPSec;
    const Cardinal secPerClus = BootSec.BPB_SecPerClus;
    // Only clusters whose entry was read as free are written: an unreadable FAT stops before
    // anything is written.
    std::vector<Cardinal> fat;
    if (!ReadFirstFatCopy(*this, fat)) {
        CloseDisk();
        return 3202;
    }
    const Int64 last = Int64{CountOfClusters} + 1;
    Int64 freeClusters = 0;
    for (Int64 n = 2; n <= last; ++n) {
        freeClusters += fat[static_cast<std::size_t>(n)] == 0 ? 1 : 0;
    }
    const Int64 work = freeClusters * passes;
    // Nothing is written unless the FAT begins as a formatter writes it and the volume's own
    // folders and files lie where the geometry puts them; a call that writes nothing needs no
    // check.
    if (work > 0 && (!FatStartsWithMedia(*this, fat[0]) || !TContentCheck(*this).Run())) {
        CloseDisk();
        return 3202;
    }
    // A cluster larger than the pattern buffer is written in pieces of the buffer; every
    // pattern repeats whole within the buffer, so the pieces continue it seamlessly.
    const Cardinal pieceSectors = TShredPattern::BufferSize / bytesPerSec;
    TShredPattern& pattern = ShredBuffer();
    TShredProgress progress(Callback, 1);
    Int64 writes = 0;
    Integer result = 0;
    for (Integer p = 1; p <= passes && result == 0; ++p) {
        try {
            pattern.FillForPass(ShredMethod, p);
            for (Int64 n = 2; n <= last; ++n) {
                if (fat[static_cast<std::size_t>(n)] == 0) {
                    const Int64 first = Int64{FirstDataSector} + (n - 2) * secPerClus;
                    // A cluster that does not lie inside the volume is never written.
                    const Int64 end = first + secPerClus;
                    if (end > Int64{TotSec} || (PartSectors != 0 && end > Int64{PartSectors}) ||
                        Int64{PartOfs} + end > 0xFFFFFFFFLL) {
                        CloseDisk();
                        return 3201;
                    }
                    for (Cardinal s = 0; s < secPerClus; s += pieceSectors) {
                        const auto count =
                            static_cast<Word>(std::min(pieceSectors, secPerClus - s));
                        const auto lba = static_cast<Cardinal>(PartOfs + first + s);
                        if (!disk.WriteSectors(
                                dev->drv, lba, count,
                                pattern.Data().first(std::size_t{count} * bytesPerSec))) {
                            CloseDisk();
                            return 3201;
                        }
                    }
                    ++writes;
                }
                const Int64 percent = work == 0 ? 100 : writes * 100 / work;
                if (progress.Report(percent) != 0) {
                    CloseDisk();
                    return 3999;
                }
            }
        } catch (const std::exception&) {
            result = 3202;
        }
    }
    CloseDisk();
    if (Callback && result == 0) {
        Integer stop = 0;
        Callback(100, stop);
    }
    return result;
}

} // namespace pixmend
