// The scan's work image: libjpeg-turbo decoding with DCT scaling, libswscale resampling.
#include "app/WorkImage.h"

#include <turbojpeg.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

namespace pixmend {

namespace {

// Lines start on this boundary, and this much slack follows the last line.
constexpr std::size_t kAlign = 64;

// Lets unique_ptr release the decoder on every return path. The deleter is not called for a null
// handle.
struct TTjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TTjHandle = std::unique_ptr<void, TTjDeleter>;

struct TSwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
using TSwsContext = std::unique_ptr<SwsContext, TSwsDeleter>;

// Rounds the three bytes per pixel up to the next multiple of kAlign: width 100 needs 300 bytes
// and gets 320.
std::size_t AlignedStride(Integer width) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 3;
    return (bytes + kAlign - 1) / kAlign * kAlign;
}

TRgbPicture MakePicture(Integer width, Integer height) {
    TRgbPicture picture;
    picture.Width = width;
    picture.Height = height;
    const std::size_t stride = AlignedStride(width);
    picture.Stride = static_cast<Integer>(stride);
    // The buffer starts zeroed, so pixels that a decoder leaves unwritten stay black. The extra
    // kAlign bytes are the slack after the last line.
    picture.Pixels.assign(stride * static_cast<std::size_t>(height) + kAlign, 0);
    return picture;
}

struct THeader {
    Integer Width = 0;
    Integer Height = 0;
};

std::optional<THeader> ReadHeader(tjhandle handle, std::span<const Byte> file) {
    // The library takes the length as unsigned long, which is 32 bits on some platforms. This test
    // makes the cast below, and the later one in DecodeJpegCovering, lossless.
    if (file.empty() || file.size() > ULONG_MAX) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    // The call demands these two outputs, but nothing here uses them.
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(handle, file.data(), static_cast<unsigned long>(file.size()), &width,
                            &height, &subsampling, &colourspace) != 0 ||
        width <= 0 || height <= 0) {
        return std::nullopt;
    }
    return THeader{width, height};
}

} // namespace

std::optional<QSize> ReadJpegSize(std::span<const Byte> file) {
    const TTjHandle handle(tjInitDecompress());
    if (!handle) {
        return std::nullopt;
    }
    const auto header = ReadHeader(handle.get(), file);
    if (!header) {
        return std::nullopt;
    }
    return QSize(header->Width, header->Height);
}

std::optional<TRgbPicture> DecodeJpegCovering(std::span<const Byte> file, QSize cover) {
    const TTjHandle handle(tjInitDecompress());
    if (!handle) {
        return std::nullopt;
    }
    const auto header = ReadHeader(handle.get(), file);
    if (!header) {
        return std::nullopt;
    }
    int count = 0;
    // On failure the list is null, the loop does not run and the full size stands.
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    Integer width = header->Width;
    Integer height = header->Height;
    for (int i = 0; factors != nullptr && i < count; ++i) {
        const tjscalingfactor factor = factors[i];
        // The library also offers enlarging factors such as 2/1, which would only cost memory.
        if (factor.num > factor.denom) {
            continue;
        }
        // TJSCALED rounds up as the decoder does: 1001 at 1/8 is 126.
        const Integer scaledWidth = TJSCALED(header->Width, factor);
        const Integer scaledHeight = TJSCALED(header->Height, factor);
        // Keeps the smallest area that still covers, whatever the order of the factors. For 4000 x
        // 3000 and a cover of 800 x 600, 1/8 gives 500 x 375 and is too small, so 1/4 with 1000 x
        // 750 wins.
        if (scaledWidth >= cover.width() && scaledHeight >= cover.height() &&
            Int64{scaledWidth} * scaledHeight < Int64{width} * height) {
            width = scaledWidth;
            height = scaledHeight;
        }
    }
    TRgbPicture picture = MakePicture(width, height);
    // The decoder picks its scale from the width and height passed in, so these must come from the
    // factor list. It returns non-zero for warnings too; the error code tells them from real
    // failures.
    if (tjDecompress2(handle.get(), file.data(), static_cast<unsigned long>(file.size()),
                      picture.Pixels.data(), width, picture.Stride, height, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(handle.get()) != TJERR_WARNING) {
        return std::nullopt;
    }
    return picture;
}

std::optional<QImage> ResampleBicubic(const TRgbPicture& picture, QSize size) {
    // The resampler trusts the stride and height it is given, so a buffer too short for them is
    // refused before it could be read past its end.
    if (picture.Width <= 0 || picture.Height <= 0 || size.isEmpty() ||
        picture.Pixels.size() <
            static_cast<std::size_t>(picture.Stride) * static_cast<std::size_t>(picture.Height)) {
        return std::nullopt;
    }
    // The resampler reports through the program's log otherwise.
    static std::once_flag quiet;
    // The log level is global to the process; call_once sets it a single time even when several
    // threads resample at once.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    const TSwsContext context(sws_getContext(
        picture.Width, picture.Height, AV_PIX_FMT_RGB24, size.width(), size.height(),
        AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!context) {
        return std::nullopt;
    }
    TRgbPicture out = MakePicture(size.width(), size.height());
    // Packed RGB lives in one plane, so the other three entries stay empty.
    const uint8_t* const source[4] = {picture.Pixels.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {picture.Stride, 0, 0, 0};
    uint8_t* const target[4] = {out.Pixels.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {out.Stride, 0, 0, 0};
    // The return value is the number of lines written; fewer than asked for counts as failure.
    if (sws_scale(context.get(), source, sourceStride, 0, picture.Height, target, targetStride) !=
        size.height()) {
        return std::nullopt;
    }
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull()) {
        return std::nullopt;
    }
    // Copied line by line because the strides differ: QImage aligns lines to 4 bytes, this buffer
    // to 64. Only the pixel bytes are copied, not the padding.
    const std::size_t lineBytes = static_cast<std::size_t>(size.width()) * 3;
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(image.scanLine(y),
                    out.Pixels.data() + static_cast<std::size_t>(y) * AlignedStride(size.width()),
                    lineBytes);
    }
    return image;
}

} // namespace pixmend
