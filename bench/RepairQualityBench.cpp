// Repair quality on damaged copies of the sample camera photos: for each kind of damage, the
// share of picture bands that the repaired main image keeps, beside the damaged file as it
// stands, both scored against libjpeg's decode of the original.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace pixmend;

constexpr std::size_t kSector = 512;
constexpr int kBandRows = 16;
constexpr double kGoodBandPsnr = 30.0;
constexpr unsigned kSeed = 1217;
// Files above this size are left out to keep the run short (one 12 Mpixel file of 3.9 MB).
constexpr std::size_t kMaxFileSize = 2 * 1024 * 1024;

struct TSample {
    std::string Name;
    std::vector<Byte> Bytes;
    test::THeaderLayout Layout;
    std::vector<test::TMarkerRun> Markers; // scan markers up to and with the EOI
    test::TDecoded Pixels;

    [[nodiscard]] bool HasRestarts() const { return Markers.size() > 1; }
    // The scan data: from the scan header's end to the marker run of the EOI.
    [[nodiscard]] std::size_t DataStart() const { return Layout.ScanStart; }
    [[nodiscard]] std::size_t DataEnd() const { return Markers.back().Start; }
};

// The baseline camera photos of the samples that libjpeg decodes without a warning: digicam/,
// features/ and the exif.org photos.
const std::vector<TSample>& Samples() {
    static const std::vector<TSample> samples = [] {
        std::vector<TSample> out;
        for (const char* sub : {"digicam", "features", "exif-samples/jpg/exif-org"}) {
            for (const auto& path : test::TestDataFiles(sub, {".jpg"})) {
                TSample s;
                s.Bytes = test::ReadFileBytes(path);
                const auto frame = test::ReadFrameInfo(s.Bytes);
                const auto layout = test::ReadHeaderLayout(s.Bytes);
                if (s.Bytes.size() > kMaxFileSize || !frame || !layout || frame->Progressive ||
                    frame->Arithmetic || frame->Components != 3 || frame->Precision != 8) {
                    continue;
                }
                const auto pixels = test::DecodeJpeg(s.Bytes);
                if (!pixels || pixels->Warnings > 0) {
                    continue;
                }
                s.Name = fs::relative(path, test::TestDataDir()).string();
                s.Layout = *layout;
                s.Markers = test::ScanMarkers(s.Bytes, layout->ScanStart);
                s.Pixels = *pixels;
                if (s.Markers.empty() || s.Markers.back().Code != 0xD9 ||
                    s.DataEnd() < s.DataStart() + 64 * kSector) {
                    continue;
                }
                out.push_back(std::move(s));
            }
        }
        return out;
    }();
    return samples;
}

// Share of 16-row bands within 30 dB PSNR of the original's; 0 for a file libjpeg cannot
// decode or one of other dimensions.
double BandScore(const TSample& original, std::span<const Byte> file) {
    const auto decoded = test::DecodeJpeg(file);
    if (!decoded || decoded->Width != original.Pixels.Width ||
        decoded->Height != original.Pixels.Height) {
        return 0.0;
    }
    int good = 0;
    int bands = 0;
    for (int y = 0; y < decoded->Height; y += kBandRows) {
        const int last = std::min(y + kBandRows, decoded->Height) - 1;
        good += test::Psnr(*decoded, original.Pixels, y, last) >= kGoodBandPsnr ? 1 : 0;
        ++bands;
    }
    return bands > 0 ? static_cast<double>(good) / bands : 0.0;
}

using TRng = std::mt19937;
using TBytes = std::vector<Byte>;

std::size_t Pick(TRng& rng, std::size_t first, std::size_t last) {
    return std::uniform_int_distribution<std::size_t>(first, last)(rng);
}

// First byte of a run of count whole sectors inside the scan data, away from its ends.
std::size_t SectorRun(TRng& rng, const TSample& s, std::size_t count) {
    const std::size_t first = s.DataStart() / kSector + 2;
    const std::size_t last = s.DataEnd() / kSector - 2 - count;
    return Pick(rng, first, std::max(first, last)) * kSector;
}

