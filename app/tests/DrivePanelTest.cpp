// The window's hidden drive mode and developer page: where they sit, their captions, the drive
// pickers filled from volume image files in a drive table of the test's own, and the test loops
// over the table of found images.
#include "AppTestSupport.h"

#include "app/DrivePanel.h"
#include "app/MainForm.h"
#include "app/ThumbView.h"
#include "base/tests/support/TempTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pixmend::test {
namespace {

// ---- Captions of a drive ----

struct TItemTextCase {
    const char* Name;
    std::string Label;
    // Empty when the drive has no entry in the device list; the caption then stops after "on ".
    std::optional<TDevInfo> Device;
    const char* Expected;
};

class DriveItemTextTest : public testing::TestWithParam<TItemTextCase> {};

TEST_P(DriveItemTextTest, FormsTheCaption) {
    EXPECT_EQ(DriveItemText(GetParam().Label, GetParam().Device),
              QString::fromUtf8(GetParam().Expected));
}

// GoogleTest finds this overload through the namespace of the argument and prints the row's name
// instead of its raw bytes.
void PrintTo(const TItemTextCase& row, std::ostream* os) {
    *os << row.Name;
}

// Sizes are given in KiB and shown in MB with two decimals: 1953125 / 1024 = 1907.35 and 32768 /
// 1024 = 32.00. An empty label and one of blanks only both read "NO NAME", and other labels lose
// their trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Captions, DriveItemTextTest,
    testing::Values(TItemTextCase{"EmptyLabel", "", TDevInfo{'E', true, 1953125},
                                  "NO NAME on Drive E (1907.35MB), ready"},
                    TItemTextCase{"BlankLabel", "           ", TDevInfo{'E', true, 1953125},
                                  "NO NAME on Drive E (1907.35MB), ready"},
                    TItemTextCase{"DeviceWithoutSize", "", TDevInfo{'E', false, 1953125},
                                  "NO NAME on Drive E (1907.35MB), not ready"},
                    TItemTextCase{"TrailingBlanksCut", "CAMERA  ", TDevInfo{'G', true, 32768},
                                  "CAMERA on Drive G (32.00MB), ready"},
                    TItemTextCase{"DeviceNotInTheList", "CAMERA", std::nullopt, "CAMERA on "}),
    [](const testing::TestParamInfo<TItemTextCase>& p) { return std::string(p.param.Name); });

TEST(DriveImageIndexTest, FollowsTheDeviceType) {
    // Pairs of device type and expected image. Types 1 and 2 share image 0, types 4 and 5 have
    // images of their own, and the rest, including 9 beyond the run of 0 to 6, get image 1.
    const std::vector<std::pair<Integer, Integer>> rows = {{0, 1}, {1, 0}, {2, 0}, {3, 1},
                                                           {4, 3}, {5, 2}, {6, 1}, {9, 1}};
    for (const auto& [type, image] : rows) {
        EXPECT_EQ(DriveImageIndex(type), image) << "device type " << type;
    }
}

// ---- FAT16 volume images ----

void Put16(std::vector<Byte>& b, std::size_t at, Cardinal v) {
    // Low byte first, as FAT stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth
    // are dropped, and the caller must leave room for both bytes.
    b[at] = static_cast<Byte>(v);
    b[at + 1] = static_cast<Byte>(v >> 8);
}

