// Folder scans and the repair loop against libjpeg-turbo's full decode of the same files,
// measured in the same run and reported as ratios; the peak memory of a scan.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "bench/CameraPictures.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pixmend;
using bench::Seconds;
using bench::TClock;

// True when a DRI segment with a non-zero interval stands before the first scan header.
bool HasRestartInterval(const std::vector<Byte>& file) {
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos] == 0xFF) {
        const Byte code = file[pos + 1];
        const std::size_t length = (std::size_t{file[pos + 2]} << 8) | file[pos + 3];
        if (code == 0xDA) {
            return false;
        }
        if (code == 0xDD && pos + 6 <= file.size() && (file[pos + 4] | file[pos + 5]) != 0) {
            return true;
        }
        pos += 2 + length;
    }
    return false;
}

// A file of the run whose scan data is overwritten with zeros over a run of sectors in the
// middle, as a card with a bad run of sectors leaves it.
std::vector<Byte> WithZeroedSectors(std::vector<Byte> file, std::size_t sectors) {
    const std::size_t at = (file.size() / 2) / 512 * 512 + 512;
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), sectors * 512, Byte{0});
    return file;
}

// The folders of the run, made at first use: generated 12 and 24 Mpixel camera-like files
// without and with restart intervals, the camera JPEGs of the sample files (linked, not
// copied) split by restart interval, and a folder with the 24 Mpixel file with a zeroed run
// of sectors for the memory measurement.
class TBenchFolders {
public:
    enum TKind { GeneratedPlain, GeneratedRestarts, CameraPlain, CameraRestarts, Damaged, Count };

    const test::TTempTree& Tree() const { return fTree; }
    fs::path Folder(TKind kind) const { return fTree.Root() / kNames[kind]; }
    const std::vector<fs::path>& Files(TKind kind) const { return fFiles[kind]; }
    static const char* Name(TKind kind) { return kNames[kind]; }

    static TBenchFolders& Get() {
        static TBenchFolders folders;
        return folders;
    }

private:
    static constexpr const char* kNames[Count] = {"GeneratedPlain", "GeneratedRestarts",
                                                  "CameraPlain", "CameraRestarts", "Damaged"};

    TBenchFolders() {
        Add(GeneratedPlain, "IMG_0012.JPG", bench::CameraJpeg(4000, 3000, 0, 11));
        Add(GeneratedPlain, "IMG_0024.JPG", bench::CameraJpeg(6000, 4000, 0, 12));
        Add(GeneratedRestarts, "IMG_0012.JPG", bench::CameraJpeg(4000, 3000, 4, 13));
        Add(GeneratedRestarts, "IMG_0024.JPG", bench::CameraJpeg(6000, 4000, 4, 14));
        Add(Damaged, "IMG_0024.JPG", WithZeroedSectors(bench::CameraJpeg(6000, 4000, 0, 12), 8));
        for (const auto& path : test::TestDataFiles("digicam", {".jpg"})) {
            const TKind kind =
                HasRestartInterval(test::ReadFileBytes(path)) ? CameraRestarts : CameraPlain;
            const std::string name = std::to_string(fFiles[kind].size()) + ".JPG";
            fFiles[kind].push_back(fTree.Symlink(std::string(kNames[kind]) + "/" + name, path));
        }
    }

    void Add(TKind kind, const std::string& name, const std::vector<Byte>& bytes) {
        fFiles[kind].push_back(fTree.File(std::string(kNames[kind]) + "/" + name, bytes));
    }

    test::TTempTree fTree;
    std::vector<fs::path> fFiles[Count];
};

// A small camera-like JPEG file: its header up to the end of the scan header, and the rest.
struct TSmallJpeg {
    std::vector<Byte> Header;
    std::vector<Byte> Scan; // the entropy-coded data and the end marker
};

TSmallJpeg SmallJpeg() {
    const std::vector<Byte> file = bench::CameraJpeg(160, 120, 0, 21);
    std::size_t pos = 2;
    while (pos + 4 <= file.size() && file[pos + 1] != 0xDA) {
        pos += 2 + ((std::size_t{file[pos + 2]} << 8) | file[pos + 3]);
    }
    pos += 2 + ((std::size_t{file[pos + 2]} << 8) | file[pos + 3]);
    return {{file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pos)},
            {file.begin() + static_cast<std::ptrdiff_t>(pos), file.end()}};
}

// Bytes that hold no FF, so no marker: filler for the crafted files.
void AppendFiller(std::vector<Byte>& out, std::size_t count, unsigned seed) {
    unsigned state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        out.push_back(static_cast<Byte>((state >> 24) % 0xFF));
    }
}

