// libjpeg behind a setjmp error manager: errors jump back to the caller, warnings are dropped.
#include "jpeg/JpegLib.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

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

} // namespace

std::optional<TJpegFrameSize> ReadJpegFrameSize(std::span<const Byte> data) {
    if (data.empty()) {
        return std::nullopt;
    }
    // Only trivially destructible objects live between setjmp and a longjmp back to it.
    jpeg_decompress_struct cinfo{};
    TJumpErrorMgr err{};
    cinfo.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = JumpOnError;
    err.Pub.emit_message = IgnoreMessage;
    err.Pub.output_message = IgnoreOutput;
    if (setjmp(err.Jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    const TJpegFrameSize size{static_cast<Integer>(cinfo.image_width),
                              static_cast<Integer>(cinfo.image_height)};
    jpeg_destroy_decompress(&cinfo);
    return size;
}

} // namespace pixmend
