// The per-file repair ratchet's damages and scoring. Self-contained apart from the folder
// scanner's GetAnImage, so that it builds against older checkouts of the engine too: every
// damage is a deterministic function of the sample's bytes and name (and of a fixed donor photo
// where a kind needs another file), with its own seed hash and modulo so that the rows do not
// change with the standard library.
#include "tools/RepairRatchet.h"

#include "jpeg/BulkRecover.h"

#include <jpeglib.h>

#include <stdlib.h> // mkdtemp

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <stdexcept>

namespace pixmend::ratchet {

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<Byte>;

constexpr std::size_t kSector = 512;
constexpr Integer kBandRows = 16;
// Donors of foreign bytes: another camera's first sector in front, another photo's scan tail
// behind. A donor never gives to itself; the other one steps in.
constexpr const char* kHeadDonor = "digicam/HP/C200/DSC00002.JPG";
constexpr const char* kTailDonor = "digicam/Pentax/ist DL/IMGP6668.JPG";

// ---- libjpeg ----

struct TImage {
    Integer Width = 0;
    Integer Height = 0;
    Integer Components = 0;
    long Warnings = 0;
    TBytes Pixels; // rows of Width x Components samples
};

struct TJumpError {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TJumpError*>(cinfo->err)->Jump, 1);
}

// Warnings are counted, never printed.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        ++cinfo->err->num_warnings;
    }
}

