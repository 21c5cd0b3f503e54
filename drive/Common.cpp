// Names of found files: the record's 12-character form.
#include "drive/Common.h"

#include <algorithm>

namespace pixmend {

TImageFileName MakeImageFileName(std::string_view text) {
    TImageFileName name{};
    for (std::size_t i = 0; i < name.size() && i < text.size(); ++i) {
        name[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    }
    return name;
}

std::string ImageFileNameText(const TImageFileName& name) {
    std::string text;
    for (char16_t c : name) {
        if (c == 0) {
            break;
        }
        text.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
    return text;
}

namespace {

bool IsShortNameChar(char c) {
    static constexpr std::string_view kMarks = "!#$%&'()-@^_`{}~";
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || kMarks.find(c) != kMarks.npos;
}

bool IsShortNamePart(std::string_view part, std::size_t most) {
    return !part.empty() && part.size() <= most &&
           std::all_of(part.begin(), part.end(), IsShortNameChar);
}

} // namespace

bool IsShortFileName(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) {
        return IsShortNamePart(text, 8);
    }
    return IsShortNamePart(text.substr(0, dot), 8) && IsShortNamePart(text.substr(dot + 1), 3);
}

std::optional<std::filesystem::path> FoundFilePath(const std::filesystem::path& folder,
                                                   const TImageFileName& name) {
    const std::string text = ImageFileNameText(name);
    if (!IsShortFileName(text)) {
        return std::nullopt;
    }
    return folder / text;
}

} // namespace pixmend
