// The volume layer of a FAT drive: mount, FAT entries, data sectors and directory records.
#include "drive/FATdrive.h"

namespace pixmend {

TFATdrive::TFATdrive() = default;
TFATdrive::~TFATdrive() = default;
bool TFATdrive::ReadSec(Integer, Word, std::span<Byte>) {
    return false;
}
bool TFATdrive::MountDrive() {
    return false;
}
bool TFATdrive::CalcDriveInfo(const TBootSec32&) {
    return false;
}
Cardinal TFATdrive::GetFAT(Cardinal, Byte) {
    return 0;
}
bool TFATdrive::IsEOF(Cardinal) const {
    return false;
}
Cardinal TFATdrive::Cluster2Sec(Cardinal) const {
    return 0;
}
Cardinal TFATdrive::Sec2Cluster(Cardinal) const {
    return 0;
}
bool TFATdrive::ReadDataSec(Cardinal&, Cardinal&, Word&, std::span<Byte>) {
    return false;
}
bool TFATdrive::GetNextRecord(Cardinal&, Cardinal&, Word&, std::array<Byte, 32>&) {
    return false;
}
bool TFATdrive::FindNextEntry(Cardinal&, Cardinal&, Word&, TDirEntry&, std::string&) {
    return false;
}
void TFATdrive::FreeMemory() {}
bool TFATdrive::LoadWorkSector(Cardinal) {
    return false;
}

} // namespace pixmend
