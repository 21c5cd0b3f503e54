// Turns an xxd hex dump (with "*" lines for skipped zero runs) into a sparse volume image file.
#pragma once

#include "base/Types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pixmend::test {

struct TXxdImage {
    struct TRun {
        Int64 Offset = 0;
        std::vector<Byte> Bytes;
    };
    std::vector<TRun> Runs; // the non-zero lines, merged where they touch
    Int64 Size = 0;         // the end of the last line

    // The whole image in memory (for small dumps only).
    [[nodiscard]] std::vector<Byte> Flat() const;
    // Writes the image as a sparse file: only the dumped lines take space.
    void SaveSparse(const std::filesystem::path& file) const;
};

// Parses the dump into its non-zero runs (a 1 GiB volume dump stays small); throws
// std::runtime_error on a malformed line.
TXxdImage DecodeXxdSparse(const std::string& text);
TXxdImage ReadXxdFile(const std::filesystem::path& file);

} // namespace pixmend::test
