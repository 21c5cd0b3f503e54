// Open files of the lost-file scan (the three slots that collect the units of files whose end
// is not known yet), the size limit of found files, and the result codes of saving one.
#pragma once

#include "base/Types.h"
#include "drive/DiskfsEndFinders.h"
#include "drive/Tiff.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

inline constexpr Integer kMiB = 1048576;

// Results of saving a found file.
inline constexpr Integer kLostSaveOK = 0;
inline constexpr Integer kLostSaveCannotCreate = 3001; // the output file could not be created
inline constexpr Integer kLostSaveShortWrite = 3010;   // the file took fewer bytes than given
inline constexpr Integer kLostSaveReadFailed = 3011;   // a unit could not be read
inline constexpr Integer kLostSaveChainEnded = 3012;   // the chain ended before the file's size
inline constexpr Integer kLostSaveStopped = 3099;      // stopped by the callback

// The largest found file the scan collects, in bytes: 30 MiB at start, set by every scan.
Integer LostFileSizeLimit();
void SetLostFileSizeLimit(Integer limit);

// One open file of the scan.
struct FileRec {
    std::string FileType;      // e.g. "JPG"; empty = slot free
    Cardinal FileStart = 0;    // the file's first unit
    Cardinal FileBufLen = 0;   // bytes collected, a multiple of the unit size
    Cardinal ExifLen = 0;      // JPEG: bytes up to the end of its Exif segment
    Word ByteOrder = 0;        // 0x4949 little-endian, 0x4D4D big-endian
    std::vector<Byte> FileBuf; // the collected bytes (FileBufLen of them)
    TJpegEndWalk JpegWalk;     // JPEG: the header walk of the end search so far
    TGifEndWalk GifWalk;       // GIF: the end search so far
    TMovieEndWalk MovieWalk;   // videos: the atom walk so far
    TLastEOIWalk EoiWalk;      // CR2: the count of its embedded images' starts and ends so far
    TTiffEndWalk TiffWalk;     // TIF, ORF, CR2: the IFD walks so far
};

// Slots 1 to 3 of open files; slot 1 is the newest and the only one that receives units.
// Each slot has a buffer length: the room its file has before the buffer grows, in whole MiB
// and never beyond the size limit. Files move between slots with their bytes; the slot they
// move into keeps the larger of the two buffer lengths.
class TFileSlots {
public:
    TFileSlots(Integer sizeLimit, Cardinal unitBytes)
        : fSizeLimit(sizeLimit), fUnitBytes(unitBytes) {}

    [[nodiscard]] FileRec& Slot(int n) { return fSlots.at(static_cast<std::size_t>(n - 1)); }
    [[nodiscard]] const FileRec& Slot(int n) const {
        return fSlots.at(static_cast<std::size_t>(n - 1));
    }
    // Opens a new slot 1; the oldest open file (slot 3) is dropped unreported. Constant cost.
    void PushFileSlot();
    // Closes slot 1 after its file was reported; gives the byte order of the new slot 1.
    // Constant cost.
    Word PopFileSlot();
    Word Pop() { return PopFileSlot(); }
    // Empties all slots and releases their buffers.
    void ClearFileSlots();
    // Grows slot 1's buffer to n MiB, or to the size limit when that is smaller; never shrinks.
    void GrowFileBuf(Cardinal n);
    // Appends one unit to slot 1 unless it is full.
    void AppendCluster(std::span<const Byte> unit);
    // True when slot 1 takes no further unit: it has reached the size limit, its buffer is a
    // full GIF buffer (which does not grow), or the unit would not fit after the buffer grew.
    [[nodiscard]] bool Full() const;
    // The buffer length of slot n in bytes.
    [[nodiscard]] Int64 BufferLength(int n) const {
        return fBufLen.at(static_cast<std::size_t>(n - 1));
    }
    // What the end finders read of slot 1.
    [[nodiscard]] TOpenFileView View() const;
    [[nodiscard]] std::span<const Byte> Collected() const;

private:
    static void ResetSlot(FileRec& slot);
    // The buffer length slot 1 grows to when a unit does not fit.
    [[nodiscard]] Int64 GrownLength() const;

    std::array<FileRec, 3> fSlots;
    std::array<Int64, 3> fBufLen{};
    Integer fSizeLimit;
    Cardinal fUnitBytes;
};

} // namespace pixmend
