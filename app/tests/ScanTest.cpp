// The folder scan from the window: the outcome of a scan, the refusals, what reaches the
// scanner, the table of found images, abort, the state during a scan, the browse buttons.
#include "ScanFixtures.h"

#include "app/ThumbView.h"
#include "base/tests/support/TestData.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace pixmend::test {
namespace {

// Plays scripted scans against the real form and compares the form, the unit's table and the
// recorded message boxes with what the script should cause. A scan test fills a TScriptedScan with
// calls, a result and optional hooks, passes it to ScanWith, and then reads fForm, fUnit and
// fPlatform. Settings in fStore and the form's fields have to be set before ScanWith. Tests about
// a single record skip the script and call BulkScanCallback directly with a stop variable of their
// own. Table-driven suites derive from this fixture, and the Name in a row becomes the test's
// name.
class ScanTest : public TScanFormFixture {
protected:
    // A call that hands over a small repaired image, so it gets a cell.
    static TScanCall ImageCall(Integer imageNum, const std::string& name) {
        // The name is captured by value because the lambda runs later, during the scan, when the
        // argument is gone. The JPEG is static, so it is encoded once and its address stays valid
        // for the records built from it.
        return {imageNum, [name] {
                    static const std::vector<Byte> jpeg = MakeJpeg(64, 48);
                    return MakeRecord("/photos/" + name, &jpeg, 64, 48);
                }};
    }
    // A call that hands over a record with embedded images only (a camera raw file).
    static TScanCall RawCall(Integer imageNum) {
        // The null image pointer makes a record without a repaired image. The two embedded images
        // still give it a NumThumbnail of 2, but the grid gets no cell for it.
        return {imageNum, [] {
                    return MakeRecord("/photos/IMG_1.CR2", nullptr, 0, 0,
                                      {{160, 120, 5000}, {1536, 1024, 300000}});
                }};
    }
    // Clicks the Scan button through the event loop, as the user's click arrives while the
    // scan lets the window work.
    void PostScanClick() {
        // The queued connection defers the click until events are processed. A direct click would
        // run inside the BeforeCall hook, ahead of the callback that is meant to meet it.
        QMetaObject::invokeMethod(fForm->btnScanJPEG, "click", Qt::QueuedConnection);
    }
    [[nodiscard]] QString Status() const { return fForm->StatusBar->PanelText(0); }
};

// ---- The outcome of a scan ----

struct TOutcomeRow {
    const char* Name;
    // The scanner's return code: -2 stopped by the user, -1 file limit reached, 0 completed; the
    // other values used here are failures.
    Integer Result;
    const char* Failure; // an exception's message, or nullptr
    // The click is posted before the call with index 1. That call still delivers its image, so the
    // status counts 2 images.
    bool AbortAtSecondCall;
    // The expected text starts with the kind of box, "information: " or "error: ", followed by the
    // message itself.
    const char* Box;
    const char* Status;
};

// GoogleTest finds this overload through the namespace of the row type and prints the name for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const TOutcomeRow& row, std::ostream* os) {
    *os << row.Name;
}

// WithParamInterface adds the parameter to a fixture that is already a test class. Deriving from
// TestWithParam as well would bring in a second Test base.
class ScanOutcome : public ScanTest, public ::testing::WithParamInterface<TOutcomeRow> {};

// Two image calls and one raw call make the expected count 2 in each row, whether the scan
// completes, is aborted at the second call or fails.
TEST_P(ScanOutcome, ShowsItsBoxAndStatusAndReturnsToIdle) {
    const TOutcomeRow& row = GetParam();
    TScriptedScan scan;
    scan.Calls = {ImageCall(1, "a.jpg"), ImageCall(2, "b.jpg"), RawCall(3)};
    scan.Result = row.Result;
    // Rows without a message leave Failure unset, so the script ends with Result instead of an
    // exception.
    if (row.Failure != nullptr) {
        scan.Failure = row.Failure;
    }
    if (row.AbortAtSecondCall) {
        scan.BeforeCall = [this](std::size_t i) {
            if (i == 1) {
                PostScanClick();
            }
        };
    }
    ScanWith(scan);
    // Comparing the whole list also proves that exactly one box appeared.
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{row.Box});
    EXPECT_EQ(Status(), row.Status);
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
    // An abort click sets Tag to 1, as the abort test further down sees in mid-scan. It has to be
    // 0 again here, in the aborted row too.
    EXPECT_EQ(fForm->btnScanJPEG->Tag, 0);
    EXPECT_FALSE(fUnit.Busy);
    // This holds for failed scans as well: the cells placed before the failure stay and can be
    // recovered.
    EXPECT_TRUE(fForm->btnRecover->isEnabled()) << "the grid has cells";
}

