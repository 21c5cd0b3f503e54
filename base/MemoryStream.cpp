// Memory stream operations.
#include "base/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace pixmend {

// Moves bytes in and out of one vector through a single cursor. The methods that move the cursor
// or change the length leave fPosition within 0 .. Size, and the pointer arithmetic in Write and
// Read depends on that.
void TMemoryStream::Seek(Int64 pos) {
    fPosition = std::clamp<Int64>(pos, 0, Size());
}

void TMemoryStream::Write(std::span<const Byte> bytes) {
    const auto end = static_cast<std::size_t>(fPosition) + bytes.size();
    if (end > fBytes.size()) {
        fBytes.resize(end);
    }
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) {
        std::memcpy(fBytes.data() + fPosition, bytes.data(), bytes.size());
    }
    fPosition = static_cast<Int64>(end);
}

std::size_t TMemoryStream::Read(std::span<Byte> dest) {
    const auto avail = static_cast<std::size_t>(Size() - fPosition);
    const auto n = std::min(avail, dest.size());
    if (n > 0) {
        std::memcpy(dest.data(), fBytes.data() + fPosition, n);
    }
    fPosition += static_cast<Int64>(n);
    return n;
}

void TMemoryStream::SetSize(Int64 size) {
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge count.
    fBytes.resize(static_cast<std::size_t>(std::max<Int64>(size, 0)));
    fPosition = std::min(fPosition, Size());
}

void TMemoryStream::Clear() {
    fBytes.clear();
    fPosition = 0;
}

bool TMemoryStream::SaveToFile(const std::string& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(reinterpret_cast<const char*>(fBytes.data()), static_cast<std::streamsize>(Size()));
    // Closing flushes what is still buffered, so a write error that shows up only now is part of
    // the result below.
    out.close();
    return static_cast<bool>(out);
}

} // namespace pixmend
