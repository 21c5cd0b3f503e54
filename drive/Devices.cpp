// Devices read by sector through the shared read-ahead cache, and the device list.
#include "drive/Devices.h"

#include "base/Errors.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pixmend {

namespace {

// Device sectors read one at a time during the measurement.
constexpr Int64 kMeasureMillis = 100;

Int64 SteadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the volume's boot sector names a FAT file system (FAT, FAT12, FAT16, FAT32, exFAT):
// the type text of a FAT12/16 or FAT32 boot sector, or the name field of an exFAT one.
bool NamesFatFileSystem(TDiskIO& disk, Byte drive, Cardinal bytesPerSector) {
    if (bytesPerSector < 90 || bytesPerSector > TCacheLine::kLineSize) {
        return false;
    }
    std::vector<Byte> sector(bytesPerSector);
    if (!disk.ReadSectors(drive, 0, 1, sector)) {
        return false;
    }
    const auto hasFat = [&](std::size_t pos, std::size_t len) {
        std::string text;
        for (std::size_t i = pos; i < pos + len; ++i) {
            text += static_cast<char>(std::toupper(sector[i]));
        }
        return text.find("FAT") != std::string::npos;
    };
    return hasFat(54, 8) || hasFat(82, 8) || hasFat(3, 8);
}

} // namespace

TReadCache::TReadCache() {
    for (auto& line : Lines) {
        line.Data.resize(TCacheLine::kLineSize);
    }
}

TReadCache& ReadCache() {
    static TReadCache instance;
    return instance;
}

TDevice::TDevice(TDiskIO& disk, TReadCache& cache)
    : fDisk(disk), fCache(cache), fTicks(SteadyMillis) {}

TDevice::~TDevice() {
    InvalidateCache();
}

void TDevice::InvalidateCache() {
    for (auto& line : fCache.Lines) {
        if (line.Owner == this) {
            line.Owner = nullptr;
            line.Age = 0;
        }
    }
}

void TDevice::UseCache(bool enable) {
    FUseCache = enable;
}

void TDevice::SetTickSource(TTickSource ticks) {
    fTicks = std::move(ticks);
}

// 1. Devices below 2,048 sectors are not read ahead.
// 2. With the cache off, read sector 0, then single sectors from 0 upward for 100 ms; the
//    counter wraps at the device's end so that a fast device is not cut off by its size.
// 3. A failed read gives 0; otherwise ten times the count (1 for a count of 0 or 1), at most
//    one cache line.
void TDevice::DetectCacheLineSize() {
    cachesec = 0;
    if (TotalSec < 2048 || BytesPerSec == 0) {
        return;
    }
    std::vector<Byte> buf(BytesPerSec);
    UseCache(false);
    if (!ReadSecD(0, 1, buf, TotalSec)) {
        return;
    }
    const Int64 start = fTicks();
    Cardinal counter = 0;
    Cardinal count = 0;
    bool ok = true;
    while (ok && fTicks() - start < kMeasureMillis) {
        ok = ReadSecD(static_cast<Integer>(counter), 1, buf, TotalSec);
        ++count;
        counter = counter + 1 >= TotalSec || counter + 1 > 0x7FFFFFFFu ? 0 : counter + 1;
    }
    if (!ok) {
        return;
    }
    const Int64 lineSectors = static_cast<Int64>(TCacheLine::kLineSize) / BytesPerSec;
    const Int64 wanted = count <= 1 ? 1 : Int64{10} * count;
    cachesec = static_cast<Cardinal>(std::min(wanted, lineSectors));
}

bool TDevice::Lookup(Cardinal& LBA, Word& blocks, std::span<Byte>& buf) {
    TCacheLine* serving = nullptr;
    for (auto& line : fCache.Lines) {
        if (serving == nullptr && line.Owner == this && line.FirstLBA <= LBA &&
            LBA <= line.LastLBA) {
            serving = &line;
            line.Age = static_cast<Byte>(std::min(line.Age + 1, 15));
        } else if (line.Age > 0) {
            --line.Age;
        }
    }
    if (serving == nullptr) {
        return false;
    }
    const Int64 last = std::min<Int64>(Int64{LBA} + blocks - 1, serving->LastLBA);
    const Int64 n = last - LBA + 1;
    const auto from = static_cast<std::size_t>((Int64{LBA} - serving->FirstLBA) * BytesPerSec);
    const auto bytes = static_cast<std::size_t>(n * BytesPerSec);
    std::copy_n(serving->Data.begin() + static_cast<std::ptrdiff_t>(from), bytes, buf.begin());
    if (n >= blocks) {
        return true;
    }
    LBA += static_cast<Cardinal>(n);
    blocks = static_cast<Word>(blocks - n);
    buf = buf.subspan(bytes);
    return false;
}

