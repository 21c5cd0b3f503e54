// Free-space shredding's check of a volume's own content against its boot sector's geometry.
#include "drive/ShredContentCheck.h"

#include "base/ByteView.h"
#include "drive/Devices.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_map>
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

// The first bytes of a sector the check keeps: enough for every start test and for a folder's
// "." and ".." entries.
constexpr std::size_t kHeadBytes = 80;

// Wanted sectors are read in ascending order, in runs of at most a read-ahead cache line joined
// across gaps of at most 64 KiB: a card reader takes about as long for 64 KiB more as for one
// more small random read.
constexpr Int64 kRunBytes = TCacheLine::kLineSize;
constexpr Int64 kGapBytes = 65536;

// What the check knows of a test: it fails, it passes, or it waits for sectors to be read.
enum class TKnown { No, Yes, Later };

// Whether a sector is a FAT boot sector: 55 AA at bytes 510-511 and a parameter block of a
// sector size from 512 to 4,096 bytes, a power-of-two cluster size, at least one reserved sector
// and one FAT, and a media byte of F0 or F8 to FF.
bool IsBootSector(std::span<const Byte> s) {
    if (s.size() < 512 || s[510] != 0x55 || s[511] != 0xAA) {
        return false;
    }
    const TByteView view(s);
    const Word bps = view.U16LE(11);
    const Byte spc = s[13];
    return (bps == 512 || bps == 1024 || bps == 2048 || bps == 4096) && spc != 0 &&
           std::has_single_bit(spc) && view.U16LE(14) >= 1 && s[16] >= 1 &&
           (s[21] == 0xF0 || s[21] >= 0xF8);
}

// Checks a volume's own content against its geometry before free space is written. It reads
// sectors in ascending order with their neighbours and keeps each one's first bytes and the
// single bytes a file's size is read from: a sector is read again only for a size whose bytes
// lie beyond the first bytes kept.
class TContentCheck {
public:
    TContentCheck(TFATdrive& drive, const std::vector<Cardinal>& fat)
        : fDrive(drive), fFat(fat),
          fBps(drive.BootSec.BPB_BytesPSec), fBoot{drive.FirstDataSector,
                                                   drive.BootSec.BPB_SecPerClus,
                                                   {}} {}

    // 1. On FAT32 the boot sector's parameters equal those of its backup copy, where one is
    //    named.
    // 2. No boot sector lies between the boot sector and the FAT (BootSectorBeforeTheFat).
    // 3. Every sub-folder reached from the root begins with "." naming itself and ".." naming
    //    its parent.
    // 4. Every file of a type the check knows begins as a file of that type may begin.
    // 5. Files that own clusters while nothing of 3 and 4 could be checked: refused. A volume
    //    without such files passes.
    // 6. The content singles out the boot sector's geometry (SinglesOutTheGeometry).
    // Gives the refusal's text, or nothing when the content passes.
    std::string Run() {
        if (fDrive.FATtype == kFAT32 && !BackupAgrees()) {
            return "the boot sector differs from its backup copy in sector " +
                   std::to_string(fDrive.BootSec.BPB_BkBootSec);
        }
        if (std::string copy = BootSectorBeforeTheFat(); !copy.empty()) {
            return copy;
        }
        std::vector<TFolder> pending;
        std::string refusal =
            ReadFolder(fDrive.FATtype == kFAT32 ? fDrive.RootClus : 0, "", pending, nullptr);
        std::unordered_set<Cardinal> seen;
        while (refusal.empty() && !pending.empty()) {
            const TFolder folder = pending.back();
            pending.pop_back();
            if (!seen.insert(folder.First).second) {
                return "the folder " + folder.Path + " is reached twice";
            }
            refusal = ReadFolder(folder.First, folder.Path + "/", pending, &folder);
        }
        if (!refusal.empty()) {
            return refusal;
        }
        return FilesBegin();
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
        std::vector<Cardinal> Chain; // built when a size is read
        bool ChainBuilt = false;
    };

    // Where a geometry puts the data area and how large it makes a cluster.
    struct TGeometry {
        Int64 FirstDataSector = 0;
        Cardinal SecPerClus = 0;
        std::string Name; // how it differs from the boot sector's; empty for a far shift
    };

    // One thing the content shows about a geometry: a folder's dot entries, a file's start or
    // a file's size in its content.
    enum class TClue { Folder, Start, End };
    struct TEvidence {
        TClue Clue;
        std::size_t Index; // into fFolders or fFiles
    };

