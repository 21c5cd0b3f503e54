// Fuzz target: the three scan decoders over arbitrary scan data behind a valid header, each
// run table-driven and by the reference decoder, which must agree in every result.
//
// Input: a control byte, a parameter byte, an offset byte, then the scan data (the layout is
// described at MakeDecodeFuzzCase).
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/DecodeDifferential.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace pixmend;

// The end of the data is tested before each block, and a block begun just before it may read
// on past it: at most 65 codes and their magnitude bits, where every byte reads FF and so also
// skips the byte after it.
constexpr Integer kMaxBlockReach = 2 * (65 * 32 / 8) + 8;

bool IsDecodeResult(Integer r) {
    return r == rcOK || (r >= rcLumaDCNotFound && r <= rcChromaACNotFound) ||
           r == rcNoFrameHeader || r == rcRestartOutOfPlace || r == rcRestartNotBeforeLuma;
}

void Agree(const std::string& difference) {
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const test::TDecodeFuzzCase c = test::MakeDecodeFuzzCase({data, size});
    const auto fileSize = static_cast<Integer>(c.File.size());
    TPixmend engine;
    c.LoadTables(engine);

    // The marker walk of CountMCUs also sets the restart interval for the other two.
    Agree(test::CompareCountMCUs(engine, c.File, c.Offset));
    const test::TDecodeState before = test::TDecodeState::Of(engine);
    const test::TDecodeOutcome counted =
        test::RunCountMCUs(engine, test::TDecoder::Fast, c.File, c.Offset);
    if (!counted.DivByZero) {
        if (counted.Result != rcOK && !IsDecodeResult(counted.Result)) {
            std::abort();
        }
        if (counted.Result == rcOK && (counted.MCUCount < 0 || counted.MCUAtOffset < -1 ||
                                       counted.MCUAtOffset > counted.MCUCount)) {
            std::abort();
        }
    }
    test::TDecodeState{before.BlockCount, counted.DRIExist, counted.DRIValue}.Put(engine);

    const TPoint target = c.Target(engine);
    Agree(test::CompareDecodeScan(engine, c.File, c.ScanStart, target));
    const test::TDecodeOutcome decoded =
        test::RunDecodeScan(engine, test::TDecoder::Fast, c.File, c.ScanStart, target);
    if (!decoded.DivByZero && (!IsDecodeResult(decoded.Result) || decoded.Position < c.ScanStart ||
                               decoded.Position > fileSize + kMaxBlockReach)) {
        std::abort();
    }

    Agree(test::CompareDecodeRestartInterval(engine, c.File, c.Offset));
    const test::TDecodeOutcome interval =
        test::RunDecodeRestartInterval(engine, test::TDecoder::Fast, c.File, c.Offset);
    if (!interval.DivByZero && interval.Result != 0 &&
        (interval.Result < c.Offset || interval.Result > fileSize + kMaxBlockReach)) {
        std::abort();
    }
    return 0;
}
