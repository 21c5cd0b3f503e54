// Test access to the folder scanner's walk, counters and private operations.
#pragma once

#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"

#include <span>
#include <vector>

namespace pixmend {

struct TBulkRecoverProbe {
    using TFileWork = TBulkRecover::TFileWork;

    // The walk of BulkScan with the given work in place of the engine's.
    static Integer Walk(TBulkRecover& s, const std::string& location, bool scanSubDir,
                        Integer maxFile, Integer initSkip, const TBulkRecoverCallback& callBack,
                        const TFileWork& work) {
        return s.WalkLocation(location, scanSubDir, maxFile, initSkip, callBack, work);
    }
    static bool IsValidFileExt(const TBulkRecover& s, const std::string& name) {
        return s.IsValidFileExt(name);
    }
    static bool ReadWholeFile(const std::string& name, TFileBuffer& buf) {
        return TBulkRecover::ReadWholeFile(name, buf);
    }
    static void ClearImageInfo(TBulkImageInfo& info) { TBulkRecover::ClearImageInfo(info); }
    static void LargestThumbnailFirst(TBulkImageInfo& info) {
        TBulkRecover::LargestThumbnailFirst(info);
    }
    static bool StreamMatchesStart(const TMemoryStream& stream, std::span<const Byte> buf) {
        return TBulkRecover::StreamMatchesStart(stream, buf);
    }
    static Int64 NumFile(const TBulkRecover& s) { return s.fNumFile; }
    static Int64 MaxFile(const TBulkRecover& s) { return s.fMaxFile; }
    static Int64 InitSkip(const TBulkRecover& s) { return s.fInitSkip; }
    static bool HasEngine(const TBulkRecover& s) { return s.fPixmend != nullptr; }

    // Engine side: NewEngine gives the scanner an engine of its own for the calls below, as
    // BulkScan and GetAnImage do for theirs; the engine stays for reading after the calls.
    static TPixmend& NewEngine(TBulkRecover& s) {
        s.fPixmend = std::make_unique<TPixmend>();
        return *s.fPixmend;
    }
    static TMemoryStreamPtr AutoFix(TBulkRecover& s, std::span<const Byte> buf, TPoint& from,
                                    TPoint& to) {
        return s.AutoFix(buf, from, to);
    }
    static void TakeEmbeddedImages(TBulkRecover& s, std::span<const Byte> buf,
                                   TBulkImageInfo& info) {
        s.TakeEmbeddedImages(buf, info);
    }
    static void GetImageSizeInfo(TBulkRecover& s, const TMemoryStream* stream, Cardinal& size,
                                 Integer& width, Integer& height) {
        s.GetImageSizeInfo(stream, size, width, height);
    }
    static TPixmend& Engine(TBulkRecover& s) { return *s.fPixmend; }

    // The do-list that the marker walk and the repair loop of a new engine make for a file.
    static std::vector<TvxPMDoListRec> RepairEntries(std::span<const Byte> file) {
        TBulkRecover scanner;
        TPixmend& engine = NewEngine(scanner);
        engine.Init();
        Integer offset = 0;
        engine.ScanJPEG(file, TPoint{0, 0}, offset);
        TPoint from = NoPoint;
        TPoint to = NoPoint;
        AutoFix(scanner, file, from, to);
        return {engine.DoList.begin(), engine.DoList.begin() + engine.DoListNum};
    }
};

} // namespace pixmend
