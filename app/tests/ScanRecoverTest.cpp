// From the Options dialog through a real folder scan to the written files: what OK stores
// decides the next scan, the selected images land in the mirrored output tree as decodable
// files, no source file changes, and no scan starts while a recovery runs.
#include "ScanFixtures.h"

#include "app/OptionsForm.h"
#include "app/ThumbView.h"
#include "base/tests/support/TestData.h"
#include "jpeg/tests/support/JpegBuilder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace pixmend::test {
namespace {

// Runs the window end to end: files are written to one temporary folder, scanned, selected and
// recovered into another, and the results are decoded or compared byte by byte. Options are
// changed through the real dialog or straight in fStore, and the next scan has to follow them. The
// two folders are separate so that the hash of the source tree can prove that recovery left it
// alone. The last test replaces ImageSource to act in the middle of a recovery, when the Scan
// button must have no effect.
class ScanRecoverTest : public TScanFormFixture {
protected:
    void SetUp() override {
        // The base class builds the form, so it must run before the fields are filled.
        TScanFormFixture::SetUp();
        ASSERT_TRUE(fOutDir.isValid());
        fForm->chkSubfolder->setChecked(true);
        fForm->edOutputFolder->SetText(fOutDir.path());
        fForm->edPrefix->setText("R_");
    }

    void Write(const std::string& name, const std::vector<Byte>& bytes) const {
        const auto path = std::filesystem::path(fScanDir.path().toStdString()) / name;
        // The name may hold folders, as "sub/c.THM" does; folders that exist already are no error.
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path, bytes);
    }

    // Opens Options from the File menu, lets edit change the dialog and closes it with OK.
    void SetOptions(const std::function<void(TfrmOptions&)>& edit) {
        // The timer is set before the dialog opens, because trigger() does not return while the
        // modal dialog is up. The dialog's own event loop runs the lambda, which ends it with OK.
        QTimer::singleShot(0, [edit] {
            auto* form = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
            // The cast gives null when no dialog, or a different one, is active. The assertion
            // then leaves only the lambda, not the test.
            ASSERT_NE(form, nullptr);
            edit(*form);
            form->btnOK->click();
        });
        fForm->miOptions->trigger();
    }

    std::set<std::string> StoredNames() const {
        std::set<std::string> names;
        for (const TBulkImageInfo& entry : fUnit.FoundImages) {
            if (!entry.Filename.empty()) {
                // Keeps the folder below the scan root, so "sub/c.THM" differs from a "c.THM" at
                // the top.
                names.insert(
                    std::filesystem::relative(entry.Filename, fScanDir.path().toStdString())
                        .string());
            }
        }
        return names;
    }

    QString Out(const QString& relative) const { return fOutDir.path() + "/" + relative; }

    QTemporaryDir fOutDir;
};

TEST_F(ScanRecoverTest, WhatOkStoresDecidesTheNextScan) {
    Write("a.JPG", MakeJpeg(64, 48));
    Write("b.THM", MakeJpeg(32, 24));
    Write("sub/c.THM", MakeJpeg(48, 32));
    Write("sub/d.jpg", MakeJpeg(16, 16));

    SetOptions([](TfrmOptions& form) {
        // Clears the JPG that the fixture has stored; otherwise the two JPG files would be
        // accepted as well.
        form.btnUnSelectAll->click();
        form.SetSelected(11, true); // THM
        form.edMaxFile->setValue(1);
    });
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown,
              QStringList{"information: Scanning stopped. Maximum number of file reached."});
    ASSERT_EQ(StoredNames().size(), 1U);
    // Either of the two THM files may come first, so only the extension is checked.
    EXPECT_EQ(std::filesystem::path(*StoredNames().begin()).extension(), ".THM");

    // Only the limit is changed: the THM choice has to come back from the settings when the dialog
    // opens again. With a limit of 10 both files fit.
    SetOptions([](TfrmOptions& form) { form.edMaxFile->setValue(10); });
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames(), (std::set<std::string>{"b.THM", "sub/c.THM"}));

    SetOptions([](TfrmOptions& form) { form.edInitSkip->setValue(1); });
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames().size(), 1U) << "the first accepted file is passed over";

    SetOptions([](TfrmOptions& form) {
        // The skip of 1 is still stored from the scan before and would hide one of the four files.
        form.edInitSkip->setValue(0);
        form.btnSelectAll->click();
        // JPG and THM are unticked again although the files have just these extensions, so they
        // can be found only through the entry that accepts everything.
        form.SetSelected(0, false); // JPG
        form.SetSelected(11, false);
    });
    fForm->btnScanJPEGClick();
    EXPECT_EQ(StoredNames(), (std::set<std::string>{"a.JPG", "b.THM", "sub/c.THM", "sub/d.jpg"}))
        << "\"***\" accepts every file";
}

