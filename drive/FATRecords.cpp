// Decoding and encoding of the FAT on-disk records.
#include "drive/FATRecords.h"

namespace pixmend {

TBootSec TBootSec::Read(TByteView) {
    return {};
}
void TBootSec::Write(std::span<Byte>) const {}
TBootSec32 TBootSec32::Read(TByteView) {
    return {};
}
void TBootSec32::Write(std::span<Byte>) const {}
std::array<Byte, TBootSec32::Size> TBootSec32::Bytes() const {
    return {};
}
TBootSec TBootSec32::AsBootSec() const {
    return {};
}
TFSInfo TFSInfo::Read(TByteView) {
    return {};
}
void TFSInfo::Write(std::span<Byte>) const {}
TDirEntry TDirEntry::Read(TByteView) {
    return {};
}
void TDirEntry::Write(std::span<Byte>) const {}
std::array<Byte, TDirEntry::Size> TDirEntry::Bytes() const {
    return {};
}
Cardinal TDirEntry::FirstCluster() const {
    return 0;
}

} // namespace pixmend