// Reaching the file limit has its own box but counts as completed in the status. Code 1001 has its
// own text, while 1999 shows the generic one with the number in it. The exception row keeps Result
// 0 and still has to end as a failure. The lambda supplies the test names, which GoogleTest
// requires to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ScanOutcome,
    ::testing::Values(
        TOutcomeRow{"StoppedByUser", -2, nullptr, true, "information: Scanning aborted by user.",
                    "Scanning aborted (2 images found)"},
        TOutcomeRow{"FileLimitReached", -1, nullptr, false,
                    "information: Scanning stopped. Maximum number of file reached.",
                    "Scanning completed (2 images found)"},
        TOutcomeRow{"Completed", 0, nullptr, false, "information: Scanning completed.",
                    "Scanning completed (2 images found)"},
        TOutcomeRow{"FolderMissingIsAFailure", 1001, nullptr, false,
                    "error: Folder does not exist.", "Scanning failed"},
        TOutcomeRow{"OtherCodeIsAFailure", 1999, nullptr, false,
                    "error: Scanning aborted. Internal error: 1999", "Scanning failed"},
        TOutcomeRow{"ExceptionIsAFailure", 0, "Input/output error", false,
                    "error: Input/output error", "Scanning failed"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(ScanTest, NoCellMeansTheBottomPanelStaysDisabled) {
    TScriptedScan scan;
    // The number -1 with an empty maker plays a file that gave no result.
    scan.Calls = {RawCall(1), {-1, {}}};
    ScanWith(scan);
    EXPECT_EQ(Status(), "Scanning completed (0 images found)") << "cells are counted, not records";
    // FoundCount follows the image number, not the cells: record 1 has no cell and still gives 1.
    EXPECT_EQ(fUnit.FoundCount, 1);
    EXPECT_FALSE(fForm->btnRecover->isEnabled());
    EXPECT_FALSE(fForm->btnSelectAll->isEnabled());
}

// ---- Refusals before a scan ----

struct TRefusalRow {
    const char* Name;
    const char* FileExtension;
    const char* Folder; // "<dir>" stands for the existing scan folder
    const char* Box;
};

void PrintTo(const TRefusalRow& row, std::ostream* os) {
    *os << row.Name;
}

class ScanRefusal : public ScanTest, public ::testing::WithParamInterface<TRefusalRow> {};

// A first, successful scan leaves one cell, one entry and one history item. The refused second
// attempt must leave them as they are, so the comparisons would fail if the form cleared anything
// before its checks.
TEST_P(ScanRefusal, ShowsItsBoxAndChangesNothingElse) {
    const TRefusalRow& row = GetParam();
    // Puts a real file into the scan folder for the row whose path exists but is not a folder.
    QFile file(fScanDir.filePath("file.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The state a first scan left.
    TScriptedScan first;
    first.Calls = {ImageCall(1, "a.jpg")};
    // Has to run before the row's file types are stored, or this scan would be refused too and
    // leave no state to compare.
    ScanWith(first);
    // A marker text that no scan writes, so a status changed by the second attempt would show.
    // Clearing the boxes leaves room for the refusal alone.
    fForm->StatusBar->SetPanelText(0, "before");
    fPlatform.Messages->Shown.clear();
    const QString lastFolder = fUnit.LastScanFolder;
    const QStringList history = fForm->edFolder->Items();

    fStore.WriteString("Settings", "FileExtension", row.FileExtension);
    // "<dir>/missing" becomes the scan folder's path followed by "/missing". The row of blanks has
    // no placeholder and goes in unchanged.
    fForm->edFolder->SetText(QString::fromUtf8(row.Folder).replace("<dir>", fScanDir.path()));
    TScriptedScan second;
    second.Calls = {ImageCall(1, "b.jpg")};
    ScanWith(second);

    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{row.Box});
    // The refusal has to come before the scanner is started at all.
    EXPECT_EQ(second.Runs, 0);
    EXPECT_EQ(fUnit.LastScanFolder, lastFolder);
    EXPECT_EQ(fForm->edFolder->Items(), history);
    EXPECT_EQ(Status(), "before");
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 1);
    EXPECT_EQ(fUnit.FoundCount, 1);
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
    EXPECT_TRUE(fForm->btnRecover->isEnabled());
}

// Each row breaks one condition only: the file type rows name an existing folder, and the folder
// rows store a valid type. " , ,," counts as empty because its items are blank once trimmed, and
// so does a folder of three blanks.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ScanRefusal,
    ::testing::Values(
        TRefusalRow{"NoFileTypeStored", "", "<dir>",
                    "error: No file types selected. Click 'File' -> 'Options...' to select file "
                    "types to scan."},
        TRefusalRow{"OnlyCommasAndBlanks", " , ,,", "<dir>",
                    "error: No file types selected. Click 'File' -> 'Options...' to select file "
                    "types to scan."},
        TRefusalRow{"EmptyFolderField", "JPG", "   ", "error: Please specify a folder."},
        TRefusalRow{"MissingFolder", "JPG", "<dir>/missing", "error: Folder does not exists."},
        TRefusalRow{"FolderIsAFile", "JPG", "<dir>/file.jpg", "error: Folder does not exists."}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST_F(ScanTest, NoFileTypeStoredIsRefusedWithoutAnySettingsKey) {
    // Covers a key that is absent; the refusal table above covers one that is stored with an empty
    // text.
    fStore.DeleteKey("Settings", "FileExtension");
    TScriptedScan scan;
    ScanWith(scan);
    EXPECT_EQ(scan.Runs, 0);
    // An ASSERT, because the next line reads element 0, which must not happen on an empty list.
    ASSERT_EQ(fPlatform.Messages->Shown.size(), 1);
    EXPECT_TRUE(fPlatform.Messages->Shown[0].startsWith("error: No file types selected."));
}

TEST_F(ScanTest, ADisabledScanButtonStartsNoScan) {
    // The button is disabled while a recovery runs.
    fForm->btnScanJPEG->setEnabled(false);
    TScriptedScan scan;
    ScanWith(scan);
    EXPECT_EQ(scan.Runs, 0);
    // The attempt is dropped silently, unlike a refusal, which shows a box.
    EXPECT_TRUE(fPlatform.Messages->Shown.isEmpty());
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
}

// ---- What reaches the scanner ----

std::vector<std::string> Slots(const TBulkRecover& scanner) {
    std::vector<std::string> table;
    for (const auto& slot : scanner.ValidFileExt) {
        // strnlen stops at the slot's size, so a slot without a terminator is not read past its
        // end. An unused slot becomes an empty string.
        table.emplace_back(slot.data(), strnlen(slot.data(), slot.size()));
    }
    return table;
}

TEST_F(ScanTest, TheTickedTypesReplaceTheScannersWholeTable) {
    // "jpg" is upper-cased, " CRW" is trimmed, and the empty item between the two commas takes up
    // no slot, so THM lands in slot 2.
    fStore.WriteString("Settings", "FileExtension", "jpg, CRW,,thm,JPEG,***");
    TScriptedScan scan;
    ScanWith(scan);
    // Starts as kExtSlots empty strings. Comparing complete tables therefore also checks that the
    // slots after the last type are blank.
    std::vector<std::string> expected(TBulkRecover::kExtSlots);
    expected[0] = "JPG";
    expected[1] = "CRW";
    expected[2] = "THM";
    expected[3] = "***"; // a type of four characters matches no file and is left out
    EXPECT_EQ(Slots(*fUnit.GlobalBulkRecover), expected);
}

TEST_F(ScanTest, OnlyCrwTickedLeavesNoOtherTypeAccepted) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    TScriptedScan scan;
    ScanWith(scan);
    // The slots behind the first must be empty, since a type left in one of them would still be
    // accepted by the scanner.
    std::vector<std::string> expected(TBulkRecover::kExtSlots);
    expected[0] = "CRW";
    EXPECT_EQ(Slots(*fUnit.GlobalBulkRecover), expected);
}

TEST_F(ScanTest, ALongHandEditedListIsCutToTheTablesSlots) {
    QStringList types;
    for (int i = 0; i < 25; ++i) {
        // The padding turns 3 into "T03", so each type has three characters and none is left out
        // for its length.
        types << QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    fStore.WriteString("Settings", "FileExtension", types.join(','));
    TScriptedScan scan;
    ScanWith(scan);
    const auto table = Slots(*fUnit.GlobalBulkRecover);
    EXPECT_EQ(table.front(), "T00");
    // T00 to T20 fill 21 slots. T21 to T24 are dropped, and the scan runs all the same.
    EXPECT_EQ(table.back(), "T20");
    EXPECT_EQ(scan.Runs, 1);
}

TEST_F(ScanTest, SettingsAndFolderReachTheScanner) {
    // Settings are stored as text, and each value differs from its default in the next test, so a
    // setting that was not read would show.
    fStore.WriteString("Settings", "MaxFile", "7");
    fStore.WriteString("Settings", "InitSkip", "3");
    fStore.WriteString("Settings", "MaxScanFileSize", "3000");
    fStore.WriteString("Settings", "RemoveTrailingGarbage", "0");
    fForm->chkSubfolder->setChecked(true);
    TScriptedScan scan;
    ScanWith(scan);
    EXPECT_EQ(scan.Location, fScanDir.path().toStdString());
    EXPECT_TRUE(scan.ScanSubDir);
    EXPECT_EQ(scan.MaxFile, 7);
    EXPECT_EQ(scan.InitSkip, 3);
    // The setting counts MiB. 3000 * 1048576 is 3145728000, more than a signed 32-bit integer
    // holds, so the product is formed in 64 bits here.
    EXPECT_EQ(fUnit.GlobalBulkRecover->MaxScanFileSize(), Int64{3000} * 1048576)
        << "limits of 2048 MiB and more are held as set";
    EXPECT_FALSE(fUnit.GlobalBulkRecover->RemoveTrailingGarbage());
}

TEST_F(ScanTest, SettingsDefaultsWhenMissing) {
    TScriptedScan scan;
    ScanWith(scan);
    EXPECT_FALSE(scan.ScanSubDir);
    EXPECT_EQ(scan.MaxFile, 100);
    EXPECT_EQ(scan.InitSkip, 0);
    // 30 * 1048576, which is a default of 30 MiB.
    EXPECT_EQ(fUnit.GlobalBulkRecover->MaxScanFileSize(), 31457280);
    EXPECT_TRUE(fUnit.GlobalBulkRecover->RemoveTrailingGarbage());
}

TEST_F(ScanTest, ATrimmedFolderGoesIntoTheHistoryOnce) {
    fForm->edFolder->SetText("  " + fScanDir.path() + "  ");
    TScriptedScan scan;
    ScanWith(scan);
    // Scanning the same folder again raises Runs to 2 but must not add a second history item.
    ScanWith(scan);
    EXPECT_EQ(scan.Runs, 2);
    EXPECT_EQ(scan.Location, fScanDir.path().toStdString());
    EXPECT_EQ(fUnit.LastScanFolder, fScanDir.path());
    EXPECT_EQ(fForm->edFolder->Items(), QStringList{fScanDir.path()});
}

TEST_F(ScanTest, ANewFolderGoesToTheTopOfTheHistory) {
    fForm->edFolder->AddItem("/older");
    TScriptedScan scan;
    ScanWith(scan);
    EXPECT_EQ(fForm->edFolder->Items(), (QStringList{fScanDir.path(), "/older"}));
}

// ---- The table of found images ----

TEST_F(ScanTest, NumbersWithGapsAndTheTablesGrowth) {
    TScriptedScan scan;
    std::vector<std::size_t> lengths;
    QStringList statuses;
    // Number 2 is left out on purpose, and 2001 is the first index beyond a table of 2001 entries,
    // whose last index is 2000.
    scan.Calls = {ImageCall(1, "a.jpg"), {-1, {}}, ImageCall(3, "c.jpg"), RawCall(2001), {-1, {}}};
    // Takes a snapshot after each call, including those without a result, to show that such calls
    // change neither the table nor the count.
    scan.AfterCall = [&](std::size_t, Integer) {
        lengths.push_back(fUnit.FoundImages.size());
        statuses << Status();
    };
    ScanWith(scan);
    // The first image makes the table 2001 entries long, number 3 fits into it, and number 2001
    // makes it grow to 4001. The size is reserved room, not the number of images found.
    EXPECT_EQ(lengths, (std::vector<std::size_t>{2001, 2001, 2001, 4001, 4001}));
    EXPECT_EQ(statuses, (QStringList{"Scanning... (1 images found)", "Scanning... (1 images found)",
                                     "Scanning... (2 images found)", "Scanning... (2 images found)",
                                     "Scanning... (2 images found)"}));
    EXPECT_EQ(fUnit.FoundCount, 2001) << "files without result leave no trace";
    // The image number is the index into the table, so a skipped number leaves a blank entry that
    // readers of the table must expect.
    EXPECT_TRUE(fUnit.FoundImages[2].Filename.empty());
    EXPECT_EQ(fUnit.FoundImages[3].Filename, "/photos/c.jpg");
    EXPECT_EQ(fUnit.FoundImages[2001].NumThumbnail, 2);
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 2) << "a record without repaired image gets no cell";
    // A cell's ID is the image number. It leads from a cell back to its entry, as cell positions
    // and table indexes drift apart with each gap: cell 1 belongs to entry 3.
    EXPECT_EQ(fForm->ThumbView->ImageID(0), 1);
    EXPECT_EQ(fForm->ThumbView->ImageID(1), 3);
    EXPECT_EQ(fForm->ThumbView->ImageBottomText(1), "c.jpg");
    EXPECT_EQ(Status(), "Scanning completed (2 images found)");
}

TEST_F(ScanTest, AnEntryKeepsThePlainFieldsAndNoStream) {
    const std::vector<Byte> jpeg = MakeJpeg(64, 48);
    TBulkImageInfo record = MakeRecord("/photos/x.jpg", &jpeg, 64, 48, {{160, 120, 12345}});
    // Selected, DateTime and Model are filled in advance to prove that the entry does not take
    // them over. Selection starts off, and the texts come from the image's own EXIF data.
    record.Selected = true;
    record.DateTime = "from the scanner";
    record.Model = "from the scanner";
    record.ErrorCode = 0;
    record.ExifRemoved = true;
    record.MainImageStatus = vxSameButTrimmed;
    record.DummyPixelFrom = {16, 8};
    record.DummyPixelTo = {31, 15};
    Integer stop = 0;
    // Number 5 arrives at an empty table, so the callback has to enlarge it before storing.
    // Otherwise at(5) below would throw.
    fForm->BulkScanCallback(5, record, stop);
    const TBulkImageInfo& entry = fUnit.FoundImages.at(5);
    EXPECT_EQ(entry.Filename, "/photos/x.jpg");
    EXPECT_FALSE(entry.Selected);
    EXPECT_TRUE(entry.DateTime.empty()) << "the image carries no EXIF data";
    EXPECT_TRUE(entry.Model.empty());
    EXPECT_EQ(entry.Width, 64) << "the frame header's size stays without EXIF data";
    EXPECT_EQ(entry.Height, 48);
    EXPECT_EQ(entry.FileSize, jpeg.size());
    EXPECT_TRUE(entry.ExifRemoved);
    EXPECT_EQ(entry.MainImageStatus, vxSameButTrimmed);
    EXPECT_EQ(entry.DummyPixelFrom.X, 16);
    EXPECT_EQ(entry.DummyPixelTo.Y, 15);
    // The entry holds no image data: the main stream and the thumbnail contents are null, while
    // sizes and dimensions are kept.
    EXPECT_EQ(entry.MainImage, nullptr);
    ASSERT_EQ(entry.ListThumbnail.size(), 1);
    EXPECT_EQ(entry.ListThumbnail[0].ImageSize, 12345);
    EXPECT_EQ(entry.ListThumbnail[0].ImageWidth, 160);
    EXPECT_EQ(entry.ListThumbnail[0].ImageContents, nullptr);
    // The stream stood at its end when it was handed over. Reading it for the cell and the EXIF
    // data must not leave the position elsewhere.
    EXPECT_EQ(record.MainImage->Position(), record.MainImage->Size())
        << "the scanner's stream is left as it was";
    // The callback reports an abort through this variable, so it stays 0 when nobody clicked.
    EXPECT_EQ(stop, 0);
}

TEST_F(ScanTest, AnUndecodableImageIsStoredWithoutACell) {
    // A JPEG starts with the bytes FF D8, so decoding this data fails at once. The entry is stored
    // anyway, but the image count, which counts cells, stays 0.
    const std::vector<Byte> garbage(4000, 0x5A);
    const TBulkImageInfo record = MakeRecord("/photos/bad.jpg", &garbage, 64, 48);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    EXPECT_EQ(fUnit.FoundImages.at(1).Filename, "/photos/bad.jpg");
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 0);
    EXPECT_EQ(Status(), "Scanning... (0 images found)");
}

TEST_F(ScanTest, AnImageCutShortStillGetsItsCell) {
    // Noise compresses badly, so half of the bytes still hold the headers and part of the picture.
    std::vector<Byte> jpeg = MakeJpeg(320, 240, TPattern::Noise);
    jpeg.resize(jpeg.size() / 2);
    const TBulkImageInfo record = MakeRecord("/photos/cut.jpg", &jpeg, 320, 240);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1) << "decoder warnings are accepted";
    // The width is brought to 120 and the height follows: 240 * 120 / 320 = 90.
    EXPECT_EQ(fForm->ThumbView->Image(0).size(), QSize(120, 90));
}