// 1. Serve the request from a line of this device when one holds its first sector.
// 2. On a miss, read ahead cachesec sectors (cut at TotLSec and at the device's end) into the
//    line of lowest age below 15 (line 0 when none), then serve from it. The line is freed
//    before the read: a read-ahead that fails part-way leaves other sectors in its bytes.
// 3. Whatever is left, or all of it when the cache is off, is read directly.
bool TDevice::ReadSecD(Integer LBA, Word blocks, std::span<Byte> buf, Cardinal TotLSec) {
    if (LBA < 0 || BytesPerSec == 0 ||
        static_cast<Int64>(buf.size()) < Int64{blocks} * Int64{BytesPerSec}) {
        return false;
    }
    auto lba = static_cast<Cardinal>(LBA);
    const Int64 lineSectors = static_cast<Int64>(TCacheLine::kLineSize) / BytesPerSec;
    if (fCache.Enabled && FUseCache && cachesec > 0 && blocks > 0) {
        if (Lookup(lba, blocks, buf)) {
            return true;
        }
        std::size_t victim = 0;
        Byte lowest = 15;
        for (std::size_t i = 0; i < fCache.Lines.size(); ++i) {
            if (fCache.Lines[i].Age < lowest) {
                lowest = fCache.Lines[i].Age;
                victim = i;
            }
        }
        const Int64 end = std::min<Int64>(TotLSec, TotalSec);
        const Int64 n = std::min<Int64>({cachesec, lineSectors, 0xFFFF, end - Int64{lba}});
        TCacheLine& line = fCache.Lines[victim];
        if (n >= 1) {
            line.Owner = nullptr;
            line.Age = 0;
        }
        if (n >= 1 && fDisk.ReadSectors(drv, lba, static_cast<Word>(n), line.Data)) {
            line.Owner = this;
            line.Age = 15;
            line.FirstLBA = lba;
            line.LastLBA = static_cast<Cardinal>(lba + n - 1);
            if (Lookup(lba, blocks, buf)) {
                return true;
            }
        }
    }
    return fDisk.ReadSectors(drv, lba, blocks, buf);
}

TDeviceList::TDeviceList(TDiskIO& disk, TReadCache& cache) : fDisk(disk), fCache(cache) {}

TDeviceList::~TDeviceList() {
    clear();
}

void TDeviceList::clear() {
    devices.clear();
}

Integer TDeviceList::count() const {
    return static_cast<Integer>(devices.size());
}

TDevice& TDeviceList::GetDevice(Integer i) const {
    if (i < 0 || i >= count()) {
        throw ERangeError("device index out of range");
    }
    return *devices[static_cast<std::size_t>(i)];
}

Integer TDeviceList::IndexOf(const TDevice* dev) const {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].get() == dev) {
            return static_cast<Integer>(i);
        }
    }
    return -1;
}

// 1. Removable block devices join the drive table beside the registered volume images.
// 2. A drive number becomes a device when its geometry reads, its boot sector names a FAT file
//    system and its medium is removable.
// 3. Every device in the list is named "Drive X (n.nnMB)".
void TDeviceList::DetectDevices() {
    fDisk.RegisterRemovableDevices();
    for (Byte n = 1; n <= kMaxDriveNumber; ++n) {
        TDiskGeometry geometry;
        if (!fDisk.GetDiskGeometry(n, geometry) ||
            !NamesFatFileSystem(fDisk, n, geometry.BytesPerSector) || geometry.Removable == 0) {
            continue;
        }
        auto dev = std::make_unique<TDevice>(fDisk, fCache);
        dev->driver = 1;
        dev->drv = n;
        dev->DevType = 2;
        dev->TotalSec = geometry.TotalSectors;
        dev->BytesPerSec = static_cast<Word>(std::min<Cardinal>(geometry.BytesPerSector, 0xFFFF));
        if ((geometry.Removable & 1) != 0) {
            dev->Attr = static_cast<Word>(dev->Attr | 1);
        }
        dev->DetectCacheLineSize();
        devices.push_back(std::move(dev));
    }
    for (Integer i = 0; i < count(); ++i) {
        const TDevInfo info = GetDeviceText(i);
        char size[32];
        std::snprintf(size, sizeof size, "%.2f", static_cast<double>(info.DevSize) / 1024.0);
        devices[static_cast<std::size_t>(i)]->name =
            std::string("Drive ") + info.DevLetter + " (" + size + "MB)";
    }
}

TDevInfo TDeviceList::GetDeviceText(Integer devno) const {
    const TDevice& dev = GetDevice(devno);
    TDevInfo info;
    info.DevLetter = static_cast<char>(64 + dev.drv);
    info.DevReady = fDisk.DriveReady(dev.drv);
    info.DevSize = static_cast<Cardinal>(Int64{dev.TotalSec} * dev.BytesPerSec / 1024);
    return info;
}

} // namespace pixmend
