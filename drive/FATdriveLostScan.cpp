// Lost-file scan of a FAT volume: finds lost photos, raw files and videos unit by unit, reports
// each one, and rebuilds a chain of units for every found file.
#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "drive/DiskfsEndFinders.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"
#include "drive/LostChains.h"
#include "drive/LostScan.h"
#include "drive/Tiff.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

namespace pixmend {

namespace {

// The position is tested before the subtraction, so the subtraction cannot wrap; a text that would
// run past the end counts as no match.
bool StartsWithText(std::span<const Byte> bytes, std::size_t pos, std::string_view text) {
    if (pos > bytes.size() || text.size() > bytes.size() - pos) {
        return false;
    }
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                      [](char c, Byte b) { return static_cast<Byte>(c) == b; });
}

// The bytes from a JPEG's start to the end of its Exif segment: an APP1 right after the start
// marker, or one behind a JFIF APP0 of 16 bytes; 0 otherwise. Fill bytes may stand before
// either marker.
Cardinal ExifLength(std::span<const Byte> unit) {
    const TByteView view(unit);
    const Int64 first = JpegFirstMarker(unit);
    if (first < 0) {
        return 0;
    }
    Int64 app1 = first;
    // A 16-byte JFIF APP0 plus its two marker bytes puts the next marker 18 bytes after the first
    // one.
    if (view.At(first + 1) == 0xE0) {
        if (view.AtOr(first + 18, 0) != 0xFF) {
            return 0;
        }
        app1 = LastFillFF(unit, first + 18, view.Size());
    }
    if (view.AtOr(app1 + 1, 0) != 0xE1 || !view.Has(app1 + 2, 2)) {
        return 0;
    }
    // The segment's length counts its own two bytes but not the marker, hence the 2. An APP1 at
    // offset 2 with length 4096 gives 2 + 2 + 4096 = 4100.
    return static_cast<Cardinal>(app1 + 2 + view.U16BE(app1 + 2));
}

// One scan from start to finish. Start fills the drive's FATRebuild table and sets the unit range,
// Pass walks the units and records finds as keys in SListLostImage, and AfterPass turns the keys
// into chains in FATRebuild. Files can nest: slot 1 is the file now taking units, and opening
// another pushes it back until that one is popped.
class TLostScanPass {
public:
    TLostScanPass(TFATdrive& drive, const TCallback1& callback, const TCallback3& callback2,
                  bool ignoreFAT, Integer maxImageSize);
    void Run();

private:
    void Start();
    void ScanProgress(Cardinal unit);
    void Pass();
    void ExamineUnit(Cardinal u);
    bool JpegStartsFile() const;
    void OpenFile(std::string_view type, Cardinal u, Word byteOrder, Cardinal mib);
    void CollectAndTest(Cardinal u);
    void EndTest(Cardinal u);
    void ReportAndPop(Cardinal u, Cardinal size, std::string_view type);
    void CloseEnded(Cardinal lastUnit);
    void DropIfFull();
    void AddLostImage(Cardinal first, Cardinal last, Cardinal endOffset, std::string_view type,
                      Cardinal size);
    void AfterPass();
    void AddDirSector(Cardinal sector);
    void CollectDirEntries();
    void MarkCameraPaths(TChainTable& chains);
    [[nodiscard]] Cardinal UnitSector(Cardinal u) const;
    bool ReadUnit(Cardinal u, std::span<Byte> buf);

