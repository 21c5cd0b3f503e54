// The scan's work image: a repaired JPEG decoded at a reduced DCT scale, then resampled
// bicubically into a thumbnail.
#pragma once

#include "base/Types.h"

#include <QImage>
#include <QSize>

#include <optional>
#include <span>
#include <vector>

namespace pixmend {

// A 24-bit picture (red, green, blue per pixel). Every line is Stride bytes apart and the
// buffer carries slack behind the last line, so vector code may read a little past a line.
struct TRgbPicture {
    Integer Width = 0;
    Integer Height = 0;
    Integer Stride = 0;
    std::vector<Byte> Pixels;
};

// The frame size of a JPEG file; nullopt when its header cannot be read.
std::optional<QSize> ReadJpegSize(std::span<const Byte> file);

// Decodes a JPEG file at the smallest DCT scale from 1/8 to 1/1 whose picture is at least
// cover wide and high (full scale when no smaller one is). Warnings (a damaged or cut scan)
// are accepted, as a repaired photo often has some; nullopt on an error.
std::optional<TRgbPicture> DecodeJpegCovering(std::span<const Byte> file, QSize cover);

// The picture resampled with a bicubic filter to size; nullopt when the resampler refuses.
std::optional<QImage> ResampleBicubic(const TRgbPicture& picture, QSize size);

} // namespace pixmend
