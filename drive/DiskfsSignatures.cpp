// Byte-pattern tests for the first unit of a lost file and the wanted-extension list.
#include "drive/DiskfsSignatures.h"

namespace pixmend {

bool IsAVI(std::span<const Byte>) {
    return false;
}
bool IsJPEG(std::span<const Byte>) {
    return false;
}
bool IsCheckingFileText(std::span<const Byte>) {
    return false;
}
bool IsCanonDcimPath(std::span<const Byte>) {
    return false;
}
bool IsCameraIndexSector(std::span<const Byte>) {
    return false;
}
bool IsCRW(std::span<const Byte>) {
    return false;
}
bool IsCR2(std::span<const Byte>) {
    return false;
}
bool IsORF(std::span<const Byte>) {
    return false;
}
bool IsRAF(std::span<const Byte>) {
    return false;
}
bool IsX3F(std::span<const Byte>) {
    return false;
}
bool IsMRW(std::span<const Byte>) {
    return false;
}
bool IsTIFF(std::span<const Byte>) {
    return false;
}
bool IsPNG(std::span<const Byte>) {
    return false;
}
bool IsGIF(std::span<const Byte>) {
    return false;
}
bool IsBMP(std::span<const Byte>) {
    return false;
}
bool IsMP4(std::span<const Byte>) {
    return false;
}
bool IsQuickTime(std::span<const Byte>, Cardinal) {
    return false;
}
bool IsVideoExt(std::string_view) {
    return false;
}
Cardinal ReadBE32(std::span<const Byte>) {
    return 0;
}
Word ReadLE16(std::span<const Byte>, Int64) {
    return 0;
}
std::string CopyBytesToString(std::span<const Byte>, Int64, Int64) {
    return {};
}

void TWantedExtList::Assign(const std::vector<std::string>&) {}
bool TWantedExtList::IsWanted(std::string_view) const {
    return false;
}

TWantedExtList& WantedExtList() {
    static TWantedExtList list;
    return list;
}
void SetWantedExt(const std::vector<std::string>& exts) {
    WantedExtList().Assign(exts);
}
bool IsWantedExt(std::string_view ext) {
    return WantedExtList().IsWanted(ext);
}

} // namespace pixmend
