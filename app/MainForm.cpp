// The main window's life: creation, showing, closing, destruction, and the first-start copy.
#include "app/MainForm.h"

#include "app/DrivePanel.h"
#include "app/Glyphs.h"
#include "app/Settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>

namespace pixmend {

namespace {

const QString kSettings = QStringLiteral("Settings");
// FormCreate reads the folder histories under these names and FormClose writes them back, so both
// must use the same ones.
const QString kOutputFolder = QStringLiteral("OutputFolder");
const QString kInputFolder = QStringLiteral("InputFolder");
const QString kTitle = QStringLiteral("Pixmend");
const QString kVersion = QStringLiteral("6.2");
const QString kRightsNotice = QStringLiteral("Copyright \u00A9 2026 The Pixmend developers");

} // namespace

// The order of the calls matters: the controls must exist before the Connect methods use their
// pointers, and FormCreate comes last because it fills controls already built. The unit is held by
// reference and must outlive the window.
TMainForm::TMainForm(TMainUnit& unit, QWidget* parent)
    : QMainWindow(parent),
      LMDForm1(SettingsStore(), QStringLiteral("Common"), QStringLiteral("MainForm"),
               [this](Integer width, Integer height) {
                   // Adapts FormCanResize, which answers through a reference, to the bool result
                   // that the placement object expects.
                   bool resize = true;
                   FormCanResize(width, height, resize);
                   return resize;
               }),
      fUnit(unit) {
    BuildControls();
    ConnectHandlers();
    ConnectScan();
    ConnectGrid();
    ConnectRecovery();
    ConnectOptions();
    DrivePanel = new TDrivePanel(*this, fUnit);
    FormCreate();
}

// The placement is saved here, not in FormClose, so it is written however the window comes to be
// destroyed. It must happen in this body, while the window is still whole.
TMainForm::~TMainForm() {
    FormDestroy();
    LMDForm1.Save(*this);
}

void TMainForm::FormCreate() {
    setWindowTitle(kTitle);
    AboutDialog->SetCaption(QStringLiteral("About ") + kTitle);
    AboutDialog->SetAppName(QStringLiteral("%1 v%2").arg(kTitle, kVersion));
    AboutDialog->SetCopyright(kRightsNotice);

    miWebsite->setText(QStringLiteral("Pixmend &Home page"));
    miWebsite->setToolTip(QStringLiteral("Pixmend Home page"));

    QMenuBar* bar = menuBar();
    bar->setVisible(true);
    QFont barFont = bar->font();
    // A QFont has its size in points or in pixels and reports -1 for the other, so only the unit
    // in use is scaled. A scaled size of zero or less is not applied, as Qt does not accept one.
    if (barFont.pointSize() > 0) {
        const Integer scaled = ScaleToScreenDPI(barFont.pointSize());
        if (scaled > 0) {
            barFont.setPointSize(scaled);
        }
    } else if (barFont.pixelSize() > 0) {
        const Integer scaled = ScaleToScreenDPI(barFont.pixelSize());
        if (scaled > 0) {
            barFont.setPixelSize(scaled);
        }
    }
    bar->setFont(barFont);

    pcMain->setCurrentWidget(tsMain);

    IconList = MakeIconList(*style());
    // The grid's draw handler takes its marks from the unit, not from IconList, so they have to be
    // set before a cell is painted.
    fUnit.UncheckedGlyph = IconList[0];
    fUnit.CheckedGlyph = IconList[1];

    btnRecover->setIcon(BmpListGlyph(4));

    plPixmend->show();
    plBrightdock->hide();

    TSettingsStore& store = SettingsStore();
    for (const QString& folder : store.ReadHistory(kOutputFolder)) {
        edOutputFolder->AddItem(folder);
    }
    for (const QString& folder : store.ReadHistory(kInputFolder)) {
        edFolder->AddItem(folder);
    }

    // Only a store without a single section counts as a first start, so the copy cannot overwrite
    // values a user already has.
    if (store.ReadSections().isEmpty()) {
        WriteDefaultSettings();
    }

    fUnit.GlobalBulkRecover = std::make_unique<TBulkRecover>();
}

// Collects the machine-wide pairs first and writes them afterwards. The inner block ends the root
// scope before the first WriteString; inside it the writes would address the machine's root
// instead of the user's.
void TMainForm::WriteDefaultSettings() {
    TSettingsStore& store = SettingsStore();
    std::vector<TSettingsPair> pairs;
    {
        const TSettingsRootScope machine(store, TSettingsRoot::LocalMachine);
        pairs = store.ReadSectionValues(kSettings);
    }
    for (const auto& [name, text] : pairs) {
        store.WriteString(kSettings, name, text);
    }
}

// Runs each time setVisible turns a hidden window visible, so the stored prefix, or "R_" without
// one, then replaces whatever the field held.
void TMainForm::FormShow() {
    edPrefix->setText(SettingsStore().ReadString(kSettings, QStringLiteral("OutputFilePrefix"),
                                                 QStringLiteral("R_")));
}

void TMainForm::FormCanResize(Integer& NewWidth, Integer& NewHeight, bool& Resize) {
    // Both limits are exclusive: 601 x 401 is accepted, 600 x 401 is refused. The sizes themselves
    // are left unchanged.
    Resize = NewHeight > 400 && NewWidth > 600;
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    CanClose = !fUnit.Busy;
}

void TMainForm::FormClose() {
    TSettingsStore& store = SettingsStore();
    store.WriteHistory(kOutputFolder, edOutputFolder->Items());
    store.WriteHistory(kInputFolder, edFolder->Items());
}

// The unit is not owned by the window and can outlive it, so what FormCreate placed there is taken
// out again.
void TMainForm::FormDestroy() {
    IconList = {};
    fUnit.UncheckedGlyph = QImage();
    fUnit.CheckedGlyph = QImage();
    fUnit.GlobalBulkRecover.reset();
}

void TMainForm::EnableControls(bool ABool) {
    btnSelectAll->setEnabled(ABool);
    btnUnselectAll->setEnabled(ABool);
    lbPrefix->setEnabled(ABool);
    edPrefix->setEnabled(ABool);
    chkThumbnails->setEnabled(ABool);
    lbOutputFolder->setEnabled(ABool);
    edOutputFolder->setEnabled(ABool);
    btnRecover->setEnabled(ABool);
}

// Handlers of clicks, hovering or closing can run inside this call, before it returns. A caller in
// the middle of a loop must expect state to change; the Busy tests in the handlers hold off some
// of that.
void TMainForm::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TMainForm::BringToFront() {
    // Clears the minimised bit alone, so a maximised window comes back maximised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Qt's show() and hide() arrive here. Showing a window that is already visible skips the restore,
// so its current position and prefix stay. An exception from the restore is reported and the
// window still appears.
void TMainForm::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // The placement comes back just before the window appears, then FormShow runs.
        Guarded([this] {
            LMDForm1.Restore(*this);
            FormShow();
        });
    }
    QMainWindow::setVisible(visible);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Asked to close again while a recovery goes on behind the closed window (a second signal):
    // the run stops as "A&bort" stops it, and the program ends behind the image in hand.
    if (isHidden() && RecoveryRuns()) {
        StopRecovery();
        event->accept();
        return;
    }
    // Starts as true so that an exception, which Guarded only reports, does not keep the window
    // open: if storing the histories fails, the user sees the error and the window still closes.
    bool canClose = true;
    Guarded([&] {
        FormCloseQuery(canClose);
        if (canClose) {
            FormClose();
        }
    });
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace pixmend
