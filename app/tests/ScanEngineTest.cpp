// The Scan button over the real folder scanner: generated folders of camera raw files and the
// shared sample files.
#include "ScanFixtures.h"

#include "app/ThumbView.h"
#include "base/tests/support/TestData.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace pixmend::test {
namespace {

// Drives scans through btnScanJPEGClick and checks what they leave behind: the records in fUnit,
// the status bar, the messages and the grid. A test puts its files in place and its settings into
// fStore first, then clicks; the form already exists by then, so the scan has to pick the settings
// up at the click. The raw files yield records that list an embedded image but hold no repaired
// one, which is why the grid stays empty while FoundCount grows. The abort test wraps the real
// scanner so that a second click arrives in the middle of a scan.
class ScanEngineTest : public TScanFormFixture {
protected:
    // A camera raw file: a header, an embedded preview of width x height, and raw data
    // (an embedded image is less than half of its file).
    void WriteRaw(const std::string& name, int width = 160, int height = 120) {
        std::vector<Byte> bytes(600, 0x49);
        const std::vector<Byte> preview = MakeJpeg(width, height);
        bytes.insert(bytes.end(), preview.begin(), preview.end());
        // The tail grows with the preview, so the preview stays below half of the file at any
        // size: a preview of 5000 bytes gives 600 + 5000 + 5300 = 10900 bytes, whose half is 5450.
        bytes.insert(bytes.end(), preview.size() + 300, 0x00);
        WriteFileBytes(Path(name), bytes);
    }
    // The content holds no image, so the extension alone decides the case: as .txt the file is not
    // accepted, as .crw it is accepted but gives no result.
    void WriteText(const std::string& name) {
        WriteFileBytes(Path(name), std::vector<Byte>(100, 'x'));
    }
    [[nodiscard]] std::filesystem::path Path(const std::string& name) const {
        return std::filesystem::path(fScanDir.path().toStdString()) / name;
    }
    // The names of the stored records, without their folder.
    std::set<std::string> StoredNames() {
        std::set<std::string> names;
        for (const TBulkImageInfo& entry : fUnit.FoundImages) {
            // A number without result keeps an empty Filename and is passed over. The set also
            // drops the order, so no test depends on the order in which the folder is read.
            if (!entry.Filename.empty()) {
                names.insert(std::filesystem::path(entry.Filename).filename().string());
            }
        }
        return names;
    }
    [[nodiscard]] QString Status() const { return fForm->StatusBar->PanelText(0); }
};

TEST_F(ScanEngineTest, RawFilesAreStoredUnderTheirNumbersWithoutCells) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    WriteRaw("a.crw");
    WriteText("b.txt");
    WriteText("c.crw"); // an accepted file without result: its number stays empty
    WriteRaw("d.crw", 320, 240);
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: Scanning completed."});
    EXPECT_EQ(StoredNames(), (std::set<std::string>{"a.crw", "d.crw"}));
    // The two raw files alone make 2; the empty number of c.crw may raise it to 3. A count of 4
    // would mean that b.txt was numbered too.
    EXPECT_GE(fUnit.FoundCount, 2);
    EXPECT_LE(fUnit.FoundCount, 3);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 0) << "records without repaired image";
    EXPECT_EQ(Status(), "Scanning completed (0 images found)");
    for (const TBulkImageInfo& entry : fUnit.FoundImages) {
        if (!entry.Filename.empty()) {
            // Stops the test here when the list is not as expected, before at(0) could throw.
            ASSERT_EQ(entry.NumThumbnail, 1);
            EXPECT_EQ(entry.ListThumbnail.at(0).ImageContents, nullptr);
            EXPECT_GT(entry.ListThumbnail.at(0).ImageSize, 0);
            // The file on disk has more than 900 bytes, so this size is not the source file's; it
            // stays 0 along with the missing repaired image.
            EXPECT_EQ(entry.FileSize, 0);
        }
    }
    EXPECT_FALSE(fForm->btnRecover->isEnabled()) << "no cell to select";
}

TEST_F(ScanEngineTest, TypesNotTickedAreNotRead) {
    PIXMEND_REQUIRE_TESTDATA();
    // A camera photo holds an embedded thumbnail, so it would give a record if it were read.
    std::filesystem::copy_file(TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0108.JPG",
                               Path("photo.jpg"));
    // The raw file is the counterpart that must be found; without it an empty result could also
    // come from a scan that read nothing.
    WriteRaw("raw.crw");
    fStore.WriteString("Settings", "FileExtension", "CRW");
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames(), std::set<std::string>{"raw.crw"});
    EXPECT_EQ(fUnit.FoundCount, 1);
}

