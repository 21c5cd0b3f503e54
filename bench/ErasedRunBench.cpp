// The repair of a file with a long run of erased (FF) bytes in its scan data against the same
// run of zeros: both are damage of the same kind and should cost about the same. A clean file
// with a long fill run before its end marker against one with a short run: the same.
#include "bench/CameraPictures.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace pixmend;

// A 3 Mpixel camera-like file with mib MiB of value inserted at a sector boundary in the middle
// of its scan data.
std::vector<Byte> WithInsertedRun(Byte value, std::size_t mib) {
    std::vector<Byte> file = bench::CameraJpeg(2048, 1536, 0, 31);
    const std::size_t at = (file.size() / 2) / 512 * 512;
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), mib << 20, value);
    return file;
}

// The scanner's work on a file: the marker walk, then the repair loop (detection, cuts, the
// realignment and the final compile). From: where the realignment added filler blocks (NoPoint:
// none). Where the walk or the repair fails, the benchmark ends with an error and nil.
TMemoryStreamPtr RepairedImage(benchmark::State& state, const std::vector<Byte>& file,
                               TPoint& from) {
    TBulkRecover scanner;
    TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
    engine.Init();
    Integer offset = 0;
    const Integer walked = engine.ScanJPEG(file, TPoint{0, 0}, offset);
    from = NoPoint;
    TPoint to = NoPoint;
    TMemoryStreamPtr image = TBulkRecoverProbe::AutoFix(scanner, file, from, to);
    if (walked != rcOK || image == nullptr) {
        state.SkipWithError("the file was not repaired");
        return nullptr;
    }
    return image;
}

// Per iteration: the scanner's work on the file.
void BM_RepairInsertedRun(benchmark::State& state, Byte value) {
    const std::vector<Byte> file = WithInsertedRun(value, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        TPoint from = NoPoint;
        const TMemoryStreamPtr image = RepairedImage(state, file, from);
        if (image == nullptr) {
            return;
        }
        state.counters["cut"] = from == NoPoint ? 0 : 1;
        state.counters["out_MiB"] = static_cast<double>(image->Size()) / (1 << 20);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(file.size()));
}

// A clean 3 Mpixel camera-like file with fill FF bytes inserted before its end marker (6: a run
// of 7 with the marker's own FF, below the length that is judged; 7: a run of 8, judged), and
// with 8 KiB of zeros behind its end marker as cameras pad files.
std::vector<Byte> WithEndFill(std::size_t fill, bool padded) {
    std::vector<Byte> file = bench::CameraJpeg(2048, 1536, 0, 31);
    file.insert(file.end() - 2, fill, Byte{0xFF});
    if (padded) {
        file.insert(file.end(), 8192, Byte{0x00});
    }
    return file;
}

// Per iteration: the scanner's work on a clean file (the marker walk, then the repair loop,
// which finds nothing); a judged fill run before the end marker costs no whole-scan decoding.
void BM_CleanFileEndFill(benchmark::State& state, bool padded) {
    const std::vector<Byte> file = WithEndFill(static_cast<std::size_t>(state.range(0)), padded);
    for (auto _ : state) {
        TPoint unused = NoPoint;
        const TMemoryStreamPtr image = RepairedImage(state, file, unused);
        if (image == nullptr) {
            return;
        }
        // The image is the file up to its end marker.
        const std::size_t end = file.size() - (padded ? 8192 : 0);
        const std::span<const Byte> out = image->Bytes();
        state.counters["changed"] = out.size() >= end && out.size() <= file.size() &&
                                            std::equal(out.begin(), out.end(), file.begin())
                                        ? 0
                                        : 1;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(file.size()));
}

const bool kRegistered = [] {
    for (const auto& [name, padded] : {std::pair{"Bare", false}, {"Padded", true}}) {
        benchmark::RegisterBenchmark((std::string("BM_CleanFileEndFill/") + name).c_str(),
                                     BM_CleanFileEndFill, padded)
            ->Arg(6)
            ->Arg(7)
            ->Unit(benchmark::kMillisecond);
    }
    for (const auto& [name, value] : {std::pair{"Zeros", Byte{0x00}}, {"Erased", Byte{0xFF}}}) {
        benchmark::RegisterBenchmark((std::string("BM_RepairInsertedRun/") + name).c_str(),
                                     BM_RepairInsertedRun, value)
            ->Arg(4)
            ->Arg(16)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
