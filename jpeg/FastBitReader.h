// The scan bit reader with table-driven block decoding: the bits held in a 64-bit register
// wherever the exact reader's quirks cannot show, its own steps everywhere else.
#pragma once

#include "jpeg/HuffLookup.h"
#include "jpeg/Pixmend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pixmend {

// The running place of a block in its MCU and the MCUs completed, kept without a division per
// block.
struct TBlockPlace {
    Int64 Blocks = 0;
    Int64 Place = 0; // Blocks mod blocks per MCU
    Int64 MCUs = 0;  // Blocks div blocks per MCU

    void Next(Int64 perMCU) {
        ++Blocks;
        if (++Place == perMCU) {
            Place = 0;
            ++MCUs;
        }
    }
};

// Holds the exact reader's state and moves it as the exact reader would.
//
// Where no FF stands within two bytes of another FF (call such an FF tame), the exact reader
// reads the stream that the buffer gives once the byte after each FF is dropped, and its
// position is always that of the next byte to read, the dropped byte passed over: after the
// bytes 12 FF 00 34 are read up to the FF, Position is at 34. So from a position whose byte
// before is not FF, and while every byte the reader looks at (up to four past its position)
// lies before the first FF that is not tame and well inside the buffer, a block is decoded with
// that stream held in a register. Elsewhere every step is the exact reader's own GetBits, so
// each of its quirks stays (the byte after any FF skipped, FF past the end, the short tail,
// FF FF runs).
struct TPixmend::TFastBitReader {
    TBitReader Exact;

    explicit TFastBitReader(std::span<const Byte> buf) : Exact{buf} {}

    void InitBitReader(Int64 pos) { Exact.InitBitReader(pos); }
    [[nodiscard]] Int64 Position() const { return Exact.Position; }
    [[nodiscard]] Word Window() const { return Exact.Window; }
    // The exact reader's GetBits(n).
    Word GetBits(Integer n) { return Exact.GetBits(n); }
    // Moves past the restart marker behind the reader (FindRestartMarker), if one stands there.
    void SkipRestartMarker() {
        const Int64 marker = FindRestartMarker(Exact);
        if (marker >= 0) {
            Exact.InitBitReader(marker + 2);
        }
    }

    // True when none of the three bytes behind the position is FF and the end of the buffer
    // is ahead: no restart marker or end of image stands behind the reader and it is not at
    // the end.
    [[nodiscard]] bool PlainBlockStart() const {
        const Int64 p = Exact.Position;
        if (p < 3 || p + kTail > static_cast<Int64>(Exact.Buf.size())) {
            return false;
        }
        const Byte* d = Exact.Buf.data() + p;
        return d[-3] != 0xFF && d[-2] != 0xFF && d[-1] != 0xFF;
    }

    // One block's codes and magnitude bits: the same steps as DecodeBlock with the window
    // lookups of the block's code tables.
    TBlockResult DecodeBlock(const THuffLookup& dc, const THuffLookup& ac) {
        return Decode<false>(dc, ac, nullptr);
    }
    // The same, recording the codes as ReadBlockCodes does (the same record, also of a block
    // that fails).
    TBlockResult ReadBlockCodes(const THuffLookup& dc, const THuffLookup& ac, TBlockCodes& codes) {
        return Decode<true>(dc, ac, &codes);
    }

private:
    // Bytes kept clear of the buffer's end, where bytes past it read as FF.
    static constexpr Int64 kTail = 16;
    // The register form starts a code only while this many bytes lie between the next byte to
    // load and the first FF that is not tame: a code takes at most 31 bits, and a load looks up
    // to four bytes past the position.
    static constexpr Int64 kMargin = 12;

    // The end of the bytes known to hold only tame FFs, in a stretch that starts at or before
    // from: at least need, unless an FF that is not tame, or the end of the buffer less kTail,
    // comes first. The stretch is searched as far as asked only and kept between calls, so a
    // call that decodes a few blocks searches a few hundred bytes.
    Int64 TameUpTo(Int64 from, Int64 need);
    template <bool Record>
    TBlockResult Decode(const THuffLookup& dc, const THuffLookup& ac, TBlockCodes* codes);
    // The rest of a block with the exact reader's steps: from its DC code unless dcDone, then
    // the AC codes from coefficient k.
    template <bool Record>
    TBlockResult FinishExact(bool dcDone, Integer k, const THuffLookup& dc, const THuffLookup& ac,
                             TBlockCodes* codes);

    Int64 fTameFrom = 0;
    Int64 fTameTo = 0;
    bool fTameFinal = false; // fTameTo is an FF that is not tame, or the end less kTail
};

