// The single-bit repair-point search around an MCU, its candidates' preview and confirmation,
// and the pixel-shift estimate of an MCU row band.
#include "jpeg/Pixmend.h"
#include "jpeg/ResultCodes.h"
#include "jpeg/tests/support/DetectSupport.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <set>

namespace pixmend {
namespace {

using TCandidates = std::vector<std::pair<Integer, Byte>>;

// One call of ListOneBitChanges and the exact list it must return. Expected is compared as a
// vector, so the order of its pairs counts as much as their content.
struct TListCase {
    const char* Name;
    std::vector<Byte> Bytes;
    // Both ends are inclusive: the restart-marker case with 0 and 1 expects changes at offset 1 as
    // well.
    Int64 First, Last;
    // IsModeAnd true lists the clear bits of a byte as masks with one bit set; false lists its set
    // bits as masks with one bit clear.
    bool DRIExist, IsModeAnd;
    TCandidates Expected;
};

// GoogleTest picks this overload up by argument-dependent lookup, so a failing case prints its
// name rather than a dump of the struct.
void PrintTo(const TListCase& c, std::ostream* os) {
    *os << c.Name;
}

class ListOneBitChanges : public testing::TestWithParam<TListCase> {};

TEST_P(ListOneBitChanges, GivesTheChangesInPositionAndBitOrder) {
    const TListCase& c = GetParam();
    TCandidates got;
    for (const TvxRepairPointInfo& r :
         TPixmendProbe::ListOneBitChanges(c.Bytes, c.First, c.Last, c.DRIExist, c.IsModeAnd)) {
        got.emplace_back(r.Offset, r.Value);
        // Listing does no scoring, so both counters must still be 0 here; DeduceRepairPoints fills
        // them in later.
        EXPECT_EQ(r.NumPixelChanges, 0);
        EXPECT_EQ(r.AggPixelChanges, 0);
    }
    EXPECT_EQ(got, c.Expected);
}

// Values run from the lowest bit up. 0x12 is 0001 0010, so set mode gives 01, 04, 08, 20, 40 and
// 80, while 0xD3 is 1101 0011, so clear mode gives FE, FD, EF, BF and 7F. Setting the top bit of
// 0x7F makes FF: before 0x12 that would form a marker and is dropped, before 0x00 it is stuffed
// data and stays, and with no byte behind it there is nothing to form a marker with.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListOneBitChanges,
    testing::Values(
        TListCase{"SetBitThatMakesAMarkerIsLeftOut", {0x7F, 0x12}, 0, 0, false, true, {}},
        TListCase{"SetBitBeforeAStuffedZeroIsListed", {0x7F, 0x00}, 0, 0, false, true, {{0, 0x80}}},
        TListCase{"SetModeListsEachClearBit",
                  {0x12, 0x34},
                  0,
                  0,
                  false,
                  true,
                  {{0, 0x01}, {0, 0x04}, {0, 0x08}, {0, 0x20}, {0, 0x40}, {0, 0x80}}},
        TListCase{"ClearModeListsEachSetBit", {0x81}, 0, 0, false, false, {{0, 0xFE}, {0, 0x7F}}},
        TListCase{"StuffedZeroIsNeverChanged", {0xFF, 0x00}, 1, 1, false, true, {}},
        TListCase{"RestartMarkerIsKeptWithAnInterval", {0xFF, 0xD3}, 0, 1, true, false, {}},
        TListCase{"RestartMarkerIsChangedWithoutAnInterval",
                  {0xFF, 0xD3},
                  0,
                  1,
                  false,
                  false,
                  {{0, 0xFE},
                   {0, 0xFD},
                   {0, 0xFB},
                   {0, 0xF7},
                   {0, 0xEF},
                   {0, 0xDF},
                   {0, 0xBF},
                   {0, 0x7F},
                   {1, 0xFE},
                   {1, 0xFD},
                   {1, 0xEF},
                   {1, 0xBF},
                   {1, 0x7F}}},
        TListCase{"LastByteWithNoFollowerKeepsItsCandidates",
                  {0x12, 0x7F},
                  1,
                  1,
                  false,
                  true,
                  {{1, 0x80}}}),
    [](const testing::TestParamInfo<TListCase>& p) { return std::string(p.param.Name); });

// A clean picture with one set bit of its scan data cleared so that the whole-scan decoding fails.
struct TFlippedFile {
    std::vector<Byte> Clean;
    std::vector<Byte> Damaged;
    Integer Offset = 0;
    // A mask such as 0x40, not a bit index. It equals the Value of the set-mode candidate that
    // restores the byte, which is how FixIndex recognises it.
    Byte Bit = 0;
    Integer TotalMCUs = 0;
};

// Finds the damage by trial: from a third into the scan it clears one set bit at a time, highest
// first, and rescans the whole file until a change leaves no decoded block. Gives nullopt when the
// clean file does not scan or no such bit turns up.
std::optional<TFlippedFile> MakeFlippedFile() {
    TFlippedFile f;
    f.Clean = test::EncodeJpeg(test::TEncodeOptions{.Width = 128, .Height = 64});
    TPixmend clean;
    Integer offset = 0;
    if (clean.ScanJPEG(f.Clean, kWholeScan, offset) != rcOK) {
        return std::nullopt;
    }
    f.TotalMCUs = clean.NumBlock() / clean.BlockPerMCU();
    const Int64 start = test::ScanStart(f.Clean);
    const Int64 end = test::FindMarker(f.Clean, 0xD9, start);
    for (Int64 q = start + (end - start) / 3; q + 1 < end; ++q) {
        const Byte b = f.Clean[static_cast<std::size_t>(q)];
        // An FF and the byte behind it belong to stuffing or a marker, so both are passed over.
        // Clearing a bit in another byte can never produce an FF, so the damage leaves the marker
        // structure as it was.
        if (b == 0xFF || f.Clean[static_cast<std::size_t>(q - 1)] == 0xFF) {
            continue;
        }
        for (Cardinal m = 0x80; m != 0; m >>= 1) {
            // Only a set bit can be cleared, so the way back is always to set one; that is why the
            // searches below pass true for the mode.
            if ((b & m) == 0) {
                continue;
            }
            std::vector<Byte> damaged = f.Clean;
            damaged[static_cast<std::size_t>(q)] = static_cast<Byte>(b & ~m);
            TPixmend probe;
            // A failing scan alone is not enough. With no block decoded the damaged file counts as
            // 0 MCUs, the fixed baseline the expected scores are worked out from.
            if (probe.ScanJPEG(damaged, kWholeScan, offset) != rcOK && probe.NumBlock() == 0) {
                f.Damaged = std::move(damaged);
                f.Offset = static_cast<Integer>(q);
                f.Bit = static_cast<Byte>(m);
                return f;
            }
        }
    }
    return std::nullopt;
}

// Uses a fresh engine each time, so no earlier scan can affect the answer. The result code is not
// looked at, and the offset stays 0 if the scan writes none.
Integer DataOffsetAt(std::span<const Byte> file, TPoint target) {
    TPixmend e;
    Integer offset = 0;
    e.ScanJPEG(file, target, offset);
    return offset;
}

// The search window of the MCU at target: Prev, Curr and Next data offsets and the byte range.
struct TWindow {
    std::array<Integer, 3> Offsets{};
    Int64 Lo = 0, Hi = 0;
};

// Works out separately the window the engine should search, where w is the MCU width in pixels.
// With offsets 100, 120 and 140, Lo is 120 - 23 / 4 = 115 and Hi is 140 - 20 / 4 = 135.
TWindow WindowAt(std::span<const Byte> file, TPoint target, Integer w) {
    TWindow win;
    win.Offsets = {DataOffsetAt(file, {target.X - w, target.Y}), DataOffsetAt(file, target),
                   DataOffsetAt(file, {target.X + w, target.Y})};
    // The names are references into win.Offsets, so correcting next below also corrects the stored
    // array that is compared with the engine's window.
    auto& [prev, curr, next] = win.Offsets;
    const auto size = static_cast<Integer>(file.size());
    // When the next offset does not lie behind the current one there is no range to search, so ten
    // bytes stand in, cut at the file's end: curr 120 in a file of 125 bytes gives 125.
    if (next <= curr) {
        next = std::min(curr + 10, size);
    }
    next = std::min(next, size);
    // The quarter in front of curr is rounded up, while the quarter taken off before next is
    // rounded down, so a short MCU keeps the wider range on both sides.
    win.Lo = curr - (curr - prev + 3) / 4;
    win.Hi = next - (next - curr) / 4;
    return win;
}

class RepairPointSearch : public testing::Test {
protected:
    // Makes the damaged file, then takes the first MCU whose window, measured on the damaged file,
    // holds the changed byte. A fatal failure here keeps GoogleTest from running the test body, so
    // the tests can rely on fTarget and fWindow.
    void SetUp() override {
        std::optional<TFlippedFile> f = MakeFlippedFile();
        ASSERT_TRUE(f.has_value());
        fFile = std::move(*f);
        TPixmend geometry;
        ASSERT_TRUE(geometry.LocateImageHeight(fFile.Clean));
        fW = geometry.WidthPerMCU();
        // The first and the last MCU are left out, so an MCU comes before and after each target in
        // scan order.
        for (Integer k = 1; k + 1 < fFile.TotalMCUs; ++k) {
            const TPoint target = geometry.MCUIndexToPixel(k);
            const TWindow win = WindowAt(fFile.Damaged, target, fW);
            if (win.Lo <= fFile.Offset && fFile.Offset <= win.Hi) {
                fTarget = target;
                fWindow = win;
                return;
            }
        }
        FAIL() << "no MCU's window holds the changed byte";
    }