TEST_F(ScanTest, APhotoOf8000By6000GetsItsCell) {
    // 48 million pixels test the decoding of a large photo, while the flat pattern keeps the
    // encoded data small.
    const std::vector<Byte> jpeg = MakeJpeg(8000, 6000, TPattern::Flat);
    const TBulkImageInfo record = MakeRecord("/photos/big.jpg", &jpeg, 8000, 6000);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    EXPECT_EQ(fForm->ThumbView->ImageID(0), 1);
    EXPECT_EQ(fForm->ThumbView->Image(0).size(), QSize(120, 90));
}

TEST_F(ScanTest, APortraitPhotoBecomes120PixelsWide) {
    const std::vector<Byte> jpeg = MakeJpeg(300, 400);
    const TBulkImageInfo record = MakeRecord("/photos/tall.jpg", &jpeg, 300, 400);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    // The width is fixed at 120 even when the height is the longer side: 400 * 120 / 300 = 160.
    EXPECT_EQ(fForm->ThumbView->Image(0).size(), QSize(120, 160));
}

TEST_F(ScanTest, AStripOfAPictureKeepsItsThumbnailWithinBounds) {
    const std::vector<Byte> jpeg = MakeJpeg(8, 4000, TPattern::Flat);
    const TBulkImageInfo record = MakeRecord("/photos/strip.jpg", &jpeg, 8, 4000);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    // Scaling by width alone would give 4000 * 120 / 8 = 60000 rows. The height is held at 1920,
    // sixteen times the width, and the picture's proportions are given up for it.
    EXPECT_EQ(fForm->ThumbView->Image(0).size(), QSize(120, 1920)) << "not 120 x 60000";
}

