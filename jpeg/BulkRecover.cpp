// The folder scanner: the recursive walk, reading whole files and making result records.
#include "jpeg/BulkRecover.h"

#include "jpeg/Pixmend.h"

#include <algorithm>
#include <cctype>

namespace pixmend {

TBulkRecover::TBulkRecover() {
    SetValidFileExt({"JPG", "TIF", "CRW", "CR2", "NEF", "RAW", "PEF", "RAF", "X3F", "ORF", "SRF",
                     "MRW", "DCR", "THM", "JPE", "K25", "DNG"});
    fMaxFileSize = 31457280;
    fRemoveTrailingGarbage = true;
    fNumFile = 0;
}

TBulkRecover::~TBulkRecover() = default;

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

} // namespace pixmend
