// Sector cuts in scans with restart intervals: a cut never takes bytes of an interval that
// decodes cleanly in its place, so the repair never shows fewer picture bands than the damaged
// file as it stands; a cut of exactly the damaged sectors is still made, and no FF run that
// libjpeg reads as the scan's end is left in the data.
#include "base/tests/support/TestData.h"
#include "jpeg/MarkerBytes.h"
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/BulkRecoverProbe.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ScanFixtures.h"
#include "jpeg/tests/support/StreamLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixmend {
namespace {

constexpr std::size_t kSector = 512;

struct TRestartCutRow {
    std::string Name;
    std::function<std::vector<Byte>()> Make; // generated rows
    std::string File;                        // sample rows, below the sample root
    // The damage: Length bytes of Value inserted at At, or (Overwrite) set from At on. At 0
    // stands for a third into the scan data, moved on by Shift bytes.
    std::size_t At = 0;
    std::size_t Shift = 0;
    std::size_t Length = 0;
    Byte Value = 0;
    bool Overwrite = false;
    // The first detection names a cut that takes intact intervals.
    bool TakesIntact = false;
};

std::ostream& operator<<(std::ostream& os, const TRestartCutRow& row) {
    return os << row.Name;
}

std::vector<Byte> CameraLike() {
    test::TEncodeOptions o;
    o.Width = 1024;
    o.Height = 768;
    o.LumaH = 2;
    o.LumaV = 1;
    o.Quality = 90;
    o.RestartInterval = 4;
    return test::EncodeJpeg(o);
}

std::vector<TRestartCutRow> RestartCutRows() {
    const std::string pentax = "digicam/Pentax/ist DL/IMGP6668.JPG";
    std::vector<TRestartCutRow> rows;
    // Bytes inserted anywhere: a viewer loses the one interval they land in, while a cut of the
    // sectors they touch takes the intact intervals sharing those sectors.
    for (const Byte value : {Byte{0x00}, Byte{0xFF}}) {
        const std::string v = value == 0 ? "Zeros" : "FF";
        rows.push_back(
            {"Pentax" + v + "Inserted", {}, pentax, 119819, 0, 4096, value, false, true});
    }
    rows.push_back({"GeneratedZerosInserted", CameraLike, {}, 0, 203, 4096, 0x00, false, true});
    // The look-alike: the byte behind the FF bytes is E2, and libjpeg reads the FF bytes left in
    // the sectors around a narrowed cut with it as an APP2 marker that ends the scan; the
    // sectors shared with the intact intervals are cut as well.
    rows.push_back({"GeneratedFFInserted", CameraLike, {}, 0, 203, 4096, 0xFF, false, false});
    // The interval that holds the FF bytes decodes to its closing marker in the engine's reading,
    // which steps over an FF run; libjpeg ends the scan there (the byte behind is DD), so the
    // interval is damaged and every sector of the run is cut.
    rows.push_back({"HPC200FFInsertedAt95269",
                    {},
                    "digicam/HP/C200/DSC00002.JPG",
                    95269,
                    0,
                    4096,
                    0xFF,
                    false,
                    true});
    rows.push_back(
        {"HPIM3420FFInsertedAt115911", {}, "features/HPIM3420.JPG", 115911, 0, 4096, 0xFF});
    rows.push_back(
        {"PentaxThreeSectorsOfZerosInserted", {}, pentax, 80778, 0, 1536, 0, false, true});
    // Zeros inserted into the second last interval of a small file: the last sector of the cut
    // holds the last interval and the scan's own end marker, which ends no interval, so the cut
    // keeps that sector.
    rows.push_back({"SmallFileZerosInsertedBeforeTheLastInterval",
                    {},
                    "jpegdec/tests/reftest/images/restarts.jpg",
                    1121,
                    0,
                    4096,
                    0,
                    false,
                    true});
    // The look-alikes one field away: the same amounts overwriting whole sectors, which the cut
    // takes exactly.
    for (const Byte value : {Byte{0x00}, Byte{0xFF}}) {
        const std::string v = value == 0 ? "Zeroed" : "Erased";
        rows.push_back({"Generated" + v + "Sectors", CameraLike, {}, 0, 0, 4096, value, true});
        rows.push_back({"Pentax" + v + "Sectors", {}, pentax, 0, 0, 2048, value, true});
        // Whole sectors overwritten: the intervals behind the cut take the places their count
        // from the end of the scan gives, not where the decoding of the damage ends.
        rows.push_back({"Pentax" + v + "TwelveSectors", {}, pentax, 105984, 0, 6144, value, true});
    }
    // Whole sectors set to FF where the interval before them decodes to the marker behind them
    // in the engine's reading; and where a restart marker out of sequence follows them: the
    // first of them holds no byte of an interval and is cut with the rest.
    const std::string pentax6669 = "digicam/Pentax/ist DL/IMGP6669.JPG";
    for (const Byte value : {Byte{0x00}, Byte{0xFF}}) {
        const std::string v = value == 0 ? "Zeroed" : "Erased";
        rows.push_back(
            {"Pentax" + v + "FourSectorsAt67584", {}, pentax, 67584, 0, 2048, value, true});
        // The detection names the sector of the marker behind them too: the cut narrows to them.
        rows.push_back({"Pentax6669" + v + "FourSectorsAt72704",
                        {},
                        pentax6669,
                        72704,
                        0,
                        2048,
                        value,
                        true,
                        value == 0xFF});
    }
    // Cut exactly, but the interval that joins the data on both sides of the cut holds codes
    // that match nothing: the realignment still counts the lost intervals by the markers, and
    // the re-encoding drops that interval's data up to the next marker.
    rows.push_back({"PentaxErasedFourSectorsAt78848", {}, pentax, 78848, 0, 2048, 0xFF, true});
    return rows;
}

class RestartCuts : public ::testing::TestWithParam<TRestartCutRow> {
protected:
    void SetUp() override {
        const TRestartCutRow& row = GetParam();
        if (!row.File.empty()) {
            PIXMEND_REQUIRE_TESTDATA();
            fOriginal = test::ReadFileBytes(test::TestDataDir() / row.File);
        } else {
            fOriginal = row.Make();
        }
        const auto layout = test::ReadHeaderLayout(fOriginal);
        ASSERT_TRUE(layout.has_value());
        const auto markers = test::ScanMarkers(fOriginal, layout->ScanStart);
        ASSERT_GT(markers.size(), 2U) << "the scan has no restart markers";
        const std::size_t scanEnd = markers.back().Start;
        std::size_t at = row.At;
        if (at == 0) {
            at = (layout->ScanStart + (scanEnd - layout->ScanStart) / 3) / kSector * kSector +
                 row.Shift;
            ASSERT_LT(at + row.Length + 8 * kSector, scanEnd);
        }
        ASSERT_LT(at, scanEnd);
        fDamaged = Damaged(at, row.Value);
        if (row.Value != 0) {
            fZerosInstead = Damaged(at, 0x00);
        }
    }

