// Open-file slots of the lost-file scan and the process-wide size limit of found files.
#include "drive/LostScan.h"

#include <algorithm>

namespace pixmend {

namespace {

// Keeps up to three partly collected files as a stack, with index 0 the newest and the one that
// takes units. Pushing and popping rotate the records, while buffer lengths belong to the
// positions and never fall until a clear. An append first checks for room, then grows the buffer
// if needed; the end finders see the bytes through a view.
Integer gLostFileSizeLimit = 30 * kMiB;

} // namespace

Integer LostFileSizeLimit() {
    return gLostFileSizeLimit;
}
void SetLostFileSizeLimit(Integer limit) {
    // Slots already constructed keep the limit they were given.
    gLostFileSizeLimit = limit;
}

// ByteOrder is left alone, so each caller sets it afterwards.
void TFileSlots::ResetSlot(FileRec& slot) {
    slot.FileType.clear();
    slot.FileStart = 0;
    slot.FileBufLen = 0;
    slot.ExifLen = 0;
    slot.FileBuf.clear();
    slot.JpegWalk = TJpegEndWalk();
    slot.GifWalk = {};
    slot.MovieWalk = {};
    slot.EoiWalk = {};
    slot.TiffWalk = {};
}

// The records rotate one place, so each file keeps its own bytes; an emptied slot keeps the byte
// order of the slot it stood in, and every slot keeps the larger buffer length.
void TFileSlots::PushFileSlot() {
    // Index 2 goes first, because it needs index 1's length from before the push.
    fBufLen[2] = std::max(fBufLen[2], fBufLen[1]);
    fBufLen[1] = std::max(fBufLen[1], fBufLen[0]);
    std::rotate(fSlots.begin(), fSlots.begin() + 2, fSlots.end());
    ResetSlot(fSlots[0]);
    fSlots[0].ByteOrder = fSlots[1].ByteOrder;
}

Word TFileSlots::PopFileSlot() {
    fBufLen[0] = std::max(fBufLen[0], fBufLen[1]);
    fBufLen[1] = std::max(fBufLen[1], fBufLen[2]);
    std::rotate(fSlots.begin(), fSlots.begin() + 1, fSlots.end());
    ResetSlot(fSlots[2]);
    fSlots[2].ByteOrder = fSlots[1].ByteOrder;
    return fSlots[0].ByteOrder;
}

void TFileSlots::ClearFileSlots() {
    for (auto& slot : fSlots) {
        ResetSlot(slot);
        slot.ByteOrder = 0;
        slot.FileBuf = {};
    }
    fBufLen = {};
}

void TFileSlots::GrowFileBuf(Cardinal n) {
    // The product is formed in 64 bits, since 2048 MiB already exceeds a signed 32-bit value.
    const Int64 wanted = std::min<Int64>(Int64{n} * kMiB, std::max(fSizeLimit, 0));
    if (fBufLen[0] < wanted) {
        fBufLen[0] = wanted;
        fSlots[0].FileBuf.reserve(static_cast<std::size_t>(wanted));
    }
}

Int64 TFileSlots::GrownLength() const {
    // With a 30 MiB limit, 0 grows to 5 MiB and 28 MiB to 30, not 33.
    return std::max(fBufLen[0],
                    std::min<Int64>((fBufLen[0] / kMiB + 5) * kMiB, std::max(fSizeLimit, 0)));
}

bool TFileSlots::Full() const {
    const FileRec& slot = fSlots[0];
    if (static_cast<Int64>(slot.FileBufLen) >= fSizeLimit) {
        return true;
    }
    const Int64 needed = Int64{slot.FileBufLen} + fUnitBytes;
    if (needed <= fBufLen[0]) {
        return false;
    }
    // A GIF therefore needs its buffer length set before its first unit.
    return slot.FileType == "GIF" || needed > GrownLength();
}

void TFileSlots::AppendCluster(std::span<const Byte> unit) {
    if (Full()) {
        return;
    }
    FileRec& slot = fSlots[0];
    const Int64 needed = Int64{slot.FileBufLen} + static_cast<Int64>(unit.size());
    if (needed > fBufLen[0]) {
        GrowFileBuf(static_cast<Cardinal>(fBufLen[0] / kMiB + 5));
        // Full() counted fUnitBytes, so the unit's real size is tested again here.
        if (needed > fBufLen[0]) {
            return;
        }
    }
    slot.FileBuf.insert(slot.FileBuf.end(), unit.begin(), unit.end());
    slot.FileBufLen += static_cast<Cardinal>(unit.size());
}

std::span<const Byte> TFileSlots::Collected() const {
    const FileRec& slot = fSlots[0];
    return std::span<const Byte>(slot.FileBuf)
        .first(std::min<std::size_t>(slot.FileBufLen, slot.FileBuf.size()));
}

TOpenFileView TFileSlots::View() const {
    TOpenFileView view;
    view.FileType = fSlots[0].FileType;
    // The span points into the slot's buffer, so a later append can invalidate it.
    view.Bytes = Collected();
    view.BytePerClus = fUnitBytes;
    view.ExifLen = fSlots[0].ExifLen;
    view.ByteOrder = fSlots[0].ByteOrder;
    return view;
}

} // namespace pixmend