std::size_t ScanByte(TRng& rng, const TSample& s) {
    return Pick(rng, s.DataStart() + kSector, s.DataEnd() - kSector);
}

// Sectors of another sample's scan data.
TBytes ForeignSectors(TRng& rng, const TSample& other, std::size_t count) {
    const std::size_t at = SectorRun(rng, other, count);
    return {other.Bytes.begin() + static_cast<std::ptrdiff_t>(at),
            other.Bytes.begin() + static_cast<std::ptrdiff_t>(at + count * kSector)};
}

// One byte of a header segment of the given code, after its length field, set to another value.
std::optional<TBytes> ChangeSegmentByte(TRng& rng, const TSample& s, Byte code) {
    std::vector<test::TSegment> segments;
    for (const test::TSegment& segment : s.Layout.Segments) {
        if (segment.Code == code && segment.End > segment.Pos + 5) {
            segments.push_back(segment);
        }
    }
    if (segments.empty()) {
        return std::nullopt;
    }
    const test::TSegment& segment = segments[Pick(rng, 0, segments.size() - 1)];
    TBytes out = s.Bytes;
    const std::size_t at = Pick(rng, segment.Pos + 4, segment.End - 1);
    out[at] = static_cast<Byte>(out[at] ^ Pick(rng, 1, 255));
    return out;
}

// A restart marker of the scan, chosen away from the scan's ends.
const test::TMarkerRun& SomeRestartMarker(TRng& rng, const TSample& s) {
    const std::size_t restarts = s.Markers.size() - 1;
    return s.Markers[Pick(rng, restarts / 8, restarts - 1 - restarts / 8)];
}

struct TKind {
    const char* Name;
    bool RestartFilesOnly;
    // The damaged copy of sample s (other: another sample); nullopt when it does not apply.
    std::function<std::optional<TBytes>(TRng&, const TSample& s, const TSample& other)> Damage;
};

std::optional<TBytes> ZeroedSectors(TRng& rng, const TSample& s, std::size_t count,
                                    Byte value = 0) {
    TBytes out = s.Bytes;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(SectorRun(rng, s, count)),
                count * kSector, value);
    return out;
}

// count sectors' worth of value inserted at any byte of the scan data.
std::optional<TBytes> Inserted(TRng& rng, const TSample& s, std::size_t count, Byte value) {
    TBytes out = s.Bytes;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(ScanByte(rng, s)), count * kSector, value);
    return out;
}