    // Index of the candidate that puts the cleared bit back, or -1.
    Integer FixIndex(const TPixmend& e) const {
        for (Integer i = 0; i < e.GetRepairPointAvail(); ++i) {
            const TvxRepairPointInfo r = e.GetRepairPoint(i);
            if (r.Offset == fFile.Offset && r.Value == fFile.Bit) {
                return i;
            }
        }
        return -1;
    }

    TFlippedFile fFile;
    Integer fW = 0;
    TPoint fTarget{};
    TWindow fWindow;
};

// The damaged file decodes no MCU, so DeltaPixels of the whole picture scores the candidates
// whose change lets the whole scan decode at 0: the one that restores the bit is among them.
TEST_F(RepairPointSearch, ScoredSearchFindsTheClearedBitAndRepairsWithIt) {
    TPixmend e;
    std::vector<Integer> reports;
    const TvxCallback1 progress = [&reports](Integer value, Integer& stop) {
        reports.push_back(value);
        stop = 0;
    };
    // Counted along the MCU sequence, as MCUs times MCU width; it is not the picture's area.
    const Integer wholePicture = fFile.TotalMCUs * fW;
    e.DeduceRepairPoints(fFile.Damaged, fTarget, false, false, wholePicture, true, progress);

    EXPECT_EQ(TPixmendProbe::RepairWindow(e), fWindow.Offsets);
    ASSERT_GT(e.GetRepairPointAvail(), 0);
    std::set<std::pair<Integer, Byte>> listed;
    Integer previousScore = 0;
    for (Integer i = 0; i < e.GetRepairPointAvail(); ++i) {
        const TvxRepairPointInfo r = e.GetRepairPoint(i);
        EXPECT_GE(r.Offset, fWindow.Lo);
        EXPECT_LE(r.Offset, fWindow.Hi);
        // The score is the distance from the wanted shift. If the whole picture were 1000, a
        // candidate with -1000 would score 0 and one that changes nothing would score 1000.
        EXPECT_EQ(r.AggPixelChanges, std::abs(r.NumPixelChanges + wholePicture));
        EXPECT_GE(r.AggPixelChanges, previousScore) << "sorted best first";
        previousScore = r.AggPixelChanges;
        listed.insert({r.Offset, r.Value});
    }
    // The unscored list over the same window shows that scoring drops nothing. As listed is a set,
    // a candidate given twice would make the sizes differ too.
    const std::vector<TvxRepairPointInfo> all =
        TPixmendProbe::ListOneBitChanges(fFile.Damaged, fWindow.Lo, fWindow.Hi, e.DRIExist(), true);
    EXPECT_EQ(listed.size(), all.size());

    const Integer fix = FixIndex(e);
    ASSERT_GE(fix, 0);
    // Negative means pixels gained: the damaged file counts 0 and the repaired one the whole
    // picture, so the difference is 0 - wholePicture.
    EXPECT_EQ(e.GetRepairPoint(fix).NumPixelChanges, -wholePicture);
    EXPECT_EQ(e.GetRepairPoint(fix).AggPixelChanges, 0);
    // The best entry must score 0 as well, but it need not be the fix, since other candidates may
    // tie with it.
    EXPECT_EQ(e.GetRepairPoint(0).AggPixelChanges, 0);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

    const TMemoryStreamPtr preview = e.GetRepairImage(fFile.Damaged, fix);
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(std::ranges::equal(preview->Bytes(), fFile.Clean));

    // The return value is false here although the change is taken, and also for an index outside
    // the list, so DoListNum is what shows whether an entry was added.
    EXPECT_FALSE(e.ConfirmRepairPoint(fix));
    ASSERT_EQ(e.DoListNum, 1);
    EXPECT_EQ(e.DoList[0].ActionCode, DLModifyOneBit);
    EXPECT_EQ(e.DoList[0].MBOffset, fFile.Offset);
    EXPECT_EQ(e.DoList[0].MBValue, fFile.Bit);
    Integer offset = 0;
    e.ScanJPEG(fFile.Damaged, kWholeScan, offset);
    // The preview goes by the candidate's index, this by the confirmed DoList entry; both ways
    // must give the clean file byte for byte.
    const TMemoryStreamPtr compiled = e.CompileImage(fFile.Damaged);
    ASSERT_NE(compiled, nullptr);
    EXPECT_TRUE(std::ranges::equal(compiled->Bytes(), fFile.Clean));
}

// A fresh engine knows no geometry before the search parses the file: the unchanged file's MCU
// count must still come from its whole scan, so a change that stops the decoding at once loses
// the whole picture.
TEST_F(RepairPointSearch, FreshEngineScoresAgainstTheWholeScan) {
    TPixmend e;
    // Searches the clean file, so here a change can only lose pixels and the counts turn positive.
    e.DeduceRepairPoints(fFile.Clean, fTarget, false, false, 0, true, {});
    ASSERT_GT(e.GetRepairPointAvail(), 0);
    Integer largest = 0;
    for (Integer i = 0; i < e.GetRepairPointAvail(); ++i) {
        EXPECT_LE(e.GetRepairPoint(i).NumPixelChanges, fFile.TotalMCUs * fW);
        largest = std::max(largest, e.GetRepairPoint(i).NumPixelChanges);
    }
    // The loop sets the upper bound; this demands that some candidate reaches it, which a baseline
    // smaller than the whole scan would not allow.
    EXPECT_EQ(largest, fFile.TotalMCUs * fW);
}

TEST_F(RepairPointSearch, TryNextMovesLeftOnTheSameFileAndStartsAfreshOnAnother) {
    TPixmend e;
    e.DeduceRepairPoints(fFile.Damaged, fTarget, false, true, 0, true, {});
    const auto first = TPixmendProbe::RepairWindow(e);

    // With the try-next flag set and the same file, the point passed in is ignored: {0, 0} must
    // not replace the remembered target.
    e.DeduceRepairPoints(fFile.Damaged, {0, 0}, true, true, 0, true, {});
    EXPECT_EQ(TPixmendProbe::RepairTryNextCount(e), 1);
    EXPECT_EQ(TPixmendProbe::RepairLastPoint(e), fTarget);
    // The window slides one MCU to the left: the old Prev becomes Curr, the old Curr becomes Next,
    // and only the new Prev, two MCUs left of the target, has to be looked up.
    const std::array<Integer, 3> moved{DataOffsetAt(fFile.Damaged, {fTarget.X - 2 * fW, fTarget.Y}),
                                       first[0], first[1]};
    EXPECT_EQ(TPixmendProbe::RepairWindow(e), moved);

    // One byte added at the end is enough to make it another file, though the scan data in front
    // is the same.
    std::vector<Byte> longer = fFile.Damaged;
    longer.push_back(0x00);
    const TPoint other{fTarget.X + fW, fTarget.Y};
    // The try-next flag is still set, yet the count returns to 0 and the given point is used.
    e.DeduceRepairPoints(longer, other, true, true, 0, true, {});
    EXPECT_EQ(TPixmendProbe::RepairTryNextCount(e), 0);
    EXPECT_EQ(TPixmendProbe::RepairLastPoint(e), other);
}

TEST_F(RepairPointSearch, StopRequests) {
    const std::vector<TvxRepairPointInfo> listed =
        TPixmendProbe::ListOneBitChanges(fFile.Damaged, fWindow.Lo, fWindow.Hi, false, true);
    // The second half needs one scored and at least one unscored candidate, so a single entry
    // would prove nothing.
    ASSERT_GT(listed.size(), 1u);

    // Stopped at 0: the list stays unscored, in listing order.
    TPixmend atStart;
    atStart.DeduceRepairPoints(fFile.Damaged, fTarget, false, false, 0, true,
                               [](Integer, Integer& stop) { stop = 1; });
    ASSERT_EQ(static_cast<std::size_t>(atStart.GetRepairPointAvail()), listed.size());
    for (Integer i = 0; i < atStart.GetRepairPointAvail(); ++i) {
        EXPECT_EQ(atStart.GetRepairPoint(i).Offset, listed[static_cast<std::size_t>(i)].Offset);
        EXPECT_EQ(atStart.GetRepairPoint(i).AggPixelChanges, 0);
    }

    // Stopped at the first scoring report: the rest keep 0, the list is sorted, 100 comes last.
    TPixmend during;
    std::vector<Integer> reports;
    // The wanted shift of 1000000 is far larger than this picture, so whichever candidate is
    // scored gets a value above 0 and stands apart from those left at 0.
    during.DeduceRepairPoints(fFile.Damaged, fTarget, false, false, 1000000, true,
                              [&reports](Integer value, Integer& stop) {
                                  reports.push_back(value);
                                  // Lets the opening 0 pass and stops at the first value between
                                  // the ends, so exactly three reports arrive: 0, that value and
                                  // the closing 100.
                                  stop = value > 0 && value < 100 ? 1 : 0;
                              });
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), 100);
    ASSERT_EQ(static_cast<std::size_t>(during.GetRepairPointAvail()), listed.size());
    // Sorting is ascending, so the unscored zeros come first and the scored candidate ends up
    // last.
    EXPECT_EQ(during.GetRepairPoint(0).AggPixelChanges, 0);
    EXPECT_GT(during.GetRepairPoint(during.GetRepairPointAvail() - 1).AggPixelChanges, 0);
}

