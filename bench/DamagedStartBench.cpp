// The header rebuild's search for the main picture on crafted 30 MiB files with a damaged start,
// against the same search in a camera-size file: the search reads each marker a bounded number
// of times, so its time grows with the file's size, not with the square of its markers.
#include "bench/CameraPictures.h"
#include "jpeg/Pixmend.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace pixmend;

constexpr std::size_t kCraftedSize = 30u << 20;

void Append(std::vector<Byte>& file, std::initializer_list<Byte> bytes) {
    file.insert(file.end(), bytes);
}

// One small complete picture: SOI, twenty empty APP1 segments, DQT, SOF0, SOS, two data bytes
// and EOI. Every picture's frame is one the search must place, and every APP segment one that
// might hold it.
void AppendSmallPicture(std::vector<Byte>& file) {
    Append(file, {0xFF, 0xD8});
    for (int i = 0; i < 20; ++i) {
        Append(file, {0xFF, 0xE1, 0x00, 0x02});
    }
    Append(file, {0xFF, 0xDB, 0x00, 0x43, 0x00});
    file.insert(file.end(), 64, Byte{1});
    Append(file, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00,
                  0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    Append(file, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F,
                  0x00, 0x00, 0x00, 0xFF, 0xD9});
}

// Two zero bytes in place of the SOI, then small pictures up to 30 MiB.
std::vector<Byte> ManyPictures() {
    std::vector<Byte> file{0x00, 0x00};
    while (file.size() < kCraftedSize) {
        AppendSmallPicture(file);
    }
    return file;
}

// Two zero bytes, then FF C4 over 30 MiB: a marker every two bytes, none with a usable length.
std::vector<Byte> MarkerRun() {
    std::vector<Byte> file{0x00, 0x00};
    while (file.size() < kCraftedSize) {
        Append(file, {0xFF, 0xC4});
    }
    return file;
}

// A generated 24 Mpixel camera-like file with its first sector zeroed.
std::vector<Byte> CameraFileWithoutItsStart() {
    std::vector<Byte> file = bench::CameraJpeg(6000, 4000, 0, 7);
    std::fill(file.begin(), file.begin() + 512, Byte{0});
    return file;
}

// Per iteration: the marker walk, which hands the damaged start to the header rebuild.
void BM_DamagedStart(benchmark::State& state, std::vector<Byte> (*make)()) {
    const std::vector<Byte> file = make();
    for (auto _ : state) {
        TPixmend engine;
        engine.Init();
        Integer offset = 0;
        benchmark::DoNotOptimize(engine.ScanJPEG(file, TPoint{0, 0}, offset));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(file.size()));
}

BENCHMARK_CAPTURE(BM_DamagedStart, ManyPictures, ManyPictures)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DamagedStart, MarkerRun, MarkerRun)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DamagedStart, CameraFile24MP, CameraFileWithoutItsStart)
    ->Unit(benchmark::kMillisecond);

} // namespace
