// Folder scan speed: BulkScan over camera-size JPEG files next to libjpeg-turbo decoding them
// and `jpeginfo -c` checking them, in the same run. The folder is PIXMEND_BENCH_DIR when set
// (its JPG files), else eight generated 6 MP files (camera-like, quality 92, 4:2:2).
#include "bench/CameraPictures.h"
#include "jpeg/BulkRecover.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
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

// The folder the benchmarks work on, made once per run and removed at its end when generated.
class TBenchFolder {
public:
    // A non-empty PIXMEND_BENCH_DIR selects an existing folder, in which nothing is written;
    // otherwise eight pictures are made in a new temporary folder. The sizes are summed last, for
    // either source, so the throughput figures cover exactly the files listed.
    TBenchFolder() {
        if (const char* dir = std::getenv("PIXMEND_BENCH_DIR"); dir != nullptr && *dir != 0) {
            fRoot = dir;
            // Only the top level is listed. BM_BulkScan demands one main image for each file in
            // this list, so the list and the files the scan picks up have to agree.
            for (const auto& e : fs::directory_iterator(fRoot)) {
                std::string ext = e.path().extension().string();
                for (char& c : ext) {
                    // The cast to unsigned char is needed because toupper is undefined for
                    // negative values, which a plain char can hold.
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
            // The destructor deletes the folder only when this is set, so a folder named by the
            // environment variable is left alone.
            fGenerated = true;
            for (unsigned i = 0; i < 8; ++i) {
                const fs::path file = fRoot / ("IMG_" + std::to_string(1000 + i) + ".JPG");
                // The seed differs for each file, so the eight pictures differ too. At 3008 x 2000
                // each has 6,016,000 pixels; the 0 means no restart interval.
                const std::vector<Byte> bytes = pixmend::bench::CameraJpeg(3008, 2000, 0, i + 1);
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
    // Built on the first call, by whichever benchmark runs first, then shared by the others and
    // destroyed at program exit.
    static const TBenchFolder folder;
    return folder;
}

std::vector<Byte> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Report(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    // SetBytesProcessed wants the total over all iterations, hence the product. The counter below
    // takes the files of one iteration and its flag does the scaling: 8 files over 4 iterations in
    // 2 seconds give 16 files/s.
    state.SetBytesProcessed(state.iterations() * folder.Bytes());
    state.counters["files/s"] = benchmark::Counter(static_cast<double>(folder.Files().size()),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The whole scan: walk, whole-file reads, parse, repair loop, embedded images, records.
void BM_BulkScan(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    // One scanner serves all iterations, so its setup is not part of the measured time.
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
        // A scan that drops files would look fast, so the count is checked in every iteration.
        // SkipWithError only marks the run as failed; the break is what leaves the loop.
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
    // Three bytes for each of 65536 pixels. A JPEG line has at most 65535, so one buffer allocated
    // outside the timed loop fits any file.
    std::vector<Byte> row(std::size_t{3} * 65536);
    for (auto _ : state) {
        for (const auto& file : folder.Files()) {
            // Reading stays inside the timed loop because the scan it is compared with also reads
            // its files.
            const std::vector<Byte> bytes = ReadAll(file);
            if (!pixmend::bench::DecodeRgbOnce(bytes.data(), bytes.size(), row.data())) {
                state.SkipWithError("libjpeg could not decode a file");
                return;
            }
            benchmark::DoNotOptimize(row.data());
        }
    }
    Report(state);
}

// Reference: libjpeg-turbo reading each file and Huffman-decoding it with the coefficients
// discarded, the work closest to the scanner's block-counting decoder.
void BM_LibjpegEntropyDecode(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    std::vector<Byte> row(std::size_t{3} * 65536);
    for (auto _ : state) {
        for (const auto& file : folder.Files()) {
            const std::vector<Byte> bytes = ReadAll(file);
            // HuffmanDecodeOnce skips every line but the last, so row receives a single line of
            // pixels.
            if (!pixmend::bench::HuffmanDecodeOnce(bytes.data(), bytes.size(), row.data())) {
                state.SkipWithError("libjpeg could not decode a file");
                return;
            }
        }
    }
    Report(state);
}

// Reference: `jpeginfo -c` checking every file of the folder (one process for all of them, its
// output discarded); jpeginfo decodes each file in full.
void BM_JpeginfoCheck(benchmark::State& state) {
    const TBenchFolder& folder = Folder();
    std::vector<std::string> args = {"jpeginfo", "-c"};
    for (const auto& file : folder.Files()) {
        args.push_back(file.string());
    }
    // The pointers refer to the strings inside args, so they are collected only once args is
    // complete; a later push_back could move the strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    // The spawn call finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These redirections take effect in the child only, so the benchmark's own output still
    // appears. The same actions object serves each iteration and is destroyed after the loop.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        // The order of the tests matters: waitpid runs only if the spawn succeeded, and the exit
        // code is read only after a normal exit. Waiting in each iteration puts the whole run of
        // the child, its start included, into the measured time.
        if (posix_spawnp(&pid, "jpeginfo", &actions, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("jpeginfo -c failed (not installed, or it found a damaged file)");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    Report(state);
}

// Wall-clock time is used for all four so that they compare; the CPU time of this process would
// leave out the work jpeginfo does in its own process.
BENCHMARK(BM_BulkScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegDecodeRgb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibjpegEntropyDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpeginfoCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
