// Free-space shredding's check of a volume's own content against its boot sector's geometry.
#include "drive/ShredContentCheck.h"

#include "base/ByteView.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>

namespace pixmend {
namespace {

constexpr Byte kAttrVolumeId = 0x08;
constexpr Byte kAttrDirectory = 0x10;

bool TextAt(std::span<const Byte> bytes, std::size_t pos, std::string_view text) {
    return pos <= bytes.size() && text.size() <= bytes.size() - pos &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      [](char c, Byte b) { return static_cast<Byte>(c) == b; });
}

// T.81 B.2.1: the start marker (and any fill bytes) is followed by a table or miscellaneous
// segment (DQT, DHT, DAC, DRI, COM, APPn), a frame header (SOFn) or, in a hierarchical file,
// DHP.
bool IsJpegStart(std::span<const Byte> head) {
    const Int64 ff = JpegFirstMarker(head);
    if (ff < 0) {
        return false;
    }
    const Byte m = head[static_cast<std::size_t>(ff + 1)];
    return (m >= 0xC0 && m <= 0xCF && m != 0xC8) || m == 0xDB || m == 0xDD || m == 0xDE ||
           (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// QuickTime and ISO media files begin with one of these top-level atoms; its size is 1 (a
// 64-bit size follows) or at least its own 8-byte header.
bool IsMovieStart(std::span<const Byte> head) {
    static constexpr std::string_view kAtoms[] = {"ftyp", "moov", "mdat", "free", "skip",
                                                  "wide", "pnot", "PICT", "uuid"};
    if (head.size() < 8) {
        return false;
    }
    const Cardinal size = ReadBE32(head);
    return (size == 1 || size >= 8) &&
           std::any_of(std::begin(kAtoms), std::end(kAtoms),
                       [head](std::string_view atom) { return TextAt(head, 4, atom); });
}

// Classic TIFF and BigTIFF, in either byte order.
bool IsTiffStart(std::span<const Byte> head) {
    return IsTIFF(head) || TextAt(head, 0, std::string_view("II+\0", 4)) ||
           TextAt(head, 0, std::string_view("MM\0+", 4));
}

// Olympus raw files: "IIRO", "IIRS" or, big-endian, "MMOR".
bool IsOrfStart(std::span<const Byte> head) {
    return TextAt(head, 0, "IIRO") || TextAt(head, 0, "IIRS") || TextAt(head, 0, "MMOR");
}

// A CIFF heap in either byte order, of any version.
bool IsCrwStart(std::span<const Byte> head) {
    return (TextAt(head, 0, "II") || TextAt(head, 0, "MM")) && TextAt(head, 6, "HEAPCCDR");
}

// How a file's size shows in its content.
enum class TEndRule {
    None,
    JpegEnd,    // the end marker FF D9 in the last two bytes
    RiffSize,   // the RIFF size at byte 4, plus 8
    MovieAtoms, // the top-level atoms' sizes add up to it
};

// What the check reads of a file of a known type.
struct TFileType {
    std::string_view Ext; // the short name's three extension bytes
    bool (*Start)(std::span<const Byte>);
    TEndRule End = TEndRule::None;
};

// THM files are JPEG thumbnails; movies are taken with any brand.
constexpr TFileType kFileTypes[] = {
    {"JPG", IsJpegStart, TEndRule::JpegEnd},
    {"THM", IsJpegStart, TEndRule::JpegEnd},
    {"AVI", IsAVI, TEndRule::RiffSize},
    {"BMP", IsBMP},
    {"MRW", IsMRW},
    {"RAF", IsRAF},
    {"CRW", IsCrwStart},
    {"CR2", IsCR2},
    {"X3F", IsX3F},
    {"ORF", IsOrfStart},
    {"TIF", IsTiffStart},
    {"PNG", IsPNG},
    {"GIF", IsGIF},
    {"MP4", IsMovieStart, TEndRule::MovieAtoms},
    {"3GP", IsMovieStart, TEndRule::MovieAtoms},
    {"MOV", IsMovieStart, TEndRule::MovieAtoms},
    {"QT ", IsMovieStart, TEndRule::MovieAtoms},
};

// Where a geometry puts the data area and how large it makes a cluster.
struct TGeometry {
    Int64 FirstDataSector = 0;
    Cardinal SecPerClus = 0;
    std::string Name; // how it differs from the boot sector's
};

const TFileType* FileTypeOf(std::string_view ext) {
    const auto* it = std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                                  [ext](const TFileType& t) { return t.Ext == ext; });
    return it == std::end(kFileTypes) ? nullptr : it;
}

// The first bytes of a sector in hex, for a refusal's text: "FF D8 FF 00 12 34 56 78".
std::string HexHead(std::span<const Byte> bytes) {
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 8); ++i) {
        std::array<char, 4> hex{};
        std::snprintf(hex.data(), hex.size(), "%02X", bytes[i]);
        text += (i == 0 ? "" : " ") + std::string(hex.data());
    }
    return text;
}

