// Turns an xxd hex dump (with "*" lines for skipped zero runs) into a sparse volume image file.
#include "drive/tests/support/XxdImage.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pixmend::test {
namespace {

// Parses a hex dump line by line into runs of non-zero data and writes them back out, flat or
// sparse. DecodeXxdSparse does the parsing for ReadXxdFile too; what lies between the runs is
// implied zero, and Size alone records how far the image reaches.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

TXxdImage DecodeXxdSparse(const std::string& text) {
    TXxdImage image;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // "*" stands for repeated zero lines; the next address says where the dump goes on.
        if (line.empty() || line[0] == '*') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            throw std::runtime_error("xxd line without address: " + line);
        }
        const Int64 offset = std::stoll(line.substr(0, colon), nullptr, 16);
        // The hex field runs from after ": " up to the two blanks before the text column.
        const auto textStart = line.find("  ", colon + 2);
        // In "00000010: 4142 4300  ABC." this takes "4142 4300". Without a text column the field
        // runs to the end of the line.
        const std::string hex = line.substr(
            colon + 2, textStart == std::string::npos ? std::string::npos : textStart - colon - 2);
        std::vector<Byte> bytes;
        // Holds the first digit of a pair, or -1 between pairs, so blanks may stand anywhere
        // between digits.
        int high = -1;
        for (const char c : hex) {
            const int d = HexDigit(c);
            if (d < 0) {
                continue;
            }
            if (high < 0) {
                high = d;
            } else {
                bytes.push_back(static_cast<Byte>(high * 16 + d));
                high = -1;
            }
        }
        // Comes before the zero test, because a last line of zeros adds no run but still sets the
        // image's end.
        image.Size = std::max(image.Size, offset + static_cast<Int64>(bytes.size()));
        if (std::all_of(bytes.begin(), bytes.end(), [](Byte b) { return b == 0; })) {
            continue;
        }
        if (!image.Runs.empty()) {
            auto& last = image.Runs.back();
            // A run at 0x200 with 16 bytes takes in a line at 0x210; a gap starts a new run.
            if (last.Offset + static_cast<Int64>(last.Bytes.size()) == offset) {
                last.Bytes.insert(last.Bytes.end(), bytes.begin(), bytes.end());
                continue;
            }
        }
        image.Runs.push_back({offset, std::move(bytes)});
    }
    return image;
}

TXxdImage ReadXxdFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return DecodeXxdSparse(text.str());
}

// Runs fit without a check, since Size is at least the end of every parsed line.
std::vector<Byte> TXxdImage::Flat() const {
    std::vector<Byte> bytes(static_cast<std::size_t>(Size), 0);
    for (const auto& run : Runs) {
        std::copy(run.Bytes.begin(), run.Bytes.end(), bytes.begin() + run.Offset);
    }
    return bytes;
}

void TXxdImage::SaveSparse(const std::filesystem::path& file) const {
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const auto& run : Runs) {
            // Seeking past the end leaves a hole where the file system supports it.
            out.seekp(run.Offset);
            out.write(reinterpret_cast<const char*>(run.Bytes.data()),
                      static_cast<std::streamsize>(run.Bytes.size()));
        }
        if (!out) {
            throw std::runtime_error("cannot write image " + file.string());
        }
    }
    // The stream is closed by now, so its buffered bytes cannot land after the resize. This adds
    // the zeros behind the last run, or all of them when there are no runs.
    std::filesystem::resize_file(file, static_cast<std::uintmax_t>(Size));
}

} // namespace pixmend::test
