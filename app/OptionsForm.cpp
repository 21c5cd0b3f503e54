// The Options dialog.
#include "app/OptionsForm.h"

#include "app/Settings.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace pixmend {

namespace {

// Builds the dialog in code, fills the file type table once from the stored "FileExtension" list,
// and loads the remaining fields whenever the dialog is shown by the program. Settings are only
// read here: Execute reports whether OK was pressed, and the values stay in the public controls,
// with SelectedExtensions turning the check marks back into a comma list. The bar below the pages
// is shared, so a page change decides which of its parts are visible. The controls must exist
// before FormCreate, FormShow or pcOptionsChange runs, since these use the pointers unchecked.
const QString kSettings = QStringLiteral("Settings");
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

constexpr int kClientWidth = 504;
constexpr int kClientHeight = 461;
constexpr int kButtonBarHeight = 40;
constexpr int kLabelLeft = 28;
constexpr int kEditLeft = 162;

QSpinBox* SpinEdit(QWidget* page, const char* name, int minimum, int maximum) {
    auto* edit = new QSpinBox(page);
    edit->setObjectName(QString::fromLatin1(name));
    // The range has to be in place before a value is set: QSpinBox starts with 0 to 99 and clamps,
    // so a MaxFile of 2000 would otherwise end up as 99.
    edit->setRange(minimum, maximum);
    return edit;
}

QPushButton* BarButton(QWidget* bar, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, bar);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default from the start and would take over the Enter key
    // once focused, so this is turned off here and given back to OK alone.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
    BuildControls();
    FormCreate();
}

