// The process-wide list of wanted file types and its test.
#pragma once

#include <string>
#include <vector>

namespace pixmend {

// Replaces the list: entries of up to three upper-case characters, or "***" first for every
// type.
void SetWantedExt(const std::vector<std::string>& types);
// Whether the type (upper case, without its dot) is wanted; false while the list is empty.
bool IsWantedExt(const std::string& ext);

} // namespace pixmend