inline Int64 TPixmend::TFastBitReader::TameUpTo(Int64 from, Int64 need) {
    // Searched a chunk at a time.
    constexpr Int64 kChunk = 256;
    if (from < fTameFrom || from > fTameTo) {
        fTameFrom = fTameTo = std::max<Int64>(from, 0);
        fTameFinal = false;
    }
    const Byte* const data = Exact.Buf.data();
    const Int64 end = static_cast<Int64>(Exact.Buf.size()) - kTail;
    while (!fTameFinal && fTameTo < need) {
        if (fTameTo >= end) {
            fTameFinal = true;
            break;
        }
        const Int64 stop = std::min(fTameTo + kChunk, end);
        Int64 p = fTameTo;
        while (p < stop) {
            const void* ff = std::memchr(data + p, 0xFF, static_cast<std::size_t>(stop - p));
            if (ff == nullptr) {
                break;
            }
            p = static_cast<const Byte*>(ff) - data;
            if (data[p + 1] == 0xFF || data[p + 2] == 0xFF) {
                fTameTo = p;
                fTameFinal = true;
                return p;
            }
            p += 3;
        }
        // A tame FF near stop may have been passed by up to 2 bytes; those were checked.
        fTameTo = std::max(stop, p);
    }
    return fTameTo;
}

template <bool Record>
TPixmend::TBlockResult
TPixmend::TFastBitReader::FinishExact(bool dcDone, Integer k, const THuffLookup& dc,
                                      const THuffLookup& ac, TBlockCodes* codes) {
    if (!dcDone) {
        const THuffLookup::TSlot& d = dc.Find(Exact.Window);
        if (d.CodeLen == 0) {
            if constexpr (Record) {
                codes->DCEntry = -1;
            }
            return TBlockResult::DCNotFound;
        }
        Exact.GetBits(d.CodeLen);
        const Word bits = Exact.GetBits(d.Extra());
        if constexpr (Record) {
            codes->DCEntry = d.Entry;
            codes->DCBits = bits;
            codes->Bits = d.Total;
        }
    }
    while (k <= 63) {
        const THuffLookup::TSlot& e = ac.Find(Exact.Window);
        if (e.CodeLen == 0) {
            return TBlockResult::ACNotFound;
        }
        Exact.GetBits(e.CodeLen);
        const Word bits = Exact.GetBits(e.Extra());
        if constexpr (Record) {
            const auto i = static_cast<std::size_t>(codes->ACCount++);
            codes->ACEntry[i] = e.Entry;
            codes->ACBits[i] = bits;
            codes->Bits += e.Total;
        }
        // End of block advances past the last coefficient.
        k += e.Advance;
    }
    return TBlockResult::Ok;
}

