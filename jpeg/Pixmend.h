// The engine that analyses and repairs one JPEG file held in memory.
// Its methods are split by topic over PixmendDoList.cpp, PixmendThumbnail.cpp,
// PixmendSegments.cpp, PixmendMarkerWalk.cpp, PixmendScanDecode.cpp (with the table-driven
// decoders in PixmendFastDecode.cpp), PixmendCompile.cpp, PixmendDetect.cpp, PixmendRealign.cpp
// and PixmendReencode.cpp, PixmendBitmap.cpp, PixmendRepairPoints.cpp and PixmendTransform.cpp.
#pragma once

#include "base/MemoryStream.h"
#include "base/Types.h"
#include "jpeg/InitTable.h"
#include "jpeg/PixmendTypes.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class TPixmend {
public:
    TPixmend();
    virtual ~TPixmend();
    TPixmend(const TPixmend&) = delete;
    TPixmend& operator=(const TPixmend&) = delete;

    // Resets the engine for a new file.
    void Init();

    // ---- Do-list (PixmendDoList.cpp) ----
    std::vector<TvxPMDoListRec> DoList;
    Integer DoListNum = 0;

    void AddDoList(Integer StartSec, Integer NumSec, bool IsAutoFix);
    void AmendDoList(Integer StartSec, Integer NumSec);
    void GetCurrDoList(Integer& StartSec, Integer& NumSec) const;
    void AddRepairDHTList();
    void AddRepairDQTList();
    void AddAdjustByteList(Cardinal Sector);
    void AddRepairDRI(Integer Offset, Byte DRIValue);
    void AddModifyDRI(Integer Offset, Byte DRIValue);
    void AddModifyOneBitList(Integer Offset, Byte NewValue);
    void UnDo();
    void ReDo();
    [[nodiscard]] bool CheckUnDo() const;
    [[nodiscard]] bool CheckReDo() const;
    [[nodiscard]] Integer UndoSteps() const;

    // ---- Embedded images (PixmendThumbnail.cpp) ----
    void ScanThumbnail(std::span<const Byte> inbuf, Integer StartPos, Integer BufSize);
    void GetThumbnailInfo(Integer ThumbnailNum, Integer& size, Integer& width,
                          Integer& height) const;
    [[nodiscard]] const TMemoryStream* GetThumbnail(Integer ThumbnailNum) const;
    void ClearThumbnails();
    // Hands the embedded images over in list order; the engine's list is left empty.
    std::vector<TThumbnail> ReleaseThumbnails();
    // Appends the image of Len bytes at Start (the DA byte of its scan header at Start +
    // SOSRel), less its FlashPix segments, when libjpeg reads its header.
    void AddThumbnail(std::span<const Byte> data, Integer Start, Integer SOSRel, Integer Len);
    // The embedded images of inbuf in list order, before their headers are read.
    static std::vector<TThumbnailCandidate> LocateThumbnails(std::span<const Byte> inbuf,
                                                             Integer StartPos, Integer BufSize,
                                                             Integer InitBytesToSkip);
    // Structure test of the JPEG image at Start (Len bytes from there).
    static bool CheckJPEGStructure(std::span<const Byte> data, Integer Start, Integer Len,
                                   Integer& EndLen, Integer& SOSPos);
    // Removes every FlashPix segment whose signature begins at or behind Start from the first
    // ValidLen bytes of data; returns the new valid length.
    static Integer StripFlashPix(std::span<Byte> data, Integer ValidLen, Integer Start);

    // ---- Segment checks and repair (PixmendSegments.cpp) ----
    static bool IsStandardDHTLength(Integer SegmentLength);
    bool CheckDHT(std::span<const Byte> Buf, Integer Pos);
    bool CheckDQT(std::span<const Byte> Buf, Integer Pos);
    void RepairDHTSegment(std::span<Byte> Buf, Integer Pos);
    void RepairDQTSegment(std::span<Byte> Buf, Integer Pos);
    static bool IsRestartMarkerAt(std::span<const Byte> Buf, Integer Pos);
    // Built-in DHT template Number (1 to 6) from its length field on; empty for other numbers.
    static std::span<const Byte> DHTTemplate(Integer Number);
    // Library quantisation table Number (1 to 233): 64 values in zig-zag order; empty otherwise.
    static std::span<const Byte> DQTLibraryTable(Integer Number);

    // ---- Marker walk and header rebuild (PixmendMarkerWalk.cpp) ----
    Integer ScanJPEG(std::span<const Byte> inbuf, TPoint TargetPoint, Integer& DataOffset);
    [[nodiscard]] Integer CompiledImageSize() const;
    void BuildImageFromHeader(std::span<Byte> OutBuf, std::span<const Byte> InBuf) const;
    // True when the stored data offset and length name an SOS marker and its data inside InBuf,
    // so that BuildImageFromHeader can rebuild the file from it.
    [[nodiscard]] bool RebuiltDataFits(std::span<const Byte> InBuf) const;
    [[nodiscard]] bool HasStoredDHT() const;
    [[nodiscard]] bool HasStoredDQT() const;
    [[nodiscard]] Integer StoredDQTSize() const;