// Checks a volume's own content against its geometry before free space is written.
class TContentCheck {
public:
    TContentCheck(TFATdrive& drive, const std::vector<Cardinal>& fat)
        : fDrive(drive), fFat(fat),
          fSector(drive.BootSec.BPB_BytesPSec), fBoot{drive.FirstDataSector,
                                                      drive.BootSec.BPB_SecPerClus,
                                                      "the boot sector's geometry"} {}

    // 1. On FAT32 the boot sector's parameters equal those of its backup copy, where one is
    //    named.
    // 2. Every sub-folder reached from the root begins with "." naming itself and ".." naming
    //    its parent.
    // 3. Every file of a type the check knows begins as a file of that type may begin.
    // 4. Files that own clusters while nothing of 2 and 3 could be checked: refused. A volume
    //    without such files passes.
    // 5. The content singles out the boot sector's geometry (SinglesOutTheGeometry).
    // Gives the refusal's text, or nothing when the content passes.
    std::string Run() {
        if (fDrive.FATtype == kFAT32 && !BackupAgrees()) {
            return "the boot sector differs from its backup copy in sector " +
                   std::to_string(fDrive.BootSec.BPB_BkBootSec);
        }
        std::vector<std::pair<Cardinal, TFolder>> pending; // first cluster, the folder
        std::string refusal =
            ReadFolder(fDrive.FATtype == kFAT32 ? fDrive.RootClus : 0, "", pending);
        std::unordered_set<Cardinal> seen;
        while (refusal.empty() && !pending.empty()) {
            const TFolder folder = pending.back().second;
            pending.pop_back();
            if (!seen.insert(folder.First).second) {
                return "the folder " + folder.Path + " is reached twice";
            }
            if (!FolderFits(fBoot, folder)) {
                return fReadFailed ? ReadFailure()
                                   : "the folder " + folder.Path +
                                         " does not begin with \".\" and \"..\" entries naming "
                                         "itself and its parent";
            }
            fFolders.push_back(folder);
            refusal = ReadFolder(folder.First, folder.Path + "/", pending);
        }
        if (!refusal.empty()) {
            return refusal;
        }
        for (const TFile& file : fFiles) {
            if (file.First > fDrive.CountOfClusters + 1) {
                return file.Path + " starts at cluster " + std::to_string(file.First) +
                       ", outside the volume";
            }
            if (!StartFits(fBoot, file)) {
                return fReadFailed ? ReadFailure()
                                   : file.Path + " does not begin as a " +
                                         std::string(file.Type->Ext.substr(
                                             0, file.Type->Ext.find_last_not_of(' ') + 1)) +
                                         " file may begin: " + HexHead(fSector);
            }
        }
        if (fFilesWithData > 0 && fFolders.empty() && fFiles.empty()) {
            return "files own clusters, but no folder and no file of a known type can be checked";
        }
        return SinglesOutTheGeometry();
    }

private:
    struct TFolder {
        std::string Path;
        Cardinal First = 0;
        Cardinal Parent = 0;
    };
    struct TFile {
        std::string Path;
        Cardinal First = 0;
        Cardinal Size = 0;
        const TFileType* Type = nullptr;
    };

    // One thing the content shows about a geometry: a folder's dot entries, a file's start or
    // a file's size in its content.
    enum class TClue { Folder, Start, End };
    struct TEvidence {
        TClue Clue;
        std::size_t Index; // into fFolders or fFiles
    };

