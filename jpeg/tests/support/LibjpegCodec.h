// libjpeg as fixture maker and referee in tests: encode generated pictures, decode results.
#pragma once

#include "base/Types.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace pixmend::test {

enum class TPattern { Noise, Gradient, Texture, Flat };

struct TEncodeOptions {
    int Width = 64;
    int Height = 48;
    int LumaH = 2; // luma sampling factors; chroma are 1x1 (2x2 = 4:2:0, 2x1 = 4:2:2, 1x1 = 4:4:4)
    int LumaV = 2;
    int Quality = 85;
    int RestartInterval = 0;  // in MCUs; 0 = none
    bool Optimize = false;    // optimised Huffman tables
    bool Grayscale = false;   // one luminance component (the sampling factors are not used)
    bool Progressive = false; // libjpeg's progressive scan script instead of one baseline scan
    TPattern Pattern = TPattern::Texture;
    unsigned Seed = 1;
    // Quantisation tables of 64 values in natural order, written as they stand (values above
    // 255 become 255); empty: libjpeg's tables scaled to Quality.
    std::vector<unsigned> LumaQuant{};
    std::vector<unsigned> ChromaQuant{};
};

// A JFIF file made by libjpeg from a generated RGB picture (baseline unless Progressive).
std::vector<Byte> EncodeJpeg(const TEncodeOptions& options);
// Encodes the given RGB pixels (3 bytes a pixel, raster order).
std::vector<Byte> EncodeRgb(std::span<const Byte> rgb, const TEncodeOptions& options);

// The same baseline picture written losslessly as one scan per component, with the file's
// markers and restart interval kept: the same pixels, still SOF0. Throws when libjpeg cannot
// read the file.
std::vector<Byte> OneScanPerComponent(std::span<const Byte> file);
// The same, with the scans holding the components of each group in turn ({{0, 1}, {2}}: a
// first scan of two components).
std::vector<Byte> RewrittenAsScans(std::span<const Byte> file,
                                   const std::vector<std::vector<int>>& groups);

struct TDecoded {
    int Width = 0;
    int Height = 0;
    int Warnings = 0;
    std::vector<Byte> Rgb; // 3 bytes a pixel
};

// Full decode with libjpeg, scaled by 1/scaleDenom (1, 2, 4 or 8); nullopt when libjpeg raises
// an error. Warnings are counted.
std::optional<TDecoded> DecodeJpeg(std::span<const Byte> file, unsigned scaleDenom = 1);

struct TCoefficients {
    int Width = 0;
    int Height = 0;
    int TotalBlocks = 0; // blocks of all components as stored in the scan (MCU-padded)
    // Per component: blocks in raster order of the component's block grid, 64 coefficients each
    // in natural order.
    std::vector<std::vector<std::array<short, 64>>> Blocks;
    std::vector<int> WidthInBlocks;
    std::vector<int> HeightInBlocks;
};

// What libjpeg reads from a file's header and frame.
struct TFrameInfo {
    int Width = 0;
    int Height = 0;
    int Components = 0;
    int Precision = 0;
    bool Progressive = false;
    bool Arithmetic = false;
    bool MultipleScans = false;
    bool YCbCr = false; // the colour space libjpeg takes for the file
    int MCUs = 0;       // MCUs of the frame's interleaved scan
    int BlocksPerMCU = 0;
    int RestartInterval = 0; // in MCUs; 0 = none
};

// The header and frame as libjpeg reads them; nullopt on a libjpeg error.
std::optional<TFrameInfo> ReadFrameInfo(std::span<const Byte> file);

// Entropy-decoded coefficients (jpeg_read_coefficients); nullopt on a libjpeg error.
std::optional<TCoefficients> ReadCoefficients(std::span<const Byte> file);

// Peak signal-to-noise ratio of two equally sized RGB pictures over the given rows.
double Psnr(const TDecoded& a, const TDecoded& b, int firstRow = 0, int lastRow = -1);

// 16-row bands of libjpeg's decode of file within 30 dB PSNR of the original's; 0 for a file
// libjpeg cannot decode or one of other dimensions.
int GoodBands(const TDecoded& original, std::span<const Byte> file);

} // namespace pixmend::test
