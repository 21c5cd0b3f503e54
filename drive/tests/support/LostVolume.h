// A FAT volume image served through its own raw-volume module and device, with read-ahead,
// mounted, for tests of the lost-file scan and its extraction.
#pragma once

#include "drive/Common.h"
#include "drive/tests/support/ImageVolume.h"

#include <filesystem>
#include <vector>

namespace pixmend::test {

class TLostVolume {
public:
    // cacheSectors: the device's read-ahead (0 reads every request directly).
    explicit TLostVolume(const std::vector<Byte>& image, Cardinal cacheSectors = 64);
    explicit TLostVolume(const std::filesystem::path& imageFile, Cardinal cacheSectors = 64);

    [[nodiscard]] TFATdrive& Drive() { return fVolume.Drive; }
    [[nodiscard]] bool Mounted() const { return fMounted; }
    [[nodiscard]] const std::filesystem::path& ImagePath() const { return fVolume.ImagePath; }

    // Scans and gives every found file in the order reported.
    std::vector<TImageInfo> Scan(bool ignoreFAT, Integer maxImageSize = 10,
                                 const TCallback1& progress = {});

private:
    TImageVolume fVolume;
    bool fMounted = false;
};

} // namespace pixmend::test
