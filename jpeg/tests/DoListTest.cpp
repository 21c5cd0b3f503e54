// Engine defaults, the per-file reset and the do-list operations.
#include "jpeg/Pixmend.h"
#include "jpeg/tests/support/PixmendProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pixmend {
namespace {

// The expected values are the baseline for the reset test below: a field that Init restores is
// compared there with the same value as here.
TEST(Engine, NewEngineShowsEveryDefault) {
    TPixmend p;
    // The list has 100 slots from the start while DoListNum counts the entries in force, so size()
    // says nothing about how much work is queued.
    EXPECT_EQ(p.DoList.size(), 100u);
    EXPECT_EQ(p.DoListNum, 0);
    EXPECT_FALSE(p.ExifRemoved());
    EXPECT_TRUE(p.RemoveTrailingGarbage());
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), -1);
    EXPECT_EQ(p.NumThumbnail(), 0);
    EXPECT_EQ(p.NumBlock(), 0);
    EXPECT_FALSE(p.AppendEOI());
    EXPECT_EQ(p.ImageHeightOffset(), 0);
    EXPECT_EQ(p.ImageWidthOriginal(), 0);
    EXPECT_EQ(p.BlockPerMCU(), 0);
    EXPECT_EQ(p.WidthPerMCU(), 0);
    EXPECT_FALSE(p.DRIExist());
    EXPECT_EQ(p.DRIValue(), 0);
    EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0);
    EXPECT_EQ(TPixmendProbe::SOF(p)[0], 0);
    EXPECT_EQ(TPixmendProbe::DRI(p)[0], 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TPixmendProbe::DQT(p)[static_cast<std::size_t>(i)][0], 0);
        // A Huffman slot is marked empty by 0xFF in its first byte, whereas the SOI, SOF, DRI and
        // DQT slots use 0.
        EXPECT_EQ(TPixmendProbe::DHT(p)[static_cast<std::size_t>(i)][0], 0xFF);
    }
    EXPECT_EQ(TPixmendProbe::DataOffset(p), -1);
    EXPECT_EQ(TPixmendProbe::DataLength(p), 0);
    EXPECT_EQ(TPixmendProbe::Bitmap(p), nullptr);
    EXPECT_EQ(p.BorderThresdhold(), 40);
    EXPECT_EQ(p.AdjustBorderThresdhold(), 40);
    EXPECT_EQ(p.CorruptDataThresdhold(), 2);
    EXPECT_FALSE(p.SkipCheckDHT());
    EXPECT_FALSE(p.SkipCheckDQT());
    EXPECT_FALSE(p.RepairAllDQT());
    EXPECT_EQ(p.DQT0() + p.DQT1() + p.DQT2() + p.DQT3(), 0);
    EXPECT_EQ(p.DQTMax(), 233);
    EXPECT_EQ(p.PadByte(), 0);
    EXPECT_TRUE(TPixmendProbe::RepairPoints(p).empty());
    EXPECT_EQ(TPixmendProbe::RepairLastBufferSize(p), 0);
}

