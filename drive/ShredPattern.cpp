// The overwrite patterns of the shredding operations.
#include "drive/ShredPattern.h"

#include <chrono>
#include <cstring>
#include <random>

namespace pixmend {

// Turns an overwrite method and a pass number into a full buffer of bytes. The pass counts bound
// the caller's loop and FillForPass picks the pattern for each pass, numbered from 1. Every fill
// replaces the whole buffer, so a pass has to be written out before the next fill.
Integer TShredPattern::FreeSpacePasses(Integer shredMethod) {
    switch (shredMethod) {
    case ShredMethodZero:
        return 1;
    case ShredMethodThreePass:
        return 3;
    case ShredMethodGutmann:
        return 35;
    default:
        return 0;
    }
}

Integer TShredPattern::FilePasses(Integer shredMethod) {
    // A count of 0 marks an unknown method; the one pass it gets here matches the zeros
    // FillForPass supplies.
    const Integer passes = FreeSpacePasses(shredMethod);
    return passes == 0 ? 1 : passes;
}

void TShredPattern::FillByte(Byte value) {
    fBuffer.fill(value);
}

void TShredPattern::FillTriple(Byte a, Byte b, Byte c) {
    // 49152 = 3 * 16384, so the last step starts at 49149 and ends on the final byte; another
    // remainder would write past the end.
    static_assert(BufferSize % 3 == 0, "a three-byte pattern must fill the buffer whole");
    for (std::size_t i = 0; i < fBuffer.size(); i += 3) {
        fBuffer[i] = a;
        fBuffer[i + 1] = b;
        fBuffer[i + 2] = c;
    }
}

void TShredPattern::FillRandom() {
    const auto seed = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::mt19937 generator(static_cast<std::mt19937::result_type>(seed));
    // The size must stay a multiple of 4 too, or the last memcpy would overrun.
    for (std::size_t i = 0; i < fBuffer.size(); i += 4) {
        const auto word = static_cast<std::uint32_t>(generator());
        std::memcpy(&fBuffer[i], &word, 4);
    }
}

void TShredPattern::FillZero() {
    FillByte(0x00);
}

void TShredPattern::Fill3Pass(Integer p) {
    switch (p) {
    case 1:
        FillRandom();
        break;
    case 2:
        FillByte(0xFF);
        break;
    default:
        FillByte(0x00);
        break;
    }
}

void TShredPattern::FillGutmann(Integer p) {
    // Pass 12 gives 2 * 0x11 = 0x22; pass 25 gives 15 * 0x11 = 0xFF, the largest Byte.
    if (p >= 10 && p <= 25) {
        // Passes 10 to 25 write $00, $11, ... $FF, one value per pass.
        FillByte(static_cast<Byte>((p - 10) * 0x11));
        // Falling through to the switch would overwrite the pattern with random bytes.
        return;
    }
    switch (p) {
    case 5:
        FillByte(0x55);
        break;
    case 6:
        FillByte(0xAA);
        break;
    // Passes 7 to 9 hold the repeating bits 100, starting one byte further on each time; 26 to 28
    // repeat them.
    case 7:
    case 26:
        FillTriple(0x92, 0x49, 0x24);
        break;
    case 8:
    case 27:
        FillTriple(0x49, 0x24, 0x92);
        break;
    case 9:
    case 28:
        FillTriple(0x24, 0x92, 0x49);
        break;
    // Passes 29 to 31 are the bitwise complements of 26 to 28, as 0x92 becomes 0x6D.
    case 29:
        FillTriple(0x6D, 0xB6, 0xDB);
        break;
    case 30:
        FillTriple(0xB6, 0xDB, 0x6D);
        break;
    case 31:
        FillTriple(0xDB, 0x6D, 0xB6);
        break;
    default:
        // Passes 1 to 4 and 32 to 35.
        FillRandom();
        break;
    }
}

void TShredPattern::FillForPass(Integer shredMethod, Integer p) {
    switch (shredMethod) {
    case ShredMethodThreePass:
        Fill3Pass(p);
        break;
    case ShredMethodGutmann:
        FillGutmann(p);
        break;
    // ShredMethodZero lands here as well.
    default:
        FillZero();
        break;
    }
}

TShredPattern& ShredBuffer() {
    static TShredPattern buffer;
    return buffer;
}

void FillZero() {
    ShredBuffer().FillZero();
}
void Fill3Pass(Integer p) {
    ShredBuffer().Fill3Pass(p);
}
void FillGutmann(Integer p) {
    ShredBuffer().FillGutmann(p);
}

} // namespace pixmend
