// The engine's libjpeg wrapper: frame sizes, decoding to and encoding from 24-bit bitmaps,
// and the quality estimate of a file's quantisation tables.
#pragma once

#include "base/Types.h"
#include "jpeg/PixmendTypes.h"

#include <optional>
#include <span>
#include <vector>

namespace pixmend {

struct TJpegFrameSize {
    Integer Width = 0;
    Integer Height = 0;
};

// Reads the header of the JPEG file in data (through its first scan header) with libjpeg and
// returns the image's width and height; nullopt when libjpeg raises an error. Warnings are
// silenced; nothing is printed.
[[nodiscard]] std::optional<TJpegFrameSize> ReadJpegFrameSize(std::span<const Byte> data);

// Largest picture, in pixels, that is decoded into or encoded from a bitmap: a frame header can
// claim 65535 x 65535 pixels for a few bytes of data, which would need 12 GiB of pixels.
inline constexpr Int64 kMaxBitmapPixels = Int64{1} << 27;

// A JPEG file decoded into a 24-bit bitmap, with what re-encoding it in the same form needs.
struct TJpegPicture {
    TvxBitmap Bitmap;
    Integer LumaH = 2; // luma sampling factors of a colour file whose chroma is 1x1; else 2x2
    Integer LumaV = 2;
    Integer Quality = 75; // EstimateJpegQuality of the file's tables
};

// Decodes the JPEG file in data into blue-green-red pixels. Truncated or damaged scan data
// decodes as far as libjpeg gets (warnings are ignored); nullopt when libjpeg raises an error or
// the picture is larger than kMaxBitmapPixels.
[[nodiscard]] std::optional<TJpegPicture> DecodeJpegToBitmap(std::span<const Byte> data);

// Encodes a 24-bit bitmap as a baseline JFIF file at the given quality (1 to 100) with the
// given luma sampling factors (1 or 2 each; chroma 1x1). nullopt for an empty or oversized
// bitmap or when libjpeg raises an error.
[[nodiscard]] std::optional<std::vector<Byte>>
EncodeBitmapToJpeg(const TvxBitmap& bitmap, Integer quality, Integer lumaH, Integer lumaV);

// The quality (1 to 100) at which libjpeg's scaling of the standard tables comes closest to the
// quantisation tables of the JPEG file in data; 75 when its header cannot be read.
[[nodiscard]] Integer EstimateJpegQuality(std::span<const Byte> data);

} // namespace pixmend
