// Structure walker for files with TIFF image file directories (TIFF images and most camera raw
// files): finds a file's end, its camera type and its largest image from the IFD tree.
#pragma once

#include "base/Types.h"

#include <span>
#include <string>

namespace pixmend {

// The end value of a walk that found no end.
inline constexpr Cardinal kTiffNoEnd = 0x7FFFFFFF;
// The work one walk may do (entries, array elements, IFDs and text bytes / 256).
inline constexpr Int64 kTiffWorkBudget = Int64{1} << 16;
// The work all walks of one growing file may do together (TTiffEndWalk).
inline constexpr Int64 kTiffFileWorkBudget = 64 * kTiffWorkBudget;
inline constexpr Word kByteOrderII = 0x4949;
inline constexpr Word kByteOrderMM = 0x4D4D;

// The result of one walk; the default value is the no-result form.
struct TIFF_Record {
    std::string Make;                // maker text of the IFD where the walk started
    std::string File_type = "TIF";   // TIF, DNG, CR2, NEF, SRF, ARW, DCR, PEF, ORF or K25
    Cardinal File_size = kTiffNoEnd; // the file's end in bytes, or kTiffNoEnd
    Integer Max_Width = 0;           // largest ImageWidth of every IFD walked
    Integer Max_Height = 0;          // largest ImageLength, kept apart from the width
};

// Reads in an explicit byte order: kByteOrderII little-endian, any other value big-endian.
// Throw ERangeError when the bytes are not there.
Word ReadWordInOrder(std::span<const Byte> bytes, Int64 pos, Word byteOrder);
Cardinal ReadLongInOrder(std::span<const Byte> bytes, Int64 pos, Word byteOrder);

// The walker with its byte-order word. Before the first SetByteOrder it reads big-endian.
class TTiffWalker {
public:
    // kByteOrderII when the buffer starts with "II", otherwise kByteOrderMM; returns the word set.
    Word SetByteOrder(std::span<const Byte> buffer);
    [[nodiscard]] Word CurrentByteOrder() const { return fCurrentByteOrder; }

    [[nodiscard]] Word ReadWord(std::span<const Byte> bytes, Int64 pos) const;
    [[nodiscard]] Cardinal ReadLong(std::span<const Byte> bytes, Int64 pos) const;

    // Walks the IFD at ifdOffset of the file held in buffer, reading nothing at or beyond size
    // (nor beyond the buffer). record receives the result, or the no-result form when the file
    // cannot be measured: loops in the IFD tree and trees too deep or too large give no result.
    void ParseTIFF(std::span<const Byte> buffer, Cardinal ifdOffset, Cardinal size,
                   TIFF_Record& record) const;

private:
    Word fCurrentByteOrder = 0;
};

// ParseTIFF over a file that grows at its end between calls, in an explicit byte order: a walk
// is not repeated until the bytes reach the first place where a walk could go another way (past
// the place where it stopped, or past a text it passed over for want of bytes); a walk that
// failed whatever bytes follow (a loop, a tree too deep or past the work budget), or that gave
// an end without passing over a text, is never repeated. A tree that spends the whole budget
// thus costs one walk rather than one per unit. Once the file's walks have done
// kTiffFileWorkBudget of work together (a tree that reaches one unit further at every unit
// behind a costly part), the file gives no result for good. Otherwise gives what ParseTIFF gives
// for the same bytes; the bytes seen by earlier calls must stay as they were.
class TTiffEndWalk {
public:
    void Walk(std::span<const Byte> bytes, Cardinal ifdOffset, Word byteOrder, TIFF_Record& record);
    // The work of all walks so far.
    [[nodiscard]] Int64 Work() const { return fWork; }
    // True once the file's work budget is spent: the walk gives no result from then on.
    [[nodiscard]] bool BudgetSpent() const { return fWork >= kTiffFileWorkBudget; }

private:
    Cardinal fIfdOffset = 0;
    Word fByteOrder = 0;
    Int64 fNeeded = 0;   // the size from which a walk may give another result than the last
    TIFF_Record fLast{}; // the last walk's result
    Int64 fWork = 0;
};

// The process-wide walker that the lost-file scan shares with its own header reads.
TTiffWalker& GlobalTiffWalker();
Word SetByteOrder(std::span<const Byte> buffer);
Word ReadWord(std::span<const Byte> bytes, Int64 pos);
Cardinal ReadLong(std::span<const Byte> bytes, Int64 pos);
void ParseTIFF(std::span<const Byte> buffer, Cardinal ifdOffset, Cardinal size,
               TIFF_Record& record);

} // namespace pixmend
