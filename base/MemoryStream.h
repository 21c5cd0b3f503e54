// A growable byte stream in memory: every repaired image and embedded image travels in one.
#pragma once

#include "base/Types.h"

#include <memory>
#include <span>
#include <string>

namespace pixmend {

class TMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<Byte> bytes)
        : fBytes(std::move(bytes)), fPosition(static_cast<Int64>(fBytes.size())) {}

    [[nodiscard]] Int64 Size() const { return static_cast<Int64>(fBytes.size()); }
    [[nodiscard]] Int64 Position() const { return fPosition; }
    // Moves the position; it is clamped to 0 .. Size.
    void Seek(Int64 pos);
    // Writes at the position, growing the stream as needed; the position moves past the bytes.
    void Write(std::span<const Byte> bytes);
    // Reads up to dest.size() bytes from the position; returns how many were read.
    std::size_t Read(std::span<Byte> dest);
    void SetSize(Int64 size);
    void Clear();
    // Writes the whole stream to a file; false when the file cannot be written completely.
    [[nodiscard]] bool SaveToFile(const std::string& fileName) const;

    [[nodiscard]] std::span<const Byte> Bytes() const { return fBytes; }
    [[nodiscard]] std::vector<Byte>& Buffer() { return fBytes; }

private:
    std::vector<Byte> fBytes;
    Int64 fPosition = 0;
};

using TMemoryStreamPtr = std::unique_ptr<TMemoryStream>;

} // namespace pixmend
