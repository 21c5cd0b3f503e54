// Folder scan speed: BulkScan over camera-size JPEG files next to libjpeg-turbo decoding them.
// The folder is PIXMEND_BENCH_DIR when set (its JPG files), else eight generated 6 MP files.
#include "jpeg/BulkRecover.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pixmend::Byte;
using pixmend::Integer;

struct TJumpError {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->Jump, 1);
}

void OnMessage(j_common_ptr /*cinfo*/, int /*level*/) {}

// libjpeg wrappers: a setjmp error manager and only trivially destructible locals.
bool Encode(const Byte* rgb, int width, int height, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo{};
    TJumpError err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const auto stride = static_cast<std::size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = const_cast<JSAMPLE*>(rgb + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Decodes to RGB rows in `row` (3 x width bytes, grown by the caller's vector beforehand).
bool DecodeRgb(const Byte* data, std::size_t size, Byte* row, std::size_t rowBytes) {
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
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (static_cast<std::size_t>(cinfo.output_width) * 3 > rowBytes) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool EntropyDecode(const Byte* data, std::size_t size) {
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

// A camera-like picture: smooth shapes with fine noise, encoded at quality 90, 4:2:0.
std::vector<Byte> MakeCameraJpeg(int width, int height, unsigned seed) {
    std::vector<Byte> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    unsigned state = seed * 2654435761u + 1u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const double fx = x * 0.011 + seed;
            const double fy = y * 0.007;
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           3;
            const int r = static_cast<int>(128 + 90 * std::sin(fx) * std::cos(fy)) + noise;
            const int g = static_cast<int>(128 + 80 * std::sin(fx + fy)) + noise;
            const int b = static_cast<int>(128 + 70 * std::cos(fx * 1.7 - fy)) + noise;
            rgb[i] = static_cast<Byte>(std::clamp(r, 0, 255));
            rgb[i + 1] = static_cast<Byte>(std::clamp(g, 0, 255));
            rgb[i + 2] = static_cast<Byte>(std::clamp(b, 0, 255));
        }
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (!Encode(rgb.data(), width, height, &out, &outSize)) {
        throw std::runtime_error("libjpeg could not encode the benchmark picture");
    }
    std::vector<Byte> result(out, out + outSize);
    std::free(out);
    return result;
}

// The folder the benchmarks work on, made once per run and removed at its end when generated.
class TBenchFolder {
public:
    TBenchFolder() {
        if (const char* dir = std::getenv("PIXMEND_BENCH_DIR"); dir != nullptr && *dir != 0) {
            fRoot = dir;
            for (const auto& e : fs::directory_iterator(fRoot)) {
                std::string ext = e.path().extension().string();
                for (char& c : ext) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                if (e.is_regular_file() && ext == ".JPG") {
                    fFiles.push_back(e.path());
                }
            }
        } else {
            std::string pattern = (fs::temp_directory_path() / "pixmend-bench-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                throw std::runtime_error("cannot make the benchmark folder");
            }
            fRoot = pattern;
            fGenerated = true;
            for (unsigned i = 0; i < 8; ++i) {
                const fs::path file = fRoot / ("IMG_" + std::to_string(1000 + i) + ".JPG");
                const std::vector<Byte> bytes = MakeCameraJpeg(3008, 2000, i + 1);
                std::ofstream(file, std::ios::binary)
                    .write(reinterpret_cast<const char*>(bytes.data()),
                           static_cast<std::streamsize>(bytes.size()));
                fFiles.push_back(file);
            }
        }
        for (const auto& f : fFiles) {
            fBytes += static_cast<std::int64_t>(fs::file_size(f));
        }
    }
    ~TBenchFolder() {
        if (fGenerated) {
            std::error_code ec;
            fs::remove_all(fRoot, ec);
        }
    }
    TBenchFolder(const TBenchFolder&) = delete;
    TBenchFolder& operator=(const TBenchFolder&) = delete;

    [[nodiscard]] const fs::path& Root() const { return fRoot; }
    [[nodiscard]] const std::vector<fs::path>& Files() const { return fFiles; }
    [[nodiscard]] std::int64_t Bytes() const { return fBytes; }

private:
    fs::path fRoot;
    std::vector<fs::path> fFiles;
    std::int64_t fBytes = 0;
    bool fGenerated = false;
};

const TBenchFolder& Folder() {
    static const TBenchFolder folder;
    return folder;
}

std::vector<Byte> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Report(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    state.SetBytesProcessed(state.iterations() * folder.Bytes());
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(folder.Files().size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The whole scan: walk, whole-file reads, parse, repair loop, embedded images, records.
void BM_BulkScan(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    pixmend::TBulkRecover scanner;
    scanner.SetValidFileExt({"JPG"});
    scanner.SetMaxScanFileSize(std::int64_t{9999} * 1024 * 1024);
    for (auto _ : state) {
        Integer withImage = 0;
        const Integer result = scanner.BulkScan(
            folder.Root().string(), false, 0, 0,
            [&withImage](Integer num, const pixmend::TBulkImageInfo& info, Integer& /*stop*/) {
                if (num > 0 && info.MainImage != nullptr) {
                    ++withImage;
                }
            });
        if (result != 0 || withImage != static_cast<Integer>(folder.Files().size())) {
            state.SkipWithError("the scan did not return one main image per file");
            break;
        }
        benchmark::DoNotOptimize(withImage);
    }
    Report(state);
}

// Reference: libjpeg-turbo reading each file and decoding it to RGB pixels.
void BM_LibjpegDecodeRgb(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    std::vector<Byte> row(std::size_t{3} * 65536);
    for (auto _ : state) {
        for (const auto& file : folder.Files()) {
            const std::vector<Byte> bytes = ReadAll(file);
            if (!DecodeRgb(bytes.data(), bytes.size(), row.data(), row.size())) {
                state.SkipWithError("libjpeg could not decode a file");
                return;
            }
            benchmark::DoNotOptimize(row.data());
        }
    }
    Report(state);
}

// Reference: libjpeg-turbo reading each file and entropy-decoding it (coefficients only), the
// work closest to the scanner's block-counting decoder.
void BM_LibjpegEntropyDecode(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    for (auto _ : state) {
        for (const auto& file : folder.Files()) {
            const std::vector<Byte> bytes = ReadAll(file);
            if (!EntropyDecode(bytes.data(), bytes.size())) {
                state.SkipWithError("libjpeg could not decode a file");
                return;
            }
        }
    }
    Report(state);
}

BENCHMARK(BM_BulkScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegDecodeRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegEntropyDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
