// Fuzz target: signature tests, the TIFF walker and the end-of-file finders on arbitrary bytes.
#include "drive/DiskfsEndFinders.h"
#include "drive/DiskfsSignatures.h"
#include "drive/Tiff.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

using namespace pixmend;

// Ends the run when a finder reports an end outside the bytes it was given.
void RequireWithin(Int64 end, std::size_t size) {
    if (end > static_cast<Int64>(size)) {
        std::abort();
    }
}

void RunSignatures(std::span<const Byte> unit) {
    for (const auto test :
         {IsAVI, IsJPEG, IsCheckingFileText, IsCanonDcimPath, IsCameraIndexSector, IsCRW, IsCR2,
          IsORF, IsRAF, IsX3F, IsMRW, IsTIFF, IsPNG, IsGIF, IsBMP}) {
        (void)test(unit);
    }
    if (unit.size() >= 4) {
        (void)IsMP4(unit.subspan(4));
        (void)IsQuickTime(unit.subspan(4), ReadBE32(unit));
    }
}

void RunTiff(std::span<const Byte> file, bool bigSize) {
    if (file.size() < 8) {
        return;
    }
    TTiffWalker walker;
    walker.SetByteOrder(file);
    TIFF_Record r;
    // The size may be claimed larger than the buffer: the walk must keep to the buffer.
    const auto size = bigSize ? 0xFFFFFFFFu : static_cast<Cardinal>(file.size());
    walker.ParseTIFF(file, walker.ReadLong(file, 4), size, r);
    if (r.File_size != kTiffNoEnd && r.File_size > file.size()) {
        std::abort();
    }
    if (r.File_size == kTiffNoEnd &&
        (!r.Make.empty() || r.File_type != "TIF" || r.Max_Width != 0 || r.Max_Height != 0)) {
        std::abort();
    }
    walker.ParseTIFF(file, walker.ReadLong(file, 0), size, r);

    // Walking on unit by unit gives what a walk from the start gives, until the file's work
    // budget is spent.
    TTiffEndWalk walk;
    const Cardinal ifd = walker.ReadLong(file, 4);
    const std::size_t unit = bigSize ? 512 : 61;
    for (std::size_t length = unit; !walk.BudgetSpent(); length += unit) {
        const auto prefix = file.first(std::min(length, file.size()));
        TIFF_Record fresh;
        walker.ParseTIFF(prefix, ifd, static_cast<Cardinal>(prefix.size()), fresh);
        walk.Walk(prefix, ifd, walker.CurrentByteOrder(), r);
        if (r.File_size != fresh.File_size || r.File_type != fresh.File_type ||
            r.Make != fresh.Make || r.Max_Width != fresh.Max_Width ||
            r.Max_Height != fresh.Max_Height) {
            std::abort();
        }
        if (length >= file.size()) {
            break;
        }
    }
}

void RunFinders(std::span<const Byte> file, Byte flags) {
    const Cardinal unit = 64u << (flags & 3);
    const std::string_view types[] = {"JPG", "MOV", "CR2", "MP4"};
    const TOpenFileView open{types[(flags >> 2) & 3], file, unit, (flags & 16) != 0 ? 40u : 0u,
                             (flags & 32) != 0 ? kByteOrderII : kByteOrderMM};
    RequireWithin(FindJPEGEnd(open), file.size());
    RequireWithin(FindCRWEnd(open), file.size());
    (void)FindX3FEnd(open); // its end may lie beyond the bytes: the scan handles that
    RequireWithin(FindPNGEnd(open), file.size());
    RequireWithin(FindLastEOI(file, flags), file.size());
    (void)CheckJPEGMarkers(file, flags & 7, static_cast<Int64>(file.size()));

    Cardinal end = 0;
    if (FindGIFEnd(file, end) == kEndFound) {
        RequireWithin(end, file.size());
    }
    // Walking on unit by unit gives what a walk from the start gives.
    TGifEndWalk walk;
    TJpegEndWalk jpegWalk;
    for (std::size_t length = unit;; length += unit) {
        const auto prefix = file.first(std::min<std::size_t>(length, file.size()));
        Cardinal resumed = 0;
        Cardinal fresh = 0;
        if (walk.Walk(prefix, resumed) != FindGIFEnd(prefix, fresh) || resumed != fresh) {
            std::abort();
        }
        TOpenFileView grown = open;
        grown.Bytes = prefix;
        if (jpegWalk.Walk(grown) != FindJPEGEnd(grown)) {
            std::abort();
        }
        if (length >= file.size()) {
            break;
        }
    }
    const Integer movie = FindMovieEnd(file, (flags & 64) != 0 ? 256 : 1 << 20, end);
    if (movie == kEndFound || movie == kMovieSizeLimit) {
        RequireWithin(end, file.size());
    }

    const auto first = file.first(std::min<std::size_t>(file.size(), unit));
    (void)HasJPEGEOI(first, open);
    (void)IsAVI1Frame(first);
    (void)HasKodakTrailer(file);
    (void)IsVideoFrameSize(first, open);
}

} // namespace

// Input: a flags byte (unit size, open file type, Exif length, byte order, movie size limit,
// claimed TIFF size), then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const Byte flags = data[0];
    const std::span<const Byte> file(data + 1, size - 1);
    RunSignatures(file);
    (void)IsVideoExt(std::string_view(reinterpret_cast<const char*>(file.data()),
                                      std::min<std::size_t>(file.size(), 8)));
    RunTiff(file, (flags & 128) != 0);
    RunFinders(file, flags);
    return 0;
}
