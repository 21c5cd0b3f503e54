// Sample file lookup and whole-file helpers for tests.
#include "base/tests/support/TestData.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pixmend::test {

// Finds sample files below a folder fixed at compile time and reads or writes whole files for
// tests. Absent samples are not an error: TestDataDir gives an empty path and TestDataFiles an
// empty list, so callers can skip. The byte helpers throw instead when a file cannot be opened.
std::filesystem::path TestDataDir() {
    const std::filesystem::path dir(PIXMEND_TESTDATA_DIR);
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path{};
}

std::vector<std::filesystem::path> TestDataFiles(const std::string& sub,
                                                 const std::vector<std::string>& exts) {
    std::vector<std::filesystem::path> out;
    const auto root = TestDataDir();
    if (root.empty() || !std::filesystem::is_directory(root / sub)) {
        return out;
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(root / sub)) {
        if (!e.is_regular_file()) {
            continue;
        }
        std::string ext = e.path().extension().string();
        // Only the file's extension is lowered, so "A.JPG" matches an entry ".jpg"; the entries
        // themselves have to be in lower case.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (std::find(exts.begin(), exts.end(), ext) != exts.end()) {
            out.push_back(e.path());
        }
    }
    // Directory iteration has no specified order; sorting keeps test rows, and the subset
    // SanitizerSubset picks from them, the same between runs.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Byte> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // Stream buffer iterators take the raw characters, whitespace included, which formatted
    // reading would skip.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<Byte>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace pixmend::test
