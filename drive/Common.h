// Records and callback types the drive operations share: found or existing files, progress.
#pragma once

#include "base/Types.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pixmend {

// One embedded image of a file.
struct TThumbnailInfo {
    Integer ImageWidth = 0;
    Integer ImageHeight = 0;
    Cardinal ImageSize = 0;
};

// One recoverable or existing file on a drive.
struct TImageInfo {
    std::array<char16_t, 12> FileName{};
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

// Progress of the lost-file scan: percent, the unit in hand and the last unit; a non-zero
// StopRequest on return stops the operation.
using TCallback1 = std::function<void(Integer Progress, Cardinal CurrSec, Cardinal TotalSec,
                                      Integer& StopRequest)>;
// Progress of extraction, saving, the existing-file walk and shredding.
using TCallback2 = std::function<void(Integer Progress, Integer& StopRequest)>;
// One found or existing file; the record is valid during the call only.
using TCallback3 = std::function<void(const TImageInfo& ImageInfo)>;

} // namespace pixmend