    [[nodiscard]] std::vector<Byte> Damaged(std::size_t at, Byte value) const {
        const TRestartCutRow& row = GetParam();
        std::vector<Byte> out = fOriginal;
        const auto first = out.begin() + static_cast<std::ptrdiff_t>(at);
        if (row.Overwrite) {
            std::fill_n(first, row.Length, value);
        } else {
            out.insert(first, row.Length, value);
        }
        return out;
    }

    std::vector<Byte> fOriginal;
    std::vector<Byte> fDamaged;
    std::vector<Byte> fZerosInstead; // FF rows: the same damage made of zeros
};

// The first detection names a run of sectors; where it would take bytes of intact intervals
// the cut narrows to the sectors between them, and a run that takes none is cut whole. Either
// way the repaired picture keeps at least the bands of the damaged file as it stands.
TEST_P(RestartCuts, TakeNoIntactIntervalAndShowNoFewerBands) {
    TPixmend engine;
    Integer offset = 0;
    ASSERT_EQ(engine.ScanJPEG(fDamaged, TPoint{0, 0}, offset), 0);
    TvxFixType fix = vxOthers;
    Integer start = 0;
    Integer end = 0;
    ASSERT_TRUE(engine.DetectTryFix(fDamaged, fix, start, end, TPixmend::TDetectInput::FileAsRead));
    ASSERT_EQ(fix, vxRemoveSector);
    Integer keptStart = 0;
    Integer keptEnd = 0;
    EXPECT_EQ(engine.CutTakesIntactInterval(fDamaged, start, end, keptStart, keptEnd,
                                            TPixmend::TDetectInput::FileAsRead),
              GetParam().TakesIntact);
    EXPECT_GE(keptStart, start);
    EXPECT_LE(keptEnd, end);
    EXPECT_EQ(keptStart == start && keptEnd == end, !GetParam().TakesIntact);

    const auto entries = TBulkRecoverProbe::RepairEntries(fDamaged);
    const auto cut = std::find_if(entries.begin(), entries.end(), [](const TvxPMDoListRec& e) {
        return e.ActionCode == DLRemoveSectorAuto && e.StartSector > 0;
    });
    if (keptEnd >= keptStart) {
        ASSERT_NE(cut, entries.end());
        EXPECT_EQ(cut->StartSector, keptStart);
        EXPECT_EQ(cut->NumSector, keptEnd - keptStart + 1);
    } else {
        EXPECT_EQ(cut, entries.end());
    }

    const auto original = test::DecodeJpeg(fOriginal);
    ASSERT_TRUE(original.has_value());
    const std::vector<Byte> image = test::ScannerMainImage(fDamaged);
    ASSERT_FALSE(image.empty());
    const int bands = test::GoodBands(*original, image);
    EXPECT_GE(bands, test::GoodBands(*original, fDamaged));
    // FF bytes come back as well as zeros in their place, within one band: libjpeg ends the scan
    // at an FF run that the repair leaves in the data.
    if (!fZerosInstead.empty()) {
        const std::vector<Byte> zerosImage = test::ScannerMainImage(fZerosInstead);
        ASSERT_FALSE(zerosImage.empty());
        EXPECT_GE(bands + 1, test::GoodBands(*original, zerosImage));
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, RestartCuts, ::testing::ValuesIn(RestartCutRows()),
                         [](const auto& p) { return p.param.Name; });

// ---- The guard's answer on crafted layouts ----

// The restart markers of a generated scan (ScanMarkers' runs but its EOI), and the file.
struct TGuardFile {
    std::vector<Byte> Bytes;
    std::vector<test::TMarkerRun> Markers;
};

const TGuardFile& GuardFile() {
    static const TGuardFile file = [] {
        TGuardFile f;
        f.Bytes = CameraLike();
        const auto layout = test::ReadHeaderLayout(f.Bytes);
        f.Markers = test::ScanMarkers(f.Bytes, layout.value().ScanStart);
        f.Markers.pop_back();
        return f;
    }();
    return file;
}

constexpr std::size_t SectorStart(std::size_t pos) {
    return pos / kSector * kSector;
}

constexpr Integer SectorNumber(std::size_t pos) {
    return static_cast<Integer>(pos / kSector) + 1;
}

// The first marker from a third of the scan on whose FF stands at least `from` and less than
// `to` bytes into its sector, and whose next marker lies behind that sector by `behind` bytes.
std::size_t MarkerInSector(std::size_t from, std::size_t to, std::size_t behind = 0) {
    const auto& m = GuardFile().Markers;
    for (std::size_t j = m.size() / 3; j + 3 < m.size(); ++j) {
        const std::size_t offset = m[j].Start % kSector;
        if (offset >= from && offset < to &&
            m[j + 1].Start >= SectorStart(m[j].Start) + kSector + behind) {
            return j;
        }
    }
    ADD_FAILURE() << "no such marker";
    return m.size() / 3;
}

struct TGuardCase {
    std::vector<Byte> Bytes;
    Integer StartSec = 0;
    Integer EndSec = 0;
    Integer KeptEnd = 0; // above 0: the last sector of the narrowed run
};

struct TGuardRow {
    std::string Name;
    std::function<TGuardCase()> Make;
    bool Takes = false;
};

std::ostream& operator<<(std::ostream& os, const TGuardRow& row) {
    return os << row.Name;
}

// The generated file with the sector of a marker zeroed up to that marker, changed further by
// `change` (given the marker's index), and a cut of that sector.
TGuardCase DamagedUpToAMarker(const std::function<void(std::vector<Byte>&, std::size_t)>& change) {
    const auto& m = GuardFile().Markers;
    const std::size_t j = MarkerInSector(32, 256);
    std::vector<Byte> b = GuardFile().Bytes;
    change(b, j);
    const std::size_t sector = SectorStart(m[j].Start);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(sector),
              b.begin() + static_cast<std::ptrdiff_t>(m[j].Start), Byte{0});
    return TGuardCase{b, SectorNumber(sector), SectorNumber(sector)};
}

std::vector<TGuardRow> GuardRows() {
    std::vector<TGuardRow> rows;
    // The interval from a marker inside the cut decodes cleanly to the marker behind the cut,
    // but that marker is not the next in sequence (the interval between them is gone): no
    // chain of intact intervals runs out of the cut.
    rows.push_back({"IntervalEndingOutOfSequence", [] {
                        return DamagedUpToAMarker([](std::vector<Byte>& b, std::size_t j) {
                            const auto& m = GuardFile().Markers;
                            b.erase(b.begin() + static_cast<std::ptrdiff_t>(m[j + 1].Start),
                                    b.begin() + static_cast<std::ptrdiff_t>(m[j + 2].Start));
                        });
                    }});
    // The chain out of the cut runs into another damaged interval behind the cut (a stray marker
    // inside it): a cut of the sector keeps nothing whole behind it, and is made whole.
    rows.push_back({"ChainOutReachingMoreDamage", [] {
                        return DamagedUpToAMarker([](std::vector<Byte>& b, std::size_t j) {
                            const auto& m = GuardFile().Markers;
                            b[m[j + 1].End + 4] = 0xFF;
                            b[m[j + 1].End + 5] = 0x7B;
                        });
                    }});
    // Beside it, the same chain out of the cut reaching an intact interval: taken.
    rows.push_back({"ChainOutReachingAnIntactInterval",
                    [] { return DamagedUpToAMarker([](std::vector<Byte>&, std::size_t) {}); },
                    true});
    // Intact intervals run from the sector before the damage into the damaged sector: a cut of
    // both takes them.
    rows.push_back({"ChainIntoTheCut",
                    [] {
                        const auto& m = GuardFile().Markers;
                        const std::size_t d = MarkerInSector(32, 256, 16);
                        std::vector<Byte> b = GuardFile().Bytes;
                        const std::size_t sector = SectorStart(m[d].Start);
                        std::fill(b.begin() + static_cast<std::ptrdiff_t>(m[d].End + 16),
                                  b.begin() + static_cast<std::ptrdiff_t>(sector + kSector),
                                  Byte{0});
                        return TGuardCase{b, SectorNumber(sector) - 1, SectorNumber(sector)};
                    },
                    true});
    // Zeros inserted in an interval move the next marker's FF to the last byte of a sector: the
    // narrowed run ends with that sector, since a cut that ends on the FF takes nothing of the
    // marker's interval.
    rows.push_back(
        {"ChainOutFromAMarkerWhoseFFEndsASector",
         [] {
             const auto& m = GuardFile().Markers;
             const std::size_t j = m.size() / 3;
             const std::size_t at = m[j - 1].End + 8;
             std::size_t count = 600;
             count += (kSector - 1 + 2 * kSector - (m[j].Start + count) % kSector) % kSector;
             std::vector<Byte> b = GuardFile().Bytes;
             b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), count, Byte{0});
             const std::size_t ff = m[j].Start + count;
             return TGuardCase{b, SectorNumber(at), SectorNumber(ff + 1), SectorNumber(ff)};
         },
         true});
    return rows;
}