    // 1. The evidence is what fits the boot sector's geometry: every folder and file start
    //    (checked before), and the sizes that the content shows where the geometry puts it.
    // 2. Another geometry a single damaged field gives leaves the question open when a size
    //    that does not show under the boot sector's geometry shows under it, or when all the
    //    evidence fits it as well; otherwise it is ruled out.
    // 3. The nearby geometries (the data area moved by one or two sectors or one or two
    //    clusters either way, clusters of any other size) weigh the sizes always; every other
    //    place the data area can move to (FarShifts) only when every folder and file start fits
    //    there, so that a start that does not fit rules it out at the cost of one read.
    // 4. A geometry that leaves the question open refuses.
    std::string SinglesOutTheGeometry() {
        TEvidenceSet evidence;
        for (std::size_t i = 0; i < fFolders.size(); ++i) {
            evidence.Placed.push_back({TClue::Folder, i});
        }
        for (std::size_t i = 0; i < fFiles.size(); ++i) {
            evidence.Placed.push_back({TClue::Start, i});
            if (fFiles[i].Type->End != TEndRule::None) {
                (EndFits(fBoot, fFiles[i]) ? evidence.Sizes : evidence.Unproven)
                    .push_back({TClue::End, i});
            }
            if (fReadFailed) {
                return ReadFailure();
            }
        }
        if (evidence.Placed.empty()) {
            return {}; // nothing owns clusters: the FAT alone says the volume is empty
        }
        for (const TGeometry& g : NearbyGeometries()) {
            if (std::string open = LeftOpen(g, evidence, true); !open.empty()) {
                return open;
            }
        }
        const Int64 first = fBoot.FirstDataSector;
        for (const Int64 shift : FarShifts()) {
            const std::string name = "the data area moved " +
                                     std::to_string(shift < 0 ? -shift : shift) +
                                     (shift < 0 ? " sectors back" : " sectors on");
            if (std::string open =
                    LeftOpen({first + shift, fBoot.SecPerClus, name}, evidence, false);
                !open.empty()) {
                return open;
            }
        }
        return {};
    }

    struct TEvidenceSet {
        std::vector<TEvidence> Placed;   // folders and file starts
        std::vector<TEvidence> Sizes;    // sizes that show where the boot sector puts them
        std::vector<TEvidence> Unproven; // sizes that do not
    };

    // Why geometry g leaves the question open, or nothing when the evidence rules it out.
    // weighSizes: the unproven sizes are weighed even when a folder or file start does not fit.
    std::string LeftOpen(const TGeometry& g, const TEvidenceSet& evidence, bool weighSizes) {
        const auto fits = [this, &g](const TEvidence& e) { return Fits(g, e); };
        const bool placed = std::all_of(evidence.Placed.begin(), evidence.Placed.end(), fits);
        std::string open;
        if (placed || weighSizes) {
            const auto extra =
                std::find_if(evidence.Unproven.begin(), evidence.Unproven.end(), fits);
            if (extra != evidence.Unproven.end()) {
                open = "the size of " + fFiles[extra->Index].Path + " shows where " + g.Name +
                       " puts it, not where the boot sector does";
            } else if (placed && std::all_of(evidence.Sizes.begin(), evidence.Sizes.end(), fits)) {
                open = "every folder and file checked fits " + g.Name +
                       " as well as the boot sector's geometry";
            }
        }
        return fReadFailed ? ReadFailure() : open;
    }