private:
    Integer WalkMarkers(std::span<const Byte> inbuf, TPoint TargetPoint, Integer& DataOffset);
    Integer HandleDamagedStart(std::span<const Byte> inbuf, TPoint TargetPoint, Integer& DataOffset,
                               Integer Pending);
    void FillSlotsBackward(std::span<const Byte> inbuf);
    // Empties the stored header slots and the data offset and length (not the SOI slot).
    void ClearStoredSlots();
    void TakeStoredDHTTables(std::span<const Byte> inbuf, Integer Pos);
    void TakeStoredDQTTables(std::span<const Byte> inbuf, Integer Pos);

public:
    // ---- Geometry and scan decoding (PixmendScanDecode.cpp) ----
    bool LocateImageHeight(std::span<const Byte> Filebuf);
    [[nodiscard]] Integer PixelToMCUIndex(Integer Line, Integer Pixel) const;
    [[nodiscard]] TPoint MCUIndexToPixel(Integer MCUIndex) const;
    // The place of a scan header's component id in the frame: 1 luminance, 2 Cb, 3 Cr; 0 when
    // the frame's first three components do not hold it.
    [[nodiscard]] std::size_t ComponentPlace(Byte Id) const;
    // Decodes the scan from Position (the first byte of scan data) until the MCU holding
    // TargetPoint; Position receives the reader's byte position when decoding stopped.
    Integer DecodeScan(std::span<const Byte> buf, Integer& Position, TPoint TargetPoint);
    Integer CountMCUs(std::span<const Byte> Buf, Integer Offset, Integer& MCUAtOffset,
                      Integer& MCUCount);
    Integer DecodeRestartInterval(std::span<const Byte> Buf, Integer Offset);

