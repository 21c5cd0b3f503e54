// Walk of TIFF image file directories: the file's end, camera type and largest image.
#include "drive/Tiff.h"

namespace pixmend {

Word ReadWordInOrder(std::span<const Byte>, Int64, Word) {
    return 0;
}
Cardinal ReadLongInOrder(std::span<const Byte>, Int64, Word) {
    return 0;
}

Word TTiffWalker::SetByteOrder(std::span<const Byte>) {
    return fCurrentByteOrder;
}
Word TTiffWalker::ReadWord(std::span<const Byte>, Int64) const {
    return 0;
}
Cardinal TTiffWalker::ReadLong(std::span<const Byte>, Int64) const {
    return 0;
}
void TTiffWalker::ParseTIFF(std::span<const Byte>, Cardinal, Cardinal, TIFF_Record& record) const {
    record = TIFF_Record{};
}

TTiffWalker& GlobalTiffWalker() {
    static TTiffWalker walker;
    return walker;
}
Word SetByteOrder(std::span<const Byte> buffer) {
    return GlobalTiffWalker().SetByteOrder(buffer);
}
Word ReadWord(std::span<const Byte> bytes, Int64 pos) {
    return GlobalTiffWalker().ReadWord(bytes, pos);
}
Cardinal ReadLong(std::span<const Byte> bytes, Int64 pos) {
    return GlobalTiffWalker().ReadLong(bytes, pos);
}
void ParseTIFF(std::span<const Byte> buffer, Cardinal ifdOffset, Cardinal size,
               TIFF_Record& record) {
    GlobalTiffWalker().ParseTIFF(buffer, ifdOffset, size, record);
}

} // namespace pixmend
