// Fuzz target: the engine sequence a folder scan runs on one JPG file, over arbitrary bytes.
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    const std::span<const Byte> file(data, size);
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    engine.Init();
    Integer dataOffset = 0;
    if (engine.ScanJPEG(file, TPoint{0, 0}, dataOffset) == rcOK) {
        // The repair loop with the realignment; its final compile gives a stream for every
        // non-empty file.
        TPoint from = NoPoint;
        TPoint to = NoPoint;
        if (TBulkRecoverProbe::AutoFix(scanner, file, from, to) == nullptr && !file.empty()) {
            std::abort();
        }
    }
    engine.ScanThumbnail(file, 0, static_cast<Integer>(size));
    return 0;
}