void Put32(std::vector<Byte>& b, std::size_t at, Cardinal v) {
    // The low half goes first, which keeps the whole value little-endian.
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A FAT16 volume of sectors 512-byte sectors with the given 11-character label: boot sector,
// two allocation tables and a root folder holding the label record. The rest reads as zeros.
std::filesystem::path FatImage(TTempTree& tree, const std::string& name, Cardinal sectors,
                               const std::string& label) {
    // A sparse file has its full length without taking up the disk space; the larger image here is
    // 3906250 * 512 = 2,000,000,000 bytes long. The product is formed in 64 bits so that it cannot
    // wrap.
    const auto path = tree.SparseFile(name, Int64{sectors} * 512);
    Cardinal perCluster = 1;
    // FAT16 can number only about 65,500 clusters, so the cluster size doubles until the count
    // fits. 65536 sectors end at 2 per cluster (32768 clusters), 3906250 at 64 (61035 clusters).
    while (sectors / perCluster > 65000) {
        perCluster *= 2;
    }
    // Each cluster takes a two-byte entry and two more entries are reserved; the + 1 covers the
    // rounded-down part. For 32768 clusters: 32770 * 2 / 512 = 128, plus 1 gives 129 sectors.
    const Cardinal fatSectors = (sectors / perCluster + 2) * 2 / 512 + 1;
    // One boot sector, both tables and 32 sectors of root folder, which hold its 512 records of 32
    // bytes. With 129 sectors per table that is 1 + 258 + 32 = 291 sectors.
    std::vector<Byte> head(512 * (1 + 2 * fatSectors + 32), 0);
    const Byte jump[] = {0xEB, 0x3C, 0x90};
    std::copy(std::begin(jump), std::end(jump), head.begin());
    const std::string oem = "MSWIN4.1";
    std::copy(oem.begin(), oem.end(), head.begin() + 3);
    // From here the boot sector's fields are filled by their byte offsets: sector size, sectors
    // per cluster, reserved sectors, number of tables and root records. They must agree with the
    // layout computed above, or a reader looks for the root folder in the wrong place.
    Put16(head, 11, 512);
    head[13] = static_cast<Byte>(perCluster);
    Put16(head, 14, 1);
    head[16] = 2;
    Put16(head, 17, 512);
    // The 16-bit sector count holds at most 65535. A larger volume has 0 here and its count in the
    // 32-bit field at offset 32; an image of exactly 65536 sectors already takes that way.
    Put16(head, 19, sectors < 65536 ? sectors : 0);
    head[21] = 0xF8;
    Put16(head, 22, fatSectors);
    Put16(head, 24, 63);
    Put16(head, 26, 255);
    Put32(head, 32, sectors < 65536 ? 0 : sectors);
    head[36] = 0x80;
    // This mark says that the serial number, label and type text after it are present.
    head[38] = 0x29;
    Put32(head, 39, 0x12345678);
    // The label fills bytes 43 to 53 and the type text starts at 54, so the label must be exactly
    // 11 characters, padded with blanks.
    std::copy(label.begin(), label.end(), head.begin() + 43);
    const std::string type = "FAT16   ";
    std::copy(type.begin(), type.end(), head.begin() + 54);
    // The bytes 55 AA close a valid boot sector.
    head[510] = 0x55;
    head[511] = 0xAA;
    for (Cardinal fat = 0; fat < 2; ++fat) {
        // The first two table entries are reserved. Written low byte first, the value gives F8 FF
        // FF FF: entry 0 repeats the media byte set at offset 21, entry 1 is an end mark. Both
        // copies of the table get it.
        Put32(head, 512 * (1 + fat * fatSectors), 0xFFFFFFF8);
    }
    // The root folder follows directly after the second table; with 129 sectors per table it
    // starts at sector 259.
    const std::size_t root = 512 * (1 + 2 * fatSectors);
    std::copy(label.begin(), label.end(), head.begin() + static_cast<std::ptrdiff_t>(root));
    // Attribute 0x08 makes the record a volume label rather than a file; its 11-byte name field
    // holds the label copied above.
    head[root + 11] = 0x08;

    // Mode "r+b" overwrites the start and keeps the file's length; "wb" would cut the volume down
    // to the header.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
        EXPECT_EQ(std::fwrite(head.data(), 1, head.size(), f), head.size());
        std::fclose(f);
    }
    return path;
}

// ---- The window's drive mode ----

