// Devices read by sector through the shared read-ahead cache, and the device list.
#include "drive/Devices.h"

#include "base/Errors.h"

#include <chrono>

namespace pixmend {

TReadCache::TReadCache() {
    for (auto& line : Lines) {
        line.Data.resize(TCacheLine::kLineSize);
    }
}

TReadCache& ReadCache() {
    static TReadCache instance;
    return instance;
}

TDevice::TDevice(TDiskIO& disk, TReadCache& cache) : fDisk(disk), fCache(cache) {}
TDevice::~TDevice() {
    InvalidateCache();
}
void TDevice::InvalidateCache() {}
void TDevice::UseCache(bool enable) {
    FUseCache = enable;
}
void TDevice::DetectCacheLineSize() {}
bool TDevice::ReadSecD(Integer, Word, std::span<Byte>, Cardinal) {
    return false;
}
void TDevice::SetTickSource(TTickSource ticks) {
    fTicks = std::move(ticks);
}
bool TDevice::Lookup(Cardinal&, Word&, std::span<Byte>&) {
    return false;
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
Integer TDeviceList::IndexOf(const TDevice*) const {
    return -1;
}
void TDeviceList::DetectDevices() {}
TDevInfo TDeviceList::GetDeviceText(Integer) const {
    return {};
}

} // namespace pixmend
