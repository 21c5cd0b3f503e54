// FAT consistency checks of a volume: the FAT copies compared, the FAT matched against the
// clusters reached from the root, and the text report of every file's cluster chain.
#include "drive/FATdrive.h"

#include "base/SafeDiv.h"
#include "drive/FatTableRead.h"

#include <algorithm>
#include <cstring>
#include <ios>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace pixmend {
namespace {

constexpr Byte AttrVolumeId = 0x08;
constexpr Byte AttrDirectory = 0x10;
constexpr Byte DeletedMark = 0xE5;

// The report's line writer: items wrap before they would pass 80 characters.
class TReportWriter {
public:
    explicit TReportWriter(std::ostream& out) : fOut(out) {}

    void PrintLn(const std::string& text) {
        fOut << text << '\n';
        fLineLength = 0;
        Check();
    }

    void PrintItem(const std::string& text) {
        fLineLength = static_cast<Word>(fLineLength + text.size());
        if (fLineLength > 80) {
            fOut << '\n';
            fLineLength = static_cast<Word>(text.size());
        }
        fOut << text;
        Check();
    }

    // A byte count with the thousands separators of the report stream's locale.
    [[nodiscard]] std::string Count(Cardinal value) const {
        std::ostringstream text;
        text.imbue(fOut.getloc());
        text << value;
        return text.str();
    }

private:
    // A failed write reaches the caller as an input/output error.
    void Check() {
        if (!fOut) {
            throw std::ios_base::failure("the FAT report could not be written");
        }
    }

    std::ostream& fOut;
    Word fLineLength = 0;
};

// One folder being walked: the cluster in hand (0 for the fixed root area), the sector and
// record within it, whether the folder's chain is followed when the cluster ends, and the
// length of its path in the walk's path text.
struct TFolderFrame {
    Cardinal Cluster = 0;
    Cardinal Sector = 0;
    Word RecNo = 0;
    bool FollowChain = false;
    std::size_t PathLength = 0;
};

// The walk behind ValidateFAT and PrintFAT. It keeps its own stack of folders, so a deep or
// hostile folder tree cannot exhaust the call stack.
class TFatWalk {
public:
    TFatWalk(TFATdrive& drive, TReportWriter* report) : fDrive(drive), fReport(report) {}

    // Loads the FAT, walks the tree from the root and compares reached with allocated clusters.
    Integer Run() {
        if (!LoadFat()) {
            fDrive.FATRebuild.clear();
            return 3101;
        }
        fDrive.DirSector.clear();
        fDrive.NumDirSectFound = 0;
        const bool walked = WalkRoot();
        Integer result = 3152;
        if (walked) {
            Int64 reached = 0;
            for (Int64 n = 2; n <= fMaxCluster; ++n) {
                reached += fReached[static_cast<std::size_t>(n)] != 0 ? 1 : 0;
            }
            result = reached < fAllocated ? 3150 : reached > fAllocated ? 3151 : 0;
        }
        fDrive.FATRebuild.clear();
        fDrive.FATRebuild.shrink_to_fit();
        return result;
    }

private:
    [[nodiscard]] Byte Class(Cardinal value) const {
        return fDrive.FFATAnalyser.ClusterType(fDrive.FATtype, value);
    }

    [[nodiscard]] Cardinal Next(Cardinal cluster) const {
        return fDrive.FATRebuild[static_cast<std::size_t>(cluster)];
    }

    [[nodiscard]] bool InRange(Cardinal cluster) const {
        return cluster >= 2 && Int64{cluster} <= fMaxCluster;
    }

    // Reads the first FAT copy once into FATRebuild. A FAT sector that cannot be read fails the
    // check instead of passing its entries off as free.
    bool LoadFat() {
        fMaxCluster = Int64{fDrive.CountOfClusters} + 1;
        if (!ReadFirstFatCopy(fDrive, fDrive.FATRebuild)) {
            return false;
        }
        fReached.assign(fDrive.FATRebuild.size(), 0);
        fAllocated = 0;
        for (Int64 n = 2; n <= fMaxCluster; ++n) {
            fAllocated += fDrive.FATRebuild[static_cast<std::size_t>(n)] != 0 ? 1 : 0;
        }
        return true;
    }

    // Marks a folder's cluster as reached; false when it was reached before.
    bool EnterCluster(Cardinal cluster) {
        auto& mark = fReached[static_cast<std::size_t>(cluster)];
        if (mark != 0) {
            return false;
        }
        mark = 1;
        return true;
    }

