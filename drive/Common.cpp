// Names of found files: the record's 12-character form.
#include "drive/Common.h"

#include <algorithm>

namespace pixmend {

// The array starts zeroed, so a shorter text ends with a 0; one of 12 or more characters fills it
// without a terminator and loses the rest.
TImageFileName MakeImageFileName(std::string_view text) {
    TImageFileName name{};
    for (std::size_t i = 0; i < name.size() && i < text.size(); ++i) {
        // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would extend it to
        // 0xFFE9.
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
        // The '?' is itself a forbidden name byte, so FoundFilePath refuses a name holding a
        // character above 0xFF.
        text.push_back(c > 0xFF ? '?' : static_cast<char>(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsForbiddenNameByte(Byte b) {
    return b == 0x22 || (b >= 0x2A && b <= 0x2C) || b == 0x2E || b == 0x2F ||
           (b >= 0x3A && b <= 0x3F) || (b >= 0x5B && b <= 0x5D) || (b >= 0x61 && b <= 0x7A) ||
           b == 0x7C;
}

namespace {

// Printable ASCII without a space that a short name may hold: upper-case letters, digits and
// the marks ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool IsShortNameChar(char c) {
    const auto b = static_cast<Byte>(c);
    return b > 0x20 && b < 0x7F && !IsForbiddenNameByte(b);
}

bool IsShortNamePart(std::string_view part, std::size_t most) {
    return !part.empty() && part.size() <= most &&
           std::all_of(part.begin(), part.end(), IsShortNameChar);
}

} // namespace

bool IsShortFileName(std::string_view text) {
    // Splits at the first dot; a later one stays in the extension and is refused as a forbidden
    // byte, as in "A.B.C". "ABC." and ".." fail on an empty part.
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
