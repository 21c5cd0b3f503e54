// Literal reference of the embedded-image search and the FlashPix strip, and fixture makers.
#pragma once

#include "base/Types.h"
#include "jpeg/PixmendTypes.h"

#include <span>
#include <vector>

namespace pixmend::test {

// The search step by step: every end marker behind every start is tested with the structure
// test until one passes or the image would be longer than half the buffer. Quadratic; the
// engine's search must give the same list.
std::vector<TThumbnailCandidate> LiteralLocateThumbnails(std::span<const Byte> inbuf,
                                                         Integer StartPos, Integer BufSize,
                                                         Integer InitBytesToSkip);

// The FlashPix strip step by step, moving the tail down at each removal.
Integer LiteralStripFlashPix(std::span<Byte> data, Integer ValidLen, Integer Start);

// A 17-byte FlashPix segment: FF E2, a length, "FPXR" 00 00 02 and six bytes of fill.
std::vector<Byte> FlashPixSegment(Byte fill = 0x11);

// Offset of the thumbnail inside the payload made by ExifPayloadWithThumbnail.
inline constexpr std::size_t kExifThumbnailOffset = 50;
// An APP1 payload: "Exif" 00 00, a big-endian TIFF header, an empty IFD0 and an IFD1 whose
// JPEGInterchangeFormat and JPEGInterchangeFormatLength point at the thumbnail behind them.
std::vector<Byte> ExifPayloadWithThumbnail(std::span<const Byte> thumbnail);

// jpeg with an APP1 segment holding payload inserted right behind its SOI.
std::vector<Byte> InsertApp1(std::span<const Byte> jpeg, std::span<const Byte> payload);

// count bytes without any FF byte, so they hold no marker.
std::vector<Byte> Filler(std::size_t count, unsigned seed = 3);

// FF D8 FF D9 repeated up to size bytes: every start meets every end behind it.
std::vector<Byte> RepeatedStartEnd(std::size_t size);

} // namespace pixmend::test
