// Growable byte buffer with big-endian helpers, for building JPEG files and segments.
#pragma once

#include "base/Types.h"

#include <span>
#include <string_view>
#include <utility>

namespace pixmend {

class TByteWriter {
public:
    TByteWriter() = default;
    explicit TByteWriter(std::size_t reserve) { fBytes.reserve(reserve); }

    void Put(Byte b) { fBytes.push_back(b); }
    void PutU16BE(Word w) {
        fBytes.push_back(static_cast<Byte>(w >> 8));
        fBytes.push_back(static_cast<Byte>(w & 0xFF));
    }
    void PutBytes(std::span<const Byte> bytes) {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
    }
    void PutText(std::string_view text) {
        for (char c : text) {
            fBytes.push_back(static_cast<Byte>(c));
        }
    }
    void PutFill(Byte b, std::size_t count) { fBytes.insert(fBytes.end(), count, b); }

    [[nodiscard]] std::size_t Size() const { return fBytes.size(); }
    [[nodiscard]] const std::vector<Byte>& Bytes() const { return fBytes; }
    // Writes a big-endian word over two bytes already written (for back-patching lengths).
    void PatchU16BE(std::size_t pos, Word w) {
        fBytes.at(pos) = static_cast<Byte>(w >> 8);
        fBytes.at(pos + 1) = static_cast<Byte>(w & 0xFF);
    }
    [[nodiscard]] std::vector<Byte> Take() { return std::exchange(fBytes, {}); }

private:
    std::vector<Byte> fBytes;
};

} // namespace pixmend
