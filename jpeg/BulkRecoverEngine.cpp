// The folder scanner's work with the engine: the scan, one file on request, embedded images.
#include "jpeg/BulkRecover.h"

#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>

namespace pixmend {
namespace {

// Frees the scanner's engine on every way out of an operation.
class TEngineLife {
public:
    explicit TEngineLife(std::unique_ptr<TPixmend>& engine) : fEngine(engine) {
        fEngine = std::make_unique<TPixmend>();
    }
    ~TEngineLife() { fEngine.reset(); }
    TEngineLife(const TEngineLife&) = delete;
    TEngineLife& operator=(const TEngineLife&) = delete;

private:
    std::unique_ptr<TPixmend>& fEngine;
};

bool IsRepairableType(const std::string& fileName) {
    const std::string ext = UpperFileExt(fileName);
    return ext == ".JPG" || ext == ".THM";
}

} // namespace

Integer TBulkRecover::BulkScan(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                               Integer InitSkip, const TBulkRecoverCallback& CallBackP) {
    // The engine exists only while an operation runs: a call from inside a callback is refused,
    // since it would free the running scan's engine.
    if (fPixmend) {
        return rcScannerBusy;
    }
    // One engine for the whole scan, with its defaults: the scan always cuts trailing data.
    TEngineLife engine(fPixmend);
    const TFileWork work = [this](std::span<const Byte> buf, TBulkImageInfo& info) {
        ScanFileWithEngine(buf, info);
    };
    return WalkLocation(Location, ScanSubDir, MaxFile, InitSkip, CallBackP, work);
}

void TBulkRecover::ScanFileWithEngine(std::span<const Byte> Buf, TBulkImageInfo& Info) {
    fPixmend->Init();
    if (IsRepairableType(Info.Filename)) {
        Integer dataOffset = 0;
        Info.ErrorCode = fPixmend->ScanJPEG(Buf, TPoint{0, 0}, dataOffset);
        if (Info.ErrorCode == rcOK) {
            Info.ExifRemoved = fPixmend->ExifRemoved();
            MakeMainImage(Buf, Info);
            if (Info.FileSize > 0) {
                if (Buf.size() == Info.FileSize) {
                    Info.MainImageStatus = vxIdentical;
                } else if (StreamMatchesStart(*Info.MainImage, Buf)) {
                    Info.MainImageStatus = vxSameButTrimmed;
                } else {
                    Info.MainImageStatus = vxDifferent;
                }
            }
        }
    }
    TakeEmbeddedImages(Buf, Info);
}

// The record takes the engine's embedded images over without copying them: a crafted file
// can make them hold several times its own size.
void TBulkRecover::TakeEmbeddedImages(std::span<const Byte> Buf, TBulkImageInfo& Info) {
    fPixmend->ScanThumbnail(Buf, 0, static_cast<Integer>(Buf.size()));
    Info.ListThumbnail = fPixmend->ReleaseThumbnails();
    Info.NumThumbnail = static_cast<Integer>(Info.ListThumbnail.size());
}

TBulkImageInfo TBulkRecover::GetAnImage(const std::string& Filename, bool ImageReq,
                                        bool ThumbnailReq) {
    TBulkImageInfo info;
    // Refused inside a scan's callback: the empty record, as for an unreadable file.
    if (fPixmend) {
        return info;
    }
    TEngineLife engine(fPixmend);
    fPixmend->SetRemoveTrailingGarbage(fRemoveTrailingGarbage);
    // No size limit here, but a file of 2 GiB or more is not read: it gives the empty record.
    TFileBuffer file;
    if (!ReadWholeFile(Filename, file)) {
        return info;
    }
    const std::span<const Byte> buf = file.Bytes();
    info.Filename = Filename;
    if (IsRepairableType(Filename)) {
        Integer dataOffset = 0;
        if (fPixmend->ScanJPEG(buf, TPoint{0, 0}, dataOffset) == rcOK) {
            info.ExifRemoved = fPixmend->ExifRemoved();
            if (ImageReq) {
                MakeMainImage(buf, info);
            }
        }
    }
    if (ThumbnailReq) {
        TakeEmbeddedImages(buf, info);
        if (info.NumThumbnail > 0) {
            LargestThumbnailFirst(info);
        }
    }
    return info;
}

} // namespace pixmend
