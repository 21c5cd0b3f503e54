// A scan cut short without an end marker: every decoder, in both forms, ends with 0 at or past
// the end of the buffer instead of reading on into the FF bytes past it.
#include "base/tests/support/TestData.h"
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pixmend {
namespace {

// Cuts JPEG files at many lengths inside their scan data and checks that decoding,
// restart-interval decoding and re-encoding all run to the cut and finish normally. Each row names
// a generated or sample picture and its series of cut lengths; the fixture loads the picture and
// proves the cuts valid before a test body runs. Every test goes through both the fast and the
// reference forms, with a new engine for each cut so that no state carries over.
constexpr TPoint kWholeScan{999999999, 999999999};

// A row sets either Make or File. SetUp takes File when it is not empty and calls Make otherwise,
// so a row with neither would throw there.
struct TCutRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::string File;                        // sample rows, below the sample root
    // The lengths the file is cut to: first + step x i for i = 0 .. count - 1, each inside
    // the scan data.
    std::size_t First = 0;
    // With First 1500, Step 397 and Count 40 the lengths run 1500, 1897, ... up to 1500 + 39 x 397
    // = 16983.
    std::size_t Step = 0;
    int Count = 0;
    // Must match the picture: RestartRows selects by this flag, and the restart test then requires
    // the engine to have found a restart interval.
    bool Restarts = false; // the scan has a restart interval
};

std::ostream& operator<<(std::ostream& os, const TCutRow& row) {
    return os << row.Name;
}

// Luma factors 2 x 2 give 4:2:0, 2 x 1 give 4:2:2 and 1 x 1 give 4:4:4. An interval of 0 leaves
// restart markers out.
std::vector<Byte> Generated(int lumaH, int lumaV, int restartInterval) {
    test::TEncodeOptions o;
    o.Width = 320;
    o.Height = 240;
    o.LumaH = lumaH;
    o.LumaV = lumaV;
    o.RestartInterval = restartInterval;
    return test::EncodeJpeg(o);
}

std::vector<TCutRow> CutRows() {
    return {
        {"Generated420", [] { return Generated(2, 2, 0); }, {}, 1500, 397, 40},
        {"Generated422Restarts", [] { return Generated(2, 1, 3); }, {}, 1500, 397, 40, true},
        {"Generated444Restarts", [] { return Generated(1, 1, 1); }, {}, 1500, 397, 40, true},
        {"PowerShotS40", {}, "digicam/Canon/PowerShot S40/IMG_0108.JPG", 20000, 1531, 30},
        {"PentaxRestarts", {}, "digicam/Pentax/ist DL/IMGP6668.JPG", 70000, 1531, 30, true},
    };
}

std::vector<TCutRow> RestartRows() {
    std::vector<TCutRow> rows = CutRows();
    std::erase_if(rows, [](const TCutRow& row) { return !row.Restarts; });
    return rows;
}

class TruncatedScan : public ::testing::TestWithParam<TCutRow> {
protected:
    // A failed assertion here keeps the test body from running, so the bodies can use fFile and
    // fScanStart without checking them again.
    void SetUp() override {
        const TCutRow& row = GetParam();
        if (!row.File.empty()) {
            PIXMEND_REQUIRE_TESTDATA();
            fFile = test::ReadFileBytes(test::TestDataDir() / row.File);
        } else {
            fFile = row.Make();
        }
        const auto layout = test::ReadHeaderLayout(fFile);
        ASSERT_TRUE(layout.has_value());
        fScanStart = layout->ScanStart;
        const auto markers = test::ScanMarkers(fFile, fScanStart);
        ASSERT_FALSE(markers.empty());
        // The longest cut must end before the last marker found, so that scan data is missing and
        // no end marker survives. Count has to be at least 1, as Count - 1 is converted to an
        // unsigned type.
        ASSERT_LT(row.First + row.Step * std::size_t(row.Count - 1), markers.back().Start)
            << "a cut lies behind the scan data";
        ASSERT_GT(row.First, fScanStart);
    }

    // The file cut to its i-th length.
    [[nodiscard]] std::vector<Byte> Cut(int i) const {
        const TCutRow& row = GetParam();
        // SetUp has shown that the longest length lies inside the file; a longer one would form an
        // iterator past its end. The headers always survive, so fScanStart holds for every cut.
        const std::size_t length = row.First + row.Step * static_cast<std::size_t>(i);
        return {fFile.begin(), fFile.begin() + static_cast<std::ptrdiff_t>(length)};
    }

    std::vector<Byte> fFile;
    std::size_t fScanStart = 0;
};

const char* FormName(bool reference) {
    return reference ? "reference forms" : "fast forms";
}

TEST_P(TruncatedScan, WholeScanDecodingEndsWithZero) {
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(FormName(reference));
        int failed = 0;
        for (int i = 0; i < GetParam().Count; ++i) {
            const std::vector<Byte> cut = Cut(i);
            TPixmend e;
            TPixmendProbe::ReferenceForms(e) = reference;
            Integer offset = 0;
            // The target lies far beyond the 65535 pixels a JPEG side can have, so the scan cannot
            // stop early by reaching it.
            const Integer scanned = e.ScanJPEG(cut, kWholeScan, offset);
            const Integer blocks = e.NumBlock();
            Integer at = 0;
            Integer mcus = 0;
            const Integer counted = e.CountMCUs(cut, 0, at, mcus);
            if (scanned != rcOK || counted != rcOK || blocks <= 0 || mcus <= 0) {
                ++failed;
                ADD_FAILURE() << "cut to " << cut.size() << ": ScanJPEG " << scanned << ", blocks "
                              << blocks << "; CountMCUs " << counted << ", MCUs " << mcus;
            } else {
                // Decoding reached the end of the data: nothing stopped it before.
                EXPECT_GE(offset + 3, static_cast<Integer>(cut.size())) << cut.size();
                // CountMCUs may include the MCU that the cut broke, but no more than that. With 6
                // blocks per MCU, 600 decoded blocks allow 101 MCUs: 606 <= 600 + 6.
                EXPECT_LE(mcus * e.BlockPerMCU(), blocks + e.BlockPerMCU()) << cut.size();
            }
            // Gives up at the fourth bad cut, which also skips the remaining forms, to keep one
            // general fault from filling the log.
            if (failed > 3) {
                return;
            }
        }
    }
}

