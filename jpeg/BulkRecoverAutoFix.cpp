// The repair loop that makes a file's main image, and the main image's size and dimensions.
#include "jpeg/BulkRecover.h"

#include "jpeg/Pixmend.h"

#include <algorithm>
#include <limits>

namespace pixmend {
namespace {

constexpr Integer kMaxUndoSteps = 20; // the loop stops once the do-list counts more entries

// Adds the do-list entry for one fix that the damage detection reported.
void AddFixEntry(TPixmend& engine, TvxFixType fixType, Integer startSec, Integer endSec) {
    switch (fixType) {
    case vxRemoveSector: {
        const Int64 count = Int64{endSec} - Int64{startSec} + 1;
        engine.AddDoList(
            startSec,
            static_cast<Integer>(std::clamp<Int64>(count, std::numeric_limits<Integer>::min(),
                                                   std::numeric_limits<Integer>::max())),
            true);
        break;
    }
    case vxAdjustByte:
        engine.AddAdjustByteList(static_cast<Cardinal>(startSec));
        break;
    case vxRepairDHT:
        engine.AddRepairDHTList();
        break;
    case vxRepairDQT:
        engine.AddRepairDQTList();
        break;
    case vxRepairRRI:
        engine.AddRepairDRI(startSec, static_cast<Byte>(endSec & 0xFF));
        break;
    case vxModifyRRI:
        engine.AddModifyDRI(startSec, static_cast<Byte>(endSec & 0xFF));
        break;
    case vxModifyOneBit:
    case vxOthers:
        break;
    }
}

} // namespace

void TBulkRecover::MakeMainImage(std::span<const Byte> Buf, TBulkImageInfo& Info) {
    TPoint addedFrom = NoPoint;
    TPoint addedTo = NoPoint;
    TMemoryStreamPtr image = AutoFix(Buf, addedFrom, addedTo);
    // An empty compiled image is no main image: the record keeps MainImage nil and size 0.
    if (image == nullptr || image->Size() == 0) {
        return;
    }
    Info.MainImage = std::move(image);
    Info.DummyPixelFrom = addedFrom;
    Info.DummyPixelTo = addedTo;
    GetImageSizeInfo(Info.MainImage.get(), Info.FileSize, Info.Width, Info.Height);
}

// Repair loop:
// 1. Ask the damage detection for the next fix on the latest image, add its entry, and
//    compile the input buffer anew with the whole do-list.
// 2. Stop when nothing is found, or when a fix is found after the do-list counts more than
//    20 entries (that fix is not added), or when a pass added no entry.
// 3. A sector cut in a scan with restart intervals is narrowed to the sectors that hold no byte
//    of an interval that decodes cleanly in its place; when none are left, the loop stops.
// 4. Realign the picture after a sector cut, then return the final compile of the input.
TMemoryStreamPtr TBulkRecover::AutoFix(std::span<const Byte> InBuf, TPoint& AddedFrom,
                                       TPoint& AddedTo) {
    TPixmend& engine = *fPixmend;
    AddedFrom = NoPoint;
    AddedTo = NoPoint;
    TMemoryStreamPtr compiled;
    std::span<const Byte> work = InBuf;
    TvxFixType fixType = vxRemoveSector;
    Integer startSec = 0;
    Integer endSec = 0;
    // The first detection looks at the file as read, through the image the marker walk chose.
    TPixmend::TDetectInput input = TPixmend::TDetectInput::FileAsRead;
    bool found = engine.DetectTryFix(work, fixType, startSec, endSec, input);
    while (found) {
        // A cut that would take bytes of intact restart intervals leaves the picture worse
        // than the damage does: only the sectors between them are cut, and with none, or with
        // the same run again, the loop ends with what it has.
        Integer keptStart = 0;
        Integer keptEnd = 0;
        if (fixType == vxRemoveSector && startSec >= 2 &&
            engine.CutTakesIntactInterval(work, startSec, endSec, keptStart, keptEnd, input)) {
            if (keptEnd < keptStart || (keptStart == startSec && keptEnd == endSec)) {
                break;
            }
            startSec = keptStart;
            endSec = keptEnd;
        }
        input = TPixmend::TDetectInput::CompiledImage;
        const Integer entriesBefore = engine.DoListNum;
        AddFixEntry(engine, fixType, startSec, endSec);
        compiled = engine.CompileImage(InBuf);
        work = compiled != nullptr ? compiled->Bytes() : std::span<const Byte>{};
        // A pass that adds nothing would meet the same fix again and never end.
        if (engine.DoListNum == entriesBefore) {
            break;
        }
        found = engine.DetectTryFix(work, fixType, startSec, endSec) &&
                engine.UndoSteps() <= kMaxUndoSteps;
    }
    engine.AdjustPictEnd(work, AddedFrom, AddedTo);
    return engine.CompileImage(InBuf);
}

void TBulkRecover::GetImageSizeInfo(const TMemoryStream* Stream, Cardinal& Size, Integer& Width,
                                    Integer& Height) {
    Size = 0;
    Width = 0;
    Height = 0;
    if (Stream == nullptr) {
        return;
    }
    Size = static_cast<Cardinal>(Stream->Size());
    if (fPixmend->LocateImageHeight(Stream->Bytes())) {
        Width = fPixmend->ImageWidthOriginal();
        Height = fPixmend->ImageHeightOriginal();
    }
}

} // namespace pixmend
