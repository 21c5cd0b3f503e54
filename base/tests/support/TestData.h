// Locating the shared real sample files; tests skip when they are absent.
#pragma once

#include "base/Types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend::test {

// The sample folder root, or an empty path when it is absent.
std::filesystem::path TestDataDir();
// Every regular file below sub (relative to the sample root) whose extension matches one of
// exts (case-insensitive, with the dot, e.g. ".jpg"), sorted by path.
std::vector<std::filesystem::path> TestDataFiles(const std::string& sub,
                                                 const std::vector<std::string>& exts);
std::vector<Byte> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<Byte>& bytes);

// The rows a real-file or differential table runs: all of them, or in the sanitizer build
// (PIXMEND_SANITIZED, many times slower; the plain build runs every row) every step-th row from
// the first, which keeps rows from each part of a sorted list.
template <class T>
std::vector<T> SanitizerSubset(std::vector<T> rows, [[maybe_unused]] std::size_t step) {
#ifdef PIXMEND_SANITIZED
    std::vector<T> kept;
    for (std::size_t i = 0; i < rows.size(); i += step) {
        kept.push_back(std::move(rows[i]));
    }
    return kept;
#else
    return rows;
#endif
}

} // namespace pixmend::test

#define PIXMEND_REQUIRE_TESTDATA()                                                                 \
    do {                                                                                           \
        if (::pixmend::test::TestDataDir().empty()) {                                              \
            GTEST_SKIP() << "sample files are absent";                                             \
        }                                                                                          \
    } while (false)
