// The Scan button over the whole engine with JPEG repair: cells for repaired photos, numbering
// over mixed folders, the file limit counted in cells, and pictures of the window after a scan
// of the sample camera photos, over a long-named photo in a deep folder and over the photos of
// one camera in the window of the smallest size.
#include "ScanFixtures.h"

#include "app/BalloonHint.h"
#include "app/ThumbView.h"
#include "base/tests/support/TestData.h"
#include "jpeg/tests/support/JpegBuilder.h"

#include <QCheckBox>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace pixmend::test {
namespace {

class ScanRepairTest : public TScanFormFixture {
protected:
    void Write(const std::string& name, const std::vector<Byte>& bytes) {
        WriteFileBytes(std::filesystem::path(fScanDir.path().toStdString()) / name, bytes);
    }
    std::set<QString> CellNames() {
        std::set<QString> names;
        for (Integer idx = 0; idx < fForm->ThumbView->ImageCount(); ++idx) {
            names.insert(fForm->ThumbView->ImageBottomText(idx));
        }
        return names;
    }
    [[nodiscard]] QString Status() const { return fForm->StatusBar->PanelText(0); }
    // Saves the window with its balloon, each in its place on a grey ground that holds both (and
    // Area, in global coordinates), as Name in the folder PIXMEND_SCREENSHOT_DIR names.
    void SavePictureWithBalloon(const QString& Name, const QRect& Area = {}) {
        const TBalloonHint* balloon = fForm->JvBalloonHint1;
        ASSERT_TRUE(balloon->IsShown());
        const QRect window(fForm->mapToGlobal(QPoint(0, 0)), fForm->size());
        const QRect all = window.united(balloon->geometry()).united(Area);
        QImage picture(all.size(), QImage::Format_RGB32);
        picture.fill(Qt::darkGray);
        QPainter painter(&picture);
        if (!Area.isEmpty()) {
            painter.fillRect(Area.translated(-all.topLeft()), Qt::gray);
        }
        painter.drawPixmap(window.topLeft() - all.topLeft(), fForm->grab());
        painter.drawPixmap(balloon->pos() - all.topLeft(), fForm->JvBalloonHint1->grab());
        painter.end();
        const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + "/" + Name));
        }
    }
};

TEST_F(ScanRepairTest, TwoPhotosBesideATextFileGiveCellsOneAndTwo) {
    Write("a.jpg", MakeJpeg(320, 240));
    Write("b.txt", std::vector<Byte>(100, 'x'));
    Write("c.jpg", MakeJpeg(240, 320));
    fForm->btnScanJPEGClick();
    EXPECT_EQ(CellNames(), (std::set<QString>{"a.jpg", "c.jpg"}));
    std::set<Integer> ids;
    for (Integer idx = 0; idx < fForm->ThumbView->ImageCount(); ++idx) {
        ids.insert(fForm->ThumbView->ImageID(idx));
    }
    EXPECT_EQ(ids, (std::set<Integer>{1, 2}));
    EXPECT_EQ(Status(), "Scanning completed (2 images found)");
    EXPECT_TRUE(fForm->btnRecover->isEnabled());
}

TEST_F(ScanRepairTest, AFileWithoutResultLeavesAGap) {
    Write("a.jpg", MakeJpeg(64, 48));
    Write("b.jpg", std::vector<Byte>(3000, 0x00));
    Write("c.jpg", MakeJpeg(64, 48));
    fForm->btnScanJPEGClick();
    EXPECT_GE(fUnit.FoundCount, 2);
    EXPECT_EQ(fForm->ThumbView->ImageCount(), 2);
    int empty = 0;
    for (Integer n = 1; n <= fUnit.FoundCount; ++n) {
        empty += fUnit.FoundImages.at(static_cast<std::size_t>(n)).Filename.empty() ? 1 : 0;
    }
    EXPECT_EQ(empty, fUnit.FoundCount - 2);
}

TEST_F(ScanRepairTest, TheFileLimitCountsThreeImages) {
    for (int i = 1; i <= 5; ++i) {
        Write("p" + std::to_string(i) + ".jpg", MakeJpeg(64, 48));
    }
    fStore.WriteString("Settings", "MaxFile", "3");
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown,
              QStringList{"information: Scanning stopped. Maximum number of file reached."});
    EXPECT_EQ(Status(), "Scanning completed (3 images found)");
}