class GuardOnCraftedLayouts : public ::testing::TestWithParam<TGuardRow> {};

TEST_P(GuardOnCraftedLayouts, TakesOnlyIntactChains) {
    const TGuardCase c = GetParam().Make();
    TPixmend engine;
    Integer offset = 0;
    ASSERT_EQ(engine.ScanJPEG(c.Bytes, TPoint{0, 0}, offset), 0);
    Integer keptStart = 0;
    Integer keptEnd = 0;
    EXPECT_EQ(engine.CutTakesIntactInterval(c.Bytes, c.StartSec, c.EndSec, keptStart, keptEnd),
              GetParam().Takes);
    if (c.KeptEnd > 0) {
        EXPECT_EQ(keptEnd, c.KeptEnd);
    }
}

INSTANTIATE_TEST_SUITE_P(Guard, GuardOnCraftedLayouts, ::testing::ValuesIn(GuardRows()),
                         [](const auto& p) { return p.param.Name; });

// ---- The walk of the scan's restart markers ----

struct TWalkRow {
    std::string Name;
    std::vector<Byte> Data;
    std::vector<Int64> Markers; // the FF before each restart code the walk meets
};

std::ostream& operator<<(std::ostream& os, const TWalkRow& row) {
    return os << row.Name;
}

class RestartMarkerWalk : public ::testing::TestWithParam<TWalkRow> {};

