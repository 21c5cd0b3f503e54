// Fuzz target: the lost-file scan and the copies of found files over an arbitrary volume image.
#include "drive/Common.h"
#include "drive/Devices.h"
#include "drive/DiskIO.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using namespace pixmend;

constexpr std::size_t kMaxImage = 4 * 1024 * 1024;

// The input as a volume image of whole sectors in a temporary file, removed afterwards.
class TTempImage {
public:
    explicit TTempImage(const uint8_t* data, std::size_t size) {
        std::vector<Byte> image(data, data + std::min(size, kMaxImage));
        // Whole sectors are needed, so the tail is filled with zeros: 513 input bytes become 1024,
        // and an empty input still gives one sector of 512.
        image.resize(std::max<std::size_t>(512, (image.size() + 511) / 512 * 512), 0);
        const auto folder = std::filesystem::temp_directory_path();
        std::string name = (folder / "lostscan-fuzz-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            return;
        }
        fPath = name;
        const bool written =
            ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
        ::close(fd);
        if (!written) {
            fPath.clear();
        }
    }
    ~TTempImage() {
        if (!fPath.empty()) {
            std::error_code error;
            // The overload with an error code reports failure without throwing, as an exception
            // leaving a destructor would end the process.
            std::filesystem::remove(fPath, error);
        }
    }
    // Copying is barred because each copy would remove the same file in its destructor.
    TTempImage(const TTempImage&) = delete;
    TTempImage& operator=(const TTempImage&) = delete;
    [[nodiscard]] const std::filesystem::path& Path() const { return fPath; }

private:
    // Empty means there is no usable image: the file could not be made or was not written in full.
    // The target tests this before it registers the drive.
    std::filesystem::path fPath;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Kept between inputs to spare making the lines again. Each input's device frees its lines
    // when it is destroyed, so the next input starts without them.
    static TReadCache cache;
    const TTempImage image(data, size);
    if (image.Path().empty()) {
        return 0;
    }
    TDiskIO disk;
    disk.RegisterDrive(1, image.Path());
    TDiskGeometry geometry;
    if (!disk.GetDiskGeometry(1, geometry)) {
        return 0;
    }
    // Declared after the disk and the cache it refers to, so it is destroyed before the disk, and
    // the image file is removed last.
    TDevice device(disk, cache);
    device.drv = 1;
    device.TotalSec = geometry.TotalSectors;
    device.BytesPerSec = static_cast<Word>(geometry.BytesPerSector);
    device.cachesec = 16;
    TFATdrive drive;
    drive.dev = &device;
    drive.PartSectors = device.TotalSec;
    if (!drive.MountDrive()) {
        return 0;
    }
    SetWantedExt({"***"});
    for (bool raw : {false, true}) {
        std::vector<TImageInfo> found;
        drive.ScanImage(
            {}, [&found](const TImageInfo& info) { found.push_back(info); }, raw, 0);
        // Both passes use the same drive but a new vector, so the drive's count must start again
        // with each scan and match the number of callbacks.
        if (static_cast<Integer>(found.size()) != drive.NumLostImage()) {
            std::abort();
        }
        drive.MergeFilename(found, static_cast<Integer>(found.size()), raw);
        // Every found file's name, merged or generated, joins an output folder.
        for (const auto& info : found) {
            if (!FoundFilePath("out", info.FileName).has_value()) {
                std::abort();
            }
        }
        // At most 16 files are copied in each pass to bound the time of one input. A failed copy
        // is acceptable here, so the result is dropped.
        for (std::size_t i = 0; i < found.size() && i < 16; ++i) {
            (void)drive.GetImage(found[i], {});
        }
    }
    return 0;
}
