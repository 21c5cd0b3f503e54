// The built-in standard Huffman tables (ITU-T T.81 K.3, Tables K.3 to K.6) as one DHT segment.
#pragma once

#include "base/Types.h"

#include <array>

namespace pixmend {

// From the length field on (01 A2), without the FF C4 marker: DC luminance (00) at 2,
// AC luminance (10) at 31, DC chrominance (01) at 210, AC chrominance (11) at 239.
extern const std::array<Byte, 418> kStandardDHTSegment;

} // namespace pixmend
