// Reading a volume's whole first FAT copy into memory, with read failures reported.
#include "drive/FatTableRead.h"

#include "base/SafeDiv.h"
#include "drive/FATdrive.h"

#include <algorithm>

namespace pixmend {
namespace {

constexpr Word FatReadChunk = 64; // sectors per read

} // namespace

// FAT12 packs two entries in three bytes: entries 2 = $123 and 3 = $456 are stored 23 61 45,
// so entry 3 is the 16-bit value at byte 4 ($4561) shifted right by 4.
Cardinal FatEntryValue(std::span<const Byte> fat, Byte fatType, Cardinal n) {
    const auto at = [fat](Int64 pos) {
        return pos >= 0 && pos < static_cast<Int64>(fat.size())
                   ? Cardinal{fat[static_cast<std::size_t>(pos)]}
                   : Cardinal{0};
    };
    switch (fatType) {
    case 1: {
        const Int64 pos = Int64{n} + n / 2;
        const Cardinal word = at(pos) | (at(pos + 1) << 8);
        return (n & 1) != 0 ? word >> 4 : word & 0xFFF;
    }
    case 2: {
        const Int64 pos = Int64{n} * 2;
        return at(pos) | (at(pos + 1) << 8);
    }
    case 3: {
        const Int64 pos = Int64{n} * 4;
        return (at(pos) | (at(pos + 1) << 8) | (at(pos + 2) << 16) | (at(pos + 3) << 24)) &
               0x0FFFFFFF;
    }
    default:
        return 0;
    }
}

bool ReadFirstFatCopy(TFATdrive& drive, std::vector<Cardinal>& table) {
    const Cardinal bytesPerSec = drive.BootSec.BPB_BytesPSec;
    if (bytesPerSec == 0) {
        return false; // not mounted
    }
    const Int64 last = Int64{drive.CountOfClusters} + 1;
    Int64 fatBytes = 0; // bytes of the copy up to the end of entry `last`
    switch (drive.FATtype) {
    case 1:
        fatBytes = last + last / 2 + 2;
        break;
    case 2:
        fatBytes = last * 2 + 2;
        break;
    case 3:
        fatBytes = last * 4 + 4;
        break;
    default:
        break; // an unknown FAT type reads as free everywhere, as a lookup gives it
    }
    const Int64 sectors = fatBytes == 0 ? 0 : Div(fatBytes + bytesPerSec - 1, Int64{bytesPerSec});
    const Cardinal devBytes = drive.dev != nullptr ? drive.dev->BytesPerSec : 0;
    const std::size_t readBytes = std::max(devBytes, bytesPerSec);
    std::vector<Byte> fat;
    std::vector<Byte> chunk;
    for (Int64 done = 0; done < sectors;) {
        const auto count = static_cast<Word>(std::min<Int64>(FatReadChunk, sectors - done));
        chunk.assign(std::size_t{count} * readBytes, 0);
        const Int64 lba = Int64{drive.BootSec.BPB_RsvdSecCnt} + done;
        if (lba > 0x7FFFFFFF || !drive.ReadSec(static_cast<Integer>(lba), count, chunk)) {
            return false;
        }
        fat.insert(fat.end(), chunk.begin(),
                   chunk.begin() + static_cast<std::ptrdiff_t>(std::size_t{count} * bytesPerSec));
        done += count;
    }
    table.assign(static_cast<std::size_t>(last + 1), 0);
    for (Int64 n = 0; n <= last; ++n) {
        table[static_cast<std::size_t>(n)] =
            FatEntryValue(fat, drive.FATtype, static_cast<Cardinal>(n));
    }
    return true;
}

} // namespace pixmend
