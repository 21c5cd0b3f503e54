// Replays fuzz inputs (files, or every file in the folders given) through a fuzz target.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// The fuzz target linked with this main defines it; C linkage keeps the symbol name unmangled so
// that the two match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
// Hands the file's bytes to the target in one call, with size 0 for an empty file. The target's
// result is ignored, so a failing input shows only when it ends the process; the 1 feeds main's
// count.
int RunOne(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    LLVMFuzzerTestOneInput(data, bytes.size());
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        // A path that is neither a folder nor a regular file is skipped and not counted.
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    count += RunOne(entry.path());
                }
            }
        } else if (std::filesystem::is_regular_file(arg)) {
            count += RunOne(arg);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
