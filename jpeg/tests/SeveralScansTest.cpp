// A baseline frame coded as one scan per component is legal: the decoders do not read it as one
// interleaved scan, so the repair loop names no repair and the main image is the file as it
// stands. A damaged file whose scan header only looks like such a scan is still repaired.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace pixmend {
namespace {

struct TScansRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::string File;                        // sample rows, below the sample root
    // The components of each scan; one scan per component when empty.
    std::vector<std::vector<int>> Scans;
};

std::ostream& operator<<(std::ostream& os, const TScansRow& row) {
    return os << row.Name;
}

std::vector<Byte> Generated(int lumaH, int lumaV, int restartInterval) {
    test::TEncodeOptions o;
    o.Width = 256;
    o.Height = 128;
    o.LumaH = lumaH;
    o.LumaV = lumaV;
    o.RestartInterval = restartInterval;
    return test::EncodeJpeg(o);
}

std::vector<TScansRow> ScansRows() {
    return {
        {"Generated420", [] { return Generated(2, 2, 0); }, {}, {}},
        {"Generated422Restarts", [] { return Generated(2, 1, 3); }, {}, {}},
        {"Generated444", [] { return Generated(1, 1, 0); }, {}, {}},
        {"Generated420FirstScanOfTwoComponents",
         [] { return Generated(2, 2, 0); },
         {},
         {{0, 1}, {2}}},
        {"Generated422RestartsFirstScanOfTwoComponents",
         [] { return Generated(2, 1, 3); },
         {},
         {{0, 1}, {2}}},
        {"PowerShotS40", {}, "digicam/Canon/PowerShot S40/IMG_0108.JPG", {}},
        {"HPC200Restarts", {}, "digicam/HP/C200/DSC00002.JPG", {}},
    };
}

class OneScanPerComponent : public ::testing::TestWithParam<TScansRow> {
protected:
    void SetUp() override {
        const TScansRow& row = GetParam();
        std::vector<Byte> interleaved;
        if (!row.File.empty()) {
            PIXMEND_REQUIRE_TESTDATA();
            interleaved = test::ReadFileBytes(test::TestDataDir() / row.File);
        } else {
            interleaved = row.Make();
        }
        fFile = row.Scans.empty() ? test::OneScanPerComponent(interleaved)
                                  : test::RewrittenAsScans(interleaved, row.Scans);
        const auto frame = test::ReadFrameInfo(fFile);
        ASSERT_TRUE(frame.has_value());
        ASSERT_TRUE(frame->MultipleScans);
        ASSERT_FALSE(frame->Progressive);
        ASSERT_GE(test::FindMarker(fFile, 0xC0), 0);
    }

    std::vector<Byte> fFile;
};

TEST_P(OneScanPerComponent, RepairLoopAddsNothing) {
    EXPECT_TRUE(TBulkRecoverProbe::RepairEntries(fFile).empty());
}

// The main image is the file itself: the same bytes, the same pixels, also where the first
// MCU of the first scan does not decode as an interleaved one.
TEST_P(OneScanPerComponent, MainImageIsTheFileUnchanged) {
    const std::vector<Byte> image = test::ScannerMainImage(fFile);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image.size(), fFile.size());
    EXPECT_TRUE(image == fFile);
}

// The same scans behind a progressive frame header: the decoders read no such frame, so the
// marker walk still reports that no baseline frame header is usable, and nothing is repaired.
TEST_P(OneScanPerComponent, BehindAProgressiveFrameHeaderGiveNoFrame) {
    std::vector<Byte> progressive = fFile;
    const auto layout = test::ReadHeaderLayout(progressive);
    ASSERT_TRUE(layout.has_value());
    const auto sof = std::find_if(layout->Segments.begin(), layout->Segments.end(),
                                  [](const test::TSegment& seg) { return seg.Code == 0xC0; });
    ASSERT_NE(sof, layout->Segments.end());
    progressive[sof->Pos + 1] = 0xC2;
    TPixmend e;
    Integer offset = 0;
    EXPECT_EQ(e.ScanJPEG(progressive, TPoint{0, 0}, offset), rcNoFrameHeader);
}

INSTANTIATE_TEST_SUITE_P(Files, OneScanPerComponent, ::testing::ValuesIn(ScansRows()),
                         [](const auto& p) { return p.param.Name; });

// The look-alike one byte away: an interleaved scan whose header's component count reads 1 or
// 2 while its length is that of three components, in a file with a zeroed sector. The header
// disagrees with itself, so it is damage, and the zeroed sector is still cut.
TEST(ScanHeaderLookAlike, ComponentCountDisagreeingWithLengthIsStillRepaired) {
    std::vector<Byte> f = Generated(2, 1, 0);
    const auto layout = test::ReadHeaderLayout(f);
    ASSERT_TRUE(layout.has_value());
    const Int64 sos = test::FindMarker(f, 0xDA);
    ASSERT_GT(sos, 0);
    const std::size_t at = (layout->ScanStart + 2048) / 512 * 512;
    ASSERT_LT(at + 4096, f.size());
    std::fill_n(f.begin() + static_cast<std::ptrdiff_t>(at), 512, Byte{0x00});
    for (const Byte count : {Byte{1}, Byte{2}}) {
        SCOPED_TRACE(count);
        std::vector<Byte> g = f;
        g[static_cast<std::size_t>(sos) + 4] = count;
        TPixmend e;
        Integer offset = 0;
        e.ScanJPEG(g, TPoint{0, 0}, offset);
        TvxFixType fix = vxOthers;
        Integer start = 0;
        Integer end = 0;
        EXPECT_TRUE(e.DetectTryFix(g, fix, start, end, TPixmend::TDetectInput::FileAsRead));
        EXPECT_EQ(fix, vxRemoveSector);
        EXPECT_EQ(start, static_cast<Integer>(at / 512) + 1);
    }
}

} // namespace
} // namespace pixmend