void TfrmOptions::BuildControls() {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options"));
    QFont dialogFont = font();
    // Set before any child is made, because the row height and the label widths below are measured
    // in the inherited font.
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setFixedSize(kClientWidth, kClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The pages.
    pcOptions = new QTabWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    pcOptions->setStyleSheet(QStringLiteral("QTabBar::tab { width: 100px; }"));
    tsFileExt = new QWidget();
    tsFileExt->setObjectName(QStringLiteral("tsFileExt"));
    tsOptions = new QWidget();
    tsOptions->setObjectName(QStringLiteral("tsOptions"));
    // The pages are created without a parent. Adding them to the tab widget gives them an owner
    // and the dialog's font before anything on them is measured.
    pcOptions->addTab(tsFileExt, QStringLiteral("File types"));
    pcOptions->addTab(tsOptions, QStringLiteral("Other options"));
    // The stretch of 1 gives the pages the height the fixed button bar leaves: 461 - 40 = 421
    // pixels.
    layout->addWidget(pcOptions, 1);

    // File types: a check box, the extension and its description per row.
    tlFileExt = new QTableWidget(0, 3, tsFileExt);
    tlFileExt->setObjectName(QStringLiteral("tlFileExt"));
    tlFileExt->setHorizontalHeaderLabels(
        {QStringLiteral("Selected"), QStringLiteral("Extension"), QStringLiteral("Description")});
    tlFileExt->verticalHeader()->hide();
    // Rows as high as the text needs, so that all sixteen fit on the page.
    tlFileExt->verticalHeader()->setDefaultSectionSize(tlFileExt->fontMetrics().height() + 6);
    tlFileExt->setShowGrid(true);
    // This stops text editing only. The check boxes still react to clicks, since that depends on
    // the item flags set in FormCreate.
    tlFileExt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlFileExt->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlFileExt->setSelectionMode(QAbstractItemView::SingleSelection);
    tlFileExt->horizontalHeader()->setSectionsMovable(false);
    tlFileExt->horizontalHeader()->setStretchLastSection(true);
    auto* fileLayout = new QVBoxLayout(tsFileExt);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addWidget(tlFileExt);

    // Other options: labels at the left, edits in one column at 162 pixels, further right when
    // a label needs more room in the font in use.
    edThumbSuffix = new QLineEdit(tsOptions);
    edThumbSuffix->setObjectName(QStringLiteral("edThumbSuffix"));
    edMaxFileSize = SpinEdit(tsOptions, "edMaxFileSize", 1, 9999);
    edInitSkip = SpinEdit(tsOptions, "edInitSkip", 0, 9999);
    edMaxFile = SpinEdit(tsOptions, "edMaxFile", 1, 9999);
    // The order here is the order on the page, at tops 24, 56, 88 and 120. A fifth row would cover
    // 152 to 175 and run into the check box placed at 164.
    const std::array<std::pair<const char*, QWidget*>, 4> rows{{
        {"Thumbnail suffix", edThumbSuffix},
        {"Max. file size to scan (MB)", edMaxFileSize},
        {"Skip first n physical files", edInitSkip},
        {"Max. no. of physical files", edMaxFile},
    }};
    std::vector<QLabel*> labels;
    int editLeft = kEditLeft;
    // The widest label must be known before an edit is placed, hence two loops. A label 140 pixels
    // wide moves the whole column from 162 to 28 + 140 + 8 = 176.
    for (const auto& [caption, edit] : rows) {
        auto* label = new QLabel(QString::fromLatin1(caption), tsOptions);
        label->setBuddy(edit);
        labels.push_back(label);
        editLeft = std::max(editLeft, kLabelLeft + label->sizeHint().width() + 8);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int top = 24 + static_cast<int>(i) * 32;
        QWidget* edit = rows[i].second;
        edit->setGeometry(editLeft, top, edit == edThumbSuffix ? 161 : 81, 23);
        // The label stops 4 pixels short of the edits; with the column at 162 it is 162 - 28 - 4 =
        // 130 wide.
        labels[i]->setGeometry(kLabelLeft, top, editLeft - kLabelLeft - 4, 23);
    }
    chkRemoveGarbage =
        new QCheckBox(QStringLiteral("Remove trailing garbage on saving"), tsOptions);
    chkRemoveGarbage->setObjectName(QStringLiteral("chkRemoveGarbage"));
    chkRemoveGarbage->setGeometry(kLabelLeft, 164, 300, 19);
    chkAppendEndOfImage = new QCheckBox(QStringLiteral("Append missing end of image"), tsOptions);
    chkAppendEndOfImage->setObjectName(QStringLiteral("chkAppendEndOfImage"));
    chkAppendEndOfImage->setGeometry(kLabelLeft, 192, 300, 19);

    // The button bar with its divider.
    DialogButtons = new QFrame(this);
    DialogButtons->setObjectName(QStringLiteral("DialogButtons"));
    DialogButtons->setFixedHeight(kButtonBarHeight);
    auto* barLayout = new QVBoxLayout(DialogButtons);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    DialogDivider = new QFrame(DialogButtons);
    DialogDivider->setObjectName(QStringLiteral("DialogDivider"));
    DialogDivider->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    DialogDivider->setFixedHeight(2);
    barLayout->addWidget(DialogDivider);
    auto* buttonRow = new QHBoxLayout();
    buttonRow->setContentsMargins(8, 6, 8, 6);
    // The buttons stand apart by the row's margin (the dialog's layout has no spacing).
    buttonRow->setSpacing(8);
    btnSelectAll = BarButton(DialogButtons, "btnSelectAll", QStringLiteral("&Select All"));
    btnUnSelectAll = BarButton(DialogButtons, "btnUnSelectAll", QStringLiteral("&UnSelect All"));
    btnOK = BarButton(DialogButtons, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    // Undoes what BarButton switched off, so that OK is the button Enter presses from the edits.
    btnOK->setAutoDefault(true);
    btnCancel = BarButton(DialogButtons, "btnCancel", QStringLiteral("Cancel"));
    buttonRow->addWidget(btnSelectAll);
    buttonRow->addWidget(btnUnSelectAll);
    // The stretch keeps OK and Cancel at the right edge even while the two selection buttons are
    // hidden.
    buttonRow->addStretch(1);
    buttonRow->addWidget(btnOK);
    buttonRow->addWidget(btnCancel);
    barLayout->addLayout(buttonRow, 1);
    layout->addWidget(DialogButtons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelectAll, &QPushButton::clicked, this, &TfrmOptions::btnSelectAllClick);
    connect(btnUnSelectAll, &QPushButton::clicked, this, &TfrmOptions::btnUnSelectAllClick);
    // Connected last on purpose: adding the first page already emits currentChanged, and
    // pcOptionsChange would then have used button pointers that were still null.
    connect(pcOptions, &QTabWidget::currentChanged, this, &TfrmOptions::pcOptionsChange);
}

// The modal loop shows the dialog, which brings FormShow in through showEvent. Cancel and closing
// the window both give false.
bool TfrmOptions::Execute() {
    return exec() == QDialog::Accepted;
}

// A row outside the table has no item and counts as "False", so callers need not check the index.
QString TfrmOptions::SelectedText(Integer row) const {
    const QTableWidgetItem* item = tlFileExt->item(row, colSelected);
    return item != nullptr && item->checkState() == Qt::Checked ? kTrue : kFalse;
}

// Changes the check mark only; a row without an item is ignored.
void TfrmOptions::SetSelected(Integer row, bool selected) {
    if (QTableWidgetItem* item = tlFileExt->item(row, colSelected)) {
        item->setCheckState(selected ? Qt::Checked : Qt::Unchecked);
    }
}

// With JPG and NEF checked the result is "JPG,NEF"; with nothing checked it is empty. The
// extension item is used without a null check, which relies on FormCreate filling all the cells of
// a row it inserts.
QString TfrmOptions::SelectedExtensions() const {
    QStringList types;
    for (int row = 0; row < tlFileExt->rowCount(); ++row) {
        if (SelectedText(row) == kTrue) {
            types.append(tlFileExt->item(row, colExtension)->text());
        }
    }
    return types.join(QLatin1Char(','));
}

// Stored types that are not in the table are not shown, so the next OK drops them.
void TfrmOptions::FormCreate() {
    // With nothing stored, the split yields a single empty text, which matches no extension, so
    // all rows start unchecked. Entries are compared whole but without regard to case: "jpg,cr2"
    // checks JPG and CR2.
    const QStringList stored =
        SettingsStore().ReadString(kSettings, QStringLiteral("FileExtension"), {}).split(',');
    // Emptying the table first makes a repeated call rebuild the list instead of appending to it;
    // the columns and their headers stay.
    tlFileExt->setRowCount(0);
    for (const TFileType& type : FileTypeTable) {
        const QString extension = QString::fromLatin1(type.Extension);
        const int row = tlFileExt->rowCount();
        tlFileExt->insertRow(row);
        auto* selected = new QTableWidgetItem();
        selected->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // The check state must be set even when it is unchecked, because an item that has no check
        // state is drawn without a box.
        selected->setCheckState(stored.contains(extension, Qt::CaseInsensitive) ? Qt::Checked
                                                                                : Qt::Unchecked);
        tlFileExt->setItem(row, colSelected, selected);
        for (const auto& [column, text] :
             {std::pair{colExtension, extension},
              std::pair{colDescription, QString::fromLatin1(type.Description)}}) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            tlFileExt->setItem(row, column, item);
        }
    }
    tlFileExt->resizeColumnsToContents();
}

// Reloads the edits and switches from the settings, so changes left over from a cancelled showing
// are replaced. The table's check marks are not touched here.
void TfrmOptions::FormShow() {
    pcOptions->setCurrentWidget(tsFileExt);
    // Called directly because currentChanged is not emitted when the File types page is already
    // the current one, as on the first showing.
    pcOptionsChange();
    const TSettingsStore& store = SettingsStore();
    // The default has the form ExpandThumbnailSuffix takes: image 1 of 160 by 120 pixels gives
    // "_t1_160x120".
    edThumbSuffix->setText(store.ReadString(kSettings, QStringLiteral("ThumbnailSuffix"),
                                            QStringLiteral("_t%n_%wx%h")));
    // A stored number outside a spin box's range is clamped on loading: a MaxFile of 0 shows as 1,
    // and 20000 shows as 9999.
    edMaxFile->setValue(store.ReadInteger(kSettings, QStringLiteral("MaxFile"), 2000));
    edInitSkip->setValue(store.ReadInteger(kSettings, QStringLiteral("InitSkip"), 0));
    edMaxFileSize->setValue(store.ReadInteger(kSettings, QStringLiteral("MaxScanFileSize"), 30));
    chkRemoveGarbage->setChecked(
        store.ReadBool(kSettings, QStringLiteral("RemoveTrailingGarbage"), true));
    chkAppendEndOfImage->setChecked(
        store.ReadBool(kSettings, QStringLiteral("AppendEndOfImage"), true));
}

// Checks every row, including the "***" one; like a click on a box, this is not stored here.
void TfrmOptions::btnSelectAllClick() {
    for (int row = 0; row < tlFileExt->rowCount(); ++row) {
        SetSelected(row, true);
    }
}

void TfrmOptions::btnUnSelectAllClick() {
    for (int row = 0; row < tlFileExt->rowCount(); ++row) {
        SetSelected(row, false);
    }
}

// Looks at the current page itself instead of taking the signal's index, so that FormShow can call
// it too.
void TfrmOptions::pcOptionsChange() {
    const bool fileTypes = pcOptions->currentWidget() == tsFileExt;
    btnSelectAll->setVisible(fileTypes);
    btnUnSelectAll->setVisible(fileTypes);
    // The hidden divider drops out of the bar's layout, and its 2 pixels go to the button row.
    DialogDivider->setVisible(!fileTypes);
}

void TfrmOptions::showEvent(QShowEvent* event) {
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored. Loading the settings then would discard what the user has just typed.
    if (!event->spontaneous()) {
        FormShow();
    }
    QDialog::showEvent(event);
}

} // namespace pixmend