    TFATdrive& fDrive;
    // Both callbacks are held by reference, so they must outlive the pass.
    const TCallback1& fCallback;
    const TCallback3& fCallback2;
    bool fRaw;
    Integer fMaxImageSize;
    Cardinal fSecPerUnit = 1;
    Cardinal fC = 0;
    // The highest unit number of the pass; FATRebuild holds fLast + 1 entries, so units index it
    // directly.
    Cardinal fLast = 0;
    Integer fSizeLimit = 0;
    std::vector<Byte> fUnit;
    TFileSlots fSlots{0, 0};
    std::vector<Cardinal> fDirUnits;
    std::vector<Cardinal> fCanonUnits;
    std::vector<Cardinal> fIndexUnits;
    // Keeps duplicates out of DirSector, which itself keeps the order of discovery.
    std::unordered_set<Cardinal> fDirSectorSet;
    Integer fLastPercent = -1;
    Cardinal fLastReportUnit = 0;
    Cardinal fReportStep = 0;
    Integer fStopRequest = 0;
    bool fSkipNext = false;
    // Raw scans of a volume that mounts: its cluster size in sectors (else 0), and the last
    // unit of the cluster in which the last file ended.
    Cardinal fBootCs = 0;
    Cardinal fSlackEnd = 0;
    // Sectors per cluster used for chain building; settled in AfterPass, because a raw scan may
    // have to guess it from the finds.
    Cardinal fCs = 1;
    Integer fOpenCount = 0;
};

TLostScanPass::TLostScanPass(TFATdrive& drive, const TCallback1& callback,
                             const TCallback3& callback2, bool ignoreFAT, Integer maxImageSize)
    : fDrive(drive), fCallback(callback), fCallback2(callback2), fRaw(ignoreFAT),
      fMaxImageSize(maxImageSize) {}

Cardinal TLostScanPass::UnitSector(Cardinal u) const {
    return fRaw ? u : fDrive.Cluster2Sec(u);
}

bool TLostScanPass::ReadUnit(Cardinal u, std::span<Byte> buf) {
    return fDrive.ReadSec(static_cast<Integer>(UnitSector(u)), static_cast<Word>(fSecPerUnit), buf);
}

// A unit size of zero, from a boot sector without usable geometry, ends the run before AfterPass,
// which divides by it.
void TLostScanPass::Run() {
    Start();
    if (fC == 0) {
        return;
    }
    try {
        Pass();
    } catch (const std::exception&) {
        // A walk over damaged data ends the pass; what was found is still reported and chained.
    }
    AfterPass();
}

void TLostScanPass::Start() {
    fDrive.FreeMemory();
    if (fDrive.dev != nullptr) {
        fDrive.dev->InvalidateCache();
    }
    // A raw scan reads one sector per unit, so units never overlap whatever the cluster size.
    fSecPerUnit = fRaw ? 1 : fDrive.BootSec.BPB_SecPerClus;
    // A raw scan of a volume that mounts with its own geometry follows its clusters; the
    // cluster size of any other volume is guessed after the pass.
    fBootCs = fRaw && fDrive.FATtype != kFATUnknown && !fDrive.ParmForced
                  ? fDrive.BootSec.BPB_SecPerClus
                  : 0;
    fC = Cardinal{fDrive.BootSec.BPB_BytesPSec} * fSecPerUnit;
    fDirUnits.clear();
    fCanonUnits.clear();
    fIndexUnits.clear();
    // The limit is kept within a signed 32-bit byte count.
    const Int64 limit = fMaxImageSize < 10
                            ? Int64{10} * kMiB
                            : std::min<Int64>(Int64{fMaxImageSize} * kMiB, Int64{2047} * kMiB);
    // The limit comes in MiB and values below 10 count as 10. The upper bound of 2047 MiB is
    // 2,146,435,072 bytes, just under the signed 32-bit maximum.
    fSizeLimit = static_cast<Integer>(limit);
    SetLostFileSizeLimit(fSizeLimit);
    if (fC == 0) {
        return;
    }
    fUnit.assign(fC, 0);
    fSlots = TFileSlots(fSizeLimit, fC);

    // Units whose first sector lies beyond the device are not part of the pass.
    const Cardinal deviceSectors = fDrive.PartSectors;
    if (fRaw) {
        // GetImage and SaveLostImage read this flag later to tell whether the units in FATRebuild
        // are sectors or clusters, so it must match the numbering used here.
        fDrive.SkipDirScan = true;
        fLast = fDrive.TotSec;
        if (deviceSectors > 0) {
            fLast = std::min(fLast, deviceSectors);
        }
        fDrive.FATRebuild.assign(static_cast<std::size_t>(fLast) + 1, 0);
    } else {
        fDrive.SkipDirScan = false;
        // Clusters are numbered from 2, so the last one is the count plus 1.
        fLast = fDrive.CountOfClusters + 1;
        if (deviceSectors > 0) {
            // The last cluster that begins inside the device. With 1000 sectors, data from sector
            // 100 and 8 sectors per cluster: 899 / 8 + 2 = 114, which begins at sector 996;
            // cluster 115 would begin at 1004. With no data sector on the device the result is 1,
            // and the pass finds nothing to read.
            const Int64 inDevice =
                deviceSectors > fDrive.FirstDataSector
                    ? Int64{deviceSectors - fDrive.FirstDataSector - 1} / fSecPerUnit + 2
                    : 1;
            fLast = static_cast<Cardinal>(std::min<Int64>(fLast, inDevice));
        }
        fDrive.FATRebuild.assign(static_cast<std::size_t>(fLast) + 1, 0);
        if (fLast >= 1) {
            // Pass starts at unit 1 and skips nonzero entries, so this keeps it from reading
            // cluster 1, which holds no data.
            fDrive.FATRebuild[1] = ChainEnd;
        }
        for (Cardinal n = 2; n <= fLast; ++n) {
            // Clusters the FAT has in use keep their nonzero entry; Pass examines just the free
            // ones and the chains are rebuilt around the rest.
            fDrive.FATRebuild[n] = fDrive.GetFAT(n, 0);
        }
    }
    fReportStep = fDrive.dev != nullptr ? fDrive.dev->cachesec >> 1 : 0;
    ScanProgress(0);
    if (fDrive.dev != nullptr) {
        fDrive.dev->UseCache(true);
    }
    fSlots.ClearFileSlots();
}

// Clears the stop request and lets the callback set it again, so the caller of this method must
// test fStopRequest before the next call. The value from the last call survives until AfterPass.
void TLostScanPass::ScanProgress(Cardinal unit) {
    fStopRequest = 0;
    if (!fCallback) {
        return;
    }
    // The product is 64-bit because a unit number times 99 can exceed 32 bits. The scale ends at
    // 99; AfterPass reports 100.
    const Integer p = fLast == 0 ? 0 : static_cast<Integer>(Int64{unit} * 99 / fLast);
    // On a large volume one percent spans many units, so a report also goes out after fReportStep
    // units, which gives the caller regular chances to stop.
    if (p != fLastPercent || Int64{unit} - fLastReportUnit > fReportStep) {
        fCallback(p, unit, fLast, fStopRequest);
        fLastPercent = p;
        fLastReportUnit = unit;
    }
}

void TLostScanPass::Pass() {
    // The counter is 64-bit so that the loop still ends when fLast is the largest 32-bit value.
    // Unit 0 is left out because a first sector of 0 ends a chain when files are copied.
    for (Int64 unit = 1; unit <= fLast; ++unit) {
        const auto u = static_cast<Cardinal>(unit);
        ScanProgress(u);
        if (fStopRequest != 0) {
            break;
        }
        // Set when an X3F file's directory runs into this unit; the unit belongs to that file
        // already.
        if (fSkipNext) {
            fSkipNext = false;
            continue;
        }
        if (u <= fSlackEnd) {
            continue;
        }
        // In a cluster scan a nonzero entry means the FAT has the cluster in use. A raw scan
        // ignores the FAT, and its table starts out as zeros.
        if (!fRaw && fDrive.FATRebuild[u] != 0) {
            continue;
        }
        // An unreadable unit is passed over and an open file goes on collecting without its bytes.
        if (!ReadUnit(u, fUnit)) {
            continue;
        }
        ExamineUnit(u);
    }
}

// Runs after IsJPEG has accepted the unit, since the marker's position is used as an index. An
// Exif header always starts a file; any other JPEG start may be a picture inside the open file.
bool TLostScanPass::JpegStartsFile() const {
    const std::span<const Byte> unit = fUnit;
    const auto ff = static_cast<std::size_t>(JpegFirstMarker(unit));
    if (unit[ff + 1] == 0xE1 && StartsWithText(unit, ff + 4, "Exif")) {
        return true;
    }
    const FileRec& open = fSlots.Slot(1);
    // While the open file has collected less than its Exif segment, a JPEG start there is taken as
    // its embedded thumbnail. With ExifLen 20,000 and 16,384 bytes collected the unit stays with
    // the open file; at 32,768 it may start a new one.
    return !IsAVI1Frame(unit) && open.FileBufLen >= open.ExifLen &&
           !HasKodakTrailer(fSlots.Collected()) && !IsVideoFrameSize(unit, fSlots.View());
}

// Makes the new file slot 1 and moves the one that was collecting back. The unit itself is not
// collected here; the caller must append it afterwards.
void TLostScanPass::OpenFile(std::string_view type, Cardinal u, Word byteOrder, Cardinal mib) {
    fSlots.PushFileSlot();
    FileRec& slot = fSlots.Slot(1);
    slot.ByteOrder = byteOrder;
    slot.FileType = std::string(type);
    slot.FileStart = u;
    fSlots.GrowFileBuf(mib);
}

// The order of tests decides who owns the unit. Directory and camera index units come first and
// return, so they never enter an open file; then come file starts; a unit that matches nothing
// falls through to the file in slot 1.
void TLostScanPass::ExamineUnit(Cardinal u) {
    const std::span<const Byte> unit = fUnit;
    const TByteView view(unit);
    const Word sectorSize = fDrive.BootSec.BPB_BytesPSec;
    // A unit in which the open JPEG ends is kept from being mistaken for a directory.
    if (!HasJPEGEOI(unit, fSlots.View()) &&
        fDrive.FFATAnalyser.DirEntriesValidB(view, sectorSize, fLast, fLast, sectorSize)) {
        fDirUnits.push_back(u);
        return;
    }
    if (IsCheckingFileText(unit)) {
        fDirUnits.push_back(u);
        return;
    }
    if (IsCanonDcimPath(unit)) {
        fCanonUnits.push_back(u);
        return;
    }
    if (IsCameraIndexSector(unit)) {
        fIndexUnits.push_back(u);
        return;
    }
    if (IsWantedExt("JPG") && IsJPEG(unit) && JpegStartsFile()) {
        OpenFile("JPG", u, kByteOrderMM, 5);
        // Must follow OpenFile, which makes slot 1 the new file. JpegStartsFile compares this
        // length for the units that come next.
        fSlots.Slot(1).ExifLen = ExifLength(unit);
        CollectAndTest(u);
        return;
    }
    // Files sized from their header are reported at once; their units are not collected.
    if (IsWantedExt("AVI") && IsAVI(unit)) {
        // The RIFF size field leaves out the 8 bytes before its payload, hence the 8. Last unit 0
        // means that the end is not known. No slot is opened, so a file already collecting stays
        // open.
        AddLostImage(u, 0, 0, "AVI", view.U32LE(4) + 8);
        return;
    }
    if (IsWantedExt("BMP") && IsBMP(unit)) {
        AddLostImage(u, 0, 0, "BMP", view.U32LE(2));
        return;
    }
    if (IsWantedExt("MRW") && IsMRW(unit)) {
        // The two dimensions times the bits per sample give the size of the sensor data;
        // multiplying before the division keeps 12-bit samples exact: 2000 x 3000 x 12 / 8 =
        // 9,000,000 bytes. The header block's length and the 8 bytes before it are added.
        const Cardinal size =
            Cardinal{view.U16BE(24)} * Cardinal{view.U16BE(26)} * Cardinal{view.At(32)} / 8 +
            view.U32BE(4) + 8;
        AddLostImage(u, 0, 0, "MRW", size);
        return;
    }
    if (IsWantedExt("RAF") && IsRAF(unit)) {
        AddLostImage(u, 0, 0, "RAF", view.U32BE(100) + view.U32BE(104) + view.U32BE(132));
        return;
    }
    // Raw files: no end test on their first unit.
    struct TRawStart {
        std::string_view Type;
        bool (*Test)(std::span<const Byte>);
        Cardinal MiB;
    };
    static constexpr std::array<TRawStart, 4> rawStarts{
        {{"CRW", IsCRW, 10}, {"CR2", IsCR2, 15}, {"X3F", IsX3F, 10}, {"ORF", IsORF, 15}}};
    // The first match wins. CR2 begins with a TIFF header, so this loop has to run before the
    // plain TIFF test below.
    for (const auto& start : rawStarts) {
        if (IsWantedExt(start.Type) && start.Test(unit)) {
            const Word order = start.Type == "X3F" ? kByteOrderII : SetByteOrder(unit);
            OpenFile(start.Type, u, order, start.MiB);
            fSlots.AppendCluster(unit);
            return;
        }
    }
    // There is no check for a wanted extension here, because the real type is known only when
    // EndTest has walked the directories; EndTest then decides whether to report the file.
    if (IsTIFF(unit)) {
        OpenFile("TIF", u, SetByteOrder(unit), 15);
    } else if (IsWantedExt("PNG") && IsPNG(unit)) {
        OpenFile("PNG", u, kByteOrderMM, 5);
    } else if (IsWantedExt("GIF") && IsGIF(unit)) {
        OpenFile("GIF", u, kByteOrderMM, 15);
    } else {
        // The brand at bytes 8 to 10 is read below, so a unit shorter than 12 bytes gets size 0.
        // The type tests look at the bytes after the atom's size field.
        const Cardinal atomSize = view.Has(0, 12) ? view.U32BE(0) : 0;
        const std::span<const Byte> fromType = unit.subspan(std::min<std::size_t>(4, unit.size()));
        if ((IsWantedExt("MP4") || IsWantedExt("3GP")) && static_cast<Integer>(atomSize) < 1024 &&
            IsMP4(fromType)) {
            std::string brand;
            for (Int64 i = 8; i <= 10; ++i) {
                const Byte b = view.At(i);
                // Uppercasing turns the first three brand letters into the file type: "mp42"
                // becomes "MP4" and "3gp4" becomes "3GP".
                brand.push_back(static_cast<char>(b >= 'a' && b <= 'z' ? b - 32 : b));
            }
            OpenFile(brand, u, kByteOrderMM, 25);
        } else if ((IsWantedExt("MOV") || IsWantedExt("QT")) && IsQuickTime(fromType, atomSize)) {
            // QuickTime atoms also occur inside a movie. With a video open, a new one starts here
            // only if the bytes already collected reach that video's end.
            bool starts = !IsVideoExt(fSlots.Slot(1).FileType);
            if (!starts) {
                Cardinal end = 0;
                starts =
                    fSlots.Slot(1).MovieWalk.Walk(fSlots.Collected(), fSizeLimit, end) == kEndFound;
            }
            if (starts) {
                OpenFile(IsWantedExt("MOV") ? "MOV" : "QT", u, kByteOrderMM, 25);
            }
        }
    }
    CollectAndTest(u);
}

void TLostScanPass::CollectAndTest(Cardinal u) {
    if (fSlots.Slot(1).FileType.empty()) {
        return;
    }
    // The unit is appended first, because the end tests read the collected bytes and the end may
    // lie in this very unit.
    fSlots.AppendCluster(fUnit);
    EndTest(u);
}

// The remainder is the end's offset in the last unit, 0 when the file fills it: 100,000 bytes in
// 32,768-byte units end at 1,696. The report comes before the close, since FileStart is read from
// the slot that the close pops.
void TLostScanPass::ReportAndPop(Cardinal u, Cardinal size, std::string_view type) {
    AddLostImage(fSlots.Slot(1).FileStart, u, Mod(size, fC), type, size);
    CloseEnded(u);
}

// Closes slot 1, whose file ended in lastUnit. In a raw scan that follows the volume's clusters
// the rest of that cluster is the ended file's slack: it is neither examined nor collected, so
// the file that takes units next does not take it in.
void TLostScanPass::CloseEnded(Cardinal lastUnit) {
    // The file that was pushed back, if there is one, becomes slot 1 again and goes on collecting.
    fSlots.PopFileSlot();
    if (fBootCs > 1 && lastUnit >= fDrive.FirstDataSector) {
        // With data from sector 100 and 8 sectors per cluster, a file ending in sector 109 lies in
        // cluster sectors 108 to 115. The rest is 7 - 9 % 8 = 6, so scanning resumes at sector
        // 116.
        const Int64 rest = fBootCs - 1 - Int64{lastUnit - fDrive.FirstDataSector} % fBootCs;
        fSlackEnd = static_cast<Cardinal>(std::min<Int64>(Int64{lastUnit} + rest, fLast));
    }
}

// A file that has not ended and takes no further unit is dropped without a report: its end
// could never be found, and a walk from its start would repeat over the same bytes on every
// later unit.
void TLostScanPass::DropIfFull() {
    if (fSlots.Full()) {
        fSlots.PopFileSlot();
    }
}

// Runs after a unit is appended and looks for the file's end in all bytes collected so far.
// Without an end the slot stays open for the next unit, unless the branch drops it.
void TLostScanPass::EndTest(Cardinal u) {
    FileRec& slot = fSlots.Slot(1);
    const std::string type = slot.FileType;
    const TOpenFileView view = fSlots.View();
    const std::span<const Byte> bytes = view.Bytes;
    const auto length = static_cast<Cardinal>(bytes.size());
    const auto asSize = [](Int64 v) { return static_cast<Cardinal>(v); };

    if (type == "JPG") {
        const Int64 end = slot.JpegWalk.Walk(view);
        if (end >= 0) {
            ReportAndPop(u, asSize(end), type);
        }
    } else if (type == "CRW") {
        const Int64 size = FindCRWEnd(view);
        if (size >= 0) {
            ReportAndPop(u, asSize(size), type);
        }
    } else if (type == "X3F") {
        const Int64 size = FindX3FEnd(view);
        if (size >= 0) {
            Cardinal lastUnit = u;
            if (size > length) {
                // The directory runs into the next unit, which then is not examined.
                fSkipNext = true;
                lastUnit = u + 1;
            }
            ReportAndPop(lastUnit, asSize(size), type);
        }
    } else if (type == "TIF" || type == "ORF" || type == "CR2") {
        TIFF_Record record;
        // Bytes 4 to 7 of a TIFF header hold the offset of the first directory, where the walk
        // begins.
        slot.TiffWalk.Walk(bytes, ReadLongInOrder(bytes, 4, slot.ByteOrder), slot.ByteOrder,
                           record);
        // Both values mean that the end is not established yet.
        if (record.File_size == 0 || record.File_size == kTiffNoEnd) {
            DropIfFull();
            return;
        }
        if (type == "CR2") {
            // A CR2 header also holds, at byte 12, the offset of the raw image's directory. Both
            // this walk and the TIFF walk must find an end; the larger one is the file's size, so
            // neither part is cut off.
            const Int64 eoi = slot.EoiWalk.Walk(bytes, ReadLongInOrder(bytes, 12, slot.ByteOrder));
            if (eoi < 1) {
                DropIfFull();
                return;
            }
            ReportAndPop(u, std::max(record.File_size, asSize(eoi)), type);
        } else if (IsWantedExt(record.File_type)) {
            // The walk may have recognised a more specific type than the slot's. That type is used
            // if wanted, then plain TIF; if neither is wanted the file is closed without a report,
            // yet its units were still kept out of other files.
            ReportAndPop(u, record.File_size, record.File_type);
        } else if (IsWantedExt("TIF")) {
            ReportAndPop(u, record.File_size, "TIF");
        } else {
            CloseEnded(u);
        }
    } else if (type == "PNG") {
        const Int64 size = FindPNGEnd(view);
        if (size >= 0) {
            ReportAndPop(u, asSize(size), type);
        }
    } else if (type == "GIF") {
        Cardinal end = 0;
        if (slot.GifWalk.Walk(bytes, end) == kEndFound) {
            ReportAndPop(u, end, type);
        } else {
            DropIfFull();
        }
    } else if (IsVideoExt(type)) {
        Cardinal end = 0;
        const Integer code = slot.MovieWalk.Walk(bytes, fSizeLimit, end);
        if (code == kEndFound) {
            ReportAndPop(u, end, type);
        } else if (code == kMovieSizeLimit) {
            // The movie reached the size limit before its end was seen, so it is reported with
            // last unit 0. It is popped without CloseEnded, because its end is not in this unit
            // and no slack follows.
            AddLostImage(slot.FileStart, 0, 0, type, end);
            fSlots.PopFileSlot();
        }
    } else {
        // Types without an end test of their own collect units until the slots are full and are
        // then dropped.
        DropIfFull();
    }
}

void TLostScanPass::AddLostImage(Cardinal first, Cardinal last, Cardinal endOffset,
                                 std::string_view type, Cardinal size) {
    // The name is numbered from the count before the add, so the first find gets 1.
    const std::string name = LostFileName(fDrive.SListLostImage.Count() + 1, type);
    TImageInfo info;
    info.FileName = MakeImageFileName(name);
    info.FirstCluster = first;
    info.LastCluster = last;
    info.EndOffset = endOffset;
    info.FileSize = size;
    info.NumThumbnail = -1;
    // AfterPass has just these keys to work from: it reads first unit, last unit and size back out
    // of them. The key goes in before the callback, so NumLostImage already counts the file being
    // reported.
    fDrive.SListLostImage.Add(LostFileKey(first, last, info.FileName, size));
    if (fCallback2) {
        fCallback2(info);
    }
}

void TLostScanPass::AddDirSector(Cardinal sector) {
    if (fDirSectorSet.insert(sector).second) {
        fDrive.DirSector.push_back(sector);
        fDrive.NumDirSectFound = static_cast<Integer>(fDrive.DirSector.size());
    }
}

// Runs after a completed pass, a stop and an exception alike. The order matters: the cluster size
// first, then the units no file may use, then the chains.
void TLostScanPass::AfterPass() {
    for (int n = 1; n <= 3; ++n) {
        const FileRec& slot = fSlots.Slot(n);
        if (slot.FileBufLen != 0) {
            // A file still open is reported with the bytes collected so far as its size, and last
            // unit 0 because its end was never found.
            AddLostImage(slot.FileStart, 0, Mod(slot.FileBufLen, fC), slot.FileType,
                         slot.FileBufLen);
            ++fOpenCount;
        }
    }
    fSlots.ClearFileSlots();

    auto& keys = fDrive.SListLostImage;
    if (fRaw && fBootCs > 0) {
        fCs = fBootCs;
    } else if (fRaw) {
        std::vector<Cardinal> firstUnits;
        for (Integer k = 0; k < keys.Count(); ++k) {
            firstUnits.push_back(KeyFirstUnit(keys.Strings(k)));
        }
        // Without a usable boot sector the cluster size is derived from where the found files
        // start.
        fCs = GuessClusterSize(firstUnits);
    } else {
        // At least 1, since fCs is used as a divisor below.
        fCs = std::max<Cardinal>(fDrive.BootSec.BPB_SecPerClus, 1);
    }
    TChainTable chains(fDrive.FATRebuild, fRaw, fCs, fC);
    if (fRaw && keys.Count() > 2) {
        // No chain uses the incomplete cluster at the end of the volume.
        const Cardinal m = (fLast - KeyFirstUnit(keys.Strings(1))) % fCs;
        // Found files start on cluster boundaries, so the distance from one of them to the end
        // shows what is left over. With a file at sector 100, 8 sectors per cluster and fLast
        // 1005, 905 % 8 = 1 and sector 1004 is marked.
        for (Cardinal i = 1; i <= m; ++i) {
            chains.MarkClusterEOF(fLast - i);
        }
    }

    fDrive.SListLostFile.Clear();
    // A working copy for chain building, cleared at the end; SListLostImage stays as the scan's
    // result.
    for (Integer k = 0; k < keys.Count(); ++k) {
        fDrive.SListLostFile.Add(keys.Strings(k));
    }
    fDrive.NumFileList = 0;
    fDrive.FileList.clear();

    for (Cardinal u : fDirUnits) {
        if (fRaw) {
            AddDirSector(u);
            // In a raw scan the units are sectors, so the whole cluster is marked once, from the
            // directory sector that begins it.
            if ((u - fDrive.FirstDataSector) % fCs == 0) {
                chains.MarkRange(u, u + fCs - 1);
            }
        } else {
            chains.MarkClusterEOF(u);
            for (Cardinal j = 0; j < fCs; ++j) {
                AddDirSector(fDrive.Cluster2Sec(u) + j);
            }
        }
    }
    // Needs DirSector, which is emptied at the end of this method.
    CollectDirEntries();
    MarkCameraPaths(chains);
    for (Cardinal u : fIndexUnits) {
        if (!fRaw) {
            chains.MarkClusterEOF(u);
        } else if ((u - fDrive.FirstDataSector) % fCs == 0) {
            chains.MarkRange(u, u + fCs - 1);
        }
    }

    // Chains are built from the highest first unit down; the files still open at the end of
    // the pass (the highest keys, as a rule) come last.
    const Cardinal wrap = !fRaw                       ? 2
                          : !fDrive.DirSector.empty() ? fDrive.DirSector.front()
                          : keys.Count() > 0          ? KeyFirstUnit(keys.Strings(0))
                                                      : 0;
    const Integer n = fDrive.SListLostFile.Count();
    const auto rebuild = [&](Integer k) {
        const std::string& key = fDrive.SListLostFile.Strings(k);
        chains.RebuildChain(KeyFirstUnit(key), KeyLastUnit(key), KeySize(key),
                            k == keys.Count() - 1, wrap);
    };
    // With 10 keys and 2 open files this builds 7 down to 0, and the loop below then builds 9 and
    // 8. Files with a known end thus claim their units before the uncertain ones.
    for (Integer k = n - fOpenCount - 1; k >= 0; --k) {
        rebuild(k);
    }
    for (Integer k = n - 1; k >= n - fOpenCount && k >= 0; --k) {
        rebuild(k);
    }

    fDrive.SListLostFile.Clear();
    fUnit = {};
    fDirUnits = {};
    fCanonUnits = {};
    fIndexUnits = {};
    fDrive.DirSector.clear();
    fDrive.NumDirSectFound = 0;
    // A stopped scan does not report 100 percent.
    if (fStopRequest == 0 && fCallback) {
        fCallback(100, fLast, fLast, fStopRequest);
    }
}

void TLostScanPass::CollectDirEntries() {
    TNamePrefixTable prefixes = EmptyNamePrefixes();
    const Word sectorSize = fDrive.BootSec.BPB_BytesPSec;
    std::vector<Byte> sector(sectorSize);
    for (Cardinal sec : fDrive.DirSector) {
        // Only the records of the directory unit's first sector are read.
        if (!fDrive.ReadSec(static_cast<Integer>(sec), 1, sector)) {
            continue;
        }
        const TByteView view(sector);
        for (Int64 pos = 0; pos + 32 <= view.Size(); pos += 32) {
            // A zero first byte marks the end of a FAT directory. Deleted records, which start
            // with 0xE5, are not skipped: they name the very files being sought.
            if (view.At(pos) == 0) {
                break;
            }
            // The mask covers the system, volume label and directory bits. Long-name records carry
            // attribute 0x0F and fall out here as well.
            if ((view.At(pos + 11) & 0x1C) != 0) {
                continue;
            }
            const std::string ext{static_cast<char>(view.At(pos + 8)),
                                  static_cast<char>(view.At(pos + 9)),
                                  static_cast<char>(view.At(pos + 10))};
            if (!IsWantedExt(ext)) {
                continue;
            }
            std::array<Byte, 11> name{};
            for (std::size_t i = 0; i < name.size(); ++i) {
                name[i] = view.At(pos + static_cast<Int64>(i));
            }
            Cardinal first = Cardinal{view.U16LE(pos + 20)} * 65536 + view.U16LE(pos + 26);
            if (fRaw) {
                // Turns the cluster number into a raw unit so that it compares with the found
                // files' first units: cluster 5 with 8 sectors per cluster and data from sector
                // 100 gives 3 * 8 + 100 = 124.
                first = (first - 2) * fCs + fDrive.FirstDataSector;
            }
            // The date goes in the high half and the time in the low half, so a larger value is a
            // later moment.
            const Cardinal written = Cardinal{view.U16LE(pos + 24)} * 65536 + view.U16LE(pos + 22);
            const Cardinal created = Cardinal{view.U16LE(pos + 16)} * 65536 + view.U16LE(pos + 14);
            fDrive.FileList.push_back(MakeFileEntry(prefixes, name, first, written, created));
        }
    }
    fDrive.NumFileList = static_cast<Integer>(fDrive.FileList.size());
}

void TLostScanPass::MarkCameraPaths(TChainTable& chains) {
    Cardinal k = fCs == 1 ? 13 : fCs == 2 ? 14 : (fCs == 4 || fCs == 8) ? 16 : fCs;
    if (!fRaw) {
        // The run length above is in sectors; a cluster scan needs it in clusters, rounded up: 14
        // sectors at 2 per cluster give 7, and 16 at 4 give 4.
        k = (fCs + k - 1) / fCs;
    }
    std::vector<Byte> buf(fC);
    for (Cardinal u : fCanonUnits) {
        chains.MarkRange(u, u + k - 1);
        // The camera's folder index that follows the path units.
        const Cardinal next = u + k;
        if (next > fLast || !ReadUnit(next, buf)) {
            continue;
        }
        const TByteView view(buf);
        // A unit counts as the index if its first number does not exceed the count of path units
        // found and two bytes further on are zero. The default of 1 makes a unit too short for
        // those bytes fail.
        if (view.Has(0, 4) && view.U32LE(0) <= fCanonUnits.size() && view.AtOr(381, 1) == 0 &&
            view.AtOr(382, 1) == 0) {
            chains.MarkRange(next, fRaw ? next + fCs - 1 : next);
        }
    }
}

} // namespace

void TFATdrive::ScanImage(const TCallback1& Callback, const TCallback3& Callback2, bool IgnoreFAT,
                          Integer MaxImageSize) {
    TLostScanPass pass(*this, Callback, Callback2, IgnoreFAT, MaxImageSize);
    pass.Run();
}

Integer TFATdrive::NumLostImage() const {
    return SListLostImage.Count();
}

void TFATdrive::MergeFilename(std::vector<TImageInfo>& ImageList, Integer NumImage,
                              bool /*IgnoreFAT*/) {
    // The clamp keeps the range inside FileList even if NumFileList does not agree with its size.
    const auto used = static_cast<std::size_t>(
        std::clamp<Integer>(NumFileList, 0, static_cast<Integer>(FileList.size())));
    std::vector<TFileEntry> entries(FileList.begin(),
                                    FileList.begin() + static_cast<std::ptrdiff_t>(used));
    MergeFileNames(entries, ImageList, NumImage);
    // The merge works on a copy, so its changes to the entries must be written back. They land on
    // the same positions, which requires that the merge does not lengthen the list.
    std::copy(entries.begin(), entries.end(), FileList.begin());
}

} // namespace pixmend
