// Engine life cycle and the do-list: the ordered repairs that each compile applies.
#include "jpeg/Pixmend.h"

namespace pixmend {

namespace {
// Init fills the list with this many default records, so a new engine has slots that exist but are
// not yet in use.
constexpr std::size_t kInitialDoListSize = 100;
// When every slot is taken the list grows by this fixed step, from 100 slots to 150, then to 200.
constexpr std::size_t kDoListGrowth = 50;
} // namespace

// Gives the first parameter of whichever action the record holds, so that CheckReDo can test any
// record the same way. Actions without parameters give 0. The casts keep the bits as they are, so
// a value with its top bit set comes out negative.
Integer TvxPMDoListRec::OverlayFirst() const {
    switch (ActionCode) {
    case DLRemoveSectorManual:
    case DLRemoveSectorAuto:
        return StartSector;
    case DLModifyByte:
        return std::bit_cast<Integer>(ByteOffset);
    case DLModifyColor:
        return StartMCLine;
    case DLAlignEndPixel:
        return StartLine;
    case DLMoveAndAlign:
        return MAStartLine;
    case DLAdjustBytes:
        return std::bit_cast<Integer>(ABSector);
    case DLModifyOneBit:
        return MBOffset;
    case DLRepairDRI:
        return RRIOffset;
    case DLModifyDRI:
        return MRIOffset;
    case DLNone:
    case DLRepairDHT:
    case DLRepairDQT:
        break;
    }
    return 0;
}

// Gives the second parameter in the same way. DLAdjustBytes has only one, so it gives 0 here.
// CheckUnDo reads this value for a lone record.
Integer TvxPMDoListRec::OverlaySecond() const {
    switch (ActionCode) {
    case DLRemoveSectorManual:
    case DLRemoveSectorAuto:
        return NumSector;
    case DLModifyByte:
        return NewByte;
    case DLModifyColor:
        return StartMCPixel;
    case DLAlignEndPixel:
        return StartPixel;
    case DLMoveAndAlign:
        return MAStartPixel;
    case DLModifyOneBit:
        return MBValue;
    case DLRepairDRI:
        return RRIValue;
    case DLModifyDRI:
        return MRIValue;
    case DLAdjustBytes:
    case DLNone:
    case DLRepairDHT:
    case DLRepairDQT:
        break;
    }
    return 0;
}

// Init resets what belongs to one file. The settings below it are not touched by Init, so values
// changed later survive a further call to Init.
TPixmend::TPixmend() {
    Init();
    fRemoveTrailingGarbage = true;
    fIntensityThreshold = 40;
    fIntensityThresholdforAdjust = 40;
    fCorruptDataThresdhold = 2;
    fSkipCheckDHT = false;
    fSkipCheckDQT = false;
    fRepairAllDQT = false;
    fDQT0 = fDQT1 = fDQT2 = fDQT3 = 0;
    fDQTMax = 233;
    fPadByte = 0;
    fAppendEOI = false;
    fRepairLastBufferSize = 0;
}

TPixmend::~TPixmend() {
    DoListNum = 0;
    ClearThumbnails();
    fImageBitmap.reset();
    fRepairPoints.clear();
}

void TPixmend::Init() {
    DoList.assign(kInitialDoListSize, TvxPMDoListRec{});
    DoListNum = 0;
    fExifRemoved = false;
    // -1 means that the search for an Exif start has not run yet. HandleDamagedStart then sets 0
    // or the position of the tail it parses, and a value other than 0 stops it from trying a
    // rebuild.
    fInitBytesToSkip = -1;
    // 0 means that no rebuild has been tried. Left over from an earlier file, another value would
    // make HandleDamagedStart give up before filling the slots.
    fJPEG_SOI[0] = 0;
    // The backward walk fills only empty slots, so a table left from the previous file would win
    // over the new file's own.
    ClearStoredSlots();
    ClearThumbnails();
    fImageBitmap.reset();
    // Each file starts from the standard code tables and flat quantisation tables, so a file
    // without its own DHT or DQT decodes the same whatever file came before it.
    fJPEGInitTable.InitStandardHuff();
    for (auto& table : fJPEGInitTable.QuantizationTable) {
        table.fill(1);
    }
}

// DoListNum is both the count of active records and the index of the next free slot. The new
// record overwrites whatever was undone there. With 100 slots in use, the 101st record first grows
// the list to 150.
void TPixmend::AppendDoListRec(const TvxPMDoListRec& rec) {
    if (static_cast<std::size_t>(DoListNum) >= DoList.size()) {
        DoList.resize(DoList.size() + kDoListGrowth);
    }
    DoList[static_cast<std::size_t>(DoListNum)] = rec;
    ++DoListNum;
    // Emptying the slot behind the new record ends the redo chain. Without it, ReDo could bring
    // back an undone record that belonged to the earlier sequence. CheckReDo looks at ActionCode
    // first, so DLNone is enough to stop it.
    if (static_cast<std::size_t>(DoListNum) < DoList.size()) {
        auto& next = DoList[static_cast<std::size_t>(DoListNum)];
        next.ActionCode = DLNone;
        next.StartSector = 0;
        next.NumSector = 0;
    }
}

void TPixmend::AddDoList(Integer StartSec, Integer NumSec, bool IsAutoFix) {
    TvxPMDoListRec rec;
    rec.ActionCode = IsAutoFix ? DLRemoveSectorAuto : DLRemoveSectorManual;
    rec.StartSector = StartSec;
    rec.NumSector = NumSec;
    // Automatic removals carry StartMCU -1, manual ones 0.
    rec.StartMCU = IsAutoFix ? -1 : 0;
    AppendDoListRec(rec);
}

// Updates the removal in hand instead of adding one for each change. Calls with (100, 0), (100, 5)
// and (100, 8) on an empty list leave one record, 100 and 8. A following (200, 0) appends a second
// one. While an undone record waits for ReDo, or when the last record is no removal, the call
// changes nothing.
void TPixmend::AmendDoList(Integer StartSec, Integer NumSec) {
    // A slot that does not exist (the list was just filled) reads as an empty one.
    if (static_cast<std::size_t>(DoListNum) < DoList.size() &&
        DoList[static_cast<std::size_t>(DoListNum)].ActionCode != DLNone) {
        return;
    }
    if (DoListNum == 0) {
        AddDoList(StartSec, NumSec, false);
        return;
    }
    auto& last = DoList[static_cast<std::size_t>(DoListNum - 1)];
    if (!last.IsRemoval()) {
        return;
    }
    if (NumSec > 0) {
        // Only the range changes: the action code stays, so an automatic removal remains automatic
        // after it is amended.
        last.StartSector = StartSec;
        last.NumSector = NumSec;
    } else {
        AddDoList(StartSec, NumSec, false);
    }
}

// With an empty list both arguments keep the values the caller gave them, so they must be set
// before the call. A last record that is no removal gives 0 and 0.
void TPixmend::GetCurrDoList(Integer& StartSec, Integer& NumSec) const {
    if (DoListNum == 0) {
        return;
    }
    const auto& last = DoList[static_cast<std::size_t>(DoListNum - 1)];
    if (last.IsRemoval()) {
        StartSec = last.StartSector;
        NumSec = last.NumSector;
    } else {
        StartSec = 0;
        NumSec = 0;
    }
}

void TPixmend::AddRepairDHTList() {
    // Only active records are searched. A repair that was undone lies at or behind DoListNum and
    // does not prevent a new one.
    for (Integer i = 0; i < DoListNum; ++i) {
        if (DoList[static_cast<std::size_t>(i)].ActionCode == DLRepairDHT) {
            return;
        }
    }
    TvxPMDoListRec rec;
    rec.ActionCode = DLRepairDHT;
    AppendDoListRec(rec);
}

// Keeps at most one active DQT repair, by the same search as AddRepairDHTList.
void TPixmend::AddRepairDQTList() {
    for (Integer i = 0; i < DoListNum; ++i) {
        if (DoList[static_cast<std::size_t>(i)].ActionCode == DLRepairDQT) {
            return;
        }
    }
    TvxPMDoListRec rec;
    rec.ActionCode = DLRepairDQT;
    AppendDoListRec(rec);
}

void TPixmend::AddAdjustByteList(Cardinal Sector) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLAdjustBytes;
    rec.ABSector = Sector;
    AppendDoListRec(rec);
}