// libjpeg's decode of data in its own output colour space. A frame of other dimensions than
// expected (when given) is not decoded. Only trivially destructible locals live across setjmp.
bool DecodeInto(const Byte* data, std::size_t size, const TImage* expected, TImage& out) {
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
    if (expected != nullptr && (static_cast<Int64>(cinfo.image_width) != expected->Width ||
                                static_cast<Int64>(cinfo.image_height) != expected->Height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    out.Width = static_cast<Integer>(cinfo.output_width);
    out.Height = static_cast<Integer>(cinfo.output_height);
    out.Components = cinfo.output_components;
    const std::size_t stride =
        static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(out.Components);
    out.Pixels.assign(stride * cinfo.output_height, 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.Pixels.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    out.Warnings = err.Pub.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Bands of 16 rows (the last one shorter) in the picture.
Integer Bands(const TImage& image) {
    return (image.Height + kBandRows - 1) / kBandRows;
}

// The bands of file's decode within 30 dB PSNR of the original's; 0 for a file libjpeg cannot
// decode or one of other dimensions or components. PSNR >= 30 dB is 1000 x the squared error
// sum <= 255^2 x the sample count, exact in integers.
Integer GoodBands(const TImage& original, std::span<const Byte> file) {
    TImage decoded;
    if (!DecodeInto(file.data(), file.size(), &original, decoded) ||
        decoded.Width != original.Width || decoded.Height != original.Height ||
        decoded.Components != original.Components) {
        return 0;
    }
    const auto stride =
        static_cast<std::size_t>(original.Width) * static_cast<std::size_t>(original.Components);
    Integer good = 0;
    for (Integer y = 0; y < original.Height; y += kBandRows) {
        const auto from = static_cast<std::size_t>(y) * stride;
        const auto to = static_cast<std::size_t>(std::min(y + kBandRows, original.Height)) * stride;
        Int64 squares = 0;
        for (std::size_t i = from; i < to; ++i) {
            const Int64 d = Int64{decoded.Pixels[i]} - Int64{original.Pixels[i]};
            squares += d * d;
        }
        good += squares * 1000 <= Int64{255 * 255} * static_cast<Int64>(to - from) ? 1 : 0;
    }
    return good;
}

// The file rewritten losslessly by libjpeg as one scan per component (the same baseline frame,
// coefficients and header segments), into out; false when libjpeg cannot. Only trivially
// destructible locals live across setjmp.
bool OneScanPerComponentInto(const TBytes& file, TBytes& out) {
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    TJumpError err{};
    src.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = OnError;
    err.Pub.emit_message = OnMessage;
    dst.err = src.err;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::array<jpeg_scan_info, 4> scans{};
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&dst);
        jpeg_destroy_decompress(&src);
        std::free(buffer);
        return false;
    }
    jpeg_create_decompress(&src);
    jpeg_mem_src(&src, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&src, JPEG_COM, 0xFFFF);
    for (int n = 0; n < 16; ++n) {
        jpeg_save_markers(&src, JPEG_APP0 + n, 0xFFFF);
    }
    jpeg_read_header(&src, TRUE);
    if (src.num_components < 1 || src.num_components > static_cast<int>(scans.size())) {
        jpeg_destroy_decompress(&src);
        return false;
    }
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&src);
    jpeg_create_compress(&dst);
    jpeg_mem_dest(&dst, &buffer, &size);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.restart_interval = src.restart_interval;
    // JFIF and Adobe markers travel with the saved markers, as they stood.
    dst.write_JFIF_header = FALSE;
    dst.write_Adobe_marker = FALSE;
    for (int c = 0; c < src.num_components; ++c) {
        jpeg_scan_info& scan = scans[static_cast<std::size_t>(c)];
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        scan.Se = 63;
    }
    dst.scan_info = scans.data();
    dst.num_scans = src.num_components;
    jpeg_write_coefficients(&dst, coefficients);
    for (jpeg_saved_marker_ptr m = src.marker_list; m != nullptr; m = m->next) {
        jpeg_write_marker(&dst, m->marker, m->data, m->data_length);
    }
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&src);
    jpeg_destroy_compress(&dst);
    jpeg_destroy_decompress(&src);
    out.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

// ---- Stream layout ----

struct TSegment {
    Byte Code = 0;
    std::size_t Pos = 0; // its FF
    std::size_t End = 0; // one past its last byte
};

// The marker walk of the header up to the first scan, and that scan's markers.
struct TLayout {
    std::vector<TSegment> Segments;
    std::optional<std::size_t> MainSOF0; // the first SOF0 of the walk
    Byte FirstFrameCode = 0;             // the code of the walk's first SOFn
    std::size_t DataStart = 0;           // behind the first scan header
    std::size_t DataEnd = 0;             // the FF run of the marker that ends the scan's data
    bool EndsWithEOI = false;
    std::vector<std::size_t> Restarts; // the code byte of each restart marker of the scan
};

std::optional<TLayout> ReadLayout(const TBytes& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) {
        return std::nullopt;
    }
    TLayout layout;
    std::size_t pos = 2;
    for (;;) {
        if (pos + 1 >= b.size() || b[pos] != 0xFF) {
            return std::nullopt;
        }
        if (b[pos + 1] == 0xFF) {
            ++pos;
            continue;
        }
        const Byte code = b[pos + 1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9 || pos + 4 > b.size()) {
            return std::nullopt;
        }
        const std::size_t length = std::size_t{b[pos + 2]} << 8 | b[pos + 3];
        if (length < 2 || length > b.size() - pos - 2) {
            return std::nullopt;
        }
        layout.Segments.push_back({code, pos, pos + 2 + length});
        const bool frame =
            code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame && layout.FirstFrameCode == 0) {
            layout.FirstFrameCode = code;
        }
        if (code == 0xC0 && !layout.MainSOF0) {
            layout.MainSOF0 = pos;
        }
        pos += 2 + length;
        if (code == 0xDA) {
            break;
        }
    }
    layout.DataStart = pos;
    layout.DataEnd = b.size();
    for (std::size_t i = pos; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF) {
            continue;
        }
        std::size_t j = i + 1;
        while (j < b.size() && b[j] == 0xFF) {
            ++j;
        }
        if (j == b.size()) {
            break;
        }
        if (b[j] >= 0xD0 && b[j] <= 0xD7) {
            layout.Restarts.push_back(j);
        } else if (b[j] != 0x00) {
            layout.DataEnd = i;
            layout.EndsWithEOI = b[j] == 0xD9;
            break;
        }
        i = j;
    }
    return layout;
}

// ---- Samples and seeds ----

struct TSample {
    std::string Name;
    TBytes Bytes;
    TImage Pixels;
    TLayout Layout;

    [[nodiscard]] std::size_t DataLength() const { return Layout.DataEnd - Layout.DataStart; }
};

