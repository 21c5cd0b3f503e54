// File names whose bytes need not be UTF-8, and file operations on their exact bytes.
#include "app/FileNames.h"

#include <QStringView>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pixmend {

namespace {

// Converts file names between raw bytes and QString without loss, and runs file operations on the
// exact bytes. PathText decodes valid UTF-8 and turns each other byte into a lone low surrogate;
// PathBytes, FoldCase and DisplayPath find those units again through IsEscape. The file operations
// take the text form and convert it with PathBytes for the system calls, so a name that is not
// UTF-8 still reaches its own file.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// true when the unit at i is a lone surrogate that stands for one byte of a name.
bool IsEscape(const QString& Text, qsizetype i) {
    const char16_t u = Text.at(i).unicode();
    // A low surrogate after a high one is half of a real pair, not an escape: U+1F480 is stored as
    // D83D DC80, and its second unit lies in the escape range.
    return u >= kFirstEscape && u <= kLastEscape && (i == 0 || !Text.at(i - 1).isHighSurrogate());
}

// The code point of the valid UTF-8 sequence at Bytes[i], and its length; length 0 when the
// bytes there are no valid sequence (overlong forms and surrogates included).
struct TSequence {
    char32_t CodePoint = 0;
    std::size_t Length = 0;
};

TSequence DecodeSequence(std::string_view Bytes, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(Bytes[k]); };
    const unsigned lead = at(i);
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    // Leads 0xC0 and 0xC1 could only start overlong forms and 0xF5 upwards would pass U+10FFFF, so
    // they leave length at 0, as does a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
        least = 0x10000;
    }
    // The caller keeps i below the size, so the subtraction cannot wrap. A sequence cut off by the
    // end of the name counts as invalid.
    if (length == 0 || Bytes.size() - i < length) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned next = at(i + k);
        if ((next & 0xC0u) != 0x80u) {
            return {};
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
        cp = (cp << 6) | (next & 0x3Fu);
    }
    // Surrogates must be refused to keep the mapping reversible: ED B3 A9 would decode to U+DCE9,
    // the escape of the single byte E9. Overlong forms would come back shorter, as E0 80 AF gives
    // 0x2F.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return {};
    }
    return {cp, length};
}

// Calls OnText with each run of ordinary text and OnEscape with each escaped byte, in order.
template <typename TOnText, typename TOnEscape>
void ForEachPiece(const QString& Text, TOnText&& OnText, TOnEscape&& OnEscape) {
    // OnText also gets empty runs, for instance between two adjacent escapes, so callbacks must
    // accept them.
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (IsEscape(Text, i)) {
            OnText(QStringView(Text).mid(start, i - start));
            OnEscape(Text.at(i));
            start = i + 1;
        }
    }
    OnText(QStringView(Text).mid(start));
}

bool IsFolderBytes(const QByteArray& Path) {
    struct stat st {};
    return ::stat(Path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString PathText(std::string_view Bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(Bytes.size()));
    std::size_t i = 0;
    while (i < Bytes.size()) {
        const auto lead = static_cast<unsigned char>(Bytes[i]);
        if (lead < 0x80) {
            text.append(QChar(static_cast<char16_t>(lead)));
            ++i;
            continue;
        }
        const TSequence sequence = DecodeSequence(Bytes, i);
        if (sequence.Length == 0) {
            // Only one byte is consumed, so decoding resumes at the next: in E2 41 the E2 is
            // escaped and the "A" survives.
            text.append(QChar(static_cast<char16_t>(kEscapeBase + lead)));
            ++i;
        } else if (sequence.CodePoint >= 0x10000) {
            text.append(QChar(QChar::highSurrogate(sequence.CodePoint)));
            text.append(QChar(QChar::lowSurrogate(sequence.CodePoint)));
            i += sequence.Length;
        } else {
            text.append(QChar(static_cast<char16_t>(sequence.CodePoint)));
            i += sequence.Length;
        }
    }
    return text;
}

QByteArray PathBytes(const QString& Text) {
    QByteArray bytes;
    // Escapes must bypass toUtf8, which would replace a lone surrogate; U+DCE9 minus the base
    // gives the byte E9 back.
    ForEachPiece(
        Text, [&](QStringView text) { bytes += text.toUtf8(); },
        [&](QChar escape) { bytes += static_cast<char>(escape.unicode() - kEscapeBase); });
    return bytes;
}

QString FoldCase(const QString& Text) {
    // Folded piece by piece: Qt's folding may replace a lone surrogate.
    QString folded;
    ForEachPiece(
        Text, [&](QStringView text) { folded += text.toString().toCaseFolded(); },
        [&](QChar escape) { folded += escape; });
    return folded;
}

QString DisplayPath(const QString& Text) {
    QString shown = Text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Tested on the untouched Text; the replacement is one unit for one unit, so the indexes
        // agree.
        if (IsEscape(Text, i)) {
            shown[i] = QChar::ReplacementCharacter;
        }
    }
    return shown;
}