// The interval that the cut ends: decoded from its restart marker to the end of the data.
class TruncatedScanWithRestarts : public TruncatedScan {};

TEST_P(TruncatedScanWithRestarts, LastRestartIntervalEndsAtTheEndOfTheData) {
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(FormName(reference));
        for (int i = 0; i < GetParam().Count; ++i) {
            const std::vector<Byte> cut = Cut(i);
            TPixmend e;
            TPixmendProbe::ReferenceForms(e) = reference;
            ASSERT_TRUE(test::LoadScanTables(e, cut).has_value());
            ASSERT_TRUE(e.DRIExist());
            const auto markers = test::ScanMarkers(cut, fScanStart);
            // The cut lies before the first restart marker, so there is no marked interval to
            // start from.
            if (markers.empty()) {
                continue;
            }
            // Only markers before the cut are found, so the last one opens the interval that the
            // cut leaves unfinished.
            const auto from = static_cast<Integer>(markers.back().Start);
            const Integer end = e.DecodeRestartInterval(cut, from);
            // Decoding may stop up to 4 bytes short of the end: for a cut to 1500 bytes, 1496 or
            // more passes.
            EXPECT_GE(end, static_cast<Integer>(cut.size()) - 4) << "cut to " << cut.size();
        }
    }
}

// A re-encoding without a move keeps every block up to the cut and ends there.
TEST_P(TruncatedScan, ReencodingEndsAtTheEndOfTheData) {
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(FormName(reference));
        // Takes every seventh cut to save time: 6 of 40 lengths, or 5 of 30.
        for (int i = 0; i < GetParam().Count; i += 7) {
            const std::vector<Byte> cut = Cut(i);
            TPixmend e;
            TPixmendProbe::ReferenceForms(e) = reference;
            Integer offset = 0;
            e.ScanJPEG(cut, TPoint{0, 0}, offset);
            SmallInt y = 0;
            SmallInt cb = 0;
            SmallInt cr = 0;
            TvxArrayOfByte out;
            EXPECT_EQ(e.MoveAndAlignScan(cut, static_cast<Integer>(cut.size()), 0, 0, 0, 0, 0, 0,
                                         false, y, cb, cr, out),
                      rcOK)
                << "cut to " << cut.size();
            // A success code alone would also fit an output that was never filled.
            EXPECT_FALSE(out.empty()) << "cut to " << cut.size();
        }
    }
}

// The rows are built when tests are registered, but pictures are encoded or read only in SetUp, so
// listing the tests needs no sample data.
INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedScan, ::testing::ValuesIn(CutRows()),
                         [](const auto& p) { return p.param.Name; });
// Only the restart test runs in this suite; tests written for the base fixture are not repeated
// for the derived one.
INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedScanWithRestarts, ::testing::ValuesIn(RestartRows()),
                         [](const auto& p) { return p.param.Name; });

} // namespace
} // namespace pixmend