const TKind kKinds[] = {
    {"Zeroed1Sector", false,
     [](TRng& rng, const TSample& s, const TSample&) { return ZeroedSectors(rng, s, 1); }},
    {"Zeroed4Sectors", false,
     [](TRng& rng, const TSample& s, const TSample&) { return ZeroedSectors(rng, s, 4); }},
    {"Zeroed16Sectors", false,
     [](TRng& rng, const TSample& s, const TSample&) { return ZeroedSectors(rng, s, 16); }},
    {"ForeignSectors", false,
     [](TRng& rng, const TSample& s, const TSample& other) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         const TBytes foreign = ForeignSectors(rng, other, 2);
         std::copy(foreign.begin(), foreign.end(),
                   out.begin() + static_cast<std::ptrdiff_t>(SectorRun(rng, s, 2)));
         return out;
     }},
    {"SectorsCutOut", false,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         const auto at = static_cast<std::ptrdiff_t>(SectorRun(rng, s, 2));
         out.erase(out.begin() + at, out.begin() + at + 2 * kSector);
         return out;
     }},
    {"ByteSetToFF", false,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         out[ScanByte(rng, s)] = 0xFF;
         return out;
     }},
    {"RestartMarkerRenumbered", true,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         const test::TMarkerRun& marker = SomeRestartMarker(rng, s);
         Byte& code = out[marker.End - 1];
         code = static_cast<Byte>(0xD0 + ((code - 0xD0 + Pick(rng, 2, 6)) & 7));
         return out;
     }},
    {"RestartMarkerErased", true,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         const test::TMarkerRun& marker = SomeRestartMarker(rng, s);
         std::fill(out.begin() + static_cast<std::ptrdiff_t>(marker.End - 2),
                   out.begin() + static_cast<std::ptrdiff_t>(marker.End), Byte{0});
         return out;
     }},
    {"FlippedBitInRestartFile", true,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         const std::size_t at = ScanByte(rng, s);
         out[at] = static_cast<Byte>(out[at] ^ (1u << Pick(rng, 0, 7)));
         return out;
     }},
    {"ForeignSectorInFront", false,
     [](TRng& rng, const TSample& s, const TSample& other) -> std::optional<TBytes> {
         TBytes out = ForeignSectors(rng, other, 1);
         out.insert(out.end(), s.Bytes.begin(), s.Bytes.end());
         return out;
     }},
    {"FirstSectorZeroed", false,
     [](TRng&, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         std::fill_n(out.begin(), kSector, Byte{0});
         return out;
     }},
    {"TrailingGarbage", false,
     [](TRng& rng, const TSample& s, const TSample&) -> std::optional<TBytes> {
         TBytes out = s.Bytes;
         for (std::size_t i = 0; i < 16 * kSector; ++i) {
             out.push_back(static_cast<Byte>(Pick(rng, 0, 255)));
         }
         return out;
     }},
    {"DHTByteChanged", false,
     [](TRng& rng, const TSample& s, const TSample&) { return ChangeSegmentByte(rng, s, 0xC4); }},
    {"DQTByteChanged", false,
     [](TRng& rng, const TSample& s, const TSample&) { return ChangeSegmentByte(rng, s, 0xDB); }},
    // Kinds added later stand last, so that each kind keeps its seeds.
    // Sectors overwritten or bytes inserted in the files with restart intervals: a viewer
    // loses about one interval at its restart markers, and so must the repair at most.
    {"RestartFileZeroed4Sectors", true,
     [](TRng& rng, const TSample& s, const TSample&) { return ZeroedSectors(rng, s, 4, 0x00); }},
    {"RestartFileErased4Sectors", true,
     [](TRng& rng, const TSample& s, const TSample&) { return ZeroedSectors(rng, s, 4, 0xFF); }},
    {"RestartFileZerosInserted", true,
     [](TRng& rng, const TSample& s, const TSample&) { return Inserted(rng, s, 8, 0x00); }},
    {"RestartFileFFInserted", true,
     [](TRng& rng, const TSample& s, const TSample&) { return Inserted(rng, s, 8, 0xFF); }},
};

// The repaired main image of a file, made as the window's recovery makes it.
double RepairedScore(const TSample& original, const TBytes& damaged) {
    test::TTempTree tree;
    const fs::path path = tree.File("damaged.jpg", damaged);
    TBulkRecover scanner;
    const TBulkImageInfo info = scanner.GetAnImage(path.string(), true, false);
    return info.MainImage != nullptr ? BandScore(original, info.MainImage->Bytes()) : 0.0;
}

// The scores of one kind: files, the sums of the repaired and untouched band shares, and the
// files whose repair scores below the damaged file (listed on stderr).
struct TTally {
    double Repaired = 0;
    double Untouched = 0;
    int Files = 0;
    int Below = 0;

    void Add(const char* kind, const std::string& name, double r, double u) {
        Repaired += r;
        Untouched += u;
        ++Files;
        if (r < u) {
            ++Below;
            std::fprintf(stderr, "below: %s %s repaired %.3f untouched %.3f\n", kind, name.c_str(),
                         r, u);
        }
    }

    void Report(benchmark::State& state) const {
        state.counters["files"] = Files;
        state.counters["repaired"] = Files > 0 ? Repaired / Files : 0.0;
        state.counters["untouched"] = Files > 0 ? Untouched / Files : 0.0;
        state.counters["below"] = Below;
    }
};

// One benchmark per kind, named prefix + the kind's name, run once.
template <typename TKindT, std::size_t N>
bool RegisterKinds(const char* prefix, const TKindT (&kinds)[N],
                   void (*run)(benchmark::State&, std::size_t)) {
    for (std::size_t k = 0; k < N; ++k) {
        benchmark::RegisterBenchmark((std::string(prefix) + kinds[k].Name).c_str(), run, k)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    }
    return true;
}

