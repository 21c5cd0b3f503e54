// Fuzz target: the seam search of a decoded picture, the entries it adds, and the compile step
// that applies them, over arbitrary bytes.
#include "jpeg/Pixmend.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    const std::span<const Byte> bytes(data, size);
    const TMemoryStream stream(std::vector<Byte>(bytes.begin(), bytes.end()));
    TPixmend engine;
    Integer offset = 0;
    engine.ScanJPEG(bytes, TPoint{0, 0}, offset);
    engine.AnalyseColor(stream);
    engine.AlignBorder(stream);
    const Integer line = size > 0 ? data[0] : 0;
    const Integer pixel = size > 1 ? data[1] : 0;
    engine.AdjustPixel(stream, line, pixel, line + 1, pixel, pixel % 17 - 8);
    TPoint from{};
    TPoint to{};
    engine.GetDummyPixelInfo(from, to);
    static_cast<void>(engine.CompileImage(bytes));
    return 0;
}