class DrivePanelTest : public TSettingsFixture {
protected:
    void SetUp() override {
        TSettingsFixture::SetUp();
        // No real device: sysfs and /dev are empty folders of the test.
        fDisk.SetSystemRoots(fTree.Folder("sys"), fTree.Folder("dev"));
        // The form is built after the base class has redirected the settings, and the panel
        // belongs to the form, so the disk and cache can be handed over only once it exists.
        fForm = std::make_unique<TMainForm>(fUnit);
        Panel().UseDisk(fDisk, fCache);
    }
    void TearDown() override {
        // The window goes first, while the disk, cache, unit and scripted services it works with
        // still exist.
        fForm.reset();
        TSettingsFixture::TearDown();
    }

    TDrivePanel& Panel() { return *fForm->DrivePanel; }
    static QStringList Items(const QComboBox& combo) {
        QStringList items;
        for (int i = 0; i < combo.count(); ++i) {
            items.append(combo.itemText(i));
        }
        return items;
    }

    // Members are destroyed in reverse order, so the form stays last: it works on fUnit, and its
    // panel on fDisk and fCache. Tests change fUnit directly to set up what the window sees.
    TTempTree fTree;
    TDiskIO fDisk;
    TReadCache fCache;
    TScriptedPlatform fPlatform;
    TMainUnit fUnit;
    std::unique_ptr<TMainForm> fForm;
};

TEST_F(DrivePanelTest, StaysHiddenBesideTheFolderModeWithItsCaptions) {
    // Until the window is shown, isVisible() is false for all its children, and the checks for
    // hidden parts would prove nothing.
    fForm->show();
    TDrivePanel& p = Panel();
    EXPECT_FALSE(fForm->plBrightdock->isVisible());
    EXPECT_EQ(fForm->pcMain->currentWidget(), fForm->tsMain);
    EXPECT_FALSE(fForm->tsInvisible->isVisible());
    EXPECT_EQ(p.cbDrives->parentWidget(), fForm->plBrightdock);
    EXPECT_EQ(p.Memo1->parentWidget(), fForm->tsInvisible);
    // The buddy is the control that receives the focus when the label's shortcut is pressed.
    EXPECT_EQ(p.lbDrive->buddy(), p.cbDrives);
    EXPECT_EQ(p.lbRestoreItem->buddy(), p.ERestoreItem);

    const std::vector<std::pair<QAbstractButton*, const char*>> buttons = {
        {p.chkFast, "F&ast scan"},
        {p.btnScan, "&Scan"},
        {p.BtnRefresh, "Refresh"},
        {p.BtnDriveInfo, "Drive Info"},
        {p.BtnSimple, "Deleted Files"},
        {p.BtnDetails, "Detailed Scan"},
        {p.BtnAbort, "Abort"},
        {p.BtnRestore, "Restore"},
        {p.BtnSaveStream, "Save Stream"},
        {p.btnShredFiles, "Shred Selected &Photos"},
        {p.btnShredFreeSpace, "Shred F&ree Space"}};
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->text(), caption);
    }
    const std::vector<std::pair<QLabel*, const char*>> labels = {
        {p.lbDrive, "&Drive"},
        {p.Label1, "Current status: Idle"},
        {p.Label2, "Sector Size"},
        {p.Label3, "FATDetection"},
        {p.lbRestoreItem, "Item to Restore"},
        {p.lbEOutputFolder, "Output Folder"}};
    for (const auto& [label, caption] : labels) {
        EXPECT_EQ(label->text(), caption);
    }
    EXPECT_EQ(Items(*p.ComboBox1),
              QStringList({"Auto", "512 Bytes", "1K", "2K", "4K", "8K", "16K", "32K", "64K"}));
    EXPECT_EQ(Items(*p.ComboBox2), QStringList({"Auto", "Suppress"}));
    for (QWidget* off : std::initializer_list<QWidget*>{
             p.Label2, p.Label3, p.ComboBox1, p.ComboBox2, p.btnSelectAll2, p.btnUnselectAll2,
             p.btnShredFiles, p.btnShredFreeSpace}) {
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    }
    EXPECT_EQ(p.ComboBox1->currentIndex(), 0);
    EXPECT_TRUE(p.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(p.EOutputFolder->isReadOnly());
    // The lists exist from the start, but no drive or device is current until one is chosen.
    EXPECT_NE(p.DevList, nullptr);
    EXPECT_NE(p.DrvList, nullptr);
    EXPECT_EQ(p.currDrv, nullptr);
    EXPECT_EQ(p.currDev, nullptr);
}

