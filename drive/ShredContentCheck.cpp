// Free-space shredding's check of a volume's own content against its boot sector's geometry.
#include "drive/ShredContentCheck.h"

#include "base/ByteView.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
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

// What the check reads of a file of a known type.
struct TFileType {
    std::string_view Ext; // the short name's three extension bytes
    bool (*Start)(std::span<const Byte>);
};

// THM files are JPEG thumbnails; movies are taken with any brand.
constexpr TFileType kFileTypes[] = {
    {"JPG", IsJpegStart},  {"THM", IsJpegStart},  {"AVI", IsAVI},        {"BMP", IsBMP},
    {"MRW", IsMRW},        {"RAF", IsRAF},        {"CRW", IsCrwStart},   {"CR2", IsCR2},
    {"X3F", IsX3F},        {"ORF", IsOrfStart},   {"TIF", IsTiffStart},  {"PNG", IsPNG},
    {"GIF", IsGIF},        {"MP4", IsMovieStart}, {"3GP", IsMovieStart}, {"MOV", IsMovieStart},
    {"QT ", IsMovieStart},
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
        : fDrive(drive), fFat(fat), fSector(drive.BootSec.BPB_BytesPSec) {}

    // 1. On FAT32 the boot sector's parameters equal those of its backup copy, where one is
    //    named.
    // 2. Every sub-folder reached from the root begins with "." naming itself and ".." naming
    //    its parent.
    // 3. Every file of a type the check knows begins as a file of that type may begin.
    // 4. Files that own clusters while nothing of 2 and 3 could be checked: refused. A volume
    //    without such files passes.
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
            if (!FolderFits(folder)) {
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
            if (!StartFits(file)) {
                return fReadFailed ? ReadFailure()
                                   : file.Path + " does not begin as a " +
                                         std::string(file.Type->Ext.substr(0, 3)) +
                                         " file may begin: " + HexHead(fSector);
            }
        }
        if (fFilesWithData > 0 && fFolders.empty() && fFiles.empty()) {
            return "files own clusters, but no folder and no file of a known type can be checked";
        }
        return {};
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

    [[nodiscard]] Int64 ClusterSector(Cardinal cluster) const {
        return Int64{fDrive.FirstDataSector} + (Int64{cluster} - 2) * fDrive.BootSec.BPB_SecPerClus;
    }

    // Record 0 is "." with the folder's own cluster, record 1 ".." with its parent's (0 for the
    // root, which on FAT32 may also be named by its cluster).
    bool FolderFits(const TFolder& folder) {
        if (!ReadSector(ClusterSector(folder.First))) {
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

    bool StartFits(const TFile& file) {
        return ReadSector(ClusterSector(file.First)) && file.Type->Start(fSector);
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
                sectors.push_back(ClusterSector(c) + i);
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
