// Result codes of the JPEG engine and the folder scanner; 0 means success.
#pragma once

#include "base/Types.h"

namespace pixmend {

inline constexpr Integer rcOK = 0;
// Folder scan ends.
inline constexpr Integer rcFileLimitReached = -1; // stopped at the file limit
inline constexpr Integer rcStopRequested = -2;    // the callback asked to stop
inline constexpr Integer rcScannerBusy = -3;      // called while the same scanner works
// Marker structure.
inline constexpr Integer rcNoMarker = 1000;      // no marker where one is due (re-encoding)
inline constexpr Integer rcNoFolder = 1001;      // the folder to scan does not exist
inline constexpr Integer rcNoScanCounted = 1003; // no scan before the end of the data (MCU count)
inline constexpr Integer rcNoScan = 1004; // damaged start neither retry nor rebuild could use
inline constexpr Integer rcEOIBeforeScan = 1005;   // end of image before the scan
inline constexpr Integer rcInvalidMarker = 1006;   // invalid marker
inline constexpr Integer rcNot8Bit = 1007;         // sample precision is not 8 bits
inline constexpr Integer rcNot3Components = 1008;  // not three components
inline constexpr Integer rcEncodeException = 1998; // exception while re-encoding
inline constexpr Integer rcWalkException = 1999;   // exception while walking or decoding
// Huffman codes that match no entry.
inline constexpr Integer rcLumaDCNotFound = 4000;
inline constexpr Integer rcLumaACNotFound = 4001;
inline constexpr Integer rcChromaDCNotFound = 4002;
inline constexpr Integer rcChromaACNotFound = 4003;
inline constexpr Integer rcNoFrameHeader = 4100; // no usable baseline frame header
// Restart markers out of sequence.
inline constexpr Integer rcRestartOutOfPlace = 5001;    // more than one MCU of blocks away
inline constexpr Integer rcRestartNotBeforeLuma = 5002; // the same, not before a luma block
// Files of a folder scan.
inline constexpr Integer rcFileTooLarge = 9998;
inline constexpr Integer rcFileUnreadable = 9999;

} // namespace pixmend
