// Lost-file scan of a 32 MiB volume: a GIF that never ends against a sound volume of the same
// size.
#include "drive/DiskfsSignatures.h"
#include "drive/LostScan.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/LostVolume.h"

#include <benchmark/benchmark.h>

namespace {

using namespace pixmend;

// 512-byte clusters: one unit per sector, the most end tests per byte.
constexpr Cardinal kVolumeSectors = 65536;
constexpr Byte kSecPerClus = 1;
constexpr Integer kMaxImageMiB = 30;

// Deleted files one after the other from cluster 2, each from a cluster of its own.
std::vector<Byte> VolumeOf(const std::vector<std::vector<Byte>>& files) {
    test::TFatImageBuilder b(kVolumeSectors, kSecPerClus);
    Cardinal cluster = 2;
    for (const auto& file : files) {
        const auto count = static_cast<Cardinal>((file.size() + 511) / 512);
        b.WriteClusters(test::ClusterRun(cluster, count), file);
        cluster += count;
    }
    return b.Bytes();
}

// One GIF whose comment sub-blocks fill the volume: its 15 MiB buffer fills long before the
// volume ends, and it never ends.
std::vector<Byte> UnendingGifVolume() {
    const test::TFatImageBuilder layout(kVolumeSectors, kSecPerClus);
    return VolumeOf({test::MakeGifBytes(layout.ClusterCount() * 512, false)});
}

// Complete JPEGs and GIFs of 1,000,000 bytes, taking turns, as many as fit.
std::vector<Byte> SoundVolume() {
    const test::TFatImageBuilder layout(kVolumeSectors, kSecPerClus);
    const Cardinal size = 1000000;
    const Cardinal clustersEach = (size + 511) / 512;
    std::vector<std::vector<Byte>> files;
    for (Cardinal i = 0; (i + 1) * clustersEach <= layout.ClusterCount(); ++i) {
        files.push_back(i % 2 == 0 ? test::MakeJpegBytes(size, static_cast<Byte>(i))
                                   : test::MakeGifBytes(size, true));
    }
    return VolumeOf(files);
}

void ScanVolume(benchmark::State& state, const std::vector<Byte>& image) {
    SetWantedExt({"JPG", "GIF"});
    test::TLostVolume volume(image);
    std::size_t found = 0;
    for (auto _ : state) {
        found = volume.Scan(false, kMaxImageMiB).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image.size()));
    state.counters["files"] = static_cast<double>(found);
    SetWantedExt({});
}

void BM_LostScanUnendingGif(benchmark::State& state) {
    ScanVolume(state, UnendingGifVolume());
}
BENCHMARK(BM_LostScanUnendingGif)->Unit(benchmark::kMillisecond);

void BM_LostScanSoundVolume(benchmark::State& state) {
    ScanVolume(state, SoundVolume());
}
BENCHMARK(BM_LostScanSoundVolume)->Unit(benchmark::kMillisecond);

} // namespace