    // How far a movie's top-level atoms were walked under one geometry.
    struct TMovieWalk {
        Int64 Pos = 0;
        int Atoms = 0;
    };

    // One geometry on trial (SinglesOutTheGeometry, 1 to 4), with how far its trial went.
    struct TCandidate {
        enum class TStep { Placed, Unproven, Sizes, Done };
        TGeometry G;
        Int64 Shift = 0; // the sectors a far shift moves the data area by
        const std::vector<std::size_t>* Order = nullptr; // the placed evidence in trial order
        bool WeighSizes = false;
        bool Probe = false; // FailsWhereRead before its first read
        TStep Step = TStep::Placed;
        std::size_t Cursor = 0;
        bool AllPlaced = true;
        TMovieWalk Walk;
        std::string Open; // why it leaves the question open
    };

    // The files' starts under the boot sector's geometry, read together; then the geometry.
    // The ends of the files, where the boot sector's geometry and the shifts of the data area
    // that stay within one run put them, are read with them.
    std::string FilesBegin() {
        std::vector<TGeometry> ends{fBoot};
        for (const TGeometry& g : NearbyGeometries()) {
            if (g.SecPerClus == fBoot.SecPerClus &&
                std::abs(g.FirstDataSector - Boot()) * fBps <= kGapBytes) {
                ends.push_back(g);
            }
        }
        for (TFile& file : fFiles) {
            if (file.First <= fDrive.CountOfClusters + 1) {
                StartFits(fBoot, file);
                for (const TGeometry& g : ends) {
                    TMovieWalk walk;
                    EndFits(g, file, walk);
                }
            }
        }
        Fetch();
        for (const TFile& file : fFiles) {
            if (file.First > fDrive.CountOfClusters + 1) {
                return file.Path + " starts at cluster " + std::to_string(file.First) +
                       ", outside the volume";
            }
            if (StartFits(fBoot, file) != TKnown::Yes) {
                const Byte* head = nullptr;
                return fReadFailed
                           ? ReadFailure()
                           : file.Path + " does not begin as a " +
                                 std::string(file.Type->Ext.substr(
                                     0, file.Type->Ext.find_last_not_of(' ') + 1)) +
                                 " file may begin: " +
                                 (HeadAt(ClusterSector(fBoot, file.First), head) == TKnown::Yes
                                      ? HexHead(std::span(head, kHeadBytes))
                                      : std::string("outside the device"));
            }
        }
        if (fFilesWithData > 0 && fFolders.empty() && fFiles.empty()) {
            return "files own clusters, but no folder and no file of a known type can be checked";
        }
        return SinglesOutTheGeometry();
    }

    // 1. The evidence is what fits the boot sector's geometry: every folder and file start
    //    (checked before), and the sizes that the content shows where the geometry puts it.
    // 2. Another geometry leaves the question open when a size that does not show under the
    //    boot sector's geometry shows under it, or when all the evidence fits it as well;
    //    otherwise it is ruled out.
    // 3. The nearby geometries a single damaged field gives (the data area moved by one or two
    //    sectors or one or two clusters either way, clusters of any other size) weigh the sizes
    //    always; the geometries two damaged fields give (clusters of another size with the data
    //    area moved by one or two clusters of either size) and every other place a single field
    //    moves the data area to (FarShifts) only when every folder and file start fits there.
    // 4. A geometry that leaves the question open refuses.
    // 5. Every geometry is tried at once, a clue at a time: folders first, then the starts that
    //    move farthest, so that most geometries fall at their first clue; the sectors the clues
    //    of a round need are read together.
    std::string SinglesOutTheGeometry() {
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < fFiles.size(); ++i) {
            if (fFiles[i].Type->End != TEndRule::None) {
                ends.push_back(i);
            }
        }
        std::vector<TKnown> shown(ends.size(), TKnown::Later);
        std::vector<TMovieWalk> walks(ends.size());
        for (bool waiting = true; waiting && !fReadFailed;) {
            waiting = false;
            for (std::size_t k = 0; k < ends.size(); ++k) {
                if (shown[k] == TKnown::Later) {
                    shown[k] = EndFits(fBoot, fFiles[ends[k]], walks[k]);
                    waiting = waiting || shown[k] == TKnown::Later;
                }
            }
            Fetch();
        }
        if (fReadFailed) {
            return ReadFailure();
        }
        for (std::size_t k = 0; k < ends.size(); ++k) {
            (shown[k] == TKnown::Yes ? fSizes : fUnproven).push_back({TClue::End, ends[k]});
        }
        for (std::size_t i = 0; i < fFolders.size(); ++i) {
            fPlaced.push_back({TClue::Folder, i});
        }
        for (std::size_t i = 0; i < fFiles.size(); ++i) {
            fPlaced.push_back({TClue::Start, i});
        }
        if (fPlaced.empty()) {
            return {}; // nothing owns clusters: the FAT alone says the volume is empty
        }
        // Folders first, then the starts from the first cluster on or from the last back.
        std::vector<std::size_t> starts(fFiles.size());
        std::iota(starts.begin(), starts.end(), fFolders.size());
        std::stable_sort(starts.begin(), starts.end(), [this](std::size_t a, std::size_t b) {
            return fFiles[fPlaced[a].Index].First < fFiles[fPlaced[b].Index].First;
        });
        fForward.resize(fFolders.size());
        std::iota(fForward.begin(), fForward.end(), std::size_t{0});
        fBackward = fForward;
        fForward.insert(fForward.end(), starts.begin(), starts.end());
        fBackward.insert(fBackward.end(), starts.rbegin(), starts.rend());