TEST_F(DrivePanelTest, OpeningThePickerListsTheRegisteredVolumes) {
    // Drive E: 1,953,125 KiB, blank label; drive G: 32 MiB labelled CAMERA.
    ASSERT_TRUE(fDisk.RegisterDrive(5, FatImage(fTree, "e.img", 3906250, "           ")));
    // Drive numbers count from 1 for A, so 5 is E and 7 is G. Here 65536 sectors of 512 bytes are
    // 32768 KiB, shown as 32.00MB.
    ASSERT_TRUE(fDisk.RegisterDrive(7, FatImage(fTree, "g.img", 65536, "CAMERA     ")));
    TDrivePanel& p = Panel();

    // Opening this one picker reads the volumes and fills both pickers with the same captions in
    // the same order.
    p.cbDrives->showPopup();
    const QStringList expected = {"NO NAME on Drive E (1907.35MB), ready",
                                  "CAMERA on Drive G (32.00MB), ready"};
    EXPECT_EQ(Items(*p.cbDrives), expected);
    EXPECT_EQ(Items(*p.ComboBoxEx1), expected);
    EXPECT_TRUE(fPlatform.Messages->Shown.isEmpty())
        << fPlatform.Messages->Shown.join(" | ").toStdString();
    // No override cursor may remain, or the whole application would keep showing it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    p.cbDrives->hidePopup();

    p.ComboBoxEx1->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it itself.
    emit p.ComboBoxEx1->activated(1);
    ASSERT_EQ(p.DrvList->count(), 2);
    EXPECT_EQ(p.DrvSelected, 1);
    // Addresses are compared: the current drive must be the list's own entry, not a copy of it.
    EXPECT_EQ(p.currDrv, &p.DrvList->GetDrive(1));
    EXPECT_EQ(p.currDev, p.DrvList->GetDrive(1).dev);

    p.cbDrives->setCurrentIndex(0);
    // This button starts disabled and stays so when no volume is found.
    EXPECT_TRUE(p.btnShredFreeSpace->isEnabled());
    // A refresh lists the same two volumes again but leaves no drive current, so one has to be
    // chosen anew before code relies on currDrv.
    p.BtnRefreshClick();
    EXPECT_EQ(p.currDrv, nullptr);
    EXPECT_EQ(Items(*p.cbDrives), expected);
}