TEST(Engine, InitResetsExactlyTheListedGroups) {
    TPixmend p;
    // 120 entries outgrow the 100 initial slots, so the size check after Init proves that the list
    // shrinks back and not merely that the count is cleared.
    for (int i = 0; i < 120; ++i) {
        p.AddDoList(i + 1, 1, true);
    }
    // The probe hands out references, so these assignments write straight into the engine's state.
    // Each value differs from its default, otherwise a reset that skipped the field would go
    // unnoticed.
    TPixmendProbe::ExifRemoved(p) = true;
    TPixmendProbe::InitBytesToSkip(p) = 512;
    TPixmendProbe::SOI(p) = {0xFF, 0xD8};
    TPixmendProbe::SOF(p)[0] = 0xFF;
    TPixmendProbe::DRI(p)[0] = 0xFF;
    TPixmendProbe::DQT(p)[2][0] = 0xFF;
    // For this slot 0x00 is the value in use, as 0xFF is its empty mark; writing 0xFF here would
    // let the test pass without a reset.
    TPixmendProbe::DHT(p)[1][0] = 0x00;
    TPixmendProbe::COM(p) = {0xFF, 0xFE, 0x01, 0xDF};
    TPixmendProbe::DataOffset(p) = 1056;
    TPixmendProbe::DataLength(p) = 77;
    TPixmendProbe::Bitmap(p) = std::make_unique<TvxBitmap>();
    TPixmendProbe::Thumbnails(p).resize(2);
    TPixmendProbe::NumThumbnail(p) = 2;
    // Fields the reset leaves alone.
    TPixmendProbe::DRIExistField(p) = true;
    TPixmendProbe::DRIValueField(p) = 9;
    TPixmendProbe::BlockCount(p) = 42;
    TPixmendProbe::MCUPerLine(p) = 7;
    // The reference is taken before Init and read again after it, so the checks below rely on Init
    // refilling the tables in place.
    TJpegInitTable& tables = TPixmendProbe::Tables(p);
    tables.LumaDiffLen = 3;
    tables.ChromaLen = 0;
    tables.Luma[0].ValCmp = 0x1234;
    tables.QuantizationTable[3][17] = 99;
    // Options set by the caller must outlive the reset. Both values are the opposite of or
    // different from the defaults, true and 2, so a reset to defaults would show.
    p.SetRemoveTrailingGarbage(false);
    p.SetCorruptDataThresdhold(5);

    p.Init();

    EXPECT_EQ(p.DoList.size(), 100u);
    EXPECT_EQ(p.DoListNum, 0);
    EXPECT_FALSE(p.ExifRemoved());
    EXPECT_EQ(TPixmendProbe::InitBytesToSkip(p), -1);
    EXPECT_EQ(TPixmendProbe::SOI(p)[0], 0);
    EXPECT_EQ(TPixmendProbe::SOI(p)[1], 0xD8) << "only the first byte marks the slot empty";
    EXPECT_EQ(TPixmendProbe::SOF(p)[0], 0);
    EXPECT_EQ(TPixmendProbe::DRI(p)[0], 0);
    EXPECT_EQ(TPixmendProbe::DQT(p)[2][0], 0);
    EXPECT_EQ(TPixmendProbe::DHT(p)[1][0], 0xFF);
    EXPECT_EQ(TPixmendProbe::COM(p)[3], 0xDF) << "the comment slot is not touched";
    EXPECT_EQ(TPixmendProbe::DataOffset(p), -1);
    EXPECT_EQ(TPixmendProbe::DataLength(p), 0);
    EXPECT_EQ(TPixmendProbe::Bitmap(p), nullptr);
    EXPECT_EQ(p.NumThumbnail(), 0);
    EXPECT_TRUE(TPixmendProbe::Thumbnails(p).empty());
    // The code tables return to the standard tables and the quantisation tables to all ones.
    EXPECT_EQ(tables.LumaDiffLen, 12);
    EXPECT_EQ(tables.ChromaDiffLen, 12);
    EXPECT_EQ(tables.LumaLen, 162);
    EXPECT_EQ(tables.ChromaLen, 162);
    // In the standard luminance AC table the end-of-block code is the four bits 1010; aligned to
    // the left of a 16-bit word that is 0xA000.
    EXPECT_EQ(tables.Luma[0].ValCmp, 0xA000);
    for (const auto& q : tables.QuantizationTable) {
        EXPECT_TRUE(std::all_of(q.begin(), q.end(), [](Word v) { return v == 1; }));
    }

    // The DRI slot was marked empty above, yet the flag and the interval keep their old values.
    // After Init alone they therefore say nothing about the next file.
    EXPECT_TRUE(p.DRIExist());
    EXPECT_EQ(p.DRIValue(), 9);
    EXPECT_EQ(p.NumBlock(), 42);
    EXPECT_EQ(TPixmendProbe::MCUPerLine(p), 7);
    EXPECT_FALSE(p.RemoveTrailingGarbage());
    EXPECT_EQ(p.CorruptDataThresdhold(), 5);
}

