// The main window: its controls, menus and status bar, its life from creation to destruction,
// and the handlers of each topic (split over MainForm*.cpp by topic).
#pragma once

#include "app/AboutBox.h"
#include "app/Controls.h"
#include "app/FormPlacement.h"
#include "app/MainUnit.h"
#include "app/Platform.h"
#include "base/Types.h"

#include <QFont>
#include <QMainWindow>
#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QFontMetrics;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QPainter;
class QRect;
class QStackedWidget;

namespace pixmend {

class TBalloonHint;
class TDrivePanel;
class TThumbView;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // unit: the shared state the window works on (the program's own unless a test gives one).
    explicit TMainForm(TMainUnit& unit = MainUnit(), QWidget* parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // ---- Menus (MainFormUi.cpp builds them, MainFormMenu.cpp handles them) ----
    QMenu* File1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* miOptions = nullptr;
    QAction* miJPEGEditor = nullptr;
    QAction* Exit1 = nullptr;
    QAction* Contents1 = nullptr;
    QAction* miWebsite = nullptr;
    QAction* About1 = nullptr;

    // ---- Pages and panels ----
    QStackedWidget* pcMain = nullptr;
    QWidget* tsMain = nullptr;
    QWidget* tsInvisible = nullptr;
    QFrame* plTop = nullptr;
    QFrame* plPixmend = nullptr;
    QLabel* lbFolder = nullptr;
    THistoryEdit* edFolder = nullptr;
    QCheckBox* chkSubfolder = nullptr;
    TTagButton* btnScanJPEG = nullptr;
    QFrame* plBrightdock = nullptr;
    QWidget* plLeft = nullptr;
    QWidget* plRight = nullptr;
    QFrame* plPhoto = nullptr;
    TThumbView* ThumbView = nullptr;
    QFrame* plBottom = nullptr;
    QLabel* lbPrefix = nullptr;
    QLineEdit* edPrefix = nullptr;
    QCheckBox* chkThumbnails = nullptr;
    QPushButton* btnSelectAll = nullptr;
    QPushButton* btnUnselectAll = nullptr;
    QLabel* lbOutputFolder = nullptr;
    THistoryEdit* edOutputFolder = nullptr;
    TTagButton* btnRecover = nullptr;
    TStatusBar* StatusBar = nullptr;
    QProgressBar* ProgressBar = nullptr;

    // ---- Components ----
    TBrowseForFolderDialog BrowseForFolderDialog;
    TOlCustomAboutDialog* AboutDialog = nullptr;
    std::array<QImage, 3> IconList;
    TFormPlacement LMDForm1;

    // ---- Window life (MainForm.cpp) ----
    void FormCreate();
    void FormShow();
    void FormCloseQuery(bool& CanClose);
    void FormClose();
    void FormDestroy();
    void FormCanResize(Integer& NewWidth, Integer& NewHeight, bool& Resize);
    // The first-start copy of the machine-wide Settings into the user's.
    void WriteDefaultSettings();
    // Enables or disables the controls of the bottom panel.
    void EnableControls(bool ABool);
    // Lets the window process its pending events.
    void ProcessMessages();
    // Shows the window in front, restored from a minimised state (a second start asks this).
    void BringToFront();

    // ---- Menu handlers (MainFormMenu.cpp) ----
    void miJPEGEditorClick();
    void Exit1Click();
    void Contents1Click();
    void miWebsiteClick();
    void About1Click();
    void File1Popup();

    // ---- Folder scan (MainFormScan.cpp) ----
    void ConnectScan();
    // Starts a scan of the folder in edFolder or, while one runs, stops it.
    void btnScanJPEGClick();
    // Asks the running operation of Sender to stop.
    void BtnAbortClick(TTagButton* Sender);
    // Stores one record of the running scan, makes its cell and lets the window work.
    void BulkScanCallback(Integer ImageNum, const TBulkImageInfo& ImageInfo, Integer& StopRequest);
    void edFolderPropertiesButtonClick();
    void edOutputFolderPropertiesButtonClick();
    // The folder scan the Scan button runs: the scanner's own unless a test sets another.
    using TBulkScanFunction =
        std::function<Integer(const std::string& Location, bool ScanSubDir, Integer MaxFile,
                              Integer InitSkip, const TBulkRecoverCallback& CallBackP)>;
    TBulkScanFunction BulkScanFunction;

    // ---- Thumbnail grid (MainFormGrid.cpp) ----
    void ConnectGrid();
    void ThumbViewBeforeImageDrawEx(Integer idx, Integer Left, Integer Top, QPainter& Dest,
                                    QRect& ThumbRect);
    void ThumbViewMouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, Integer X,
                            Integer Y);
    void ThumbViewDblClick();
    void ThumbViewMouseMove(Qt::KeyboardModifiers Shift, Integer X, Integer Y);
    void ThumbViewMouseLeave();
    void btnSelectAllClick();
    void btnUnselectAllClick();
    TBalloonHint* JvBalloonHint1 = nullptr;

