// Builds JPEG byte streams segment by segment, and damages them with named mutations.
#pragma once

#include "base/ByteWriter.h"
#include "base/Types.h"

#include <span>
#include <string>
#include <vector>

namespace pixmend::test {

class TJpegBuilder {
public:
    TJpegBuilder& SOI();
    TJpegBuilder& EOI();
    // APPn with the given payload (length field computed).
    TJpegBuilder& APP(int n, std::span<const Byte> payload);
    TJpegBuilder& APP(int n, const std::string& payload);
    // One DQT segment holding one 8-bit table (values in zig-zag order).
    TJpegBuilder& DQT(int id, std::span<const Word> values);
    // SOF0 with three components, ids 1 to 3; luma sampling h x v, chroma 1 x 1; tables 0,1,1.
    TJpegBuilder& SOF0(int width, int height, int lumaH = 2, int lumaV = 2, int precision = 8,
                       int components = 3);
    // DHT with one table: class (0 DC, 1 AC), id, 16 counts, symbols.
    TJpegBuilder& DHT(int tableClass, int id, std::span<const Byte> counts,
                      std::span<const Byte> symbols);
    // The four typical tables (ITU-T T.81 K.3) as one DHT segment.
    TJpegBuilder& StandardDHT();
    TJpegBuilder& DRI(int interval);
    // SOS for three components (1: tables 0/0, 2 and 3: tables 1/1).
    TJpegBuilder& SOS();
    TJpegBuilder& RST(int n);
    TJpegBuilder& Raw(std::span<const Byte> bytes);
    TJpegBuilder& Raw(std::initializer_list<Byte> bytes);
    [[nodiscard]] std::vector<Byte> Bytes() const { return fOut.Bytes(); }
    [[nodiscard]] std::size_t Size() const { return fOut.Size(); }

private:
    void Segment(Byte marker, std::span<const Byte> body);
    TByteWriter fOut;
};

// The 64 values of the ITU-T T.81 K.1 luminance table scaled like libjpeg at quality 50.
std::vector<Word> StandardLumaQuant();

// Damage helpers. Sectors are 512 bytes numbered from 1.
std::vector<Byte> CutSector(std::vector<Byte> data, int firstSector, int count = 1);
std::vector<Byte> PutByte(std::vector<Byte> data, std::size_t pos, Byte value);
std::vector<Byte> AppendGarbage(std::vector<Byte> data, std::size_t count, unsigned seed = 7);
std::vector<Byte> PrependSectors(std::vector<Byte> data, int count, Byte fill = 0x00);
// Renumbers the n-th restart marker (from 0) behind the first SOS to RST(newCode & 7).
std::vector<Byte> SwapRst(std::vector<Byte> data, int markerIndex, int newCode);
// Position of the first occurrence of FF marker at or after from, or -1.
Int64 FindMarker(std::span<const Byte> data, Byte marker, Int64 from = 0);

} // namespace pixmend::test
