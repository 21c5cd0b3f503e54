// Realignment fixtures: crafted scans with chosen blocks, banded pictures, MCU block access.
#pragma once

#include "base/Types.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ScanWriter.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <span>
#include <vector>

namespace pixmend::test {

// One block of a crafted scan: the DC category and value, then (run, size, value) AC triples.
struct TBlockSpec {
    int DcCategory = 0;
    int DcValue = 0;
    std::vector<std::array<int, 3>> Ac;
    bool Eob = true;
};

// The code of a block spec through the writer's tables (values by T.81 F.1.2.1).
void WriteBlock(TScanWriter& w, bool luma, const TBlockSpec& b);

struct TCraftedFile {
    std::vector<Byte> File;
    Int64 ScanStart = 0;
};

// Layout of a crafted file; blocks come from Block(u, luma) for block numbers u counted from
// the scan start, MCUs of LumaH x LumaV luma blocks and two chroma blocks.
struct TCraftOptions {
    int Width = 640;
    int Height = 480;
    int LumaH = 2;
    int LumaV = 2;
    int Precision = 8;
    int RestartInterval = 0;           // MCUs; a marker RSTn follows every interval
    int Mcus = 1200;                   // MCUs written
    int ComPadding = 0;                // a COM segment of this many bytes before the tables
    int LumaAcSelector = 0;            // AC table selector of component 1 in the scan header
    std::vector<Word> Quant0, Quant1;  // quantisation tables (all ones when empty)
    bool Quant0Is16Bit = false;        // Quant0 written with 16-bit precision
    std::array<THuffSpec, 4> Tables{}; // DC luma, AC luma, DC chroma, AC chroma (standard: empty)
    bool CustomTables = false;
    std::function<TBlockSpec(Int64 u, bool luma)> Block;
};

TCraftedFile CraftJpeg(const TCraftOptions& o);

// A block without AC coefficients of at least 9 bits, so that a marker behind it is seen at the
// block start after it: DC category 4, value +8 (luma 11 bits, chroma 10 bits).
TBlockSpec LongFlatBlock();
// A block without AC coefficients: DC difference 0, end of block.
TBlockSpec FlatBlock();
// A block of one DC difference (value in category) and no AC coefficients.
TBlockSpec DcBlock(int category, int value);

// A textured picture with smooth vertical bands: 6 MCU columns of a slow gradient in every 20.
std::vector<Byte> BandedTexture(int width, int height);

// The file decoded by libjpeg at half size and encoded anew with o (its size taken from the
// decode); empty when libjpeg cannot decode the file.
std::vector<Byte> ReencodedAtHalfSize(std::span<const Byte> file, TEncodeOptions o);

// The first byte of scan data behind the scan header that a walk of the segments from SOI
// reaches (not one inside an embedded image), or -1.
Int64 ScanDataStart(std::span<const Byte> file);

// The blocks of one MCU of an interleaved scan in scan order (luma h x v, chroma 1 x 1).
std::vector<std::array<short, 64>> McuBlocks(const TCoefficients& c, int mcu, int h, int v);

// out equals in but for the last data bytes before markers, whose free low bits became 1s.
::testing::AssertionResult SameButPadding(std::span<const Byte> in, std::span<const Byte> out);

} // namespace pixmend::test