// ---- EXIF fields of stored entries ----

struct TExifEntryRow {
    const char* Name;
    // Members given as std::nullopt are fields the image's EXIF data lacks.
    TExifSpec Spec;
    const char* DateTime;
    Integer Width;
    Integer Height;
    const char* Model;
};

void PrintTo(const TExifEntryRow& row, std::ostream* os) {
    *os << row.Name;
}

class ScanExifEntry : public ScanTest, public ::testing::WithParamInterface<TExifEntryRow> {};

TEST_P(ScanExifEntry, FillsDateSizeAndModel) {
    const TExifEntryRow& row = GetParam();
    // The JPEG and its record both say 64 x 48, so another size in the entry can only have come
    // from the EXIF data.
    const std::vector<Byte> jpeg = WithExif(MakeJpeg(64, 48), row.Spec);
    const TBulkImageInfo record = MakeRecord("/photos/e.jpg", &jpeg, 64, 48);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    const TBulkImageInfo& entry = fUnit.FoundImages.at(1);
    EXPECT_EQ(entry.DateTime, row.DateTime);
    EXPECT_EQ(entry.Width, row.Width);
    EXPECT_EQ(entry.Height, row.Height);
    EXPECT_EQ(entry.Model, row.Model);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 1);
}

// Once EXIF data is present, its size replaces the frame size even where a field is missing:
// without a width the entry gets 0 x 3000, not 64 x 3000. A date is rewritten only at its full
// length of 19 characters; with 18 it is stored unchanged.
INSTANTIATE_TEST_SUITE_P(
    Exif, ScanExifEntry,
    ::testing::Values(TExifEntryRow{"AllFields",
                                    {"2015:06:30 14:05:59", "Camera X", 4000, 3000},
                                    "2015/06/30 14:05:59",
                                    4000,
                                    3000,
                                    "Camera X"},
                      TExifEntryRow{"NoImageWidthGivesZero",
                                    {"2015:06:30 14:05:59", "Camera X", std::nullopt, 3000},
                                    "2015/06/30 14:05:59",
                                    0,
                                    3000,
                                    "Camera X"},
                      TExifEntryRow{"OnlyAModelReplacesTheFrameSizeWithZero",
                                    {std::nullopt, "Camera X", std::nullopt, std::nullopt},
                                    "",
                                    0,
                                    0,
                                    "Camera X"},
                      TExifEntryRow{"DateOf18CharactersStaysAsStored",
                                    {"2015:06:30 14:05:5", std::nullopt, 640, 480},
                                    "2015:06:30 14:05:5",
                                    640,
                                    480,
                                    ""}),
    [](const auto& param) { return std::string(param.param.Name); });