// One scenario: steps changes a new engine, then check reads it through a const reference and so
// cannot alter what it judges.
struct TDoListCase {
    const char* name;
    std::function<void(TPixmend&)> steps;
    std::function<void(const TPixmend&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TDoListCase. Failures then show the case name instead of a byte dump.
void PrintTo(const TDoListCase& c, std::ostream* os) {
    *os << c.name;
}

class DoListCases : public ::testing::TestWithParam<TDoListCase> {};

TEST_P(DoListCases, Holds) {
    TPixmend p;
    GetParam().steps(p);
    GetParam().check(p);
}

// GetCurrDoList writes through its arguments, and the by-value parameters serve as its targets.
// The default -7 tells an argument left untouched from one set to 0.
Integer CurrStart(const TPixmend& p, Integer s = -7, Integer n = -7) {
    p.GetCurrDoList(s, n);
    return s;
}
Integer CurrNum(const TPixmend& p, Integer s = -7, Integer n = -7) {
    p.GetCurrDoList(s, n);
    return n;
}

// The cases rest on one model: slots below DoListNum are in force, and UnDo lowers the count
// without wiping the slot, so ReDo can bring the entry back by raising it again.
const TDoListCase kDoListCases[] = {
    {"RepairDHTAddedOnce",
     [](TPixmend& p) {
         p.AddRepairDHTList();
         p.AddRepairDHTList();
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[0].ActionCode, DLRepairDHT);
     }},
    {"RepairDQTAddedOnceEvenAfterOtherEntries",
     [](TPixmend& p) {
         // The removal in between shows that the search for an existing DQT repair covers more
         // than the last entry.
         p.AddRepairDQTList();
         p.AddDoList(3, 1, true);
         p.AddRepairDQTList();
     },
     [](const TPixmend& p) { EXPECT_EQ(p.DoListNum, 2); }},
    {"AdjustBytesTwiceAddsTwo",
     [](TPixmend& p) {
         // Unlike the table repairs, adjustments are not merged: the same sector may be queued
         // twice.
         p.AddAdjustByteList(4);
         p.AddAdjustByteList(4);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 2);
         EXPECT_EQ(p.DoList[1].ABSector, 4u);
     }},
    {"HundredAndFirstEntryGrowsBy50",
     [](TPixmend& p) {
         // Entry 101 finds the 100 slots full, so 50 are added, giving 150. The slot behind it,
         // index 101, must read as DLNone or ReDo could take it for an undone entry.
         for (int i = 0; i < 101; ++i)
             p.AddAdjustByteList(static_cast<Cardinal>(i + 1));
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoList.size(), 150u);
         EXPECT_EQ(p.DoListNum, 101);
         EXPECT_EQ(p.DoList[101].ActionCode, DLNone);
     }},
    {"SlotAfterNewEntryIsCleared",
     [](TPixmend& p) {
         // Three undos leave the count at 0 with all three removals still in their slots. The new
         // entry overwrites slot 0 and clears slot 1; slot 2 keeps its removal, but redo looks at
         // slot 1 and finds nothing.
         p.AddDoList(5, 2, false);
         p.AddDoList(9, 1, false);
         p.AddDoList(12, 1, false);
         p.UnDo();
         p.UnDo();
         p.UnDo();
         p.AddModifyOneBitList(700, 4);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[1].ActionCode, DLNone);
         EXPECT_EQ(p.DoList[1].StartSector, 0);
         EXPECT_EQ(p.DoList[2].ActionCode, DLRemoveSectorManual) << "later undone slots stay";
         EXPECT_FALSE(p.CheckReDo());
     }},
    {"UndoThenRedoRestoresRemoval",
     [](TPixmend& p) {
         p.AddDoList(5, 2, true);
         p.UnDo();
         p.ReDo();
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[0].ActionCode, DLRemoveSectorAuto);
         EXPECT_EQ(p.DoList[0].StartMCU, -1);
     }},
    {"UndoThenAddReplacesAndRedoDoesNothing",
     [](TPixmend& p) {
         // After the undo the count is 1, so sector 20 goes into slot 1 over the undone sector 8.
         // Slot 2 is empty, and ReDo leaves the count at 2.
         p.AddDoList(5, 2, false);
         p.AddDoList(8, 1, false);
         p.UnDo();
         p.AddDoList(20, 3, false);
         p.ReDo();
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 2);
         EXPECT_EQ(p.DoList[1].StartSector, 20);
         EXPECT_FALSE(p.CheckReDo());
     }},
    {"UndoAtZeroDoesNothing", [](TPixmend& p) { p.UnDo(); },
     [](const TPixmend& p) { EXPECT_EQ(p.DoListNum, 0); }},
    {"RedoOfFieldlessEntryNever",
     [](TPixmend& p) {
         // A DHT repair has an action code but no numbers, and redo wants a nonzero field besides
         // the code. Undoing such an entry is therefore final.
         p.AddRepairDHTList();
         p.UnDo();
         p.ReDo();
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 0);
         EXPECT_FALSE(p.CheckReDo());
     }},
    {"RedoReadsOtherVariantsThroughOverlay",
     [](TPixmend& p) {
         // The first value is 0, but the 4 is enough for redo to accept the entry, although it is
         // no sector removal.
         p.AddModifyOneBitList(0, 4);
         p.UnDo();
         p.ReDo();
     },
     [](const TPixmend& p) { EXPECT_EQ(p.DoListNum, 1); }},
    {"RedoOfZeroRemovalNever",
     [](TPixmend& p) {
         p.AddDoList(0, 0, true);
         p.UnDo();
         p.ReDo();
     },
     [](const TPixmend& p) { EXPECT_EQ(p.DoListNum, 0); }},
    {"UndoStepsSkipsZeroRemovalInFirstSlot", [](TPixmend& p) { p.AddDoList(0, 0, true); },
     [](const TPixmend& p) { EXPECT_EQ(p.UndoSteps(), 0); }},
    {"UndoStepsCountsRealRemoval", [](TPixmend& p) { p.AddDoList(4, 3, true); },
     [](const TPixmend& p) { EXPECT_EQ(p.UndoSteps(), 1); }},
    {"UndoStepsNeverNegative", [](TPixmend&) {},
     [](const TPixmend& p) { EXPECT_EQ(p.UndoSteps(), 0); }},
    {"CheckUndoFalseAtZeroWithUndoneSlot",
     [](TPixmend& p) {
         // The undone removal still sits in slot 0; the answer has to come from the count, which
         // is 0.
         p.AddDoList(5, 2, false);
         p.UnDo();
     },
     [](const TPixmend& p) { EXPECT_FALSE(p.CheckUnDo()); }},
    {"CheckUndoOneRemovalOfSectors", [](TPixmend& p) { p.AddDoList(5, 2, false); },
     [](const TPixmend& p) { EXPECT_TRUE(p.CheckUnDo()); }},
    {"CheckUndoOneZeroRemoval", [](TPixmend& p) { p.AddDoList(0, 0, true); },
     [](const TPixmend& p) { EXPECT_FALSE(p.CheckUnDo()); }},
    {"CheckUndoTwoEntries",
     [](TPixmend& p) {
         // A lone zero removal cannot be undone, as the case above shows, but with a second entry
         // behind it undo is allowed.
         p.AddDoList(0, 0, true);
         p.AddRepairDHTList();
     },
     [](const TPixmend& p) { EXPECT_TRUE(p.CheckUnDo()); }},
    {"CurrDoListAfterRemoval", [](TPixmend& p) { p.AddDoList(5, 2, false); },
     [](const TPixmend& p) {
         EXPECT_EQ(CurrStart(p), 5);
         EXPECT_EQ(CurrNum(p), 2);
     }},
    {"CurrDoListAfterOtherEntryIsZero",
     [](TPixmend& p) {
         // The last entry decides: the older removal of sector 5 is not searched for, and both
         // results are set to 0.
         p.AddDoList(5, 2, false);
         p.AddRepairDQTList();
     },
     [](const TPixmend& p) {
         EXPECT_EQ(CurrStart(p), 0);
         EXPECT_EQ(CurrNum(p), 0);
     }},
    {"CurrDoListEmptyLeavesArguments", [](TPixmend&) {},
     [](const TPixmend& p) {
         EXPECT_EQ(CurrStart(p, 11, 12), 11);
         EXPECT_EQ(CurrNum(p, 11, 12), 12);
     }},
    {"AmendOnEmptyListAddsManual", [](TPixmend& p) { p.AmendDoList(6, 2); },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[0].ActionCode, DLRemoveSectorManual);
         EXPECT_EQ(p.DoList[0].StartMCU, 0);
     }},
    {"AmendReplacesLastRemoval",
     [](TPixmend& p) {
         // The last removal is overwritten in place and keeps its automatic action code, although
         // an entry that AmendDoList adds itself is a manual one.
         p.AddDoList(5, 2, true);
         p.AmendDoList(7, 4);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[0].StartSector, 7);
         EXPECT_EQ(p.DoList[0].NumSector, 4);
         EXPECT_EQ(p.DoList[0].ActionCode, DLRemoveSectorAuto);
     }},
    {"AmendWithoutSectorsAdds",
     [](TPixmend& p) {
         // A sector count of 0 turns the amendment into an addition, so the removal of sector 5
         // stays and a second entry follows it.
         p.AddDoList(5, 2, true);
         p.AmendDoList(7, 0);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 2);
         EXPECT_EQ(p.DoList[1].ActionCode, DLRemoveSectorManual);
     }},
    {"AmendAfterOtherActionDoesNothing",
     [](TPixmend& p) {
         p.AddRepairDHTList();
         p.AmendDoList(7, 4);
     },
     [](const TPixmend& p) { EXPECT_EQ(p.DoListNum, 1); }},
    {"AmendWithUndoneEntryWaitingDoesNothing",
     [](TPixmend& p) {
         // The undone removal of sector 9 waits in slot 1. While it does, the amendment is
         // dropped, so slot 0 still starts at sector 5.
         p.AddDoList(5, 2, true);
         p.AddDoList(9, 1, true);
         p.UnDo();
         p.AmendDoList(7, 4);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoListNum, 1);
         EXPECT_EQ(p.DoList[0].StartSector, 5);
     }},
    {"AmendOnFullListReadsMissingSlotAsEmpty",
     [](TPixmend& p) {
         // With all 100 slots used, the slot where an undone entry would wait, index 100, does not
         // exist. It has to count as empty without being read, so slot 99 is amended and the list
         // does not grow.
         for (int i = 0; i < 100; ++i)
             p.AddDoList(i + 1, 1, true);
         p.AmendDoList(500, 3);
     },
     [](const TPixmend& p) {
         EXPECT_EQ(p.DoList.size(), 100u);
         EXPECT_EQ(p.DoList[99].StartSector, 500);
         EXPECT_EQ(p.DoList[99].NumSector, 3);
     }},
};

// The case name becomes part of the test name, so it must be unique in the table and hold just
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DoListCases, ::testing::ValuesIn(kDoListCases),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pixmend
