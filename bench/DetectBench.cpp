// Repair-point deduction between restart markers: bounded work on crafted intervals.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <benchmark/benchmark.h>

#include <random>

namespace pixmend {
namespace {

// A 4:2:0 file with one MCU per restart interval whose first interval is replaced by
// `filler` bytes that break the Huffman decoding (neither FF, zero runs nor text).
std::vector<Byte> FarApartMarkers(std::size_t filler) {
    test::TEncodeOptions o;
    o.Width = 64;
    o.Height = 16;
    o.RestartInterval = 1;
    o.Quality = 90;
    const auto base = test::EncodeJpeg(o);
    const auto markers = test::RestartMarkers(base);
    std::vector<Byte> out(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(markers[0] + 2));
    std::mt19937 rng(9);
    for (std::size_t i = 0; i < filler; ++i) {
        out.push_back(static_cast<Byte>(0x80 + rng() % 0x7F));
    }
    out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(markers[1]), base.end());
    return out;
}

void BM_DeduceBetweenMarkers(benchmark::State& state) {
    const auto file = FarApartMarkers(static_cast<std::size_t>(state.range(0)));
    const auto markers = test::RestartMarkers(file);
    TPixmend engine;
    Integer offset = 0;
    engine.ScanJPEG(file, TPoint{0, 0}, offset);
    for (auto _ : state) {
        engine.DRIDeduceRepairPoints(file, static_cast<Integer>(markers[0]),
                                     static_cast<Integer>(markers[1]), [](Integer, Integer&) {});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
// 20 KB and 250 KB intervals are scored; markers 1 MiB apart deduce nothing at once.
BENCHMARK(BM_DeduceBetweenMarkers)
    ->Arg(20000)
    ->Arg(250000)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pixmend
