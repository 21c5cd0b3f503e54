// Devices read by sector with a shared read-ahead cache, the device list and the drive list.
#pragma once

#include "base/Types.h"
#include "drive/DiskIO.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class TDevice;

// One line of the read-ahead cache.
struct TCacheLine {
    static constexpr std::size_t kLineSize = 2097152;

    TDevice* Owner = nullptr; // none when the line is free
    Byte Age = 0;             // 0 to 15
    Cardinal FirstLBA = 0;
    Cardinal LastLBA = 0;
    std::vector<Byte> Data; // kLineSize bytes: sectors FirstLBA to LastLBA in order
};

// The three cache lines shared by every device, and the cache switch. The process uses one
// instance (ReadCache()); tests make their own.
class TReadCache {
public:
    static constexpr int kLineCount = 3;

    TReadCache();
    TReadCache(const TReadCache&) = delete;
    TReadCache& operator=(const TReadCache&) = delete;

    std::array<TCacheLine, kLineCount> Lines;
    bool Enabled = true; // the cache switch
};

// The process-wide read-ahead cache.
TReadCache& ReadCache();

// Milliseconds from some fixed start; the cache-line measurement times itself with it.
using TTickSource = std::function<Int64()>;

// One drive number read as a raw device.
class TDevice {
public:
    explicit TDevice(TDiskIO& disk = DiskIO(), TReadCache& cache = ReadCache());
    virtual ~TDevice();
    TDevice(const TDevice&) = delete;
    TDevice& operator=(const TDevice&) = delete;

    // Frees every cache line this device owns.
    void InvalidateCache();
    // Turns the read-ahead cache on or off for this device; filled lines stay valid.
    void UseCache(bool enable);
    // Measures the device and sets cachesec.
    void DetectCacheLineSize();
    // Reads blocks sectors from LBA into buf, through the cache when it is on for this device;
    // read-ahead stops at sector TotLSec and at the device's end (TotalSec). False unless every
    // sector was read, and when buf holds fewer than blocks x BytesPerSec bytes.
    bool ReadSecD(Integer LBA, Word blocks, std::span<Byte> buf, Cardinal TotLSec);

    // The clock of DetectCacheLineSize (a steady millisecond clock unless a test sets one).
    void SetTickSource(TTickSource ticks);
    [[nodiscard]] bool CacheInUse() const { return FUseCache; }
    [[nodiscard]] TDiskIO& Disk() const { return fDisk; }

    std::string name;      // "Drive E (1908.00MB)", set by discovery
    Byte driver = 0;       // access method; 1 = raw volume access
    Byte DevType = 0;      // on the scale of TDiskGeometry::DevType
    Word Attr = 0;         // bit 0: removable medium
    Cardinal TotalSec = 0; // sectors of the device
    Word BytesPerSec = 0;  // bytes per sector
    Byte drv = 0;          // drive number, 1 = A
    Cardinal cachesec = 0; // sectors read ahead into a line; 0 = no read-ahead

protected:
    bool FUseCache = false;

private:
    // Serves what it can of the request from a line; advances LBA, blocks and buf past what it
    // copied. True when the whole request was served.
    bool Lookup(Cardinal& LBA, Word& blocks, std::span<Byte>& buf);

    TDiskIO& fDisk;
    TReadCache& fCache;
    TTickSource fTicks;
};

// The description of one device handed to the window.
struct TDevInfo {
    char DevLetter = 0;    // A for drive number 1
    bool DevReady = false; // the drive's path opens for reading
    Cardinal DevSize = 0;  // KiB
};

// One volume on a device. TFATdrive is the only kind.
class TCustomDrive {
public:
    TCustomDrive() = default;
    virtual ~TCustomDrive() = default;
    TCustomDrive(const TCustomDrive&) = delete;
    TCustomDrive& operator=(const TCustomDrive&) = delete;

    // Reads blocks sectors at LBA, counted from PartOfs.
    virtual bool ReadSec(Integer LBA, Word blocks, std::span<Byte> buf) = 0;
    virtual bool MountDrive() = 0;

    TDevice* dev = nullptr; // not owned
    std::string name;       // the volume label, set by the mount
    Byte condition = 0;     // state bits; 4 = no cluster in use among the first ones
    Cardinal PosBootSec = 0;
    Cardinal PartOfs = 0;
    Cardinal PartSectors = 0;
};

// The devices found on the machine; owns them.
class TDeviceList {
public:
    explicit TDeviceList(TDiskIO& disk = DiskIO(), TReadCache& cache = ReadCache());
    virtual ~TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    void clear();
    [[nodiscard]] Integer count() const;
    // The device at i; throws ERangeError outside 0..count()-1.
    [[nodiscard]] TDevice& GetDevice(Integer i) const;
    [[nodiscard]] Integer IndexOf(const TDevice* dev) const;
    // Appends a device for each removable FAT drive and names every device in the list.
    void DetectDevices();
    // Throws ERangeError outside 0..count()-1.
    [[nodiscard]] TDevInfo GetDeviceText(Integer devno) const;

    std::vector<std::unique_ptr<TDevice>> devices;

private:
    TDiskIO& fDisk;
    TReadCache& fCache;
};

// The volumes laid over the devices; owns them.
class TDriveList {
public:
    TDriveList() = default;
    virtual ~TDriveList();
    TDriveList(const TDriveList&) = delete;
    TDriveList& operator=(const TDriveList&) = delete;

    void clear();
    [[nodiscard]] Integer count() const;
    // The drive at i; throws ERangeError outside 0..count()-1.
    [[nodiscard]] TCustomDrive& GetDrive(Integer i) const;
    // Appends the volume found on dev (the whole device) when its sector 0 reads.
    void DetectDrives(TDevice& dev);

    std::vector<std::unique_ptr<TCustomDrive>> drives;
};

} // namespace pixmend
