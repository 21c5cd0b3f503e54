// The thumbnail grid: cell drawing, selection by click and double click, select all, hover
// details in the status bar and the balloon, path shortening.
#include "ScanFixtures.h"

#include "app/BalloonHint.h"
#include "app/ThumbView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace pixmend::test {
namespace {

// A window after a scan that stored records 1 to 5, of which 1, 3 and 5 have cells.
class GridTest : public TScanFormFixture {
protected:
    void SetUp() override {
        TScanFormFixture::SetUp();
        // Static, so the lambdas below can point to it without capturing it and the image is made
        // once for the tests of this fixture.
        static const std::vector<Byte> jpeg = MakeJpeg(64, 48);
        TScriptedScan scan;
        // Odd numbers get a repaired image and so a cell; 2 and 4 get only a thumbnail entry.
        // Cells 0, 1 and 2 therefore stand for records 1, 3 and 5, and the tests pass cell numbers
        // to Click but record numbers to Selected.
        for (Integer n = 1; n <= 5; ++n) {
            const std::string name = "/photos/img" + std::to_string(n) + ".jpg";
            // The name is captured by value because the call runs in ScanWith, after this loop's
            // variable is gone.
            scan.Calls.push_back({n, [n, name] {
                                      return n % 2 == 1 ? MakeRecord(name, &jpeg, 64, 48)
                                                        : MakeRecord(name, nullptr, 0, 0,
                                                                     {{160, 120, 5000}});
                                  }});
        }
        ScanWith(scan);
        // Messages shown by the scan are dropped so that a test sees only those it causes itself.
        fPlatform.Messages->Shown.clear();
        ShowForm();
        ASSERT_EQ(fForm->ThumbView->ImageCount(), 3);
    }

