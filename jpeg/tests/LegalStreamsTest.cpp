// Legal baseline streams come back unchanged: every decoder counts the frame's MCUs, the repair
// loop finds nothing to do, and the main image shows the input's pixels. A header with fill bytes
// before its frame header goes through the header rebuild, and the decoders read that stream. Rows:
// the baseline camera files of the samples, and generated streams with legal but less common
// traits.
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace pixmend {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

// Files over this size check their quantisation tables against the library.
constexpr std::size_t kTableCheckSize = 409600;
// In the sanitizer build, sample files above this size run the fast forms only, and those above
// kSanitizerSizeLimit are left to the normal build.
constexpr std::size_t kSanitizerReferenceLimit = 200 * 1024;
constexpr std::size_t kSanitizerSizeLimit = 1024 * 1024;

struct TRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::filesystem::path File;              // sample rows
};

std::ostream& operator<<(std::ostream& os, const TRow& row) {
    return os << row.Name;
}

// Positions of the quantisation values that the table check rejects: in a file over 409600
// bytes, the values outside 1 to 127 of a table that is no library table.
std::set<std::size_t> RejectedQuantValues(const std::vector<Byte>& file) {
    std::set<std::size_t> rejected;
    const auto layout = test::ReadHeaderLayout(file);
    if (file.size() <= kTableCheckSize || !layout) {
        return rejected;
    }
    for (const test::TSegment& segment : layout->Segments) {
        if (segment.Code != 0xDB) {
            continue;
        }
        // 8-bit tables only: a 16-bit one ends the walk, as in the check.
        for (std::size_t at = segment.Pos + 4; at + 65 <= segment.End && (file[at] >> 4) == 0;
             at += 65) {
            const std::span<const Byte> values(file.data() + at + 1, 64);
            bool library = false;
            for (Integer n = 1; n <= 233 && !library; ++n) {
                const auto table = TPixmend::DQTLibraryTable(n);
                library = std::equal(table.begin(), table.end(), values.begin(), values.end());
            }
            for (std::size_t k = 0; k < 64 && !library; ++k) {
                if (values[k] == 0 || values[k] > 127) {
                    rejected.insert(at + 1 + k);
                }
            }
        }
    }
    return rejected;
}

// ---- Generated streams ----

std::vector<Byte> Encoded(int width, int height, int lumaH, int lumaV, test::TPattern pattern,
                          int restart = 0, int quality = 85) {
    test::TEncodeOptions o;
    o.Width = width;
    o.Height = height;
    o.LumaH = lumaH;
    o.LumaV = lumaV;
    o.Pattern = pattern;
    o.RestartInterval = restart;
    o.Quality = quality;
    return test::EncodeJpeg(o);
}

std::vector<Byte> InsertFill(std::vector<Byte> file, std::size_t pos, std::size_t count) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(pos), count, Byte{0xFF});
    return file;
}

std::vector<test::TMarkerRun> MarkersOf(const std::vector<Byte>& file) {
    const auto layout = test::ReadHeaderLayout(file);
    return layout ? test::ScanMarkers(file, layout->ScanStart) : std::vector<test::TMarkerRun>{};
}

// One fill byte before the third restart marker (FF FF D2).
std::vector<Byte> FillBeforeOneRestartMarker() {
    const auto file = Encoded(96, 64, 2, 2, test::TPattern::Texture, 1);
    return InsertFill(file, MarkersOf(file).at(2).Start, 1);
}

// Runs of one to three fill bytes before every restart marker, counted from the end so that
// the earlier positions stay valid.
std::vector<Byte> FillBeforeEveryRestartMarker() {
    auto file = Encoded(96, 64, 2, 1, test::TPattern::Texture, 2);
    const auto markers = MarkersOf(file);
    for (std::size_t k = markers.size(); k-- > 0;) {
        if (markers[k].Code != 0xD9) {
            file = InsertFill(std::move(file), markers[k].Start, 1 + k % 3);
        }
    }
    return file;
}