TEST(RepairPointSearchFailures, ListNothing) {
    const std::vector<Byte> file = test::EncodeJpeg(test::TEncodeOptions{});
    const std::vector<Byte> noFrame =
        test::TJpegBuilder().SOI().StandardDHT().SOS().Raw({0x12, 0x34}).EOI().Bytes();
    for (const auto& [name, bytes] :
         {std::pair{"NoFrameHeader", noFrame}, std::pair{"Empty", std::vector<Byte>{}}}) {
        TPixmend e;
        Integer offset = 0;
        // Scanning a good file first leaves the engine with valid geometry, so an empty list shows
        // that the search goes by the bytes it is given and not by the earlier scan.
        e.ScanJPEG(file, kWholeScan, offset);
        e.DeduceRepairPoints(bytes, {8, 8}, false, false, 0, true, {});
        EXPECT_EQ(e.GetRepairPointAvail(), 0) << name;
    }
}

TEST(RepairPointAccess, IndexesOutsideTheListAndChangesOutsideTheFile) {
    const std::vector<Byte> file{0x10, 0x20, 0x30};
    TPixmend e;
    // Written straight into the engine, with no search. Offset 3 is the first one past this 3-byte
    // file. Set and clear masks share one list and no mode is passed, so the mask has to tell them
    // apart: 0x30 with 0x01 gives 0x31, and 0x10 with 0xEF gives 0x00.
    TPixmendProbe::RepairPoints(e) = {{3, 0x01, 0, 0}, {2, 0x01, 0, 0}, {0, 0xEF, 0, 0}};
    EXPECT_EQ(e.GetRepairPointAvail(), 3);
    // An offset of -1 marks the answer for an index outside the list, on either side.
    EXPECT_EQ(e.GetRepairPoint(3).Offset, -1);
    EXPECT_EQ(e.GetRepairPoint(-1).Offset, -1);
    EXPECT_EQ(e.GetRepairImage(file, 3), nullptr);
    EXPECT_EQ(e.GetRepairImage(file, 0), nullptr) << "an offset at the file length";
    const TMemoryStreamPtr set = e.GetRepairImage(file, 1);
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(std::ranges::equal(set->Bytes(), std::vector<Byte>{0x10, 0x20, 0x31}));
    const TMemoryStreamPtr cleared = e.GetRepairImage(file, 2);
    ASSERT_NE(cleared, nullptr);
    EXPECT_TRUE(std::ranges::equal(cleared->Bytes(), std::vector<Byte>{0x00, 0x20, 0x30}));
    EXPECT_FALSE(e.ConfirmRepairPoint(3));
    EXPECT_EQ(e.DoListNum, 0);
}