    // The sectors by which a single damaged field moves the data area where the FAT checks
    // cannot see it, in ascending order: the root entries of a FAT12/16 volume (any count up to
    // 65,535), the FAT count (by whole FATs) and, with one FAT that no copy is compared with,
    // the FAT size (a FAT32 one by at most 131,070 sectors on). The reserved sectors move the FAT
    // too, which then does not begin with the media byte unless it moves by whole FATs. No farther
    // back than sector 1, no farther on than leaves room in the volume for the highest cluster in
    // use.
    [[nodiscard]] std::vector<Int64> FarShifts() const {
        const TBootSec32& bs = fDrive.BootSec;
        const Int64 bps = bs.BPB_BytesPSec;
        const Int64 fatSize = fDrive.FATsz;
        std::set<Int64> shifts;
        const auto range = [&shifts](Int64 from, Int64 to) {
            for (Int64 d = from; d <= to; ++d) {
                shifts.insert(d);
            }
        };
        if (fDrive.FATtype != kFAT32) {
            const Int64 rootSectors = fDrive.RootDirSectors;
            range(1 - rootSectors, (Int64{65535} * 32 + bps - 1) / bps - rootSectors);
        }
        for (Int64 fats = 1; fats <= 255; ++fats) {
            shifts.insert((fats - bs.BPB_NumFATs) * fatSize);
        }
        if (bs.BPB_NumFATs == 1) {
            range(1 - fatSize, (fDrive.FATtype == kFAT32 ? Int64{2} * 65535 : 65535) - fatSize);
        }
        Cardinal highest = 2;
        for (Cardinal n = 2; n <= fDrive.CountOfClusters + 1 && n < fFat.size(); ++n) {
            highest = fFat[n] != 0 ? n : highest;
        }
        const Int64 first = fBoot.FirstDataSector;
        const Int64 room = Int64{fDrive.TotSec} - first - (Int64{highest} - 1) * fBoot.SecPerClus;
        std::vector<Int64> far;
        std::copy_if(shifts.begin(), shifts.end(), std::back_inserter(far),
                     [first, room](Int64 d) { return d != 0 && first + d >= 1 && d <= room; });
        return far;
    }

    [[nodiscard]] std::vector<TGeometry> NearbyGeometries() const {
        const Int64 first = fBoot.FirstDataSector;
        const Cardinal spc = fBoot.SecPerClus;
        std::vector<TGeometry> near;
        const auto shift = [&](Int64 sectors, const std::string& name) {
            const bool known = std::any_of(near.begin(), near.end(), [&](const TGeometry& g) {
                return g.FirstDataSector == first + sectors && g.SecPerClus == spc;
            });
            if (first + sectors >= 1 && !known) {
                near.push_back({first + sectors, spc, "the data area moved " + name});
            }
        };
        for (const Int64 sign : {Int64{-1}, Int64{1}}) {
            const std::string way = sign < 0 ? " back" : " on";
            shift(sign, "one sector" + way);
            shift(2 * sign, "two sectors" + way);
            shift(sign * spc, "one cluster" + way);
            shift(2 * sign * spc, "two clusters" + way);
        }
        // A sectors-per-cluster byte overwritten with another power of two.
        for (Cardinal other = 1; other <= 128; other *= 2) {
            if (other != spc) {
                near.push_back({first, other, "clusters of " + std::to_string(other) + " sectors"});
            }
        }
        return near;
    }

    bool Fits(const TGeometry& g, const TEvidence& e) {
        switch (e.Clue) {
        case TClue::Folder:
            return FolderFits(g, fFolders[e.Index]);
        case TClue::Start:
            return StartFits(g, fFiles[e.Index]);
        case TClue::End:
            return EndFits(g, fFiles[e.Index]);
        }
        return false;
    }

    // The cluster index steps along the chain from first; none when the chain leaves the
    // volume or ends first. The last file's chain is kept, so reading a file costs its chain
    // once per geometry.
    std::optional<Cardinal> ChainCluster(Cardinal first, Int64 index) {
        if (first != fChainFirst) {
            fChain.clear();
            fChainFirst = first;
            for (Cardinal c = first; c >= 2 && c < fFat.size() && fChain.size() < fFat.size();
                 c = fFat[c]) {
                fChain.push_back(c);
            }
        }
        return index >= 0 && index < static_cast<Int64>(fChain.size())
                   ? std::optional<Cardinal>(fChain[static_cast<std::size_t>(index)])
                   : std::nullopt;
    }

