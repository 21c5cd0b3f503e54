// Reads of free-space shredding's checks, counted at the raw-volume module up to the first write:
// volumes made by mkfs.fat and mtools, from a small FAT32 volume of one FAT to an 8 GiB one of
// thousands of equal files.
#include "drive/FATdrive.h"
#include "drive/ShredPattern.h"

#include "base/tests/support/TempTree.h"
#include "drive/tests/support/CheckVolumeBuilder.h"
#include "drive/tests/support/FatImageBuilder.h"
#include "drive/tests/support/FatTools.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pixmend;
namespace fs = std::filesystem;

struct TNamedFile {
    std::string Name;
    std::vector<Byte> Bytes;
};

// Copies the files into the volume's root with one mcopy call.
bool CopyAllToRoot(const fs::path& image, const std::vector<TNamedFile>& files) {
    test::TTempTree tree;
    std::vector<std::string> args = {"mcopy", "-o", "-i", image.string()};
    for (const TNamedFile& file : files) {
        args.push_back(tree.File(file.Name, file.Bytes).string());
    }
    args.emplace_back("::/");
    return test::RunTool(args) == 0;
}

std::string PhotoName(std::size_t i) {
    return "IMG_" + std::to_string(10000 + i).substr(1) + ".JPG";
}

// count synthetic photos of distinct sizes from firstSize on, each followed by trailing zero
// bytes.
std::vector<TNamedFile> Photos(std::size_t count, Cardinal firstSize, Cardinal trailing = 0) {
    std::vector<TNamedFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        auto bytes =
            test::MakeJpegBytes(firstSize + 7919 * static_cast<Cardinal>(i), static_cast<Byte>(i));
        bytes.resize(bytes.size() + trailing, 0);
        files.push_back({PhotoName(i), std::move(bytes)});
    }
    return files;
}

// A volume of mkfs.fat's options over kib KiB holding the files in its root.
std::function<bool(const fs::path&)> Volume(std::vector<std::string> options, Cardinal kib,
                                            std::function<std::vector<TNamedFile>()> files) {
    return [=](const fs::path& image) {
        return test::MakeFatVolume(image, options, kib) && CopyAllToRoot(image, files());
    };
}

// 1. Builds the volume once; each iteration mounts it with writes failing, as on a locked card.
// 2. Counts the read calls of ShredUnused, which end at its first write (result 3201) unless the
//    check refuses first (3202).
void CountShredCheckReads(benchmark::State& state,
                          const std::function<bool(const fs::path&)>& build, double files) {
    test::TScratchFolder folder;
    const fs::path image = folder.Root() / "volume.img";
    if (!build(image)) {
        state.SkipWithError("mkfs.fat and mtools are needed");
        return;
    }
    Int64 reads = 0;
    Integer result = 0;
    for (auto _ : state) {
        test::TCheckVolumeMount mount(image);
        mount.Disk().SetWriteProtected(true);
        const Int64 before = mount.Disk().ReadCount();
        result = mount.Drive().ShredUnused(ShredMethodZero, nullptr);
        reads = mount.Disk().ReadCount() - before;
        state.SetLabel(mount.Drive().ShredRefusal);
    }
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["reads_per_file"] = static_cast<double>(reads) / files;
    state.counters["result"] = result;
}

void BM_ShredCheckReadsFat32OneFat(benchmark::State& state) {
    CountShredCheckReads(
        state, Volume({"-F", "32", "-s", "1", "-f", "1"}, 73728, [] { return Photos(40, 300000); }),
        40);
}

// Copies of one 16,384-byte photo ending in FF D9 on an 8 GiB sparse volume of 4 KiB clusters:
// the data area moved by a multiple of one file reads every start where another file starts.
void BM_ShredCheckReadsEqualFiles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    CountShredCheckReads(state,
                         Volume({"-F", "32", "-s", "8", "-f", "1"}, 8u << 20,
                                [count] {
                                    std::vector<TNamedFile> files;
                                    const auto photo = test::MakeJpegBytes(16384, 1);
                                    for (std::size_t i = 0; i < count; ++i) {
                                        files.push_back({PhotoName(i), photo});
                                    }
                                    return files;
                                }),
                         static_cast<double>(count));
}

void BM_ShredCheckReadsFat16Clusters16KiB(benchmark::State& state) {
    CountShredCheckReads(
        state, Volume({"-F", "16", "-s", "32"}, 1u << 20, [] { return Photos(290, 200000); }), 290);
}

// Photos with 1,000 zero bytes behind their end marker: no size shows in the content.
void BM_ShredCheckReadsTrailingBytes(benchmark::State& state) {
    CountShredCheckReads(
        state, Volume({"-F", "16", "-s", "8"}, 262144, [] { return Photos(100, 150000, 1000); }),
        100);
}

BENCHMARK(BM_ShredCheckReadsFat32OneFat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShredCheckReadsEqualFiles)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShredCheckReadsFat16Clusters16KiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShredCheckReadsTrailingBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
