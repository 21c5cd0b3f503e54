// The overwrite patterns of the shredding operations: one 48 KiB buffer refilled before each pass.
#pragma once

#include "base/Types.h"

#include <array>
#include <span>

namespace pixmend {

// Overwrite methods: one pass of zeros, three passes (random, $FF, zeros), 35 Gutmann passes.
inline constexpr Integer ShredMethodZero = 1;
inline constexpr Integer ShredMethodThreePass = 2;
inline constexpr Integer ShredMethodGutmann = 3;

class TShredPattern {
public:
    static constexpr Integer BufferSize = 49152;

    // Passes of a method when shredding a file: any unknown method writes one pass of zeros.
    [[nodiscard]] static Integer FilePasses(Integer shredMethod);
    // Passes of a method when shredding free space: an unknown method makes no pass.
    [[nodiscard]] static Integer FreeSpacePasses(Integer shredMethod);

    void FillZero();
    // Pass p (from 1) of the three-pass method.
    void Fill3Pass(Integer p);
    // Pass p (from 1 to 35) of the Gutmann method.
    void FillGutmann(Integer p);
    // Pass p of the given method; an unknown method fills zeros.
    void FillForPass(Integer shredMethod, Integer p);

    [[nodiscard]] std::span<const Byte> Data() const { return fBuffer; }

private:
    void FillByte(Byte value);
    void FillTriple(Byte a, Byte b, Byte c);
    // 12,288 pseudo-random 32-bit words from a generator seeded anew from the clock.
    void FillRandom();

    std::array<Byte, BufferSize> fBuffer{};
};

// The process-wide pattern buffer that both shredding operations write from.
TShredPattern& ShredBuffer();
void FillZero();
void Fill3Pass(Integer p);
void FillGutmann(Integer p);

} // namespace pixmend