private:
    // Bit reader over scan data: a 16-bit window with the earliest bit on top. The byte after
    // every FF is skipped whatever its value; a byte past the end reads as FF, one before the
    // start as 00.
    struct TBitReader {
        std::span<const Byte> Buf;
        Int64 Position = 0;       // the next byte to load
        Integer BitOffset = 0;    // bits of that byte already loaded (0 to 7)
        Word Window = 0;          // the next 16 bits of the scan
        bool ShortTailFF = false; // all three bytes of a load read FF once Position + 2 >= end

        void InitBitReader(Int64 pos);
        Word GetBits(Integer n);
        [[nodiscard]] Byte ByteAt(Int64 pos) const;
        // The first byte at or after pos that the reader loads: one whose byte before is not
        // FF, or one past the end.
        [[nodiscard]] Int64 NextLoad(Int64 pos) const;
    };
    enum class TBlockResult { Ok, DCNotFound, ACNotFound };
    // Reads one block's codes and magnitude bits with the luminance or chrominance tables.
    TBlockResult DecodeBlock(TBitReader& reader, bool isLuma) const;
    // The byte holding the window's first bit, the next bit to decode (BitOffset bits into it).
    static Int64 WindowStart(const TBitReader& reader);
    // The code byte of the marker whose first FF is at ff (FF fill bytes passed over), or -1
    // when the data ends first or the FF bytes there are a damaged run (no fill).
    static Int64 MarkerCodeAfter(std::span<const Byte> buf, Int64 ff);
    // The code byte of the first restart marker (when restart) or EOI (when end) whose first FF
    // lies between from and the reader's position, or -1; first receives that FF's position.
    static Int64 FindMarkerBehind(const TBitReader& reader, Int64 from, bool restart, bool end,
                                  Int64& first);
    // True when bitsLeft data bits of the window stand before a marker and all of them are 1:
    // every Huffman code holds a 0 bit, so they can only be the padding of the last byte.
    static bool OnlyPaddingBefore(const TBitReader& reader, Int64 bitsLeft);
    // The restart marker the reader has loaded, however far its read-ahead went: the position
    // of the FF just before its code byte (the reader goes on two bytes further), or -1.
    static Int64 FindRestartMarker(const TBitReader& reader);
    // Unread data bits of the window before the byte at `at`.
    static Int64 DataBitsBefore(const TBitReader& reader, Int64 at);
    // True when the reader has loaded the EOI marker and only padding 1 bits, or none, stand
    // before it: the next code would need bits at or beyond the marker. Without an EOI behind
    // the reader, true once it has reached the end of the buffer.
    static bool EOIBehind(const TBitReader& reader);
    // True when the reader has read bytes at or past the end of the buffer (which read as FF)
    // and no EOI stands behind it: a code that fails there fails on no data, and a scan cut
    // short ends with 0.
    static bool ReadPastEnd(const TBitReader& reader);
    // MCUs of the frame: MCU rows times fMCUPerLine; unbounded with a height of 0.
    [[nodiscard]] Int64 FrameMCUCount() const;
    // The running block u is a luminance block when u mod fDUPerMCU is below fYDUPerMCU.
    [[nodiscard]] bool IsLumaBlock(Int64 blocks) const;
    // The reference decoders: bit-serial, with a linear search of each code table. The public
    // decoders give the same results table-driven (PixmendFastDecode.cpp).
    Integer ReferenceDecodeScan(std::span<const Byte> buf, Integer& Position, TPoint TargetPoint);
    Integer ReferenceCountMCUs(std::span<const Byte> Buf, Integer Offset, Integer& MCUAtOffset,
                               Integer& MCUCount);
    Integer ReferenceDecodeRestartInterval(std::span<const Byte> Buf, Integer Offset);
    // CountMCUs' marker walk from position 0 to the first byte of scan data (left in pos);
    // 0 or its failure code.
    Integer WalkToScanData(std::span<const Byte> Buf, Int64& pos);
    // The start both forms of CountMCUs share: clears the outputs, fDRIExist and fBlockCount,
    // walks to the scan data (left in pos) and reads the frame geometry; 0 or the failure code.
    Integer StartCountMCUs(std::span<const Byte> Buf, Integer& MCUAtOffset, Integer& MCUCount,
                           Int64& pos);
    // The bit reader with table-driven block decoding (FastBitReader.h).
    struct TFastBitReader;
    struct TBlockCodes;
    // One block with the engine's code tables, table-driven; with fReferenceForms, DecodeBlock
    // and ReadBlockCodes on the exact reader.
    TBlockResult DecodeBlockWith(TFastBitReader& reader, bool isLuma) const;
    TBlockResult ReadBlockCodesWith(TFastBitReader& reader, bool isLuma, TBlockCodes& codes) const;
    // Set by tests only: the decoders, and the passes that have a fast form, take their
    // straightforward form, so that both forms can be compared on the same engine state.
    bool fReferenceForms = false;

public:
    // ---- Compiling the repaired image (PixmendCompile.cpp) ----
    TMemoryStreamPtr CompileImage(std::span<const Byte> BaseBuf);

    // ---- Damage detection (PixmendDetect.cpp) ----
    // What DetectTryFix is given. The repair loop's first call passes the file as read: its
    // working copy is the Exif tail or the rebuilt file that the marker walk chose. Every later
    // call passes an image compiled from it, which is examined as it is.
    enum class TDetectInput : Byte { CompiledImage, FileAsRead };
    bool DetectTryFix(std::span<const Byte> InFilebuf, TvxFixType& FixType, Integer& StartSec,
                      Integer& EndSec, TDetectInput Input = TDetectInput::CompiledImage);
    // In an image with a restart interval: true when cutting sectors StartSec to EndSec would
    // take bytes of an interval that decodes cleanly in its place (the positions are those of
    // the answer DetectTryFix gave for the same image and Input). KeptStartSec to KeptEndSec
    // receive the sectors of the run that take none (KeptEndSec below KeptStartSec: none).
    bool CutTakesIntactInterval(std::span<const Byte> InFilebuf, Integer StartSec, Integer EndSec,
                                Integer& KeptStartSec, Integer& KeptEndSec,
                                TDetectInput Input = TDetectInput::CompiledImage);
    bool LocateInvalidDRI(std::span<const Byte> inbuf, Integer& Offset1, Integer& Offset2);
    void DRIDeduceRepairPoints(std::span<const Byte> inbuf, Integer DRIStart, Integer DRIEnd,
                               const TvxCallback1& ProgressCallback);
    Integer CountDRI(std::span<const Byte> inbuf);
    // Restart markers further apart than this deduce no repair point.
    static constexpr Integer kMaxDeduceSpan = 256 * 1024;

