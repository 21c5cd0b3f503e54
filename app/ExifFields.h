// The EXIF fields the window shows for a repaired image, read with libexif.
#pragma once

#include "base/Types.h"

#include <span>
#include <string>

namespace pixmend {

struct TExifFields {
    bool HasExif = false;    // the file holds an Exif segment with at least one tag
    std::string DateTime;    // IFD0 DateTime as stored, e.g. "2015:06:30 14:05:59"
    Integer ImageWidth = 0;  // Exif PixelXDimension; 0 when absent
    Integer ImageHeight = 0; // Exif PixelYDimension; 0 when absent
    std::string Model;       // IFD0 Model as stored
};

// Reads the Exif segment of a JPEG file exactly as stored: the reader adds none of the tags
// that the standard asks for and the file lacks.
TExifFields ReadExifFields(std::span<const Byte> file);

} // namespace pixmend
