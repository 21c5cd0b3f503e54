// Small uncompressed AVI files made in test code: known pictures in a real container.
#pragma once

#include "base/Types.h"
#include "drive/GetVideoInfo.h"

#include <vector>

namespace pixmend::test {

// A picture of the given size whose every pixel differs from its neighbours and from the
// same pixel of pictures with another seed (so a flip, a channel swap or a wrong frame shows).
TBitmap24 PatternPicture(Integer width, Integer height, Byte seed);

// An AVI file with one stream of uncompressed 24-bit frames, all the size of the first.
std::vector<Byte> RawAvi(const std::vector<TBitmap24>& frames);

// Overwrites the frame size in the stream format of an AVI made by RawAvi.
void PatchAviFrameSize(std::vector<Byte>& avi, Integer width, Integer height);

} // namespace pixmend::test