TEST_F(ScanRepairTest, ADamagedPhotoGetsItsCell) {
    PIXMEND_REQUIRE_TESTDATA();
    std::vector<Byte> photo =
        ReadFileBytes(TestDataDir() / "digicam/HP/Photosmart 433/IM000958.JPG");
    // A sector cut out of the scan data (the Exif segment ends near byte 32766).
    Write("damaged.jpg", CutSector(photo, 100));
    fForm->btnScanJPEGClick();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    const TBulkImageInfo& entry = fUnit.FoundImages.at(1);
    EXPECT_EQ(entry.Width, 640);
    EXPECT_EQ(entry.Height, 480);
    EXPECT_EQ(entry.Model, "hp PhotoSmart 43x series");
    EXPECT_EQ(entry.DateTime, "2021/11/16 09:03:47");
}

TEST_F(ScanRepairTest, PictureAfterAScanOfTheSampleCameraFiles) {
    PIXMEND_REQUIRE_TESTDATA();
    fStore.WriteString("Settings", "FileExtension", "JPG,THM,CRW,CR2");
    fStore.WriteString("Settings", "MaxFile", "18");
    fForm->edFolder->SetText(QString::fromStdString((TestDataDir() / "digicam").string()));
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    EXPECT_EQ(fPlatform.Messages->Shown,
              QStringList{"information: Scanning stopped. Maximum number of file reached."});
    ShowForm();
    ASSERT_GT(fForm->ThumbView->ImageCount(), 10);
    for (const Integer cell : {0, 2, 5}) {
        QTest::mouseClick(fForm->windowHandle(), Qt::LeftButton, {}, CellCentre(cell));
    }
    QTest::mouseMove(fForm->windowHandle(), CellCentre(4) + QPoint(30, 0));
    QTest::mouseMove(fForm->windowHandle(), CellCentre(1));
    SavePictureWithBalloon("pixmend-real-scan.png");
}

// A camera photo under a long name in a deep folder, hovered in the window of the smallest
// size: the status bar shows the name whole and still says where the file is.
TEST_F(ScanRepairTest, PictureOfAHoverOverALongNamedPhotoInADeepFolder) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::filesystem::path folder = std::filesystem::path(fScanDir.path().toStdString()) /
                                         "Holiday 2026/Camera card copy/DCIM/100NIKON";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(TestDataDir() / "digicam/Nikon/D90/DSC_0001.JPG",
                                    folder / "DSC_0001 Lake Constance sunset from the pier.JPG");
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    ShowForm();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    QTest::mouseMove(fForm->windowHandle(), CellCentre(0) + QPoint(100, 0));
    QTest::mouseMove(fForm->windowHandle(), CellCentre(0));
    const QString status = Status();
    EXPECT_TRUE(status.startsWith("File: DSC_0001 Lake Constance sunset from the pier.JPG, ") &&
                status.contains(QStringLiteral("/100NIKON/, Size: ")))
        << status.toStdString();
    SavePictureWithBalloon("pixmend-hover-long-name.png");
}

// The files of a Canon PowerShot S40 where a card copy holds them (DCIM/100CANON below the
// scanned folder), hovered in the window of the smallest size: every line begins with the
// file's whole name, which tells the photos apart.
TEST_F(ScanRepairTest, PictureOfAHoverOverThePowerShotS40FilesInTheSmallestWindow) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::filesystem::path folder =
        std::filesystem::path(fScanDir.path().toStdString()) / "DCIM/100CANON";
    std::filesystem::create_directories(folder);
    for (const auto& entry :
         std::filesystem::directory_iterator(TestDataDir() / "digicam/Canon/PowerShot S40")) {
        std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    }
    fStore.WriteString("Settings", "FileExtension", "JPG,THM");
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    ShowForm();
    ASSERT_EQ(fForm->size(), QSize(900, 600));
    ASSERT_EQ(CellNames(), (std::set<QString>{"IMG_0102.JPG", "IMG_0108.JPG", "CRW_0101.THM",
                                              "CRW_0104.THM", "MVI_0121.THM"}));
    Integer photo = -1;
    for (Integer idx = 0; idx < fForm->ThumbView->ImageCount(); ++idx) {
        const QString name = fForm->ThumbView->ImageBottomText(idx);
        photo = name == "IMG_0102.JPG" ? idx : photo;
        QTest::mouseMove(fForm->windowHandle(), CellCentre(idx) + QPoint(70, 0));
        QTest::mouseMove(fForm->windowHandle(), CellCentre(idx));
        EXPECT_TRUE(Status().startsWith("File: " + name + ", Path: /")) << Status().toStdString();
        EXPECT_TRUE(Status().contains("/100CANON/, Size: ")) << Status().toStdString();
    }
    ASSERT_GE(photo, 0);
    QTest::mouseMove(fForm->windowHandle(), CellCentre(photo) + QPoint(70, 0));
    QTest::mouseMove(fForm->windowHandle(), CellCentre(photo));
    SavePictureWithBalloon("pixmend-hover-s40.png");
}

