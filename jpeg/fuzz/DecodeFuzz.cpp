// Fuzz target: the three scan decoders over arbitrary scan data behind a valid header.
//
// Input: a control byte, a parameter byte, an offset byte, then the scan data.
//   control bits 0-1: sampling 4:4:4, 4:2:2, 4:2:0, or luma sampling = parameter byte and
//                     chroma sampling = offset byte (factors that may leave an MCU empty)
//   control bit 2:    a DRI segment with the parameter byte as interval (0 writes interval 0)
//   control bit 3:    the scan data starts with a DC table (class-and-id byte, 16 counts,
//                     symbols) that replaces the DC table its id selects
//   control bits 4-5: target (0, 0), the middle of the picture, the whole scan, or the MCU
//                     at the offset byte
//   control bit 6:    the scan data starts with an AC table that replaces the one its id
//                     selects
#include "base/Errors.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/StandardTables.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace pixmend;

void Put16(std::vector<Byte>& out, int v) {
    out.push_back(static_cast<Byte>((v >> 8) & 0xFF));
    out.push_back(static_cast<Byte>(v & 0xFF));
}

// The end of the data is tested before each block, and a block begun just before it may read
// on past it: at most 65 codes and their magnitude bits, where every byte reads FF and so also
// skips the byte after it.
constexpr Integer kMaxBlockReach = 2 * (65 * 32 / 8) + 8;

bool IsDecodeResult(Integer r) {
    return r == rcOK || (r >= rcLumaDCNotFound && r <= rcChromaACNotFound) ||
           r == rcNoFrameHeader || r == rcRestartOutOfPlace || r == rcRestartNotBeforeLuma;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const Byte control = data[0];
    const Byte parameter = data[1];
    const Byte offsetByte = data[2];
    std::vector<Byte> scan(data + 3, data + size);

    Byte lumaSampling = 0x11;
    Byte chromaSampling = 0x11;
    switch (control & 3) {
    case 1:
        lumaSampling = 0x21;
        break;
    case 2:
        lumaSampling = 0x22;
        break;
    case 3:
        lumaSampling = parameter;
        chromaSampling = offsetByte;
        break;
    default:
        break;
    }
    constexpr int kWidth = 48;
    constexpr int kHeight = 32;

    std::vector<Byte> file{0xFF, 0xD8, 0xFF, 0xC0};
    Put16(file, 17);
    file.push_back(8);
    Put16(file, kHeight);
    Put16(file, kWidth);
    file.insert(file.end(), {3, 1, lumaSampling, 0, 2, chromaSampling, 1, 3, chromaSampling, 1});
    file.insert(file.end(), {0xFF, 0xC4});
    file.insert(file.end(), kStandardDHTSegment.begin(), kStandardDHTSegment.end());
    if ((control & 4) != 0) {
        file.insert(file.end(), {0xFF, 0xDD, 0x00, 0x04, 0x00, parameter});
    }
    file.insert(file.end(), {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    const auto scanStart = static_cast<Integer>(file.size());
    file.insert(file.end(), scan.begin(), scan.end());

    TPixmend engine;
    // Tables are read where the scan data begins; the decoders meet their bytes as data too.
    if ((control & 8) != 0) {
        TPixmendProbe::Tables(engine).InitHuffDiff(file, scanStart);
    }
    if ((control & 0x40) != 0) {
        TPixmendProbe::Tables(engine).InitHuff(file, scanStart);
    }
    const Integer offset =
        scanStart + static_cast<Integer>(static_cast<std::size_t>(offsetByte) * scan.size() / 255);
    try {
        Integer at = 0;
        Integer count = 0;
        // The marker walk of CountMCUs also sets the restart interval for the other two.
        const Integer counted = engine.CountMCUs(file, offset, at, count);
        if (counted != rcOK && !IsDecodeResult(counted)) {
            std::abort();
        }
        if (counted == rcOK && (count < 0 || at < -1 || at > count)) {
            std::abort();
        }
        TPoint target{0, 0};
        switch ((control >> 4) & 3) {
        case 1:
            target = TPoint{kWidth / 2, kHeight / 2};
            break;
        case 2:
            target = TPoint{999999999, 999999999};
            break;
        case 3:
            target =
                engine.LocateImageHeight(file) ? engine.MCUIndexToPixel(offsetByte) : TPoint{0, 0};
            break;
        default:
            break;
        }
        Integer position = scanStart;
        const Integer decoded = engine.DecodeScan(file, position, target);
        if (!IsDecodeResult(decoded) || position < scanStart ||
            position > static_cast<Integer>(file.size()) + kMaxBlockReach) {
            std::abort();
        }
        const Integer end = engine.DecodeRestartInterval(file, offset);
        if (end != 0 &&
            (end < offset || end > static_cast<Integer>(file.size()) + kMaxBlockReach)) {
            std::abort();
        }
    } catch (const EDivByZero&) {
        // Sampling factors whose block count wraps to 0: the callers turn this into a code.
    }
    return 0;
}
