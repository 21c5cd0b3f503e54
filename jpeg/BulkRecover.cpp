// The folder scanner: accepted types, the recursive walk, reading whole files, result records.
#include "jpeg/BulkRecover.h"

#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pixmend {
namespace {

namespace fs = std::filesystem;

// Walks a folder in name order and hands each file of an accepted type to a work function, then
// reports the outcome through a callback. WalkLocation sets the limits and counters, ScanFolder
// recurses, and ProcessFile reads one file and reports it. One record and one buffer in TScanState
// serve the whole walk, so their contents last only until the next file. The file count and the
// stop request are members, which lets every level of the recursion see them.
constexpr Integer kKeepAliveEvery = 100; // a keep-alive call after every 101st rejected file
// Stands in when no positive limit is given, so even such a walk ends after this many files.
constexpr Integer kUnlimitedFiles = 99999;

struct TListEntry {
    std::string Name;
    bool IsFolder = false;
    Int64 Size = 0;
};

// Lists one folder: regular files (a symbolic link to a regular file counts as a file) and
// real sub-folders (a link to a folder is not listed, so a link loop cannot recurse), sorted
// by name in byte order. FIFOs, sockets and devices are not listed. An unreadable folder
// lists as empty; hidden (dot) entries are listed.
std::vector<TListEntry> ListFolder(const std::string& folder) {
    std::vector<TListEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statEc;
        // Looks at the entry itself, not at a link's target. A link to a folder thus fails the
        // folder test, and after being followed below it fails the regular file test too.
        fs::file_status st = entry.symlink_status(statEc);
        if (statEc) {
            continue;
        }
        TListEntry item;
        item.Name = entry.path().filename().string();
        if (fs::is_directory(st)) {
            item.IsFolder = true;
        } else {
            if (fs::is_symlink(st)) {
                st = entry.status(statEc);
                if (statEc) {
                    continue;
                }
            }
            if (!fs::is_regular_file(st)) {
                continue;
            }
            const std::uintmax_t size = entry.file_size(statEc);
            if (statEc) {
                continue;
            }
            item.Size = static_cast<Int64>(
                std::min<std::uintmax_t>(size, static_cast<std::uintmax_t>(INT64_MAX)));
        }
        entries.push_back(std::move(item));
    }
    // Directory order is unspecified; sorting gives the skip count the same meaning on each walk
    // of an unchanged folder.
    std::sort(entries.begin(), entries.end(),
              [](const TListEntry& a, const TListEntry& b) { return a.Name < b.Name; });
    return entries;
}

// Joins a folder and an entry name with "/" (the root "/" gets no second slash).
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

// Closes a file descriptor once; Close reports a failure as the platform's I/O exception.
class TFileHandle {
public:
    TFileHandle(int fd, const std::string& name) : fFd(fd), fName(name) {}
    ~TFileHandle() {
        if (fFd >= 0) {
            ::close(fFd);
        }
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    [[nodiscard]] int Fd() const { return fFd; }
    void Close() {
        // The descriptor is given up first, so the destructor does not close it again even when
        // this throws. Call Close once only.
        const int fd = std::exchange(fFd, -1);
        // After EINTR the descriptor is already released on Linux, so the close is not repeated.
        if (::close(fd) != 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot close \"" + fName + "\"");
        }
    }

private:
    int fFd;
    // A reference, so the name must outlive the handle.
    const std::string& fName;
};

} // namespace

// The result keeps its dot: "a/b.jpg" gives ".JPG". In "dir.v2/readme" the dot belongs to the
// folder, so the result is empty. Only ASCII letters are raised, whatever the locale.
std::string UpperFileExt(const std::string& FileName) {
    const std::size_t dot = FileName.rfind('.');
    const std::size_t slash = FileName.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = FileName.substr(dot);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return ext;
}

TBulkRecover::TBulkRecover() {
    SetValidFileExt({"JPG", "TIF", "CRW", "CR2", "NEF", "RAW", "PEF", "RAF", "X3F", "ORF", "SRF",
                     "MRW", "DCR", "THM", "JPE", "K25", "DNG"});
    // 30 * 1024 * 1024 bytes; a file of exactly this size is still accepted by ProcessFile.
    fMaxFileSize = 31457280;
    fRemoveTrailingGarbage = true;
    fNumFile = 0;
}

