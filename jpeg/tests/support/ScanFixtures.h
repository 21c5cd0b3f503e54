// Scan decoding fixtures: a real file's tables loaded into the engine, flat pictures.
#pragma once

#include "base/Types.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <optional>
#include <span>
#include <vector>

namespace pixmend::test {

struct TScanInfo {
    Integer ScanStart = -1; // first byte of scan data behind the first SOS
    Byte FrameMarker = 0;   // code of the last SOFn met before it (C0 for baseline)
    bool Baseline = false;  // an 8-bit SOF0 frame of three components numbered 1 to 3
    std::vector<std::vector<Byte>> DhtTables; // each DHT table met: class byte, counts, symbols
};

// Walks the markers from SOI to the first SOS, building the engine's Huffman tables from every
// DHT table and setting the restart interval from DRI; nullopt when the structure is broken.
std::optional<TScanInfo> LoadScanTables(TPixmend& engine, std::span<const Byte> file);

// The main image that the folder scanner gives for a file's bytes (written to a temporary file);
// empty when it gives none.
std::vector<Byte> ScannerMainImage(std::span<const Byte> file);

// The stream the engine's decoders read for a legal file: the file itself, or its rebuilt form
// when fill bytes before the frame header send it to the header rebuild.
std::vector<Byte> DecodedStream(std::span<const Byte> file);

// One DHT table: class-and-id byte, 16 counts (missing ones 0), symbols.
std::vector<Byte> DhtTable(Byte classId, std::vector<Byte> counts, std::vector<Byte> symbols);
// n bytes counting up from first.
std::vector<Byte> Iota(int n, int first = 0);

// RGB pixels of one colour, sized as the options say.
std::vector<Byte> FlatRgb(const TEncodeOptions& options, Byte r, Byte g, Byte b);

} // namespace pixmend::test
