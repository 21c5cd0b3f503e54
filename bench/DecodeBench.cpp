// Whole-scan DecodeScan against libjpeg-turbo's entropy decoding (jpeg_read_coefficients) of
// the same files, measured in the same run and reported as a ratio.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/TestData.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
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
using TClock = std::chrono::steady_clock;

struct TJumpError {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->Jump, 1);
}

void OnMessage(j_common_ptr /*cinfo*/, int /*level*/) {}

// libjpeg-turbo's entropy decoding of a whole file held in memory: header, then every
// coefficient block. Only trivially destructible locals live across setjmp.
bool ReadCoefficientsOnce(const Byte* data, std::size_t size) {
    jpeg_decompress_struct cinfo{};
    TJumpError err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.emit_message = OnMessage;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&cinfo);
    benchmark::DoNotOptimize(coefficients);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// A camera-like picture: smooth shapes, edges and sensor noise, encoded 4:2:2 at quality 92
// (about 3 bits a pixel, as cameras store fine-quality photos).
std::vector<Byte> CameraJpeg(int width, int height, int restartInterval, unsigned seed) {
    std::vector<Byte> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    unsigned state = seed * 2654435761u + 1u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const double fx = x * 0.0021 + seed;
            const double fy = y * 0.0017;
            const int edge = ((x / 97 + y / 131) % 5 == 0) ? 40 : 0;
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
            const int r = static_cast<int>(128 + 90 * std::sin(fx) * std::cos(fy)) + noise + edge;
            const int g = static_cast<int>(128 + 80 * std::sin(fx + fy)) + noise;
            const int b = static_cast<int>(128 + 70 * std::cos(fx * 1.7 - fy)) + noise - edge;
            rgb[i] = static_cast<Byte>(std::clamp(r, 0, 255));
            rgb[i + 1] = static_cast<Byte>(std::clamp(g, 0, 255));
            rgb[i + 2] = static_cast<Byte>(std::clamp(b, 0, 255));
        }
    }
    test::TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.LumaH = 2;
    o.LumaV = 1;
    o.Quality = 92;
    o.RestartInterval = restartInterval;
    return test::EncodeRgb(rgb, o);
}

// One file of the run: its name, and its bytes, made or read at first use.
class TBenchFile {
public:
    TBenchFile(std::string name, std::function<std::vector<Byte>()> make)
        : fName(std::move(name)), fMake(std::move(make)) {}
    [[nodiscard]] const std::string& Name() const { return fName; }
    const std::vector<Byte>& Bytes() {
        if (fMake) {
            fBytes = fMake();
            fMake = nullptr;
        }
        return fBytes;
    }

private:
    std::string fName;
    std::function<std::vector<Byte>()> fMake;
    std::vector<Byte> fBytes;
};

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
            out.emplace_back(name, [path] { return test::ReadFileBytes(path); });
        }
        return out;
    }();
    return files;
}

// Per iteration: one whole-scan DecodeScan (the time reported) and one libjpeg-turbo entropy
// decoding of the same bytes; the counter "ratio" is their quotient over all iterations.
void BM_DecodeScanVsLibjpeg(benchmark::State& state, std::size_t index) {
    const std::vector<Byte>& bytes = BenchFiles()[index].Bytes();
    TPixmend engine;
    const auto info = test::LoadScanTables(engine, bytes);
    if (!info || !info->Baseline) {
        state.SkipWithError("not a baseline file");
        return;
    }
    const TPoint whole{999999999, 999999999};
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        Integer position = info->ScanStart;
        const auto t0 = TClock::now();
        const Integer result = engine.DecodeScan(bytes, position, whole);
        const auto t1 = TClock::now();
        const bool read = ReadCoefficientsOnce(bytes.data(), bytes.size());
        const auto t2 = TClock::now();
        if (result != rcOK || !read) {
            state.SkipWithError("a decoder failed");
            return;
        }
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    state.counters["ratio"] = ours / theirs;
    state.counters["libjpeg_ms"] =
        benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(bytes.size()));
}

// All files of the run back to back: the ratio of the summed times.
void BM_DecodeScanVsLibjpegAllFiles(benchmark::State& state) {
    struct TPrepared {
        const std::vector<Byte>* Bytes;
        std::unique_ptr<TPixmend> Engine;
        Integer ScanStart;
    };
    std::vector<TPrepared> prepared;
    for (auto& file : BenchFiles()) {
        auto engine = std::make_unique<TPixmend>();
        const auto info = test::LoadScanTables(*engine, file.Bytes());
        if (info && info->Baseline) {
            prepared.push_back({&file.Bytes(), std::move(engine), info->ScanStart});
        }
    }
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        double a = 0;
        for (auto& p : prepared) {
            Integer position = p.ScanStart;
            const auto t0 = TClock::now();
            benchmark::DoNotOptimize(
                p.Engine->DecodeScan(*p.Bytes, position, TPoint{999999999, 999999999}));
            const auto t1 = TClock::now();
            ReadCoefficientsOnce(p.Bytes->data(), p.Bytes->size());
            const auto t2 = TClock::now();
            a += std::chrono::duration<double>(t1 - t0).count();
            theirs += std::chrono::duration<double>(t2 - t1).count();
        }
        ours += a;
        state.SetIterationTime(a);
    }
    state.counters["ratio"] = ours / theirs;
    state.counters["libjpeg_ms"] =
        benchmark::Counter(theirs * 1e3, benchmark::Counter::kAvgIterations);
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
        benchmark::DoNotOptimize(TPixmendProbe::ReferenceDecodeScan(engine, bytes, position,
                                                                    TPoint{999999999, 999999999}));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<Int64>(bytes.size()));
}

const bool kRegistered = [] {
    const auto& files = BenchFiles();
    for (std::size_t i = 0; i < files.size(); ++i) {
        benchmark::RegisterBenchmark(("BM_DecodeScanVsLibjpeg/" + files[i].Name()).c_str(),
                                     BM_DecodeScanVsLibjpeg, i)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_DecodeScanVsLibjpegAllFiles", BM_DecodeScanVsLibjpegAllFiles)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (std::size_t i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark(("BM_ReferenceDecodeScan/" + files[i].Name()).c_str(),
                                     BM_ReferenceDecodeScan, i)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
