// The scan bit reader moved by whole-word loads where no FF byte is near, and table-driven
// block decoding on it.
#pragma once

#include "jpeg/HuffLookup.h"
#include "jpeg/Pixmend.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pixmend {

// Holds the exact reader's state. Where the bytes from Position - 3 to Position + 8 hold no FF
// and lie inside the buffer, the exact reader takes the bits of the buffer as they stand
// (GetBits(a) then GetBits(b) appends the next a + b bits), so one 8-byte load does both
// steps; everywhere else every step is the exact reader's own GetBits, so each of its quirks
// stays (the byte after any FF skipped, FF past the end, the short tail).
struct TPixmend::TFastBitReader {
    TBitReader Exact;
    Int64 ClearFrom = 0; // no FF byte in [ClearFrom, ClearTo), and ClearTo <= size
    Int64 ClearTo = 0;

    explicit TFastBitReader(std::span<const Byte> buf) : Exact{buf} {}

    void InitBitReader(Int64 pos) {
        Exact.InitBitReader(pos);
        Refresh();
    }

    [[nodiscard]] Int64 Position() const { return Exact.Position; }
    [[nodiscard]] Word Window() const { return Exact.Window; }

    // True when no FF lies in [Position - 3, Position + 9) and all of it is in the buffer: no
    // restart marker or end of image stands behind the reader and its next steps load raw bits.
    [[nodiscard]] bool Clear() const {
        return Exact.Position - 3 >= ClearFrom && Exact.Position + 9 <= ClearTo;
    }

    // GetBits(a), then GetBits(b), the values dropped; a and b at most 16.
    void Skip(Cardinal a, Cardinal b) {
        if (Clear()) [[likely]] {
            Raw(a + b);
        } else {
            Exact.GetBits(static_cast<Integer>(a));
            Exact.GetBits(static_cast<Integer>(b));
            Follow();
        }
    }

    // The exact reader's GetBits(n).
    Word GetBits(Integer n) {
        if (n > 0 && n <= 16 && Clear()) [[likely]] {
            const auto result = static_cast<Word>(Exact.Window >> (16 - n));
            Raw(static_cast<Cardinal>(n));
            return result;
        }
        const Word result = Exact.GetBits(n);
        Follow();
        return result;
    }

private:
    // Appends the next n (1 to 32) bits of the buffer as they stand.
    void Raw(Cardinal n) {
        std::uint64_t v = 0;
        std::memcpy(&v, Exact.Buf.data() + Exact.Position, sizeof v);
        if constexpr (std::endian::native == std::endian::little) {
            v = __builtin_bswap64(v);
        }
        const auto offset = static_cast<Cardinal>(Exact.BitOffset);
        const std::uint64_t bits = (v << offset) >> (64 - n);
        Exact.Window = static_cast<Word>(((std::uint64_t{Exact.Window} << n) | bits) & 0xFFFFu);
        const Cardinal end = offset + n;
        Exact.Position += end >> 3;
        Exact.BitOffset = static_cast<Integer>(end & 7);
    }

    // After exact steps: a new clear range once the reader has passed the FF that ended the
    // last one, or moved back before it.
    void Follow() {
        const Int64 from = Exact.Position - 3;
        if (from > ClearTo || (from < ClearFrom && from >= 0)) {
            Refresh();
        }
    }

    void Refresh() {
        const auto size = static_cast<Int64>(Exact.Buf.size());
        const Int64 from = std::clamp<Int64>(Exact.Position - 3, 0, size);
        ClearFrom = from;
        const void* ff = from < size ? std::memchr(Exact.Buf.data() + from, 0xFF,
                                                   static_cast<std::size_t>(size - from))
                                     : nullptr;
        ClearTo = ff == nullptr ? size : static_cast<const Byte*>(ff) - Exact.Buf.data();
    }
};

// One block's codes and magnitude bits read with the window lookups; the same steps as
// DecodeBlock.
inline TPixmend::TBlockResult TPixmend::DecodeBlockFast(TFastBitReader& reader,
                                                        const THuffLookup& dc,
                                                        const THuffLookup& ac) {
    const THuffLookup::TSlot& d = dc.Find(reader.Window());
    if (d.CodeLen == 0) {
        return TBlockResult::DCNotFound;
    }
    reader.Skip(d.CodeLen, d.Extra);
    Integer k = 1;
    while (k <= 63) {
        const THuffLookup::TSlot& e = ac.Find(reader.Window());
        if (e.CodeLen == 0) {
            return TBlockResult::ACNotFound;
        }
        reader.Skip(e.CodeLen, e.Extra);
        if (e.Advance == 0) {
            break;
        }
        k += e.Advance;
    }
    return TBlockResult::Ok;
}

} // namespace pixmend
