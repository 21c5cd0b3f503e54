// Raw volume access through the drive table's block devices and volume images.
#include "drive/DiskIO.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace pixmend {

namespace {

// Opens a path that must be a block device or a regular file; never creates one and never
// waits on a FIFO. Gives -1 on failure.
int OpenVolume(const std::filesystem::path& path, int mode) {
    if (path.empty()) {
        return -1;
    }
    const int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

bool IsDriveNumber(Byte drive) {
    return drive >= 1 && drive <= kMaxDriveNumber;
}

// Whether the disk behind a block device (or the device itself) reports a removable medium.
bool BlockDeviceRemovable(const std::filesystem::path& sysRoot, dev_t rdev) {
    const auto node = sysRoot / "dev" / "block" /
                      (std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)));
    std::error_code ec;
    if (std::filesystem::exists(node / "partition", ec)) {
        return ReadSmallFile(node / ".." / "removable") == "1";
    }
    return ReadSmallFile(node / "removable") == "1";
}

} // namespace

TDiskIO::TDiskIO() : fBounce(kBounceSize) {}

TDiskIO::~TDiskIO() {
    CloseDisk();
}

bool TDiskIO::RegisterDrive(Byte drive, const std::filesystem::path& path) {
    if (!IsDriveNumber(drive) || path.empty()) {
        return false;
    }
    if (fOpenDrive == drive) {
        CloseDisk();
    }
    fDriveTable[drive] = path;
    return true;
}

void TDiskIO::UnregisterDrive(Byte drive) {
    if (!IsDriveNumber(drive)) {
        return;
    }
    if (fOpenDrive == drive) {
        CloseDisk();
    }
    fDriveTable[drive].clear();
}

std::filesystem::path TDiskIO::DrivePath(Byte drive) const {
    return IsDriveNumber(drive) ? fDriveTable[drive] : std::filesystem::path{};
}

Byte TDiskIO::FindDrive(const std::filesystem::path& path) const {
    for (Byte n = 1; n <= kMaxDriveNumber; ++n) {
        if (!fDriveTable[n].empty() && fDriveTable[n] == path) {
            return n;
        }
    }
    return 0;
}

Integer TDiskIO::RegisterRemovableDevices() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& disk : std::filesystem::directory_iterator(fSysRoot / "block", ec)) {
        if (ReadSmallFile(disk.path() / "removable") != "1") {
            continue;
        }
        const std::string diskName = disk.path().filename().string();
        names.push_back(diskName);
        std::vector<std::string> parts;
        std::error_code ec2;
        for (const auto& sub : std::filesystem::directory_iterator(disk.path(), ec2)) {
            std::error_code ec3;
            if (std::filesystem::exists(sub.path() / "partition", ec3)) {
                parts.push_back(sub.path().filename().string());
            }
        }
        std::sort(parts.begin(), parts.end());
        names.insert(names.end(), parts.begin(), parts.end());
    }
    Integer added = 0;
    for (const auto& name : names) {
        const auto path = fDevRoot / name;
        if (FindDrive(path) != 0) {
            continue;
        }
        Byte n = 1;
        while (n <= kMaxDriveNumber && !fDriveTable[n].empty()) {
            ++n;
        }
        if (n > kMaxDriveNumber) {
            break;
        }
        fDriveTable[n] = path;
        ++added;
    }
    return added;
}

void TDiskIO::SetSystemRoots(const std::filesystem::path& sysRoot,
                             const std::filesystem::path& devRoot) {
    fSysRoot = sysRoot;
    fDevRoot = devRoot;
}

// A block device reports its size and logical sector size; an image file has 512-byte sectors
// and stands in for a removable medium. The sector count is reported as cylinders of one head
// and one sector per track, clamped to 32 bits.
bool TDiskIO::GetDiskGeometry(Byte drive, TDiskGeometry& geometry) const {
    const int fd = OpenVolume(DrivePath(drive), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    uint64_t bytes = 0;
    Cardinal sectorSize = 512;
    bool removable = true;
    if (ok && S_ISBLK(st.st_mode)) {
        int ssz = 0;
        ok = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 && ::ioctl(fd, BLKSSZGET, &ssz) == 0 && ssz > 0;
        sectorSize = static_cast<Cardinal>(ssz);
        removable = BlockDeviceRemovable(fSysRoot, st.st_rdev);
    } else if (ok) {
        bytes = static_cast<uint64_t>(st.st_size);
    }
    ::close(fd);
    if (!ok || sectorSize == 0) {
        return false;
    }
    const uint64_t sectors = std::min<uint64_t>(bytes / sectorSize, 0xFFFFFFFFu);
    geometry.Removable = removable ? 1 : 0;
    geometry.DevType = removable ? 2 : 3;
    geometry.Cylinders = static_cast<Cardinal>(sectors);
    geometry.Heads = 1;
    geometry.SectorsPerTrack = 1;
    geometry.BytesPerSector = sectorSize;
    geometry.TotalSectors = geometry.Cylinders * geometry.Heads * geometry.SectorsPerTrack;
    return true;
}

bool TDiskIO::ReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf) {
    ++fReadCount;
    return DoReadSectors(drive, LBA, count, buf);
}

