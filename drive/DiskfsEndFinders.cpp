// End-of-file finders and continuation tests of the lost-file scan.
#include "drive/DiskfsEndFinders.h"

namespace pixmend {

bool CheckJPEGMarkers(std::span<const Byte>, Int64, Int64) {
    return false;
}
Int64 FindJPEGEnd(const TOpenFileView&) {
    return -1;
}
Int64 FindLastEOI(std::span<const Byte>, Int64) {
    return -1;
}
Int64 FindCRWEnd(const TOpenFileView&) {
    return -1;
}
Int64 FindX3FEnd(const TOpenFileView&) {
    return -1;
}
Int64 FindPNGEnd(const TOpenFileView&) {
    return -1;
}
Integer FindGIFEnd(std::span<const Byte>, Cardinal& end) {
    end = 0;
    return kEndNeedMoreData;
}
Integer FindMovieEnd(std::span<const Byte>, Int64, Cardinal&) {
    return kEndNeedMoreData;
}
bool HasJPEGEOI(std::span<const Byte>, const TOpenFileView&) {
    return false;
}
bool IsAVI1Frame(std::span<const Byte>) {
    return false;
}
bool HasKodakTrailer(std::span<const Byte>) {
    return false;
}
bool IsVideoFrameSize(std::span<const Byte>, const TOpenFileView&) {
    return false;
}

} // namespace pixmend
