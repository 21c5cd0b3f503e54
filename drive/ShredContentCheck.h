// The check of a volume's own content against its boot sector's geometry that free-space
// shredding makes before it writes: a damaged boot sector field moves the clusters the FAT
// calls free over live files while the geometry and FAT checks still pass.
#pragma once

#include "base/Types.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

class TFATdrive;

// Whether the check knows the type of a short name's three extension bytes ("JPG", "QT ").
bool IsCheckedFileType(std::string_view ext);

// Whether head (a file's first sector) begins as a file of that type may begin: a JPEG with
// any segment or frame header after its start marker, a movie with any top-level atom, and so
// on. False for a type the check does not know.
bool IsLegalFileStart(std::string_view ext, std::span<const Byte> head);

// Empty when the volume's content lies where its boot sector puts it; otherwise, in words, which
// folder or file did not match and how. fat holds the entries of the first FAT copy.
std::string ShredContentRefusal(TFATdrive& drive, const std::vector<Cardinal>& fat);

} // namespace pixmend
