// Embedded JPEG images: the search for them and the engine's list of found images.
#include "jpeg/Pixmend.h"

namespace pixmend {

void TPixmend::ClearThumbnails() {
    for (Integer i = 0; i < fNumThumbnail && static_cast<std::size_t>(i) < fThumbnails.size();
         ++i) {
        fThumbnails[static_cast<std::size_t>(i)].ImageContents.reset();
    }
    fNumThumbnail = 0;
    fThumbnails.clear();
}

} // namespace pixmend