TBulkRecover::~TBulkRecover() = default;

// Replaces the whole list. Types are cut to three characters, so "jpeg" is stored as "JPE", and
// types beyond the last slot are dropped.
void TBulkRecover::SetValidFileExt(const std::vector<std::string>& types) {
    ValidFileExt = {};
    std::size_t slot = 0;
    for (const auto& type : types) {
        if (slot >= ValidFileExt.size()) {
            break;
        }
        for (std::size_t i = 0; i < 3 && i < type.size(); ++i) {
            ValidFileExt[slot][i] =
                static_cast<char>(std::toupper(static_cast<unsigned char>(type[i])));
        }
        ++slot;
    }
}

bool TBulkRecover::IsValidFileExt(const std::string& FileName) const {
    std::string ext = UpperFileExt(FileName);
    if (!ext.empty()) {
        ext.erase(0, 1);
    }
    for (const TExtSlot& slot : ValidFileExt) {
        // The length is bounded by the slot, since a type that fills it has no terminating zero.
        const std::string type(slot.data(), ::strnlen(slot.data(), slot.size()));
        // The whole extension is compared, so "photo.jpeg" does not match "JPE". An empty slot
        // matches nothing, while "***" also accepts names without an extension.
        if (type == "***" || (!type.empty() && type == ext)) {
            return true;
        }
    }
    return false;
}

// The buffer only grows, and old contents are not kept: the old block is freed first so that two
// large ones never exist together. New bytes are uninitialized until the caller fills them.
std::span<Byte> TFileBuffer::Resize(std::size_t size) {
    if (size > fCapacity) {
        fData.reset();
        fData = std::make_unique_for_overwrite<Byte[]>(size);
        fCapacity = size;
    }
    fSize = size;
    return {fData.get(), fSize};
}

// Returns false for a file that is not regular, cannot be opened, is too large or ends early.
// Failures of fstat, read or close on the open file throw instead, and nothing in the walk catches
// them.
bool TBulkRecover::ReadWholeFile(const std::string& FileName, TFileBuffer& Buf) {
    // Only regular files are opened, so a FIFO or a device can never block or be disturbed.
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // The path may have changed since stat, so O_NONBLOCK keeps the open from waiting on a FIFO,
    // and the type is checked again on the descriptor.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    TFileHandle file(fd, FileName);
    if (::fstat(file.Fd(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot read \"" + FileName + "\"");
    }
    // Taken from the open file, as the size from the listing may be out of date.
    const Int64 size = st.st_size;
    if (!S_ISREG(st.st_mode) || size >= kMaxReadableFileSize) {
        return false;
    }
    const std::span<Byte> dest = Buf.Resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t n = ::read(file.Fd(), dest.data() + done, dest.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot read \"" + FileName + "\"");
        }
        // The file became shorter while it was read; the final comparison then returns false.
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    file.Close();
    return done == dest.size();
}

// ErrorCode is not touched here, which is why ProcessFile also assigns a fresh record.
void TBulkRecover::ClearImageInfo(TBulkImageInfo& Info) {
    Info.MainImage.reset();
    Info.ListThumbnail.clear();
    Info.Filename.clear();
    Info.NumThumbnail = 0;
}

void TBulkRecover::LargestThumbnailFirst(TBulkImageInfo& Info) {
    // The count is held between 0 and the list's real length, so a wrong NumThumbnail cannot index
    // outside it.
    const std::size_t count = std::min(static_cast<std::size_t>(std::max(Info.NumThumbnail, 0)),
                                       Info.ListThumbnail.size());
    Int64 bestArea = 0;
    std::size_t winner = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const TThumbnail& t = Info.ListThumbnail[i];
        const Int64 area = Int64{t.ImageWidth} * Int64{t.ImageHeight};
        // On equal areas the earlier thumbnail wins. Of 160x120 (19200) and 1024x768 (786432) the
        // second is swapped to the front, and the former first takes its place.
        if (area > bestArea) {
            bestArea = area;
            winner = i;
        }
    }
    if (winner != 0) {
        std::swap(Info.ListThumbnail[0], Info.ListThumbnail[winner]);
    }
}

