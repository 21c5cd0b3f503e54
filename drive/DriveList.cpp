// The drive list: one FAT volume laid over each device.
#include "base/Errors.h"
#include "drive/Devices.h"
#include "drive/FATdrive.h"

namespace pixmend {

TDriveList::~TDriveList() {
    clear();
}
void TDriveList::clear() {
    drives.clear();
}
Integer TDriveList::count() const {
    return static_cast<Integer>(drives.size());
}
TCustomDrive& TDriveList::GetDrive(Integer i) const {
    if (i < 0 || i >= count()) {
        throw ERangeError("drive index out of range");
    }
    return *drives[static_cast<std::size_t>(i)];
}
void TDriveList::DetectDrives(TDevice&) {}

} // namespace pixmend
