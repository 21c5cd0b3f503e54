// Open-file slots of the lost-file scan and the process-wide size limit of found files.
#include "drive/LostScan.h"

#include <algorithm>

namespace pixmend {

namespace {

Integer gLostFileSizeLimit = 30 * kMiB;

} // namespace

Integer LostFileSizeLimit() {
    return gLostFileSizeLimit;
}
void SetLostFileSizeLimit(Integer limit) {
    gLostFileSizeLimit = limit;
}

void TFileSlots::CopySlot(FileRec& dest, const FileRec& src) {
    dest.FileType = src.FileType;
    dest.FileStart = src.FileStart;
    dest.FileBufLen = src.FileBufLen;
    dest.ExifLen = src.ExifLen;
    dest.ByteOrder = src.ByteOrder;
    if (dest.FileBuf.size() < src.FileBuf.size()) {
        dest.FileBuf.resize(src.FileBuf.size());
    }
    std::copy_n(src.FileBuf.begin(), src.FileBufLen, dest.FileBuf.begin());
}

void TFileSlots::ResetSlot(FileRec& slot) {
    slot.FileType.clear();
    slot.FileStart = 0;
    slot.FileBufLen = 0;
    slot.ExifLen = 0;
}

void TFileSlots::PushFileSlot() {
    CopySlot(fSlots[2], fSlots[1]);
    CopySlot(fSlots[1], fSlots[0]);
    ResetSlot(fSlots[0]);
}

Word TFileSlots::PopFileSlot() {
    CopySlot(fSlots[0], fSlots[1]);
    CopySlot(fSlots[1], fSlots[2]);
    ResetSlot(fSlots[2]);
    return fSlots[0].ByteOrder;
}

void TFileSlots::ClearFileSlots() {
    for (auto& slot : fSlots) {
        ResetSlot(slot);
        slot.ByteOrder = 0;
        slot.FileBuf = {};
    }
}

void TFileSlots::GrowFileBuf(Cardinal n) {
    auto& buf = fSlots[0].FileBuf;
    const Int64 wanted = std::min<Int64>(Int64{n} * kMiB, std::max(fSizeLimit, 0));
    if (static_cast<Int64>(buf.size()) < wanted) {
        buf.resize(static_cast<std::size_t>(wanted));
    }
}

void TFileSlots::AppendCluster(std::span<const Byte> unit) {
    FileRec& slot = fSlots[0];
    if (static_cast<Int64>(slot.FileBufLen) >= fSizeLimit) {
        return;
    }
    const auto room = [&] { return slot.FileBuf.size() - slot.FileBufLen; };
    if (room() < unit.size()) {
        if (slot.FileType == "GIF") {
            return;
        }
        GrowFileBuf(static_cast<Cardinal>(slot.FileBuf.size() / kMiB + 5));
        if (room() < unit.size()) {
            return;
        }
    }
    std::copy(unit.begin(), unit.end(), slot.FileBuf.begin() + slot.FileBufLen);
    slot.FileBufLen += static_cast<Cardinal>(unit.size());
}

std::span<const Byte> TFileSlots::Collected() const {
    return std::span<const Byte>(fSlots[0].FileBuf).first(fSlots[0].FileBufLen);
}

TOpenFileView TFileSlots::View() const {
    TOpenFileView view;
    view.FileType = fSlots[0].FileType;
    view.Bytes = Collected();
    view.BytePerClus = fUnitBytes;
    view.ExifLen = fSlots[0].ExifLen;
    view.ByteOrder = fSlots[0].ByteOrder;
    return view;
}

} // namespace pixmend
