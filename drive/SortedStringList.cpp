// A sorted list of strings that ignores duplicates.
#include "drive/SortedStringList.h"

#include "base/Errors.h"

#include <algorithm>

namespace pixmend {

// Keeps a vector in ascending order without duplicates by inserting where a binary search points,
// which lets IndexOf search the same way. An insertion shifts later indexes and can invalidate
// references obtained from Strings.
bool TSortedStringList::Add(const std::string& s) {
    const auto it = std::lower_bound(fItems.begin(), fItems.end(), s);
    if (it != fItems.end() && *it == s) {
        return false;
    }
    fItems.insert(it, s);
    return true;
}

const std::string& TSortedStringList::Strings(Integer i) const {
    if (i < 0 || i >= Count()) {
        throw ERangeError("string list index out of range");
    }
    return fItems[static_cast<std::size_t>(i)];
}

Integer TSortedStringList::IndexOf(const std::string& s) const {
    const auto it = std::lower_bound(fItems.begin(), fItems.end(), s);
    // The search stops at the first item not less than s: with "a" and "c" stored, "b" stops at
    // "c" and gives -1.
    if (it == fItems.end() || *it != s) {
        return -1;
    }
    return static_cast<Integer>(it - fItems.begin());
}

} // namespace pixmend
