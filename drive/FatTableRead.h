// Reading a volume's whole first FAT copy into memory, with read failures reported.
#pragma once

#include "base/Types.h"

#include <span>
#include <vector>

namespace pixmend {

class TFATdrive;

// The value of entry n in the bytes of a FAT copy of the given FAT type (1 FAT12, 2 FAT16,
// 3 FAT32); 0 for an unknown type or an entry past the bytes.
Cardinal FatEntryValue(std::span<const Byte> fat, Byte fatType, Cardinal n);

// Fills table with entries 0 to CountOfClusters + 1 of the first FAT copy, reading each FAT
// sector once. False when a sector that holds one of those entries cannot be read: unlike a
// lookup entry by entry, the caller can then tell an unreadable entry from a free one.
bool ReadFirstFatCopy(TFATdrive& drive, std::vector<Cardinal>& table);

} // namespace pixmend