// A grey picture of four 16-line MCU rows whose third row changes between dark and bright at
// the boundaries of the given MCU columns; the band at line 16 holds rows two and three.
std::vector<Byte> SteppedPicture(int width, const std::vector<int>& edgeColumns) {
    const int height = 64;
    std::vector<Byte> rgb(static_cast<std::size_t>(width * height * 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Byte v = 60;
            if (y >= 32 && y < 48) {
                // The number of edges at or left of x decides the shade, even for dark and odd for
                // bright. With columns 1 and 2, x from 0 to 15 is 30, 16 to 31 is 90, and from 32
                // on it is 30 again.
                const auto crossed = std::count_if(edgeColumns.begin(), edgeColumns.end(),
                                                   [x](int c) { return x >= 16 * c; });
                v = crossed % 2 == 0 ? Byte{30} : Byte{90};
            }
            std::fill_n(rgb.begin() + (y * width + x) * 3, 3, v);
        }
    }
    return test::EncodeRgb(rgb,
                           test::TEncodeOptions{.Width = width, .Height = height, .Quality = 95});
}

struct TShiftCase {
    const char* Name;
    int Width; // 16-pixel MCUs: width / 16 MCUs a line
    std::vector<int> EdgeColumns;
    // The shift in pixels: minus 16 times the column of the edge found, or 0 when none is found.
    Integer Expected;
};