TBytes ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<TSample> LoadSample(const fs::path& root, const std::string& name) {
    std::error_code ec;
    if (!fs::is_regular_file(root / name, ec)) {
        return std::nullopt;
    }
    TSample s;
    s.Name = name;
    s.Bytes = ReadBytes(root / name);
    const auto layout = ReadLayout(s.Bytes);
    if (!layout || layout->FirstFrameCode != 0xC0 ||
        !DecodeInto(s.Bytes.data(), s.Bytes.size(), nullptr, s.Pixels) || s.Pixels.Warnings > 0 ||
        s.Pixels.Height == 0) {
        return std::nullopt;
    }
    s.Layout = *layout;
    return s;
}

// FNV-1a of the kind's seed name, a zero byte and the sample's name.
std::uint32_t SeedOf(const std::string& kind, const std::string& sample) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&h](const std::string& text) {
        for (const char c : text) {
            h = (h ^ static_cast<Byte>(c)) * 16777619u;
        }
    };
    mix(kind);
    h *= 16777619u;
    mix(sample);
    return h;
}

class TRng {
public:
    explicit TRng(std::uint32_t seed) : fEngine(seed) {}
    // A value from first to last (last >= first).
    std::size_t Pick(std::size_t first, std::size_t last) {
        return first + static_cast<std::size_t>(fEngine()) % (last - first + 1);
    }
    Byte NextByte() { return static_cast<Byte>(fEngine() & 0xFF); }

private:
    std::mt19937 fEngine;
};

// ---- Damages ----

struct TDamageInput {
    const TSample& S;
    const TSample* HeadDonor; // another camera file (its first sector)
    const TSample* TailDonor; // another photo (its scan data)
    TRng& Rng;
};

using TDamage = std::function<std::optional<TBytes>(TDamageInput&)>;

struct TKind {
    const char* Name;
    const char* SeedName; // kinds that share a seed name damage the same place
    TDamage Damage;
};

auto At(std::size_t pos) {
    return static_cast<std::ptrdiff_t>(pos);
}

// First byte of a run of count whole sectors inside the scan data, two sectors from its ends.
std::optional<std::size_t> SectorRun(TRng& rng, const TSample& s, std::size_t count) {
    const std::size_t first = s.Layout.DataStart / kSector + 2;
    const std::size_t end = s.Layout.DataEnd / kSector;
    if (end < first + count + 2) {
        return std::nullopt;
    }
    return rng.Pick(first, end - 2 - count) * kSector;
}

// A byte in the middle half of the scan data.
std::optional<std::size_t> ScanByte(TRng& rng, const TSample& s) {
    if (s.DataLength() < 16) {
        return std::nullopt;
    }
    const std::size_t n = s.DataLength();
    return rng.Pick(s.Layout.DataStart + n / 4, s.Layout.DataStart + 3 * n / 4);
}

// A restart marker's code byte, away from the scan's ends.
std::optional<std::size_t> SomeRestart(TRng& rng, const TSample& s) {
    if (s.Layout.Restarts.empty()) {
        return std::nullopt;
    }
    const std::size_t n = s.Layout.Restarts.size();
    return s.Layout.Restarts[rng.Pick(n / 8, n - 1 - n / 8)];
}

// The sample's bytes with change(bytes, at) made; nullopt when there is no place at.
template <typename TChange>
std::optional<TBytes> ChangedAt(const TSample& s, std::optional<std::size_t> at, TChange change) {
    if (!at) {
        return std::nullopt;
    }
    TBytes out = s.Bytes;
    change(out, *at);
    return out;
}

std::optional<TBytes> Filled(TDamageInput& in, std::size_t sectors, Byte value) {
    return ChangedAt(in.S, SectorRun(in.Rng, in.S, sectors), [&](TBytes& out, std::size_t at) {
        std::fill_n(out.begin() + At(at), sectors * kSector, value);
    });
}

// The run of the zeroed kind moved on a sector at a time until the byte behind it is a restart
// or end marker code, so that the run's last FF reads with it as a marker; set to FF.
std::optional<TBytes> ErasedBeforeMarkerCode(TDamageInput& in, std::size_t sectors) {
    auto at = SectorRun(in.Rng, in.S, sectors);
    if (!at) {
        return std::nullopt;
    }
    const std::size_t length = sectors * kSector;
    const auto isCode = [](Byte b) { return (b >= 0xD0 && b <= 0xD7) || b == 0xD9; };
    while (!isCode(in.S.Bytes[*at + length])) {
        *at += kSector;
        if (*at + length + 2 * kSector >= in.S.Layout.DataEnd) {
            return std::nullopt;
        }
    }
    TBytes out = in.S.Bytes;
    std::fill_n(out.begin() + At(*at), length, Byte{0xFF});
    return out;
}

