// Built-in data of segment repair: DHT segment templates and the library of quantisation tables.
#pragma once

#include "base/Types.h"

#include <array>
#include <cstddef>

namespace pixmend {

inline constexpr std::size_t kDQTLibrarySize = 233;

// Library table n (1 to 233) is at index n - 1: 64 values (1 to 255) in zig-zag order, as a DQT
// segment lists them.
extern const std::array<std::array<Byte, 64>, kDQTLibrarySize> kDQTLibrary;

// DHT templates 2 to 6, each from its length field on (without FF C4). Template 1 is
// kStandardDHTSegment (StandardTables.h).
extern const std::array<Byte, 31> kDHTTemplate2;  // T.81 K.3, DC luminance (00)
extern const std::array<Byte, 181> kDHTTemplate3; // T.81 K.5, AC luminance (10)
extern const std::array<Byte, 31> kDHTTemplate4;  // T.81 K.4, DC chrominance (01)
extern const std::array<Byte, 181> kDHTTemplate5; // T.81 K.6, AC chrominance (11)
extern const std::array<Byte, 227> kDHTTemplate6; // DC 00, DC 01, AC 10, AC 11

} // namespace pixmend