bool TBulkRecover::StreamMatchesStart(const TMemoryStream& Stream, std::span<const Byte> Buf) {
    const std::span<const Byte> bytes = Stream.Bytes();
    // Must come before the comparison, which would otherwise read past the end of Buf. An empty
    // stream matches.
    if (Buf.size() < bytes.size()) {
        return false;
    }
    return std::equal(bytes.begin(), bytes.end(), Buf.begin());
}

Integer TBulkRecover::WalkLocation(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                                   Integer InitSkip, const TBulkRecoverCallback& CallBackP,
                                   const TFileWork& Work) {
    std::error_code ec;
    if (Location.empty() || !fs::is_directory(Location, ec)) {
        return rcNoFolder;
    }
    fStopRequest = 0;
    fInitSkip = InitSkip > 0 ? InitSkip : 0;
    // Skipped files count towards the limit: MaxFile 10 with InitSkip 5 gives 15, so files 6 to 15
    // are processed.
    fMaxFile = (MaxFile > 0 ? MaxFile : kUnlimitedFiles) + fInitSkip;
    fNumFile = 0;
    TScanState state;
    state.ScanSubDir = ScanSubDir;
    state.CallBack = &CallBackP;
    state.Work = &Work;
    return ScanFolder(Location, state);
}

Integer TBulkRecover::ScanFolder(const std::string& Folder, TScanState& State) {
    std::string path = Folder;
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    for (const TListEntry& entry : ListFolder(path)) {
        if (entry.IsFolder) {
            if (State.ScanSubDir) {
                // A result other than rcOK means a stop or the file limit, and it is passed up
                // through all levels.
                const Integer result = ScanFolder(JoinPath(path, entry.Name), State);
                if (result != rcOK) {
                    return result;
                }
            }
        } else if (!IsValidFileExt(entry.Name)) {
            // The count lives in the state and so runs on across folders. The call gives the
            // callback a chance to stop a walk that meets few accepted files.
            ++State.KeepAlive;
            if (State.KeepAlive > kKeepAliveEvery) {
                ClearImageInfo(State.Record);
                (*State.CallBack)(-1, State.Record, fStopRequest);
                if (fStopRequest != 0) {
                    return rcStopRequested;
                }
                State.KeepAlive = 0;
            }
        } else {
            ++fNumFile;
            if (fNumFile > fInitSkip) {
                ProcessFile(JoinPath(path, entry.Name), entry.Size, State);
                if (fStopRequest != 0) {
                    return rcStopRequested;
                }
            }
        }
        if (fNumFile >= fMaxFile) {
            break;
        }
    }
    if (fStopRequest != 0) {
        return rcStopRequested;
    }
    // Also reports the limit when the last file present is the one that reaches it.
    return fNumFile >= fMaxFile ? rcFileLimitReached : rcOK;
}

void TBulkRecover::ProcessFile(const std::string& FileName, Int64 FileSize, TScanState& State) {
    TBulkImageInfo& info = State.Record;
    ClearImageInfo(info);
    info = TBulkImageInfo{};
    info.Filename = FileName;
    const TBulkRecoverCallback& callBack = *State.CallBack;
    // Decided from the listed size, so an oversized file is never opened.
    if (FileSize > fMaxFileSize || FileSize >= kMaxReadableFileSize) {
        info.ErrorCode = rcFileTooLarge;
        callBack(-1, info, fStopRequest);
    } else if (!ReadWholeFile(FileName, State.Buffer)) {
        info.ErrorCode = rcFileUnreadable;
        callBack(-1, info, fStopRequest);
    } else {
        (*State.Work)(State.Buffer.Bytes(), info);
        if (info.MainImage != nullptr || info.NumThumbnail > 0) {
            LargestThumbnailFirst(info);
            // Numbers start at 1 after the skipped files: with 5 skipped, the sixth is reported as
            // 1. Files without an image or thumbnail are reported as -1 but still use up a number.
            callBack(static_cast<Integer>(fNumFile - fInitSkip), info, fStopRequest);
        } else {
            callBack(-1, info, fStopRequest);
        }
    }
    // Runs after the callback, so the file's bytes are still in place during it.
    State.Buffer.Clear();
}

} // namespace pixmend