private:
    enum class THeaderWalk : Byte { Fix, NoFix, Scan };
    struct TDeduceContext;
    std::span<const Byte> DetectWorkingCopy(std::span<const Byte> InFilebuf, TDetectInput Input,
                                            std::vector<Byte>& Rebuilt) const;
    THeaderWalk DetectWalkHeader(std::span<const Byte> Work, TvxFixType& FixType,
                                 Integer& DataStart);
    bool DetectRestartBreak(std::span<const Byte> Work, Integer& StartSec, Integer& EndSec);
    // The judgement of long FF runs before a restart or end code in one image's scan data
    // (TScanFillRuns's judge), shared by the sector scan and the byte adjustment; what it needs
    // of the image is found once, when first needed.
    // Where the decoding of the scan for the end-code runs judged so far can resume: its reader
    // at a block start well before the last such run, with the blocks decoded up to there; or
    // that it failed well before that run.
    struct TScanResume {
        Int64 Position = -1; // -1: nothing to resume
        Integer BitOffset = 0;
        Word Window = 0;
        Int64 Blocks = 0;
        bool Failed = false;
    };
    struct TFillRunJudgement {
        std::span<const Byte> Work;
        bool DRIExist = false; // the image has a restart interval
        bool Tables = false;   // the engine's code tables and geometry are the image's,
        Int64 ScanStart = -1;  // and this is the first byte of its scan data (-1: none)
        Int64 LastEOI = -2;    // the last FF D9 of the data; -1 none, -2 not yet looked up
        TScanResume Scan;
    };
    // Where a decoding of scan data up to a given byte ended (DataEndsAt).
    struct TDataEnd {
        Int64 Blocks = -1;    // blocks decoded; -1: a code matched nothing
        bool Padding = false; // only padding bits stand before that byte
    };
    // Whether the FF run from First to Last (at least TScanFillRuns::kJudgedFillRun bytes, a
    // restart or end code behind it) is fill.
    bool IsScanFillRun(TFillRunJudgement& Judgement, Int64 First, Int64 Last);
    bool EndsScan(TFillRunJudgement& Judgement, Int64 First, Int64 Last);
    TDataEnd DataEndsAt(std::span<const Byte> Work, Int64 From, Int64 First, Int64 Limit,
                        TScanResume* Resume = nullptr);
    bool DecodesOnBehind(std::span<const Byte> Work, Int64 From);
    bool DetectBitError(std::span<const Byte> Work, Integer DataStart, Integer& StartSec,
                        Integer& EndSec);
    bool ScoreBitCandidates(TDeduceContext& Context);

public:
    // ---- Realignment and re-encoding (PixmendRealign.cpp, PixmendReencode.cpp) ----
    void AdjustPictEnd(std::span<const Byte> InBuf, TPoint& AddedFrom, TPoint& AddedTo);
    TPoint DeduceRefPoint(const TMemoryStream& InStream, TPoint StartPoint, Integer LineToMove,
                          Integer PixelToMove, bool IsMoveForward);
    // Copies the file's segments and re-encodes its scan with the picture from the MCU at
    // (StartLine, StartPixel) moved by (LineToMove, PixelToMove) pixels, DC levels aligned on the
    // reference MCU. Uses the first InSize bytes of InBuf. DeduceYCbCr: work out the three DC
    // offsets into YDC, CbDC, CrDC; else use them. Returns 0 with the new file in OutBuf, or a
    // failure code with OutBuf empty.
    Integer MoveAndAlignScan(std::span<const Byte> InBuf, Integer InSize, Integer StartLine,
                             Integer StartPixel, Integer LineToMove, Integer PixelToMove,
                             Integer ReferenceLine, Integer ReferencePixel, bool DeduceYCbCr,
                             SmallInt& YDC, SmallInt& CbDC, SmallInt& CrDC, TvxArrayOfByte& OutBuf);

