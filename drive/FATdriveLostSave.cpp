// Extraction of found files along the chains the lost-file scan rebuilt: a copy in memory
// (videos cut to a playable head) and a copy saved to a file.
#include "base/ByteView.h"
#include "base/SafeDiv.h"
#include "drive/DiskfsSignatures.h"
#include "drive/FATdrive.h"
#include "drive/LostChains.h"
#include "drive/LostScan.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

namespace pixmend {

namespace {

constexpr Int64 kAviHeadData = 1179648; // the media part kept of a long AVI
constexpr Int64 kAviHeadSize = 1179912; // with the 8-byte index header and 16 index entries
constexpr Int64 kMovieHeadSize = 2097152;

// Reads found files unit by unit along the rebuilt chains.
class TChainWalk {
public:
    explicit TChainWalk(TFATdrive& drive)
        : fDrive(drive), fRaw(drive.SkipDirScan),
          fSecPerUnit(drive.SkipDirScan ? 1 : drive.BootSec.BPB_SecPerClus),
          fC(Cardinal{drive.BootSec.BPB_BytesPSec} * fSecPerUnit) {}

    [[nodiscard]] Cardinal UnitBytes() const { return fC; }
    [[nodiscard]] Cardinal SectorBytes() const { return fDrive.BootSec.BPB_BytesPSec; }
    [[nodiscard]] bool InTable(Cardinal u) const { return u < fDrive.FATRebuild.size(); }
    // The unit's first sector; 0 for a unit that holds no file data (raw sector 0, clusters 0
    // and 1), which ends a chain.
    [[nodiscard]] Cardinal FirstSector(Cardinal u) const {
        if (fRaw) {
            return u;
        }
        return u < 2 ? 0 : fDrive.Cluster2Sec(u);
    }
    // A unit outside the rebuilt table lies beyond the volume: its read fails.
    bool ReadUnit(Cardinal u, std::span<Byte> buf) {
        if (!InTable(u) || buf.size() < fC) {
            return false;
        }
        return fDrive.ReadSec(static_cast<Integer>(FirstSector(u)), static_cast<Word>(fSecPerUnit),
                              buf.first(fC));
    }
    bool ReadSectors(Cardinal sector, Word count, std::span<Byte> buf) {
        return fDrive.ReadSec(static_cast<Integer>(sector), count, buf);
    }
    [[nodiscard]] Cardinal Next(Cardinal u) const {
        return InTable(u) ? fDrive.FATRebuild[u] : ChainEnd;
    }
    // At the record's last unit only the file's tail remains.
    [[nodiscard]] Cardinal ApplyLastUnit(Cardinal u, const TImageInfo& info,
                                         Cardinal remaining) const {
        if (u != info.LastCluster) {
            return remaining;
        }
        const Cardinal tail = Mod(remaining, fC);
        return tail == 0 ? fC : tail;
    }

private:
    TFATdrive& fDrive;
    bool fRaw;
    Cardinal fSecPerUnit;
    Cardinal fC;
};

// Progress in whole percent of the bytes copied; the callback hears only changes.
class TCopyProgress {
public:
    TCopyProgress(const TCallback2& callback, Cardinal total)
        : fCallback(callback), fTotal(total) {}

