// The 8x8 block transform, computed term by term from its definition.
#include "jpeg/vxDCT.h"

#include <cmath>
#include <numbers>

namespace pixmend {

namespace {

// C(u) x C(v) with C(0) = 1/sqrt(2) and C(k) = 1 otherwise, as single-precision values.
float Scale(int u, int v) {
    if (u == 0 && v == 0) {
        return 0.5F;
    }
    if (u == 0 || v == 0) {
        return 0.70710677F;
    }
    return 1.0F;
}

// cos((2x + 1) k pi / 16) in extended precision.
long double Basis(int x, int k) {
    return std::cos(static_cast<long double>((2 * x + 1) * k) * std::numbers::pi_v<long double> /
                    16.0L);
}

// Nearest integer, halves to the even neighbour.
Integer RoundEven(double v) {
    // nearbyint follows the current rounding mode, so halves go to even only in the default one:
    // 2.5 gives 2, 3.5 gives 4.
    return static_cast<Integer>(std::nearbyint(v));
}

std::size_t At(int row, int col) {
    return static_cast<std::size_t>(8 * row + col);
}

} // namespace

void TvxDCT::vxFDCT(const TvxDataUnit& InMCU, TvxDataUnit& OutMCU, bool JPEGShiftReq) const {
    // The shift works on a copy, which also lets InMCU and OutMCU be the same array.
    TvxDataUnit samples = InMCU;
    if (JPEGShiftReq) {
        for (Integer& s : samples) {
            s -= 128;
        }
    }
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            double sum = 0.0;
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    // Each term is narrowed to double before it is added, so the loop order can
                    // affect the sum's last bits.
                    sum += static_cast<double>(static_cast<long double>(samples[At(r, c)]) *
                                               Basis(r, u) * Basis(c, v));
                }
            }
            // A flat block of 138, shifted to 10, sums to 640 at (0, 0); 0.5 / 4 x 640 stores 80.
            OutMCU[At(u, v)] = RoundEven(static_cast<double>(Scale(u, v)) / 4.0 * sum);
        }
    }
}

void TvxDCT::vxIDCT(const TvxDataUnit& InMCU, TvxDataUnit& OutMCU, bool JPEGShiftReq) const {
    // Each output sample needs all 64 coefficients, so without this copy a shared array would be
    // overwritten too early.
    const TvxDataUnit coefficients = InMCU;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            double sum = 0.0;
            for (int u = 0; u < 8; ++u) {
                for (int v = 0; v < 8; ++v) {
                    sum += static_cast<double>(static_cast<long double>(Scale(u, v)) *
                                               coefficients[At(u, v)] * Basis(r, u) * Basis(c, v));
                }
            }
            // A lone coefficient of 80 at (0, 0) gives 0.5 x 80 / 4 = 10 everywhere, or 138 with
            // the shift.
            OutMCU[At(r, c)] = RoundEven(sum / 4.0) + (JPEGShiftReq ? 128 : 0);
        }
    }
}

} // namespace pixmend
