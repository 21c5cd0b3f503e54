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

// The volume is the whole device (no partition table is read); it stays listed whether or not
// it mounts, and one that does not mount has an empty name.
void TDriveList::DetectDrives(TDevice& dev) {
    std::vector<Byte> buf(TFATdrive::kMaxSectorSize);
    if (!dev.ReadSecD(0, 1, buf, 1)) {
        return;
    }
    auto drive = std::make_unique<TFATdrive>();
    TFATdrive& fat = *drive;
    drives.push_back(std::move(drive));
    fat.condition = 0;
    fat.dev = &dev;
    fat.PosBootSec = 0;
    fat.PartOfs = 0;
    fat.PartSectors = dev.TotalSec;
    fat.MountDrive();
}

} // namespace pixmend