struct TCameraRow {
    const char* Name;
    const char* File;
    const char* DateTime;
    Integer Width;
    Integer Height;
    const char* Model;
};

void PrintTo(const TCameraRow& row, std::ostream* os) {
    *os << row.Name;
}

class ScanCameraFile : public ScanTest, public ::testing::WithParamInterface<TCameraRow> {};

TEST_P(ScanCameraFile, ExifFieldsOfARealPhoto) {
    // Has to stand before the read below, which depends on the test data folder.
    PIXMEND_REQUIRE_TESTDATA();
    const TCameraRow& row = GetParam();
    const std::vector<Byte> bytes = ReadFileBytes(TestDataDir() / row.File);
    // The frame size the scanner would report: 1 x 1 tells whether EXIF replaced it.
    const TBulkImageInfo record = MakeRecord(row.File, &bytes, 1, 1);
    Integer stop = 0;
    fForm->BulkScanCallback(1, record, stop);
    const TBulkImageInfo& entry = fUnit.FoundImages.at(1);
    EXPECT_EQ(entry.DateTime, row.DateTime);
    EXPECT_EQ(entry.Width, row.Width);
    EXPECT_EQ(entry.Height, row.Height);
    EXPECT_EQ(entry.Model, row.Model);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 1);
}

// 0 x 0 is expected where EXIF data exists but names no size, and 1 x 1 where there is no EXIF
// data and the reported frame size stays. The .THM files are decoded like the other images and get
// their cell.
INSTANTIATE_TEST_SUITE_P(
    RealFiles, ScanCameraFile,
    ::testing::Values(TCameraRow{"CanonS40", "digicam/Canon/PowerShot S40/IMG_0102.JPG",
                                 "2021/04/08 14:51:29", 2272, 1704, "Canon PowerShot S40"},
                      TCameraRow{"NikonD90", "digicam/Nikon/D90/DSC_0003.JPG",
                                 "2021/06/25 10:32:57", 4288, 2848, "NIKON D90"},
                      TCameraRow{"CanonThumbnailFile", "digicam/Canon/PowerShot S40/CRW_0101.THM",
                                 "2021/04/08 14:51:13", 160, 120, "Canon PowerShot S40"},
                      TCameraRow{"IPhoneXR", "digicam/Apple/iPhone XR/IMG_3580.JPG",
                                 "2020/04/17 10:03:42", 4032, 3024, "iPhone XR"},
                      TCameraRow{"KodakWithoutDateAndImageSize",
                                 "exif-samples/jpg/exif-org/kodak-dc210.jpg", "", 0, 0,
                                 "DC210 Zoom (V05.00)"},
                      TCameraRow{"OlympusThumbnailWithoutExif",
                                 "digicam/Olympus/C-5050/PB180002.THM", "", 1, 1, ""}),
    [](const auto& param) { return std::string(param.param.Name); });