private:
    // The count of missing MCUs and the MCU at a cut from Offset, by the restart markers, where
    // the interval at the cut does not decode.
    bool MissingByRestartMarkers(std::span<const Byte> InBuf, Int64 Offset, Integer& CutMCU,
                                 Int64& Missing);
    // Puts the code and quantisation tables of a buffer's own header into the engine for the
    // scope's lifetime and restores the engine's tables when it ends.
    class THeaderTables {
    public:
        THeaderTables(TPixmend& engine, std::span<const Byte> buf);
        ~THeaderTables();
        THeaderTables(const THeaderTables&) = delete;
        THeaderTables& operator=(const THeaderTables&) = delete;

    private:
        TPixmend& fEngine;
        TJpegInitTable fSaved;
    };
    // The codes of one block as read: table entries and the magnitude bits that follow them.
    struct TBlockCodes {
        Integer DCEntry = -1;
        Word DCBits = 0;
        Integer ACCount = 0; // AC codes read, the end-of-block code included
        std::array<Integer, 64> ACEntry{};
        std::array<Word, 64> ACBits{};
        Integer Bits = 0; // bits the block takes in the scan
    };
    TBlockResult ReadBlockCodes(TBitReader& reader, bool isLuma, TBlockCodes& codes) const;
    // DeduceRefPoint on the bytes themselves, so that the realignment needs no copy of them.
    TPoint DeduceRefPointIn(std::span<const Byte> bytes, TPoint StartPoint, Integer LineToMove,
                            Integer PixelToMove, bool IsMoveForward);
    struct TEnergyPass;
    Integer DecodeBlockEnergies(std::span<const Byte> Buf, Int64 Position, TEnergyPass& Pass);
    struct TScanBitWriter;
    struct TMovePlan;
    Integer ReencodeScan(std::span<const Byte> Buf, Int64& Position, TScanBitWriter& Writer,
                         const TMovePlan& Plan, SmallInt& YDC, SmallInt& CbDC, SmallInt& CrDC);

public:
    // ---- Single-bit repair points and pixel shift (PixmendRepairPoints.cpp) ----
    // Lists the single-bit changes of the bytes around the data of the MCU at InTargetPoint
    // (the last quarter of its data, the first three quarters of the next MCU's), unless
    // QuickMode scored by the MCUs that the whole scan then loses, best first. IsModeAnd lists
    // the changes that set a clear bit, else those that clear a set bit; TryNext on the same
    // file moves the window one MCU further left.
    void DeduceRepairPoints(std::span<const Byte> inbuf, TPoint InTargetPoint, bool TryNext,
                            bool QuickMode, Integer DeltaPixels, bool IsModeAnd,
                            const TvxCallback1& ProgressCallback);
    [[nodiscard]] Integer GetRepairPointAvail() const;
    // The candidate at RepairPointNum; Offset -1 for an index outside the list.
    [[nodiscard]] TvxRepairPointInfo GetRepairPoint(Integer RepairPointNum) const;
    // Adds the candidate's change to the do-list; it takes effect when the image is compiled.
    // The answer is false, also when the entry was added.
    bool ConfirmRepairPoint(Integer RepairPointNum);
    // A copy of inbuf with the candidate's change applied; null for an index outside the list or
    // a change outside inbuf.
    [[nodiscard]] TMemoryStreamPtr GetRepairImage(std::span<const Byte> inbuf,
                                                  Integer RepairPointNum) const;
    // The sideways shift in pixels of the MCU row band at StartLine, or 0; uses the geometry of
    // the engine's last parse.
    [[nodiscard]] Integer DeducePixelShift(std::span<const Byte> inbuf, Integer StartLine) const;