// One damaged copy of every sample the kind applies to (a fixed seed per kind and sample). The
// counters: files, the mean band share of the repaired image and of the damaged file, and the
// number of files whose repair scores below the damaged file; those are listed on stderr.
void BM_RepairQuality(benchmark::State& state, std::size_t kindIndex) {
    const TKind& kind = kKinds[kindIndex];
    const auto& samples = Samples();
    if (samples.size() < 2) {
        state.SkipWithError("no sample files (../shared/testdata absent?)");
        return;
    }
    TTally tally;
    for (auto _ : state) {
        tally = {};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const TSample& s = samples[i];
            if (kind.RestartFilesOnly && !s.HasRestarts()) {
                continue;
            }
            TRng rng(kSeed + static_cast<unsigned>(kindIndex * 1000 + i));
            const auto damaged = kind.Damage(rng, s, samples[(i + 1) % samples.size()]);
            if (!damaged) {
                continue;
            }
            tally.Add(kind.Name, s.Name, RepairedScore(s, *damaged), BandScore(s, *damaged));
        }
    }
    tally.Report(state);
}

// ---- Damaged starts: the rebuilt header must give back the file's own main picture ----

struct TStartKind {
    const char* Name;
    // The damaged copy of sample s; nullopt when the kind does not apply to it.
    std::function<std::optional<TBytes>(const TSample& s)> Damage;
};

// The main frame's SOF0 when an embedded picture (an Exif thumbnail) lies before it.
std::optional<std::size_t> MainSOF0BehindAThumbnail(const TSample& s) {
    const auto layout = test::ReadHeaderLayout(s.Bytes);
    if (!layout) {
        return std::nullopt;
    }
    for (const test::TSegment& segment : layout->Segments) {
        if (segment.Code != 0xC0) {
            continue;
        }
        const TBytes soi = {0xFF, 0xD8, 0xFF};
        const auto front = s.Bytes.begin() + static_cast<std::ptrdiff_t>(segment.Pos);
        if (std::search(s.Bytes.begin() + 2, front, soi.begin(), soi.end()) == front) {
            return std::nullopt;
        }
        return segment.Pos;
    }
    return std::nullopt;
}

// The sample with the sector that holds its main SOF0 zeroed, and with its first sector too.
std::optional<TBytes> MainSOF0SectorZeroed(const TSample& s, bool firstSectorToo) {
    const auto sof = MainSOF0BehindAThumbnail(s);
    if (!sof) {
        return std::nullopt;
    }
    TBytes out = s.Bytes;
    const std::size_t sector = *sof / kSector * kSector;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(sector),
                std::min(kSector, out.size() - sector), Byte{0});
    if (firstSectorToo) {
        std::fill_n(out.begin(), kSector, Byte{0});
    }
    return out;
}

const TStartKind kStartKinds[] = {
    {"FirstSectorZeroed",
     [](const TSample& s) {
         TBytes out = s.Bytes;
         std::fill_n(out.begin(), kSector, Byte{0});
         return out;
     }},
    // One flipped bit in the length of the first APP segment (byte 4).
    {"APP1LengthBit",
     [](const TSample& s) {
         TBytes out = s.Bytes;
         out[4] = static_cast<Byte>(out[4] ^ 1);
         return out;
     }},
    // The main frame lost behind an Exif thumbnail: only files with one before the main SOF0.
    {"MainSOF0MarkerZeroed",
     [](const TSample& s) -> std::optional<TBytes> {
         const auto sof = MainSOF0BehindAThumbnail(s);
         if (!sof) {
             return std::nullopt;
         }
         TBytes out = s.Bytes;
         out[*sof] = 0x00;
         return out;
     }},
    {"MainSOF0SectorZeroed", [](const TSample& s) { return MainSOF0SectorZeroed(s, false); }},
    {"MainSOF0AndFirstSectorZeroed",
     [](const TSample& s) { return MainSOF0SectorZeroed(s, true); }},
};

