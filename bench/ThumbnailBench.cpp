// Embedded-image search: the crafted worst case of the pairing, against the literal pairing,
// and a camera raw file.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/ThumbnailFixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace pixmend;

constexpr Int64 kKiB = 1024;
constexpr Int64 kMiB = 1024 * 1024;

// ScanThumbnail on FF D8 FF D9 repeated: every start meets every end behind it.
void BM_ScanThumbnailRepeatedStartEnd(benchmark::State& state) {
    const auto data = test::RepeatedStartEnd(static_cast<std::size_t>(state.range(0)));
    TPixmend engine;
    for (auto _ : state) {
        engine.ScanThumbnail(data, 0, static_cast<Integer>(data.size()));
        benchmark::DoNotOptimize(engine.NumThumbnail());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ScanThumbnailRepeatedStartEnd)
    ->Arg(1 * kMiB)
    ->Arg(4 * kMiB)
    ->Arg(16 * kMiB)
    ->Arg(30 * kMiB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The engine's search and the literal pairing on small sizes of the same buffer.
void BM_LocateThumbnailsRepeatedStartEnd(benchmark::State& state) {
    const auto data = test::RepeatedStartEnd(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            TPixmend::LocateThumbnails(data, 0, static_cast<Integer>(data.size()), -1));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LocateThumbnailsRepeatedStartEnd)
    ->RangeMultiplier(2)
    ->Range(8 * kKiB, 64 * kKiB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_LiteralPairingRepeatedStartEnd(benchmark::State& state) {
    const auto data = test::RepeatedStartEnd(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            test::LiteralLocateThumbnails(data, 0, static_cast<Integer>(data.size()), -1));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LiteralPairingRepeatedStartEnd)
    ->RangeMultiplier(2)
    ->Range(8 * kKiB, 64 * kKiB)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

// A 7.5 MB camera raw file with two previews.
void BM_ScanThumbnailCameraRaw(benchmark::State& state) {
    const auto path = test::TestDataDir() / "rawtran-doc/IMG_5952.CR2";
    if (test::TestDataDir().empty() || !std::filesystem::is_regular_file(path)) {
        state.SkipWithError("sample files are absent");
        return;
    }
    const auto data = test::ReadFileBytes(path);
    TPixmend engine;
    for (auto _ : state) {
        engine.ScanThumbnail(data, 0, static_cast<Integer>(data.size()));
        benchmark::DoNotOptimize(engine.NumThumbnail());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(data.size()));
}
BENCHMARK(BM_ScanThumbnailCameraRaw)->Unit(benchmark::kMillisecond);

} // namespace
