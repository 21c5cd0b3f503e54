// Benchmark inputs and references: camera-like JPEG files made row by row, and libjpeg-turbo
// decoding them (Huffman decoding with the coefficients discarded, or the full decode to RGB).
#pragma once

#include "base/Types.h"

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace pixmend::bench {

struct TJumpError {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

inline void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->Jump, 1);
}

inline void OnMessage(j_common_ptr /*cinfo*/, int /*level*/) {}

// One row of the camera-like picture: smooth shapes, edges and sensor noise.
inline void CameraRow(int width, int y, unsigned seed, unsigned& state, std::vector<Byte>& row) {
    for (int x = 0; x < width; ++x) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 28) - 8;
        const double fx = x * 0.0021 + seed;
        const double fy = y * 0.0017;
        const int edge = ((x / 97 + y / 131) % 5 == 0) ? 40 : 0;
        const auto i = static_cast<std::size_t>(x) * 3;
        const int r = static_cast<int>(128 + 90 * std::sin(fx) * std::cos(fy)) + noise + edge;
        const int g = static_cast<int>(128 + 80 * std::sin(fx + fy)) + noise;
        const int b = static_cast<int>(128 + 70 * std::cos(fx * 1.7 - fy)) + noise - edge;
        row[i] = static_cast<Byte>(std::clamp(r, 0, 255));
        row[i + 1] = static_cast<Byte>(std::clamp(g, 0, 255));
        row[i + 2] = static_cast<Byte>(std::clamp(b, 0, 255));
    }
}

// A camera-like JPEG file, 4:2:2 at quality 92 (about 2.3 bits a pixel), with a restart
// interval in MCUs (0: none). Made a row at a time, so that making a 24 Mpixel file holds no
// picture in memory. Only trivially destructible locals live across setjmp.
inline bool EncodeCamera(int width, int height, int restartInterval, unsigned seed,
                         std::vector<Byte>& row, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo{};
    TJumpError err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 1;
    cinfo.restart_interval = static_cast<unsigned int>(restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    unsigned state = seed * 2654435761u + 1u;
    while (cinfo.next_scanline < cinfo.image_height) {
        CameraRow(width, static_cast<int>(cinfo.next_scanline), seed, state, row);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

inline std::vector<Byte> CameraJpeg(int width, int height, int restartInterval, unsigned seed) {
    std::vector<Byte> row(static_cast<std::size_t>(width) * 3);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool made = EncodeCamera(width, height, restartInterval, seed, row, &out, &outSize);
    std::vector<Byte> result;
    if (made) {
        result.assign(out, out + outSize);
    }
    std::free(out);
    if (!made) {
        throw std::runtime_error("libjpeg could not encode the benchmark picture");
    }
    return result;
}

using TClock = std::chrono::steady_clock;

inline double Seconds(TClock::time_point a, TClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Our time against libjpeg-turbo's over the iterations of one benchmark: each iteration's time
// is ours; the counters give the ratio of the sums and libjpeg-turbo's mean time.
class TVersusLibjpeg {
public:
    void Add(benchmark::State& state, double ours, double theirs) {
        fOurs += ours;
        fTheirs += theirs;
        state.SetIterationTime(ours);
    }
    void Report(benchmark::State& state) const {
        state.counters["ratio"] = fOurs / fTheirs;
        state.counters["libjpeg_ms"] =
            benchmark::Counter(fTheirs * 1e3, benchmark::Counter::kAvgIterations);
    }

private:
    double fOurs = 0;
    double fTheirs = 0;
};

// libjpeg-turbo's Huffman decoding of a whole file held in memory with the coefficients
// discarded, the work DecodeScan does: jpeg_skip_scanlines over every row but the last entropy-
// decodes the skipped rows without dequantising, transforming or storing them (row: 3 x 65535
// bytes). jpeg_read_coefficients would also allocate and zero-fill a coefficient array of the
// whole picture, which is most of its time on large files.
inline bool HuffmanDecodeOnce(const Byte* data, std::size_t size, Byte* row) {
    jpeg_decompress_struct cinfo{};
    TJumpError err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.emit_message = OnMessage;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_height > 1) {
        jpeg_skip_scanlines(&cinfo, cinfo.output_height - 1);
    }
    JSAMPROW r = row;
    jpeg_read_scanlines(&cinfo, &r, 1);
    benchmark::DoNotOptimize(row);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// libjpeg-turbo's full decode of a file held in memory to RGB rows (row: 3 x 65535 bytes).
inline bool DecodeRgbOnce(const Byte* data, std::size_t size, Byte* row) {
    jpeg_decompress_struct cinfo{};
    TJumpError err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.emit_message = OnMessage;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row;
        jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace pixmend::bench