private:
    // The single-bit changes of the bytes from first to last (both inside data), unscored; the
    // candidates of both repair-point deductions.
    static std::vector<TvxRepairPointInfo> ListOneBitChanges(std::span<const Byte> data,
                                                             Int64 first, Int64 last, bool driExist,
                                                             bool isModeAnd);

public:
    // ---- Saving and rotation (PixmendTransform.cpp) ----
    // Writes the image to OutFilename, replacing any file of that name; with AppendEOI, an
    // image that does not end with FF D9 gets one appended. The stream is left at its end.
    // False when the file cannot be written completely.
    bool SaveImage(TMemoryStream& ImageStream, const std::string& OutFilename) const;
    // Rotates the JPEG file InFilename losslessly into OutFilename (created or replaced);
    // 0 on success, 2 on any failure.
    [[nodiscard]] Integer RotateJPEG(const std::string& InFilename, const std::string& OutFilename,
                                     TvxRotateDir Direction) const;

public:
    // ---- Bitmap analysis and colour actions (PixmendBitmap.cpp) ----
    // Positions in these entries are column positions of 8-pixel bands: (band, x), ordered by
    // band x width + x. E.g. in a 100-pixel-wide picture (2, 99) is followed by (3, 0).
    // Both look for the seam that a sector cut left in the compiled image InStream and add an
    // alignment entry and, where the colour differs across the seam, a colour entry.
    void AnalyseColor(const TMemoryStream& InStream);
    void AlignBorder(const TMemoryStream& InStream);
    // Adds, or updates for the same run, an alignment entry that moves the run from
    // (StartMCULine, StartPixel) to (EndMCULine, EndPixel) by PixelToMove column positions, and
    // a matching colour entry.
    void AdjustPixel(const TMemoryStream& InStream, Integer StartMCULine, Integer StartPixel,
                     Integer EndMCULine, Integer EndPixel, Integer PixelToMove);
    // Adds, or updates for the same start point, a re-encoding entry with moved blocks.
    void MoveAndAlignColor(const TMemoryStream& InStream, TPoint StartPoint, Integer LineToMove,
                           Integer PixelToMove, TPoint ReferencePoint, bool IsMoveForward);
    // The pixel range of the filler blocks that the do-list inserts; (-1, -1) for both if none.
    void GetDummyPixelInfo(TPoint& FromPoint, TPoint& ToPoint) const;

private:
    // Replaces Bitmap by the decoding of the JPEG file in Stream (all of it, from its start);
    // Bitmap is null when the file does not decode.
    static void DecodeToBitmap(const TMemoryStream& Stream, std::unique_ptr<TvxBitmap>& Bitmap);
    void BuildColorPlanes(const TMemoryStream& Stream);
    static void FillColorPlanes(const TvxBitmap* Bitmap, std::vector<Byte>& Y,
                                std::vector<Byte>& Cb, std::vector<Byte>& Cr,
                                std::vector<Byte>& Intensity);
    // A vertical seam between Position and Position + 1 over 8 lines of a plane of Width x
    // Lines elements.
    [[nodiscard]] bool HasBorderAt(std::span<const ShortInt> Plane, Integer Position, Integer Width,
                                   Integer Lines) const;
    void AddColorCorrection(const TvxBitmap* Bitmap, Integer Band, Integer StartMCLine,
                            Integer StartMCPixel, Integer EndMCLine, Integer EndMCPixel);
    void AnalyseImage(std::span<const Byte> Data);
    static void ModifyColorRange(Integer StartMCLine, Integer StartMCPixel, Integer EndMCLine,
                                 Integer EndMCPixel, SmallInt YOffset, SmallInt CbOffset,
                                 SmallInt CrOffset, TvxBitmap& Bitmap);
    static void AlignEndPixelRange(Integer StartLine, Integer StartPixel, Integer EndLine,
                                   Integer EndPixel, Integer NewStartLine, Integer NewStartPixel,
                                   Integer NewEndLine, Integer NewEndPixel, TvxBitmap& Bitmap);
    // The bitmap that the colour actions of one compilation share, with what re-encoding it
    // needs and the bytes it was last encoded to.
    struct TColorActionState {
        std::unique_ptr<TvxBitmap> Bitmap;
        Integer Quality = 75;
        Integer LumaH = 2;
        Integer LumaV = 2;
        std::vector<Byte> Written;
    };
    // Applies a DLModifyColor or DLAlignEndPixel entry to the image Work; true with the
    // re-encoded image in Out, false when the image does not decode or encode.
    bool RunColorAction(const TvxPMDoListRec& Entry, std::span<const Byte> Work,
                        TColorActionState& State, std::vector<Byte>& Out);

