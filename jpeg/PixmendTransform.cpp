// Colour conversion of single pixels, saving a repaired image, and lossless rotation.
#include "jpeg/JpegLib.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <turbojpeg.h>

namespace pixmend {

namespace {

// RotateJPEG returns this one code for an unreadable input, a failed transform and a failed save
// alike, so a caller cannot tell them apart.
constexpr Integer kRotateFailed = 2;

// Only the upper bound is checked: a negative value would wrap in the cast, so callers must pass
// zero or more.
Byte LimitTo255(Integer v) {
    return static_cast<Byte>(std::min(v, 255));
}

// The whole file, or nullopt when it cannot be opened or read.
std::optional<std::vector<Byte>> ReadWholeFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file gives an empty vector rather than nullopt; RotateBytes then rejects it.
    std::vector<Byte> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// Owns one TurboJPEG transform handle.
class TTransformHandle {
public:
    TTransformHandle() : fHandle(tjInitTransform()) {}
    ~TTransformHandle() {
        if (fHandle != nullptr) {
            tjDestroy(fHandle);
        }
    }
    // Copying is barred because two owners would destroy the same handle twice.
    TTransformHandle(const TTransformHandle&) = delete;
    TTransformHandle& operator=(const TTransformHandle&) = delete;
    [[nodiscard]] tjhandle Get() const { return fHandle; }

private:
    tjhandle fHandle;
};

// TurboJPEG's rotations run clockwise, so a quarter turn left is its 270-degree operation.
int TransformOf(TvxRotateDir direction) {
    switch (direction) {
    case vxRotate180:
        return TJXOP_ROT180;
    case vxRotate90Left:
        return TJXOP_ROT270;
    case vxRotate90Right:
        break;
    }
    return TJXOP_ROT90;
}

// The rotated file, or nullopt. The frame size is checked first: the transform holds every
// coefficient of the picture in memory, and a frame header can claim 65535 x 65535 pixels.
// Damaged scan data that the transform reads with warnings still gives a rotated file.
std::optional<std::vector<Byte>> RotateBytes(std::span<const Byte> source, TvxRotateDir direction) {
    const TTransformHandle handle;
    if (handle.Get() == nullptr || source.empty()) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    // The product is widened to 64 bits before multiplying, since 65535 x 65535 = 4294836225 does
    // not fit an int.
    if (tjDecompressHeader3(handle.Get(), source.data(), source.size(), &width, &height,
                            &subsampling, &colorspace) != 0 ||
        Int64{width} * height > kMaxBitmapPixels) {
        return std::nullopt;
    }
    tjtransform transform{};
    transform.op = TransformOf(direction);
    // A null buffer of size 0 makes TurboJPEG allocate the output, which must go back through
    // tjFree once its bytes are copied into result.
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const int status =
        tjTransform(handle.Get(), source.data(), source.size(), 1, &out, &outSize, &transform, 0);
    std::optional<std::vector<Byte>> result;
    if (out != nullptr && outSize > 0 &&
        (status == 0 || tjGetErrorCode(handle.Get()) == TJERR_WARNING)) {
        result.emplace(out, out + outSize);
    }
    tjFree(out);
    return result;
}

} // namespace

Byte ClampToByte(float Value) {
    const double rounded = std::nearbyint(static_cast<double>(Value));
    // Written as a negated test so that NaN, which fails every comparison, also gives 0 instead of
    // reaching the cast.
    if (!(rounded >= 0.0)) {
        return 0;
    }
    if (rounded > 255.0) {
        return 255;
    }
    return static_cast<Byte>(rounded);
}

// Works in integers scaled by 10000, where 5000 rounds to nearest and 1285000 is the chroma offset
// 128 plus that rounding. Chroma never drops below 1 (yellow: (-1275000 + 1285000) / 10000), but
// pure blue gives Cb 256, which LimitTo255 cuts to 255.
std::array<Byte, 3> RGBToYCbCr(std::span<const Byte, 3> BGR) {
    const Integer b = BGR[0];
    const Integer g = BGR[1];
    const Integer r = BGR[2];
    return {LimitTo255((2990 * r + 5870 * g + 1140 * b + 5000) / 10000),
            LimitTo255((-1687 * r - 3313 * g + 5000 * b + 1285000) / 10000),
            LimitTo255((5000 * r - 4187 * g - 813 * b + 1285000) / 10000)};
}

// Takes unrounded components and returns blue first. For example, Y 128, Cb 128, Cr 228 gives red
// 268.2, green 56.586 and blue 128, returned as {128, 57, 255}.
std::array<Byte, 3> YCbCrToRGB(float Y, float Cb, float Cr) {
    const double y = Y;
    const double cb = static_cast<double>(Cb) - 128.0;
    const double cr = static_cast<double>(Cr) - 128.0;
    const auto red = static_cast<float>(y + 1.402 * cr);
    const auto green = static_cast<float>(y - 0.34414 * cb - 0.71414 * cr);
    const auto blue = static_cast<float>(y + 1.772 * cb);
    return {ClampToByte(blue), ClampToByte(green), ClampToByte(red)};
}

bool TPixmend::SaveImage(TMemoryStream& ImageStream, const std::string& OutFilename) const {
    ImageStream.Seek(ImageStream.Size());
    const auto bytes = ImageStream.Bytes();
    // The size test comes first because size() - 2 would wrap around for a shorter stream.
    const bool endsWithEOI =
        bytes.size() >= 2 && bytes[bytes.size() - 2] == 0xFF && bytes.back() == 0xD9;
    if (!fAppendEOI || endsWithEOI) {
        return ImageStream.SaveToFile(OutFilename);
    }
    TMemoryStream withEOI(std::vector<Byte>(bytes.begin(), bytes.end()));
    withEOI.Write(std::array<Byte, 2>{0xFF, 0xD9});
    return withEOI.SaveToFile(OutFilename);
}

// The input is read whole before the output is opened, so both names may refer to the same file,
// and a failed rotation leaves the output untouched.
Integer TPixmend::RotateJPEG(const std::string& InFilename, const std::string& OutFilename,
                             TvxRotateDir Direction) const {
    const auto source = ReadWholeFile(InFilename);
    if (!source) {
        return kRotateFailed;
    }
    auto rotated = RotateBytes(*source, Direction);
    if (!rotated || !TMemoryStream(std::move(*rotated)).SaveToFile(OutFilename)) {
        return kRotateFailed;
    }
    return rcOK;
}

} // namespace pixmend
