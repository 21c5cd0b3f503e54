// The EXIF fields of a repaired image, read with libexif.
#include "app/ExifFields.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <climits>
#include <cstring>
#include <limits>
#include <memory>

namespace pixmend {

namespace {

struct TExifDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The text of an ASCII tag up to its first NUL; empty when absent or of another format.
std::string AsciiTag(ExifContent* content, ExifTag tag) {
    const ExifEntry* entry = exif_content_get_entry(content, tag);
    if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) {
        return {};
    }
    const auto* begin = reinterpret_cast<const char*>(entry->data);
    const void* nul = std::memchr(begin, 0, entry->size);
    const std::size_t length = nul != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char*>(nul) - begin)
                                   : entry->size;
    return {begin, length};
}

// A SHORT or LONG tag's first value; 0 when absent, of another format or above Integer's range.
Integer SizeTag(ExifContent* content, ExifTag tag, ExifByteOrder order) {
    const ExifEntry* entry = exif_content_get_entry(content, tag);
    if (entry == nullptr || entry->data == nullptr || entry->components < 1) {
        return 0;
    }
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2) {
        return exif_get_short(entry->data, order);
    }
    if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4) {
        const ExifLong value = exif_get_long(entry->data, order);
        return value <= static_cast<ExifLong>(std::numeric_limits<Integer>::max())
                   ? static_cast<Integer>(value)
                   : 0;
    }
    return 0;
}

} // namespace

TExifFields ReadExifFields(std::span<const Byte> file) {
    TExifFields fields;
    if (file.empty() || file.size() > UINT_MAX) {
        return fields;
    }
    const std::unique_ptr<ExifData, TExifDeleter> data(exif_data_new());
    if (!data) {
        return fields;
    }
    // Loading to the standard would add its mandatory tags (an image size of 0 among them).
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), file.data(), static_cast<unsigned int>(file.size()));

    for (const ExifContent* content : data->ifd) {
        if (content != nullptr && content->count > 0) {
            fields.HasExif = true;
        }
    }
    if (!fields.HasExif) {
        return fields;
    }
    const ExifByteOrder order = exif_data_get_byte_order(data.get());
    ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    ExifContent* exif = data->ifd[EXIF_IFD_EXIF];
    fields.DateTime = AsciiTag(ifd0, EXIF_TAG_DATE_TIME);
    fields.Model = AsciiTag(ifd0, EXIF_TAG_MODEL);
    fields.ImageWidth = SizeTag(exif, EXIF_TAG_PIXEL_X_DIMENSION, order);
    fields.ImageHeight = SizeTag(exif, EXIF_TAG_PIXEL_Y_DIMENSION, order);
    return fields;
}

} // namespace pixmend
