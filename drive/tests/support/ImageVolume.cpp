// A volume image in a temporary folder, served by its own raw-volume module, cache and device.
#include "drive/tests/support/ImageVolume.h"

#include "base/tests/support/TestData.h"

namespace pixmend::test {

// Puts an image file behind the drive layer: Register enters it in Disk and builds a Device over
// it, then Mount points Drive at that device. Members are destroyed in reverse order, so Drive
// goes before the Device it points to, and Device before Cache and Disk.
TImageVolume::TImageVolume(const std::vector<Byte>& image, Byte drv)
    : ImagePath(Tree.Root() / "volume.img"), Cache(std::make_unique<TReadCache>()) {
    WriteFileBytes(ImagePath, image);
    Register(drv);
}

// The file is used in place, not copied into Tree.
TImageVolume::TImageVolume(const std::filesystem::path& imageFile, Byte drv)
    : ImagePath(imageFile), Cache(std::make_unique<TReadCache>()) {
    Register(drv);
}

void TImageVolume::Register(Byte drv) {
    Disk.SetSystemRoots(Tree.Root() / "no-sys", Tree.Root() / "no-dev");
    Disk.RegisterDrive(drv, ImagePath);
    Device = std::make_unique<TDevice>(Disk, *Cache);
    TDiskGeometry geometry;
    Disk.GetDiskGeometry(drv, geometry);
    Device->driver = 1;
    Device->drv = drv;
    Device->DevType = 2;
    Device->TotalSec = geometry.TotalSectors;
    Device->BytesPerSec = static_cast<Word>(geometry.BytesPerSector);
    Device->Attr = 1;
}

bool TImageVolume::Mount() {
    Drive.dev = Device.get();
    // The volume starts at sector 0 and fills the device, so the image must not begin with a
    // partition table.
    Drive.PosBootSec = 0;
    Drive.PartOfs = 0;
    Drive.PartSectors = Device->TotalSec;
    return Drive.MountDrive();
}

} // namespace pixmend::test
