// Lost-file scan of a 32 MiB volume: files that never end (a GIF, a QuickTime movie, a CR2
// whose last embedded image has no end marker, a JPEG whose header never reaches its scan)
// against a sound volume of the same size; and of a 12 MiB volume whose TIF, CR2 or ORF has an
// IFD tree that spends the walk's whole budget, against a sound volume of that size.
#include "drive/DiskfsSignatures.h"
#include "drive/LostScan.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/FormatBuilders.h"
#include "drive/tests/support/LostVolume.h"

#include <benchmark/benchmark.h>

namespace {

using namespace pixmend;

// 512-byte clusters: one unit per sector, the most end tests per byte.
constexpr Cardinal kVolumeSectors = 65536;
constexpr Byte kSecPerClus = 1;
constexpr Integer kMaxImageMiB = 30;

// Deleted files one after the other from cluster 2, each from a cluster of its own.
std::vector<Byte> VolumeOf(const std::vector<std::vector<Byte>>& files,
                           Cardinal sectors = kVolumeSectors) {
    test::TFatImageBuilder b(sectors, kSecPerClus);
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

// A QuickTime movie of brand "qt  " whose 8-byte free atoms fill the volume: no atom ends it.
std::vector<Byte> UnendingQuickTimeVolume() {
    const test::TFatImageBuilder layout(kVolumeSectors, kSecPerClus);
    std::vector<Byte> movie{0,   0,   0, 0x14, 'f', 't', 'y', 'p', 'q', 't',
                            ' ', ' ', 0, 0,    0,   0,   'q', 't', ' ', ' '};
    static constexpr Byte kFree[] = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    while (movie.size() + 8 <= layout.ClusterCount() * 512) {
        movie.insert(movie.end(), std::begin(kFree), std::end(kFree));
    }
    return VolumeOf({movie});
}

// A CR2 whose TIFF structure is complete within its first unit and whose embedded images begin
// (an SOI followed by a DHT) and never end: the search for their last end goes on to the size
// limit.
std::vector<Byte> UnendingCr2Volume() {
    const test::TFatImageBuilder layout(kVolumeSectors, kSecPerClus);
    test::TTiffBuilder cr2(true, 16);
    cr2.PutText(8, "CR");
    cr2.Put16(10, 2);
    cr2.Put32(12, 4096);
    cr2.Ifd(16, {{273, 4, 1, 1024}, {279, 4, 1, 1024}});
    cr2.Resize(layout.ClusterCount() * 512);
    std::vector<Byte> bytes = cr2.Bytes();
    for (std::size_t i = 4096; i < bytes.size(); ++i) {
        bytes[i] = static_cast<Byte>(0x20 + i % 64);
    }
    const Byte start[] = {0xFF, 0xD8, 0xFF, 0xC4};
    std::copy(std::begin(start), std::end(start), bytes.begin() + 4096);
    return VolumeOf({bytes});
}

// A JFIF header followed by comment segments that each hold an end marker, over the whole
// volume: every unit holds an FF D9 candidate, and the header never reaches its scan.
std::vector<Byte> UnendingJpegHeaderVolume() {
    const test::TFatImageBuilder layout(kVolumeSectors, kSecPerClus);
    std::vector<Byte> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                           0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    static constexpr Byte kComment[] = {0xFF, 0xFE, 0x00, 0x04, 0xFF, 0xD9};
    while (jpeg.size() + std::size(kComment) <= layout.ClusterCount() * 512) {
        jpeg.insert(jpeg.end(), std::begin(kComment), std::end(kComment));
    }
    return VolumeOf({jpeg});
}

// The IFD-tree file of the given type and MiB from the first data sector of a 12 MiB volume.
constexpr Cardinal kTreeVolumeSectors = 24576;
std::vector<Byte> SubIfdTreeVolume(std::string_view type, Cardinal mib) {
    return VolumeOf({test::SubIfdTreeFile(type, mib << 20)}, kTreeVolumeSectors);
}

// Complete JPEGs and GIFs of 1,000,000 bytes, taking turns, as many as fit.
std::vector<Byte> SoundVolume(Cardinal sectors = kVolumeSectors) {
    const test::TFatImageBuilder layout(sectors, kSecPerClus);
    const Cardinal size = 1000000;
    const Cardinal clustersEach = (size + 511) / 512;
    std::vector<std::vector<Byte>> files;
    for (Cardinal i = 0; (i + 1) * clustersEach <= layout.ClusterCount(); ++i) {
        files.push_back(i % 2 == 0 ? test::MakeJpegBytes(size, static_cast<Byte>(i))
                                   : test::MakeGifBytes(size, true));
    }
    return VolumeOf(files, sectors);
}

// raw: a scan over every sector instead of the free clusters.
void ScanVolume(benchmark::State& state, const std::vector<Byte>& image, bool raw = false) {
    SetWantedExt({"JPG", "GIF", "MP4", "MOV", "QT", "CR2", "TIF", "ORF"});
    test::TLostVolume volume(image);
    std::size_t found = 0;
    for (auto _ : state) {
        found = volume.Scan(raw, kMaxImageMiB).size();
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

void BM_LostScanUnendingQuickTime(benchmark::State& state) {
    ScanVolume(state, UnendingQuickTimeVolume());
}
BENCHMARK(BM_LostScanUnendingQuickTime)->Unit(benchmark::kMillisecond);

void BM_LostScanUnendingQuickTimeRaw(benchmark::State& state) {
    ScanVolume(state, UnendingQuickTimeVolume(), true);
}
BENCHMARK(BM_LostScanUnendingQuickTimeRaw)->Unit(benchmark::kMillisecond);

void BM_LostScanUnendingCr2(benchmark::State& state) {
    ScanVolume(state, UnendingCr2Volume());
}
BENCHMARK(BM_LostScanUnendingCr2)->Unit(benchmark::kMillisecond);

void BM_LostScanUnendingJpegHeader(benchmark::State& state) {
    ScanVolume(state, UnendingJpegHeaderVolume());
}
BENCHMARK(BM_LostScanUnendingJpegHeader)->Unit(benchmark::kMillisecond);

void BM_LostScanSoundVolume(benchmark::State& state) {
    ScanVolume(state, SoundVolume());
}
BENCHMARK(BM_LostScanSoundVolume)->Unit(benchmark::kMillisecond);

void BM_LostScanSoundVolumeRaw(benchmark::State& state) {
    ScanVolume(state, SoundVolume(), true);
}
BENCHMARK(BM_LostScanSoundVolumeRaw)->Unit(benchmark::kMillisecond);

void BM_LostScanSubIfdTree(benchmark::State& state, std::string_view type, Cardinal mib) {
    ScanVolume(state, SubIfdTreeVolume(type, mib));
}
BENCHMARK_CAPTURE(BM_LostScanSubIfdTree, Tif4MiB, "TIF", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LostScanSubIfdTree, Cr2_4MiB, "CR2", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LostScanSubIfdTree, Orf4MiB, "ORF", 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LostScanSubIfdTree, Cr2_8MiB, "CR2", 8)->Unit(benchmark::kMillisecond);

void BM_LostScanSoundVolume12MiB(benchmark::State& state) {
    ScanVolume(state, SoundVolume(kTreeVolumeSectors));
}
BENCHMARK(BM_LostScanSoundVolume12MiB)->Unit(benchmark::kMillisecond);

} // namespace
