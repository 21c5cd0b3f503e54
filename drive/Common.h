// Records and callback types shared by the drive operations: found files and progress reports.
#pragma once

#include "base/Types.h"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pixmend {

// One embedded image of a file.
struct TThumbnailInfo {
    Integer ImageWidth = 0;
    Integer ImageHeight = 0;
    Cardinal ImageSize = 0;
};

// A found file's name: 12 characters; a shorter name ends with a character 0.
using TImageFileName = std::array<char16_t, 12>;

// One found or existing file on a drive.
struct TImageInfo {
    TImageFileName FileName{};
    Cardinal FirstCluster = 0;
    Cardinal LastCluster = 0;
    Cardinal EndOffset = 0;
    Cardinal FileSize = 0;
    bool Selected = false;
    std::string DateTime;
    Integer Width = 0;
    Integer Height = 0;
    std::string Model;
    std::string ShredFileName;
    Integer ShredFileAttr = 0;
    Integer NumThumbnail = 0;
    std::vector<TThumbnailInfo> ListThumbnail;
};

// Progress of a scan: percent, the unit in hand, the last unit; a non-zero StopRequest stops.
using TCallback1 = std::function<void(Integer Progress, Cardinal CurrSec, Cardinal TotalSec,
                                      Integer& StopRequest)>;
// Progress of a copy or walk: percent; a non-zero StopRequest stops.
using TCallback2 = std::function<void(Integer Progress, Integer& StopRequest)>;
// One found or existing file; the record is valid during the call only.
using TCallback3 = std::function<void(const TImageInfo& ImageInfo)>;

// The name's characters, each byte-sized one as one byte, up to the first character 0.
TImageFileName MakeImageFileName(std::string_view text);
// The characters up to the first character 0 (characters above 255 read as '?').
std::string ImageFileNameText(const TImageFileName& name);

// A byte that a FAT short name may not hold: " * + , . / : ; < = > ? [ \ ] | and lower-case
// letters.
bool IsForbiddenNameByte(Byte b);

// True when text is a short file name: 1 to 8 characters, or those, a dot and 1 to 3 more, each
// an upper-case letter, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~ (no blank, no path
// character, no control character).
bool IsShortFileName(std::string_view text);

// The one way to join a found file's name to an output folder: folder / name when the name is
// a short file name, so the path never leaves the folder; nothing otherwise.
std::optional<std::filesystem::path> FoundFilePath(const std::filesystem::path& folder,
                                                   const TImageFileName& name);

} // namespace pixmend