    // Copies the file's bytes from offset into out as geometry g places them; false when they
    // lie beyond its chain, the volume or the device, or a read fails.
    bool FileBytes(const TGeometry& g, const TFile& file, Int64 offset, std::span<Byte> out) {
        const Int64 bps = fDrive.BootSec.BPB_BytesPSec;
        const Int64 clusterBytes = bps * g.SecPerClus;
        for (std::size_t done = 0; done < out.size();) {
            const Int64 at = offset + static_cast<Int64>(done);
            const auto cluster = ChainCluster(file.First, at / clusterBytes);
            if (!cluster || !ReadSector(ClusterSector(g, *cluster) + at % clusterBytes / bps)) {
                return false;
            }
            const auto from = static_cast<std::size_t>(at % bps);
            const std::size_t n = std::min(out.size() - done, fSector.size() - from);
            std::copy_n(fSector.begin() + static_cast<std::ptrdiff_t>(from), n,
                        out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
        }
        return true;
    }

    // Whether the file's size shows in its content where geometry g puts it.
    bool EndFits(const TGeometry& g, const TFile& file) {
        const Int64 size = file.Size;
        std::array<Byte, 4> b{};
        switch (file.Type->End) {
        case TEndRule::JpegEnd:
            return size >= 4 && FileBytes(g, file, size - 2, std::span(b).first(2)) &&
                   b[0] == 0xFF && b[1] == 0xD9;
        case TEndRule::RiffSize:
            return FileBytes(g, file, 4, b) && TByteView(b).U32LE(0) + Int64{8} == size;
        case TEndRule::MovieAtoms:
            return MovieAtomsFit(g, file);
        case TEndRule::None:
            break;
        }
        return false;
    }

    // The top-level atoms, each with an 8-byte header of size and a type of four printable
    // characters (a size of 1: a 64-bit size follows the type; 0: the rest of the file), end
    // exactly at the file's size. A movie of more than 1,000 top-level atoms shows nothing.
    bool MovieAtomsFit(const TGeometry& g, const TFile& file) {
        const Int64 size = file.Size;
        std::array<Byte, 8> b{};
        Int64 p = 0;
        for (int atoms = 0; atoms < 1000 && p + 8 <= size; ++atoms) {
            if (!FileBytes(g, file, p, b) || !std::all_of(b.begin() + 4, b.end(), [](Byte c) {
                    return c >= 0x20 && c < 0x7F;
                })) {
                return false;
            }
            Int64 atom = TByteView(b).U32BE(0);
            if (atom == 1) {
                if (p + 16 > size || !FileBytes(g, file, p + 8, b)) {
                    return false;
                }
                const TByteView large(b);
                // Beyond the file's size either way; kept within 64 signed bits.
                atom = large.U32BE(0) != 0 ? size + 1 : Int64{large.U32BE(4)};
            } else if (atom == 0) {
                atom = size - p;
            }
            if (atom < 8) {
                return false;
            }
            p += atom;
        }
        return p == size;
    }

    [[nodiscard]] std::string ReadFailure() const {
        return "sector " + std::to_string(fFailedSector) + " cannot be read";
    }

    bool BackupAgrees() {
        const Word backup = fDrive.BootSec.BPB_BkBootSec;
        if (backup == 0 || backup >= fDrive.BootSec.BPB_RsvdSecCnt) {
            return true;
        }
        // Bytes 11 to 51: every field from the sector size to the backup's own position.
        constexpr std::size_t kFrom = 11;
        constexpr std::size_t kTo = 52;
        const auto primary = fDrive.BootSec.Bytes();
        return ReadSector(backup) &&
               std::equal(primary.begin() + kFrom, primary.begin() + kTo, fSector.begin() + kFrom);
    }

    // Reads a volume sector into fSector; false when it lies outside the volume or the device,
    // or when the read fails (fReadFailed is then set).
    bool ReadSector(Int64 sector) {
        if (sector < 0 || sector >= Int64{fDrive.TotSec} ||
            Int64{fDrive.PartOfs} + sector >= Int64{fDrive.dev->TotalSec}) {
            return false;
        }
        if (sector == fSectorNo) {
            return true;
        }
        fSectorNo = -1;
        if (!fDrive.ReadSec(static_cast<Integer>(sector), 1, fSector)) {
            fReadFailed = true;
            fFailedSector = sector;
            return false;
        }
        fSectorNo = sector;
        return true;
    }

    static Int64 ClusterSector(const TGeometry& g, Cardinal cluster) {
        return g.FirstDataSector + (Int64{cluster} - 2) * g.SecPerClus;
    }

    // Record 0 is "." with the folder's own cluster, record 1 ".." with its parent's (0 for the
    // root, which on FAT32 may also be named by its cluster).
    bool FolderFits(const TGeometry& g, const TFolder& folder) {
        if (!ReadSector(ClusterSector(g, folder.First))) {
            return false;
        }
        const TDirEntry dot = TDirEntry::Read(TByteView(fSector).Sub(0, 32));
        const TDirEntry dotDot = TDirEntry::Read(TByteView(fSector).Sub(32, 32));
        const auto named = [](const TDirEntry& e, std::string_view name) {
            return std::equal(name.begin(), name.end(), e.DIR_Name.begin(),
                              [](char c, Byte b) { return static_cast<Byte>(c) == b; }) &&
                   (e.DIR_Attr & kAttrDirectory) != 0;
        };
        const Cardinal up = dotDot.FirstCluster();
        return named(dot, ".          ") && dot.FirstCluster() == folder.First &&
               named(dotDot, "..         ") &&
               (up == folder.Parent || (folder.Parent == fDrive.RootClus && up == 0));
    }

    bool StartFits(const TGeometry& g, const TFile& file) {
        return ReadSector(ClusterSector(g, file.First)) && file.Type->Start(fSector);
    }

    // The sectors of a folder: the fixed root area for cluster 0, else its cluster chain.
    std::vector<Int64> FolderSectors(Cardinal folder) const {
        std::vector<Int64> sectors;
        if (folder == 0) {
            for (Cardinal i = 0; i < fDrive.RootDirSectors; ++i) {
                sectors.push_back(Int64{fDrive.FirstRootDirSecNum} + i);
            }
            return sectors;
        }
        std::unordered_set<Cardinal> chain;
        for (Cardinal c = folder;
             c >= 2 && c <= fDrive.CountOfClusters + 1 && c < fFat.size() && chain.insert(c).second;
             c = fFat[c]) {
            for (Cardinal i = 0; i < fDrive.BootSec.BPB_SecPerClus; ++i) {
                sectors.push_back(ClusterSector(fBoot, c) + i);
            }
        }
        return sectors;
    }

    // Collects the folder's files and adds its sub-folders to pending; the refusal's text on a
    // failed read.
    std::string ReadFolder(Cardinal folder, const std::string& path,
                           std::vector<std::pair<Cardinal, TFolder>>& pending) {
        for (const Int64 sector : FolderSectors(folder)) {
            if (!ReadSector(sector)) {
                return fReadFailed ? ReadFailure()
                                   : (path.empty() ? "the root folder" : "the folder " + path) +
                                         " lies outside the volume";
            }
            for (std::size_t at = 0; at + 32 <= fSector.size(); at += 32) {
                const TDirEntry e =
                    TDirEntry::Read(TByteView(fSector).Sub(static_cast<Int64>(at), 32));
                if (e.DIR_Name[0] == 0) {
                    return {};
                }
                if (e.DIR_Name[0] == 0xE5 || e.DIR_Name[0] == '.' || e.DIR_Attr == kAttrLongName ||
                    (e.DIR_Attr & kAttrVolumeId) != 0 || e.FirstCluster() == 0) {
                    continue;
                }
                const std::string name = path + fDrive.FFATAnalyser.CnvName(e.DIR_Name);
                if ((e.DIR_Attr & kAttrDirectory) != 0) {
                    pending.emplace_back(e.FirstCluster(), TFolder{name, e.FirstCluster(), folder});
                    continue;
                }
                ++fFilesWithData;
                const std::string ext(e.DIR_Name.begin() + 8, e.DIR_Name.end());
                if (const TFileType* type = FileTypeOf(ext)) {
                    fFiles.push_back({name, e.FirstCluster(), e.DIR_FileSize, type});
                }
            }
        }
        return {};
    }

    TFATdrive& fDrive;
    const std::vector<Cardinal>& fFat;
    std::vector<Byte> fSector;
    TGeometry fBoot;          // the boot sector's
    Cardinal fChainFirst = 0; // the first cluster of the chain in fChain; 0 none
    std::vector<Cardinal> fChain;
    Int64 fSectorNo = -1; // the sector in fSector; -1 none
    bool fReadFailed = false;
    Int64 fFailedSector = 0;
    std::vector<TFolder> fFolders;
    std::vector<TFile> fFiles;
    Int64 fFilesWithData = 0;
};

} // namespace

bool IsCheckedFileType(std::string_view ext) {
    return FileTypeOf(ext) != nullptr;
}

bool IsLegalFileStart(std::string_view ext, std::span<const Byte> head) {
    const TFileType* type = FileTypeOf(ext);
    return type != nullptr && type->Start(head);
}

std::string ShredContentRefusal(TFATdrive& drive, const std::vector<Cardinal>& fat) {
    return TContentCheck(drive, fat).Run();
}

} // namespace pixmend
