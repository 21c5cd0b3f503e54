// End-of-file finders and continuation tests of the lost-file scan: where a collected file ends
// by its format, and whether a unit continues the file that is open.
//
// The finders never read the volume: the scan hands them the bytes it has collected for the
// open file (TOpenFileView::Bytes, exactly FileBufLen bytes of FileBuf) and the unit in hand,
// so they depend on nothing of the FAT layer. After appending a unit to slot 1 the scan builds
// a TOpenFileView from the slot and calls the finder of its type; a finder that returns an end
// leaves the reporting (size, last unit, end offset = size mod BytePerClus) and the closing of
// the slot to the scan.
#pragma once

#include "base/Types.h"

#include <span>
#include <string_view>

namespace pixmend {

// Result codes of the GIF and movie walks.
inline constexpr Integer kEndFound = 0;
inline constexpr Integer kGifTooShort = 2001;
inline constexpr Integer kGifBadSignature = 2002;
inline constexpr Integer kGifImageDataCut = 2003;
inline constexpr Integer kGifExtensionCut = 2004;
inline constexpr Integer kGifUnknownBlock = 2006;
inline constexpr Integer kEndNeedMoreData = 2099;
inline constexpr Integer kMovieSizeLimit = 2888;

// What the finders read of the scan's open file (slot 1).
struct TOpenFileView {
    std::string_view FileType;   // e.g. "JPG"; empty when the slot is free
    std::span<const Byte> Bytes; // the collected bytes from the file's first byte (L bytes)
    Cardinal BytePerClus = 0;    // bytes per unit (C); L is a multiple of it
    Cardinal ExifLen = 0;        // JPEG: bytes up to the end of the Exif segment
    Word ByteOrder = 0;          // 0x4949 little-endian, otherwise big-endian
};

// FindJPEGEnd over a file that grows at its end between calls, and the header walk behind it:
// the header is walked on from the marker where the last call stopped, so a header that never
// reaches its scan costs its length once rather than once per unit. Gives what FindJPEGEnd
// gives for the same bytes; the bytes seen by earlier calls must stay as they were.
class TJpegEndWalk {
public:
    // start: where the header walk begins (byte 0 of the file for the end search).
    explicit TJpegEndWalk(Int64 start = 0);
    Int64 Walk(const TOpenFileView& file);
    // The position of the SOS that ends a well-formed header holding SOF0, DQT and DHT, walked
    // while the marker position stays below limit (which must not shrink between calls); -1
    // when there is none (yet).
    Int64 ScanStart(std::span<const Byte> bytes, Int64 limit);

private:
    Int64 fPos;            // the next marker
    bool fDone = false;    // the walk has reached its result for good
    Int64 fScanStart = -1; // that result
    bool fSof0 = false;    // segments seen so far
    bool fDqt = false;     //
    bool fDht = false;     //
};

// True when the header from start up to the first SOS is well formed within length bytes and
// holds a baseline frame header, a DQT, a DHT and the SOS.
bool CheckJPEGMarkers(std::span<const Byte> bytes, Int64 start, Int64 length);

// The JPEG's end (the position after its FF D9) when it lies in the last collected unit, or -1.
Int64 FindJPEGEnd(const TOpenFileView& file);

// The position after the last FF D9 from position from on when the FF D8 FF C4 starts and the
// ends pair up (0 when there are none), else -1.
Int64 FindLastEOI(std::span<const Byte> bytes, Int64 from);

// Trailer rules over the last collected unit: the file's size, or -1 when it does not end
// there. The X3F size may lie beyond the collected bytes (the directory runs into the next
// unit).
Int64 FindCRWEnd(const TOpenFileView& file);
Int64 FindX3FEnd(const TOpenFileView& file);
Int64 FindPNGEnd(const TOpenFileView& file);

// Block walks from the file's start over all of bytes. kEndFound sets end; FindMovieEnd also
// sets end with kMovieSizeLimit (the position reached). sizeLimit is the scan's size limit of
// found files.
Integer FindGIFEnd(std::span<const Byte> bytes, Cardinal& end);
Integer FindMovieEnd(std::span<const Byte> bytes, Int64 sizeLimit, Cardinal& end);

// FindGIFEnd over a file that grows at its end between calls: each call walks on from where the
// last one ran out of data, so the walk of a whole file costs its length once rather than once
// per unit. Gives what FindGIFEnd gives for the same bytes; the bytes seen by earlier calls must
// stay as they were.
class TGifEndWalk {
public:
    Integer Walk(std::span<const Byte> bytes, Cardinal& end);

private:
    Int64 fPos = -1;        // where the walk goes on; -1 before the screen descriptor
    Integer fSubBlocks = 0; // inside a run of sub-blocks: the code when they run out; else 0
};

// FindMovieEnd over a file that grows at its end between calls: each call walks on from the
// last whole atom it reached, with the atoms' flags and the brand seen so far. Gives what
// FindMovieEnd gives for the same bytes; the bytes seen by earlier calls must stay as they were.
class TMovieEndWalk {
public:
    Integer Walk(std::span<const Byte> bytes, Int64 sizeLimit, Cardinal& end);

private:
    Int64 fPos = 0; // the next top-level atom
    bool fMoov = false;
    bool fMdat = false;
    bool fFree = false;
    bool fSkip = false;
    bool fPnot = false;
    bool f3gp = false; // the brand of the ftyp atom at 0 begins "3gp"
};

// FindLastEOI over a file that grows at its end between calls: the starts and ends before the
// last few bytes are counted once, so the search over a whole file costs its length once rather
// than once per unit. Gives what FindLastEOI gives for the same bytes and from; the bytes seen by
// earlier calls must stay as they were.
class TLastEOIWalk {
public:
    Int64 Walk(std::span<const Byte> bytes, Int64 from);

private:
    Int64 fFrom = -1;      // from of the counts below; -1 before the first call
    Int64 fPos = 0;        // the first position not counted yet
    Int64 fStarts = 0;     // starts and ends counted before fPos
    Int64 fEnds = 0;       //
    Int64 fEnd = 0;        // the position after the last end counted
    Int64 fPendingFF = -1; // a start whose fill bytes ran to the data's end: their last FF so far
};

// Continuation tests for a unit that begins like a new JPEG.
bool HasJPEGEOI(std::span<const Byte> unit, const TOpenFileView& file);
bool IsAVI1Frame(std::span<const Byte> unit);
bool HasKodakTrailer(std::span<const Byte> bytes);
// unit holds the C bytes of the unit in hand.
bool IsVideoFrameSize(std::span<const Byte> unit, const TOpenFileView& file);

} // namespace pixmend
