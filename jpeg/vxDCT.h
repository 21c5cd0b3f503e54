// The 8x8 block transform: forward and inverse DCT of one block, term by term.
#pragma once

#include "base/Types.h"

#include <array>

namespace pixmend {

// One 8x8 block in row order: entry 8r + c is row r, column c.
using TvxDataUnit = std::array<Integer, 64>;

// T.81 A.3.3: the forward and inverse DCT computed from their definitions, 4096 products of two
// cosines per block, without tables. Results are rounded to the nearest integer, halves to even.
class TvxDCT {
public:
    // Samples to coefficients (coefficient (u, v) at entry 8u + v). JPEGShiftReq: the samples
    // are level-shifted by -128 first.
    void vxFDCT(const TvxDataUnit& InMCU, TvxDataUnit& OutMCU, bool JPEGShiftReq) const;
    // Coefficients to samples; JPEGShiftReq: 128 is added after rounding. Results are not
    // limited to 0 to 255.
    void vxIDCT(const TvxDataUnit& InMCU, TvxDataUnit& OutMCU, bool JPEGShiftReq) const;
};

} // namespace pixmend