// The camera photos of Samples(), and the baseline pictures of exiftool/t/images that libjpeg
// decodes without a warning: many hold a larger preview or a second picture beside a small
// main picture.
const std::vector<TSample>& StartSamples() {
    static const std::vector<TSample> samples = [] {
        std::vector<TSample> out = Samples();
        for (const auto& path : test::TestDataFiles("exiftool/t/images", {".jpg"})) {
            TSample s;
            s.Bytes = test::ReadFileBytes(path);
            const auto frame = test::ReadFrameInfo(s.Bytes);
            if (s.Bytes.size() < 2 * kSector || !frame || frame->Progressive || frame->Arithmetic ||
                frame->Components != 3 || frame->Precision != 8) {
                continue;
            }
            const auto pixels = test::DecodeJpeg(s.Bytes);
            if (!pixels || pixels->Warnings > 0) {
                continue;
            }
            s.Name = fs::relative(path, test::TestDataDir()).string();
            s.Pixels = *pixels;
            out.push_back(std::move(s));
        }
        return out;
    }();
    return samples;
}

// Like BM_RepairQuality, and the counter `another`: repaired main images of other dimensions
// than the original's (a thumbnail, a preview or a second picture given back in its place).
void BM_DamagedStart(benchmark::State& state, std::size_t kindIndex) {
    const TStartKind& kind = kStartKinds[kindIndex];
    const auto& samples = StartSamples();
    if (samples.empty()) {
        state.SkipWithError("no sample files (../shared/testdata absent?)");
        return;
    }
    TTally tally;
    int another = 0;
    for (auto _ : state) {
        tally = {};
        another = 0;
        for (const TSample& s : samples) {
            const auto damagedCopy = kind.Damage(s);
            if (!damagedCopy) {
                continue;
            }
            const TBytes& damaged = *damagedCopy;
            test::TTempTree tree;
            TBulkRecover scanner;
            const TBulkImageInfo info =
                scanner.GetAnImage(tree.File("damaged.jpg", damaged).string(), true, false);
            double r = 0.0;
            if (info.MainImage != nullptr) {
                r = BandScore(s, info.MainImage->Bytes());
                const auto decoded = test::DecodeJpeg(info.MainImage->Bytes());
                if (decoded &&
                    (decoded->Width != s.Pixels.Width || decoded->Height != s.Pixels.Height)) {
                    ++another;
                    std::fprintf(stderr, "another: %s %s %dx%d\n", kind.Name, s.Name.c_str(),
                                 decoded->Width, decoded->Height);
                }
            }
            tally.Add(kind.Name, s.Name, r, BandScore(s, damaged));
        }
    }
    tally.Report(state);
    state.counters["another"] = another;
}

const bool kStartRegistered =
    RegisterKinds("BM_RepairQualityDamagedStart/", kStartKinds, BM_DamagedStart);

const bool kRegistered = RegisterKinds("BM_RepairQuality/", kKinds, BM_RepairQuality);

// ---- Erased sectors ----

// Erased flash reads as FF. Each kind sets the same sectors to FF that its zeroed-run kind
// zeroes (the same seed per file), and scores the repair beside the repair of those sectors
// zeroed.
// The ...BeforeMarkerCode kinds move the sectors on to the first place where the byte behind
// them is D0 to D7 or D9, so that the last FF reads with it as a restart or end marker; a file
// without such a place before the scan's end is left out.
struct TErasedKind {
    const char* Name;
    const char* ZeroedKind;
    std::size_t Sectors;
    bool BeforeMarkerCode = false;
};

const TErasedKind kErasedKinds[] = {
    {"Erased1Sector", "Zeroed1Sector", 1},
    {"Erased4Sectors", "Zeroed4Sectors", 4},
    {"Erased16Sectors", "Zeroed16Sectors", 16},
    {"Erased1SectorBeforeMarkerCode", "Zeroed1Sector", 1, true},
    {"Erased4SectorsBeforeMarkerCode", "Zeroed4Sectors", 4, true},
};