void TPixmend::AddRepairDRI(Integer Offset, Byte DRIValue) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLRepairDRI;
    rec.RRIOffset = Offset;
    rec.RRIValue = DRIValue;
    AppendDoListRec(rec);
}

void TPixmend::AddModifyDRI(Integer Offset, Byte DRIValue) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLModifyDRI;
    rec.MRIOffset = Offset;
    rec.MRIValue = DRIValue;
    AppendDoListRec(rec);
}

void TPixmend::AddModifyOneBitList(Integer Offset, Byte NewValue) {
    TvxPMDoListRec rec;
    rec.ActionCode = DLModifyOneBit;
    rec.MBOffset = Offset;
    rec.MBValue = NewValue;
    AppendDoListRec(rec);
}

void TPixmend::UnDo() {
    // Only the count moves. The record stays in its slot, where ReDo finds it until the next
    // append overwrites it.
    if (DoListNum > 0) {
        --DoListNum;
    }
}

bool TPixmend::CheckReDo() const {
    if (static_cast<std::size_t>(DoListNum) >= DoList.size()) {
        return false;
    }
    const auto& slot = DoList[static_cast<std::size_t>(DoListNum)];
    // A record with neither parameter above 0 does not count as something to redo. That includes
    // the DHT and DQT repairs, which have no parameters.
    return slot.ActionCode != DLNone && (slot.OverlayFirst() > 0 || slot.OverlaySecond() > 0);
}

void TPixmend::ReDo() {
    if (CheckReDo()) {
        ++DoListNum;
    }
}

bool TPixmend::CheckUnDo() const {
    // At DoListNum 0 nothing can be undone, whatever an undone slot 0 holds.
    if (DoListNum >= 2) {
        return true;
    }
    // A lone record can be undone only when its second parameter is above 0, so a first removal of
    // 0 sectors offers no undo.
    return DoListNum >= 1 && DoList[0].OverlaySecond() > 0;
}

// An empty removal in slot 0 is not counted as a step: three active records, the first removing 0
// sectors, give 2. With no active record the result could fall to -1, so it is held at 0.
Integer TPixmend::UndoSteps() const {
    Integer steps = DoListNum;
    if (!DoList.empty() && DoList[0].IsRemoval() && DoList[0].NumSector == 0) {
        --steps;
    }
    return steps < 0 ? 0 : steps;
}

} // namespace pixmend
