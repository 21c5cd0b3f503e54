// The folder scanner: walks a folder for photo files and makes one result record per file.
#pragma once

#include "base/MemoryStream.h"
#include "base/Types.h"
#include "jpeg/PixmendTypes.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pixmend {

class TPixmend;

// How the repaired main image relates to the file it was made from.
enum vxMainImageStatus : Byte {
    vxNone = 0,           // no repaired image, or an empty one
    vxIdentical = 1,      // as many bytes as the file (the bytes are not compared)
    vxSameButTrimmed = 2, // shorter than the file and equal to its first bytes
    vxDifferent = 3,
};

// The result for one photo file.
struct TBulkImageInfo {
    std::string Filename;
    bool ExifRemoved = true;
    Integer NumThumbnail = 0;
    TMemoryStreamPtr MainImage; // the repaired JPEG file; nullptr when none
    vxMainImageStatus MainImageStatus = vxNone;
    std::vector<TThumbnail> ListThumbnail; // largest area first
    Integer ErrorCode = 0;
    TPoint DummyPixelFrom = NoPoint;
    TPoint DummyPixelTo = NoPoint;
    bool Selected = false;
    std::string DateTime;
    Integer Width = 0;
    Integer Height = 0;
    std::string Model;
    Cardinal FileSize = 0;
};

// A whole file's bytes as read. The storage is reused from file to file and is not zero-filled
// before a read: every byte the view shows was read from the file.
class TFileBuffer {
public:
    // Room for size bytes whose values are unset; the earlier contents are not kept.
    std::span<Byte> Resize(std::size_t size);
    [[nodiscard]] std::span<const Byte> Bytes() const { return {fData.get(), fSize}; }
    void Clear() { fSize = 0; }

private:
    std::unique_ptr<Byte[]> fData;
    std::size_t fSize = 0;
    std::size_t fCapacity = 0;
};

// Called for each counted file with a result (ImageNum from 1), and with ImageNum -1 for a
// counted file without result and as a keep-alive; a non-zero StopRequest ends the scan.
// The record and its streams belong to the scanner and are valid only during the call.
using TBulkRecoverCallback =
    std::function<void(Integer ImageNum, const TBulkImageInfo& ImageInfo, Integer& StopRequest)>;

class TBulkRecover {
public:
    static constexpr int kExtSlots = 21;
    using TExtSlot = std::array<char, 3>;
    // Files of this size or more are never read: the engine's positions are 32-bit.
    static constexpr Int64 kMaxReadableFileSize = Int64{1} << 31;

    TBulkRecover();
    ~TBulkRecover();
    TBulkRecover(const TBulkRecover&) = delete;
    TBulkRecover& operator=(const TBulkRecover&) = delete;

    // Walks Location (and its sub-folders when ScanSubDir) and hands one record per counted
    // file to CallBackP. Returns 0 when the walk ended, -1 at the file limit, -2 on a stop
    // request, 1001 when Location is not a folder, -3 when called from inside a callback of
    // this scanner. An I/O error after a file was opened passes out as std::system_error.
    Integer BulkScan(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                     Integer InitSkip, const TBulkRecoverCallback& CallBackP);
    // The record of one file with new streams that the caller owns: the repaired image when
    // ImageReq (JPG and THM files), the embedded images when ThumbnailReq. From inside a
    // callback of this scanner's BulkScan: the empty record.
    TBulkImageInfo GetAnImage(const std::string& Filename, bool ImageReq, bool ThumbnailReq);

    // Replaces the whole table of accepted types: exactly the types given are accepted
    // (at most 21; each upper-cased and cut to three characters, "***" accepts every file).
    void SetValidFileExt(const std::vector<std::string>& types);

    // The size limit of a scan in bytes; 64-bit so that limits of 2 GiB and more hold.
    [[nodiscard]] Int64 MaxScanFileSize() const { return fMaxFileSize; }
    void SetMaxScanFileSize(Int64 bytes) { fMaxFileSize = bytes; }
    [[nodiscard]] bool RemoveTrailingGarbage() const { return fRemoveTrailingGarbage; }
    void SetRemoveTrailingGarbage(bool v) { fRemoveTrailingGarbage = v; }

    // The accepted file types: slot characters upper case, unused characters '\0'.
    std::array<TExtSlot, kExtSlots> ValidFileExt{};

private:
    // Tests reach the walk and the private operations through this probe.
    friend struct TBulkRecoverProbe;

    // The work on the bytes of one counted file that was read whole: fills the record's main
    // image and embedded images. BulkScan gives the engine's; tests of the walk their own.
    using TFileWork = std::function<void(std::span<const Byte> Buf, TBulkImageInfo& Info)>;
    // What all levels of one walk share.
    struct TScanState {
        bool ScanSubDir = false;
        const TBulkRecoverCallback* CallBack = nullptr;
        const TFileWork* Work = nullptr;
        TBulkImageInfo Record;
        TFileBuffer Buffer;
        Integer KeepAlive = 0;
    };

    // Scan set-up and walk of BulkScan with the given file work (the engine must exist).
    Integer WalkLocation(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                         Integer InitSkip, const TBulkRecoverCallback& CallBackP,
                         const TFileWork& Work);
    Integer ScanFolder(const std::string& Folder, TScanState& State);
    void ProcessFile(const std::string& FileName, Int64 FileSize, TScanState& State);

    [[nodiscard]] bool IsValidFileExt(const std::string& FileName) const;
    static bool ReadWholeFile(const std::string& FileName, TFileBuffer& Buf);
    static void ClearImageInfo(TBulkImageInfo& Info);
    static void LargestThumbnailFirst(TBulkImageInfo& Info);
    static bool StreamMatchesStart(const TMemoryStream& Stream, std::span<const Byte> Buf);

    // Engine side (BulkRecoverEngine.cpp, BulkRecoverAutoFix.cpp).
    void ScanFileWithEngine(std::span<const Byte> Buf, TBulkImageInfo& Info);
    void TakeEmbeddedImages(std::span<const Byte> Buf, TBulkImageInfo& Info);
    void MakeMainImage(std::span<const Byte> Buf, TBulkImageInfo& Info);
    TMemoryStreamPtr AutoFix(std::span<const Byte> InBuf, TPoint& AddedFrom, TPoint& AddedTo);
    void GetImageSizeInfo(const TMemoryStream* Stream, Cardinal& Size, Integer& Width,
                          Integer& Height);

    std::unique_ptr<TPixmend> fPixmend;
    Integer fStopRequest = 0;
    // The counters are 64-bit: MaxFile + InitSkip can exceed 32 bits.
    Int64 fInitSkip = 0;
    Int64 fMaxFile = 0;
    Int64 fNumFile = 0;
    Int64 fMaxFileSize = 31457280; // bytes
    bool fRemoveTrailingGarbage = true;
};

// The upper-cased extension of a file name with its dot (".JPG"), taken after the last "/";
// empty when the name has none.
std::string UpperFileExt(const std::string& FileName);

} // namespace pixmend
