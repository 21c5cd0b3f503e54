// libjpeg behind a setjmp error manager: errors jump back to the caller, warnings are dropped.
#include "jpeg/JpegLib.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <limits>

namespace pixmend {

namespace {

struct TJumpErrorMgr {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TJumpErrorMgr*>(cinfo->err);
    std::longjmp(err->Jump, 1);
}

void IgnoreMessage(j_common_ptr /*cinfo*/, int /*level*/) {}

void IgnoreOutput(j_common_ptr /*cinfo*/) {}

template <typename TInfo> void InstallErrorManager(TInfo& cinfo, TJumpErrorMgr& err) {
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JumpOnError;
    err.Pub.emit_message = IgnoreMessage;
    err.Pub.output_message = IgnoreOutput;
}

std::size_t Idx(Int64 v) {
    return static_cast<std::size_t>(v);
}

// T.81 K.1: the example luminance and chrominance tables, in natural order.
constexpr std::array<Word, 64> kStdLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<Word, 64> kStdChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr Integer kDefaultQuality = 75;

// One standard table entry scaled to quality q as libjpeg's jpeg_set_quality does for baseline
// files: scale 5000 / q below 50, 200 - 2q from 50; (base x scale + 50) / 100 in 1 to 255.
Integer ScaledEntry(Word base, Integer q) {
    const Integer scale = q < 50 ? 5000 / q : 200 - 2 * q;
    return std::clamp((Integer{base} * scale + 50) / 100, 1, 255);
}

// Quality estimate: for each quality 1 to 100, the sum of absolute differences between the
// file's table 0 and the scaled standard luminance table, plus (when present) its table 1 and
// the scaled chrominance table; the quality with the smallest sum wins, the higher one on a tie
// (tied qualities give the same tables). Files made by libjpeg-style encoders give back their
// own setting; other encoders' tables land on the nearest libjpeg quality.
Integer QualityOfTables(const JQUANT_TBL* luma, const JQUANT_TBL* chroma) {
    if (luma == nullptr) {
        return kDefaultQuality;
    }
    Integer best = kDefaultQuality;
    Int64 bestError = std::numeric_limits<Int64>::max();
    for (Integer q = 1; q <= 100; ++q) {
        Int64 error = 0;
        for (std::size_t i = 0; i < 64; ++i) {
            error += std::abs(Integer{luma->quantval[i]} - ScaledEntry(kStdLuminance[i], q));
            if (chroma != nullptr) {
                error +=
                    std::abs(Integer{chroma->quantval[i]} - ScaledEntry(kStdChrominance[i], q));
            }
        }
        if (error <= bestError) {
            bestError = error;
            best = q;
        }
    }
    return best;
}

// The quality estimate of the tables of the first two components of a header just read.
Integer QualityOf(const jpeg_decompress_struct& cinfo) {
    const auto table = [&cinfo](int component) -> const JQUANT_TBL* {
        if (component >= cinfo.num_components) {
            return nullptr;
        }
        const int number = cinfo.comp_info[component].quant_tbl_no;
        return number >= 0 && number < NUM_QUANT_TBLS ? cinfo.quant_tbl_ptrs[number] : nullptr;
    };
    return QualityOfTables(table(0), table(1));
}

// Reads the header of the JPEG file in data and returns use(cinfo), run under the error
// manager; false when libjpeg raises an error. Only trivially destructible objects live between
// setjmp and a longjmp back to it, in this frame and in use's.
template <typename TUse> bool WithHeader(std::span<const Byte> data, TUse use) {
    if (data.empty()) {
        return false;
    }
    jpeg_decompress_struct cinfo{};
    TJumpErrorMgr err{};
    InstallErrorManager(cinfo, err);
    if (setjmp(err.Jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool ok = use(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// Decodes a header just read into picture; false when the picture is too large. The pixel
// buffer belongs to the caller, so nothing here needs unwinding when libjpeg jumps back.
bool DecodeInto(jpeg_decompress_struct& cinfo, TJpegPicture& picture) {
    const Int64 width = cinfo.image_width;
    const Int64 height = cinfo.image_height;
    if (width == 0 || height == 0 || width * height > kMaxBitmapPixels) {
        return false;
    }
    picture.Quality = QualityOf(cinfo);
    if (cinfo.num_components == 3 && cinfo.comp_info[1].h_samp_factor == 1 &&
        cinfo.comp_info[1].v_samp_factor == 1 && cinfo.comp_info[2].h_samp_factor == 1 &&
        cinfo.comp_info[2].v_samp_factor == 1 && cinfo.comp_info[0].h_samp_factor <= 2 &&
        cinfo.comp_info[0].v_samp_factor <= 2) {
        picture.LumaH = cinfo.comp_info[0].h_samp_factor;
        picture.LumaV = cinfo.comp_info[0].v_samp_factor;
    }
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    TvxBitmap& bitmap = picture.Bitmap;
    bitmap.Width = static_cast<Integer>(cinfo.output_width);
    bitmap.Height = static_cast<Integer>(cinfo.output_height);
    const std::size_t stride = Idx(width) * 3;
    bitmap.Pixels.assign(stride * Idx(height), 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = bitmap.Pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

// Encodes into a buffer that libjpeg allocates with malloc; the caller frees *out.
bool EncodeInto(const TvxBitmap& bitmap, Integer quality, Integer lumaH, Integer lumaV,
                unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo{};
    TJumpErrorMgr err{};
    InstallErrorManager(cinfo, err);
    if (setjmp(err.Jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.Width);
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    cinfo.comp_info[0].h_samp_factor = std::clamp(lumaH, 1, 2);
    cinfo.comp_info[0].v_samp_factor = std::clamp(lumaV, 1, 2);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t stride = Idx(bitmap.Width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg reads the rows without changing them.
        auto* row = const_cast<JSAMPLE*>(bitmap.Pixels.data() + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

std::optional<TJpegFrameSize> ReadJpegFrameSize(std::span<const Byte> data) {
    TJpegFrameSize size;
    const bool ok = WithHeader(data, [&size](const jpeg_decompress_struct& cinfo) {
        size = {static_cast<Integer>(cinfo.image_width), static_cast<Integer>(cinfo.image_height)};
        return true;
    });
    return ok ? std::optional(size) : std::nullopt;
}

std::optional<TJpegPicture> DecodeJpegToBitmap(std::span<const Byte> data) {
    TJpegPicture picture;
    if (!WithHeader(data, [&picture](jpeg_decompress_struct& cinfo) {
            return DecodeInto(cinfo, picture);
        })) {
        return std::nullopt;
    }
    return picture;
}
std::optional<std::vector<Byte>> EncodeBitmapToJpeg(const TvxBitmap& bitmap, Integer quality,
                                                    Integer lumaH, Integer lumaV) {
    const Int64 pixels = Int64{bitmap.Width} * bitmap.Height;
    if (bitmap.Width <= 0 || bitmap.Height <= 0 || pixels > kMaxBitmapPixels ||
        static_cast<Int64>(bitmap.Pixels.size()) != pixels * 3) {
        return std::nullopt;
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = EncodeInto(bitmap, quality, lumaH, lumaV, &out, &outSize);
    std::optional<std::vector<Byte>> result;
    if (ok && out != nullptr) {
        result.emplace(out, out + outSize);
    }
    std::free(out);
    return result;
}

Integer EstimateJpegQuality(std::span<const Byte> data) {
    Integer quality = kDefaultQuality;
    WithHeader(data, [&quality](const jpeg_decompress_struct& cinfo) {
        quality = QualityOf(cinfo);
        return true;
    });
    return quality;
}

} // namespace pixmend