// The register holds the window on top, then the stream from the reader's position on. Worked
// example: Position 100, BitOffset 3, window W: acc starts as W followed by bits 3 to 7 of
// byte 100, then bytes 101, 102, ... (a byte after an FF left out); a code of n bits with m
// magnitude bits shifts acc left by n + m, which is GetBits(n) then GetBits(m).
template <bool Record>
TPixmend::TBlockResult TPixmend::TFastBitReader::Decode(const THuffLookup& dc,
                                                        const THuffLookup& ac, TBlockCodes* codes) {
    if constexpr (Record) {
        codes->ACCount = 0;
        codes->Bits = 0;
    }
    const Byte* const data = Exact.Buf.data();
    const Int64 p0 = Exact.Position;
    if (p0 < 1 || data == nullptr || p0 >= static_cast<Int64>(Exact.Buf.size()) ||
        data[p0 - 1] == 0xFF) {
        return FinishExact<Record>(false, 1, dc, ac, codes);
    }
    // Stream bytes a block reads at most: 64 codes of 31 bits, and the bytes dropped behind
    // their FF bytes.
    constexpr Int64 kBlockReach = 400;
    Int64 untame = TameUpTo(p0, p0 + 2 + kMargin);
    if (p0 + 2 + kMargin > untame) {
        return FinishExact<Record>(false, 1, dc, ac, codes);
    }
    const auto load = [data](Int64 at) {
        std::uint64_t v = 0;
        std::memcpy(&v, data + at, sizeof v);
        if constexpr (std::endian::native == std::endian::little) {
            v = __builtin_bswap64(v);
        }
        return v;
    };

    const auto o0 = static_cast<Cardinal>(Exact.BitOffset);
    std::uint64_t acc = std::uint64_t{Exact.Window} << 48;
    // Bits of acc loaded, from the top; the bits below them are 0 or the stream's own bits, so
    // loading them again changes nothing.
    Cardinal avail = 16;
    Int64 consumed = 0; // bits taken since p0, o0
    // Stream bytes loaded (byte p0 is stream byte 0), the buffer position of the next one, and
    // the stream bytes that were FF (the last four of them; a byte after each was dropped).
    Int64 loaded = 1;
    Int64 next = p0 + 1;
    Int64 ffCount = 0;
    std::array<Int64, 4> ffAt{};
    {
        const Byte b = data[p0];
        acc |= std::uint64_t{static_cast<Byte>(b << o0)} << (56 - avail);
        avail += 8 - o0;
        if (b == 0xFF) {
            ffAt[static_cast<std::size_t>(ffCount++ & 3)] = 0;
            ++next;
        }
    }
    const auto fill = [&] {
        const std::uint64_t v = load(next);
        const std::uint64_t x = ~v;
        if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
            // No FF among the next 8 bytes.
            acc |= v >> avail;
            const Cardinal bytes = (63 - avail) >> 3;
            next += bytes;
            loaded += bytes;
            avail += 8 * bytes;
            return;
        }
        while (avail < 56) {
            const Byte b = data[next];
            acc |= std::uint64_t{b} << (56 - avail);
            avail += 8;
            ++next;
            if (b == 0xFF) {
                ffAt[static_cast<std::size_t>(ffCount++ & 3)] = loaded;
                ++next;
            }
            ++loaded;
        }
    };
    const auto consume = [&](Cardinal n) {
        acc <<= n;
        avail -= n;
        consumed += n;
    };
    const auto writeBack = [&] {
        const Int64 bit = o0 + consumed;
        const Int64 byte = bit >> 3;
        // Every FF of the stream before the position dropped one byte.
        Int64 dropped = ffCount;
        for (Int64 i = std::max<Int64>(0, ffCount - 4); i < ffCount; ++i) {
            dropped -= ffAt[static_cast<std::size_t>(i & 3)] >= byte ? 1 : 0;
        }
        Exact.Position = p0 + byte + dropped;
        Exact.BitOffset = static_cast<Integer>(bit & 7);
        Exact.Window = static_cast<Word>(acc >> 48);
    };

    // The magnitude bits that follow a code of codeLen bits, as GetBits gives them.
    const auto bitsAfter = [&acc](Cardinal codeLen, Cardinal extra) {
        return extra == 0 ? Word{0} : static_cast<Word>((acc << codeLen) >> (64 - extra));
    };

    fill();
    const THuffLookup::TSlot d = dc.FindTop(acc);
    if (d.Total == 0) {
        if constexpr (Record) {
            codes->DCEntry = -1;
        }
        writeBack();
        return TBlockResult::DCNotFound;
    }
    if constexpr (Record) {
        codes->DCEntry = d.Entry;
        codes->DCBits = bitsAfter(d.CodeLen, d.Extra());
        codes->Bits = d.Total;
    }
    consume(d.Total);
    Integer k = 1;
    do {
        if (next + kMargin > untame) {
            untame = TameUpTo(p0, next + kMargin + kBlockReach);
            if (next + kMargin > untame) {
                writeBack();
                return FinishExact<Record>(true, k, dc, ac, codes);
            }
        }
        fill();
        if constexpr (Record) {
            const THuffLookup::TSlot e = ac.FindTop(acc);
            if (e.Total == 0) {
                writeBack();
                return TBlockResult::ACNotFound;
            }
            const auto i = static_cast<std::size_t>(codes->ACCount++);
            codes->ACEntry[i] = e.Entry;
            codes->ACBits[i] = bitsAfter(e.CodeLen, e.Extra());
            codes->Bits += e.Total;
            consume(e.Total);
            k += e.Advance;
            continue;
        }
        const std::uint32_t pair = ac.Pair(acc);
        if ((pair & 63) != 0) [[likely]] {
            // One code, or two while the block goes on after the first.
            const auto firstAdvance = static_cast<Integer>((pair >> 12) & 127);
            const bool both = k + firstAdvance <= 63;
            consume(both ? (pair >> 6) & 63 : pair & 63);
            k += both ? static_cast<Integer>((pair >> 19) & 255) : firstAdvance;
        } else {
            const THuffLookup::TSlot e = ac.FindTop(acc);
            if (e.Total == 0) {
                writeBack();
                return TBlockResult::ACNotFound;
            }
            consume(e.Total);
            k += e.Advance;
        }
    } while (k <= 63);
    writeBack();
    return TBlockResult::Ok;
}

} // namespace pixmend