void PrintTo(const TShiftCase& c, std::ostream* os) {
    *os << c.Name;
}

class DeducePixelShift : public testing::TestWithParam<TShiftCase> {};

TEST_P(DeducePixelShift, ReadsTheFirstEdgeFromTheRight) {
    const TShiftCase& c = GetParam();
    const std::vector<Byte> file = SteppedPicture(c.Width, c.EdgeColumns);
    TPixmend e;
    Integer offset = 0;
    ASSERT_EQ(e.ScanJPEG(file, kWholeScan, offset), rcOK);
    EXPECT_EQ(e.DeducePixelShift(file, 16), c.Expected);
    EXPECT_EQ(e.DeducePixelShift(file, 20), c.Expected) << "a line inside the MCU row";
}

// How many columns are tested grows with the width: 192 pixels are 12 MCUs and an edge at column 1
// goes unseen, 640 are 40 and column 2 is still found but 3 is not, and 2560 are 160 and column 6
// is reached, giving -96.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeducePixelShift,
    testing::Values(TShiftCase{"EdgeAtColumnOne", 640, {1}, -16},
                    TShiftCase{"HighestColumnIsTestedFirst", 640, {1, 2}, -32},
                    TShiftCase{"ColumnsBeyondTheRangeAreNotTested", 640, {3}, 0},
                    TShiftCase{"FewColumnsTestOnlyColumnZero", 192, {1}, 0},
                    TShiftCase{"ManyColumnsReachColumnSix", 2560, {6}, -96},
                    TShiftCase{"NoEdge", 640, {}, 0}),
    [](const testing::TestParamInfo<TShiftCase>& p) { return std::string(p.param.Name); });

TEST(DeducePixelShiftFailures, GiveZero) {
    const std::vector<Byte> file = SteppedPicture(640, {1});
    TPixmend parsed;
    Integer offset = 0;
    ASSERT_EQ(parsed.ScanJPEG(file, kWholeScan, offset), rcOK);
    EXPECT_EQ(parsed.DeducePixelShift(file, 48), 0) << "a band that leaves the picture";
    EXPECT_EQ(parsed.DeducePixelShift(file, -16), 0) << "a band above the picture";
    EXPECT_EQ(parsed.DeducePixelShift(std::vector<Byte>(100, 0x55), 16), 0) << "no picture";
    // The file is the valid one from above; only the missing scan makes this engine answer 0.
    const TPixmend fresh;
    EXPECT_EQ(fresh.DeducePixelShift(file, 16), 0) << "no geometry";
}

} // namespace
} // namespace pixmend