        std::vector<TCandidate> candidates;
        // Every candidate but the shifts within a range (their first clues lie side by side)
        // looks first at the sectors read already.
        const Int64 fatSize = fDrive.FATsz;
        const auto add = [&candidates, fatSize](TGeometry g, Int64 shift,
                                                const std::vector<std::size_t>& order,
                                                bool weighSizes) {
            TCandidate& c = candidates.emplace_back();
            c.G = std::move(g);
            c.Shift = shift;
            c.Order = &order;
            c.WeighSizes = weighSizes;
            c.Probe = shift % fatSize == 0;
        };
        for (TGeometry& g : NearbyGeometries()) {
            const bool back = g.SecPerClus == fBoot.SecPerClus && g.FirstDataSector < Boot();
            add(std::move(g), 0, back ? fForward : fBackward, true);
        }
        for (TGeometry& g : TwoFieldGeometries()) {
            add(std::move(g), 0, fBackward, false);
        }
        for (const Int64 shift : FarShifts()) {
            add({Boot() + shift, fBoot.SecPerClus, {}}, shift, shift < 0 ? fForward : fBackward,
                false);
        }
        return Decide(candidates);
    }

    [[nodiscard]] Int64 Boot() const { return fBoot.FirstDataSector; }

    // Tries every candidate, a round at a time, until each is ruled out or one leaves the
    // question open; gives why (the first such candidate of its round), or nothing.
    std::string Decide(std::vector<TCandidate>& candidates) {
        std::vector<std::size_t> pending(candidates.size());
        std::iota(pending.begin(), pending.end(), std::size_t{0});
        while (!pending.empty()) {
            std::vector<std::size_t> waiting;
            for (const std::size_t i : pending) {
                if (!Advance(candidates[i])) {
                    waiting.push_back(i);
                } else if (!candidates[i].Open.empty() && !fReadFailed) {
                    return "the geometry is ambiguous: " + candidates[i].Open;
                }
            }
            if (fReadFailed) {
                return ReadFailure();
            }
            Fetch();
            pending = std::move(waiting);
        }
        return {};
    }

    static std::string NameOf(const TCandidate& c) {
        if (!c.G.Name.empty()) {
            return c.G.Name;
        }
        return "the data area moved " + std::to_string(c.Shift < 0 ? -c.Shift : c.Shift) +
               (c.Shift < 0 ? " sectors back" : " sectors on");
    }

    // Whether a folder or file start fails where the candidate puts it in a sector read
    // already: a candidate whose first clue lies far from every other one's is mostly ruled out
    // by the sectors read for the boot sector's geometry, without a read of its own.
    bool FailsWhereRead(TCandidate& c) {
        fProbing = true;
        const bool fails = std::any_of(fPlaced.begin(), fPlaced.end(), [&](const TEvidence& e) {
            return Fits(c.G, e, c.Walk) == TKnown::No;
        });
        fProbing = false;
        return fails;
    }

    // Takes the candidate's trial as far as the sectors read so far allow; true when it is
    // decided.
    bool Advance(TCandidate& c) {
        using TStep = TCandidate::TStep;
        for (;;) {
            switch (c.Step) {
            case TStep::Placed: {
                if (c.Probe) {
                    c.Probe = false;
                    if (FailsWhereRead(c)) {
                        c.AllPlaced = false;
                        c.Step = c.WeighSizes ? TStep::Unproven : TStep::Done;
                        break;
                    }
                }
                if (c.Cursor == fPlaced.size()) {
                    c.Step = TStep::Unproven;
                    c.Cursor = 0;
                    break;
                }
                const TKnown k = Fits(c.G, fPlaced[(*c.Order)[c.Cursor]], c.Walk);
                if (k == TKnown::Later) {
                    return false;
                }
                if (k == TKnown::No) {
                    c.AllPlaced = false;
                    c.Step = c.WeighSizes ? TStep::Unproven : TStep::Done;
                    c.Cursor = 0;
                } else {
                    ++c.Cursor;
                }
                break;
            }
            case TStep::Unproven: {
                if (c.Cursor == fUnproven.size()) {
                    c.Step = c.AllPlaced ? TStep::Sizes : TStep::Done;
                    c.Cursor = 0;
                    break;
                }
                const TEvidence& e = fUnproven[c.Cursor];
                const TKnown k = Fits(c.G, e, c.Walk);
                if (k == TKnown::Later) {
                    return false;
                }
                c.Walk = {};
                if (k == TKnown::Yes) {
                    c.Open = "the size of " + fFiles[e.Index].Path + " shows where " + NameOf(c) +
                             " puts the file, not where the boot sector's geometry does";
                    c.Step = TStep::Done;
                } else {
                    ++c.Cursor;
                }
                break;
            }
            case TStep::Sizes: {
                if (c.Cursor == fSizes.size()) {
                    c.Open = "every folder and file checked fits " + NameOf(c) +
                             " as well as the boot sector's geometry";
                    c.Step = TStep::Done;
                    break;
                }
                const TKnown k = Fits(c.G, fSizes[c.Cursor], c.Walk);
                if (k == TKnown::Later) {
                    return false;
                }
                c.Walk = {};
                c.Step = k == TKnown::Yes ? TStep::Sizes : TStep::Done;
                ++c.Cursor;
                break;
            }
            case TStep::Done:
                return true;
            }
        }
    }

    // The sectors by which a single damaged field moves the data area where the FAT checks
    // cannot see it, in ascending order: the root entries of a FAT12/16 volume (any count up to
    // 65,535), the FAT count (by whole FATs) and, with one FAT that no copy is compared with,
    // the FAT size (a FAT32 one by at most 131,070 sectors on). The reserved sectors move the
    // FAT as well, whose first entry then holds the media byte only where a FAT begins: its
    // next copy (the move of a FAT count) or a stored copy of the card's head, whose boot
    // sector BootSectorBeforeTheFat finds. No farther back than sector 1, no farther on than
    // leaves room in the volume for the highest cluster in use.
    [[nodiscard]] std::vector<Int64> FarShifts() const {
        const TBootSec32& bs = fDrive.BootSec;
        const Int64 bps = fBps;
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
        const Int64 first = Boot();
        const Int64 room = Int64{fDrive.TotSec} - first - (Int64{highest} - 1) * fBoot.SecPerClus;
        std::vector<Int64> far;
        std::copy_if(shifts.begin(), shifts.end(), std::back_inserter(far),
                     [first, room](Int64 d) { return d != 0 && first + d >= 1 && d <= room; });
        return far;
    }

    static std::string Clusters(Int64 count, Cardinal sectors) {
        return (count == 1 ? "one cluster" : "two clusters") + std::string(" of ") +
               std::to_string(sectors) + " sectors";
    }

    [[nodiscard]] std::vector<TGeometry> NearbyGeometries() const {
        const Int64 first = Boot();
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

    // Two damaged fields: the sectors-per-cluster byte overwritten with another power of two
    // and the data area moved by one or two clusters of either size, either way.
    [[nodiscard]] std::vector<TGeometry> TwoFieldGeometries() const {
        const Int64 first = Boot();
        const Cardinal spc = fBoot.SecPerClus;
        std::vector<TGeometry> both;
        for (Cardinal other = 1; other <= 128; other *= 2) {
            if (other == spc) {
                continue;
            }
            std::set<Int64> done{0};
            for (const Cardinal size : {spc, other}) {
                for (const Int64 count : {Int64{1}, Int64{2}}) {
                    for (const Int64 sign : {Int64{-1}, Int64{1}}) {
                        const Int64 sectors = sign * count * size;
                        if (first + sectors >= 1 && done.insert(sectors).second) {
                            both.push_back({first + sectors, other,
                                            "clusters of " + std::to_string(other) +
                                                " sectors with the data area moved " +
                                                Clusters(count, size) +
                                                (sign < 0 ? " back" : " on")});
                        }
                    }
                }
            }
        }
        return both;
    }

    TKnown Fits(const TGeometry& g, const TEvidence& e, TMovieWalk& walk) {
        switch (e.Clue) {
        case TClue::Folder:
            return FolderFits(g, fFolders[e.Index]);
        case TClue::Start:
            return StartFits(g, fFiles[e.Index]);
        case TClue::End:
            return EndFits(g, fFiles[e.Index], walk);
        }
        return TKnown::No;
    }

    // The cluster index steps along the file's chain; none when the chain leaves the volume or
    // ends first.
    std::optional<Cardinal> ChainCluster(TFile& file, Int64 index) {
        if (!file.ChainBuilt) {
            file.ChainBuilt = true;
            for (Cardinal c = file.First;
                 c >= 2 && c < fFat.size() && file.Chain.size() < fFat.size(); c = fFat[c]) {
                file.Chain.push_back(c);
            }
        }
        return index >= 0 && index < static_cast<Int64>(file.Chain.size())
                   ? std::optional<Cardinal>(file.Chain[static_cast<std::size_t>(index)])
                   : std::nullopt;
    }

    // The file's bytes from offset as geometry g places them; No when they lie beyond its
    // chain, the volume or the device.
    TKnown FileBytes(const TGeometry& g, TFile& file, Int64 offset, std::span<Byte> out) {
        const Int64 clusterBytes = fBps * g.SecPerClus;
        TKnown known = TKnown::Yes;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const Int64 at = offset + static_cast<Int64>(i);
            const auto cluster = ChainCluster(file, at / clusterBytes);
            if (!cluster) {
                return TKnown::No;
            }
            const TKnown k =
                ByteAt(ClusterSector(g, *cluster) + at % clusterBytes / fBps, at % fBps, out[i]);
            if (k == TKnown::No) {
                return k;
            }
            known = k == TKnown::Later ? k : known;
        }
        return known;
    }

    // Whether the file's size shows in its content where geometry g puts it.
    TKnown EndFits(const TGeometry& g, TFile& file, TMovieWalk& walk) {
        const Int64 size = file.Size;
        std::array<Byte, 4> b{};
        TKnown k = TKnown::No;
        switch (file.Type->End) {
        case TEndRule::JpegEnd:
            if (size < 4 ||
                (k = FileBytes(g, file, size - 2, std::span(b).first(2))) != TKnown::Yes) {
                return size < 4 ? TKnown::No : k;
            }
            return b[0] == 0xFF && b[1] == 0xD9 ? TKnown::Yes : TKnown::No;
        case TEndRule::RiffSize:
            if ((k = FileBytes(g, file, 4, b)) != TKnown::Yes) {
                return k;
            }
            return TByteView(b).U32LE(0) + Int64{8} == size ? TKnown::Yes : TKnown::No;
        case TEndRule::MovieAtoms:
            return MovieAtomsFit(g, file, walk);
        case TEndRule::None:
            break;
        }
        return TKnown::No;
    }

    // The top-level atoms, each with an 8-byte header of size and a type of four printable
    // characters (a size of 1: a 64-bit size follows the type; 0: the rest of the file), end
    // exactly at the file's size. A movie of more than 1,000 top-level atoms shows nothing.
    TKnown MovieAtomsFit(const TGeometry& g, TFile& file, TMovieWalk& walk) {
        const Int64 size = file.Size;
        std::array<Byte, 8> b{};
        while (walk.Atoms < 1000 && walk.Pos + 8 <= size) {
            if (const TKnown k = FileBytes(g, file, walk.Pos, b); k != TKnown::Yes) {
                return k;
            }
            if (!std::all_of(b.begin() + 4, b.end(),
                             [](Byte c) { return c >= 0x20 && c < 0x7F; })) {
                return TKnown::No;
            }
            Int64 atom = TByteView(b).U32BE(0);
            if (atom == 1) {
                if (walk.Pos + 16 > size) {
                    return TKnown::No;
                }
                if (const TKnown k = FileBytes(g, file, walk.Pos + 8, b); k != TKnown::Yes) {
                    return k;
                }
                const TByteView large(b);
                // Beyond the file's size either way; kept within 64 signed bits.
                atom = large.U32BE(0) != 0 ? size + 1 : Int64{large.U32BE(4)};
            } else if (atom == 0) {
                atom = size - walk.Pos;
            }
            if (atom < 8) {
                return TKnown::No;
            }
            walk.Pos += atom;
            ++walk.Atoms;
        }
        return walk.Pos == size ? TKnown::Yes : TKnown::No;
    }

    [[nodiscard]] std::string ReadFailure() const {
        return "sector " + std::to_string(fFailedSector) + " cannot be read";
    }

    void Fail(Int64 sector) {
        if (!fReadFailed) {
            fReadFailed = true;
            fFailedSector = sector;
        }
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
        bool agrees = false;
        ReadInRuns(Readable(backup) ? std::vector<Int64>{backup} : std::vector<Int64>{},
                   [&](Int64, std::span<const Byte> s) {
                       agrees = std::equal(primary.begin() + kFrom, primary.begin() + kTo,
                                           s.begin() + kFrom);
                   });
        return agrees;
    }

    // A byte copy of the card's head stored on the card begins with a boot sector, and its FAT
    // begins with the media byte: a reserved count that reaches into it passes the FAT checks
    // and lays the data area over the copy's files. So no boot sector may lie between the boot
    // sector and the FAT, the FAT32 backup copy apart; a sector there that cannot be read
    // refuses as well.
    std::string BootSectorBeforeTheFat() {
        const bool fat32 = fDrive.FATtype == kFAT32;
        std::vector<Int64> sectors;
        for (Int64 s = 1; s < fDrive.BootSec.BPB_RsvdSecCnt; ++s) {
            if (Readable(s) && !(fat32 && s == fDrive.BootSec.BPB_BkBootSec)) {
                sectors.push_back(s);
            }
        }
        Int64 found = -1;
        ReadInRuns(sectors, [&found](Int64 s, std::span<const Byte> bytes) {
            found = found < 0 && IsBootSector(bytes) ? s : found;
        });
        if (!fUnreadable.empty()) {
            Fail(*std::min_element(fUnreadable.begin(), fUnreadable.end()));
            return ReadFailure();
        }
        return found < 0 ? std::string()
                         : "sector " + std::to_string(found) +
                               " holds a boot sector, between the boot sector and the FAT";
    }

    // Whether the sector lies inside the volume and the device.
    [[nodiscard]] bool Readable(Int64 sector) const {
        return sector >= 0 && sector < Int64{fDrive.TotSec} &&
               Int64{fDrive.PartOfs} + sector < Int64{fDrive.dev->TotalSec};
    }

    // Reads the sectors (ascending, each once, all Readable) in runs and hands each one's bytes
    // to use, keeping its head; a run that fails is read again a sector at a time, and a sector
    // whose read fails goes to fUnreadable.
    template <class TUse> void ReadInRuns(const std::vector<Int64>& sectors, TUse&& use) {
        const Int64 runSectors = std::max<Int64>(1, kRunBytes / fBps);
        const Int64 gapSectors = kGapBytes / fBps;
        const auto keep = [&](Int64 sector, std::span<const Byte> bytes) {
            std::copy_n(bytes.begin(), kHeadBytes, fHeads[sector].begin());
            use(sector, bytes);
        };
        for (std::size_t i = 0; i < sectors.size();) {
            std::size_t j = i + 1;
            while (j < sectors.size() && sectors[j] - sectors[j - 1] - 1 <= gapSectors &&
                   sectors[j] - sectors[i] < runSectors) {
                ++j;
            }
            const Int64 first = sectors[i];
            const Int64 count = sectors[j - 1] - first + 1;
            fRun.resize(static_cast<std::size_t>(count * fBps));
            const auto at = [&](std::size_t k) {
                return std::span<const Byte>(fRun).subspan(
                    static_cast<std::size_t>((sectors[k] - first) * fBps),
                    static_cast<std::size_t>(fBps));
            };
            if (fDrive.ReadSec(static_cast<Integer>(first), static_cast<Word>(count), fRun)) {
                // The heads of the sectors between the wanted ones are kept as well.
                for (Int64 k = 0; k < count; ++k) {
                    const auto from = fRun.begin() + static_cast<std::ptrdiff_t>(k * fBps);
                    std::copy_n(from, kHeadBytes, fHeads[first + k].begin());
                }
                for (std::size_t k = i; k < j; ++k) {
                    keep(sectors[k], at(k));
                }
            } else {
                for (std::size_t k = i; k < j; ++k) {
                    if (fDrive.ReadSec(static_cast<Integer>(sectors[k]), 1, fRun)) {
                        keep(sectors[k],
                             std::span<const Byte>(fRun).first(static_cast<std::size_t>(fBps)));
                    } else {
                        fUnreadable.insert(sectors[k]);
                    }
                }
            }
            i = j;
        }
    }

    // Reads what the tests of a round asked for.
    void Fetch() {
        std::vector<Int64> sectors = fWantSectors;
        for (const Int64 address : fWantBytes) {
            sectors.push_back(address / fBps);
        }
        std::sort(sectors.begin(), sectors.end());
        sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
        std::sort(fWantBytes.begin(), fWantBytes.end());
        auto want = fWantBytes.begin();
        ReadInRuns(sectors, [&](Int64 sector, std::span<const Byte> bytes) {
            for (; want != fWantBytes.end() && *want / fBps <= sector; ++want) {
                if (*want / fBps == sector) {
                    fBytes[*want] = bytes[static_cast<std::size_t>(*want % fBps)];
                }
            }
        });
        fWantSectors.clear();
        fWantBytes.clear();
    }

    // What was kept under key (a sector's, or a byte address in the sector); when the sector
    // was not read yet, Later, with key added to wants unless only what was read is looked at.
    template <class TKept, class TUse>
    TKnown Kept(const TKept& kept, Int64 key, Int64 sector, std::vector<Int64>& wants, TUse&& use) {
        if (!Readable(sector)) {
            return TKnown::No;
        }
        if (const auto it = kept.find(key); it != kept.end()) {
            use(it->second);
            return TKnown::Yes;
        }
        if (fProbing) {
            return TKnown::Later;
        }
        if (fUnreadable.count(sector) != 0) {
            Fail(sector);
            return TKnown::No;
        }
        wants.push_back(key);
        return TKnown::Later;
    }

    // The first kHeadBytes bytes of a sector.
    TKnown HeadAt(Int64 sector, const Byte*& head) {
        return Kept(fHeads, sector, sector, fWantSectors,
                    [&head](const std::array<Byte, kHeadBytes>& kept) { head = kept.data(); });
    }

    // One byte of a sector.
    TKnown ByteAt(Int64 sector, Int64 offset, Byte& out) {
        if (offset < static_cast<Int64>(kHeadBytes)) {
            const Byte* head = nullptr;
            const TKnown k = HeadAt(sector, head);
            out = k == TKnown::Yes ? head[offset] : out;
            return k;
        }
        return Kept(fBytes, sector * fBps + offset, sector, fWantBytes,
                    [&out](Byte kept) { out = kept; });
    }

    static Int64 ClusterSector(const TGeometry& g, Cardinal cluster) {
        return g.FirstDataSector + (Int64{cluster} - 2) * g.SecPerClus;
    }

    // Record 0 is "." with the folder's own cluster, record 1 ".." with its parent's (0 for the
    // root, which on FAT32 may also be named by its cluster).
    TKnown FolderFits(const TGeometry& g, const TFolder& folder) {
        const Byte* head = nullptr;
        if (const TKnown k = HeadAt(ClusterSector(g, folder.First), head); k != TKnown::Yes) {
            return k;
        }
        const TByteView view(std::span(head, kHeadBytes));
        const TDirEntry dot = TDirEntry::Read(view.Sub(0, 32));
        const TDirEntry dotDot = TDirEntry::Read(view.Sub(32, 32));
        const auto named = [](const TDirEntry& e, std::string_view name) {
            return std::equal(name.begin(), name.end(), e.DIR_Name.begin(),
                              [](char c, Byte b) { return static_cast<Byte>(c) == b; }) &&
                   (e.DIR_Attr & kAttrDirectory) != 0;
        };
        const Cardinal up = dotDot.FirstCluster();
        return named(dot, ".          ") && dot.FirstCluster() == folder.First &&
                       named(dotDot, "..         ") &&
                       (up == folder.Parent || (folder.Parent == fDrive.RootClus && up == 0))
                   ? TKnown::Yes
                   : TKnown::No;
    }

    TKnown StartFits(const TGeometry& g, const TFile& file) {
        const Byte* head = nullptr;
        const TKnown k = HeadAt(ClusterSector(g, file.First), head);
        return k != TKnown::Yes                                ? k
               : file.Type->Start(std::span(head, kHeadBytes)) ? TKnown::Yes
                                                               : TKnown::No;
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

    // Reads the folder's sectors together, checks a sub-folder's dot entries (self), collects
    // its files and adds its sub-folders to pending; the refusal's text when it does not begin
    // as it must, lies outside the volume or cannot be read.
    std::string ReadFolder(Cardinal folder, const std::string& path, std::vector<TFolder>& pending,
                           const TFolder* self) {
        const std::vector<Int64> sectors = FolderSectors(folder);
        std::vector<Int64> wanted;
        std::copy_if(sectors.begin(), sectors.end(), std::back_inserter(wanted),
                     [this](Int64 s) { return Readable(s); });
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        std::unordered_map<Int64, std::vector<Byte>> bytes;
        ReadInRuns(wanted, [&bytes](Int64 s, std::span<const Byte> b) {
            bytes[s].assign(b.begin(), b.end());
        });
        if (self != nullptr) {
            if (FolderFits(fBoot, *self) != TKnown::Yes) {
                return fReadFailed ? ReadFailure()
                                   : "the folder " + self->Path +
                                         " does not begin with \".\" and \"..\" entries naming "
                                         "itself and its parent";
            }
            fFolders.push_back(*self);
        }
        for (const Int64 sector : sectors) {
            const auto it = bytes.find(sector);
            if (it == bytes.end()) {
                if (fUnreadable.count(sector) != 0) {
                    Fail(sector);
                    return ReadFailure();
                }
                return (path.empty() ? "the root folder" : "the folder " + path) +
                       " lies outside the volume";
            }
            const std::vector<Byte>& s = it->second;
            for (std::size_t at = 0; at + 32 <= s.size(); at += 32) {
                const TDirEntry e = TDirEntry::Read(TByteView(s).Sub(static_cast<Int64>(at), 32));
                if (e.DIR_Name[0] == 0) {
                    return {};
                }
                if (e.DIR_Name[0] == 0xE5 || e.DIR_Name[0] == '.' || e.DIR_Attr == kAttrLongName ||
                    (e.DIR_Attr & kAttrVolumeId) != 0 || e.FirstCluster() == 0) {
                    continue;
                }
                const std::string name = path + fDrive.FFATAnalyser.CnvName(e.DIR_Name);
                if ((e.DIR_Attr & kAttrDirectory) != 0) {
                    pending.push_back(TFolder{name, e.FirstCluster(), folder});
                    continue;
                }
                ++fFilesWithData;
                const std::string ext(e.DIR_Name.begin() + 8, e.DIR_Name.end());
                if (const TFileType* type = FileTypeOf(ext)) {
                    fFiles.push_back({name, e.FirstCluster(), e.DIR_FileSize, type, {}, false});
                }
            }
        }
        return {};
    }

    TFATdrive& fDrive;
    const std::vector<Cardinal>& fFat;
    Int64 fBps;
    TGeometry fBoot;                                                // the boot sector's
    std::unordered_map<Int64, std::array<Byte, kHeadBytes>> fHeads; // by sector
    std::unordered_map<Int64, Byte> fBytes; // by byte address: sector x sector size + offset
    std::unordered_set<Int64> fUnreadable;
    std::vector<Int64> fWantSectors; // heads the tests of a round wait for
    std::vector<Int64> fWantBytes;   // byte addresses, likewise
    std::vector<Byte> fRun;
    bool fReadFailed = false;
    bool fProbing = false; // HeadAt asks for no read
    Int64 fFailedSector = 0;
    std::vector<TFolder> fFolders;
    std::vector<TFile> fFiles;
    Int64 fFilesWithData = 0;
    std::vector<TEvidence> fPlaced;     // folders and file starts
    std::vector<TEvidence> fSizes;      // sizes that show where the boot sector puts them
    std::vector<TEvidence> fUnproven;   // sizes that do not
    std::vector<std::size_t> fForward;  // fPlaced's folders, then starts from the first cluster
    std::vector<std::size_t> fBackward; // folders, then starts from the last cluster back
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
