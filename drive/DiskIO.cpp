// Raw volume access through the drive table's block devices and volume images.
#include "drive/DiskIO.h"

namespace pixmend {

TDiskIO::TDiskIO() : fBounce(kBounceSize) {}
TDiskIO::~TDiskIO() {
    CloseDisk();
}

bool TDiskIO::RegisterDrive(Byte, const std::filesystem::path&) {
    return false;
}
void TDiskIO::UnregisterDrive(Byte) {}
std::filesystem::path TDiskIO::DrivePath(Byte) const {
    return {};
}
Byte TDiskIO::FindDrive(const std::filesystem::path&) const {
    return 0;
}
Integer TDiskIO::RegisterRemovableDevices() {
    return 0;
}
void TDiskIO::SetSystemRoots(const std::filesystem::path& sysRoot,
                             const std::filesystem::path& devRoot) {
    fSysRoot = sysRoot;
    fDevRoot = devRoot;
}
bool TDiskIO::GetDiskGeometry(Byte, TDiskGeometry&) const {
    return false;
}
bool TDiskIO::ReadSectors(Byte drive, Cardinal LBA, Word count, std::span<Byte> buf) {
    return DoReadSectors(drive, LBA, count, buf);
}
bool TDiskIO::WriteSectors(Byte drive, Cardinal LBA, Word count, std::span<const Byte> buf) {
    return DoWriteSectors(drive, LBA, count, buf);
}
void TDiskIO::CloseDisk() {}
bool TDiskIO::DriveReady(Byte) const {
    return false;
}
bool TDiskIO::OpenDisk(Byte, bool) {
    return false;
}
bool TDiskIO::DoReadSectors(Byte, Cardinal, Word, std::span<Byte>) {
    return false;
}
bool TDiskIO::DoWriteSectors(Byte, Cardinal, Word, std::span<const Byte>) {
    return false;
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
