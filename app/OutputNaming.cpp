// Names of the files a recovery writes.
#include "app/OutputNaming.h"

#include <QDir>
#include <QFileInfo>

namespace pixmend {

namespace {

// Works out output names as text. OutputBaseName mirrors a source file's place below the scan
// folder into the output folder, and the functions after it swap or extend the extension of that
// name. The path checks at the end rest on CleanAbsolutePath, with SameFolder asking the file
// system first. "/" is the separator throughout.
const QChar kSeparator = QLatin1Char('/');

// Position of the extension's "." in the file name part of Name, -1 when it has none.
qsizetype ExtensionDot(const QString& Name) {
    const qsizetype slash = Name.lastIndexOf(kSeparator);
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name is no extension: in "/a.b/IMG" the dot is at 2 and the last slash at
    // 4, so the result is -1.
    return dot > slash ? dot : -1;
}

} // namespace

QString RelativeToFolder(const QString& File, const QString& Folder) {
    QString folder = Folder;
    // "/scan//" becomes "/scan", and the root "/" becomes empty, so that head is "/" again and
    // matches files below the root.
    while (folder.endsWith(kSeparator)) {
        folder.chop(1);
    }
    const QString head = folder + kSeparator;
    // Comparing with the "/" included keeps "/scan2/a.jpg" from counting as below "/scan". An
    // empty Folder is excluded because its head "/" would match every absolute path.
    if (!Folder.isEmpty() && File.startsWith(head)) {
        return File.mid(head.size());
    }
    return QDir(Folder).relativeFilePath(File);
}

QString JoinWithOneSeparator(const QString& Left, const QString& Right) {
    const bool leftHas = Left.endsWith(kSeparator);
    const bool rightHas = Right.startsWith(kSeparator);
    if (leftHas && rightHas) {
        return Left + Right.mid(1);
    }
    if (!leftHas && !rightHas) {
        return Left + kSeparator + Right;
    }
    return Left + Right;
}

QString OutputBaseName(const QString& File, const QString& ScanFolder, const QString& Output,
                       const QString& Prefix) {
    QString relative = RelativeToFolder(File, ScanFolder);
    qsizetype dots = 0;
    // ".cache/a.jpg" is mirrored as "cache/a.jpg", and "../x/a.jpg" becomes "/x/a.jpg", whose
    // leading slash the join absorbs.
    while (dots < relative.size() && relative.at(dots) == QLatin1Char('.')) {
        ++dots;
    }
    relative.remove(0, dots);
    const QString joined = JoinWithOneSeparator(Output, relative);
    const QString folder = joined.left(joined.lastIndexOf(kSeparator) + 1);
    // Taken from File and not from the shortened path, so a file called ".a.jpg" keeps its dot.
    const QString name = File.mid(File.lastIndexOf(kSeparator) + 1);
    return folder + Prefix + name;
}

QString ChangeFileExt(const QString& Name, const QString& Ext) {
    const qsizetype dot = ExtensionDot(Name);
    return (dot < 0 ? Name : Name.left(dot)) + Ext;
}

QString ExpandThumbnailSuffix(const QString& Pattern, Integer Number, Integer Width,
                              Integer Height) {
    QString suffix = Pattern;
    // The inserted digits contain no "%", so one replacement cannot create a placeholder for the
    // next.
    suffix.replace(QStringLiteral("%n"), QString::number(Number), Qt::CaseInsensitive);
    suffix.replace(QStringLiteral("%w"), QString::number(Width), Qt::CaseInsensitive);
    suffix.replace(QStringLiteral("%h"), QString::number(Height), Qt::CaseInsensitive);
    return suffix;
}

QString MainImageName(const QString& BaseName) {
    return ChangeFileExt(BaseName, kOutputExt);
}

QString EmbeddedImageName(const QString& BaseName, const QString& ExpandedSuffix) {
    // "R_IMG.CR2" with "_t1_160x120" gives "R_IMG_t1_160x120.JPG".
    return ChangeFileExt(BaseName, ExpandedSuffix + kOutputExt);
}

QString NumberedName(const QString& Name, Integer Number) {
    const QString tag = QLatin1Char('_') + QString::number(Number);
    const qsizetype dot = ExtensionDot(Name);
    return dot < 0 ? Name + tag : Name.left(dot) + tag + Name.mid(dot);
}

QString CleanAbsolutePath(const QString& Path) {
    // cleanPath resolves "." and ".." steps and doubled slashes in the text alone; symbolic links
    // are not followed.
    return QDir::cleanPath(QDir::isAbsolutePath(Path) ? Path
                                                      : QDir::currentPath() + kSeparator + Path);
}

bool HasPathStep(const QString& Part) {
    // Only a part that is exactly ".." counts as a step; dots inside a name such as "a..b" are
    // accepted.
    return Part.contains(kSeparator) || Part == QStringLiteral("..");
}

bool LiesInside(const QString& Path, const QString& Folder) {
    const QString path = CleanAbsolutePath(Path);
    QString folder = CleanAbsolutePath(Folder);
    // With the closing "/" the folder "/out" does not claim "/out2/a.jpg". A cleaned root already
    // ends in one.
    if (!folder.endsWith(kSeparator)) {
        folder += kSeparator;
    }
    // The size test excludes the folder itself.
    return path.size() > folder.size() && path.startsWith(folder);
}

bool SameFolder(const QString& A, const QString& B) {
    const auto resolved = [](const QString& folder) {
        // The canonical path follows symbolic links, so two routes to one folder compare equal; it
        // is empty when the folder does not exist.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        return canonical.isEmpty() ? CleanAbsolutePath(folder) : canonical;
    };
    return resolved(A).compare(resolved(B), Qt::CaseInsensitive) == 0;
}

} // namespace pixmend
