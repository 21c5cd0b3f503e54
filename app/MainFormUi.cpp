// The main window's controls, menus and status bar as the window lays them out.
#include "app/BalloonHint.h"
#include "app/Glyphs.h"
#include "app/MainForm.h"
#include "app/ThumbView.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pixmend {

namespace {

constexpr int kTopPanelHeight = 57;
constexpr int kBottomPanelHeight = 100;
// Shared by the strips beside the grid and by the side margins of the folder and bottom rows, so
// the left edges of the three bands line up. At the starting width of 884 the photo frame gets 884
// - 2 * 25 = 834 pixels.
constexpr int kMarginWidth = 25;

// The menu owns the action, so callers keep the returned pointer only to reach it later. The name
// becomes the object name, which findChild can look up. An empty hint gives the action no tooltip
// text of its own.
QAction* MenuItem(QMenu* menu, const char* name, const QString& caption, const QString& hint) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    return action;
}

QFrame* Panel(QWidget* parent, const char* name) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

} // namespace

// Builds from the outside in: menus, the page stack, three bands stacked in tsMain, then the
// status bar. The widgets made here are kept in members, but the Qt parent passed to them deletes
// them. The order matters where a later call uses an earlier member; setBuddy, for example, needs
// its edit to exist already.
void TMainForm::BuildControls() {
    setObjectName(QStringLiteral("MainForm"));
    resize(884, 561);
    move(212, 262);
    setMinimumSize(TFormPlacement::kMinTrackWidth, TFormPlacement::kMinTrackHeight);

    // Menu bar: File and Help.
    menuBar()->setObjectName(QStringLiteral("Main Menu"));
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    // QMenu does not show the tooltips of its actions by default; without this the hints given to
    // MenuItem would not appear.
    File1->setToolTipsVisible(true);
    miOptions = MenuItem(File1, "miOptions", QStringLiteral("&Options..."), "Options");
    miJPEGEditor = MenuItem(File1, "miJPEGEditor", QStringLiteral("Pixmend Pro &Editor"),
                            QStringLiteral("Pixmend Pro Editor"));
    File1->addSeparator();
    Exit1 = MenuItem(File1, "Exit1", QStringLiteral("E&xit"), QStringLiteral("Exit"));
    Help1 = menuBar()->addMenu(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->setToolTipsVisible(true);
    Contents1 = MenuItem(Help1, "Contents1", QStringLiteral("&Contents"), {});
    miWebsite = MenuItem(Help1, "miWebsite", QStringLiteral("Pixmend &Home page"),
                         QStringLiteral("Pixmend Home page"));
    Help1->addSeparator();
    About1 = MenuItem(Help1, "About1", QStringLiteral("&About..."), {});

    // Pages: the main page and the page that is never shown.
    pcMain = new QStackedWidget(this);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    tsMain = new QWidget(pcMain);
    tsMain->setObjectName(QStringLiteral("tsMain"));
    tsInvisible = new QWidget(pcMain);
    tsInvisible->setObjectName(QStringLiteral("tsInvisible"));
    // A QStackedWidget makes the first page added its current one, and adding more does not change
    // that. Swapping these two calls would open the window on tsInvisible.
    pcMain->addWidget(tsMain);
    pcMain->addWidget(tsInvisible);
    setCentralWidget(pcMain);
    auto* mainLayout = new QVBoxLayout(tsMain);
    // No margins and no gaps, so the bands touch. The top and bottom bands have fixed heights of
    // 57 and 100 and the middle row takes the rest: of 561 pixels, 404 less what the menu bar and
    // the status bar use.
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    // Top panel: the scan folder, the sub-folder switch and the Scan button.
    plTop = Panel(tsMain, "plTop");
    plTop->setFixedHeight(kTopPanelHeight);
    auto* topLayout = new QHBoxLayout(plTop);
    topLayout->setContentsMargins(0, 0, 0, 0);
    plPixmend = Panel(plTop, "plPixmend");
    auto* folderLayout = new QHBoxLayout(plPixmend);
    folderLayout->setContentsMargins(kMarginWidth, 8, kMarginWidth, 8);
    lbFolder = new QLabel(QStringLiteral("Fol&der"), plPixmend);
    lbFolder->setObjectName(QStringLiteral("lbFolder"));
    edFolder = new THistoryEdit(plPixmend);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    // A label's mnemonic works only with a buddy: Alt+D then moves the focus to edFolder. The
    // labels of the bottom panel are tied to their edits in the same way.
    lbFolder->setBuddy(edFolder);
    chkSubfolder = new QCheckBox(QStringLiteral("Scan su&bfolder"), plPixmend);
    chkSubfolder->setObjectName(QStringLiteral("chkSubfolder"));
    btnScanJPEG = new TTagButton(QStringLiteral("&Scan"), plPixmend);
    btnScanJPEG->setObjectName(QStringLiteral("btnScanJPEG"));
    btnScanJPEG->setIcon(BmpListGlyph(2));
    btnScanJPEG->setMinimumWidth(90);
    folderLayout->addWidget(lbFolder);
    // The only item here with a stretch factor, so the edit takes the width that the label, the
    // switch and the button leave.
    folderLayout->addWidget(edFolder, 1);
    folderLayout->addSpacing(8);
    folderLayout->addWidget(chkSubfolder);
    folderLayout->addSpacing(8);
    folderLayout->addWidget(btnScanJPEG);
    plBrightdock = Panel(plTop, "plBrightdock");
    topLayout->addWidget(plPixmend, 1);
    topLayout->addWidget(plBrightdock);
    mainLayout->addWidget(plTop);

    // Middle: the grid between two margins.
    auto* middleLayout = new QHBoxLayout();
    middleLayout->setContentsMargins(0, 0, 0, 0);
    middleLayout->setSpacing(0);
    plLeft = new QWidget(tsMain);
    plLeft->setObjectName(QStringLiteral("plLeft"));
    plLeft->setFixedWidth(kMarginWidth);
    plRight = new QWidget(tsMain);
    plRight->setObjectName(QStringLiteral("plRight"));
    plRight->setFixedWidth(kMarginWidth);
    plPhoto = Panel(tsMain, "plPhoto");
    plPhoto->setFrameStyle(QFrame::Box | QFrame::Plain);
    plPhoto->setLineWidth(1);
    auto* photoLayout = new QVBoxLayout(plPhoto);
    photoLayout->setContentsMargins(1, 1, 1, 1);
    ThumbView = new TThumbView(plPhoto);
    ThumbView->setObjectName(QStringLiteral("ThumbView"));
    photoLayout->addWidget(ThumbView);
    middleLayout->addWidget(plLeft);
    middleLayout->addWidget(plPhoto, 1);
    middleLayout->addWidget(plRight);
    mainLayout->addLayout(middleLayout, 1);

    // Bottom panel: prefix, thumbnail switch, selection buttons, output folder, Recover.
    plBottom = Panel(tsMain, "plBottom");
    plBottom->setFixedHeight(kBottomPanelHeight);
    auto* bottomLayout = new QGridLayout(plBottom);
    // Of the fixed 100 pixels the margins of 12 above and below leave 76 for the two rows and the
    // gap between them. Another row would need a larger kBottomPanelHeight.
    bottomLayout->setContentsMargins(kMarginWidth, 12, kMarginWidth, 12);
    bottomLayout->setHorizontalSpacing(8);
    lbPrefix = new QLabel(QStringLiteral("Output file &prefix"), plBottom);
    lbPrefix->setObjectName(QStringLiteral("lbPrefix"));
    edPrefix = new QLineEdit(plBottom);
    edPrefix->setObjectName(QStringLiteral("edPrefix"));
    edPrefix->setMaximumWidth(160);
    lbPrefix->setBuddy(edPrefix);
    chkThumbnails = new QCheckBox(QStringLiteral("Extract &thumbnails "), plBottom);
    chkThumbnails->setObjectName(QStringLiteral("chkThumbnails"));
    btnSelectAll = new QPushButton(QStringLiteral("Select &All"), plBottom);
    btnSelectAll->setObjectName(QStringLiteral("btnSelectAll"));
    btnUnselectAll = new QPushButton(QStringLiteral("&Unselect All"), plBottom);
    btnUnselectAll->setObjectName(QStringLiteral("btnUnselectAll"));
    lbOutputFolder = new QLabel(QStringLiteral("&Output folder"), plBottom);
    lbOutputFolder->setObjectName(QStringLiteral("lbOutputFolder"));
    edOutputFolder = new THistoryEdit(plBottom);
    edOutputFolder->setObjectName(QStringLiteral("edOutputFolder"));
    lbOutputFolder->setBuddy(edOutputFolder);
    btnRecover = new TTagButton(QStringLiteral("&Recover"), plBottom);
    btnRecover->setObjectName(QStringLiteral("btnRecover"));
    btnRecover->setMinimumWidth(90);
    // The rows keep the panel's spacing between their controls.
    auto* prefixRow = new QHBoxLayout();
    prefixRow->setSpacing(bottomLayout->horizontalSpacing());
    prefixRow->addWidget(edPrefix);
    prefixRow->addSpacing(16);
    prefixRow->addWidget(chkThumbnails);
    // The stretch takes the spare width and pushes the two selection buttons to the right edge,
    // while edPrefix stays within its 160 pixels.
    prefixRow->addStretch(1);
    prefixRow->addWidget(btnSelectAll);
    prefixRow->addWidget(btnUnselectAll);
    bottomLayout->addWidget(lbPrefix, 0, 0);
    // The whole row is one cell of the grid, as is the output row below, so both edits start at
    // the same x, just after the wider of the two labels.
    bottomLayout->addLayout(prefixRow, 0, 1);
    bottomLayout->addWidget(lbOutputFolder, 1, 0);
    auto* outputRow = new QHBoxLayout();
    outputRow->setSpacing(bottomLayout->horizontalSpacing());
    outputRow->addWidget(edOutputFolder, 1);
    outputRow->addSpacing(16);
    outputRow->addWidget(btnRecover);
    bottomLayout->addLayout(outputRow, 1, 1);
    bottomLayout->setColumnStretch(1, 1);
    mainLayout->addWidget(plBottom);
    // Whatever EnableControls touches must exist by now. The status bar, the progress bar and the
    // dialogs are created only below, so the call cannot rely on them.
    EnableControls(false);

    // Status bar: texts, the progress bar, an end panel.
    StatusBar = new TStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    ProgressBar = new QProgressBar(StatusBar->Panel(1));
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    // Giving the panel to the constructor installs the layout on it. A widget takes one layout, so
    // nothing else may set one on this panel.
    auto* progressLayout = new QHBoxLayout(StatusBar->Panel(1));
    progressLayout->setContentsMargins(1, 1, 1, 1);
    progressLayout->addWidget(ProgressBar);
    // A child hidden explicitly stays hidden when its parent is shown. To make the bar visible,
    // both it and its panel have to be shown.
    ProgressBar->hide();
    // The progress bar's panel takes its room only while the bar is shown: the texts need the
    // whole width (a photo's details make a long line).
    StatusBar->Panel(1)->hide();

    // Components without a window.
    BrowseForFolderDialog.Title = QStringLiteral("Select output folder");
    AboutDialog = new TOlCustomAboutDialog(this);
    AboutDialog->setObjectName(QStringLiteral("AboutDialog"));
    JvBalloonHint1 = new TBalloonHint(this);
    JvBalloonHint1->setObjectName(QStringLiteral("JvBalloonHint1"));
}

} // namespace pixmend
