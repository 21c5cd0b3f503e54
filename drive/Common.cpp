// Names of found files: the record's 12-character form.
#include "drive/Common.h"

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

} // namespace pixmend