// IMG_0108.JPG under a name of 160 characters, hovered in the window of the smallest size: the
// name gives way in its middle and keeps its extension.
TEST_F(ScanRepairTest, PictureOfAHoverOverAPhotoWithA160CharacterName) {
    PIXMEND_REQUIRE_TESTDATA();
    const QString name =
        QStringLiteral("IMG_0108 Sunday at the lake with all the family, the dog and a neighbour, "
                       "a picnic by the water, a walk in the forest, and then we all went home "
                       "early today.JPG");
    ASSERT_EQ(name.size(), 160);
    std::filesystem::create_symlink(TestDataDir() / "digicam/Canon/PowerShot S40/IMG_0108.JPG",
                                    std::filesystem::path(fScanDir.path().toStdString()) /
                                        name.toStdString());
    fForm->btnScanJPEGClick();
    ShowForm();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 1);
    QTest::mouseMove(fForm->windowHandle(), CellCentre(0) + QPoint(100, 0));
    QTest::mouseMove(fForm->windowHandle(), CellCentre(0));
    EXPECT_TRUE(Status().startsWith("File: IMG_0108") && Status().endsWith(" today.JPG"))
        << Status().toStdString();
    SavePictureWithBalloon("pixmend-hover-160-name.png", fForm->screen()->availableGeometry());
}

// The camera's photos in a window whose right edge is the screen's, the rightmost cell of the
// first row hovered: the balloon lies on the screen, left of the mouse point. The picture shows
// the screen in light grey, with the window and the balloon in their places.
TEST_F(ScanRepairTest, PictureOfAHoverInTheRightmostColumnAtTheScreensEdge) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::filesystem::path folder =
        std::filesystem::path(fScanDir.path().toStdString()) / "DCIM/100CANON";
    std::filesystem::create_directories(folder);
    for (const char* camera : {"Canon/PowerShot S40", "Nikon/D90", "Pentax/ist DL"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(TestDataDir() / "digicam" / camera)) {
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
        }
    }
    fStore.WriteString("Settings", "FileExtension", "JPG,THM");
    fForm->chkSubfolder->setChecked(true);
    fForm->btnScanJPEGClick();
    ShowForm();
    const QRect screen = fForm->screen()->availableGeometry();
    fForm->move(screen.right() + 1 - fForm->frameGeometry().width(), screen.top());
    ASSERT_TRUE(WaitFor([&] { return fForm->frameGeometry().right() == screen.right(); }, 2000));
    fForm->ThumbView->UpdateCoords();
    Integer last = 0;
    while (last + 1 < fForm->ThumbView->ImageCount() &&
           fForm->ThumbView->CellRect(last + 1).top() == fForm->ThumbView->CellRect(0).top()) {
        ++last;
    }
    ASSERT_LT(last + 1, fForm->ThumbView->ImageCount()) << "the first row is full";
    QTest::mouseMove(fForm->windowHandle(), CellCentre(last) + QPoint(70, 0));
    QTest::mouseMove(fForm->windowHandle(), CellCentre(last));
    const TBalloonHint* balloon = fForm->JvBalloonHint1;
    ASSERT_TRUE(balloon->IsShown());
    EXPECT_TRUE(screen.contains(balloon->geometry()));
    EXPECT_LT(balloon->geometry().right(), fForm->mapToGlobal(CellCentre(last)).x());

    SavePictureWithBalloon("pixmend-hover-screen-edge.png", screen);
}

} // namespace
} // namespace pixmend::test