// 1,000 fill bytes before every restart marker: each run spans sectors.
std::vector<Byte> ThousandFillBytesBeforeEveryRestartMarker() {
    auto file = Encoded(320, 240, 2, 1, test::TPattern::Texture, 4);
    const auto markers = MarkersOf(file);
    for (std::size_t k = markers.size(); k-- > 0;) {
        if (markers[k].Code != 0xD9) {
            file = InsertFill(std::move(file), markers[k].Start, 1000);
        }
    }
    return file;
}

// 3 MiB of fill bytes before the EOI.
std::vector<Byte> MebibytesOfFillBeforeEndOfImage() {
    const auto file = Encoded(320, 240, 2, 2, test::TPattern::Texture);
    return InsertFill(file, MarkersOf(file).back().Start, 3 * 1024 * 1024);
}

// FF FF FF D9 at the end of the scan.
std::vector<Byte> FillBeforeEndOfImage() {
    const auto file = Encoded(96, 64, 2, 2, test::TPattern::Texture);
    return InsertFill(file, MarkersOf(file).back().Start, 2);
}

// A black picture with a coloured gradient block in its middle at quality 100, in 4:4:4 with a
// restart marker after every MCU: stuffed FF 00 bytes stand right before many restart markers.
std::vector<Byte> StuffedBytesNextToRestartMarkers() {
    const test::TEncodeOptions o{
        .Width = 320, .Height = 240, .LumaH = 1, .LumaV = 1, .Quality = 100, .RestartInterval = 1};
    constexpr int kLeft = 96;
    constexpr int kTop = 96;
    constexpr int kWidth = 128;
    constexpr int kHeight = 48;
    std::vector<Byte> rgb(std::size_t{320} * 240 * 3, 0);
    for (int y = kTop; y < kTop + kHeight; ++y) {
        for (int x = kLeft; x < kLeft + kWidth; ++x) {
            const auto i = (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3;
            rgb[i] = static_cast<Byte>((x - kLeft) * 255 / kWidth);
            rgb[i + 1] = static_cast<Byte>((y - kTop) * 255 / kHeight);
            rgb[i + 2] = static_cast<Byte>(255 - (x - kLeft) * 255 / kWidth);
        }
    }
    return test::EncodeRgb(rgb, o);
}

// A flat picture: the last MCU's codes take a few bits in front of the EOI.
std::vector<Byte> FlatLastMCU(int lumaH, int lumaV) {
    return Encoded(64, 48, lumaH, lumaV, test::TPattern::Flat);
}

// The frame and scan headers number the components 0, 1, 2.
std::vector<Byte> ComponentIds012() {
    auto file = Encoded(96, 64, 2, 2, test::TPattern::Texture);
    const auto sof = static_cast<std::size_t>(test::FindMarker(file, 0xC0));
    const auto sos = static_cast<std::size_t>(test::FindMarker(file, 0xDA));
    for (std::size_t c = 0; c < 3; ++c) {
        file[sof + 10 + 3 * c] = static_cast<Byte>(c);
        file[sos + 5 + 2 * c] = static_cast<Byte>(c);
    }
    return file;
}

// Quantisation steps of 2 (chroma 3) with 255 at the last zig-zag position (legal for 8-bit
// tables), in a file over 409600 bytes, where the table check rejects the segment.
std::vector<Byte> QuantTableEndingIn255() {
    // A photo-like texture: at a step of 255 the highest frequency of such a picture quantises
    // to zero, as it does in camera pictures, so the repaired step changes no pixel much.
    test::TEncodeOptions o{
        .Width = 1024, .Height = 768, .LumaH = 1, .LumaV = 1, .Pattern = test::TPattern::Texture};
    o.LumaQuant.assign(64, 2);
    o.ChromaQuant.assign(64, 3);
    o.LumaQuant[63] = 255; // natural position 63 is zig-zag position 63
    o.ChromaQuant[63] = 255;
    auto file = test::EncodeJpeg(o);
    if (file.size() <= kTableCheckSize) {
        throw std::logic_error("the table check passes files of this size");
    }
    return file;
}

// Six fill bytes between the first application segment and the marker behind it, as a camera
// writes them: the marker walk sends such a header to the rebuild, which keeps the pixels.
std::vector<Byte> FillBytesInTheHeader() {
    const auto file = Encoded(96, 64, 2, 2, test::TPattern::Texture);
    const auto layout = test::ReadHeaderLayout(file);
    if (!layout || layout->Segments.size() < 2) {
        throw std::logic_error("the encoder wrote no segment behind the first");
    }
    return InsertFill(file, layout->Segments[1].Pos, 6);
}

std::vector<TRow> GeneratedRows() {
    return {
        {"FillByteBeforeARestartMarker", FillBeforeOneRestartMarker, {}},
        {"FillRunsBeforeEveryRestartMarker", FillBeforeEveryRestartMarker, {}},
        {"FillBytesBeforeEndOfImage", FillBeforeEndOfImage, {}},
        {"ThousandFillBytesBeforeEveryRestartMarker",
         ThousandFillBytesBeforeEveryRestartMarker,
         {}},
        {"MebibytesOfFillBeforeEndOfImage", MebibytesOfFillBeforeEndOfImage, {}},
        {"StuffedBytesNextToRestartMarkers", StuffedBytesNextToRestartMarkers, {}},
        {"LastMCUBeforeEndOfImage444", [] { return FlatLastMCU(1, 1); }, {}},
        {"LastMCUBeforeEndOfImage422", [] { return FlatLastMCU(2, 1); }, {}},
        {"LastMCUBeforeEndOfImage420", [] { return FlatLastMCU(2, 2); }, {}},
        {"LastMCUBeforeEndOfImage1x2", [] { return FlatLastMCU(1, 2); }, {}},
        {"ComponentIds012", ComponentIds012, {}},
        {"QuantTableEndingIn255", QuantTableEndingIn255, {}},
        {"FillBytesInTheHeader", FillBytesInTheHeader, {}},
    };
}

// ---- Sample files ----

// At most the first limit bytes of a file, read in one call (fast in unoptimised builds too).
std::vector<Byte> ReadBytes(const std::filesystem::path& file, std::size_t limit) {
    std::vector<Byte> bytes(std::min<std::uintmax_t>(std::filesystem::file_size(file), limit));
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// The rows are chosen at start-up, in every test process: only the head of each file is read,
// 256 KiB, which holds the header of every sample.
constexpr std::size_t kHeadSize = 256 * 1024;

std::string RowName(const std::filesystem::path& file) {
    std::string name;
    for (const char c : std::filesystem::relative(file, test::TestDataDir()).string()) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

// The sample rows: every JPG and THM file whose header the engine's design covers, an 8-bit
// baseline frame of three components in one interleaved scan whose first component takes code
// tables 0 and the other two tables 1. Left out: progressive, arithmetic, extended 12-bit and
// lossless frames, grey and four-component files, files of several scans, and frames whose
// scan gives every component the same tables (RGB), and the files that libjpeg decodes only
// with a warning (extraneous bytes before a marker): they are no legal streams. Those are named
// here rather than decoded, as every test process builds the rows.
std::vector<TRow> SampleRows() {
    static const std::set<std::string> kWarned = {
        "jpegdec/tests/crashtest/images/extraneous-bytes-after-sos.jpg",
        "jpegdec/tests/reftest/images/extraneous-data.jpg",
        "jpegdec/tests/reftest/images/mjpeg.jpg"};
    std::vector<TRow> rows;
    if (test::TestDataDir().empty()) {
        return rows;
    }
    for (const auto& file : test::TestDataFiles("", {".jpg", ".thm"})) {
        if (kWarned.count(std::filesystem::relative(file, test::TestDataDir()).generic_string()) >
            0) {
            continue;
        }
        const auto bytes = ReadBytes(file, kHeadSize);
        const auto frame = test::ReadFrameInfo(bytes);
        const auto layout = test::ReadHeaderLayout(bytes);
        if (!frame || !layout || frame->Progressive || frame->Arithmetic || frame->Precision != 8 ||
            frame->Components != 3 || frame->MultipleScans || test::FindMarker(bytes, 0xC0) < 0 ||
            layout->ScanTables != std::vector<Byte>{0x00, 0x11, 0x11}) {
            continue;
        }
        rows.push_back({RowName(file), {}, file});
    }
    return rows;
}

std::vector<TRow> AllRows() {
    auto rows = GeneratedRows();
    const auto samples = SampleRows();
    rows.insert(rows.end(), samples.begin(), samples.end());
    return rows;
}

// ---- The test ----

class LegalStream : public ::testing::TestWithParam<TRow> {
protected:
    void SetUp() override {
        const TRow& row = GetParam();
        if (kSanitizerBuild && !row.File.empty() &&
            std::filesystem::file_size(row.File) > kSanitizerSizeLimit) {
            GTEST_SKIP() << "a large file: checked in the normal build";
        }
        fBytes = row.File.empty() ? row.Make() : ReadBytes(row.File, SIZE_MAX);
        const auto frame = test::ReadFrameInfo(fBytes);
        ASSERT_TRUE(frame.has_value());
        fFrame = *frame;
        const auto decoded = test::DecodeJpeg(fBytes);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_EQ(decoded->Warnings, 0)
            << "libjpeg warns about this file: no legal stream, leave it out of the sample rows";
        fPixels = *decoded;
        fRejectedQuant = RejectedQuantValues(fBytes);
        const auto layout = test::ReadHeaderLayout(fBytes);
        ASSERT_TRUE(layout.has_value());
        const auto markers = test::ScanMarkers(fBytes, layout->ScanStart);
        ASSERT_FALSE(markers.empty());
        fEndOfImage = markers.back().End;
        // Fill bytes before the frame header send the file to the header rebuild: the decoders
        // read the rebuilt stream.
        fScanBytes = test::DecodedStream(fBytes);
        if (layout->FillBeforeFrame) {
            const auto rebuilt = test::ReadHeaderLayout(fScanBytes);
            ASSERT_TRUE(rebuilt.has_value());
            ASSERT_FALSE(rebuilt->FillBeforeFrame);
        }
        fForms = {false};
        if (!kSanitizerBuild || row.File.empty() || fBytes.size() <= kSanitizerReferenceLimit) {
            fForms.push_back(true);
        }
    }

    std::vector<Byte> fBytes;
    std::vector<Byte> fScanBytes; // what the decoders are given
    test::TFrameInfo fFrame;
    test::TDecoded fPixels;
    std::set<std::size_t> fRejectedQuant;
    std::size_t fEndOfImage = 0; // one past the EOI
    std::vector<bool> fForms;    // fReferenceForms values to run
};

const char* FormName(bool reference) {
    return reference ? "reference forms" : "fast forms";
}

TEST_P(LegalStream, EveryDecoderCountsTheFramesMCUs) {
    const Integer mcus = fFrame.MCUs;
    for (const bool reference : fForms) {
        SCOPED_TRACE(FormName(reference));
        TPixmend engine;
        TPixmendProbe::ReferenceForms(engine) = reference;
        const auto info = test::LoadScanTables(engine, fScanBytes);
        ASSERT_TRUE(info.has_value());

        Integer pos = info->ScanStart;
        EXPECT_EQ(engine.DecodeScan(fScanBytes, pos, kWholeScan), rcOK);
        EXPECT_EQ(engine.BlockPerMCU(), fFrame.BlocksPerMCU);
        EXPECT_EQ(engine.NumBlock(), mcus * fFrame.BlocksPerMCU) << "DecodeScan";

        Integer at = -1;
        Integer count = -1;
        EXPECT_EQ(engine.CountMCUs(fScanBytes, info->ScanStart, at, count), rcOK);
        EXPECT_EQ(count, mcus) << "CountMCUs";

        if (fFrame.RestartInterval == 0) {
            continue;
        }
        // Each interval decodes and ends at the marker behind it, not before.
        const auto markers =
            test::ScanMarkers(fScanBytes, static_cast<std::size_t>(info->ScanStart));
        std::size_t start = static_cast<std::size_t>(info->ScanStart);
        int failed = 0;
        for (const test::TMarkerRun& marker : markers) {
            const Integer end =
                engine.DecodeRestartInterval(fScanBytes, static_cast<Integer>(start));
            if (end == 0 || static_cast<std::size_t>(end) < marker.Start) {
                ++failed;
                if (failed <= 3) {
                    ADD_FAILURE() << "DecodeRestartInterval from " << start << " gives " << end
                                  << ", its data ends at " << marker.Start;
                }
            }
            start = marker.End;
        }
        EXPECT_EQ(failed, 0) << "of " << markers.size() << " intervals";
    }
}

TEST_P(LegalStream, RepairLoopAddsNothing) {
    for (const bool reference : fForms) {
        SCOPED_TRACE(FormName(reference));
        TBulkRecover scanner;
        TPixmend& engine = TBulkRecoverProbe::NewEngine(scanner);
        engine.Init();
        TPixmendProbe::ReferenceForms(engine) = reference;
        Integer offset = 0;
        ASSERT_EQ(engine.ScanJPEG(fBytes, TPoint{0, 0}, offset), rcOK);
        TPoint from = NoPoint;
        TPoint to = NoPoint;
        TBulkRecoverProbe::AutoFix(scanner, fBytes, from, to);
        // Data behind the end of image is no part of the stream: removing it is no repair.
        std::vector<int> actions;
        for (Integer i = 0; i < engine.DoListNum; ++i) {
            const TvxPMDoListRec& e = engine.DoList[static_cast<std::size_t>(i)];
            const bool behindEnd =
                e.ActionCode == DLRemoveSectorAuto &&
                (Int64{e.StartSector} - 1) * 512 >= static_cast<Int64>(fEndOfImage);
            if (!behindEnd) {
                actions.push_back(e.ActionCode);
            }
        }
        // A table that the check rejects gets its one repair entry.
        const std::vector<int> expected =
            fRejectedQuant.empty() ? std::vector<int>{} : std::vector<int>{DLRepairDQT};
        EXPECT_EQ(actions, expected);
        EXPECT_EQ(from, NoPoint);
        EXPECT_EQ(to, NoPoint);
    }
}

TEST_P(LegalStream, MainImageShowsTheInputsPixels) {
    test::TTempTree tree;
    const auto path = GetParam().File.empty() ? tree.File("legal.jpg", fBytes) : GetParam().File;
    TBulkRecover scanner;
    const TBulkImageInfo info = scanner.GetAnImage(path.string(), true, false);
    ASSERT_NE(info.MainImage, nullptr);
    const std::span<const Byte> image = info.MainImage->Bytes();
    const auto decoded = test::DecodeJpeg(image);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->Width, fPixels.Width);
    ASSERT_EQ(decoded->Height, fPixels.Height);
    if (fRejectedQuant.empty()) {
        EXPECT_TRUE(decoded->Rgb == fPixels.Rgb) << "PSNR " << test::Psnr(*decoded, fPixels);
        return;
    }
    // The table repair changes only the rejected values; the picture stays the same.
    ASSERT_LE(image.size(), fBytes.size());
    std::size_t changedElsewhere = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        changedElsewhere += image[i] != fBytes[i] && fRejectedQuant.count(i) == 0 ? 1U : 0U;
    }
    EXPECT_EQ(changedElsewhere, 0U);
    EXPECT_GT(test::Psnr(*decoded, fPixels), 50.0);
}

INSTANTIATE_TEST_SUITE_P(Streams, LegalStream, ::testing::ValuesIn(AllRows()),
                         [](const auto& p) { return p.param.Name; });

} // namespace
} // namespace pixmend
