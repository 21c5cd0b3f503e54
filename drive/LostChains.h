// Bookkeeping of the lost-file scan over plain arrays: keys of found files, rebuilt chains,
// the cluster-size guess and the directory entries that rename found files.
#pragma once

#include "base/Types.h"
#include "drive/Common.h"
#include "drive/FATRecords.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// End of a rebuilt chain, or a unit that no chain may use.
inline constexpr Cardinal ChainEnd = 0x0FFFFFFF;

// The name of the n-th found file of a scan: "R" + 7 digits + "." + type (R0000001.JPG); a
// type's trailing blanks (the brand "QT " of an MP4 file) are left out.
std::string LostFileName(Integer n, std::string_view fileType);

// Key of a found file, 42 characters: first unit, last unit (10 digits each), the 12
// characters of the name, the size (10 digits). Keys sort by first unit, last unit, name.
std::string LostFileKey(Cardinal firstUnit, Cardinal lastUnit, const TImageFileName& name,
                        Cardinal size);
Cardinal KeyFirstUnit(const std::string& key);
Cardinal KeyLastUnit(const std::string& key);
Cardinal KeySize(const std::string& key);

// Euclid's algorithm on unsigned values; gcd(a, 0) = a.
Cardinal GreatestCommonDivisor(Cardinal a, Cardinal b);

// Cluster size in sectors guessed from the first units of found files in key order (raw
// scans): the common divisor of the gaps between consecutive starts, 1 with fewer than 5 files.
Byte GuessClusterSize(const std::vector<Cardinal>& firstUnits);

// The rebuilt allocation table of a scan, indexed by unit (0 .. last).
class TChainTable {
public:
    TChainTable(std::vector<Cardinal>& table, bool rawMode, Cardinal clusterSectors,
                Cardinal unitBytes)
        : fTable(table), fRaw(rawMode), fCs(clusterSectors == 0 ? 1 : clusterSectors),
          fUnitBytes(unitBytes) {}

    [[nodiscard]] Cardinal Last() const {
        return fTable.empty() ? 0 : static_cast<Cardinal>(fTable.size() - 1);
    }
    [[nodiscard]] bool IsClusterUsed(Cardinal u) const;
    // Marks a unit inside the table as unavailable; units outside it are ignored.
    void MarkClusterEOF(Cardinal u);
    void MarkRange(Cardinal from, Cardinal to);
    // The first free unit above x; else the first free unit from wrap up to x - 1 (a chain never
    // links a unit to itself); ChainEnd when there is none.
    [[nodiscard]] Cardinal NextFreeCluster(Cardinal x, Cardinal wrap) const;
    // Undoes the links of a chain from f, for units up to x.
    void FreeChain(Cardinal f, Cardinal x);
    // Links the units of one found file. keepPartial: the chain keeps the units it got when the
    // free units run out (the file with the highest key).
    void RebuildChain(Cardinal firstUnit, Cardinal lastUnit, Cardinal size, bool keepPartial,
                      Cardinal wrap);

private:
    std::vector<Cardinal>& fTable;
    bool fRaw;
    Cardinal fCs;
    Cardinal fUnitBytes;
};

// The name-prefix table: the first three letters of live directory entries, 20 at most.
using TNamePrefixTable = std::array<std::array<Byte, 3>, 20>;

// A table of 20 entries of three blanks.
TNamePrefixTable EmptyNamePrefixes();

// The entry for one directory record: name bytes 0-10 (a deleted entry's first letter
// restored from the prefix table, a live entry's first three letters noted in it), its first
// unit and the later of its two stamps.
TFileEntry MakeFileEntry(TNamePrefixTable& prefixes, const std::array<Byte, 11>& name,
                         Cardinal firstUnit, Cardinal writeStamp, Cardinal createStamp);

// Gives found files the 8.3 names of directory entries that start at their first unit; sorts
// the entries by first unit, then date.
void MergeFileNames(std::vector<TFileEntry>& entries, std::vector<TImageInfo>& images,
                    Integer numImage);

} // namespace pixmend