// The sectors the zeroed kind picks for sample i, moved on as the kind says, set to value.
std::optional<TBytes> FilledLikeZeroedKind(const TErasedKind& kind, std::size_t i, const TSample& s,
                                           Byte value) {
    std::size_t zeroedIndex = 0;
    while (std::string(kKinds[zeroedIndex].Name) != kind.ZeroedKind) {
        ++zeroedIndex;
    }
    TRng rng(kSeed + static_cast<unsigned>(zeroedIndex * 1000 + i));
    const std::size_t length = kind.Sectors * kSector;
    std::size_t at = SectorRun(rng, s, kind.Sectors);
    const auto isMarkerCode = [](Byte b) { return (b >= 0xD0 && b <= 0xD7) || b == 0xD9; };
    while (kind.BeforeMarkerCode && !isMarkerCode(s.Bytes[at + length])) {
        at += kSector;
        if (at + length + 2 * kSector >= s.DataEnd()) {
            return std::nullopt;
        }
    }
    TBytes out = s.Bytes;
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(at), length, value);
    return out;
}

// Counters as BM_RepairQuality's, and besides: `zeroed`, the mean share of the repair of the
// same sectors zeroed, and `belowZeroed`, the files whose erased repair scores below that one
// (listed on stderr).
void BM_RepairQualityErased(benchmark::State& state, std::size_t kindIndex) {
    const TErasedKind& kind = kErasedKinds[kindIndex];
    const auto& samples = Samples();
    if (samples.size() < 2) {
        state.SkipWithError("no sample files (../shared/testdata absent?)");
        return;
    }
    TTally tally;
    double zeroed = 0;
    int belowZeroed = 0;
    for (auto _ : state) {
        tally = {};
        zeroed = 0;
        belowZeroed = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const TSample& s = samples[i];
            const auto erased = FilledLikeZeroedKind(kind, i, s, 0xFF);
            if (!erased) {
                continue;
            }
            const double r = RepairedScore(s, *erased);
            const double z = RepairedScore(s, *FilledLikeZeroedKind(kind, i, s, 0x00));
            const double u = BandScore(s, *erased);
            tally.Add(kind.Name, s.Name, r, u);
            zeroed += z;
            if (r < z) {
                ++belowZeroed;
                std::fprintf(stderr, "below zeroed: %s %s repaired %.3f zeroed %.3f\n", kind.Name,
                             s.Name.c_str(), r, z);
            }
        }
    }
    tally.Report(state);
    state.counters["zeroed"] = tally.Files > 0 ? zeroed / tally.Files : 0.0;
    state.counters["belowZeroed"] = belowZeroed;
}

const bool kErasedRegistered =
    RegisterKinds("BM_RepairQualityErased/", kErasedKinds, BM_RepairQualityErased);

// ---- Legal layouts the decoders do not read ----

// Each photo rewritten losslessly as one scan per component (still a baseline frame, the same
// pixels): the repair must give it back unchanged or not at all. Counters as BM_RepairQuality's,
// and `changed`, the main images that differ from the file (listed on stderr).
void BM_RepairQualityOneScanPerComponent(benchmark::State& state) {
    const auto& samples = Samples();
    if (samples.empty()) {
        state.SkipWithError("no sample files (../shared/testdata absent?)");
        return;
    }
    TTally tally;
    int changed = 0;
    for (auto _ : state) {
        tally = {};
        changed = 0;
        for (const TSample& s : samples) {
            const TBytes scans = test::OneScanPerComponent(s.Bytes);
            test::TTempTree tree;
            TBulkRecover scanner;
            const TBulkImageInfo info =
                scanner.GetAnImage(tree.File("scans.jpg", scans).string(), true, false);
            double r = 0.0;
            if (info.MainImage != nullptr) {
                const std::span<const Byte> image = info.MainImage->Bytes();
                r = BandScore(s, image);
                if (!std::equal(image.begin(), image.end(), scans.begin(), scans.end())) {
                    ++changed;
                    std::fprintf(stderr, "changed: OneScanPerComponent %s %zu bytes of %zu\n",
                                 s.Name.c_str(), image.size(), scans.size());
                }
            }
            tally.Add("OneScanPerComponent", s.Name, r, BandScore(s, scans));
        }
    }
    tally.Report(state);
    state.counters["changed"] = changed;
}
BENCHMARK(BM_RepairQualityOneScanPerComponent)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