// ---- ConvertExifDate ----

struct TDateRow {
    const char* Name;
    const char* Text;
    const char* Separator;
    const char* Result;
};

void PrintTo(const TDateRow& row, std::ostream* os) {
    *os << row.Name;
}

// Needs no form, so it derives from TestWithParam directly.
class ExifDate : public ::testing::TestWithParam<TDateRow> {};

TEST_P(ExifDate, PutsTheSeparatorInPlaceOfTheDatesColons) {
    const TDateRow& row = GetParam();
    EXPECT_EQ(ConvertExifDate(row.Text, row.Separator), row.Result);
}

// The text is changed only if it has 19 characters and colons in the fifth and eighth places. If
// one condition fails, it comes back whole, never half converted. The colons of the time stay, and
// an empty separator leaves the date alone instead of deleting its colons.
INSTANTIATE_TEST_SUITE_P(
    Dates, ExifDate,
    ::testing::Values(
        TDateRow{"Slash", "2015:06:30 14:05:59", "/", "2015/06/30 14:05:59"},
        TDateRow{"Dot", "2015:06:30 14:05:59", ".", "2015.06.30 14:05:59"},
        TDateRow{"Hyphen", "2015:06:30 14:05:59", "-", "2015-06-30 14:05:59"},
        TDateRow{"EighteenCharacters", "2015:06:30 14:05:5", "/", "2015:06:30 14:05:5"},
        TDateRow{"TwentyCharacters", "2015:06:30 14:05:59 ", "/", "2015:06:30 14:05:59 "},
        TDateRow{"HyphenInFifthPlace", "2015-06:30 14:05:59", "/", "2015-06:30 14:05:59"},
        TDateRow{"NoColonInEighthPlace", "2015:06-30 14:05:59", "/", "2015:06-30 14:05:59"},
        TDateRow{"NoSeparatorInTheLocale", "2015:06:30 14:05:59", "", "2015:06:30 14:05:59"},
        TDateRow{"Empty", "", "/", ""}),
    [](const auto& param) { return std::string(param.param.Name); });