QString SystemErrorText(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}

bool IsFolder(const QString& Path) {
    return IsFolderBytes(PathBytes(Path));
}

bool EntryExists(const QString& Path) {
    struct stat st {};
    return ::lstat(PathBytes(Path).constData(), &st) == 0;
}

int MakeFolders(const QString& Path) {
    const QByteArray path = PathBytes(Path);
    // An existing folder needs no walk through its parents. An empty path makes no step at all and
    // ends in ENOTDIR.
    if (IsFolderBytes(path)) {
        return 0;
    }
    // Each step of the path in turn: "/a/b" makes "/a", then "/a/b".
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path.at(end) != '/') {
            continue;
        }
        const QByteArray step = path.left(end);
        // A step ending in a slash comes from the root, a doubled slash or a trailing one, and
        // names nothing new: "/a//b" makes "/a", skips "/a/", then makes "/a//b".
        if (step.endsWith('/')) {
            continue;
        }
        struct stat st {};
        if (::stat(step.constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return ENOTDIR;
            }
            continue;
        }
        // EEXIST is accepted because another process may create the entry between stat and mkdir;
        // the check after the loop still catches one that is no folder.
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
    }
    return IsFolderBytes(path) ? 0 : ENOTDIR;
}

int WriteWholeFile(const QString& Path, std::span<const Byte> Bytes) {
    const QByteArray target = PathBytes(Path);
    // Without a slash lastIndexOf gives -1, so folder is empty and the temporary file goes to the
    // working directory. Sharing the target's folder matters because rename cannot cross file
    // systems.
    const QByteArray folder = target.left(target.lastIndexOf('/') + 1);
    // A short name of its own, so that a long target name cannot make it too long.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = folder + ".pixmend-" + QByteArray::number(::getpid()) + "-" +
                    QByteArray::number(attempt) + ".tmp";
        // O_EXCL never opens an existing file, so a leftover or a parallel write only moves the
        // loop on to the next number, through 1000 at most.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 1000)) {
            return errno;
        }
    }
    // Holds the first failure. Later steps then do no more work on the data, but close still runs
    // so that the descriptor is released.
    int error = 0;
    std::size_t done = 0;
    while (error == 0 && done < Bytes.size()) {
        const ssize_t written = ::write(fd, Bytes.data() + done, Bytes.size() - done);
        if (written < 0) {
            // An interrupted write leaves error at 0 and done unchanged, so the loop repeats the
            // same part. A short write likewise continues from where it stopped.
            error = errno == EINTR ? 0 : errno;
        } else {
            done += static_cast<std::size_t>(written);
        }
    }
    // A full disk may only show when the data reaches it.
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // The rename comes last, after sync and close, so the target name keeps its earlier content
    // until the new data is complete.
    if (error == 0 && ::rename(temporary.constData(), target.constData()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.constData());
    }
    return error;
}

std::optional<QStringList> FolderEntries(const QString& Folder) {
    DIR* dir = ::opendir(PathBytes(Folder).constData());
    if (dir == nullptr) {
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            // PathText copies the name, which the next readdir call may overwrite. Names stay in
            // the order the system returns them, unsorted.
            names.append(PathText(name));
        }
    }
    ::closedir(dir);
    return names;
}

int ReadableError(const QString& Path) {
    // Actually opening the file lets the system judge permissions and links. A folder can be
    // opened this way too, so 0 does not prove that Path is a regular file.
    const int fd = ::open(PathBytes(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

} // namespace pixmend
