// libjpeg encode/decode helpers for tests (setjmp error handling, warnings counted).
#include "jpeg/tests/support/LibjpegCodec.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <random>
#include <stdexcept>

namespace pixmend::test {

namespace {

// Makes JPEG fixtures with libjpeg, rewrites their scan layout without decoding to pixels, and
// reads back pixels, frame facts and coefficients to compare. An entry point that calls libjpeg
// directly installs a TErrorMgr and calls setjmp before creating its objects; an error jumps back
// there, where they are destroyed. Encoding and rewriting then throw, while the readers return an
// empty optional. Psnr and GoodBands turn decoded pictures into quality figures.
struct TErrorMgr {
    // Must stay the first member: libjpeg knows just this part, and the handlers cast its address
    // back to TErrorMgr.
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    int Warnings;
};

void OnError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<TErrorMgr*>(cinfo->err);
    // libjpeg requires that error_exit does not return. The jump makes the setjmp of the running
    // entry point return 1, so that function must still be active.
    std::longjmp(err->Jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
    // Negative levels are warnings about corrupt data; trace messages are dropped. Nothing is
    // printed.
    if (level < 0) {
        ++reinterpret_cast<TErrorMgr*>(cinfo->err)->Warnings;
    }
}

std::vector<Byte> MakePicture(const TEncodeOptions& o) {
    std::vector<Byte> rgb(static_cast<std::size_t>(o.Width) * static_cast<std::size_t>(o.Height) *
                          3);
    // One generator serves the whole picture, so the order of draws is part of the result: Noise
    // takes three values per pixel and Texture one.
    std::mt19937 rng(o.Seed);
    std::uniform_int_distribution<int> noise(0, 255);
    for (int y = 0; y < o.Height; ++y) {
        for (int x = 0; x < o.Width; ++x) {
            const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(o.Width) +
                            static_cast<std::size_t>(x)) *
                           3;
            int r = 128, g = 128, b = 128;
            switch (o.Pattern) {
            case TPattern::Noise:
                r = noise(rng);
                g = noise(rng);
                b = noise(rng);
                break;
            case TPattern::Gradient:
                // The last column reaches 255; with a width of 101, x = 50 gives 127. The lower
                // bound of 1 avoids dividing by zero in a picture one pixel wide.
                r = x * 255 / std::max(1, o.Width - 1);
                g = y * 255 / std::max(1, o.Height - 1);
                b = (x + y) * 255 / std::max(1, o.Width + o.Height - 2);
                break;
            case TPattern::Texture:
                // Red swings between 28 and 228 and the seed shifts its phase; green stays between
                // 38 and 218.
                r = static_cast<int>(128 + 100 * std::sin(x * 0.31 + static_cast<double>(o.Seed)) *
                                               std::cos(y * 0.17));
                g = static_cast<int>(128 + 90 * std::sin((x + y) * 0.23));
                // A steep ramp that wraps at 256, with 0 to 31 of noise on top: x = 20 and y = 10
                // give 270, which becomes 14 before noise.
                b = (x * 7 + y * 13 + noise(rng) / 8) & 0xFF;
                break;
            case TPattern::Flat:
                break;
            }
            rgb[i] = static_cast<Byte>(std::clamp(r, 0, 255));
            rgb[i + 1] = static_cast<Byte>(std::clamp(g, 0, 255));
            rgb[i + 2] = static_cast<Byte>(std::clamp(b, 0, 255));
        }
    }
    return rgb;
}

// Routes libjpeg's errors to the caller's setjmp and counts its warnings.
void RouteErrors(jpeg_decompress_struct& cinfo, TErrorMgr& err) {
    // jpeg_std_error fills in all default handlers, so the two replacements must follow it. This
    // has to run before the object is created, since creation can already report an error.
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.emit_message = OnMessage;
}

// Makes the decompressor read the file held in memory up to its first scan header.
void ReadHeader(jpeg_decompress_struct& cinfo, std::span<const Byte> file) {
    jpeg_create_decompress(&cinfo);
    // libjpeg reads straight from this memory, so the file must outlive the decompressor. Empty
    // input is reported as an error.
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
}

// Installs a table of 64 values in natural order as they stand (scale 100 %, baseline limits).
void AddQuantTable(jpeg_compress_struct& cinfo, int slot, const std::vector<unsigned>& values) {
    // Any other number of values, including none, keeps the table that the quality setting made.
    if (values.size() != 64) {
        return;
    }
    jpeg_add_quant_table(&cinfo, slot, values.data(), 100, TRUE);
}

} // namespace

