// Legal scan streams that decoders must read as libjpeg does: FF fill bytes before markers,
// stuffed bytes next to restart markers, a last MCU inside the final read-ahead.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pixmend {
namespace {

constexpr TPoint kWholeScanPoint{999999999, 999999999};

// Positions of the FF of each RSTn behind from.
std::vector<Int64> RestartMarkers(std::span<const Byte> f, Int64 from) {
    std::vector<Int64> at;
    for (Int64 p = from; p + 1 < std::ssize(f); ++p) {
        const Byte code = f[static_cast<std::size_t>(p + 1)];
        if (f[static_cast<std::size_t>(p)] == 0xFF && code >= 0xD0 && code <= 0xD7) {
            at.push_back(p);
        }
    }
    return at;
}

std::vector<Byte> InsertFF(std::vector<Byte> f, Int64 at, int count = 1) {
    f.insert(f.begin() + at, static_cast<std::size_t>(count), Byte{0xFF});
    return f;
}

struct TDecodeAll {
    Integer ScanResult = -1;
    Integer Blocks = -1;
    Integer CountResult = -1;
    Integer MCUs = -1;
    Integer FrameMCUs = 0;
    Integer PerMCU = 0;
};

// DecodeScan and CountMCUs in the fast or the reference form.
TDecodeAll DecodeAll(std::span<const Byte> f, bool reference) {
    TDecodeAll r;
    TPixmend e;
    const auto info = test::LoadScanTables(e, f);
    if (!info.has_value() || !info->Baseline) {
        return r;
    }
    TPixmendProbe::ReferenceForms(e) = reference;
    Integer pos = info->ScanStart;
    r.ScanResult = e.DecodeScan(f, pos, kWholeScanPoint);
    r.Blocks = e.NumBlock();
    Integer at = 0;
    r.CountResult = e.CountMCUs(f, 0, at, r.MCUs);
    r.PerMCU = e.BlockPerMCU();
    // The frame's MCU count as libjpeg reads the header, not from the engine's geometry.
    const auto frame = test::ReadFrameInfo(f);
    r.FrameMCUs = frame ? frame->MCUs : 0;
    return r;
}

// Both forms decode the whole frame with result 0.
void ExpectWholeFrame(std::span<const Byte> f, const std::string& what) {
    for (const bool reference : {false, true}) {
        const TDecodeAll r = DecodeAll(f, reference);
        ASSERT_GT(r.FrameMCUs, 0) << what;
        EXPECT_EQ(r.ScanResult, rcOK) << what << " reference " << reference;
        EXPECT_EQ(r.Blocks, r.FrameMCUs * r.PerMCU) << what << " reference " << reference;
        EXPECT_EQ(r.CountResult, rcOK) << what << " reference " << reference;
        EXPECT_EQ(r.MCUs, r.FrameMCUs) << what << " reference " << reference;
    }
}

// The repair loop's first detection names nothing.
bool DetectsNothing(std::span<const Byte> f) {
    TPixmend e;
    Integer offset = 0;
    e.ScanJPEG(f, TPoint{0, 0}, offset);
    TvxFixType fix = vxRemoveSector;
    Integer start = 1;
    Integer end = 0;
    return !e.DetectTryFix(f, fix, start, end, TPixmend::TDetectInput::FileAsRead);
}

// A re-encoding without a move keeps the picture libjpeg decodes.
void ExpectReencodeKeepsPixels(std::span<const Byte> f, const std::string& what) {
    TPixmend e;
    Integer offset = 0;
    e.ScanJPEG(f, TPoint{0, 0}, offset);
    SmallInt y = 0;
    SmallInt cb = 0;
    SmallInt cr = 0;
    TvxArrayOfByte out;
    ASSERT_EQ(e.MoveAndAlignScan(f, static_cast<Integer>(f.size()), 0, 0, 0, 0, 0, 0, false, y, cb,
                                 cr, out),
              rcOK)
        << what;
    const auto before = test::DecodeJpeg(f);
    const auto after = test::DecodeJpeg(out);
    ASSERT_TRUE(before.has_value() && after.has_value()) << what;
    EXPECT_EQ(after->Warnings, 0) << what;
    EXPECT_EQ(after->Rgb, before->Rgb) << what;
}

std::vector<Byte> RestartFile() {
    test::TEncodeOptions o;
    o.Width = 160;
    o.Height = 120;
    o.Quality = 90;
    o.RestartInterval = 1;
    return test::EncodeJpeg(o);
}

TEST(FillBytes, BeforeARestartMarkerAreNeitherDataNorAStrayMarker) {
    const std::vector<Byte> base = RestartFile();
    const auto info = test::LoadScanTables(*std::make_unique<TPixmend>(), base);
    ASSERT_TRUE(info.has_value());
    const std::vector<Int64> markers = RestartMarkers(base, info->ScanStart);
    ASSERT_GT(markers.size(), 40u);
    for (const int fill : {1, 3}) {
        const std::vector<Byte> f = InsertFF(base, markers[26], fill);
        const std::string what = "fill " + std::to_string(fill);
        const auto original = test::DecodeJpeg(base);
        const auto filled = test::DecodeJpeg(f);
        ASSERT_TRUE(filled.has_value());
        ASSERT_EQ(filled->Rgb, original->Rgb) << what;
        ExpectWholeFrame(f, what);
        EXPECT_TRUE(DetectsNothing(f)) << what;
        TPixmend e;
        Integer offset1 = 0;
        Integer offset2 = 0;
        EXPECT_FALSE(e.LocateInvalidDRI(f, offset1, offset2)) << what;
        EXPECT_EQ(e.CountDRI(f), static_cast<Integer>(markers.size())) << what;
        ExpectReencodeKeepsPixels(f, what);
    }
}

TEST(FillBytes, BeforeTheEOIEndTheScan) {
    for (const int restart : {0, 2}) {
        test::TEncodeOptions o;
        o.Width = 96;
        o.Height = 64;
        o.RestartInterval = restart;
        const std::vector<Byte> base = test::EncodeJpeg(o);
        const std::vector<Byte> f = InsertFF(base, std::ssize(base) - 2, 2);
        const std::string what = "restart " + std::to_string(restart);
        ExpectWholeFrame(f, what);
        EXPECT_TRUE(DetectsNothing(f)) << what;
        ExpectReencodeKeepsPixels(f, what);
    }
}

// A black picture with a coloured gradient block in its middle, at quality 100 with a restart
// marker after every MCU: many stuffed FF 00 pairs stand right next to restart markers.
TEST(RestartSearch, FindsTheMarkerAcrossStuffedBytesNextToIt) {
    constexpr int kW = 320;
    constexpr int kH = 240;
    std::vector<Byte> rgb(static_cast<std::size_t>(kW * kH * 3), 0);
    for (int y = 80; y < 160; ++y) {
        for (int x = 120; x < 200; ++x) {
            const auto at = static_cast<std::size_t>((y * kW + x) * 3);
            rgb[at] = static_cast<Byte>(255 - (x - 120) * 3);
            rgb[at + 1] = static_cast<Byte>((y - 80) * 3);
            rgb[at + 2] = static_cast<Byte>((x + y) & 0xFF);
        }
    }
    test::TEncodeOptions o;
    o.Width = kW;
    o.Height = kH;
    o.Quality = 100;
    o.RestartInterval = 1;
    const std::vector<Byte> f = test::EncodeRgb(rgb, o);
    // The fixture holds what it is made for: FF 00 right before or after a restart marker.
    bool stuffedNextToMarker = false;
    for (const Int64 m : RestartMarkers(f, 0)) {
        const auto at = static_cast<std::size_t>(m);
        stuffedNextToMarker = stuffedNextToMarker || (f[at + 2] == 0xFF && f[at + 3] == 0x00) ||
                              (f[at - 2] == 0xFF && f[at - 1] == 0x00);
    }
    ASSERT_TRUE(stuffedNextToMarker);
    ExpectWholeFrame(f, "gradient");
    EXPECT_TRUE(DetectsNothing(f));
    ExpectReencodeKeepsPixels(f, "gradient");
}

// A black picture in 4:4:4 at quality 100 with a marker after every MCU: each MCU takes 32 bits
// and starts with a stuffed FF 00 (the DC code of -1024), so every interval ends on a byte
// boundary, the reader's window holds the marker's FF and the stuffed FF, and its position lies
// four bytes past the marker.
TEST(RestartSearch, FindsTheMarkerFourBytesBehindTheReader) {
    for (const int size : {32, 64, 72}) {
        const std::vector<Byte> rgb(static_cast<std::size_t>(size * size * 3), 0);
        test::TEncodeOptions o;
        o.Width = size;
        o.Height = size;
        o.LumaH = 1;
        o.LumaV = 1;
        o.Quality = 100;
        o.RestartInterval = 1;
        const std::vector<Byte> f = test::EncodeRgb(rgb, o);
        int passedByFour = 0;
        for (const Int64 m : RestartMarkers(f, 0)) {
            const auto at = static_cast<std::size_t>(m);
            passedByFour += f[at + 2] == 0xFF && f[at + 3] == 0x00 ? 1 : 0;
        }
        ASSERT_GT(passedByFour, 0) << size;
        ExpectWholeFrame(f, "size " + std::to_string(size));
        EXPECT_TRUE(DetectsNothing(f)) << size;
        ExpectReencodeKeepsPixels(f, "size " + std::to_string(size));
    }
}

struct TLastMCU {
    const char* Name;
    int H, V;
};

class LastMCU : public ::testing::TestWithParam<TLastMCU> {};

// Whatever the size and content, every MCU of the frame is counted, also when the last MCU's
// codes lie in the final read-ahead before the EOI.
TEST_P(LastMCU, EveryMCUOfTheFrameIsCounted) {
    const TLastMCU& c = GetParam();
    for (unsigned seed = 1; seed <= 12; ++seed) {
        test::TEncodeOptions o;
        o.Width = 40 + static_cast<int>(seed) * 7;
        o.Height = 24 + static_cast<int>(seed) * 5;
        o.LumaH = c.H;
        o.LumaV = c.V;
        o.Quality = 60 + static_cast<int>(seed) * 3;
        o.Pattern = seed % 2 == 0 ? test::TPattern::Flat : test::TPattern::Texture;
        o.Seed = seed;
        const std::vector<Byte> f = test::EncodeJpeg(o);
        ExpectWholeFrame(f, std::string(c.Name) + " seed " + std::to_string(seed));
    }
}

void PrintTo(const TLastMCU& row, std::ostream* os) {
    *os << row.Name;
}

INSTANTIATE_TEST_SUITE_P(Samplings, LastMCU,
                         ::testing::Values(TLastMCU{"Sampling444", 1, 1},
                                           TLastMCU{"Sampling422", 2, 1},
                                           TLastMCU{"Sampling420", 2, 2},
                                           TLastMCU{"Sampling1x2", 1, 2}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Every baseline camera JPEG and THM of the samples decodes whole in every decoder form.
TEST(LegalRealFiles, BaselineSamplesDecodeTheWholeFrame) {
    PIXMEND_REQUIRE_TESTDATA();
    int checked = 0;
    for (const auto& path : test::TestDataFiles("", {".jpg", ".thm"})) {
        const std::vector<Byte> f = test::DecodedStream(test::ReadFileBytes(path));
        TPixmend e;
        const auto info = test::LoadScanTables(e, f);
        if (!info.has_value() || !info->Baseline || !test::DecodeJpeg(f).has_value()) {
            continue;
        }
        ExpectWholeFrame(f, path.string());
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The Pentax sample's last MCU lies in the final read-ahead: all 49152 blocks are counted.
TEST(LegalRealFiles, LastMCUBeforeTheEOIIsCounted) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::vector<Byte> f =
        test::ReadFileBytes(test::TestDataDir() / "digicam/Pentax/ist DL/IMGP6668.JPG");
    const TDecodeAll r = DecodeAll(f, false);
    EXPECT_EQ(r.ScanResult, rcOK);
    EXPECT_EQ(r.MCUs, r.FrameMCUs);
    EXPECT_EQ(r.Blocks, r.FrameMCUs * r.PerMCU);
}

// A sample decoded by libjpeg and shrunk by averaging factor x factor pixels.
std::optional<test::TDecoded> Shrunk(const std::string& path, int factor) {
    const auto full = test::DecodeJpeg(test::ReadFileBytes(test::TestDataDir() / path));
    if (!full.has_value()) {
        return std::nullopt;
    }
    test::TDecoded out;
    out.Width = full->Width / factor;
    out.Height = full->Height / factor;
    out.Rgb.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height) * 3);
    for (int y = 0; y < out.Height; ++y) {
        for (int x = 0; x < out.Width; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        sum += full->Rgb[static_cast<std::size_t>(
                            ((y * factor + dy) * full->Width + x * factor + dx) * 3 + c)];
                    }
                }
                out.Rgb[static_cast<std::size_t>((y * out.Width + x) * 3 + c)] =
                    static_cast<Byte>(sum / (factor * factor));
            }
        }
    }
    return out;
}