std::optional<TBytes> Inserted(TDamageInput& in, std::size_t count, Byte value) {
    return ChangedAt(in.S, ScanByte(in.Rng, in.S), [&](TBytes& out, std::size_t at) {
        out.insert(out.begin() + At(at), count, value);
    });
}

// One byte of a header segment of the given code, after its length field, changed.
std::optional<TBytes> SegmentByteChanged(TDamageInput& in, Byte code) {
    std::vector<TSegment> segments;
    for (const TSegment& segment : in.S.Layout.Segments) {
        if (segment.Code == code && segment.End > segment.Pos + 5) {
            segments.push_back(segment);
        }
    }
    if (segments.empty()) {
        return std::nullopt;
    }
    const TSegment& segment = segments[in.Rng.Pick(0, segments.size() - 1)];
    TBytes out = in.S.Bytes;
    const std::size_t at = in.Rng.Pick(segment.Pos + 4, segment.End - 1);
    out[at] = static_cast<Byte>(out[at] ^ in.Rng.Pick(1, 255));
    return out;
}

// The sector of the main SOF0 zeroed when it is not the first sector (an embedded picture
// before it), with the first sector too when asked.
std::optional<TBytes> MainSOF0SectorZeroed(TDamageInput& in, bool firstSectorToo) {
    if (!in.S.Layout.MainSOF0 || *in.S.Layout.MainSOF0 < kSector) {
        return std::nullopt;
    }
    TBytes out = in.S.Bytes;
    const std::size_t sector = *in.S.Layout.MainSOF0 / kSector * kSector;
    std::fill_n(out.begin() + At(sector), std::min(kSector, out.size() - sector), Byte{0});
    if (firstSectorToo) {
        std::fill_n(out.begin(), kSector, Byte{0});
    }
    return out;
}

TBytes FirstSectorZeroed(const TSample& s) {
    TBytes out = s.Bytes;
    std::fill_n(out.begin(), std::min(kSector, out.size()), Byte{0});
    return out;
}

// The last 16 KiB of the tail donor behind the file (card slack).
std::optional<TBytes> ForeignTailBehind(TBytes out, const TSample* donor) {
    if (donor == nullptr) {
        return std::nullopt;
    }
    const std::size_t n = std::min<std::size_t>(16384, donor->Bytes.size());
    out.insert(out.end(), donor->Bytes.end() - At(n), donor->Bytes.end());
    return out;
}

// count sectors of the tail donor's scan data.
std::optional<TBytes> ForeignSectors(TDamageInput& in, std::size_t count) {
    if (in.TailDonor == nullptr) {
        return std::nullopt;
    }
    const auto at = SectorRun(in.Rng, *in.TailDonor, count);
    if (!at) {
        return std::nullopt;
    }
    return TBytes(in.TailDonor->Bytes.begin() + At(*at),
                  in.TailDonor->Bytes.begin() + At(*at + count * kSector));
}

std::optional<TBytes> InFront(TBytes front, const TSample& s) {
    front.insert(front.end(), s.Bytes.begin(), s.Bytes.end());
    return front;
}

