// First frame of a video file as a 24-bit picture, decoded through FFmpeg.
#pragma once

#include "base/Types.h"

#include <optional>
#include <string>
#include <vector>

namespace pixmend {

// A 24-bit picture: rows top-down, three bytes per pixel in the order red, green, blue, no
// padding (a row is Width * 3 bytes).
struct TBitmap24 {
    Integer Width = 0;
    Integer Height = 0;
    std::vector<Byte> Pixels;
};

class TvxGetVideoInfo {
public:
    // The picture at the start of InFilename's first video stream, or none when the file is
    // not a regular file, holds no decodable video, or yields no frame within the time and
    // size bounds. Never throws on bad input; the object's state is not used.
    [[nodiscard]] std::optional<TBitmap24> GetVideoFrame(const std::string& InFilename) const;
};

} // namespace pixmend
