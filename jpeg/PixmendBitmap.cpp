// Bitmap analysis: decoding a compiled image into a bitmap, the seam search after a sector cut,
// and the colour actions of the compile step.
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"

namespace pixmend {

bool IsBitmapEmpty(const TvxBitmap* Bitmap) {
    return Bitmap == nullptr || Bitmap->Width <= 0 || Bitmap->Height <= 0 ||
           Bitmap->Pixels.size() != static_cast<std::size_t>(Bitmap->Width) *
                                        static_cast<std::size_t>(Bitmap->Height) * 3;
}

void TPixmend::DecodeToBitmap(const TMemoryStream& Stream, std::unique_ptr<TvxBitmap>& Bitmap) {
    Bitmap.reset();
    auto picture = DecodeJpegToBitmap(Stream.Bytes());
    if (picture) {
        Bitmap = std::make_unique<TvxBitmap>(std::move(picture->Bitmap));
    }
}

} // namespace pixmend
