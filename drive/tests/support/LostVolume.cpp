// Mounted FAT volume images with read-ahead for tests of the lost-file scan.
#include "drive/tests/support/LostVolume.h"

namespace pixmend::test {

// Mounts an image on construction and collects what the drive's scan reports. Register leaves the
// read-ahead at 0, so it is set here, before Mount starts reading.
TLostVolume::TLostVolume(const std::vector<Byte>& image, Cardinal cacheSectors) : fVolume(image) {
    fVolume.Device->cachesec = cacheSectors;
    fMounted = fVolume.Mount();
}

TLostVolume::TLostVolume(const std::filesystem::path& imageFile, Cardinal cacheSectors)
    : fVolume(imageFile) {
    fVolume.Device->cachesec = cacheSectors;
    fMounted = fVolume.Mount();
}

// The scan reports through a callback; each record is copied into the result, which outlives the
// scan.
std::vector<TImageInfo> TLostVolume::Scan(bool ignoreFAT, Integer maxImageSize,
                                          const TCallback1& progress) {
    std::vector<TImageInfo> found;
    fVolume.Drive.ScanImage(
        progress, [&found](const TImageInfo& info) { found.push_back(info); }, ignoreFAT,
        maxImageSize);
    return found;
}

} // namespace pixmend::test
