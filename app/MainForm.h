// The main window: its controls, menus and status bar, its life from creation to destruction,
// and the handlers of each topic (split over MainForm*.cpp by topic).
#pragma once

#include "app/AboutBox.h"
#include "app/Controls.h"
#include "app/FormPlacement.h"
#include "app/MainUnit.h"
#include "app/Platform.h"
#include "base/Types.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <exception>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace pixmend {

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

    // ---- Thumbnail grid (MainFormGrid.cpp) ----
    void ConnectGrid();

    // ---- Recovery (MainFormRecover.cpp) ----
    void ConnectRecovery();

    // ---- Options (MainFormOptions.cpp) ----
    void ConnectOptions();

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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();

    TMainUnit& fUnit;
};

} // namespace pixmend