TEST_F(DrivePanelTest, NoVolumeTellsTheUserAndRestoresTheCursor) {
    TDrivePanel& p = Panel();
    p.cbDrives->showPopup();
    p.cbDrives->hidePopup();
    // Comparing the whole list also proves that the user sees the message once and no other box
    // with it.
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: No removable drives detected."});
    EXPECT_EQ(p.cbDrives->count(), 0);
    EXPECT_EQ(p.ComboBoxEx1->count(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(p.btnShredFreeSpace->isEnabled());
}

TEST_F(DrivePanelTest, FolderTreeFillsTheOutputFolder) {
    TDrivePanel& p = Panel();
    const QString folder = QString::fromStdString(fTree.Folder("out").string());
    // Moving the tree's current item is enough to fill the field, which is read-only and cannot be
    // typed into.
    p.ShellTreeView1->setCurrentIndex(p.ShellFolders->index(folder));
    EXPECT_EQ(p.EOutputFolder->text(), folder);
}

// ---- Test loops ----

struct TLoopCase {
    const char* Name;
    const char* Typed;
    // Slots listed, or the box of a refusal (and the memo left alone).
    std::vector<int> Slots;
    // Null when the number is accepted and the loop runs.
    const char* Refusal;
};

class TestLoopTest : public DrivePanelTest, public testing::WithParamInterface<TLoopCase> {};

TEST_P(TestLoopTest, SelectsSlotsOrRefuses) {
    const TLoopCase& c = GetParam();
    TDrivePanel& p = Panel();
    fUnit.FoundCount = 10;
    // The table has one entry more than FoundCount, so slot 10 exists without being counted. The
    // input "1000" reaches it.
    fUnit.FoundImages.resize(11);
    for (int i = 0; i <= 10; ++i) {
        // The names end in blanks that the expected paths lack, so the loop has to trim them.
        fUnit.FoundImages[static_cast<std::size_t>(i)].Filename =
            "photo" + std::to_string(i) + ".jpg  ";
    }
    const QString out = QString::fromStdString(fTree.Folder("out").string());
    p.EOutputFolder->setText(out);
    // Shows the difference between the two outcomes: a refusal leaves this text, a run replaces
    // it.
    p.Memo1->setPlainText("earlier");
    p.ERestoreItem->setText(QString::fromUtf8(c.Typed));

    p.BtnRestore->click();
    if (c.Refusal != nullptr) {
        EXPECT_EQ(fPlatform.Messages->Shown, QStringList{QString::fromUtf8(c.Refusal)});
        EXPECT_EQ(p.Memo1->toPlainText(), "earlier");
        return;
    }
    QStringList lines;
    for (int slot : c.Slots) {
        // Only paths are expected: the output folder has no files of these names, so no failure
        // line follows them.
        lines.append(out + QStringLiteral("/photo%1.jpg").arg(slot));
    }
    EXPECT_EQ(p.Memo1->toPlainText(), lines.join('\n'));
    EXPECT_EQ(fPlatform.Messages->Shown, QStringList{"information: Restoration completed"});
}

void PrintTo(const TLoopCase& row, std::ostream* os) {
    *os << row.Name;
}

// With 10 images, 1 to 10 selects that many slots from slot 0, and 1001 to 1010 selects the single
// slot n - 1001, so 1003 gives slot 2. The input 1000 runs to the end of the table, 11 slots. 11
// and 1011 lie just past the two ranges and are refused, and an empty field means slot 0.
INSTANTIATE_TEST_SUITE_P(
    Numbers, TestLoopTest,
    testing::Values(
        TLoopCase{"EmptyMeansSlotZero", "", {0}, nullptr},
        TLoopCase{"CountSelectsTheFirstSlots", "3", {0, 1, 2}, nullptr},
        TLoopCase{"AboveThousandSelectsOneSlot", "1003", {2}, nullptr},
        TLoopCase{"AboveThousandWithinTheCount", "1005", {4}, nullptr},
        TLoopCase{"LastSlotOfTheCount", "1010", {9}, nullptr},
        TLoopCase{
            "LoopEndsAtTheEndOfTheTable", "1000", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, nullptr},
        TLoopCase{"AboveTheCountBelowThousand",
                  "11",
                  {},
                  "error: Invalid image number, # of image is 10"},
        TLoopCase{
            "BeyondCountPlusThousand", "1011", {}, "error: Invalid image number, # of image is 10"},
        TLoopCase{"Negative", "-1", {}, "error: Invalid image number, # of image is 10"},
        TLoopCase{"NotANumber", "abc", {}, "error: 'abc' is not a valid integer value"}),
    [](const testing::TestParamInfo<TLoopCase>& p) { return std::string(p.param.Name); });

// Both a.jpg and a_0.jpg are taken, so the third name, a_1.jpg, is the free one. The error code in
// the memo is the number of names found taken, here 2.
TEST_F(DrivePanelTest, RestoreCountsTheTriesForAFreeName) {
    TDrivePanel& p = Panel();
    fUnit.FoundCount = 2;
    fUnit.FoundImages.resize(3);
    fUnit.FoundImages[1].Filename = "a.jpg";
    fTree.File("out/a.jpg", std::string("x"));
    fTree.File("out/a_0.jpg", std::string("x"));
    const QString out = QString::fromStdString((fTree.Root() / "out").string());
    // The folder ends in a slash here, and the expected paths show that no second one is added.
    p.EOutputFolder->setText(out + "/");
    // 1002 - 1001 = 1, the slot that holds a.jpg.
    p.ERestoreItem->setText("1002");
    // Gives the button a text that differs from "Abort", so that the check at the end can see the
    // loop reset it.
    p.BtnAbort->setText("Aborting");

    p.BtnRestoreClick();
    EXPECT_EQ(p.Memo1->toPlainText(),
              out + "/a_1.jpg\n" + out + "/a_1.jpg restore failed with error code 2");
    EXPECT_EQ(p.BtnAbort->text(), "Abort");
}

// The abort handler marks the developer page's button, and the next test loop puts it back.
TEST_F(DrivePanelTest, AbortMarksTheAbortButtonUntilATestLoopEnds) {
    TDrivePanel& p = Panel();
    p.BtnAbort->click();
    EXPECT_EQ(p.BtnAbort->text(), "Aborting");
    EXPECT_EQ(p.BtnAbort->Tag, 1);
    // Puts the scan button into its state during a scan, with the mark cleared.
    fForm->btnScanJPEG->setText("A&bort");
    fForm->btnScanJPEG->Tag = 0;
    // The handler sets the mark on the button it is given, while the changed caption is that of
    // the developer page's button.
    fForm->BtnAbortClick(fForm->btnScanJPEG);
    EXPECT_EQ(fForm->btnScanJPEG->Tag, 1);
    EXPECT_EQ(p.BtnAbort->text(), "Aborting");
    fUnit.FoundCount = 1;
    fUnit.FoundImages.resize(2);
    p.EOutputFolder->setText(QString::fromStdString(fTree.Folder("out").string()));
    // The item field is left alone, so the loop takes slot 0; reaching its end is what restores
    // the caption.
    p.BtnRestoreClick();
    EXPECT_EQ(p.BtnAbort->text(), "Abort");
}

TEST_F(DrivePanelTest, SaveStreamFailsEachSlotAndReportsEverySixteenth) {
    TDrivePanel& p = Panel();
    fUnit.FoundCount = 20;
    fUnit.FoundImages.resize(21);
    p.EOutputFolder->setText(QString::fromStdString(fTree.Folder("out").string()));
    // Selects slots 0 to 19; the table's extra entry 20 is not touched.
    p.ERestoreItem->setText("20");

    p.BtnSaveStream->click();
    EXPECT_EQ(p.Memo1->toPlainText().count(" restore failed"), 20);
    // Of the 20 failures the first 16 bring up one box. The last 4 do not fill another group, so
    // they appear only in the memo, and the closing box comes regardless of failures.
    EXPECT_EQ(fPlatform.Messages->Shown,
              QStringList({"information: 16 errors occurred since last msg",
                           "information: Save stream to file completed"}));
}

// ---- Window operations that nothing calls ----

TEST_F(DrivePanelTest, GetImageAppendsACellPerRemainingRecord) {
    fUnit.FoundCount = 4;
    // Records 0 and 1 count as already shown, so cells are added for 2 and 3 only. Each cell keeps
    // its record number as its ID, and CurrentIndex ends level with FoundCount.
    fUnit.CurrentIndex = 2;
    fForm->GetImage();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), 2);
    EXPECT_EQ(fForm->ThumbView->ImageID(0), 2);
    EXPECT_EQ(fForm->ThumbView->ImageID(1), 3);
    EXPECT_EQ(fUnit.CurrentIndex, 4);
}

TEST_F(DrivePanelTest, PrefixWriterStoresTheTrimmedText) {
    fForm->edPrefix->setText("  X_  ");
    EXPECT_FALSE(fStore.ValueExists("Settings", "OutputFilePrefix")) << "no control calls it";
    // Called directly, as changing the text stores nothing by itself.
    fForm->edPrefixChange();
    EXPECT_EQ(fStore.ReadString("Settings", "OutputFilePrefix", {}), "X_");
}

} // namespace
} // namespace pixmend::test
