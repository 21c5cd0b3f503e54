// Fuzz target: the marker walk with its Exif retry and header rebuild over arbitrary bytes.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

bool IsKnownResult(pixmend::Integer code) {
    using namespace pixmend;
    return code == rcOK || (code >= rcNoScan && code <= rcNot3Components) ||
           code == rcWalkException || (code >= rcLumaDCNotFound && code <= rcChromaACNotFound) ||
           code == rcNoFrameHeader || code == rcRestartOutOfPlace || code == rcRestartNotBeforeLuma;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    const std::span<const Byte> bytes(data, size);
    TPixmend engine;
    Integer offset = 0;
    if (!IsKnownResult(engine.ScanJPEG(bytes, TPoint{0, 0}, offset))) {
        std::abort();
    }
    if (engine.ExifRemoved()) {
        // A completed rebuild: the rebuilt file is made again as the compile step makes it and
        // parses as a sound file.
        std::vector<Byte> rebuilt(static_cast<std::size_t>(engine.CompiledImageSize()), 0);
        engine.BuildImageFromHeader(rebuilt, bytes);
        if (rebuilt.size() < 2 || rebuilt[0] != 0xFF || rebuilt[1] != 0xD8) {
            std::abort();
        }
        TPixmend again;
        if (!IsKnownResult(again.ScanJPEG(rebuilt, TPoint{999999999, 999999999}, offset))) {
            std::abort();
        }
    }
    if (!IsKnownResult(engine.ScanJPEG(bytes, TPoint{999999999, 999999999}, offset))) {
        std::abort();
    }
    return 0;
}
