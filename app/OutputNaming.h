// Names of the files a recovery writes: the mirrored folder, the prefix, ".JPG" and the suffix
// of embedded images, built as text so that no part of a name can replace the output folder.
#pragma once

#include "base/Types.h"

#include <QString>

namespace pixmend {

// The extension every written image gets.
inline const QString kOutputExt = QStringLiteral(".JPG");

// The path of File below Folder: the text after Folder and one "/" when File lies in it
// (Folder's trailing "/" characters are ignored), else the lexical relative path.
QString RelativeToFolder(const QString& File, const QString& Folder);

// Joins two path texts with exactly one "/" between them: one of two is dropped, one is
// added when neither side has it.
QString JoinWithOneSeparator(const QString& Left, const QString& Right);

// The base name of a record's outputs: Output joined with the path of File below ScanFolder
// (its leading "." characters dropped), the folder part of that with "/", then Prefix and
// File's own name with its extension.
// Example: File /scan/DCIM/IMG_1.jpg, ScanFolder /scan, Output /out, Prefix R_ gives
// /out/DCIM/R_IMG_1.jpg.
QString OutputBaseName(const QString& File, const QString& ScanFolder, const QString& Output,
                       const QString& Prefix);

// Name with the extension of its file name (from the last "." on) replaced by Ext; a file
// name without "." gets Ext appended.
QString ChangeFileExt(const QString& Name, const QString& Ext);

// The suffix pattern with every "%n" replaced by Number, then every "%w" by Width and every
// "%h" by Height, found without regard to case.
QString ExpandThumbnailSuffix(const QString& Pattern, Integer Number, Integer Width,
                              Integer Height);

// The name of the repaired image: the base name with ".JPG" as extension.
QString MainImageName(const QString& BaseName);
// The name of an embedded image: the base name with the expanded suffix and ".JPG" as
// extension.
QString EmbeddedImageName(const QString& BaseName, const QString& ExpandedSuffix);

// Name with "_" + Number put before its extension (IMG.JPG, 2 gives IMG_2.JPG).
QString NumberedName(const QString& Name, Integer Number);

// true when a part of a name carries a path separator or is a ".." step, so that it could lead
// out of the folder it is written to.
bool HasPathStep(const QString& Part);

// Path made absolute (against the current folder) and cleaned, as text only: a name that holds
// bytes that are not UTF-8 (see PathText) keeps them.
QString CleanAbsolutePath(const QString& Path);

// true when Path lies below Folder, both compared lexically as cleaned absolute paths.
bool LiesInside(const QString& Path, const QString& Folder);

// true when A and B name the same folder: their canonical paths (cleaned absolute paths when a
// folder does not exist) compared without regard to case.
bool SameFolder(const QString& A, const QString& B);

} // namespace pixmend