    // ---- Recovery (MainFormRecover.cpp) ----
    void ConnectRecovery();
    // Writes the selected images into the output folder, or stops a running recovery.
    void btnRecoverClick();
    // Whether a recovery runs, and asking it to stop behind the image in hand ("A&bort").
    [[nodiscard]] bool RecoveryRuns() const;
    void StopRecovery();
    // The number of entries of FoundImages whose Selected is set, over the whole table.
    [[nodiscard]] Integer CountSelectedImages() const;
    // Gives the fresh record of one file with new streams (the scanner's GetAnImage asking for
    // the repaired image and the embedded images); tests put their own in place.
    using TImageSource = std::function<TBulkImageInfo(const std::string& Filename)>;
    TImageSource ImageSource;

    // ---- Options (MainFormOptions.cpp) ----
    void ConnectOptions();
    // Runs the Options dialog and writes its values to the settings on OK.
    void miOptionsClick();

    // ---- Drive mode and developer page (DrivePanel.cpp, MainFormDrive.cpp) ----
    TDrivePanel* DrivePanel = nullptr;
    // Appends an empty cell per record from CurrentIndex to FoundCount; nothing calls it.
    void GetImage();
    // Writes the trimmed prefix to the settings; no control calls it.
    void edPrefixChange();

    // Runs a handler's body; an exception that escapes it is shown in an error box instead of
    // crossing the event loop.
    template <typename F> void Guarded(F&& body) {
        try {
            body();
        } catch (const std::exception& e) {
            Platform().Messages->Error(this, QString::fromUtf8(e.what()));
        }
    }

    void setVisible(bool visible) override;

signals:
    // A folder scan's busy spell has ended (Busy is false again), also when it failed.
    void BusyEnded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    // Scan: shows the box of a scan's result; false when the result is a failure.
    bool ReportScanResult(Integer r);
    // Scan: decodes a record's repaired image into a new cell with its EXIF fields.
    void AddThumbnail(Integer ImageNum, const TMemoryStream& MainImage, TBulkImageInfo& Entry);
    // Grid: the stored record of a cell, nullptr when its ID names none.
    TBulkImageInfo* RecordOfCell(Integer idx);
    void SetAllSelected(bool selected);

    // Recovery (MainFormRecover.cpp).
    struct TRecoveryRun;
    void RunRecovery(const QString& Output, const QString& Prefix);
    void RecoverRecord(TRecoveryRun& Run, const TBulkImageInfo& Entry);
    bool WriteImage(TRecoveryRun& Run, const QString& Source, const QString& Destination,
                    const QString& Suffix, const TMemoryStream& Stream, const QString& FailureText);

    TMainUnit& fUnit;
};

// ---- Folder scan ----
// An EXIF date "yyyy:mm:dd hh:mm:ss" with DateSeparator in place of the date's two colons;
// any other text, or an empty separator, leaves it unchanged.
QString ConvertExifDate(const QString& S, const QString& DateSeparator);

// ---- Thumbnail grid ----
// A folder path shortened to MaxLen pixels by replacing its leading folders with ".../".
QString MinimizeName(const QString& FileName, const QFontMetrics& Metrics, Integer MaxLen);
// The hover details of a record: one line for the status bar, and the balloon's lines with
// the embedded images' sizes. Given the status panel's room, where the whole line would not fit
// there, the path in the status line gives way in its middle down to its last folder, then the
// line is cut at its end; the file name stays whole unless it does not fit on its own.
struct THoverTexts {
    QString Status;
    QString Balloon;
};
struct TStatusRoom {
    Integer Width; // pixels
    QFont Font;
};
THoverTexts ImageDetails(const TBulkImageInfo& Info, const QFontMetrics& Metrics,
                         const std::optional<TStatusRoom>& Room = std::nullopt);

} // namespace pixmend
