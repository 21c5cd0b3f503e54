// Tests of raw FAT sectors and directory records that need no volume.
#include "drive/FATAnalyser.h"

namespace pixmend {

std::string TFATAnalyser::CnvName(std::span<const Byte>) const {
    return {};
}
Byte TFATAnalyser::ClusterType(Byte, Cardinal) const {
    return 0;
}
bool TFATAnalyser::IsBlankEntry(const TDirEntry&) const {
    return false;
}
bool TFATAnalyser::GetNextRecordB(TByteView, Cardinal, Word&, std::array<Byte, 32>&) const {
    return false;
}
bool TFATAnalyser::DirEntriesValidB(TByteView, Word, Cardinal, Cardinal, Word) const {
    return false;
}

} // namespace pixmend