    // Events go to the native window rather than to the grid widget, so Qt itself finds the widget
    // under the point and sends the enter and leave events that hovering depends on.
    QWindow* Window() { return fForm->windowHandle(); }
    void Click(Integer cell, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(Window(), button, {}, CellCentre(cell));
    }
    void DoubleClick(Integer cell) {
        QTest::mouseDClick(Window(), Qt::LeftButton, {}, CellCentre(cell));
    }
    void MoveTo(QPoint windowPoint) { QTest::mouseMove(Window(), windowPoint); }
    bool Selected(std::size_t record) { return fUnit.FoundImages.at(record).Selected; }
    [[nodiscard]] QString Status() const { return fForm->StatusBar->PanelText(0); }
    // A point in the spacing right of a cell.
    QPoint GapRightOf(Integer cell) {
        // QRect::right() is the last pixel inside the cell, so half the spacing beyond it lies in
        // the gap. The point is in viewport coordinates and must be mapped to the window, which is
        // where the mouse helpers expect it.
        const QRect rect = fForm->ThumbView->CellRect(cell);
        return fForm->ThumbView->viewport()->mapTo(
            fForm.get(), QPoint(rect.right() + TThumbView::kHorizSpacing / 2, rect.center().y()));
    }
};

// ---- Selection ----

TEST_F(GridTest, AClickTogglesItsCell) {
    // Cell 1 shows record 3. Checking record 1 as well catches a mix-up of cell and record
    // numbers.
    Click(1);
    EXPECT_TRUE(Selected(3));
    EXPECT_FALSE(Selected(1));
    Click(1);
    EXPECT_FALSE(Selected(3));
}

TEST_F(GridTest, ARightClickTogglesLikeALeftClick) {
    Click(0, Qt::RightButton);
    EXPECT_TRUE(Selected(1));
}

TEST_F(GridTest, AClickBetweenCellsChangesNothing) {
    QTest::mouseClick(Window(), Qt::LeftButton, {}, GapRightOf(0));
    // The second point lies right of and below the last cell, where no further cell follows, so it
    // tests the empty area and not just the spacing.
    const QRect last = fForm->ThumbView->CellRect(2);
    QTest::mouseClick(
        Window(), Qt::LeftButton, {},
        fForm->ThumbView->viewport()->mapTo(fForm.get(), last.bottomRight() + QPoint(60, 5)));
    // The flags of records 2 and 4 are checked too, since a wrong mapping could select a record
    // without a cell.
    for (std::size_t n = 1; n <= 5; ++n) {
        EXPECT_FALSE(Selected(n)) << n;
    }
}

TEST_F(GridTest, ADoubleClickTogglesOnceAndTwoClicksTwice) {
    QSignalSpy presses(fForm->ThumbView, &TThumbView::MouseDown);
    QSignalSpy doubleClicks(fForm->ThumbView, &TThumbView::DblClick);
    // The second press of a double click arrives as a double click event and not as another press.
    // Toggling on both signals would undo the selection at once, which the check for one toggle
    // would catch.
    DoubleClick(0);
    EXPECT_EQ(presses.count(), 1) << "Qt sends press, release, double click, release";
    EXPECT_EQ(doubleClicks.count(), 1);
    EXPECT_TRUE(Selected(1));
    DoubleClick(0);
    EXPECT_FALSE(Selected(1));

    // These must arrive as two presses; if the pair were merged into a double click, the cell
    // would toggle once and stay selected.
    Click(2);
    Click(2);
    EXPECT_FALSE(Selected(5)) << "two separate clicks toggle twice";
    Click(1);
    EXPECT_TRUE(Selected(3)) << "a click after a double click toggles normally";
}

TEST_F(GridTest, PressesDuringAScanChangeNothing) {
    // Busy is set by hand, standing for a running scan without starting one.
    fUnit.Busy = true;
    Click(0);
    DoubleClick(1);
    EXPECT_FALSE(Selected(1));
    EXPECT_FALSE(Selected(3));
    fUnit.Busy = false;
    // Cell 1 took a double click while busy. Had that left a state behind that swallows the next
    // press, this click would not select record 3.
    Click(1);
    EXPECT_TRUE(Selected(3)) << "the first click after the scan toggles";
}

TEST_F(GridTest, SelectAllAndUnselectAllTouchRecordsWithCellsOnly) {
    fForm->btnSelectAll->click();
    EXPECT_TRUE(Selected(1));
    EXPECT_FALSE(Selected(2));
    EXPECT_TRUE(Selected(3));
    EXPECT_FALSE(Selected(4));
    EXPECT_TRUE(Selected(5));
    // Set directly in the record because no click can reach it; Unselect All must go through the
    // cells and not through the records.
    fUnit.FoundImages[2].Selected = true; // a record without cell keeps its flag
    fForm->btnUnselectAll->click();
    EXPECT_FALSE(Selected(1));
    EXPECT_TRUE(Selected(2));
    EXPECT_FALSE(Selected(3));
    EXPECT_FALSE(Selected(5));
}

// ---- Drawing ----

// The mark as drawn over the grid's background.
QImage MarkOnBackground(const QImage& glyph, const QColor& background) {
    // The same format as the grabbed picture, since both are compared as whole images and the
    // glyph has to be blended onto the background first.
    QImage image(glyph.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before the glyph is drawn over it.
    image.fill(background);
    QPainter painter(&image);
    painter.drawImage(0, 0, glyph);
    return image;
}

// Counts clearly blue pixels; the limits leave out the pale edges of smoothed letters. Pure blue
// (0, 0, 255) counts, while white (255, 255, 255) fails on red and green. The loops include
// bottom() and right() because QRect's edges are its last inside pixels.
int BluePixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += (c.blue() > 200 && c.red() < 80 && c.green() < 80) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(GridTest, EveryCellShowsItsMarkTheWordAndThePictureBelowThem) {
    // Record 3 belongs to cell 1, so one picture of the grid holds a selected cell next to an
    // unselected one. The flag is set before the grab, which paints the widget anew.
    fUnit.FoundImages[3].Selected = true;
    const QImage shot =
        fForm->ThumbView->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = fForm->ThumbView->viewport()->palette().color(QPalette::Base);
    const QRect unselected = fForm->ThumbView->CellRect(0);
    const QRect selected = fForm->ThumbView->CellRect(1);
    // Relative to a cell's top left corner; it is moved onto each cell before copying. The grabbed
    // picture must have one pixel for each widget pixel for these rectangles to fit.
    const QRect markRect(0, 0, 16, 16);

    EXPECT_EQ(shot.copy(markRect.translated(selected.topLeft())),
              MarkOnBackground(fUnit.CheckedGlyph, background));
    EXPECT_EQ(shot.copy(markRect.translated(unselected.topLeft())),
              MarkOnBackground(fUnit.UncheckedGlyph, background));

    // Starts two pixels right of the 16-pixel mark and ends at 117, still inside the 120-pixel
    // cell.
    const QRect word(18, 0, 100, 16);
    // A threshold instead of an exact picture keeps the check independent of how the font is
    // rendered.
    EXPECT_GT(BluePixels(shot, word.translated(selected.topLeft())), 10)
        << "\"Selected\" in blue on a selected cell";
    EXPECT_EQ(BluePixels(shot, word.translated(unselected.topLeft())), 0);
    EXPECT_NE(shot.copy(word.translated(unselected.topLeft())),
              QImage(word.size(), QImage::Format_RGB32))
        << "the word is written on every cell";

    // The picture (with its border) begins below the mark's row.
    const int x = unselected.left() + 110;
    // Stays -1 if the whole column shows background, which the ASSERT_GE below turns into a
    // failure instead of a meaningless distance.
    int firstDrawn = -1;
    // Walks down one pixel column near the cell's right side and stops at the first pixel that is
    // not background.
    for (int y = unselected.top(); y < unselected.top() + 60 && firstDrawn < 0; ++y) {
        if (shot.pixelColor(x, y) != background) {
            firstDrawn = y;
        }
    }
    ASSERT_GE(firstDrawn, 0);
    // The mark takes rows 0 to 15, so anything drawn in this column before row 18 would reach into
    // the mark's row.
    EXPECT_GE(firstDrawn - unselected.top(), 18);
}

TEST_F(GridTest, CellsFlowIntoAsManyColumnsAsFit) {
    const QRect first = fForm->ThumbView->CellRect(0);
    const QRect second = fForm->ThumbView->CellRect(1);
    EXPECT_EQ(first.size(), QSize(120, 120));
    // The 1 is there because right() is the last inside pixel: a cell over 0 to 119 and the next
    // one from 148 leave 148 - 119 - 1 = 28 free pixels.
    EXPECT_EQ(second.left() - first.right() - 1, 28);
    EXPECT_EQ(second.top(), first.top());
    // Two cells and their gap need 120 + 28 + 120 = 268 pixels, so at 200 only one column is left
    // and cell 1 moves below cell 0.
    fForm->ThumbView->resize(200, 600);
    // Lays the cells out for the new width before their rectangles are read.
    fForm->ThumbView->UpdateCoords();
    EXPECT_EQ(fForm->ThumbView->CellRect(1).top() - fForm->ThumbView->CellRect(0).bottom() - 1, 16);
}

// ---- Hover ----

TEST_F(GridTest, HoverShowsTheDetailsAndTheBalloonAndRestoresTheStatus) {
    const QString scanStatus = Status();
    ASSERT_EQ(scanStatus, "Scanning completed (3 images found)");
    const QPoint over = CellCentre(0);
    MoveTo(over);
    EXPECT_EQ(Status(), scanStatus) << "the index last seen (0 at start) shows nothing";
    EXPECT_FALSE(fForm->JvBalloonHint1->IsShown());
    // Leaving to the gap sets the index to -1, so that coming back to cell 0 counts as a change
    // and shows the details.
    MoveTo(GapRightOf(0));
    EXPECT_EQ(fUnit.HoverIndex, -1);
    MoveTo(over);
    // The size is taken from the stored record and rounded as the status line rounds it, because
    // the byte count of the encoded test image is not fixed here.
    const QString details =
        QStringLiteral("File: img1.jpg, Path: /photos/, Size: %1 KB, Dimensions: 64x48, "
                       "No. of thumbnails: 0")
            .arg(std::lround(fUnit.FoundImages[1].FileSize / 1024.0));
    EXPECT_EQ(Status(), details);
    EXPECT_EQ(fUnit.HoverIndex, 0);
    TBalloonHint* balloon = fForm->JvBalloonHint1;
    EXPECT_TRUE(balloon->IsShown());
    // The balloon has the same parts as the status line, one on each line. This simple replacement
    // works only because the record has no thumbnails, which would add lines of their own to the
    // balloon.
    EXPECT_EQ(balloon->Text(), QString(details).replace(", ", "\n"));
    EXPECT_EQ(balloon->Header(), "");
    EXPECT_EQ(balloon->VisibleTime(), 5000);
    EXPECT_EQ(balloon->Icon(), TBalloonHint::TIconKind::Info);
    // The anchor is the mouse point in window coordinates, the same value that was given to the
    // move.
    EXPECT_EQ(balloon->AnchorPosition(), over);

    MoveTo(CellCentre(1));
    EXPECT_TRUE(Status().startsWith("File: img3.jpg, "));
    // If moving between cells saved the text again, the details of the first cell would be
    // restored later in place of the scan's status.
    EXPECT_EQ(fUnit.SavedStatusText, scanStatus) << "cell to cell keeps the saved text";

    MoveTo(GapRightOf(1));
    EXPECT_EQ(Status(), scanStatus);
    EXPECT_EQ(fUnit.HoverIndex, -1);
    EXPECT_FALSE(balloon->IsShown());
}

// The status line over the first cell, hovered from the grid's empty corner (the index last
// seen, 0 at start, shows nothing); it fits its panel.
QString StatusOverTheFirstCell(TMainForm& Form, QPoint CellCentre) {
    // The grid corner is visited first because the hover index starts at 0: a move straight to
    // cell 0 would look like no change. Tests that call this need a window whose bottom right
    // corner holds no cell.
    const QWidget* grid = Form.ThumbView->viewport();
    QTest::mouseMove(Form.windowHandle(),
                     grid->mapTo(&Form, grid->rect().bottomRight() - QPoint(5, 5)));
    QTest::mouseMove(Form.windowHandle(), CellCentre);
    const QString status = Form.StatusBar->PanelText(0);
    const QWidget* panel = Form.StatusBar->Panel(0);
    // A failed expectation in this helper is recorded but does not stop it, so the caller still
    // gets the text and can report it.
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(status), panel->contentsRect().width());
    return status;
}

// On the window of the smallest size the line of a photo with every detail fits the status
// bar and shows the file's name whole: the path gives way in its middle but keeps its last
// folder; a line too long even then is cut at its end.
struct TFitRow {
    // File and Folder are joined to make the scanned name, so Folder must end with a slash. Width
    // and Height go into the EXIF data and not into the picture, which stays 64x48.
    const char* Name;
    const char* Folder;
    const char* File;
    const char* Model;
    Cardinal Width;
    Word Height;
    const char* LastFolder; // the end of the path that always shows
    // True where shortening the path alone makes the line fit; false where the path is at its
    // shortest and the line's end is cut as well.
    bool LaterFieldsWhole;
};

void PrintTo(const TFitRow& row, std::ostream* os) {
    *os << row.Name;
}

// The scan form fixture is already a test class, so the parameter comes in through the interface
// alone; TestWithParam would bring in a second test base.
class HoverDetailsFitTheStatusBarOfTheSmallestWindow
    : public TScanFormFixture,
      public ::testing::WithParamInterface<TFitRow> {};

TEST_P(HoverDetailsFitTheStatusBarOfTheSmallestWindow, KeepingTheNameAndThePathsLastFolder) {
    const TFitRow& row = GetParam();
    // The EXIF date is written with colons and expected below with slashes. The expected
    // dimensions are the EXIF ones, so the picture's own 64x48 must not appear.
    const std::vector<Byte> jpeg =
        WithExif(MakeJpeg(64, 48), {"2009:03:14 15:09:26", row.Model, row.Width, row.Height});
    const std::string file = std::string(row.Folder) + row.File;
    TScriptedScan scan;
    // Captures by reference, so the file name and the image must live until the scan has run; both
    // are locals of this test body.
    scan.Calls.push_back(
        {1, [&] {
             return MakeRecord(file, &jpeg, 64, 48, {{160, 120, 5000}, {640, 424, 60000}});
         }});
    ScanWith(scan);
    ShowForm();
    // The rows' expectations hold for this width only; in a wider window fewer lines would be cut.
    ASSERT_EQ(fForm->width(), 900);
    const QString status = StatusOverTheFirstCell(*fForm, CellCentre(0));

    // The part before the path and the part after it are built separately, so that the path can be
    // taken out of the line between them.
    const QString named = QStringLiteral("File: %1, Path: ").arg(row.File);
    const QString later = QStringLiteral(", Size: 1 KB, Date/Time: 2009/03/14 15:09:26, "
                                         "Dimensions: %1x%2, Model: %3, No. of thumbnails: 2")
                              .arg(row.Width)
                              .arg(row.Height)
                              .arg(row.Model);
    ASSERT_TRUE(status.startsWith(named)) << "the name stays whole: " << status.toStdString();
    if (row.LaterFieldsWhole) {
        ASSERT_TRUE(status.endsWith(later)) << status.toStdString();
        // Cuts off the known start and end; what is left is the path as shown. This relies on both
        // checks above having passed.
        const QString path = status.mid(named.size()).chopped(later.size());
        EXPECT_TRUE(path == row.Folder || (path.startsWith("/") && path.endsWith(row.LastFolder) &&
                                           path.contains(QChar(0x2026))))
            << "the path gives way in its middle, keeping its last folder: " << path.toStdString();
    } else {
        // The shortest form of the path is "/", the ellipsis and the last folder, for example
        // "/…/100CANON/". The shown line without its final ellipsis must be a prefix of this text,
        // which also proves that the end is not cut before the path has shrunk fully.
        const QString least = named + "/" + QChar(0x2026) + row.LastFolder + later;
        EXPECT_TRUE(status.endsWith(QChar(0x2026)) && least.startsWith(status.chopped(1)))
            << "the path at its least, then the line cut at its end: " << status.toStdString();
    }
}

// DeepFolder and DeepFolderShortModel have equally long folders and file names; the shorter model
// and dimensions of the second free enough room to keep all the later fields. ShortFolder shows
// that a short path does not save a line whose model and file details are long.
INSTANTIATE_TEST_SUITE_P(
    Rows, HoverDetailsFitTheStatusBarOfTheSmallestWindow,
    ::testing::Values(TFitRow{"DeepFolder",
                              "/home/anna/Pictures/Holiday 2026/Camera card copy/DCIM/100CANON/",
                              "IMG_1234.JPG", "Canon EOS 80D", 6000, 4000, "/100CANON/", false},
                      TFitRow{"DeepFolderShortModel",
                              "/home/anna/Pictures/Holiday 2026/Camera card copy/DCIM/100NIKON/",
                              "DSC_1234.JPG", "D90", 640, 480, "/100NIKON/", true},
                      TFitRow{"LongName", "/home/anna/Pictures/D90/",
                              "DSC_0001 Lake Constance sunset from the pier.JPG", "NIKON D90", 4288,
                              2848, "/D90/", false},
                      TFitRow{"LongNameDeepPath",
                              "/home/anna/Pictures/Holiday 2026/Camera card copy/DCIM/100NIKON/",
                              "DSC_0001 Lake Constance sunset from the pier.JPG", "NIKON D90", 4288,
                              2848, "/100NIKON/", false},
                      TFitRow{"ShortFolder", "/media/S40card/", "IMG_0102.JPG",
                              "Canon PowerShot S40", 2272, 1704, "/S40card/", false},
                      TFitRow{"S40CardInATemporaryFolder",
                              "/tmp/pixmend-scan-k3Xa9Q/DCIM/100CANON/", "CRW_0101.THM",
                              "Canon PowerShot S40", 2272, 1704, "/100CANON/", false},
                      TFitRow{"ShortName", "/tmp/pixmend-scan-k3Xa9Q/DCIM/100CANON/", "zero4.JPG",
                              "Canon PowerShot S40", 2272, 1704, "/100CANON/", false},
                      TFitRow{"LongNameLongModelDeepPath",
                              "/home/anna/Pictures/Holiday 2026/Camera card copy/DCIM/100NIKON/",
                              "DSC_0001 Lake Constance sunset from the pier.JPG",
                              "KODAK DC280 ZOOM DIGITAL CAMERA", 4288, 2848, "/100NIKON/", false}),
    [](const auto& param) { return std::string(param.param.Name); });

// A photo named with 160 characters: where it is too long for the status bar on its own it gives
// way in its middle, keeping its first characters and its extension; the widest window shows it
// whole.
const QString kLongPhotoName =
    QStringLiteral("IMG_0108 Sunday at the lake with all the family, the dog and a neighbour, a "
                   "picnic by the water, a walk in the forest, and then we all went home early "
                   "today.JPG");

// The parameter is the window's size, from the smallest window up to one expected to have room for
// the whole name.
class HoverDetailsOfALongName : public TScanFormFixture,
                                public ::testing::WithParamInterface<QSize> {};

TEST_P(HoverDetailsOfALongName, KeepItsExtensionInTheStatusBar) {
    // Guards the literal above: an edit that shortens the name could leave the eliding branch
    // untested without any failure.
    ASSERT_EQ(kLongPhotoName.size(), 160);
    const std::vector<Byte> jpeg = WithExif(
        MakeJpeg(64, 48), {"2002:08:23 13:52:17", "Canon PowerShot S40", 2272, Word{1704}});
    const std::string file =
        "/tmp/pixmend-scan-k3Xa9Q/DCIM/100CANON/" + kLongPhotoName.toStdString();
    TScriptedScan scan;
    scan.Calls.push_back({1, [&] { return MakeRecord(file, &jpeg, 64, 48, {{160, 120, 5000}}); }});
    ScanWith(scan);
    ShowForm();
    fForm->resize(GetParam());
    // The window system may apply the new size later, so the test waits for it before it measures
    // or hovers.
    ASSERT_TRUE(WaitFor([&] { return fForm->size() == GetParam(); }, 2000));
    // The cells must be laid out for the new size before the centre of cell 0 is computed.
    fForm->ThumbView->UpdateCoords();
    const QString status = StatusOverTheFirstCell(*fForm, CellCentre(0));
    const QString named = "File: " + kLongPhotoName;
    // The expected form is chosen by measuring, not by window size, because the text's width
    // depends on the font in use.
    if (fForm->StatusBar->Panel(0)->fontMetrics().horizontalAdvance(named) <=
        fForm->StatusBar->PanelTextWidth(0)) {
        EXPECT_TRUE(status.startsWith(named))
            << "room for the whole name: " << status.toStdString();
    } else {
        // The name loses characters in its middle only: its first word and its last, with the
        // extension, stay, and no further field follows.
        EXPECT_TRUE(status.startsWith("File: IMG_0108") && status.contains(QChar(0x2026)) &&
                    status.endsWith(" today.JPG"))
            << status.toStdString();
    }
}

// Sizes 900 and 904 lie close together to try slightly different panel widths. The generated
// names, such as 900x600, hold only letters and digits, as test names must.
INSTANTIATE_TEST_SUITE_P(Windows, HoverDetailsOfALongName,
                         ::testing::Values(QSize(900, 600), QSize(904, 600), QSize(960, 720),
                                           QSize(1280, 1024)),
                         [](const auto& param) {
                             return std::to_string(param.param.width()) + "x" +
                                    std::to_string(param.param.height());
                         });

TEST_F(GridTest, LeavingTheGridCancelsTheBalloonOnly) {
    // Moves off the cells first, since the index starts at 0 and entering cell 0 directly would
    // show no balloon to cancel.
    MoveTo(GapRightOf(0));
    MoveTo(CellCentre(0));
    ASSERT_TRUE(fForm->JvBalloonHint1->IsShown());
    // The status bar is outside the grid, so the grid gets a leave event and no further move. That
    // hides the balloon but neither restores the status nor resets the index, unlike a move into a
    // gap.
    MoveTo(fForm->StatusBar->mapTo(fForm.get(), QPoint(5, 5)));
    EXPECT_FALSE(fForm->JvBalloonHint1->IsShown());
    EXPECT_TRUE(Status().startsWith("File: img1.jpg")) << "the status stays";
    EXPECT_EQ(fUnit.HoverIndex, 0);
}

TEST(BalloonHint, HidesItselfAfterItsTime) {
    QWidget anchor;
    // Shown before use so that the anchor has a place on the screen from which global positions
    // can be computed.
    anchor.show();
    TBalloonHint balloon(&anchor);
    // A time of 50 ms keeps the test short; the wait below allows up to 2000 ms, so a slow machine
    // does not fail it.
    balloon.ActivateHintPos(&anchor, {10, 10}, "Header", "line 1\nline 2", 50,
                            TBalloonHint::TIconKind::Info);
    EXPECT_TRUE(balloon.IsShown());
    EXPECT_EQ(balloon.pos(), anchor.mapToGlobal(QPoint(10, 10)) + QPoint(12, 12))
        << "right-down of the anchor point";
    EXPECT_TRUE(WaitFor([&] { return !balloon.IsShown(); }, 2000));
}

// The balloon stays inside the screen's available geometry: anchored where it would reach past
// the right or bottom edge, it goes to the left of or above the mouse point; anchored one
// balloon's width further in, it keeps its place right-down of the point.
struct TBalloonEdgeRow {
    // The two flags are independent, because the balloon changes sides separately in each
    // direction: near the right edge only it moves left but stays below the point.
    const char* Name;
    bool NearRight;
    bool NearBottom;
};

void PrintTo(const TBalloonEdgeRow& row, std::ostream* os) {
    *os << row.Name;
}

class BalloonHintAtTheScreensEdge : public ::testing::TestWithParam<TBalloonEdgeRow> {};

TEST_P(BalloonHintAtTheScreensEdge, StaysOnTheScreen) {
    const TBalloonEdgeRow& row = GetParam();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // With neither a parent nor an anchor widget, the points given below are screen coordinates.
    TBalloonHint balloon;
    const QString text = "File: IMG_0102.JPG\nPath: /media/card/DCIM/100CANON/\nSize: 590 KB\n"
                         "Model: Canon PowerShot S40\nNo. of thumbnails: 2";
    // Its size, shown where it fits.
    balloon.ActivateHintPos(nullptr, screen.topLeft(), {}, text, 0, TBalloonHint::TIconKind::Info);
    // Taken where nothing limits the balloon; the later checks need it to compute the expected
    // place and to show that the balloon is moved rather than squeezed.
    const QSize size = balloon.size();
    // The 24 is the 12-pixel distance to the point on both sides. A balloon below half the screen
    // has room on at least one side of the point, without which the expected places could not
    // exist.
    ASSERT_LT(size.width() + 24, screen.width() / 2);
    ASSERT_LT(size.height() + 24, screen.height() / 2);

    // Five pixels from the edge is less than the 12-pixel offset, so a balloon placed right-down
    // would surely leave the screen.
    const QPoint edge(row.NearRight ? screen.right() - 5 : screen.left() + 40,
                      row.NearBottom ? screen.bottom() - 5 : screen.top() + 40);
    balloon.ActivateHintPos(nullptr, edge, {}, text, 0, TBalloonHint::TIconKind::Info);
    const QRect placed = balloon.geometry();
    EXPECT_TRUE(screen.contains(placed)) << "inside the screen";
    EXPECT_EQ(placed.size(), size);
    // For a 200-pixel balloon and a screen over 0 to 1023 the point is at 1018, so the left side
    // is 1018 - 12 - 200 = 806 and the balloon ends at 1005, 13 before the point.
    EXPECT_EQ(placed.left(), row.NearRight ? edge.x() - 12 - size.width() : edge.x() + 12);
    EXPECT_EQ(placed.top(), row.NearBottom ? edge.y() - 12 - size.height() : edge.y() + 12);

    // One balloon's width (and height) further in, it fits right-down of the point.
    const QPoint inside(row.NearRight ? edge.x() - size.width() - 12 : edge.x(),
                        row.NearBottom ? edge.y() - size.height() - 12 : edge.y());
    // With the same numbers the point moves to 806 and the balloon covers 818 to 1017, inside the
    // edge at 1023. In a direction that is not near an edge the point stays where it was.
    balloon.ActivateHintPos(nullptr, inside, {}, text, 0, TBalloonHint::TIconKind::Info);
    EXPECT_EQ(balloon.pos(), inside + QPoint(12, 12));
}

INSTANTIATE_TEST_SUITE_P(Edges, BalloonHintAtTheScreensEdge,
                         ::testing::Values(TBalloonEdgeRow{"Right", true, false},
                                           TBalloonEdgeRow{"Bottom", false, true},
                                           TBalloonEdgeRow{"BottomRight", true, true},
                                           TBalloonEdgeRow{"Inside", false, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

// The window's right edge at the screen's right edge, as when it fills the screen: the balloon
// of a cell in the rightmost column lies wholly on the screen, left of the mouse point; the
// column one to the left keeps its balloon right-down of the point.
class BalloonOfAWindowAtTheScreensEdge : public TScanFormFixture {};

TEST_F(BalloonOfAWindowAtTheScreensEdge, StaysOnTheScreenInTheRightmostColumn) {
    // Static, so the lambdas can use its address while capturing just the name.
    static const std::vector<Byte> jpeg = MakeJpeg(64, 48);
    TScriptedScan scan;
    // Each of the 16 records has an image and so a cell, enough to fill the first row and start a
    // second, as checked below.
    for (Integer n = 1; n <= 16; ++n) {
        const std::string name = "/p/a" + std::to_string(n) + ".jpg";
        scan.Calls.push_back({n, [name] { return MakeRecord(name, &jpeg, 64, 48); }});
    }
    ScanWith(scan);
    ShowForm();
    const QRect screen = fForm->screen()->availableGeometry();
    // right() is the last pixel on the screen, hence the 1: on a screen over 0 to 1279 a 900-pixel
    // frame goes to 380 and covers 380 to 1279. The frame's width is used because move() places
    // the frame, not the client area.
    const QPoint place(screen.right() + 1 - fForm->frameGeometry().width(), screen.top());
    fForm->move(place);
    // Moving may take effect later, and the balloon's global position depends on it.
    ASSERT_TRUE(WaitFor([&] { return fForm->pos() == place; }, 2000));
    TThumbView* grid = fForm->ThumbView;
    grid->UpdateCoords();
    // Ends as the index of the last cell in the first row: it advances while the next cell has the
    // same top as cell 0.
    Integer last = 0;
    while (last + 1 < grid->ImageCount() &&
           grid->CellRect(last + 1).top() == grid->CellRect(0).top()) {
        ++last;
    }
    // At least three columns, so that the cell left of the rightmost one is not itself the first
    // in its row.
    ASSERT_GE(last, 2);
    // A further cell exists below, so the row ended for lack of width and the last cell really is
    // in the rightmost column.
    ASSERT_LT(last + 1, grid->ImageCount()) << "the row is full";
    const TBalloonHint* balloon = fForm->JvBalloonHint1;
    // Goes to the spacing right of the cell before its centre, so the index changes and the
    // balloon is activated anew. It returns the mouse point in screen coordinates, in which the
    // balloon's geometry is given.
    const auto hover = [&](Integer cell) {
        const QRect rect = grid->CellRect(cell);
        QTest::mouseMove(
            fForm->windowHandle(),
            grid->viewport()->mapTo(fForm.get(), QPoint(rect.right() + 10, rect.top())));
        QTest::mouseMove(fForm->windowHandle(), CellCentre(cell));
        EXPECT_TRUE(balloon->IsShown());
        return fForm->mapToGlobal(CellCentre(cell));
    };
    const QPoint rightmost = hover(last);
    EXPECT_TRUE(screen.contains(balloon->geometry())) << "inside the screen";
    // The balloon's left side is 12 plus its width before the point, and right() is one less than
    // left plus width, which gives 13.
    EXPECT_EQ(balloon->geometry().right(), rightmost.x() - 13) << "left of the mouse point";
    // Only the horizontal side is swapped; the window is at the top of the screen, so the balloon
    // still fits below the point.
    EXPECT_EQ(balloon->y(), rightmost.y() + 12);

    const QPoint leftOfIt = hover(last - 1);
    EXPECT_EQ(balloon->pos(), leftOfIt + QPoint(12, 12)) << "it fits: right-down of the point";
    EXPECT_TRUE(screen.contains(balloon->geometry()));
}

TEST_F(GridTest, HoveringDuringAScanShowsNothing) {
    fUnit.Busy = true;
    // Cell 1 and not cell 0: the index starts at 0, so over cell 0 nothing would show even without
    // a scan, and the test would prove nothing.
    MoveTo(CellCentre(1));
    EXPECT_EQ(Status(), "Scanning completed (3 images found)");
    EXPECT_FALSE(fForm->JvBalloonHint1->IsShown());
    EXPECT_EQ(fUnit.HoverIndex, 0) << "the index is not even updated";
}

// ---- The details texts ----

struct TDetailsRow {
    // FileSize is in bytes while the texts show KB. Status and Balloon are the complete expected
    // texts, so a part that should be absent shows up as a difference.
    const char* Name;
    Cardinal FileSize;
    const char* DateTime;
    Integer Width;
    Integer Height;
    const char* Model;
    std::vector<TThumbSize> Thumbnails;
    const char* Status;
    const char* Balloon;
};

void PrintTo(const TDetailsRow& row, std::ostream* os) {
    *os << row.Name;
}

class HoverDetails : public ::testing::TestWithParam<TDetailsRow> {};

TEST_P(HoverDetails, JoinsThePartsThatAreThere) {
    const TDetailsRow& row = GetParam();
    // Made without image data and then overwritten field by field, so each row fully decides which
    // parts are present.
    TBulkImageInfo info =
        MakeRecord("/media/card/DCIM/IMG_0001.JPG", nullptr, 0, 0, row.Thumbnails);
    info.FileSize = row.FileSize;
    info.DateTime = row.DateTime;
    info.Width = row.Width;
    info.Height = row.Height;
    info.Model = row.Model;
    // No status room is given, so the line is not fitted to a panel and the row's text appears in
    // full.
    const THoverTexts texts = ImageDetails(info, QFontMetrics(QFont()));
    EXPECT_EQ(texts.Status, row.Status);
    EXPECT_EQ(texts.Balloon, row.Balloon);
}

// Sizes are divided by 1024 and rounded: 1536 gives 1.5 and shows 2 KB, 1000 gives 0.98 and shows
// 1 KB, and 1264195584 is exactly 1,234,566 KB. A size of 0 drops the part, and a width of 640
// with a height of 0 drops the dimensions. Outer spaces of date and model are trimmed, and the
// thumbnails are listed singly only in the balloon.
INSTANTIATE_TEST_SUITE_P(
    Details, HoverDetails,
    ::testing::Values(
        TDetailsRow{"NoExifNoEmbeddedImage",
                    1536,
                    "",
                    640,
                    480,
                    "",
                    {},
                    "File: IMG_0001.JPG, Path: /media/card/DCIM/, Size: 2 KB, Dimensions: 640x480, "
                    "No. of thumbnails: 0",
                    "File: IMG_0001.JPG\nPath: /media/card/DCIM/\nSize: 2 KB\n"
                    "Dimensions: 640x480\nNo. of thumbnails: 0"},
        TDetailsRow{"SizeRoundsToTheNearestKilobyte",
                    1000,
                    "",
                    0,
                    0,
                    "",
                    {},
                    "File: IMG_0001.JPG, Path: /media/card/DCIM/, Size: 1 KB, "
                    "No. of thumbnails: 0",
                    "File: IMG_0001.JPG\nPath: /media/card/DCIM/\nSize: 1 KB\n"
                    "No. of thumbnails: 0"},
        TDetailsRow{"NoSizeWithoutRepairedImage",
                    0,
                    "",
                    640,
                    0,
                    "",
                    {},
                    "File: IMG_0001.JPG, Path: /media/card/DCIM/, No. of thumbnails: 0",
                    "File: IMG_0001.JPG\nPath: /media/card/DCIM/\nNo. of thumbnails: 0"},
        TDetailsRow{"ThousandsSeparatorAndTrimmedTexts",
                    1264195584,
                    " 2015/06/30 14:05:59 ",
                    4000,
                    3000,
                    "  Camera X ",
                    {},
                    "File: IMG_0001.JPG, Path: /media/card/DCIM/, Size: 1,234,566 KB, "
                    "Date/Time: 2015/06/30 14:05:59, Dimensions: 4000x3000, Model: Camera X, "
                    "No. of thumbnails: 0",
                    "File: IMG_0001.JPG\nPath: /media/card/DCIM/\nSize: 1,234,566 KB\n"
                    "Date/Time: 2015/06/30 14:05:59\nDimensions: 4000x3000\nModel: Camera X\n"
                    "No. of thumbnails: 0"},
        TDetailsRow{"EmbeddedImagesOnlyInTheBalloon",
                    2048,
                    "",
                    0,
                    0,
                    "",
                    {{160, 120, 12345}, {640, 480, 65432}},
                    "File: IMG_0001.JPG, Path: /media/card/DCIM/, Size: 2 KB, "
                    "No. of thumbnails: 2",
                    "File: IMG_0001.JPG\nPath: /media/card/DCIM/\nSize: 2 KB\n"
                    "No. of thumbnails: 2\n1) 160x120 (12,345 bytes)\n2) 640x480 (65,432 bytes)"}),
    [](const auto& param) { return std::string(param.param.Name); });

TEST(HoverDetailsPath, ALongFolderIsShortenedTo400Pixels) {
    QString folder = "/";
    // Thirty folders make a path far wider than 400 pixels; their numbers show which ones were
    // dropped.
    for (int i = 0; i < 30; ++i) {
        folder += QStringLiteral("a rather long folder name %1/").arg(i);
    }
    TBulkImageInfo info;
    info.Filename = (folder + "photo.jpg").toStdString();
    const QFontMetrics metrics{QFont()};
    const THoverTexts texts = ImageDetails(info, metrics);
    // Takes the second field of the line and removes its label. This works because the folder
    // names contain no comma.
    const QString path = texts.Status.section(", ", 1, 1).mid(QStringLiteral("Path: ").size());
    // This shortening drops leading folders and writes three dots, unlike the fitting to the
    // status bar, which puts the single character U+2026 in the path's middle.
    EXPECT_TRUE(path.startsWith("/.../")) << path.toStdString();
    EXPECT_TRUE(path.endsWith("a rather long folder name 29/"));
    EXPECT_LE(metrics.horizontalAdvance(path), 400);
}

TEST(HoverDetailsPath, ThePathThenTheLinesEndGiveWayWhereTheLineDoesNotFit) {
    TBulkImageInfo info = MakeRecord("/home/anna/Pictures/Holiday 2026/card copy/DCIM/IMG_0001.JPG",
                                     nullptr, 4000, 3000, {{160, 120, 5000}});
    info.FileSize = 2048;
    info.Width = 4000;
    info.Height = 3000;
    info.Model = "Camera X";
    const QFontMetrics metrics{QFont()};
    const THoverTexts whole = ImageDetails(info, metrics);
    // The exact width of the unshortened line, from which the rooms below are derived, so the test
    // does not depend on the font.
    const int width = metrics.horizontalAdvance(whole.Status);
    // The limit is inclusive: room equal to the text's width still counts as enough.
    EXPECT_EQ(ImageDetails(info, metrics, TStatusRoom{width, QFont()}).Status, whole.Status)
        << "fits: unchanged";

    // Sixty pixels too few can be gained from the path alone, so the fields after it must stay
    // complete.
    const THoverTexts fitted = ImageDetails(info, metrics, TStatusRoom{width - 60, QFont()});
    EXPECT_LE(metrics.horizontalAdvance(fitted.Status), width - 60);
    EXPECT_TRUE(fitted.Status.startsWith("File: IMG_0001.JPG, Path: /home/"));
    EXPECT_TRUE(fitted.Status.contains(QChar(0x2026)) && fitted.Status.contains("DCIM/, "))
        << "elided in the middle: " << fitted.Status.toStdString();
    EXPECT_TRUE(fitted.Status.endsWith(
        ", Size: 2 KB, Dimensions: 4000x3000, Model: Camera X, No. of thumbnails: 1"))
        << fitted.Status.toStdString();
    EXPECT_EQ(fitted.Balloon, whole.Balloon) << "the balloon has room for the whole path";

    // The path at its least ("/" and its last folder) and the line still too wide: the line's
    // end gives way, the thumbnail count first, and the name stays whole.
    const QString ellipsis(QChar(0x2026));
    const QString name = "IMG_0001 sunset over the lake from the pier.JPG";
    info.Filename = "/home/anna/Pictures/Holiday 2026/card copy/DCIM/" + name.toStdString();
    // Built by hand as the line with the shortest path; being cut from this very text shows that
    // the path was fully shrunk first.
    const QString least = "File: " + name + ", Path: /" + ellipsis +
                          "/DCIM/, Size: 2 KB, Dimensions: 4000x3000, Model: Camera X, "
                          "No. of thumbnails: 1";
    const int leastWidth = metrics.horizontalAdvance(least);
    const QString cut = ImageDetails(info, metrics, TStatusRoom{leastWidth - 40, QFont()}).Status;
    EXPECT_LE(metrics.horizontalAdvance(cut), leastWidth - 40);
    // Removing the final ellipsis must leave a prefix of the shortest line. The model's label is
    // still there, so 40 pixels are taken from the end only.
    EXPECT_TRUE(cut.endsWith(ellipsis) && least.startsWith(cut.chopped(1)) &&
                cut.contains(", Model: "))
        << cut.toStdString();

    // Cut back as far as the name's end: the name is still whole.
    const int nameWidth = metrics.horizontalAdvance("File: " + name + ellipsis);
    // There is room for the name, an ellipsis and two spare pixels, too little for any of the
    // path. The cut falls right behind the name and takes even the comma.
    EXPECT_EQ(ImageDetails(info, metrics, TStatusRoom{nameWidth + 2, QFont()}).Status,
              "File: " + name + ellipsis);

    // A name that does not fit on its own gives way in its middle, keeping its first characters
    // and its extension, and nothing follows it.
    const QString named = ImageDetails(info, metrics, TStatusRoom{250, QFont()}).Status;
    // At 250 pixels the whole name no longer fits, so the rule changes from cutting the end to
    // eliding the name's middle.
    EXPECT_LE(metrics.horizontalAdvance(named), 250);
    EXPECT_TRUE(named.startsWith("File: IMG_0001") && named.contains(ellipsis) &&
                named.endsWith(" pier.JPG"))
        << named.toStdString();
}

// At every width from the name's least form up to the whole name, the line that gives the
// name way fits and ends with the name's extension: measured whole, the line may be a pixel or
// two wider than its prefix and its name measured apart.
TEST(HoverDetailsPath, ANameTooLongOnItsOwnKeepsItsExtensionAtEveryWidth) {
    // Needs no scan and no window: ImageDetails works from the record, the metrics and the room,
    // which makes trying every width affordable.
    TBulkImageInfo info =
        MakeRecord("/tmp/pixmend-scan-k3Xa9Q/DCIM/100CANON/" + kLongPhotoName.toStdString(),
                   nullptr, 2272, 1704, {{160, 120, 5000}});
    info.FileSize = 171891;
    info.Model = "Canon PowerShot S40";
    // Glyph widths and their rounding differ between fonts, so a line that fits in one may be a
    // pixel too wide in another.
    for (const QFont& font : {QFont(), QFont(QStringLiteral("DejaVu Sans"), 9)}) {
        const QFontMetrics metrics(font);
        const QString ellipsis(QChar(0x2026));
        // The narrowest form checked: the name's first four characters, the ellipsis and the
        // extension. Below this width the expectations could not be met.
        const int least = metrics.horizontalAdvance("File: IMG_" + ellipsis + ".JPG");
        const int whole = metrics.horizontalAdvance("File: " + kLongPhotoName);
        // Stops before the full width, since there the name fits whole and has no ellipsis.
        for (int width = least; width < whole; ++width) {
            const QString status = ImageDetails(info, metrics, TStatusRoom{width, font}).Status;
            // An assertion, so the test ends at the first bad width instead of repeating nearly
            // the same failure for hundreds of widths.
            ASSERT_LE(metrics.horizontalAdvance(status), width) << status.toStdString();
            ASSERT_TRUE(status.startsWith("File: IMG_") && status.contains(ellipsis) &&
                        status.endsWith(".JPG"))
                << width << " pixels, " << font.family().toStdString() << ": "
                << status.toStdString();
        }
    }
}

// ---- Path shortening ----

struct TMinimizeRow {
    // The limit is counted in characters, so a row can be checked by counting the letters of its
    // result; the test turns it into pixels.
    const char* Name;
    const char* Path;
    int MaxLen; // in characters of the fixed-width test font
    const char* Result;
};

void PrintTo(const TMinimizeRow& row, std::ostream* os) {
    *os << row.Name;
}

class ShortenPath : public ::testing::TestWithParam<TMinimizeRow> {};

TEST_P(ShortenPath, DropsLeadingFoldersUntilItFits) {
    const TMinimizeRow& row = GetParam();
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    // A size in pixels does not depend on the screen's resolution, as one in points would.
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    const int charWidth = metrics.horizontalAdvance(QLatin1Char('x'));
    // If the named font is missing, a proportional one may take its place and the rows' character
    // counts would mean nothing, so the test stops here.
    ASSERT_EQ(metrics.horizontalAdvance("xxxx"), 4 * charWidth) << "needs a fixed-width font";
    EXPECT_EQ(MinimizeName(row.Path, metrics, row.MaxLen * charWidth), row.Result);
}

// "/home/anna/photos/" has 18 characters and stays whole at 18. At 17 "/.../anna/photos/" just
// fits, at 12 "/.../photos/". At 6 only "/.../" fits, at 4 the root goes too, and at 3 nothing is
// left. A drive is kept as long as it fits: "C:/.../June/" has 12 of 14 characters, but "C:/.../"
// has 7, so at 6 the result is ".../".
INSTANTIATE_TEST_SUITE_P(
    Paths, ShortenPath,
    ::testing::Values(TMinimizeRow{"FitsUnchanged", "/home/anna/photos/", 18, "/home/anna/photos/"},
                      TMinimizeRow{"FirstFolderCut", "/home/anna/photos/", 17, "/.../anna/photos/"},
                      TMinimizeRow{"TwoFoldersCut", "/home/anna/photos/", 12, "/.../photos/"},
                      TMinimizeRow{"OnlyTheEllipsisLeft", "/home/anna/photos/", 6, "/.../"},
                      TMinimizeRow{"RootDropped", "/home/anna/photos/", 4, ".../"},
                      TMinimizeRow{"NothingFits", "/home/anna/photos/", 3, ""},
                      TMinimizeRow{"RelativePath", "card/DCIM/100/", 10, ".../100/"},
                      TMinimizeRow{"DriveKept", "C:/Photos/2015/June/", 14, "C:/.../June/"},
                      TMinimizeRow{"DriveDroppedBeforeTheEllipsis", "C:/Photos/2015/June/", 6,
                                   ".../"},
                      TMinimizeRow{"LoneRootThatDoesNotFit", "/", 0, ""}),
    [](const auto& param) { return std::string(param.param.Name); });

} // namespace
} // namespace pixmend::test