bool TDiskIO::WriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf) {
    return !fWriteProtected && DoWriteSectors(drive, LBA, count, buf);
}

void TDiskIO::CloseDisk() {
    if (fHandle >= 0) {
        ::close(fHandle);
    }
    fHandle = -1;
    fOpenDrive = 0;
    fOpenMode = 1;
}

bool TDiskIO::DriveReady(Byte drive) const {
    const int fd = OpenVolume(DrivePath(drive), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// 1. A handle of the same drive serves a read, and a write when it is a write handle.
// 2. Any other handle is closed; the new one is opened for reading, or for reading and
//    writing with synchronous writes. Opening never creates a file.
// 3. The geometry is read anew and the sector shift derived from it.
bool TDiskIO::OpenDisk(Byte drive, bool read) {
    if (fHandle >= 0 && fOpenDrive == drive && (read || fOpenMode == 0)) {
        return true;
    }
    CloseDisk();
    fHandle = OpenVolume(DrivePath(drive), read ? O_RDONLY : (O_RDWR | O_SYNC));
    fOpenDrive = drive;
    fOpenMode = read ? 1 : 0;
    ++fOpenCount;
    fGeometry = TDiskGeometry{};
    fSectorShift = 0;
    if (fHandle < 0) {
        return false;
    }
    if (GetDiskGeometry(drive, fGeometry) && fGeometry.BytesPerSector > 0) {
        fSectorShift = static_cast<Byte>(
            std::lround(std::log2(static_cast<double>(fGeometry.BytesPerSector))));
    }
    return true;
}

// 1. Open the volume for reading; position at LBA x sector size.
// 2. Read count sectors in chunks of at most 64 KiB through the bounce buffer, copying each
//    chunk to buf as it arrives; stop at the first failed or short chunk.
// A buffer shorter than the request, or a volume without a sector size, fails before reading.
bool TDiskIO::DoReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf) {
    if (!OpenDisk(drive, true)) {
        return false;
    }
    const Int64 total = Int64{count} * Int64{fGeometry.BytesPerSector};
    if (fGeometry.BytesPerSector == 0 || static_cast<Int64>(buf.size()) < total) {
        return false;
    }
    Int64 offset = static_cast<Int64>(LBA) << fSectorShift;
    Int64 left = total;
    std::size_t out = 0;
    while (left > 0) {
        const auto chunk = static_cast<std::size_t>(std::min<Int64>(left, kBounceSize));
        const ssize_t got = ::pread(fHandle, fBounce.data(), chunk, offset);
        if (got < 0 || static_cast<std::size_t>(got) != chunk) {
            return false;
        }
        std::copy_n(fBounce.begin(), chunk, buf.begin() + static_cast<std::ptrdiff_t>(out));
        out += chunk;
        offset += static_cast<Int64>(chunk);
        left -= static_cast<Int64>(chunk);
    }
    return true;
}

bool TDiskIO::DoWriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf) {
    if (!OpenDisk(drive, false)) {
        return false;
    }
    const Int64 total = Int64{count} * Int64{fGeometry.BytesPerSector};
    if (fGeometry.BytesPerSector == 0 || static_cast<Int64>(buf.size()) < total) {
        return false;
    }
    Int64 offset = static_cast<Int64>(LBA) << fSectorShift;
    std::size_t done = 0;
    const auto want = static_cast<std::size_t>(total);
    while (done < want) {
        const ssize_t put = ::pwrite(fHandle, buf.data() + done, want - done, offset);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
        offset += put;
    }
    return true;
}

TDiskIO& DiskIO() {
    static TDiskIO instance;
    return instance;
}

bool GetDiskGeometry(Byte drive, TDiskGeometry& geometry) {
    return DiskIO().GetDiskGeometry(drive, geometry);
}

bool ReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf) {
    return DiskIO().ReadSectors(drive, LBA, count, buf);
}

bool WriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf) {
    return DiskIO().WriteSectors(drive, LBA, count, buf);
}

void CloseDisk() {
    DiskIO().CloseDisk();
}

void DiskExitProc() {
    DiskIO().CloseDisk();
}

} // namespace pixmend
