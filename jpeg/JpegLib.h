// The engine's one use of libjpeg: reading the frame size of a JPEG image held in memory.
#pragma once

#include "base/Types.h"

#include <optional>
#include <span>

namespace pixmend {

struct TJpegFrameSize {
    Integer Width = 0;
    Integer Height = 0;
};

// Reads the header of the JPEG file in data (through its first scan header) with libjpeg and
// returns the image's width and height; nullopt when libjpeg raises an error. Warnings are
// silenced; nothing is printed.
[[nodiscard]] std::optional<TJpegFrameSize> ReadJpegFrameSize(std::span<const Byte> data);

} // namespace pixmend