// New kinds go at the end; a kind's rows depend only on its seed name and the sample.
const std::vector<TKind>& Kinds() {
    static const std::vector<TKind> kinds = {
        // Damaged starts.
        {"FirstSectorZeroed", "FirstSectorZeroed",
         [](TDamageInput& in) -> std::optional<TBytes> { return FirstSectorZeroed(in.S); }},
        {"APP1LengthBit", "APP1LengthBit",
         [](TDamageInput& in) -> std::optional<TBytes> {
             TBytes out = in.S.Bytes;
             out[4] = static_cast<Byte>(out[4] ^ 1);
             return out;
         }},
        {"MainSOF0MarkerZeroed", "MainSOF0MarkerZeroed",
         [](TDamageInput& in) {
             return ChangedAt(in.S, in.S.Layout.MainSOF0,
                              [](TBytes& out, std::size_t sof) { out[sof] = 0x00; });
         }},
        {"MainSOF0SectorZeroed", "MainSOF0SectorZeroed",
         [](TDamageInput& in) { return MainSOF0SectorZeroed(in, false); }},
        {"MainSOF0AndFirstSectorZeroed", "MainSOF0AndFirstSectorZeroed",
         [](TDamageInput& in) { return MainSOF0SectorZeroed(in, true); }},
        // Foreign bytes around the file.
        {"ZerosInFront", "ZerosInFront",
         [](TDamageInput& in) { return InFront(TBytes(kSector, 0), in.S); }},
        {"RandomInFront", "RandomInFront",
         [](TDamageInput& in) {
             TBytes front(300);
             for (Byte& b : front) {
                 b = in.Rng.NextByte();
             }
             return InFront(std::move(front), in.S);
         }},
        {"BehindForeignFirstSector", "BehindForeignFirstSector",
         [](TDamageInput& in) -> std::optional<TBytes> {
             if (in.HeadDonor == nullptr || in.HeadDonor->Bytes.size() < kSector) {
                 return std::nullopt;
             }
             return InFront(
                 TBytes(in.HeadDonor->Bytes.begin(), in.HeadDonor->Bytes.begin() + At(kSector)),
                 in.S);
         }},
        {"ForeignSectorInFront", "ForeignSectorInFront",
         [](TDamageInput& in) -> std::optional<TBytes> {
             auto front = ForeignSectors(in, 1);
             if (!front) {
                 return std::nullopt;
             }
             return InFront(std::move(*front), in.S);
         }},
        {"ForeignTailBehind", "ForeignTailBehind",
         [](TDamageInput& in) { return ForeignTailBehind(in.S.Bytes, in.TailDonor); }},
        {"FirstSectorZeroedForeignTailBehind", "FirstSectorZeroedForeignTailBehind",
         [](TDamageInput& in) { return ForeignTailBehind(FirstSectorZeroed(in.S), in.TailDonor); }},
        {"TrailingGarbage", "TrailingGarbage",
         [](TDamageInput& in) -> std::optional<TBytes> {
             TBytes out = in.S.Bytes;
             for (std::size_t i = 0; i < 16 * kSector; ++i) {
                 out.push_back(in.Rng.NextByte());
             }
             return out;
         }},
        // Sectors zeroed, erased (FF), foreign or cut out in the scan data.
        {"Zeroed1Sector", "Zeroed1Sector", [](TDamageInput& in) { return Filled(in, 1, 0x00); }},
        {"Zeroed4Sectors", "Zeroed4Sectors", [](TDamageInput& in) { return Filled(in, 4, 0x00); }},
        {"Zeroed16Sectors", "Zeroed16Sectors",
         [](TDamageInput& in) { return Filled(in, 16, 0x00); }},
        {"Erased1Sector", "Zeroed1Sector", [](TDamageInput& in) { return Filled(in, 1, 0xFF); }},
        {"Erased4Sectors", "Zeroed4Sectors", [](TDamageInput& in) { return Filled(in, 4, 0xFF); }},
        {"Erased16Sectors", "Zeroed16Sectors",
         [](TDamageInput& in) { return Filled(in, 16, 0xFF); }},
        {"Erased1SectorBeforeMarkerCode", "Zeroed1Sector",
         [](TDamageInput& in) { return ErasedBeforeMarkerCode(in, 1); }},
        {"Erased4SectorsBeforeMarkerCode", "Zeroed4Sectors",
         [](TDamageInput& in) { return ErasedBeforeMarkerCode(in, 4); }},
        // The 512 bytes before a real restart marker's code, its FF included, set to FF.
        {"ErasedBeforeRestartCode", "ErasedBeforeRestartCode",
         [](TDamageInput& in) -> std::optional<TBytes> {
             const auto code = SomeRestart(in.Rng, in.S);
             if (!code || *code < in.S.Layout.DataStart + kSector) {
                 return std::nullopt;
             }
             TBytes out = in.S.Bytes;
             std::fill(out.begin() + At(*code - kSector), out.begin() + At(*code), Byte{0xFF});
             return out;
         }},
        // The 512 bytes before the end marker's code set to FF.
        {"ErasedBeforeEndCode", "ErasedBeforeEndCode",
         [](TDamageInput& in) -> std::optional<TBytes> {
             if (!in.S.Layout.EndsWithEOI || in.S.DataLength() < 2 * kSector) {
                 return std::nullopt;
             }
             std::size_t code = in.S.Layout.DataEnd;
             while (in.S.Bytes[code] == 0xFF) {
                 ++code;
             }
             TBytes out = in.S.Bytes;
             std::fill(out.begin() + At(code - kSector), out.begin() + At(code), Byte{0xFF});
             return out;
         }},
        {"ForeignSectors", "ForeignSectors",
         [](TDamageInput& in) -> std::optional<TBytes> {
             const auto foreign = ForeignSectors(in, 2);
             const auto at = SectorRun(in.Rng, in.S, 2);
             if (!foreign || !at) {
                 return std::nullopt;
             }
             TBytes out = in.S.Bytes;
             std::copy(foreign->begin(), foreign->end(), out.begin() + At(*at));
             return out;
         }},
        {"SectorsCutOut", "SectorsCutOut",
         [](TDamageInput& in) {
             return ChangedAt(in.S, SectorRun(in.Rng, in.S, 2), [](TBytes& out, std::size_t at) {
                 out.erase(out.begin() + At(at), out.begin() + At(at + 2 * kSector));
             });
         }},
        // Bytes changed or inserted in the scan data.
        {"ByteSetToFF", "ByteSetToFF",
         [](TDamageInput& in) {
             return ChangedAt(in.S, ScanByte(in.Rng, in.S),
                              [](TBytes& out, std::size_t at) { out[at] = 0xFF; });
         }},
        {"ZerosInserted", "ZerosInserted",
         [](TDamageInput& in) { return Inserted(in, 4096, 0x00); }},
        {"FFInserted", "FFInserted", [](TDamageInput& in) { return Inserted(in, 4096, 0xFF); }},
        // Restart markers damaged (files with restart intervals only).
        {"RestartMarkerRenumbered", "RestartMarkerRenumbered",
         [](TDamageInput& in) {
             return ChangedAt(in.S, SomeRestart(in.Rng, in.S), [&](TBytes& out, std::size_t code) {
                 out[code] = static_cast<Byte>(0xD0 + ((out[code] - 0xD0 + in.Rng.Pick(2, 6)) & 7));
             });
         }},
        {"RestartMarkerErased", "RestartMarkerErased",
         [](TDamageInput& in) {
             return ChangedAt(in.S, SomeRestart(in.Rng, in.S), [](TBytes& out, std::size_t code) {
                 out[code - 1] = 0x00;
                 out[code] = 0x00;
             });
         }},
        {"RestartMarkerDropped", "RestartMarkerDropped",
         [](TDamageInput& in) {
             return ChangedAt(in.S, SomeRestart(in.Rng, in.S), [](TBytes& out, std::size_t code) {
                 out.erase(out.begin() + At(code - 1), out.begin() + At(code + 1));
             });
         }},
        {"FlippedBitInRestartFile", "FlippedBitInRestartFile",
         [](TDamageInput& in) -> std::optional<TBytes> {
             if (in.S.Layout.Restarts.empty()) {
                 return std::nullopt;
             }
             return ChangedAt(in.S, ScanByte(in.Rng, in.S), [&](TBytes& out, std::size_t at) {
                 out[at] = static_cast<Byte>(out[at] ^ (1u << in.Rng.Pick(0, 7)));
             });
         }},
        // Header tables.
        {"DHTByteChanged", "DHTByteChanged",
         [](TDamageInput& in) { return SegmentByteChanged(in, 0xC4); }},
        {"DQTByteChanged", "DQTByteChanged",
         [](TDamageInput& in) { return SegmentByteChanged(in, 0xDB); }},
        // The file cut at 60 % of its scan data (at a sector boundary when there is one).
        {"Truncated", "Truncated",
         [](TDamageInput& in) -> std::optional<TBytes> {
             if (in.S.DataLength() < 16) {
                 return std::nullopt;
             }
             std::size_t cut = in.S.Layout.DataStart + in.S.DataLength() * 6 / 10;
             if (cut / kSector * kSector > in.S.Layout.DataStart) {
                 cut = cut / kSector * kSector;
             }
             return TBytes(in.S.Bytes.begin(), in.S.Bytes.begin() + At(cut));
         }},
        // Not a damage: a legal layout, one scan per component, that the repair must keep.
        {"OneScanPerComponent", "OneScanPerComponent",
         [](TDamageInput& in) -> std::optional<TBytes> {
             TBytes out;
             if (!OneScanPerComponentInto(in.S.Bytes, out)) {
                 return std::nullopt;
             }
             return out;
         }},
    };
    return kinds;
}

