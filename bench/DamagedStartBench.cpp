// The header rebuild's search for the main picture on crafted 30 MiB files with a damaged start,
// against the same search in a camera-size file: the search reads each marker a bounded number
// of times, so its time grows with the file's size, not with the square of its markers; and the
// peak memory of the repair of crafted files of markers against its bound, a photo with
// millions of restart markers in its scan among them.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "bench/CameraPictures.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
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

// ---- Peak memory ----

constexpr std::size_t kMarkerFileSize = 31'500'000;

std::vector<Byte> Repeated(std::initializer_list<Byte> head, std::initializer_list<Byte> unit) {
    std::vector<Byte> file(head);
    while (file.size() < kMarkerFileSize) {
        Append(file, unit);
    }
    std::fill_n(file.begin(), 512, Byte{0});
    return file;
}

// FF D8, then FF DA to 31.5 MB, the first 512 bytes zeroed: an SOI and an SOS every four bytes.
std::vector<Byte> SOIAndSOSRun() {
    return Repeated({0xFF, 0xD8}, {0xFF, 0xDA});
}

// Empty scan headers (FF DA 00 02) to 31.5 MB, the first 512 bytes zeroed.
std::vector<Byte> EmptySOSRun() {
    return Repeated({}, {0xFF, 0xDA, 0x00, 0x02});
}

// A camera photo behind 30 MiB of empty APP1 segments (FF E1 00 02), the first sector zeroed:
// a marker with a length every four bytes, all on the chain that leads to the photo's frame.
std::vector<Byte> PhotoBehindEmptyAPP1Segments() {
    std::vector<Byte> photo;
    if (!test::TestDataDir().empty()) {
        photo =
            test::ReadFileBytes(test::TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0108.JPG");
    }
    if (photo.empty()) {
        photo = bench::CameraJpeg(2272, 1704, 0, 7);
    }
    std::vector<Byte> file;
    while (file.size() < kCraftedSize) {
        Append(file, {0xFF, 0xE1, 0x00, 0x02});
    }
    file.insert(file.end(), photo.begin(), photo.end());
    std::fill_n(file.begin(), 512, Byte{0});
    return file;
}

// A photo with restart intervals (IMGP6668.JPG, else a generated one) with 8 KiB of zeros and
// then 2^23 + 4,096 restart markers (FF D0 to FF D7 repeated) inserted one byte past a sector
// boundary halfway into its scan: the repair's walks over the scan's restart markers.
std::vector<Byte> RestartMarkersInScan() {
    std::vector<Byte> photo;
    if (!test::TestDataDir().empty()) {
        photo = test::ReadFileBytes(test::TestDataDir() / "digicam/Pentax/ist DL/IMGP6668.JPG");
    }
    if (photo.empty()) {
        photo = bench::CameraJpeg(3008, 2008, 4, 7);
    }
    std::vector<Byte> inserted(8192, Byte{0});
    for (std::size_t i = 0; i < (std::size_t{1} << 23) + 4096; ++i) {
        Append(inserted, {0xFF, static_cast<Byte>(0xD0 + (i & 7))});
    }
    const std::size_t at = photo.size() / 2 / 512 * 512 + 1;
    photo.insert(photo.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    return photo;
}

// GetAnImage on the file, as the window's recovery calls it, in a child process: the counter
// `peakMiB` is the child's peak resident set (what it inherits from the benchmark process, the
// file's buffer and all GetAnImage takes), `boundMiB` six times the file plus 64 MiB,
// `withinBound` 1 when the peak stays under it.
void BM_DamagedStartPeakMemory(benchmark::State& state, std::vector<Byte> (*make)()) {
    const std::vector<Byte> bytes = make();
    test::TTempTree tree;
    const std::string path = tree.File("crafted.jpg", bytes).string();
    const auto fileSize = static_cast<double>(bytes.size());
    double peak = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            TBulkRecover scanner;
            const TBulkImageInfo info = scanner.GetAnImage(path, true, false);
            benchmark::DoNotOptimize(info.FileSize);
            _exit(0);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        peak = static_cast<double>(Int64{usage.ru_maxrss} * 1024);
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    const double bound = 6 * fileSize + 64 * kMiB;
    state.counters["peakMiB"] = peak / kMiB;
    state.counters["boundMiB"] = bound / kMiB;
    state.counters["withinBound"] = peak < bound ? 1 : 0;
}

BENCHMARK_CAPTURE(BM_DamagedStartPeakMemory, SOIAndSOSRun, SOIAndSOSRun)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_DamagedStartPeakMemory, EmptySOSRun, EmptySOSRun)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_DamagedStartPeakMemory, PhotoBehindEmptyAPP1Segments,
                  PhotoBehindEmptyAPP1Segments)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_DamagedStartPeakMemory, RestartMarkersInScan, RestartMarkersInScan)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