    bool WalkRoot() {
        // The report names the volume by its drive letter, such as E: for drive number 5.
        const auto letter = static_cast<char>(64 + fDrive.dev->drv);
        fPath = std::string(1, letter) + ":";
        if (fDrive.FATtype == 3) {
            // The root is a cluster chain like any folder's.
            if (!InRange(fDrive.RootClus)) {
                return false;
            }
            return Walk({fDrive.RootClus, fDrive.FirstRootDirSecNum, 0, true, fPath.size()});
        }
        return Walk({0, fDrive.FirstRootDirSecNum, 0, false, fPath.size()});
    }

    // The next entry of the folder's cluster in hand; false at the end of the cluster, of the
    // fixed root area, at the end marker or on a read failure.
    bool NextEntry(TFolderFrame& frame, TDirEntry& entry, std::string& name) {
        if (frame.Cluster == 0) {
            const Cardinal perSector = fDrive.BootSec.BPB_BytesPSec / 32u;
            const Int64 lastSector = Int64{fDrive.FirstRootDirSecNum} + fDrive.RootDirSectors - 1;
            if (fDrive.RootDirSectors == 0 ||
                (frame.RecNo >= perSector && Int64{frame.Sector} >= lastSector)) {
                return false;
            }
        }
        return fDrive.FindNextEntry(frame.Cluster, frame.Sector, frame.RecNo, entry, name);
    }

    // Records the sector of the entry just read (once each) for naming lost files later.
    void RecordSector(const TFolderFrame& frame) {
        Cardinal sector = frame.Sector;
        if (frame.Cluster != 0) {
            const Int64 offset = (Int64{frame.RecNo} - 1) * 32;
            sector = fDrive.Cluster2Sec(frame.Cluster) +
                     static_cast<Cardinal>(Div(offset, Int64{fDrive.BootSec.BPB_BytesPSec}));
        }
        if (!fDirSectors.insert(sector).second) {
            return;
        }
        auto& list = fDrive.DirSector;
        if (static_cast<std::size_t>(fDrive.NumDirSectFound) >= list.size()) {
            list.resize(list.size() + 100);
        }
        list[static_cast<std::size_t>(fDrive.NumDirSectFound)] = sector;
        ++fDrive.NumDirSectFound;
    }

    bool Walk(TFolderFrame root) {
        if (!EnterCluster(root.Cluster)) {
            return false;
        }
        std::vector<TFolderFrame> stack;
        stack.push_back(std::move(root));
        TDirEntry entry{};
        std::string name;
        while (!stack.empty()) {
            TFolderFrame& frame = stack.back();
            fPath.resize(frame.PathLength);
            if (!NextEntry(frame, entry, name)) {
                if (frame.FollowChain) {
                    const Cardinal next = Next(frame.Cluster);
                    if (Class(next) == kClusterUsed) {
                        if (!InRange(next) || !EnterCluster(next)) {
                            return false;
                        }
                        frame.Cluster = next;
                        frame.Sector = 0;
                        frame.RecNo = 0;
                        continue;
                    }
                }
                stack.pop_back();
                continue;
            }
            RecordSector(frame);
            const bool deleted = entry.DIR_Name[0] == DeletedMark;
            if (name.empty() || deleted) {
                continue;
            }
            if ((entry.DIR_Attr & AttrDirectory) != 0) {
                if (name == "." || name == "..") {
                    continue;
                }
                const Cardinal first = entry.FirstCluster();
                if (!InRange(first) || !EnterCluster(first)) {
                    return false;
                }
                fPath += "\\" + name;
                stack.push_back({first, 0, 0, true, fPath.size()});
            } else if ((entry.DIR_Attr & AttrVolumeId) == 0) {
                const bool ok = fReport != nullptr ? PrintFile(name, entry) : CheckFile(entry);
                if (!ok) {
                    return false;
                }
            }
        }
        return true;
    }

    [[nodiscard]] Cardinal Less(Cardinal size) const {
        const Cardinal cluster = fDrive.ClusterBytes();
        return size > cluster ? size - cluster : 0;
    }

    // A file's chain must hold exactly the clusters its size needs, none reached before.
    bool CheckFile(const TDirEntry& entry) {
        Cardinal size = entry.DIR_FileSize;
        Cardinal c = entry.FirstCluster();
        if (size == 0 && c == 0) {
            return true;
        }
        while (size > 0) {
            if (!InRange(c) || fReached[c] != 0) {
                return false;
            }
            fReached[c] = 1;
            c = Next(c);
            size = Less(size);
        }
        return Class(c) == kClusterEOF;
    }

