// Read access to the engine's private state for tests.
#pragma once

#include "jpeg/Pixmend.h"

namespace pixmend {

// Gives tests a way into the private fields, nested types and member functions of the engine. It
// keeps no state of its own: its functions are static and work on the engine handed in or on their
// arguments alone. Accessors that return a reference expose the live field, so a test can prepare
// the engine's state through them as well as inspect it, and the reference is good only while that
// engine exists. Others return copies taken at the moment of the call. The remaining functions
// pass their arguments straight to the engine, so a test exercises the engine's code and not a
// second form of it.
struct TPixmendProbe {
    static TJpegInitTable& Tables(TPixmend& p) { return p.fJPEGInitTable; }
    static Integer& InitBytesToSkip(TPixmend& p) { return p.fInitBytesToSkip; }
    static bool& ExifRemoved(TPixmend& p) { return p.fExifRemoved; }
    // The return type is deduced from the field, so this accessor and the ones like it follow the
    // field's declared type without an edit here.
    static auto& SOI(TPixmend& p) { return p.fJPEG_SOI; }
    static auto& DQT(TPixmend& p) { return p.fJPEG_DQT; }
    static auto& SOF(TPixmend& p) { return p.fJPEG_SOF; }
    static auto& DHT(TPixmend& p) { return p.fJPEG_DHT; }
    static auto& COM(TPixmend& p) { return p.fJPEG_COM; }
    static auto& DRI(TPixmend& p) { return p.fJPEG_DRI; }
    static Integer& DataOffset(TPixmend& p) { return p.fJPEG_Data_Offset; }
    static Integer& DataLength(TPixmend& p) { return p.fJPEG_Data_Length; }
    static std::vector<TThumbnail>& Thumbnails(TPixmend& p) { return p.fThumbnails; }
    // A field apart from the vector above: changing the size of Thumbnails through the probe
    // leaves this number as it was, so a test that fakes thumbnails has to set both.
    static Integer& NumThumbnail(TPixmend& p) { return p.fNumThumbnail; }
    // This is the owning pointer itself. Resetting it or moving from it takes the bitmap away from
    // the engine, while a plain read should go through get() or the arrow.
    static std::unique_ptr<TvxBitmap>& Bitmap(TPixmend& p) { return p.fImageBitmap; }
    // Presence and value of the restart interval are two fields, and writing one through the probe
    // does not touch the other.
    static bool& DRIExistField(TPixmend& p) { return p.fDRIExist; }
    static Word& DRIValueField(TPixmend& p) { return p.fDRIValue; }
    static Integer& BlockCount(TPixmend& p) { return p.fBlockCount; }
    static std::vector<TvxRepairPointInfo>& RepairPoints(TPixmend& p) { return p.fRepairPoints; }
    static Integer& RepairLastBufferSize(TPixmend& p) { return p.fRepairLastBufferSize; }
    static Word& MCUPerLine(TPixmend& p) { return p.fMCUPerLine; }
    // A call, not a field: the count is asked for anew each time and cannot be set from here.
    static Int64 FrameMCUCount(const TPixmend& p) { return p.FrameMCUCount(); }
    // The repair-point search window: Prev, Curr and Next data offsets, target, moves left.
    static std::array<Integer, 3> RepairWindow(const TPixmend& p) {
        // The three offsets are copied in the order Prev, Curr, Next, so a test can keep one
        // window and compare it with the window after a further step.
        return {p.fDataOffsetPrevMCU, p.fDataOffsetCurrMCU, p.fDataOffsetNextMCU};
    }
    static TPoint RepairLastPoint(const TPixmend& p) { return p.fRepairLastPoint; }
    static Integer RepairTryNextCount(const TPixmend& p) { return p.fRepairTryNextCount; }
    static std::vector<TvxRepairPointInfo> ListOneBitChanges(std::span<const Byte> data,
                                                             Int64 first, Int64 last, bool driExist,
                                                             bool isModeAnd) {
        return TPixmend::ListOneBitChanges(data, first, last, driExist, isModeAnd);
    }
    // Geometry and scan decoding.
    using TBitReader = TPixmend::TBitReader;
    // Defined in jpeg/FastBitReader.h.
    using TFastBitReader = TPixmend::TFastBitReader;
    using TBlockResult = TPixmend::TBlockResult;
    using TBlockCodes = TPixmend::TBlockCodes;
    // The reference reading of one block's codes with the engine's tables.
    static TBlockResult ReadBlockCodes(const TPixmend& p, TBitReader& reader, bool isLuma,
                                       TBlockCodes& codes) {
        // The engine is const here, while reader and codes are non-const references that can come
        // back changed. A test comparing two readings needs a separate reader for each.
        return p.ReadBlockCodes(reader, isLuma, codes);
    }
    // The reference decoding of one block with the engine's tables.
    static TBlockResult DecodeBlock(const TPixmend& p, TBitReader& reader, bool isLuma) {
        return p.DecodeBlock(reader, isLuma);
    }
    // Sampling factors HY, VY, HCb, VCb, HCr, VCr.
    static std::array<Byte, 6> Sampling(const TPixmend& p) {
        // Each component has its horizontal factor followed by its vertical one: component k sits
        // at elements 2k and 2k + 1, so VCb is element 3.
        return {p.fHY, p.fVY, p.fHCb, p.fVCb, p.fHCr, p.fVCr};
    }
    // Blocks per MCU of Y, Cb, Cr.
    static std::array<Byte, 3> BlocksPerComponent(const TPixmend& p) {
        return {p.fYDUPerMCU, p.fCbDUPerMCU, p.fCrDUPerMCU};
    }
    static bool ParseDQTSegment(std::span<const Byte> Buf, Integer LenPos,
                                std::array<std::array<Word, 64>, 4>& Tables,
                                std::array<bool, 4>& Present) {
        // Tables and Present are indexed alike, with four entries for the table ids 0 to 3 that a
        // DQT segment can name.
        return TPixmend::ParseDQTSegment(Buf, LenPos, Tables, Present);
    }
    static bool IsPlausibleQuantTable(const std::array<Word, 64>& Table) {
        return TPixmend::IsPlausibleQuantTable(Table);
    }
    // The straightforward forms of the decoders and passes (off: the fast forms).
    static bool& ReferenceForms(TPixmend& p) { return p.fReferenceForms; }
    // The reference decoders, bit-serial with a linear code search.
    static Integer ReferenceDecodeScan(TPixmend& p, std::span<const Byte> buf, Integer& Position,
                                       TPoint TargetPoint) {
        // Position is a reference and must be a variable of the caller. It can come back changed,
        // in addition to the returned Integer.
        return p.ReferenceDecodeScan(buf, Position, TargetPoint);
    }
    static Integer ReferenceCountMCUs(TPixmend& p, std::span<const Byte> Buf, Integer Offset,
                                      Integer& MCUAtOffset, Integer& MCUCount) {
        return p.ReferenceCountMCUs(Buf, Offset, MCUAtOffset, MCUCount);
    }
    static Integer ReferenceDecodeRestartInterval(TPixmend& p, std::span<const Byte> Buf,
                                                  Integer Offset) {
        return p.ReferenceDecodeRestartInterval(Buf, Offset);
    }
    static bool& SkipDamagedStart(TPixmend& p) { return p.fSkipDamagedStart; }
    // Bitmap analysis.
    static void DecodeToBitmap(const TMemoryStream& Stream, std::unique_ptr<TvxBitmap>& Bitmap) {
        // The caller owns the pointer and passes it by reference, so the engine can put a new
        // bitmap in it.
        TPixmend::DecodeToBitmap(Stream, Bitmap);
    }
    static bool HasBorderAt(const TPixmend& p, std::span<const ShortInt> Plane, Integer Position,
                            Integer Width, Integer Lines) {
        return p.HasBorderAt(Plane, Position, Width, Lines);
    }
    static void AddColorCorrection(TPixmend& p, const TvxBitmap* Bitmap, Integer Band,
                                   Integer StartMCLine, Integer StartMCPixel, Integer EndMCLine,
                                   Integer EndMCPixel) {
        p.AddColorCorrection(Bitmap, Band, StartMCLine, StartMCPixel, EndMCLine, EndMCPixel);
    }
    static void FillColorPlanes(const TvxBitmap* Bitmap, std::vector<Byte>& Y,
                                std::vector<Byte>& Cb, std::vector<Byte>& Cr,
                                std::vector<Byte>& Intensity) {
        TPixmend::FillColorPlanes(Bitmap, Y, Cb, Cr, Intensity);
    }
    static void ModifyColorRange(const TvxPMDoListRec& e, TvxBitmap& Bitmap) {
        // The record is unpacked into separate arguments. Only the MC range and the three offsets
        // are read, so a test may leave its other fields unset.
        TPixmend::ModifyColorRange(e.StartMCLine, e.StartMCPixel, e.EndMCLine, e.EndMCPixel,
                                   e.YOffset, e.CbOffset, e.CrOffset, Bitmap);
    }
    static void AlignEndPixelRange(const TvxPMDoListRec& e, TvxBitmap& Bitmap) {
        // This takes the same record type as ModifyColorRange but reads other fields: the line and
        // pixel range and its New counterpart.
        TPixmend::AlignEndPixelRange(e.StartLine, e.StartPixel, e.EndLine, e.EndPixel,
                                     e.NewStartLine, e.NewStartPixel, e.NewEndLine, e.NewEndPixel,
                                     Bitmap);
    }
    static std::size_t PlaneSizes(const TPixmend& p) {
        // Adds element counts, not bytes. The sum is 0 exactly when all five planes are empty, so
        // one comparison tells whether the engine still holds any.
        return p.fY.size() + p.fCb.size() + p.fCr.size() + p.fIntensity.size() +
               p.fIntensityGradient.size();
    }
};

} // namespace pixmend
