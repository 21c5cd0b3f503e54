// Fuzz target: the embedded-image search on arbitrary bytes keeps its list well formed.
#include "jpeg/Pixmend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    const std::span<const Byte> bytes(data, size);
    const auto length = static_cast<Integer>(size);
    TPixmend engine;
    engine.ScanThumbnail(bytes, 0, length);
    for (Integer k = 0; k < engine.NumThumbnail(); ++k) {
        Integer imageSize = 0;
        Integer width = 0;
        Integer height = 0;
        engine.GetThumbnailInfo(k, imageSize, width, height);
        const TMemoryStream* image = engine.GetThumbnail(k);
        if (image == nullptr || imageSize != image->Size() || imageSize < 4 || imageSize > length ||
            width <= 0 || height <= 0 || image->Bytes()[0] != 0xFF || image->Bytes()[1] != 0xD8) {
            std::abort();
        }
    }
    // The main image's Exif start, taken from the first bytes, changes only the Exif phase.
    const Integer skip = size >= 2 ? (data[0] | (data[1] << 8)) * 512 : -1;
    for (const auto& c : TPixmend::LocateThumbnails(bytes, 0, length, skip)) {
        if (c.Start < 0 || c.Len < 4 || c.SOSRel <= 0 || c.SOSRel >= c.Len ||
            static_cast<Int64>(c.Start) + c.Len > length) {
            std::abort();
        }
    }
    // The strip over a copy, from a start position taken from the data.
    std::vector<Byte> copy(bytes.begin(), bytes.end());
    const Integer from = size >= 3 ? data[2] - 16 : 0;
    const Integer kept = TPixmend::StripFlashPix(copy, length, from);
    if (kept < 0 || kept > length) {
        std::abort();
    }
    return 0;
}
