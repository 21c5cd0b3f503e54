// Raw volume access: whole sectors of a drive number's block device or volume image.
#pragma once

#include "base/Types.h"

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

// Drive numbers count from 1 (drive A) to 26 (drive Z).
inline constexpr Byte kMaxDriveNumber = 26;

// The sector geometry of a drive as the raw-volume module reports it.
struct TDiskGeometry {
    Word DevType = 0;   // 0 unknown, 1 floppy, 2 removable, 3 fixed
    Word Removable = 0; // 1 for a floppy or removable medium
    Cardinal Cylinders = 0;
    Cardinal Heads = 0;
    Cardinal SectorsPerTrack = 0;
    Cardinal BytesPerSector = 0;
    Cardinal TotalSectors = 0; // Cylinders x Heads x SectorsPerTrack
};

// One volume handle, its geometry and a 64 KiB bounce buffer, with the drive table that maps a
// drive number to a block device or volume image path. The process uses one instance
// (DiskIO()); tests make their own. Not re-entrant.
class TDiskIO {
public:
    static constexpr std::size_t kBounceSize = 65536;

    TDiskIO();
    ~TDiskIO();
    TDiskIO(const TDiskIO&) = delete;
    TDiskIO& operator=(const TDiskIO&) = delete;

    // Drive table. Register gives false for a number outside 1..26 or an empty path;
    // registering a number again replaces its path (and closes its handle).
    bool RegisterDrive(Byte drive, const std::filesystem::path& path);
    void UnregisterDrive(Byte drive);
    // The path of a drive number; empty when none is registered.
    [[nodiscard]] std::filesystem::path DrivePath(Byte drive) const;
    // The number a path is registered under, or 0.
    [[nodiscard]] Byte FindDrive(const std::filesystem::path& path) const;
    // Registers each removable block device found under the sysfs root (whole disks and their
    // partitions) that is not in the table yet, at the lowest free numbers; gives how many.
    Integer RegisterRemovableDevices();
    // Where sysfs and the device nodes live ("/sys" and "/dev"); tests point them elsewhere.
    void SetSystemRoots(const std::filesystem::path& sysRoot, const std::filesystem::path& devRoot);

    // Fills geometry from the drive's size query; the record stays untouched on failure.
    bool GetDiskGeometry(Byte drive, TDiskGeometry& geometry) const;
    // Reads count sectors from LBA into buf; false unless every byte was read.
    bool ReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf);
    // Writes count sectors from buf at LBA; false unless every byte was written.
    bool WriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf);
    // Closes the volume handle and forgets the drive.
    void CloseDisk();
    // True when the drive's path opens for reading.
    [[nodiscard]] bool DriveReady(Byte drive) const;

    // State of the open volume, for callers that report it and for tests.
    [[nodiscard]] bool IsOpen() const { return fHandle >= 0; }
    [[nodiscard]] Byte OpenDrive() const { return fOpenDrive; }
    [[nodiscard]] bool OpenForRead() const { return fOpenMode == 1; }
    [[nodiscard]] const TDiskGeometry& Geometry() const { return fGeometry; }
    [[nodiscard]] Byte SectorShift() const { return fSectorShift; }
    // Number of times a volume was opened (tests check that handles are reused).
    [[nodiscard]] Integer OpenCount() const { return fOpenCount; }
    // Number of read calls made (benchmarks count a check's reads with it).
    [[nodiscard]] Int64 ReadCount() const { return fReadCount; }
    // A write-protected module fails every write, as a card whose lock switch is set does.
    void SetWriteProtected(bool on) { fWriteProtected = on; }

private:
    bool OpenDisk(Byte drive, bool read);
    bool DoReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf);
    bool DoWriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf);

    int fHandle = -1;
    Byte fOpenDrive = 0;
    Byte fOpenMode = 1; // 1 read, 0 write
    TDiskGeometry fGeometry;
    Byte fSectorShift = 0;
    Integer fOpenCount = 0;
    Int64 fReadCount = 0;
    bool fWriteProtected = false;
    std::array<std::filesystem::path, kMaxDriveNumber + 1> fDriveTable; // index 0 unused
    std::filesystem::path fSysRoot = "/sys";
    std::filesystem::path fDevRoot = "/dev";
    std::vector<Byte> fBounce; // kBounceSize bytes
};

// The process-wide volume module.
TDiskIO& DiskIO();

bool GetDiskGeometry(Byte drive, TDiskGeometry& geometry);
bool ReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf);
bool WriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf);
void CloseDisk();
// Closes the process-wide volume handle; also run when the process ends.
void DiskExitProc();

} // namespace pixmend
