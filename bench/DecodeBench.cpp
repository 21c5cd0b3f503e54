// Whole-scan DecodeScan against libjpeg-turbo's Huffman decoding of the same files with the
// coefficients discarded (jpeg_skip_scanlines), measured in the same run and reported as a ratio.
#include "base/tests/support/TestData.h"
#include "bench/CameraPictures.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pixmend;
using bench::CameraJpeg;
using bench::HuffmanDecodeOnce;
using bench::Seconds;
using bench::TClock;
using bench::TVersusLibjpeg;

// One file of the run: its name, and its bytes, made or read at first use.
class TBenchFile {
public:
    // Stores the maker without running it, so building the list costs no pixels and no file reads.
    TBenchFile(std::string name, std::function<std::vector<Byte>()> make)
        : fName(std::move(name)), fMake(std::move(make)) {}
    [[nodiscard]] const std::string& Name() const { return fName; }
    // A set fMake means the bytes are still to be made, so the first call runs it and later calls
    // return the stored bytes. The reference points into this object and holds as long as the
    // object stays where it is.
    const std::vector<Byte>& Bytes() {
        if (fMake) {
            fBytes = fMake();
            // Clearing the function, not testing fBytes for emptiness, marks the work as done, so
            // a file that gave no bytes is not made again.
            fMake = nullptr;
        }
        return fBytes;
    }

private:
    std::string fName;
    std::function<std::vector<Byte>()> fMake;
    std::vector<Byte> fBytes;
};

// The list is built on the first call and not resized afterwards, so references and pointers to
// its files and their bytes stay good between benchmarks. Bytes once made stay in memory until the
// process ends.
std::vector<TBenchFile>& BenchFiles() {
    static std::vector<TBenchFile> files = [] {
        std::vector<TBenchFile> out;
        // 12 and 24 Mpixel, without restart intervals and with one every 4 MCUs.
        out.emplace_back("Generated12MP", [] { return CameraJpeg(4000, 3000, 0, 1); });
        out.emplace_back("Generated12MP_Rst4", [] { return CameraJpeg(4000, 3000, 4, 2); });
        out.emplace_back("Generated24MP", [] { return CameraJpeg(6000, 4000, 0, 3); });
        out.emplace_back("Generated24MP_Rst4", [] { return CameraJpeg(6000, 4000, 4, 4); });
        for (const auto& path : test::TestDataFiles("digicam", {".jpg"})) {
            std::string name = fs::relative(path, test::TestDataDir() / "digicam").string();
            std::replace(name.begin(), name.end(), ' ', '_');
            // The path is captured by value because the lambda runs long after this loop variable
            // is gone.
            out.emplace_back(name, [path] { return test::ReadFileBytes(path); });
        }
        return out;
    }();
    return files;
}

// Per iteration: one whole-scan DecodeScan (the time reported) and one libjpeg-turbo Huffman
// decoding of the same bytes; the counter "ratio" is their quotient over all iterations.
void BM_DecodeScanVsLibjpeg(benchmark::State& state, std::size_t index) {
    // Making or reading the file happens here, before the timed loop.
    const std::vector<Byte>& bytes = BenchFiles()[index].Bytes();
    TPixmend engine;
    // The tables are loaded into the engine once, and every iteration's DecodeScan relies on them.
    const auto info = test::LoadScanTables(engine, bytes);
    if (!info || !info->Baseline) {
        state.SkipWithError("not a baseline file");
        return;
    }
    std::vector<Byte> row(std::size_t{3} * 65536);
    TVersusLibjpeg versus;
    for (auto _ : state) {
        // A fresh copy each time, so every iteration starts at the scan start whatever the last
        // call did to position.
        Integer position = info->ScanStart;
        const auto t0 = TClock::now();
        const Integer result = engine.DecodeScan(bytes, position, kWholeScan);
        // One clock reading ends the first measurement and starts the second; the results are
        // checked only after t2, outside both.
        const auto t1 = TClock::now();
        const bool read = HuffmanDecodeOnce(bytes.data(), bytes.size(), row.data());
        const auto t2 = TClock::now();
        if (result != rcOK || !read) {
            state.SkipWithError("a decoder failed");
            return;
        }
        versus.Add(state, Seconds(t0, t1), Seconds(t1, t2));
    }
    versus.Report(state);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(bytes.size()));
}

// All files of the run back to back: the ratio of the summed times.
void BM_DecodeScanVsLibjpegAllFiles(benchmark::State& state) {
    // Each file keeps an engine of its own, since the tables loaded for one file would not suit
    // the next. Bytes borrows from the list in BenchFiles.
    struct TPrepared {
        const std::vector<Byte>* Bytes;
        std::unique_ptr<TPixmend> Engine;
        Integer ScanStart;
    };
    std::vector<TPrepared> prepared;
    for (auto& file : BenchFiles()) {
        auto engine = std::make_unique<TPixmend>();
        const auto info = test::LoadScanTables(*engine, file.Bytes());
        // Files that are not baseline are left out without an error; the counter "files" tells how
        // many remain.
        if (info && info->Baseline) {
            prepared.push_back({&file.Bytes(), std::move(engine), info->ScanStart});
        }
    }
    std::vector<Byte> row(std::size_t{3} * 65536);
    TVersusLibjpeg versus;
    for (auto _ : state) {
        // Summing before dividing lets large files weigh more: 10 ms against 20 and 100 against
        // 100 give 110/120, about 0.92, not the mean 0.75 of the two ratios.
        double a = 0;
        double b = 0;
        for (auto& p : prepared) {
            Integer position = p.ScanStart;
            const auto t0 = TClock::now();
            benchmark::DoNotOptimize(p.Engine->DecodeScan(*p.Bytes, position, kWholeScan));
            const auto t1 = TClock::now();
            HuffmanDecodeOnce(p.Bytes->data(), p.Bytes->size(), row.data());
            const auto t2 = TClock::now();
            a += Seconds(t0, t1);
            b += Seconds(t1, t2);
        }
        versus.Add(state, a, b);
    }
    versus.Report(state);
    state.counters["files"] = static_cast<double>(prepared.size());
}

// The reference decoder (bit-serial, linear code search) on the generated files, for scale.
void BM_ReferenceDecodeScan(benchmark::State& state, std::size_t index) {
    const std::vector<Byte>& bytes = BenchFiles()[index].Bytes();
    TPixmend engine;
    const auto info = test::LoadScanTables(engine, bytes);
    if (!info) {
        state.SkipWithError("not a JPEG file");
        return;
    }
    for (auto _ : state) {
        Integer position = info->ScanStart;
        benchmark::DoNotOptimize(
            TPixmendProbe::ReferenceDecodeScan(engine, bytes, position, kWholeScan));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(bytes.size()));
}

// The constant exists for its initializer, which registers the benchmarks before main runs. Only
// names are needed here, so no file's bytes are made yet.
const bool kRegistered = [] {
    const auto& files = BenchFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The benchmark gets an index and looks its file up when it runs. Manual time keeps the
        // libjpeg-turbo pass of each iteration out of the reported time.
        benchmark::RegisterBenchmark(("BM_DecodeScanVsLibjpeg/" + files[i].Name()).c_str(),
                                     BM_DecodeScanVsLibjpeg, i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_DecodeScanVsLibjpegAllFiles", BM_DecodeScanVsLibjpegAllFiles)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Indices 0 to 3 are the generated files, which BenchFiles must keep at the front of its list.
    for (std::size_t i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark(("BM_ReferenceDecodeScan/" + files[i].Name()).c_str(),
                                     BM_ReferenceDecodeScan, i)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
