// Fuzz target: the FAT checks and the report on any volume image give a code and stay in bounds.
#include "drive/FATdrive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// One scratch image file per process, rewritten for every input.
const std::string& ImagePath() {
    static const std::string path = [] {
        std::string pattern = "/tmp/pixmend-fatcheck-fuzz-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::abort();
        }
        ::close(fd);
        return pattern;
    }();
    return path;
}

} // namespace

// Input: the volume image (at most 4 MiB, whole 512-byte sectors are read from it).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    if (size < 512 || size > (4u << 20)) {
        return 0;
    }
    const int fd = ::open(ImagePath().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    ::close(fd);

    static TDiskIO disk;
    static TReadCache cache; // 6 MiB of lines, made once
    TDevice device(disk, cache);
    disk.RegisterDrive(5, ImagePath());
    device.drv = 5;
    device.BytesPerSec = 512;
    device.TotalSec = static_cast<Cardinal>(size / 512);
    device.cachesec = 16;
    TFATdrive drive;
    drive.dev = &device;
    drive.PartSectors = device.TotalSec;
    drive.MountDrive();
    const Integer validated = drive.ValidateFAT();
    std::ostringstream report;
    const Integer printed = drive.PrintFAT(report, true);
    std::ostringstream checkedReport;
    const Integer checked = drive.PrintFAT(checkedReport, false);
    const auto known = [](Integer code) { return code == 0 || (code >= 3100 && code <= 3152); };
    if (!known(validated) || !known(printed) || !drive.FATRebuild.empty()) {
        std::abort();
    }
    // The report fails where the volume has no FAT, as the check does, whether or not it
    // compares the copies; past the FAT the walks may differ only in how they count a chain that
    // ends early.
    const auto walked = [](Integer code) { return code == 0 || code >= 3150; };
    if ((printed == 3100) != (validated == 3100) || (!walked(validated) && checked != validated) ||
        (walked(validated) && (!walked(printed) || !walked(checked)))) {
        std::abort();
    }
    return 0;
}