// A scan, Select All, Recover: the repaired images under their mirrored names, the sources as
// they were.
TEST_F(ScanRecoverTest, ScannedPhotosAreWrittenToTheMirroredTree) {
    fStore.WriteString("Settings", "FileExtension", "JPG,THM");
    const std::vector<Byte> clean = MakeJpeg(96, 64, TPattern::Texture);
    Write("DCIM/IMG_0001.JPG", clean);
    // Shares its stem with the photo above. Both are written as .JPG, so their output names
    // collide.
    Write("DCIM/IMG_0001.THM", MakeJpeg(32, 24));
    Write(".thumbs/t.jpg", AppendGarbage(MakeJpeg(48, 32), 200));
    Write("notes.txt", {'x', 'y'});
    // Taken after the last source file is written and before the scan, so that a change by either
    // the scan or the recovery shows.
    const auto sources = HashTree(fScanDir.path());

    fForm->btnScanJPEGClick();
    // The two files in DCIM and the one in .thumbs; notes.txt is not of an accepted type.
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 3);
    ASSERT_TRUE(fForm->btnRecover->isEnabled());
    fForm->btnSelectAll->click();
    fForm->btnRecover->click();

    EXPECT_EQ(HashTree(fScanDir.path()), sources) << "no source file changed";
    // The prefix goes before the file name and the extension becomes JPG. The second IMG_0001 gets
    // "_2", and the sizes tell which of the two took the plain name. The folder .thumbs loses its
    // leading dot.
    const std::map<QString, std::pair<int, int>> expected{{"DCIM/R_IMG_0001.JPG", {96, 64}},
                                                          {"DCIM/R_IMG_0001_2.JPG", {32, 24}},
                                                          {"thumbs/R_t.JPG", {48, 32}}};
    for (const auto& [name, size] : expected) {
        const auto decoded = DecodeFile(Out(name));
        ASSERT_TRUE(decoded.has_value()) << name.toStdString();
        EXPECT_EQ(decoded->Width, size.first) << name.toStdString();
        EXPECT_EQ(decoded->Height, size.second) << name.toStdString();
    }
    EXPECT_EQ(ReadAll(Out("DCIM/R_IMG_0001.JPG")),
              QByteArray(reinterpret_cast<const char*>(clean.data()),
                         static_cast<qsizetype>(clean.size())))
        << "an undamaged photo is written as it is";
    EXPECT_EQ(fForm->StatusBar->PanelText(0), "Recovery finished (3/3 images recovered.)");
}

TEST_F(ScanRecoverTest, DamagedCameraPhotoIsWrittenRepaired) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::filesystem::path sample = TestDataDir() / "digicam/HP/Photosmart 433/IM000958.JPG";
    if (!std::filesystem::exists(sample)) {
        GTEST_SKIP() << "sample absent";
    }
    // A sector cut out of the scan data (the Exif segment ends near byte 32766).
    Write("damaged.jpg", CutSector(ReadFileBytes(sample), 100));
    const auto sources = HashTree(fScanDir.path());
    fForm->btnScanJPEGClick();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    fForm->btnSelectAll->click();
    // Ticked only after the scan: it concerns what the recovery writes, not what the scan finds.
    fForm->chkThumbnails->setChecked(true);
    fForm->btnRecover->click();

    EXPECT_EQ(HashTree(fScanDir.path()), sources);
    const auto decoded = DecodeFile(Out("R_damaged.JPG"));
    ASSERT_TRUE(decoded.has_value());
    // The frame keeps its full size of 640 x 480 although a part of the scan data is gone.
    EXPECT_EQ(decoded->Width, 640);
    EXPECT_EQ(decoded->Height, 480);
    // Repairs the same source once more, apart from the recovery, to have something to compare the
    // written file with. The only photo has number 1.
    const TBulkImageInfo fresh =
        fUnit.GlobalBulkRecover->GetAnImage(fUnit.FoundImages.at(1).Filename, true, false);
    ASSERT_NE(fresh.MainImage, nullptr);
    const auto repaired = fresh.MainImage->Bytes();
    EXPECT_EQ(ReadAll(Out("R_damaged.JPG")),
              QByteArray(reinterpret_cast<const char*>(repaired.data()),
                         static_cast<qsizetype>(repaired.size())))
        << "the engine's repaired image is what is written";
    // Rules out that the damaged file was simply copied.
    EXPECT_NE(ReadAll(Out("R_damaged.JPG")), ReadAll(fScanDir.filePath("damaged.jpg")));
    // With the thumbnails ticked the text goes on after the number of images, so only its
    // beginning is compared.
    EXPECT_TRUE(
        fForm->StatusBar->PanelText(0).startsWith("Recovery finished (1/1 images recovered, "));
}

TEST_F(ScanRecoverTest, ScanButtonDoesNothingWhileARecoveryRuns) {
    Write("a.JPG", MakeJpeg(32, 24));
    Write("b.JPG", MakeJpeg(32, 24));
    fForm->btnScanJPEGClick();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 2);
    fForm->btnSelectAll->click();
    // Copied before ImageSource is replaced, since the wrapper passes each request on to it.
    // Calling ImageSource from inside the wrapper would call the wrapper itself.
    const TMainForm::TImageSource engine = fForm->ImageSource;
    // Starts as true, so the check below also fails when the recovery never asks for an image.
    bool scanEnabled = true;
    fForm->ImageSource = [&](const std::string& file) {
        scanEnabled = fForm->btnScanJPEG->isEnabled();
        fForm->btnScanJPEG->click();
        // A click on a disabled button does nothing in Qt, so the handler is also called directly
        // to show that it refuses by itself.
        fForm->btnScanJPEGClick();
        return engine(file);
    };
    fForm->btnRecover->click();
    EXPECT_FALSE(scanEnabled);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 2) << "the grid was not emptied by a scan";
    // Both images are recovered, so the attempts to scan did not cut the recovery short either.
    EXPECT_EQ(fForm->StatusBar->PanelText(0), "Recovery finished (2/2 images recovered.)");
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
    EXPECT_EQ(fForm->btnScanJPEG->text(), "&Scan");
}

} // namespace
} // namespace pixmend::test
