// A volume image in a temporary folder, served by its own raw-volume module, cache and device.
#pragma once

#include "base/Types.h"
#include "base/tests/support/TempTree.h"
#include "drive/Devices.h"
#include "drive/DiskIO.h"
#include "drive/FATdrive.h"

#include <memory>
#include <vector>

namespace pixmend::test {

class TImageVolume {
public:
    // Writes the image and registers it as drive number drv; the device is set up as device
    // discovery sets it up, without the timing measurement (cachesec stays 0).
    explicit TImageVolume(const std::vector<Byte>& image, Byte drv = 5);
    // Serves an image file that already exists.
    explicit TImageVolume(const std::filesystem::path& imageFile, Byte drv = 5);

    // The drive over the whole device, mounted.
    bool Mount();

    TTempTree Tree;
    std::filesystem::path ImagePath;
    TDiskIO Disk;
    std::unique_ptr<TReadCache> Cache;
    std::unique_ptr<TDevice> Device;
    TFATdrive Drive;

private:
    void Register(Byte drv);
};

} // namespace pixmend::test