    // Gives the stop request.
    Integer Report(Cardinal remaining) {
        Integer stop = 0;
        if (!fCallback) {
            return stop;
        }
        const Integer p =
            fTotal == 0 ? 100 : static_cast<Integer>((Int64{fTotal} - remaining) * 100 / fTotal);
        if (p != fLast) {
            fCallback(p, stop);
            fLast = p;
        }
        return stop;
    }

private:
    const TCallback2& fCallback;
    Cardinal fTotal;
    Integer fLast = -1;
};

std::string ImageType(const TImageInfo& info) {
    std::string name = ImageFileNameText(info.FileName);
    const auto last = name.find_last_not_of(' ');
    name = last == std::string::npos ? std::string() : name.substr(0, last + 1);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool CopyChain(TChainWalk& walk, const TImageInfo& info, TCopyProgress& progress,
               TMemoryStream& stream) {
    const Cardinal c = walk.UnitBytes();
    std::vector<Byte> unit(c);
    Cardinal u = info.FirstCluster;
    Cardinal remaining = info.FileSize;
    while (remaining > 0) {
        // A chain that ends before the file's size gives no copy.
        if (walk.FirstSector(u) == 0 || !walk.ReadUnit(u, unit)) {
            return false;
        }
        remaining = walk.ApplyLastUnit(u, info, remaining);
        const Cardinal n = std::min(remaining, c);
        stream.Write(std::span<const Byte>(unit).first(n));
        remaining -= n;
        if (progress.Report(remaining) != 0) {
            return false;
        }
        u = walk.Next(u);
    }
    return true;
}

// A long AVI becomes its first 1,179,648 bytes, with the movie list cut to end there, and the
// head of its index.
bool CopyAVIHead(TChainWalk& walk, const TImageInfo& info, TMemoryStream& stream) {
    const Cardinal c = walk.UnitBytes();
    std::vector<Byte> head(static_cast<std::size_t>(kAviHeadSize), 0);
    std::vector<Byte> unit(c);
    Int64 filled = 0;
    for (Cardinal u = info.FirstCluster; filled < kAviHeadData; u = walk.Next(u)) {
        // The file is longer than the head: a chain that ends first gives no copy.
        if (!walk.InTable(u) || walk.FirstSector(u) == 0 || !walk.ReadUnit(u, unit)) {
            return false;
        }
        const Int64 n = std::min<Int64>(c, kAviHeadData - filled);
        std::copy_n(unit.begin(), n, head.begin() + filled);
        filled += n;
    }
    const auto putLE32 = [&head](Int64 pos, Cardinal v) {
        for (int i = 0; i < 4; ++i) {
            head[static_cast<std::size_t>(pos + i)] = static_cast<Byte>(v >> (8 * i));
        }
    };
    putLE32(4, static_cast<Cardinal>(kAviHeadSize - 8));

    const TByteView read(std::span<const Byte>(head).first(static_cast<std::size_t>(filled)));
    const auto isText = [&read](Int64 pos, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (read.AtOr(pos + static_cast<Int64>(i), 0) != static_cast<Byte>(text[i])) {
                return false;
            }
        }
        return true;
    };
    Int64 x = -1;
    for (Int64 pos = 12; read.Has(pos, 12);) {
        const Int64 size = read.U32LE(pos + 4);
        if (isText(pos, "LIST") && isText(pos + 8, "movi")) {
            putLE32(pos + 4, static_cast<Cardinal>(kAviHeadData - pos - 8));
            x = pos + size + 8;
            break;
        }
        if (!isText(pos, "JUNK") && !isText(pos, "LIST")) {
            break;
        }
        pos += size + 8;
    }
    if (x < 0 || x > info.FileSize) {
        return false;
    }

    // The index: two sectors of the unit that holds position x, from x's sector on.
    const Cardinal sectorSize = walk.SectorBytes();
    Int64 o = 0;
    Cardinal u = info.FirstCluster;
    while (!(o <= x && x < o + c)) {
        u = walk.Next(u);
        o += c;
        if (!walk.InTable(u)) {
            return false;
        }
    }
    const Cardinal first = walk.FirstSector(u);
    std::vector<Byte> index(std::size_t{2} * sectorSize);
    if (first == 0 ||
        !walk.ReadSectors(first + static_cast<Cardinal>(Div(x - o, Int64{sectorSize})), 2, index)) {
        return false;
    }
    const TByteView indexView(index);
    const Int64 q = Mod(x, Int64{sectorSize});
    if (!indexView.Has(q, 264) || indexView.At(q) != 'i' || indexView.At(q + 1) != 'd' ||
        indexView.At(q + 2) != 'x' || indexView.At(q + 3) != '1') {
        return false;
    }
    if (indexView.U32LE(q + 4) >= 256) {
        for (int i = 0; i < 4; ++i) {
            index[static_cast<std::size_t>(q + 4 + i)] = i == 1 ? 1 : 0;
        }
    }
    std::copy_n(index.begin() + q, 264, head.begin() + kAviHeadData);
    stream.Write(head);
    return true;
}

// A movie keeps its atoms up to the media data and about half of a short media-data atom, or
// its last 1.5 MiB of a long one; the atom's size is cut to match.
bool CopyMovie(TChainWalk& walk, const TImageInfo& info, TCopyProgress& progress,
               TMemoryStream& stream) {
    const Cardinal c = walk.UnitBytes();
    std::vector<Byte> unit(c);
    std::vector<Byte> head;
    bool found = false;
    Int64 cut = 0;
    Int64 t = 999999999;
    bool headJustWritten = false;
    Int64 walkPos = 0;
    bool walkDead = false;
    Cardinal u = info.FirstCluster;
    Cardinal remaining = info.FileSize;
    while (remaining > 0) {
        if (walk.FirstSector(u) == 0) {
            return false;
        }
        const bool dropping = found && cut > 0 && stream.Size() >= t;
        if (!dropping && !walk.ReadUnit(u, unit)) {
            return false;
        }
        if (!found && static_cast<Int64>(head.size()) < kMovieHeadSize - c) {
            head.insert(head.end(), unit.begin(), unit.end());
            // The atom walk resumes where the last one stopped: the bytes before are unchanged.
            const TByteView view(head);
            while (!walkDead && walkPos < view.Size() - 8) {
                const Int64 size = view.U32BE(walkPos);
                if (size < 8) {
                    walkDead = true;
                    break;
                }
                if (view.At(walkPos + 4) == 'm' && view.At(walkPos + 5) == 'd' &&
                    view.At(walkPos + 6) == 'a' && view.At(walkPos + 7) == 't') {
                    found = true;
                    cut = size <= 3 * kMiB ? Div(size, 2 * Int64{c}) * c
                                           : Div(size - 1572864, Int64{c}) * c;
                    t = Div(walkPos + size - cut, Int64{c}) * c;
                    const auto newSize = static_cast<Cardinal>(size - cut);
                    for (int i = 0; i < 4; ++i) {
                        head[static_cast<std::size_t>(walkPos + i)] =
                            static_cast<Byte>(newSize >> (8 * (3 - i)));
                    }
                    stream.Write(head);
                    headJustWritten = true;
                    break;
                }
                walkPos += size;
            }
        }
        remaining = walk.ApplyLastUnit(u, info, remaining);
        const Cardinal n = std::min(remaining, c);
        remaining -= n;
        if (progress.Report(remaining) != 0) {
            return false;
        }
        if (found) {
            if (headJustWritten) {
                headJustWritten = false;
            } else if (cut > 0 && stream.Size() >= t) {
                cut -= n;
            } else {
                stream.Write(std::span<const Byte>(unit).first(n));
            }
        }
        u = walk.Next(u);
    }
    // A movie whose media data does not begin within the head gives nothing to show.
    return stream.Size() > 0;
}

class TFileCloser {
public:
    explicit TFileCloser(int fd) : fFd(fd) {}
    ~TFileCloser() {
        if (fFd >= 0) {
            ::close(fFd);
        }
    }
    TFileCloser(const TFileCloser&) = delete;
    TFileCloser& operator=(const TFileCloser&) = delete;
    // Closes the file; false when the system reports an error.
    bool Close() {
        const int fd = fFd;
        fFd = -1;
        return ::close(fd) == 0;
    }

private:
    int fFd;
};

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace

std::unique_ptr<TMemoryStream> TFATdrive::GetImage(const TImageInfo& ImageInfo,
                                                   const TCallback2& Callback) {
    auto stream = std::make_unique<TMemoryStream>();
    TChainWalk walk(*this);
    if (ImageInfo.FileSize == 0 || walk.UnitBytes() == 0) {
        return nullptr;
    }
    const std::string type = ImageType(ImageInfo);
    TCopyProgress progress(Callback, ImageInfo.FileSize);
    bool ok = false;
    try {
        if (type == "AVI" && ImageInfo.FileSize > kAviHeadData) {
            ok = CopyAVIHead(walk, ImageInfo, *stream);
        } else if (IsVideoExt(type)) {
            ok = CopyMovie(walk, ImageInfo, progress, *stream);
        } else {
            ok = CopyChain(walk, ImageInfo, progress, *stream);
        }
    } catch (const std::exception&) {
        ok = false;
    }
    return ok ? std::move(stream) : nullptr;
}

Integer TFATdrive::SaveLostImage(const TImageInfo& ImageInfo, const std::string& Outfile,
                                 const TCallback2& Callback) {
    TCopyProgress progress(Callback, ImageInfo.FileSize);
    progress.Report(ImageInfo.FileSize);
    // The volume's own image file is never written over.
    if (dev != nullptr && SameFile(Outfile, dev->Disk().DrivePath(dev->drv))) {
        return kLostSaveCannotCreate;
    }
    const int fd = ::open(Outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return kLostSaveCannotCreate;
    }
    TFileCloser file(fd);
    TChainWalk walk(*this);
    const Cardinal c = walk.UnitBytes();
    std::vector<Byte> unit(c);
    Cardinal u = ImageInfo.FirstCluster;
    Cardinal remaining = ImageInfo.FileSize;
    Integer result = 0;
    while (remaining > 0) {
        if (c == 0 || walk.FirstSector(u) == 0) {
            result = kLostSaveChainEnded;
            break;
        }
        if (!walk.ReadUnit(u, unit)) {
            result = kLostSaveReadFailed;
            break;
        }
        remaining = walk.ApplyLastUnit(u, ImageInfo, remaining);
        const Cardinal n = std::min(remaining, c);
        const ssize_t written = ::write(fd, unit.data(), n);
        if (written < 0) {
            const int error = errno;
            file.Close();
            throw std::system_error(error, std::generic_category(), "writing " + Outfile);
        }
        if (static_cast<Cardinal>(written) < n) {
            result = kLostSaveShortWrite;
            break;
        }
        remaining -= n;
        if (progress.Report(remaining) != 0) {
            result = kLostSaveStopped;
            break;
        }
        u = walk.Next(u);
    }
    if (!file.Close()) {
        throw std::system_error(errno, std::generic_category(), "closing " + Outfile);
    }
    return result;
}

} // namespace pixmend
