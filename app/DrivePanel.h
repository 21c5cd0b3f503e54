// The main window's drive mode (the hidden drive picker) and its developer page: drive and
// device discovery, the restore and stream-saving test loops, and the shred buttons.
#pragma once

#include "base/Types.h"
#include "drive/Devices.h"

#include <QComboBox>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace pixmend {

class TMainForm;
class TTagButton;
struct TMainUnit;

// A combo box that tells when its drop-down list is about to open.
class TPopupComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void Popup();
};

// The image of a drive in the developer page's picker by its device type: 0 removable,
// 1 fixed, 2 optical, 3 network.
Integer DriveImageIndex(Integer DevType);

// The text of a drive in both pickers, e.g. "NO NAME on Drive E (1907.35MB), ready": the volume
// label without trailing blanks ("NO NAME" when empty), and the device's text, empty when the
// drive's device is not in the device list.
QString DriveItemText(const std::string& VolumeName, const std::optional<TDevInfo>& Device);

// The controls and handlers of the drive mode, built into the window's plBrightdock and
// tsInvisible. The window shows neither; the lists exist so that the handlers work.
class TDrivePanel : public QObject {
    Q_OBJECT
public:
    TDrivePanel(TMainForm& Form, TMainUnit& Unit);
    ~TDrivePanel() override;
    TDrivePanel(const TDrivePanel&) = delete;
    TDrivePanel& operator=(const TDrivePanel&) = delete;

    // Makes new, empty lists over the given volume module and cache (tests use their own).
    void UseDisk(TDiskIO& Disk, TReadCache& Cache);

    // ---- Drive panel plBrightdock ----
    QLabel* lbDrive = nullptr;
    TPopupComboBox* cbDrives = nullptr;
    QCheckBox* chkFast = nullptr;
    QPushButton* btnScan = nullptr;

    // ---- Developer page tsInvisible ----
    QComboBox* ComboBoxEx1 = nullptr;
    QPushButton* BtnRefresh = nullptr;
    QPushButton* BtnDriveInfo = nullptr;
    QPushButton* BtnSimple = nullptr;
    QPushButton* BtnDetails = nullptr;
    TTagButton* BtnAbort = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* lbRestoreItem = nullptr;
    QLineEdit* ERestoreItem = nullptr;
    QPushButton* BtnRestore = nullptr;
    QPushButton* BtnSaveStream = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QFileSystemModel* ShellFolders = nullptr;
    QTreeView* ShellTreeView1 = nullptr;
    QLabel* lbEOutputFolder = nullptr;
    QLineEdit* EOutputFolder = nullptr;
    QFrame* plBottom2 = nullptr;
    QPushButton* btnSelectAll2 = nullptr;
    QPushButton* btnUnselectAll2 = nullptr;
    QPushButton* btnShredFiles = nullptr;
    QPushButton* btnShredFreeSpace = nullptr;

    // ---- Drive state ----
    std::unique_ptr<TDeviceList> DevList;
    std::unique_ptr<TDriveList> DrvList;
    TDevice* currDev = nullptr;      // the device of the chosen drive
    TCustomDrive* currDrv = nullptr; // the chosen drive
    Byte DrvSelected = 0;            // the chosen item's index

    // ---- Handlers ----
    // Fills both drive pickers from a fresh discovery of devices and drives.
    void SearchDrive();
    void ComboBoxEx1Click();
    void ComboBox1Change();
    void BtnRefreshClick();
    void cbDrivesPropertiesPopup();
    void cbDrivesPropertiesChange();
    void ShellTreeView1Change();
    // The two test loops over the table of found images; neither restores or saves anything.
    void BtnRestoreClick();
    void BtnSaveStreamClick();
    // Handlers of operations that are not offered: they do nothing.
    void BtnDriveInfoClick() {}
    void BtnSimpleClick() {}
    void BtnDetailsClick() {}
    void btnScanClick() {}
    void btnShredFilesClick() {}
    void BtnShredFreeSpaceClick() {}
    void BtnGetImageClick() {}
    void BtnShredItemInfoClick() {}
    void BtnShredExistFileClick() {}

private:
    void BuildDrivePanel();
    void BuildDeveloperPage();
    void Connect();
    // The loop shared by BtnRestoreClick (Restore true) and BtnSaveStreamClick.
    void RunTestLoop(bool Restore);

    TMainForm& fForm;
    TMainUnit& fUnit;
};

} // namespace pixmend
