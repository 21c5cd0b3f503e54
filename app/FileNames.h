// File names whose bytes need not be UTF-8: a lossless text form for building names, and the
// file operations of a recovery on the exact bytes.
#pragma once

#include "base/Types.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <string_view>

namespace pixmend {

// The text form of a file name's bytes: valid UTF-8 is decoded; each byte of an invalid
// sequence becomes the lone surrogate U+DC00 + byte, so PathBytes gives the bytes back.
// Example: "caf\xE9.JPG" becomes "caf" U+DCE9 ".JPG".
QString PathText(std::string_view Bytes);
// The bytes of a name in text form: the inverse of PathText; the same bytes as
// QFile::encodeName for every name without lone surrogates.
QByteArray PathBytes(const QString& Text);
// The name with its case folded for comparisons; bytes that are not UTF-8 stay as they are.
QString FoldCase(const QString& Text);
// The name for people to read: every byte that is not UTF-8 shown as U+FFFD.
QString DisplayPath(const QString& Text);

// The system's text for an errno value ("No space left on device").
QString SystemErrorText(int Error);

// true when Path names a folder (links followed).
bool IsFolder(const QString& Path);
// true when an entry of that name exists (a link counts, whatever it points to).
bool EntryExists(const QString& Path);
// Makes the folder and every missing parent; 0 or the errno of the step that failed.
int MakeFolders(const QString& Path);
// Writes Bytes whole under Path through a new file in the same folder renamed into place, so
// that a failed write leaves neither a partial file nor a damaged earlier one; 0 or the errno
// of the step that failed.
int WriteWholeFile(const QString& Path, std::span<const Byte> Bytes);
// The names of a folder's entries ("." and ".." left out) in text form; nullopt when the
// folder cannot be read.
std::optional<QStringList> FolderEntries(const QString& Folder);
// 0 when the file can be opened for reading, else the errno.
int ReadableError(const QString& Path);

} // namespace pixmend