// The result depends on the locale of the machine running the test, so its form is checked here
// and an exact value is expected for the C locale alone.
TEST(SystemDateSeparator, IsOneCharacterOrNone) {
    const QString separator = SystemDateSeparator();
    ASSERT_LE(separator.size(), 1);
    if (!separator.isEmpty()) {
        EXPECT_FALSE(separator[0].isLetterOrNumber());
        EXPECT_FALSE(separator[0].isSpace());
    }
    if (QLocale::system().name() == QLatin1String("C")) {
        EXPECT_TRUE(separator.isEmpty()) << "the C locale's short date has no separator";
    }
}

// ---- Abort and the state during a scan ----

TEST_F(ScanTest, AbortFromInsideTheCallbackStopsAfterTheFileInHand) {
    // The window has to be visible first, or the check that it stays visible after a refused close
    // would mean nothing.
    fForm->show();
    TScriptedScan scan;
    scan.Calls = {ImageCall(1, "a.jpg"), ImageCall(2, "b.jpg"), ImageCall(3, "c.jpg"),
                  ImageCall(4, "d.jpg"), ImageCall(5, "e.jpg")};
    // Proves that the hook's block really ran; otherwise its expectations could be skipped without
    // a failure.
    int seenDuringScan = 0;
    scan.BeforeCall = [&](std::size_t i) {
        if (i == 0) {
            ++seenDuringScan;
            EXPECT_EQ(fForm->btnScanJPEG->text(), "A&bort");
            EXPECT_TRUE(fUnit.Busy);
            EXPECT_EQ(fForm->ThumbView->ImageCount(), 0) << "the grid is emptied first";
            EXPECT_FALSE(fForm->close()) << "the window refuses to close during a scan";
            EXPECT_TRUE(fForm->isVisible());
            // The element type is spelled out because the controls are pointers to different
            // widget classes, from which no common type is deduced.
            for (QWidget* control : std::initializer_list<QWidget*>{
                     fForm->btnSelectAll, fForm->btnUnselectAll, fForm->lbPrefix, fForm->edPrefix,
                     fForm->chkThumbnails, fForm->lbOutputFolder, fForm->edOutputFolder,
                     fForm->btnRecover}) {
                EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
            }
        }
        // The click is posted before the third file and handled while that file's callback runs.
        // The callback therefore still adds c.jpg and returns stop as 1.
        if (i == 2) {
            PostScanClick();
        }
    };
    std::vector<Integer> stops;
    scan.AfterCall = [&](std::size_t i, Integer stop) {
        stops.push_back(stop);
        if (i == 2) {
            EXPECT_FALSE(fForm->btnScanJPEG->isEnabled()) << "disabled at once";
            // Between the abort click and the end of the scan, Busy is already false although the
            // scanner has not returned. In that span the disabled button and Tag 1 mark the
            // running scan, so Busy alone does not tell that it is over.
            EXPECT_FALSE(fUnit.Busy) << "an abort clears Busy at once";
            EXPECT_EQ(fForm->btnScanJPEG->Tag, 1);
            EXPECT_FALSE(fForm->btnRecover->isEnabled()) << "no recovery before the scan ends";
        }
    };
    ScanWith(scan);
    EXPECT_EQ(seenDuringScan, 1);
    // Three values for five scripted calls: after the stop, d.jpg and e.jpg are no longer handed
    // over.
    EXPECT_EQ(stops, (std::vector<Integer>{0, 0, 1}));
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 3);
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: Scanning aborted by user."});
    EXPECT_EQ(Status(), "Scanning aborted (3 images found)");
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
    EXPECT_EQ(fForm->btnScanJPEG->Tag, 0);
    EXPECT_TRUE(fForm->close()) << "after the scan the window closes";
}

