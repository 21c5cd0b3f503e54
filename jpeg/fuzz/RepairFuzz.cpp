// Fuzz target: the engine sequence a folder scan runs on one JPG file, over arbitrary bytes.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

namespace {

using namespace pixmend;

constexpr Integer kMaxUndoSteps = 20; // the repair loop stops once the do-list counts more

// The do-list entry the repair loop adds for one detected fix.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const Byte> file(data, size);
    TPixmend engine;
    engine.Init();
    Integer dataOffset = 0;
    if (engine.ScanJPEG(file, TPoint{0, 0}, dataOffset) == rcOK) {
        // The repair loop without the realignment: detect, add the entry, compile the file anew.
        TMemoryStreamPtr compiled;
        std::span<const Byte> work = file;
        TvxFixType fixType = vxRemoveSector;
        Integer startSec = 0;
        Integer endSec = 0;
        bool found = engine.DetectTryFix(work, fixType, startSec, endSec,
                                         TPixmend::TDetectInput::FileAsRead);
        Integer passes = 0;
        while (found) {
            const Integer entriesBefore = engine.DoListNum;
            AddFixEntry(engine, fixType, startSec, endSec);
            compiled = engine.CompileImage(file);
            work = compiled != nullptr ? compiled->Bytes() : std::span<const Byte>{};
            if (engine.DoListNum == entriesBefore) {
                break;
            }
            found = engine.DetectTryFix(work, fixType, startSec, endSec) &&
                    engine.UndoSteps() <= kMaxUndoSteps;
            // At most 21 counted entries, one uncounted zero-length removal in the first slot.
            if (++passes > kMaxUndoSteps + 2) {
                std::abort();
            }
        }
        // The final compile, as the repair loop returns it: a stream for every non-empty file.
        if (engine.CompileImage(file) == nullptr && !file.empty()) {
            std::abort();
        }
    }
    engine.ScanThumbnail(file, 0, static_cast<Integer>(size));
    return 0;
}