// A temporary folder, removed with its contents.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pixmend-ratchet-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        fPath = pattern;
    }
    ~TTempFolder() {
        std::error_code ec;
        fs::remove_all(fPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    [[nodiscard]] const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::optional<TSample> LoadDonor(const fs::path& root, const std::string& sample, const char* first,
                                 const char* second) {
    return LoadSample(root, sample == first ? second : first);
}

// With PIXMEND_RATCHET_KEEP set to a folder, each damaged copy is also kept there as
// "<sample without its extension, / as _>.<kind><extension>", so that a row that scores lower can
// be looked at.
void KeepDamagedCopy(const fs::path& file, const std::string& sample, const std::string& kind) {
    const char* keep = std::getenv("PIXMEND_RATCHET_KEEP");
    if (keep == nullptr || *keep == '\0') {
        return;
    }
    std::string name = fs::path(sample).replace_extension().string();
    std::replace(name.begin(), name.end(), '/', '_');
    const fs::path target =
        fs::path(keep) / (name + "." + kind + fs::path(sample).extension().string());
    fs::create_directories(target.parent_path());
    fs::copy_file(file, target, fs::copy_options::overwrite_existing);
}

} // namespace

std::vector<std::string> RatchetSamples(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = Lower(it->path().extension().string());
        if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".thm")) {
            names.push_back(fs::relative(it->path(), root).generic_string());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> samples;
    for (const std::string& name : names) {
        if (LoadSample(root, name)) {
            samples.push_back(name);
        }
    }
    return samples;
}