TEST_F(ScanTest, ASecondScanStartsFromAnEmptyTable) {
    TScriptedScan first;
    first.Calls = {ImageCall(1, "a.jpg"), ImageCall(2, "b.jpg"), ImageCall(3, "c.jpg")};
    ScanWith(first);
    // The second scan uses number 2 again, so a flag that survived in the old entry would reappear
    // on the new image.
    fUnit.FoundImages[2].Selected = true;
    TScriptedScan second;
    second.Calls = {ImageCall(2, "x.jpg")};
    // Runs before the first record arrives, so it sees the state the start of the scan made: no
    // entries, no cells and a status without a count.
    second.BeforeCall = [&](std::size_t) {
        EXPECT_EQ(fUnit.FoundCount, 0);
        EXPECT_TRUE(fUnit.FoundImages.empty());
        EXPECT_EQ(fForm->ThumbView->ImageCount(), 0);
        EXPECT_EQ(fForm->StatusBar->PanelText(0), "Scanning...");
    };
    ScanWith(second);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 1);
    EXPECT_FALSE(fUnit.FoundImages.at(2).Selected);
    EXPECT_EQ(fUnit.FoundImages.at(2).Filename, "/photos/x.jpg");
    // One record was found, but its number is 2, and entry 1 stays blank.
    EXPECT_EQ(fUnit.FoundCount, 2);
}

// ---- The browse buttons ----

struct TBrowseRow {
    const char* Name;
    bool OutputField;
    // When false, the field gets a path below the scan folder that does not exist.
    bool FieldNamesAFolder;
    bool UserConfirms;
};

void PrintTo(const TBrowseRow& row, std::ostream* os) {
    *os << row.Name;
}

class BrowseButton : public ScanTest, public ::testing::WithParamInterface<TBrowseRow> {};

TEST_P(BrowseButton, PresetsTheBrowserAndTakesTheChosenFolder) {
    const TBrowseRow& row = GetParam();
    THistoryEdit* field = row.OutputField ? fForm->edOutputFolder : fForm->edFolder;
    // The output field is disabled until the grid has cells, and click() does nothing on a
    // disabled button.
    fForm->EnableControls(true); // as after a scan with cells
    const QString text = row.FieldNamesAFolder ? fScanDir.path() : fScanDir.path() + "/none";
    field->SetText(text);
    const QStringList history = field->Items();
    // Without an answer the browser behaves as if the user had cancelled, and the field must keep
    // its text.
    if (row.UserConfirms) {
        fPlatform.FolderBrowser->Answer = QStringLiteral("/chosen/folder");
    }
    field->BrowseButton()->click();
    EXPECT_EQ(fPlatform.FolderBrowser->Titles, QStringList{"Select output folder"});
    // The browser is given the field's text only if that names an existing folder; otherwise it
    // gets an empty preset.
    EXPECT_EQ(fPlatform.FolderBrowser->Presets,
              QStringList{row.FieldNamesAFolder ? fScanDir.path() : QString()});
    EXPECT_EQ(field->Text(), row.UserConfirms ? QStringLiteral("/chosen/folder") : text);
    // Choosing a folder changes the text alone. A folder enters the history when a scan starts
    // with it.
    EXPECT_EQ(field->Items(), history);
}

INSTANTIATE_TEST_SUITE_P(Browse, BrowseButton,
                         ::testing::Values(TBrowseRow{"ScanFolderChosen", false, true, true},
                                           TBrowseRow{"ScanFolderMissing", false, false, true},
                                           TBrowseRow{"ScanFolderCancelled", false, true, false},
                                           TBrowseRow{"OutputFolderChosen", true, true, true},
                                           TBrowseRow{"OutputFolderMissing", true, false, true}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(ScanTest, BrowsePresetUsesTheUntrimmedText) {
    // The leading blank makes the text name no existing folder, so the preset stays empty.
    // Starting a scan, in contrast, trims the same field first.
    fForm->edFolder->SetText(" " + fScanDir.path());
    fForm->edFolder->BrowseButton()->click();
    EXPECT_EQ(fPlatform.FolderBrowser->Presets, QStringList{QString()});
}

} // namespace
} // namespace pixmend::test