public:
    // ---- Properties ----
    [[nodiscard]] Integer ImageHeightOffset() const { return fImageHeightOffset; }
    [[nodiscard]] Integer ImageHeightOriginal() const { return fImageHeightOriginal; }
    [[nodiscard]] Integer ImageWidthOffset() const { return fImageWidthOffset; }
    [[nodiscard]] Integer ImageWidthOriginal() const { return fImageWidthOriginal; }
    [[nodiscard]] Integer NumBlock() const { return fBlockCount; }
    [[nodiscard]] Byte BlockPerMCU() const { return fDUPerMCU; }
    [[nodiscard]] bool ExifRemoved() const { return fExifRemoved; }
    [[nodiscard]] Integer NumThumbnail() const { return fNumThumbnail; }
    [[nodiscard]] bool RemoveTrailingGarbage() const { return fRemoveTrailingGarbage; }
    void SetRemoveTrailingGarbage(bool v) { fRemoveTrailingGarbage = v; }
    [[nodiscard]] Integer BorderThresdhold() const { return fIntensityThreshold; }
    void SetBorderThresdhold(Integer v) { fIntensityThreshold = v; }
    [[nodiscard]] Integer AdjustBorderThresdhold() const { return fIntensityThresholdforAdjust; }
    void SetAdjustBorderThresdhold(Integer v) { fIntensityThresholdforAdjust = v; }
    [[nodiscard]] Byte WidthPerMCU() const { return fWidthMCU; }
    [[nodiscard]] Byte HeightPerMCU() const { return fHeightMCU; }
    [[nodiscard]] bool DRIExist() const { return fDRIExist; }
    [[nodiscard]] Word DRIValue() const { return fDRIValue; }
    [[nodiscard]] Integer CorruptDataThresdhold() const { return fCorruptDataThresdhold; }
    void SetCorruptDataThresdhold(Integer v) { fCorruptDataThresdhold = v; }
    [[nodiscard]] bool SkipCheckDHT() const { return fSkipCheckDHT; }
    void SetSkipCheckDHT(bool v) { fSkipCheckDHT = v; }
    [[nodiscard]] bool SkipCheckDQT() const { return fSkipCheckDQT; }
    void SetSkipCheckDQT(bool v) { fSkipCheckDQT = v; }
    [[nodiscard]] bool RepairAllDQT() const { return fRepairAllDQT; }
    void SetRepairAllDQT(bool v) { fRepairAllDQT = v; }
    [[nodiscard]] Integer DQT0() const { return fDQT0; }
    void SetDQT0(Integer v) { fDQT0 = v; }
    [[nodiscard]] Integer DQT1() const { return fDQT1; }
    void SetDQT1(Integer v) { fDQT1 = v; }
    [[nodiscard]] Integer DQT2() const { return fDQT2; }
    void SetDQT2(Integer v) { fDQT2 = v; }
    [[nodiscard]] Integer DQT3() const { return fDQT3; }
    void SetDQT3(Integer v) { fDQT3 = v; }
    [[nodiscard]] Integer DQTMax() const { return fDQTMax; }
    [[nodiscard]] Byte PadByte() const { return fPadByte; }
    void SetPadByte(Byte v) { fPadByte = v; }
    [[nodiscard]] bool AppendEOI() const { return fAppendEOI; }
    void SetAppendEOI(bool v) { fAppendEOI = v; }