std::vector<std::string> RatchetKinds() {
    std::vector<std::string> names;
    for (const TKind& kind : Kinds()) {
        names.emplace_back(kind.Name);
    }
    return names;
}

std::vector<TRatchetRow> MeasureRatchetSample(const fs::path& root, const std::string& sample) {
    const auto s = LoadSample(root, sample);
    if (!s) {
        return {};
    }
    auto headDonor = LoadDonor(root, sample, kHeadDonor, kTailDonor);
    auto tailDonor = LoadDonor(root, sample, kTailDonor, kHeadDonor);
    const TTempFolder folder;
    const fs::path file = folder.Path() / ("damaged" + fs::path(sample).extension().string());
    std::vector<TRatchetRow> rows;
    for (const TKind& kind : Kinds()) {
        TRng rng(SeedOf(kind.SeedName, sample));
        TDamageInput in{*s, headDonor ? &*headDonor : nullptr, tailDonor ? &*tailDonor : nullptr,
                        rng};
        const auto damaged = kind.Damage(in);
        if (!damaged) {
            continue;
        }
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(damaged->data()),
                      static_cast<std::streamsize>(damaged->size()));
            if (!out) {
                throw std::runtime_error("cannot write " + file.string());
            }
        }
        KeepDamagedCopy(file, sample, kind.Name);
        TBulkRecover scanner;
        const TBulkImageInfo info = scanner.GetAnImage(file.string(), true, false);
        TRatchetRow row{sample, kind.Name, 0, Bands(s->Pixels), info.MainImage != nullptr};
        if (info.MainImage != nullptr) {
            row.Good = GoodBands(s->Pixels, info.MainImage->Bytes());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string FormatRatchetRow(const TRatchetRow& row) {
    return row.Sample + '\t' + row.Kind + '\t' + std::to_string(row.Good) + '/' +
           std::to_string(row.Total) + '\t' + (row.Main ? "yes" : "no");
}

std::optional<std::pair<Integer, Integer>> ParseRatchetScore(const std::string& text) {
    Integer good = 0;
    Integer total = 0;
    char slash = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &good, &slash, &total, &rest) != 3 || slash != '/' ||
        good < 0 || total < good) {
        return std::nullopt;
    }
    return std::pair{good, total};
}

} // namespace pixmend::ratchet
