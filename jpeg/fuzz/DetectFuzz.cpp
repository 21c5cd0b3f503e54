// Fuzz target: damage detection on arbitrary bytes, called the way the repair loop calls it.
#include "jpeg/Pixmend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace pixmend;

// An answer whose fields do not fit its kind of repair.
bool IsMalformed(TvxFixType fix, Integer start, Integer end) {
    switch (fix) {
    case vxRemoveSector:
        return !((start == 0 && end == -1) || (start >= 2 && start <= end));
    case vxAdjustByte:
        return start < 2 || start != end;
    case vxRepairDHT:
    case vxRepairDQT:
        return start != 1 || end != 999999999;
    case vxRepairRRI:
        return start <= 0 || end < 0xD0 || end > 0xD7;
    case vxModifyRRI:
        return start < 0 || end <= 0 || end > 0x80 || (end & (end - 1)) != 0;
    case vxModifyOneBit:
    case vxOthers:
        break;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const Byte> buf(data, size);
    TPixmend engine;
    Integer offset = 0;
    engine.ScanJPEG(buf, TPoint{0, 0}, offset);
    for (const auto input :
         {TPixmend::TDetectInput::FileAsRead, TPixmend::TDetectInput::CompiledImage}) {
        TvxFixType fix = vxOthers;
        Integer start = 0;
        Integer end = 0;
        if (engine.DetectTryFix(buf, fix, start, end, input) && IsMalformed(fix, start, end)) {
            std::abort();
        }
    }
    Integer offset1 = 0;
    Integer offset2 = 0;
    // A marker out of sequence lies whole inside the data, behind the one before it.
    if (engine.LocateInvalidDRI(buf, offset1, offset2) &&
        (offset1 < 0 || offset2 <= offset1 || Int64{offset2} + 1 >= static_cast<Int64>(size))) {
        std::abort();
    }
    if (engine.CountDRI(buf) < 0) {
        std::abort();
    }
    return 0;
}
