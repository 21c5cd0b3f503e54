// Fuzz target: a volume image is listed, mounted and walked through the cache; the layer's
// results stay inside the volume and nothing crashes.
#include "drive/Devices.h"
#include "drive/DiskIO.h"
#include "drive/FATdrive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace pixmend;

// The image lives in an anonymous memory file, served as drive 1.
struct TFuzzVolume {
    // Opening the /proc/self/fd path reaches the same memory file, so no disk file is needed. The
    // system roots name folders that do not exist, which keeps the host's own devices out of
    // discovery.
    TFuzzVolume() : Fd(memfd_create("volume", MFD_CLOEXEC)) {
        Disk.SetSystemRoots("/nonexistent-sys", "/nonexistent-dev");
        Disk.RegisterDrive(1, "/proc/self/fd/" + std::to_string(Fd));
    }
    int Fd;
    TDiskIO Disk;
    TReadCache Cache;
};

// Lists one directory from a cluster or a sector. The cap of 256 entries bounds the walk when
// damaged chains would keep it going.
void Walk(TFATdrive& d, Cardinal cluster, Cardinal sector) {
    Word recno = 0;
    TDirEntry e;
    std::string name;
    for (int n = 0; n < 256 && d.FindNextEntry(cluster, sector, recno, e, name); ++n) {
        if (name.size() > 34) {
            std::abort(); // 11 name bytes of at most 3 bytes of UTF-8 each, and the dot
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzVolume vol;
    constexpr std::size_t kMaxImage = 1 << 20;
    if (size > kMaxImage) {
        return 0;
    }
    vol.Disk.CloseDisk();
    // Truncating to zero first drops what a longer input left: 1024 bytes written over 4096 would
    // otherwise keep 3072 old ones. pwrite at 0 does not depend on the descriptor's file position.
    if (ftruncate(vol.Fd, 0) != 0 || pwrite(vol.Fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    TDeviceList devices(vol.Disk, vol.Cache);
    devices.DetectDevices();
    TDriveList drives;
    for (Integer i = 0; i < devices.count(); ++i) {
        TDevice& dev = devices.GetDevice(i);
        // A fixed line size replaces the one measured by the clock, so a run does not depend on
        // speed. The measurement may leave the cache off, hence the next line.
        dev.cachesec = 8;
        dev.UseCache(true);
        drives.DetectDrives(dev);
    }
    for (Integer i = 0; i < drives.count(); ++i) {
        auto& d = dynamic_cast<TFATdrive&>(drives.GetDrive(i));
        if (d.FATtype == kFATUnknown) {
            continue;
        }
        for (Cardinal n = 0; n < 64; ++n) {
            (void)d.GetFAT(n, static_cast<Byte>(n & 1));
        }
        // Both ways to name the root directory are tried whatever the FAT type: a fixed sector
        // with cluster 0, then a cluster chain.
        Walk(d, 0, d.FirstRootDirSecNum);
        Walk(d, d.RootClus, 0);
        for (Cardinal c = 2; c < 10; ++c) {
            Walk(d, c, 0);
        }
        Cardinal cluster = 2;
        Cardinal sector = 0;
        Word clussec = 0;
        std::vector<Byte> buf(TFATdrive::kMaxSectorSize);
        for (int n = 0; n < 16 && d.ReadDataSec(cluster, sector, clussec, buf); ++n) {
        }
    }
    const TFATAnalyser analyser;
    // Only whole sectors of the raw input are tested as directories; a tail shorter than 512 bytes
    // is passed over.
    for (std::size_t at = 0; at + 512 <= size; at += 512) {
        (void)analyser.DirEntriesValidB(std::span<const Byte>(data + at, 512), 512, 1000, 1000,
                                        512);
    }
    return 0;
}