// The walk from the first byte: each marker at the last FF before its code, none behind the
// first end marker; the count agrees.
TEST_P(RestartMarkerWalk, FindsEachMarkerUpToTheEndMarker) {
    const TWalkRow& row = GetParam();
    std::vector<Int64> found;
    for (Int64 p = NextRestartMarker(row.Data, 0); p >= 0; p = NextRestartMarker(row.Data, p + 2)) {
        found.push_back(p);
    }
    EXPECT_EQ(found, row.Markers);
    EXPECT_EQ(CountRestartMarkers(row.Data, 0), static_cast<Int64>(row.Markers.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Walks, RestartMarkerWalk,
    ::testing::Values(TWalkRow{"StopsAtTheEndMarker",
                               {0x12, 0xFF, 0xD0, 0x34, 0xFF, 0xD9, 0xFF, 0xD1, 0xFF, 0xD2},
                               {1}},
                      TWalkRow{"FillBeforeAMarker", {0x12, 0xFF, 0xFF, 0xFF, 0xD3, 0x34}, {3}},
                      TWalkRow{"StuffingAndOtherMarkersAreNone",
                               {0xFF, 0x00, 0xFF, 0xC4, 0xFF, 0xD5, 0xFF},
                               {4}}),
    [](const auto& p) { return p.param.Name; });

// An interval's bytes read as libjpeg reads them only with stuffing and the fill before the
// closing marker (at the data's end here).
TEST(IntervalBytes, HoldNoFFButStuffingAndFill) {
    const std::vector<Byte> fill = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF};
    const std::vector<Byte> run = {0x12, 0xFF, 0xFF, 0x7B, 0x34, 0xFF};
    const std::vector<Byte> stray = {0x12, 0xFF, 0xDD, 0x34};
    EXPECT_TRUE(OnlyStuffingAndFill(fill, 0, 6));
    EXPECT_FALSE(OnlyStuffingAndFill(run, 0, 6));
    EXPECT_FALSE(OnlyStuffingAndFill(stray, 0, 4));
}

} // namespace
} // namespace pixmend
