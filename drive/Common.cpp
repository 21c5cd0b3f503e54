// Names of found files: the record's 12-character form and a safe file name for writing.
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

std::string SafeLostFileName(const TImageInfo& info) {
    std::string text = ImageFileNameText(info.FileName);
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    for (char& c : text) {
        const auto b = static_cast<unsigned char>(c);
        const bool letterOrDigit =
            (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (!letterOrDigit && b != '.' && b != '_' && b != '-' && b != ' ') {
            c = '_';
        }
    }
    if (!text.empty() && text.front() == '.') {
        text.front() = '_';
    }
    if (text.empty()) {
        text.assign(1, '_');
    }
    return text;
}

} // namespace pixmend
