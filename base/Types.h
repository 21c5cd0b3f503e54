// Integer aliases with the widths the engine's data layouts use, and the pixel point.
#pragma once

#include <cstdint>
#include <vector>

namespace pixmend {

using Integer = int32_t;
using Cardinal = uint32_t;
using Word = uint16_t;
using Byte = uint8_t;
using SmallInt = int16_t;
using ShortInt = int8_t;
using Int64 = int64_t;

// A pixel position: X is the position in the line, Y the line. (-1, -1) means no position.
struct TPoint {
    Integer X = 0;
    Integer Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

inline constexpr TPoint NoPoint{-1, -1};

// A whole file or working image held in memory.
using TDynamicByteArray = std::vector<Byte>;
using TvxArrayOfByte = std::vector<Byte>;

} // namespace pixmend
