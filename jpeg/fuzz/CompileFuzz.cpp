// Fuzz target: compiling any file with any do-list stays inside the image's buffers.
#include "jpeg/Pixmend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Input: a count byte (entries = count % 8), an options byte (bit 0: cut trailing garbage; the
// byte is also the pad byte), then 6 bytes per entry: action, two signed 16-bit big-endian
// values, one value byte. The rest is the file, parsed by the marker walk first as in a scan.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pixmend;
    if (size < 2) {
        return 0;
    }
    const size_t count = data[0] % 8;
    const size_t head = 2 + count * 6;
    if (size < head) {
        return 0;
    }
    TPixmend engine;
    engine.SetRemoveTrailingGarbage((data[1] & 1) != 0);
    engine.SetPadByte(data[1]);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data + 2 + i * 6;
        const auto a = static_cast<Integer>(static_cast<int16_t>((e[1] << 8) | e[2]));
        const auto b = static_cast<Integer>(static_cast<int16_t>((e[3] << 8) | e[4]));
        const Byte v = e[5];
        TvxPMDoListRec rec;
        rec.ActionCode = static_cast<TvxPMDoListAction>(e[0] % 13);
        rec.StartSector = a;
        rec.NumSector = b;
        rec.ABSector = static_cast<Cardinal>(a);
        rec.MBOffset = a;
        rec.MBValue = v;
        rec.RRIOffset = a;
        rec.RRIValue = v;
        rec.MRIOffset = a;
        rec.MRIValue = v;
        rec.MAStartLine = a;
        rec.MAStartPixel = b;
        rec.MAPixelToMove = v;
        rec.MAIsMoveForward = (v & 1) != 0;
        rec.MADeduceYCbCr = true;
        engine.DoList[i] = rec;
    }
    engine.DoListNum = static_cast<Integer>(count);
    const std::span<const Byte> file(data + head, size - head);
    Integer dataOffset = 0;
    engine.ScanJPEG(file, TPoint{0, 0}, dataOffset);
    const TMemoryStreamPtr out = engine.CompileImage(file);
    if (file.empty() != (out == nullptr)) {
        std::abort();
    }
    return 0;
}
