// A sorted list of strings that ignores duplicates and is read by index.
#pragma once

#include "base/Types.h"

#include <string>
#include <vector>

namespace pixmend {

class TSortedStringList {
public:
    // Inserts s in order; gives false (and keeps the list) when s is present already.
    bool Add(const std::string& s);
    [[nodiscard]] Integer Count() const { return static_cast<Integer>(fItems.size()); }
    // The string at i; throws ERangeError outside 0..Count()-1.
    [[nodiscard]] const std::string& Strings(Integer i) const;
    // The index of s, or -1.
    [[nodiscard]] Integer IndexOf(const std::string& s) const;
    void Clear() { fItems.clear(); }

private:
    std::vector<std::string> fItems;
};

} // namespace pixmend