// A crafted 30 MiB file: eight complete JPEG headers, each followed by filler, that all share
// one end marker about 15 MiB in, then filler to the end. Each header pairs with that end, so
// the embedded-image search keeps eight images of about 15 MiB each.
std::vector<Byte> HeadersSharingOneEnd() {
    constexpr std::size_t kSize = std::size_t{30} << 20;
    const std::vector<Byte> header = SmallJpeg().Header;
    std::vector<Byte> out;
    out.reserve(kSize);
    for (unsigned i = 0; i < 8; ++i) {
        out.insert(out.end(), header.begin(), header.end());
        AppendFiller(out, 4096, i + 1);
    }
    AppendFiller(out, kSize / 2 - (std::size_t{1} << 16) - out.size(), 9);
    out.push_back(0xFF);
    out.push_back(0xD9);
    AppendFiller(out, kSize - out.size(), 10);
    return out;
}

// A crafted 30 MiB file of copies of a small JPEG file with an Exif segment, each without its
// end marker and starting on a 512-byte boundary, so that each Exif start runs to the next.
std::vector<Byte> CopiesWithoutEnd() {
    constexpr std::size_t kSize = std::size_t{30} << 20;
    const TSmallJpeg jpeg = SmallJpeg();
    const std::vector<Byte> exif = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f',
                                    0x00, 0x00, 'M',  'M',  0x00, 0x2A, 0,   0,   0,   8};
    std::vector<Byte> out;
    out.reserve(kSize);
    while (out.size() + exif.size() + jpeg.Header.size() + jpeg.Scan.size() + 512 <= kSize) {
        out.insert(out.end(), exif.begin(), exif.end());
        out.insert(out.end(), jpeg.Header.begin() + 2, jpeg.Header.end());
        out.insert(out.end(), jpeg.Scan.begin(), jpeg.Scan.end() - 2);
        AppendFiller(out, (512 - out.size() % 512) % 512, static_cast<unsigned>(out.size()));
    }
    return out;
}

// Runs BulkScan over the folder; false unless every file gave a main image.
bool ScanFolder(const fs::path& folder, std::size_t files) {
    TBulkRecover scanner;
    scanner.SetValidFileExt({"JPG"});
    scanner.SetMaxScanFileSize(Int64{9999} * 1024 * 1024);
    std::size_t withImage = 0;
    const Integer result =
        scanner.BulkScan(folder.string(), false, 0, 0,
                         [&withImage](Integer num, const TBulkImageInfo& info, Integer& /*stop*/) {
                             if (num > 0 && info.MainImage != nullptr) {
                                 ++withImage;
                             }
                         });
    return result == 0 && withImage == files;
}

// Per iteration: BulkScan of the folder (the time reported), then libjpeg-turbo reading and
// fully decoding each of its files; the counter "ratio" is their quotient over all iterations.
void BM_BulkScanVsLibjpeg(benchmark::State& state, TBenchFolders::TKind kind) {
    const TBenchFolders& folders = TBenchFolders::Get();
    const auto& files = folders.Files(kind);
    if (files.empty()) {
        state.SkipWithError("no files (sample files absent?)");
        return;
    }
    std::vector<Byte> row(std::size_t{3} * 65536);
    bench::TVersusLibjpeg versus;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        const bool scanned = ScanFolder(folders.Folder(kind), files.size());
        const auto t1 = TClock::now();
        for (const auto& file : files) {
            // Read as the scanner reads a file.
            TFileBuffer buffer;
            TBulkRecoverProbe::ReadWholeFile(file.string(), buffer);
            const std::span<const Byte> bytes = buffer.Bytes();
            if (!bench::DecodeRgbOnce(bytes.data(), bytes.size(), row.data())) {
                state.SkipWithError("libjpeg could not decode a file");
                return;
            }
        }
        const auto t2 = TClock::now();
        if (!scanned) {
            state.SkipWithError("the scan did not give one main image per file");
            return;
        }
        versus.Add(state, Seconds(t0, t1), Seconds(t1, t2));
    }
    versus.Report(state);
    state.counters["files"] = static_cast<double>(files.size());
}

// Per iteration: the scanner's work on the 24 Mpixel file with a zeroed run of sectors (the
// marker walk, then the repair loop: detection, the cut, the realignment with its re-encoded
// scan and the final compile; the time reported), then one libjpeg-turbo full decode of the
// same bytes.
void BM_AutoFixVsLibjpeg(benchmark::State& state) {
    const TBenchFolders& folders = TBenchFolders::Get();
    const std::vector<Byte> file =
        test::ReadFileBytes(folders.Files(TBenchFolders::Damaged).front());
    std::vector<Byte> row(std::size_t{3} * 65536);
    bench::TVersusLibjpeg versus;
    for (auto _ : state) {
        const auto t0 = TClock::now();
        TBulkRecover scanner;
        TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
        engine.Init();
        Integer offset = 0;
        const Integer walked = engine.ScanJPEG(file, TPoint{0, 0}, offset);
        TPoint from = NoPoint;
        TPoint to = NoPoint;
        const TMemoryStreamPtr image = TBulkRecoverProbe::AutoFix(scanner, file, from, to);
        const auto t1 = TClock::now();
        const bool decoded = bench::DecodeRgbOnce(file.data(), file.size(), row.data());
        const auto t2 = TClock::now();
        if (walked != rcOK || image == nullptr || from == NoPoint || !decoded) {
            state.SkipWithError("the file was not cut and realigned");
            return;
        }
        versus.Add(state, Seconds(t0, t1), Seconds(t1, t2));
    }
    versus.Report(state);
}

