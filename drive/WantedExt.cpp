// The process-wide list of wanted file types and its test.
#include "drive/WantedExt.h"

namespace pixmend {
namespace {

std::vector<std::string>& WantedList() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

void SetWantedExt(const std::vector<std::string>& types) {
    auto& list = WantedList();
    list.clear();
    for (const auto& type : types) {
        list.push_back(type.substr(0, 3));
    }
}

bool IsWantedExt(const std::string& ext) {
    const auto& list = WantedList();
    if (list.empty()) {
        return false;
    }
    // Only the first entry is tested for "every type".
    if (list.front() == "***") {
        return true;
    }
    for (const auto& type : list) {
        if (type == ext) {
            return true;
        }
    }
    return false;
}

} // namespace pixmend