std::vector<Byte> EncodeRgb(std::span<const Byte> rgb, const TEncodeOptions& o) {
    // Zeroed so that the error branch can destroy it even when creation fails: with no memory
    // manager set, destroying frees nothing.
    jpeg_compress_struct cinfo{};
    TErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    // Just the error handler is replaced here, so warnings are not counted while encoding.
    err.Pub.error_exit = OnError;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        throw std::runtime_error("libjpeg could not encode the fixture");
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output and leaves it to the caller, hence the free on both ways out.
    // Pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(o.Width);
    cinfo.image_height = static_cast<JDIMENSION>(o.Height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs the input colour space set above and overwrites the other settings, so each choice
    // below must come after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.Quality, TRUE);
    // Changing the colour space resets the component list and its sampling, so it precedes the
    // sampling factors.
    if (o.Grayscale) {
        jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
    }
    cinfo.comp_info[0].h_samp_factor = o.Grayscale ? 1 : o.LumaH;
    cinfo.comp_info[0].v_samp_factor = o.Grayscale ? 1 : o.LumaV;
    for (int c = 1; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Comes after jpeg_set_quality, whose tables these replace.
    AddQuantTable(cinfo, 0, o.LumaQuant);
    AddQuantTable(cinfo, 1, o.ChromaQuant);
    cinfo.restart_interval = static_cast<unsigned int>(o.RestartInterval);
    cinfo.optimize_coding = o.Optimize ? TRUE : FALSE;
    // The progressive script depends on the number of components and the colour space, so both
    // must be settled by now.
    if (o.Progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const auto stride = static_cast<std::size_t>(o.Width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // The buffer must hold Width x Height x 3 bytes; nothing checks it. The cast is needed
        // because libjpeg takes non-const rows, though it does not write to them.
        auto* row = const_cast<JSAMPLE*>(rgb.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<Byte> result(out, out + outSize);
    std::free(out);
    return result;
}

std::vector<Byte> OneScanPerComponent(std::span<const Byte> file) {
    // Needs three components: a grayscale file has no index 1 or 2, so libjpeg rejects the scan
    // script and the rewrite throws.
    return RewrittenAsScans(file, {{0}, {1}, {2}});
}

std::vector<Byte> RewrittenAsScans(std::span<const Byte> file,
                                   const std::vector<std::vector<int>>& groups) {
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    // One error manager for both objects: an error in either ends the copy.
    TErrorMgr err{};
    RouteErrors(src, err);
    dst.err = src.err;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (setjmp(err.Jump) != 0) {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        std::free(out);
        throw std::runtime_error("libjpeg could not rewrite the file");
    }
    jpeg_create_decompress(&src);
    jpeg_mem_src(&src, file.data(), static_cast<unsigned long>(file.size()));
    // Markers are kept only if asked for before the header is read. The limit of 0xFFFF exceeds
    // the largest possible payload, so none is shortened.
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n) {
        jpeg_save_markers(&src, JPEG_APP0 + n, 0xFFFF);
    }
    jpeg_read_header(&src, TRUE);
    // The quantized coefficients are copied as they are, so the picture loses nothing. The arrays
    // belong to src, which must live until dst is finished.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    jpeg_create_compress(&dst);
    jpeg_mem_dest(&dst, &out, &outSize);
    jpeg_copy_critical_parameters(&src, &dst);
    // The critical parameters do not include the restart interval. It counts MCUs, and in a scan
    // of one component an MCU is a single block, so the same number covers a different area.
    dst.restart_interval = src.restart_interval;
    // JFIF and Adobe markers travel with the saved markers, as they stood.
    dst.write_JFIF_header = FALSE;
    dst.write_Adobe_marker = FALSE;
    // dst keeps a pointer into this vector, so it must stay alive and unresized until the
    // compressor is finished.
    std::vector<jpeg_scan_info> scans(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        jpeg_scan_info& scan = scans[i];
        scan.comps_in_scan = static_cast<int>(groups[i].size());
        // component_index has room for four entries, so a group may name at most four components.
        std::copy(groups[i].begin(), groups[i].end(), scan.component_index);
        scan.Ss = 0;
        scan.Se = 63;
        scan.Ah = 0;
        scan.Al = 0;
    }
    dst.scan_info = scans.data();
    dst.num_scans = static_cast<int>(scans.size());
    // This writes the start of the file; the scans follow in jpeg_finish_compress. The saved
    // markers must therefore be written between the two calls.
    jpeg_write_coefficients(&dst, coefficients);
    for (jpeg_saved_marker_ptr m = src.marker_list; m != nullptr; m = m->next) {
        jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    std::vector<Byte> result(out, out + outSize);
    std::free(out);
    return result;
}

std::vector<Byte> EncodeJpeg(const TEncodeOptions& options) {
    return EncodeRgb(MakePicture(options), options);
}

std::optional<TDecoded> DecodeJpeg(std::span<const Byte> file, unsigned scaleDenom) {
    jpeg_decompress_struct cinfo{};
    TErrorMgr err{};
    RouteErrors(cinfo, err);
    TDecoded result;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    ReadHeader(cinfo, file);
    // Reading the header chooses default output settings, so colour space and scale are set after
    // it.
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = scaleDenom;
    jpeg_start_decompress(&cinfo);
    // The output size is known once decompression has started and is rounded up: 50 pixels at a
    // scale of 1/8 give 7.
    result.Width = static_cast<int>(cinfo.output_width);
    result.Height = static_cast<int>(cinfo.output_height);
    const auto stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    result.Rgb.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPLE* row = result.Rgb.data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Damaged or truncated data can still decode with warnings, so a returned picture alone does
    // not show that the file was intact.
    result.Warnings = err.Warnings;
    return result;
}

std::optional<TFrameInfo> ReadFrameInfo(std::span<const Byte> file) {
    jpeg_decompress_struct cinfo{};
    TErrorMgr err{};
    RouteErrors(cinfo, err);
    TFrameInfo result;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    ReadHeader(cinfo, file);
    result.Width = static_cast<int>(cinfo.image_width);
    result.Height = static_cast<int>(cinfo.image_height);
    result.Components = cinfo.num_components;
    result.Precision = cinfo.data_precision;
    result.Progressive = cinfo.progressive_mode != 0;
    result.Arithmetic = cinfo.arith_code != 0;
    result.MultipleScans = jpeg_has_multiple_scans(&cinfo) != 0;
    result.YCbCr = cinfo.jpeg_color_space == JCS_YCbCr;
    result.RestartInterval = static_cast<int>(cinfo.restart_interval);
    int maxH = 1;
    int maxV = 1;
    for (int c = 0; c < cinfo.num_components; ++c) {
        maxH = std::max(maxH, cinfo.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, cinfo.comp_info[c].v_samp_factor);
        // For 4:2:0 this adds 4 + 1 + 1 = 6 blocks per MCU.
        result.BlocksPerMCU += cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor;
    }
    const int mcuWidth = 8 * maxH;
    const int mcuHeight = 8 * maxV;
    // Partial MCUs at the right and bottom edges count as whole ones: 50 x 33 pixels with 16 x 16
    // MCUs give 4 x 3 = 12.
    result.MCUs =
        ((result.Width + mcuWidth - 1) / mcuWidth) * ((result.Height + mcuHeight - 1) / mcuHeight);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

std::optional<TCoefficients> ReadCoefficients(std::span<const Byte> file) {
    jpeg_decompress_struct cinfo{};
    TErrorMgr err{};
    RouteErrors(cinfo, err);
    TCoefficients result;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    ReadHeader(cinfo, file);
    // Reads the entire file, every scan included, before it returns; the values are quantized and
    // not yet transformed.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    result.Width = static_cast<int>(cinfo.image_width);
    result.Height = static_cast<int>(cinfo.image_height);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // Blocks as stored in an interleaved scan: the grid padded to whole MCUs.
        const int wb = static_cast<int>(cinfo.MCUs_per_row) * comp.h_samp_factor;
        const int hb = static_cast<int>(cinfo.MCU_rows_in_scan) * comp.v_samp_factor;
        // A 48 x 32 picture in 4:2:0 has 3 x 2 MCUs: luma gets 6 x 4 = 24 blocks and each chroma
        // component 6, so 36 in total.
        result.WidthInBlocks.push_back(wb);
        result.HeightInBlocks.push_back(hb);
        result.TotalBlocks += wb * hb;
        std::vector<std::array<short, 64>> blocks;
        // libjpeg allocates each component grid rounded up to whole MCUs.
        for (int row = 0; row < hb; ++row) {
            // One block row is requested at a time for reading. The pointer holds only until the
            // next access, so the blocks are copied out.
            JBLOCKARRAY buf =
                (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                 static_cast<JDIMENSION>(row), 1, FALSE);
            for (int col = 0; col < wb; ++col) {
                std::array<short, 64> block{};
                for (int k = 0; k < 64; ++k) {
                    // libjpeg keeps coefficients in natural order, not zig-zag; entry 0 is the DC
                    // value.
                    block[static_cast<std::size_t>(k)] = buf[0][col][k];
                }
                blocks.push_back(block);
            }
        }
        result.Blocks.push_back(std::move(blocks));
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return result;
}

double Psnr(const TDecoded& a, const TDecoded& b, int firstRow, int lastRow) {
    // Pictures of different size score 0.0, the worst value, instead of raising an error.
    if (a.Width != b.Width || a.Height != b.Height || a.Width == 0) {
        return 0.0;
    }
    // A negative or too large last row means the bottom row. Both limits are inclusive, and
    // firstRow must not be negative.
    if (lastRow < 0 || lastRow >= a.Height) {
        lastRow = a.Height - 1;
    }
    double sum = 0.0;
    std::size_t n = 0;
    const auto stride = static_cast<std::size_t>(a.Width) * 3;
    for (int y = firstRow; y <= lastRow; ++y) {
        for (std::size_t i = 0; i < stride; ++i) {
            const auto idx = static_cast<std::size_t>(y) * stride + i;
            const double d = static_cast<double>(a.Rgb[idx]) - static_cast<double>(b.Rgb[idx]);
            sum += d * d;
            ++n;
        }
    }
    if (n == 0) {
        return 0.0;
    }
    // Identical rows would divide by zero, so they get a fixed 99.0. For scale, a difference of 1
    // in every sample gives about 48.1 dB.
    if (sum == 0.0) {
        return 99.0;
    }
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

int GoodBands(const TDecoded& original, std::span<const Byte> file) {
    constexpr int kBandRows = 16;
    // 30 dB corresponds to a mean squared error of about 65, or roughly 8 levels per sample.
    constexpr double kGoodBandPsnr = 30.0;
    const auto decoded = DecodeJpeg(file);
    if (!decoded || decoded->Width != original.Width || decoded->Height != original.Height) {
        return 0;
    }
    int good = 0;
    for (int y = 0; y < decoded->Height; y += kBandRows) {
        // The last band may be shorter: a height of 40 gives rows 0 to 15, 16 to 31 and 32 to 39,
        // so at most 3 good bands.
        const int last = std::min(y + kBandRows, decoded->Height) - 1;
        good += Psnr(*decoded, original, y, last) >= kGoodBandPsnr ? 1 : 0;
    }
    return good;
}

} // namespace pixmend::test
