// Fuzz target: the single-bit repair-point search and the pixel-shift estimate over arbitrary
// bytes; every candidate lies inside the file and its preview changes exactly one bit.
#include "jpeg/Pixmend.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Scoring decodes the whole scan once per candidate: only small inputs are scored.
constexpr std::size_t kMaxScoredSize = 2048;

void CheckCandidates(const pixmend::TPixmend& engine, std::span<const pixmend::Byte> bytes) {
    using namespace pixmend;
    for (Integer i = 0; i < engine.GetRepairPointAvail(); ++i) {
        const TvxRepairPointInfo point = engine.GetRepairPoint(i);
        if (point.Offset < 0 || static_cast<std::size_t>(point.Offset) >= bytes.size()) {
            std::abort();
        }
        const TMemoryStreamPtr preview = engine.GetRepairImage(bytes, i);
        if (preview == nullptr || preview->Bytes().size() != bytes.size()) {
            std::abort();
        }
        const auto at = static_cast<std::size_t>(point.Offset);
        const auto changed = static_cast<unsigned>(preview->Bytes()[at] ^ bytes[at]);
        if (std::popcount(changed) != 1) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    const std::span<const Byte> bytes(data, size);
    const TPoint target{size > 0 ? data[0] : 0, size > 1 ? data[1] : 0};
    TPixmend engine;
    for (const bool modeAnd : {true, false}) {
        engine.DeduceRepairPoints(bytes, target, false, true, 0, modeAnd, {});
        CheckCandidates(engine, bytes);
        engine.DeduceRepairPoints(bytes, target, true, size > kMaxScoredSize, 0, modeAnd, {});
        CheckCandidates(engine, bytes);
    }
    static_cast<void>(engine.DeducePixelShift(bytes, 0));
    static_cast<void>(engine.DeducePixelShift(bytes, target.Y));
    return 0;
}
