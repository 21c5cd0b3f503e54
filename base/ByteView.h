// Checked read-only view over file bytes: every read is bounds-tested.
#pragma once

#include "base/Errors.h"
#include "base/Types.h"

#include <cstddef>
#include <span>
#include <string>

namespace pixmend {

class TByteView {
public:
    TByteView() = default;
    TByteView(std::span<const Byte> bytes) : fBytes(bytes) {}
    TByteView(const std::vector<Byte>& bytes) : fBytes(bytes) {}

    [[nodiscard]] Int64 Size() const { return static_cast<Int64>(fBytes.size()); }
    [[nodiscard]] bool Empty() const { return fBytes.empty(); }
    [[nodiscard]] std::span<const Byte> Span() const { return fBytes; }
    [[nodiscard]] const Byte* Data() const { return fBytes.data(); }

    // True when n bytes starting at pos lie inside the view; overflow-proof, false for pos < 0.
    [[nodiscard]] bool Has(Int64 pos, Int64 n = 1) const {
        return pos >= 0 && n >= 0 && pos <= Size() && n <= Size() - pos;
    }

    // The byte at pos; throws ERangeError outside the view. Always inlined: it is the per-byte
    // read of the parsers' loops.
    [[nodiscard, gnu::always_inline]] Byte At(Int64 pos) const {
        Check(pos, 1);
        return fBytes[static_cast<std::size_t>(pos)];
    }

    // The byte at pos, or fallback outside the view (before its start as well as past its end).
    [[nodiscard]] Byte AtOr(Int64 pos, Byte fallback) const {
        return Has(pos, 1) ? fBytes[static_cast<std::size_t>(pos)] : fallback;
    }

    // Named defaults used by the decoders: past the end reads FF, before the start reads 00.
    [[nodiscard]] Byte AtOrFF(Int64 pos) const {
        if (pos < 0) {
            return 0x00;
        }
        return AtOr(pos, 0xFF);
    }

    [[nodiscard]] Word U16BE(Int64 pos) const {
        Check(pos, 2);
        const auto p = static_cast<std::size_t>(pos);
        return static_cast<Word>((fBytes[p] << 8) | fBytes[p + 1]);
    }

    [[nodiscard]] Cardinal U32BE(Int64 pos) const {
        Check(pos, 4);
        const auto p = static_cast<std::size_t>(pos);
        return (Cardinal{fBytes[p]} << 24) | (Cardinal{fBytes[p + 1]} << 16) |
               (Cardinal{fBytes[p + 2]} << 8) | Cardinal{fBytes[p + 3]};
    }

    [[nodiscard]] Word U16LE(Int64 pos) const {
        Check(pos, 2);
        const auto p = static_cast<std::size_t>(pos);
        return static_cast<Word>(fBytes[p] | (fBytes[p + 1] << 8));
    }

    [[nodiscard]] Cardinal U32LE(Int64 pos) const {
        Check(pos, 4);
        const auto p = static_cast<std::size_t>(pos);
        return Cardinal{fBytes[p]} | (Cardinal{fBytes[p + 1]} << 8) |
               (Cardinal{fBytes[p + 2]} << 16) | (Cardinal{fBytes[p + 3]} << 24);
    }

    // A sub-view of n bytes at pos; throws ERangeError when it does not fit.
    [[nodiscard]] TByteView Sub(Int64 pos, Int64 n) const {
        Check(pos, n);
        return TByteView(
            fBytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n)));
    }

private:
    // The test inlines into every checked read; the message is built only on the cold path.
    [[gnu::always_inline]] void Check(Int64 pos, Int64 n) const {
        if (!Has(pos, n)) [[unlikely]] {
            ThrowOutside(pos, n, Size());
        }
    }

    [[noreturn, gnu::cold, gnu::noinline]] static void ThrowOutside(Int64 pos, Int64 n,
                                                                    Int64 size) {
        throw ERangeError("read of " + std::to_string(n) + " bytes at " + std::to_string(pos) +
                          " outside " + std::to_string(size) + " bytes");
    }

    std::span<const Byte> fBytes;
};

} // namespace pixmend