// The S40 picture at half size, a restart marker every MCU row, one FF before the 27th marker.
TEST(LegalRealFiles, FillByteBeforeTheTwentySeventhRestartMarker) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto half = Shrunk("digicam/Canon/PowerShot S40/IMG_0102.JPG", 2);
    ASSERT_TRUE(half.has_value());
    test::TEncodeOptions o;
    o.Width = half->Width;
    o.Height = half->Height;
    o.Quality = 90;
    o.RestartInterval = (half->Width + 15) / 16;
    const std::vector<Byte> base = test::EncodeRgb(half->Rgb, o);
    const std::vector<Int64> markers = RestartMarkers(base, 0);
    ASSERT_GT(markers.size(), 27u);
    const std::vector<Byte> f = InsertFF(base, markers[26]);
    ASSERT_EQ(test::DecodeJpeg(f)->Rgb, test::DecodeJpeg(base)->Rgb);
    ExpectWholeFrame(f, "S40 half");
    EXPECT_TRUE(DetectsNothing(f));
}

// The D90 picture at quarter size in 4:2:2: 1072 x 712, 5963 MCUs, all counted.
TEST(LegalRealFiles, QuarterD90In422CountsEveryMCU) {
    PIXMEND_REQUIRE_TESTDATA();
    const auto quarter = Shrunk("digicam/Nikon/D90/DSC_0003.JPG", 4);
    ASSERT_TRUE(quarter.has_value());
    test::TEncodeOptions o;
    o.Width = quarter->Width;
    o.Height = quarter->Height;
    o.Quality = 90;
    o.LumaH = 2;
    o.LumaV = 1;
    const std::vector<Byte> f = test::EncodeRgb(quarter->Rgb, o);
    ExpectWholeFrame(f, "D90 quarter");
    EXPECT_EQ(DecodeAll(f, false).FrameMCUs, 5963);
    EXPECT_TRUE(DetectsNothing(f));
}

} // namespace
} // namespace pixmend
