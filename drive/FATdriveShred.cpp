// Shredding: files overwritten pass by pass then deleted, free clusters overwritten on the volume,
// and the walk of a folder tree that lists the existing files a caller may shred.
#include "drive/FATdrive.h"

#include "drive/DiskfsSignatures.h"
#include "drive/FatTableRead.h"
#include "drive/ShredContentCheck.h"
#include "drive/ShredPattern.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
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
// Gives the refusal's text, or nothing when entry 0 is as a formatter writes it. Entries are
// written whole in hex (3, 4 or 8 digits): "FAT entry 0 holds 00F8, not FFF8 (the media byte F8
// with every other bit set)".
std::string FatStartRefusal(const TFATdrive& d, Cardinal entry0) {
    const Cardinal high = d.FATtype == kFAT12 ? 0xF00 : d.FATtype == kFAT16 ? 0xFF00 : 0x0FFFFF00;
    const Cardinal expected = high | d.BootSec.BPB_Media;
    if (entry0 == expected) {
        return {};
    }
    const int digits = d.FATtype == kFAT12 ? 3 : d.FATtype == kFAT16 ? 4 : 8;
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(),
                  "FAT entry 0 holds %0*X, not %0*X (the media byte %02X with every other bit set)",
                  digits, entry0, digits, expected, d.BootSec.BPB_Media);
    return text.data();
}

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
//    from the root, and nothing more, whose FAT begins as a formatter writes it and whose
//    content lies where the geometry puts it and nowhere a nearby geometry puts it, is written:
//    otherwise the FAT's free entries need not be free space, and the call returns 3202
//    without writing and says why in ShredRefusal.
// 2. Only clusters whose entry was read as free are written, one cluster at a time.
Integer TFATdrive::ShredUnused(Integer ShredMethod, const TCallback2& Callback) {
    ShredRefusal.clear();
    if (dev == nullptr) {
        ShredRefusal = "no device";
        return 3202;
    }
    if (ParmForced) {
        ShredRefusal = "a forced cluster size stands";
        return 3202;
    }
    TDiskIO& disk = dev->Disk();
    const auto refuse = [this, &disk](std::string why) {
        disk.CloseDisk();
        ShredRefusal = std::move(why);
        return 3202;
    };
    dev->UseCache(false);
    if (Callback) {
        Integer stop = 0;
        Callback(0, stop);
        if (stop != 0) {
            disk.CloseDisk();
            return 3999;
        }
    }
    if (!ConsistentGeometry(*this)) {
        return refuse("the boot sector gives no consistent geometry for the device");
    }
    if (const Integer check = ValidateFAT(); check != 0) {
        return refuse("the FAT checks fail with " + std::to_string(check));
    }
    const Integer passes = TShredPattern::FreeSpacePasses(ShredMethod);
    const Cardinal bytesPerSec = BootSec.BPB_BytesPSec;
    const Cardinal secPerClus = BootSec.BPB_SecPerClus;
    // Only clusters whose entry was read as free are written: an unreadable FAT stops before
    // anything is written.
    std::vector<Cardinal> fat;
    if (!ReadFirstFatCopy(*this, fat)) {
        return refuse("the FAT cannot be read");
    }
    const Int64 last = Int64{CountOfClusters} + 1;
    Int64 freeClusters = 0;
    for (Int64 n = 2; n <= last; ++n) {
        freeClusters += fat[static_cast<std::size_t>(n)] == 0 ? 1 : 0;
    }
    const Int64 work = freeClusters * passes;
    // Nothing is written unless the FAT begins as a formatter writes it and the volume's own
    // content lies where the geometry puts it; a call that writes nothing needs no check.
    if (work > 0) {
        if (std::string why = FatStartRefusal(*this, fat[0]); !why.empty()) {
            return refuse(std::move(why));
        }
        if (std::string why = ShredContentRefusal(*this, fat); !why.empty()) {
            return refuse(std::move(why));
        }
    }
    const auto CloseDisk = [&disk] { disk.CloseDisk(); };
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