    // Writes the file's line and its chain; a chain shorter than the size is named, not failed.
    bool PrintFile(const std::string& name, const TDirEntry& entry) {
        TReportWriter& out = *fReport;
        Cardinal size = entry.DIR_FileSize;
        Cardinal c = entry.FirstCluster();
        out.PrintLn(fPath + "\\" + name + ", " + out.Count(size) + " bytes");
        if (size == 0 && c == 0) {
            out.PrintLn("");
            return true;
        }
        if (!InRange(c)) {
            out.PrintLn("==> Invalid start cluster");
            return false;
        }
        out.PrintItem(std::to_string(c) + ", ");
        while (size > 0) {
            if (!InRange(c)) {
                out.PrintLn("");
                out.PrintLn(c == 0 ? "==> Free cluster in chain" : "==> Invalid cluster in chain");
                return false;
            }
            if (fReached[c] != 0) {
                out.PrintLn("==> Start cluster used in FAT");
                return false;
            }
            fReached[c] = 1;
            c = Next(c);
            const bool end = Class(c) == kClusterEOF;
            if (end) {
                out.PrintLn("EOF");
            } else {
                out.PrintItem(std::to_string(c) + ", ");
            }
            size = Less(size);
            if (end && size > 0) {
                out.PrintLn("==> EOF reached but missing " + std::to_string(size) + " bytes");
                size = 0;
            }
        }
        out.PrintLn("");
        if (Class(c) != kClusterEOF) {
            out.PrintLn("==> End of cluster not found");
            return false;
        }
        return true;
    }

    TFATdrive& fDrive;
    TReportWriter* fReport;
    Int64 fMaxCluster = 1;
    Int64 fAllocated = 0;
    std::vector<Byte> fReached;
    std::unordered_set<Cardinal> fDirSectors;
    std::string fPath; // the path of the folder in hand; each frame keeps its length
};

} // namespace

Integer TFATdrive::CheckFAT() {
    if (FATsz == 0) {
        return 3100;
    }
    if (dev == nullptr) {
        return 3101;
    }
    const Cardinal bytesPerSec = BootSec.BPB_BytesPSec;
    const std::size_t bufBytes = std::max<Cardinal>(dev->BytesPerSec, bytesPerSec);
    std::vector<Byte> first(bufBytes);
    std::vector<Byte> second(bufBytes);
    dev->InvalidateCache();
    if (FATsz == FATSectors) {
        return 0;
    }
    // The read-ahead cache serves the comparison and is switched off on every way out.
    struct TCacheScope {
        TDevice* Device;
        explicit TCacheScope(TDevice* device) : Device(device) { Device->UseCache(true); }
        ~TCacheScope() { Device->UseCache(false); }
        TCacheScope(const TCacheScope&) = delete;
        TCacheScope& operator=(const TCacheScope&) = delete;
    } cache(dev);
    const Int64 start = BootSec.BPB_RsvdSecCnt;
    for (Int64 s = start; s < start + FATsz; ++s) {
        const Int64 copy = s + FATsz;
        if (copy > 0x7FFFFFFF || !ReadSec(static_cast<Integer>(s), 1, first) ||
            !ReadSec(static_cast<Integer>(copy), 1, second)) {
            return 3101;
        }
        if (std::memcmp(first.data(), second.data(), bytesPerSec) != 0) {
            return 3102;
        }
    }
    return 0;
}

Integer TFATdrive::ValidateFAT() {
    const Integer r = CheckFAT();
    if (r != 0) {
        return r;
    }
    if (dev == nullptr) {
        return 3101;
    }
    return TFatWalk(*this, nullptr).Run();
}

Integer TFATdrive::PrintFAT(std::ostream& F, bool skipCheck) {
    // Skipping the comparison of the copies still leaves a volume without a FAT unwalkable.
    const Integer r = skipCheck ? (FATsz == 0 ? 3100 : 0) : CheckFAT();
    if (r != 0) {
        return r;
    }
    if (dev == nullptr) {
        return 3101;
    }
    TReportWriter report(F);
    return TFatWalk(*this, &report).Run();
}

void TFATdrive::ChangeParm(Integer CSize) {
    if (CSize < 0 || CSize > 8) {
        return;
    }
    if (CSize == 0) {
        MountDrive();
    } else {
        const auto secPerClus = static_cast<Byte>(1u << (CSize - 1));
        BootSec.BPB_SecPerClus = secPerClus;
        BytePerClus = static_cast<Word>(Cardinal{BootSec.BPB_BytesPSec} * secPerClus);
        CountOfClusters = TotDataSec / secPerClus;
        FATtype = 3;
        SkipDirScan = true;
        ParmForced = true;
    }
    FreeMemory();
}

} // namespace pixmend
