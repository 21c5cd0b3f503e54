// The settings store: text values, defaults, histories, no fall-through, the engine's tuning.
#include "AppTestSupport.h"

#include "app/MainUnit.h"
#include "app/Settings.h"
#include "jpeg/Pixmend.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <ostream>

namespace pixmend::test {
namespace {

using SettingsStoreTest = TSettingsFixture;

// The checks search the raw text of the file instead of reading back through the store, so a
// change of the stored form shows even when reader and writer change together.
TEST_F(SettingsStoreTest, WritesEveryValueAsText) {
    fStore.WriteInteger("Settings", "MaxFile", 500);
    fStore.WriteInteger("Settings", "InitSkip", -7);
    fStore.WriteBool("Settings", "RemoveTrailingGarbage", true);
    // A boolean goes out as the digit 1 or 0, not as a word, which is the form the integer-based
    // ReadBool takes back in.
    fStore.WriteBool("Settings", "AppendEndOfImage", false);
    fStore.WriteString("Settings", "ThumbnailSuffix", "_t%n_%wx%h");
    const QByteArray text = UserFileText();
    EXPECT_TRUE(text.contains("[Settings]")) << text.toStdString();
    EXPECT_TRUE(text.contains("MaxFile=500"));
    EXPECT_TRUE(text.contains("InitSkip=-7"));
    EXPECT_TRUE(text.contains("RemoveTrailingGarbage=1"));
    EXPECT_TRUE(text.contains("AppendEndOfImage=0"));
    EXPECT_TRUE(text.contains("ThumbnailSuffix=_t%n_%wx%h"));
    // Written where the native store of the user's scope lies.
    EXPECT_TRUE(fStore.Location().endsWith("user/Pixmend/6.2.conf"))
        << fStore.Location().toStdString();
}

struct TIntegerReadRow {
    // Becomes the last part of the test's name through the generator below, so it may hold just
    // letters, digits and underscores and must be unique in the suite.
    const char* Name;
    // Null leaves the MaxFile line out of the file, while an empty string writes "MaxFile=" with
    // nothing after it. The two are separate cases, although both end in the default.
    const char* Stored; // nullptr: the value is missing
    Integer Default;
    Integer Expected;
};

// GoogleTest finds this overload through the row's namespace, so it must stay beside the type.
// Without it a failure would print the row as raw bytes.
void PrintTo(const TIntegerReadRow& row, std::ostream* os) {
    *os << row.Name;
}

class IntegerReads : public TSettingsFixture,
                     public ::testing::WithParamInterface<TIntegerReadRow> {};

TEST_P(IntegerReads, GiveTheNumberOrTheDefault) {
    const TIntegerReadRow& row = GetParam();
    // The section header is written for the missing value too, so that row tests an absent value
    // in a present section.
    QByteArray file = "[Settings]\n";
    if (row.Stored != nullptr) {
        file += QByteArray("MaxFile=") + row.Stored + "\n";
    }
    WriteUserFile(file);
    EXPECT_EQ(fStore.ReadInteger("Settings", "MaxFile", row.Default), row.Expected);
}

// In the rows that fall back, the default is a number that a partial parse would not give: "0x10"
// would be 16 as hexadecimal or 0 if reading stopped at the x, yet 100 is expected. 99999999999
// lies above 2147483647, the largest 32-bit integer, and gives the default instead of a wrapped or
// clamped number.
INSTANTIATE_TEST_SUITE_P(
    Store, IntegerReads,
    ::testing::Values(TIntegerReadRow{"MissingGivesDefault", nullptr, 100, 100},
                      TIntegerReadRow{"DecimalText", "500", 100, 500},
                      TIntegerReadRow{"Negative", "-3", 100, -3},
                      TIntegerReadRow{"NotANumberGivesDefault", "many", 100, 100},
                      TIntegerReadRow{"EmptyGivesDefault", "", 2000, 2000},
                      TIntegerReadRow{"HexIsNotDecimal", "0x10", 100, 100},
                      TIntegerReadRow{"OverflowGivesDefault", "99999999999", 30, 30}),
    [](const ::testing::TestParamInfo<TIntegerReadRow>& param) { return param.param.Name; });

TEST_F(SettingsStoreTest, BooleansAreIntegersWithOneOrZeroDefaults) {
    // Covers zero, one, another non-zero number and text that is no number. C=2 counts as true
    // because anything but zero does.
    WriteUserFile("[Settings]\nA=0\nB=1\nC=2\nD=yes\n");
    EXPECT_FALSE(fStore.ReadBool("Settings", "A", true));
    EXPECT_TRUE(fStore.ReadBool("Settings", "B", false));
    EXPECT_TRUE(fStore.ReadBool("Settings", "C", false));
    // "yes" is not read as true: it fails as an integer, so ReadBool returns its default. Asking
    // twice with opposite defaults shows that the answer follows the default and not the text.
    EXPECT_TRUE(fStore.ReadBool("Settings", "D", true));
    EXPECT_FALSE(fStore.ReadBool("Settings", "D", false));
    EXPECT_TRUE(fStore.ReadBool("Settings", "Missing", true));
    EXPECT_EQ(fStore.ReadString("Settings", "Missing", "R_"), "R_");
    // A stored 0 is a present value, so the text read gives "0" and not the default.
    EXPECT_EQ(fStore.ReadString("Settings", "A", "R_"), "0");
}

TEST_F(SettingsStoreTest, CommaListReadsBackAsOneText) {
    fStore.WriteString("Settings", "FileExtension", "JPG,CRW,THM");
    EXPECT_EQ(fStore.ReadString("Settings", "FileExtension", {}), "JPG,CRW,THM");
}

TEST_F(SettingsStoreTest, HandWrittenCommaListReadsAsOneText) {
    // An unquoted comma is how Qt's INI format separates the items of a list, so QSettings would
    // hand this line back as two strings. ReadString has to give the one text with its comma.
    WriteUserFile("[Settings]\nFileExtension=JPG,THM\n");
    EXPECT_EQ(fStore.ReadString("Settings", "FileExtension", {}), "JPG,THM");
}

TEST_F(SettingsStoreTest, UserReadsNeverFallThroughToTheMachine) {
    WriteMachineFile("[Settings]\nMaxFile=500\n");
    // MaxFile exists for the machine alone, so getting 500 here would mean that the user's read
    // had looked there as well.
    EXPECT_EQ(fStore.ReadInteger("Settings", "MaxFile", 100), 100);
    EXPECT_TRUE(fStore.ReadSections().isEmpty());
    // Switches the root of the same store object for as long as the scope lives, here to the end
    // of the test. The same call that gave 100 above now finds 500.
    const TSettingsRootScope machine(fStore, TSettingsRoot::LocalMachine);
    EXPECT_EQ(fStore.ReadInteger("Settings", "MaxFile", 100), 500);
}

TEST_F(SettingsStoreTest, RootScopeRestoresTheUserRoot) {
    {
        // The inner block ends the scope's life before the last check, so that check sees the root
        // its destructor put back.
        const TSettingsRootScope machine(fStore, TSettingsRoot::LocalMachine);
        EXPECT_EQ(fStore.Root(), TSettingsRoot::LocalMachine);
    }
    EXPECT_EQ(fStore.Root(), TSettingsRoot::CurrentUser);
}

TEST_F(SettingsStoreTest, HistoryKeepsTheFirstSixteenInOrder) {
    QStringList folders;
    // Counts down so that the list starts with /photos/20 and the sixteen entries kept end with
    // /photos/5. Keeping the tail of the list or sorting it would give a different result.
    for (int i = 20; i >= 1; --i) {
        folders.append(QStringLiteral("/photos/%1").arg(i));
    }
    fStore.WriteHistory("InputFolder", folders);
    const auto values = fStore.ReadSectionValues("InputFolder");
    ASSERT_EQ(values.size(), 16U);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The entries are named "0" to "15" and must come back in numeric order. In text order
        // "10" would stand at index 2.
        EXPECT_EQ(values[i].first, QString::number(i));
    }
    EXPECT_EQ(fStore.ReadHistory("InputFolder"), folders.mid(0, 16));
}

TEST_F(SettingsStoreTest, HistoryWriteReplacesTheWholeSection) {
    fStore.WriteHistory("OutputFolder", {"/a", "/b", "/c"});
    // The second list is shorter on purpose: if entries 1 and 2 of the first write stayed behind,
    // /b and /c would follow /z.
    fStore.WriteHistory("OutputFolder", {"/z"});
    EXPECT_EQ(fStore.ReadHistory("OutputFolder"), QStringList{"/z"});
}

TEST_F(SettingsStoreTest, HistoryReadsInNumericNotTextOrder) {
    // Written by hand in an order where text order and numeric order differ.
    WriteUserFile("[InputFolder]\n10=/ten\n2=/two\n0=/zero\n1=/one\n");
    // Text order would put /ten before /two. The names 3 to 9 are missing, so this also shows that
    // reading goes on past a gap in the numbers.
    EXPECT_EQ(fStore.ReadHistory("InputFolder"), (QStringList{"/zero", "/one", "/two", "/ten"}));
}

TEST_F(SettingsStoreTest, SectionsAreTheSubKeys) {
    fStore.WriteString("Common", "MainForm", "200,0,1,0,0,900,600");
    fStore.WriteString("Settings", "MaxFile", "5");
    QStringList sections = fStore.ReadSections();
    // Sorted because the test makes no demand on the order in which the sections are listed.
    sections.sort();
    EXPECT_EQ(sections, (QStringList{"Common", "Settings"}));
    fStore.EraseSection("Settings");
    EXPECT_EQ(fStore.ReadSections(), QStringList{"Common"});
    fStore.DeleteKey("Common", "MainForm");
    EXPECT_FALSE(fStore.ValueExists("Common", "MainForm"));
}

TEST_F(SettingsStoreTest, RecoverySettingsDefaultsDifferFromTheEngine) {
    TPixmend engine;
    // With nothing stored, what the engine holds afterwards are the defaults of the load.
    LoadRecoverySettings(engine, fStore);
    EXPECT_EQ(engine.CorruptDataThresdhold(), 2);
    EXPECT_FALSE(engine.SkipCheckDHT());
    EXPECT_FALSE(engine.SkipCheckDQT());
    EXPECT_EQ(engine.DQT0(), 0);
    EXPECT_EQ(engine.DQT3(), 0);
    EXPECT_EQ(engine.PadByte(), 2);
    EXPECT_FALSE(engine.RepairAllDQT());
    EXPECT_TRUE(engine.AppendEOI());
}

TEST_F(SettingsStoreTest, RecoverySettingsTakeStoredValues) {
    // The names are part of the stored format and must match letter for letter, odd spelling
    // included. A misspelt CorruptDataThresdhold here would leave the threshold at 2. The four DQT
    // values differ from one another, so a mix-up between the tables would show.
    WriteUserFile("[Settings]\nCorruptDataThresdhold=5\nSkipCheckDHT=1\nSkipCheckDQT=1\n"
                  "DQT0=1\nDQT1=2\nDQT2=3\nDQT3=4\nPadByte=258\nRepairAllDQT=1\n"
                  "AppendEndOfImage=0\n");
    TPixmend engine;
    LoadRecoverySettings(engine, fStore);
    EXPECT_EQ(engine.CorruptDataThresdhold(), 5);
    EXPECT_TRUE(engine.SkipCheckDHT());
    EXPECT_TRUE(engine.SkipCheckDQT());
    EXPECT_EQ(engine.DQT0(), 1);
    EXPECT_EQ(engine.DQT1(), 2);
    EXPECT_EQ(engine.DQT2(), 3);
    EXPECT_EQ(engine.DQT3(), 4);
    // 258 is 256 + 2, which leaves 2 in the low byte.
    EXPECT_EQ(engine.PadByte(), 2) << "only the low eight bits are used";
    EXPECT_TRUE(engine.RepairAllDQT());
    EXPECT_FALSE(engine.AppendEOI());
}

// The result is value * dpi / 96, rounded to the nearest integer. At 120 dpi, 9 becomes 1080 / 96
// = 11.25 and gives 11, while 10 becomes 1200 / 96 = 12.5 and gives 13.
TEST(ScaleToScreenDPI, MultipliesAndDividesWithRounding) {
    EXPECT_EQ(ScaleToScreenDPI(9, 96), 9);
    EXPECT_EQ(ScaleToScreenDPI(9, 120), 11);  // 11.25
    EXPECT_EQ(ScaleToScreenDPI(10, 120), 13); // 12.5 rounds away from zero
    // -12.5 must mirror the positive case. Adding a half and rounding down would give -12.
    EXPECT_EQ(ScaleToScreenDPI(-10, 120), -13);
    EXPECT_EQ(ScaleToScreenDPI(8, 144), 12);
    // Doubling 2147483647 gives 4294967294, which is beyond a 32-bit Integer. The function reports
    // that as -1 instead of wrapping.
    EXPECT_EQ(ScaleToScreenDPI(2147483647, 192), -1) << "a result that does not fit";
}

} // namespace
} // namespace pixmend::test