private:
    // Tests read the engine's private state through this probe.
    friend struct TPixmendProbe;

    // Appends one whole entry, clearing the slot after it (the common append).
    void AppendDoListRec(const TvxPMDoListRec& rec);

    // Image status
    bool fExifRemoved = false;
    bool fRemoveTrailingGarbage = true;
    Integer fInitBytesToSkip = -1;
    Integer fNumThumbnail = 0;
    Integer fBlockCount = 0;
    // Code tables
    TJpegInitTable fJPEGInitTable;
    // Output option
    bool fAppendEOI = false;
    // Geometry
    Integer fImageHeightOffset = 0;
    Integer fImageHeightOriginal = 0;
    Integer fImageWidthOffset = 0;
    Integer fImageWidthOriginal = 0;
    Byte fHY = 0, fVY = 0, fHCb = 0, fVCb = 0, fHCr = 0, fVCr = 0;
    // Frame-header ids of the luminance, Cb and Cr components (the first three components);
    // -1 where the frame has no such component.
    std::array<Integer, 3> fComponentId{-1, -1, -1};
    Byte fWidthMCU = 0, fHeightMCU = 0;
    Byte fYDUPerMCU = 0, fCbDUPerMCU = 0, fCrDUPerMCU = 0, fDUPerMCU = 0;
    Word fMCUPerLine = 0;
    // Restart interval
    bool fDRIExist = false;
    Word fDRIValue = 0;
    // Stored header slots
    std::array<Byte, 2> fJPEG_SOI{};
    std::array<std::array<Byte, 520>, 4> fJPEG_DQT{};
    std::array<Byte, 19> fJPEG_SOF{};
    std::array<std::array<Byte, 420>, 4> fJPEG_DHT{};
    std::array<Byte, 4> fJPEG_COM{};
    std::array<Byte, 6> fJPEG_DRI{};
    Integer fJPEG_Data_Offset = -1;
    Integer fJPEG_Data_Length = 0;
    // Embedded images
    std::vector<TThumbnail> fThumbnails;
    // Bitmap analysis
    std::unique_ptr<TvxBitmap> fImageBitmap;
    std::vector<Byte> fY, fCr, fCb, fIntensity;
    std::vector<ShortInt> fIntensityGradient;
    Integer fIntensityThreshold = 40;
    Integer fIntensityThresholdforAdjust = 40;
    TvxAnalysisResult fAnalysisResult;
    // Repair options
    Integer fCorruptDataThresdhold = 2;
    bool fSkipCheckDHT = false;
    bool fSkipCheckDQT = false;
    bool fRepairAllDQT = false;
    Integer fDQT0 = 0, fDQT1 = 0, fDQT2 = 0, fDQT3 = 0;
    Integer fDQTMax = 233;
    Byte fPadByte = 0;
    // Repair points
    std::vector<TvxRepairPointInfo> fRepairPoints;
    TPoint fRepairLastPoint{};
    Integer fRepairTryNextCount = 0;
    Integer fRepairLastBufferSize = 0;
    Integer fDataOffsetPrevMCU = 0;
    Integer fDataOffsetCurrMCU = 0;
    Integer fDataOffsetNextMCU = 0;

    // ---- Segment checks and repair (PixmendSegments.cpp) ----
    using TQuantTables = std::array<std::array<Word, 64>, 4>;
    // Reads the DQT segment whose length field is at LenPos into Tables; Present flags the
    // tables it defines. False when the segment does not parse.
    static bool ParseDQTSegment(std::span<const Byte> Buf, Integer LenPos, TQuantTables& Tables,
                                std::array<bool, 4>& Present);
    static bool IsPlausibleQuantTable(const std::array<Word, 64>& Table);

    // ---- Damage detection (PixmendDetect.cpp) ----
    // Set while the detector parses a working image. ScanJPEG honours it: a damaged start ends
    // the parse with the pending code (or 1004), without the Exif retry or the header rebuild,
    // and the parse writes neither the stored header slots, fInitBytesToSkip nor fExifRemoved.
    bool fSkipDamagedStart = false;
};

// ---- Bitmap analysis (PixmendBitmap.cpp) ----
// True for no bitmap, or one without pixels.
[[nodiscard]] bool IsBitmapEmpty(const TvxBitmap* Bitmap);

// ---- Colour conversion (PixmendTransform.cpp) ----
// Rounds to the nearest integer (halves to even) and limits the result to 0 to 255.
[[nodiscard]] Byte ClampToByte(float Value);
// One blue-green-red pixel to {Y, Cb, Cr}, in integer arithmetic.
[[nodiscard]] std::array<Byte, 3> RGBToYCbCr(std::span<const Byte, 3> BGR);
// Y, Cb, Cr to one blue-green-red pixel.
[[nodiscard]] std::array<Byte, 3> YCbCrToRGB(float Y, float Cb, float Cr);

} // namespace pixmend