TEST_F(ScanEngineTest, TheFileLimitEndsTheScan) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    fStore.WriteString("Settings", "MaxFile", "3");
    for (int i = 1; i <= 5; ++i) {
        WriteRaw("r" + std::to_string(i) + ".crw");
    }
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown,
              QStringList{"information: Scanning stopped. Maximum number of file reached."});
    // Reaching the limit still counts as completed in the status bar; only the message tells the
    // two endings apart.
    EXPECT_EQ(Status(), "Scanning completed (0 images found)");
    EXPECT_EQ(fUnit.FoundCount, 3);
    // As many names as numbers means that none of the three is empty. Which three of the five
    // files they are is left open.
    EXPECT_EQ(StoredNames().size(), 3);
}

TEST_F(ScanEngineTest, SkippedFilesAreNotNumbered) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    fStore.WriteString("Settings", "InitSkip", "2");
    for (int i = 1; i <= 4; ++i) {
        WriteRaw("r" + std::to_string(i) + ".crw");
    }
    fForm->btnScanJPEGClick();
    // Four files less the two skipped ones leave 2.
    EXPECT_EQ(fUnit.FoundCount, 2);
    EXPECT_EQ(StoredNames().size(), 2);
    // Records are numbered from 1, so the first file after the skipped ones must be at 1, with no
    // gap kept for those passed over.
    EXPECT_FALSE(fUnit.FoundImages.at(1).Filename.empty());
}

TEST_F(ScanEngineTest, AbortStopsTheScannerAfterTheFileInHand) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    for (int i = 1; i <= 5; ++i) {
        WriteRaw("r" + std::to_string(i) + ".crw");
    }
    TBulkRecover& scanner = *fUnit.GlobalBulkRecover;
    // The user's click reaches the window while the first file's record is handed over.
    fForm->BulkScanFunction = [&](const std::string& location, bool subDir, Integer maxFile,
                                  Integer initSkip, const TBulkRecoverCallback& callback) {
        // Queued, the click waits until events are processed during the scan. A direct click would
        // run here, before the scanner has read its first file.
        QMetaObject::invokeMethod(fForm->btnScanJPEG, "click", Qt::QueuedConnection);
        return scanner.BulkScan(location, subDir, maxFile, initSkip, callback);
    };
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: Scanning aborted by user."});
    EXPECT_EQ(Status(), "Scanning aborted (0 images found)");
    // The record that was being handed over when the click arrived is kept; the other four files
    // get no number.
    EXPECT_EQ(fUnit.FoundCount, 1);
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
}

TEST_F(ScanEngineTest, SubfoldersOnRequest) {
    fStore.WriteString("Settings", "FileExtension", "CRW");
    std::filesystem::create_directory(Path("inner"));
    WriteRaw("inner/deep.crw");
    WriteRaw("top.crw");
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames(), std::set<std::string>{"top.crw"});
    // The first scan relied on the box being unticked at the start. With it ticked, deep.crw
    // appears without "inner/", since StoredNames strips the folder.
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames(), (std::set<std::string>{"top.crw", "deep.crw"}));
}

TEST_F(ScanEngineTest, SampleRawFilesGiveTheirPreviews) {
    PIXMEND_REQUIRE_TESTDATA();
    fStore.WriteString("Settings", "FileExtension", "CRW,CR2,NEF,PEF,RAF,X3F,ORF,SRF,MRW,DCR,DNG");
    // With 0 the scan must run through the whole sample tree: the message expected below is the
    // one for completion, not the one for a reached limit.
    fStore.WriteString("Settings", "MaxFile", "0");
    fForm->edFolder->SetText(QString::fromStdString(TestDataDir().string()));
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: Scanning completed."});
    const TBulkImageInfo* cr2 = nullptr;
    for (const TBulkImageInfo& entry : fUnit.FoundImages) {
        // The leading slash makes the whole file name match, not just the end of a longer one.
        if (entry.Filename.ends_with("/IMG_5952.CR2")) {
            cr2 = &entry;
        }
    }
    ASSERT_NE(cr2, nullptr);
    // With a single preview the comparison below would hold trivially.
    ASSERT_GE(cr2->NumThumbnail, 2);
    // Widened before the multiplication: 50000 x 50000 is 2500000000, more than a signed 32-bit
    // number holds.
    const auto area = [](const TThumbnail& t) { return Int64{t.ImageWidth} * t.ImageHeight; };
    for (const TThumbnail& t : cr2->ListThumbnail) {
        EXPECT_GE(area(cr2->ListThumbnail[0]), area(t)) << "the largest preview first";
    }
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 0);
}

} // namespace
} // namespace pixmend::test
