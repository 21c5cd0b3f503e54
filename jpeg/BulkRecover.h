// The folder scanner: walks a folder for photo files and makes one result record per file.
#pragma once

#include "base/MemoryStream.h"
#include "base/Types.h"
#include "jpeg/PixmendTypes.h"

#include <array>
#include <functional>
#include <memory>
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

// Called for each counted file with a result (ImageNum from 1), and with ImageNum -1 for a
// counted file without result and as a keep-alive; a non-zero StopRequest ends the scan.
// The record and its streams belong to the scanner and are valid only during the call.
using TBulkRecoverCallback =
    std::function<void(Integer ImageNum, const TBulkImageInfo& ImageInfo, Integer& StopRequest)>;

class TBulkRecover {
public:
    static constexpr int kExtSlots = 21;
    using TExtSlot = std::array<char, 3>;

    TBulkRecover();
    ~TBulkRecover();
    TBulkRecover(const TBulkRecover&) = delete;
    TBulkRecover& operator=(const TBulkRecover&) = delete;

    Integer BulkScan(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                     Integer InitSkip, const TBulkRecoverCallback& CallBackP);
    TBulkImageInfo GetAnImage(const std::string& Filename, bool ImageReq, bool ThumbnailReq);

    // Replaces the whole table of accepted types: exactly the types given are accepted
    // (at most 21; each upper-cased, one to three characters, "***" accepts every file).
    void SetValidFileExt(const std::vector<std::string>& types);

    [[nodiscard]] Int64 MaxScanFileSize() const { return fMaxFileSize; }
    void SetMaxScanFileSize(Int64 bytes) { fMaxFileSize = bytes; }
    [[nodiscard]] bool RemoveTrailingGarbage() const { return fRemoveTrailingGarbage; }
    void SetRemoveTrailingGarbage(bool v) { fRemoveTrailingGarbage = v; }

    // The accepted file types: slot characters upper case, unused characters '\0'.
    std::array<TExtSlot, kExtSlots> ValidFileExt{};

private:
    std::unique_ptr<TPixmend> fPixmend;
    Integer fStopRequest = 0;
    Integer fInitSkip = 0;
    Integer fMaxFile = 0;
    Integer fNumFile = 0;
    Int64 fMaxFileSize = 31457280; // bytes; 64-bit so limits of 2 GiB and more stay correct
    bool fRemoveTrailingGarbage = true;
};

} // namespace pixmend