// The peak resident memory in MiB of one scan done by a child process (its maximum resident set
// size, which starts from this process's size at the fork); negative when the scan failed.
template <class TScan> double ChildPeakMiB(const TScan& scan) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(scan() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return -1;
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peak memory of one BulkScan, measured in a child process: of the folder with the damaged
// 24 Mpixel file and the generated files, or of a crafted 30 MiB file (eight headers sharing one
// end marker, or copies of a small file without end markers) under a name that the repair loop
// takes (.JPG) and one that only the embedded-image search reads (.CR2). The counters give the
// peak, the largest file and the bound of 6 x the largest file + 64 MiB.
enum TPeakCase { FolderOfCameraFiles, SharedEndAsJpg, SharedEndAsCr2, NoEndsAsJpg, NoEndsAsCr2 };

void BM_ScanPeakMemory(benchmark::State& state, TPeakCase peakCase) {
    const TBenchFolders& folders = TBenchFolders::Get();
    test::TTempTree tree;
    Int64 largest = 0;
    std::size_t count = 0;
    if (peakCase == FolderOfCameraFiles) {
        for (const auto kind : {TBenchFolders::Damaged, TBenchFolders::GeneratedPlain,
                                TBenchFolders::GeneratedRestarts}) {
            for (const auto& file : folders.Files(kind)) {
                tree.Symlink(std::string(TBenchFolders::Name(kind)) + file.filename().string(),
                             file);
                largest = std::max<Int64>(largest, static_cast<Int64>(fs::file_size(file)));
                ++count;
            }
        }
    } else {
        const bool sharedEnd = peakCase == SharedEndAsJpg || peakCase == SharedEndAsCr2;
        const bool jpg = peakCase == SharedEndAsJpg || peakCase == NoEndsAsJpg;
        const std::vector<Byte> file = sharedEnd ? HeadersSharingOneEnd() : CopiesWithoutEnd();
        tree.File(jpg ? "crafted.JPG" : "crafted.CR2", file);
        largest = static_cast<Int64>(file.size());
    }
    const fs::path root = tree.Root();
    double peak = 0;
    for (auto _ : state) {
        peak = ChildPeakMiB([&] {
            if (peakCase == FolderOfCameraFiles) {
                return ScanFolder(root, count);
            }
            TBulkRecover scanner;
            scanner.SetValidFileExt({"JPG", "CR2"});
            scanner.SetMaxScanFileSize(Int64{9999} * 1024 * 1024);
            return scanner.BulkScan(root.string(), false, 0, 0,
                                    [](Integer, const TBulkImageInfo&, Integer&) {}) == 0;
        });
        if (peak < 0) {
            state.SkipWithError("the scan failed");
            return;
        }
    }
    constexpr double kMiB = 1024.0 * 1024.0;
    state.counters["peak_MiB"] = peak;
    state.counters["largest_MiB"] = static_cast<double>(largest) / kMiB;
    state.counters["bound_MiB"] = 6.0 * static_cast<double>(largest) / kMiB + 64.0;
}

const bool kRegistered = [] {
    for (const auto kind : {TBenchFolders::GeneratedPlain, TBenchFolders::GeneratedRestarts,
                            TBenchFolders::CameraPlain, TBenchFolders::CameraRestarts}) {
        benchmark::RegisterBenchmark(
            (std::string("BM_BulkScanVsLibjpeg/") + TBenchFolders::Name(kind)).c_str(),
            BM_BulkScanVsLibjpeg, kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_AutoFixVsLibjpeg/Generated24MP_ZeroedSectors",
                                 BM_AutoFixVsLibjpeg)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const std::pair<TPeakCase, const char*> peakCases[] = {
        {FolderOfCameraFiles, "GeneratedFiles"},
        {SharedEndAsJpg, "HeadersSharingOneEnd_JPG"},
        {SharedEndAsCr2, "HeadersSharingOneEnd_CR2"},
        {NoEndsAsJpg, "CopiesWithoutEnd_JPG"},
        {NoEndsAsCr2, "CopiesWithoutEnd_CR2"}};
    for (const auto& [peakCase, name] : peakCases) {
        benchmark::RegisterBenchmark((std::string("BM_ScanPeakMemory/") + name).c_str(),
                                     BM_ScanPeakMemory, peakCase)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
