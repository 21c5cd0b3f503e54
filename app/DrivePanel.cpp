// The drive mode's picker and the developer page: building, discovery into the pickers, and the
// test loops over the table of found images.
#include "app/DrivePanel.h"

#include "app/Controls.h"
#include "app/Glyphs.h"
#include "app/MainForm.h"
#include "app/MainUnit.h"
#include "app/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <array>
#include <stdexcept>

namespace pixmend {

namespace {

// Builds the drive picker and the developer page inside frames that the main form supplies, and
// connects their widgets to guarded handlers. SearchDrive is the centre: it refills the device
// list, then the drive list, then both pickers, so that a picker's item index is also the index of
// its drive. The pointers currDrv and currDev point into those lists and are reset whenever the
// lists are emptied or replaced. RunTestLoop serves both the restore and the save stream button;
// it works on the main unit's table of found images and only lists target names in the memo.
const QString kAbort = QStringLiteral("Abort");
const QString kAborting = QStringLiteral("Aborting");

// The text without trailing characters up to the blank (blanks and control characters).
QString TrimRight(const QString& text) {
    qsizetype end = text.size();
    // A code unit up to U+0020 counts as blank, so tabs, line ends and NULs go too, while leading
    // blanks stay. A text of blanks alone becomes empty.
    while (end > 0 && text.at(end - 1) <= QLatin1Char(' ')) {
        --end;
    }
    return text.left(end);
}

QString WithTrailingDelimiter(const QString& folder) {
    // An empty folder also gets the slash and becomes the root "/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The name with "_" and the counter put before its extension ("a/b.jpg", 0 gives "a/b_0.jpg").
QString WithCounter(const QString& name, Integer counter) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot counts only behind the last slash, so a dot in a folder's name is no extension:
    // "a.b/c" with 2 gives "a.b/c_2". Without a slash or a dot both positions are -1 and the
    // counter goes to the end.
    const qsizetype at = dot > slash ? dot : name.size();
    return name.left(at) + QLatin1Char('_') + QString::number(counter) + name.mid(at);
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The hourglass for the life of the object, the default cursor after it, also on an exception.
struct TWaitCursor {
    // Qt stacks override cursors, so each set needs exactly one restore. This is why the struct
    // can't be copied: a copy would restore once more than was set.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    return combo;
}

} // namespace

void TPopupComboBox::showPopup() {
    // The signal goes out before the list opens, and its directly connected slots finish first, so
    // the list that opens already holds the drives they found.
    emit Popup();
    QComboBox::showPopup();
}

Integer DriveImageIndex(Integer DevType) {
    // The result is an index into the images array in SearchDrive, and the order there must match:
    // 0 floppy, 1 hard disk, 2 CD, 3 network. An unlisted type, and the 0 passed for a drive
    // without a device, gets the hard disk.
    switch (DevType) {
    case 1:
    case 2:
        return 0;
    case 4:
        return 3;
    case 5:
        return 2;
    default:
        return 1;
    }
}

QString DriveItemText(const std::string& VolumeName, const std::optional<TDevInfo>& Device) {
    QString name = TrimRight(QString::fromStdString(VolumeName));
    // The test comes after the trimming, so a volume name made only of blanks also becomes "NO
    // NAME".
    if (name.isEmpty()) {
        name = QStringLiteral("NO NAME");
    }
    QString device;
    if (Device) {
        // DevSize is divided by 1024 for the MB figure: letter E, size 2048 and a ready device
        // give "Drive E (2.00MB), ready".
        device = QStringLiteral("Drive ") + QLatin1Char(Device->DevLetter) + QStringLiteral(" (") +
                 QString::asprintf("%.2f", static_cast<double>(Device->DevSize) / 1024.0) +
                 QStringLiteral("MB), ") + (Device->DevReady ? QString() : QStringLiteral("not ")) +
                 QStringLiteral("ready");
    }
    return name + QStringLiteral(" on ") + device;
}

TDrivePanel::TDrivePanel(TMainForm& Form, TMainUnit& Unit)
    : QObject(&Form), fForm(Form), fUnit(Unit) {
    setObjectName(QStringLiteral("DrivePanel"));
    // Both pages are built before Connect. The combo boxes change their index from -1 to 0 while
    // they get their first items, and with the handlers already connected that would start a drive
    // search during construction.
    BuildDrivePanel();
    BuildDeveloperPage();
    Connect();
    // The window offers the drive mode's handlers, so its lists exist from the start.
    UseDisk(DiskIO(), ReadCache());
}

TDrivePanel::~TDrivePanel() = default;

void TDrivePanel::UseDisk(TDiskIO& Disk, TReadCache& Cache) {
    // Both pointers refer to objects owned by the lists replaced below, so they are dropped first.
    // The pickers stay empty until the next SearchDrive.
    currDrv = nullptr;
    currDev = nullptr;
    ComboBoxEx1->clear();
    // If a drive was current, clearing the picker reports index -1, and cbDrivesPropertiesChange
    // then disables btnShredFreeSpace.
    cbDrives->clear();
    // Drives point at devices: they go first.
    DrvList = std::make_unique<TDriveList>();
    DevList = std::make_unique<TDeviceList>(Disk, Cache);
}

void TDrivePanel::BuildDrivePanel() {
    QFrame* panel = fForm.plBrightdock;
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 8, 25, 8);
    lbDrive = Label(panel, "lbDrive", QStringLiteral("&Drive"));
    cbDrives = new TPopupComboBox(panel);
    cbDrives->setObjectName(QStringLiteral("cbDrives"));
    cbDrives->setMinimumWidth(260);
    // The buddy makes the mnemonic in "&Drive" move the focus to the picker, as a label takes no
    // focus itself.
    lbDrive->setBuddy(cbDrives);
    chkFast = new QCheckBox(QStringLiteral("F&ast scan"), panel);
    chkFast->setObjectName(QStringLiteral("chkFast"));
    btnScan = Button(panel, "btnScan", QStringLiteral("&Scan"));
    btnScan->setIcon(BmpListGlyph(2));
    layout->addWidget(lbDrive);
    layout->addWidget(cbDrives, 1);
    layout->addWidget(chkFast);
    layout->addWidget(btnScan);
}

void TDrivePanel::BuildDeveloperPage() {
    QWidget* page = fForm.tsInvisible;
    // The grid has two columns and five rows: drive buttons, options, restore, memo beside folder
    // tree, and the shred buttons. Only row 3 stretches, so the memo and the tree take the spare
    // height.
    auto* grid = new QGridLayout(page);

    ComboBoxEx1 = Combo(page, "ComboBoxEx1", {});
    BtnRefresh = Button(page, "BtnRefresh", QStringLiteral("Refresh"));
    BtnDriveInfo = Button(page, "BtnDriveInfo", QStringLiteral("Drive Info"));
    BtnSimple = Button(page, "BtnSimple", QStringLiteral("Deleted Files"));
    BtnDetails = Button(page, "BtnDetails", QStringLiteral("Detailed Scan"));
    // The caption doubles as state: RunTestLoop compares it with kAborting when it ends, so the
    // button must carry these shared constants and not other wording.
    BtnAbort = new TTagButton(kAbort, page);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    auto* driveRow = new QHBoxLayout();
    driveRow->addWidget(ComboBoxEx1, 1);
    // The cast gives the braced list one element type; with a TTagButton pointer among the others
    // its type could not be deduced.
    for (QPushButton* button :
         {BtnRefresh, BtnDriveInfo, BtnSimple, BtnDetails, static_cast<QPushButton*>(BtnAbort)}) {
        driveRow->addWidget(button);
    }
    grid->addLayout(driveRow, 0, 0, 1, 2);

    Label1 = Label(page, "Label1", QStringLiteral("Current status: Idle"));
    Label2 = Label(page, "Label2", QStringLiteral("Sector Size"));
    Label2->setEnabled(false);
    Label3 = Label(page, "Label3", QStringLiteral("FATDetection"));
    Label3->setEnabled(false);
    // "Auto" has to stay the first entry, because ComboBox1Change takes index 0 for it.
    ComboBox1 = Combo(page, "ComboBox1",
                      {QStringLiteral("Auto"), QStringLiteral("512 Bytes"), QStringLiteral("1K"),
                       QStringLiteral("2K"), QStringLiteral("4K"), QStringLiteral("8K"),
                       QStringLiteral("16K"), QStringLiteral("32K"), QStringLiteral("64K")});
    ComboBox1->setEnabled(false);
    ComboBox2 = Combo(page, "ComboBox2", {QStringLiteral("Auto"), QStringLiteral("Suppress")});
    ComboBox2->setEnabled(false);
    auto* optionsRow = new QHBoxLayout();
    optionsRow->addWidget(Label1, 1);
    optionsRow->addWidget(Label2);
    optionsRow->addWidget(ComboBox1);
    optionsRow->addWidget(Label3);
    optionsRow->addWidget(ComboBox2);
    grid->addLayout(optionsRow, 1, 0, 1, 2);

    lbRestoreItem = Label(page, "lbRestoreItem", QStringLiteral("Item to Restore"));
    ERestoreItem = new QLineEdit(page);
    ERestoreItem->setObjectName(QStringLiteral("ERestoreItem"));
    lbRestoreItem->setBuddy(ERestoreItem);
    BtnRestore = Button(page, "BtnRestore", QStringLiteral("Restore"));
    BtnSaveStream = Button(page, "BtnSaveStream", QStringLiteral("Save Stream"));
    ProgressBar1 = new QProgressBar(page);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    auto* restoreRow = new QHBoxLayout();
    restoreRow->addWidget(lbRestoreItem);
    restoreRow->addWidget(ERestoreItem);
    restoreRow->addWidget(BtnRestore);
    restoreRow->addWidget(BtnSaveStream);
    restoreRow->addWidget(ProgressBar1, 1);
    grid->addLayout(restoreRow, 2, 0, 1, 2);

    Memo1 = new QPlainTextEdit(page);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid->addWidget(Memo1, 3, 0);

    // Folders only, from the root of the file system.
    ShellFolders = new QFileSystemModel(page);
    ShellFolders->setObjectName(QStringLiteral("ShellFolders"));
    ShellFolders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // QFileSystemModel reads no folders until a root path is set, so the tree would stay empty
    // without this call.
    ShellFolders->setRootPath(QDir::rootPath());
    ShellTreeView1 = new QTreeView(page);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setModel(ShellFolders);
    // Column 0 is the name; the model's other columns, such as size and date, are of no use for
    // picking a folder.
    for (int column = 1; column < ShellFolders->columnCount(); ++column) {
        ShellTreeView1->hideColumn(column);
    }
    ShellTreeView1->header()->hide();
    lbEOutputFolder = Label(page, "lbEOutputFolder", QStringLiteral("Output Folder"));
    EOutputFolder = new QLineEdit(page);
    EOutputFolder->setObjectName(QStringLiteral("EOutputFolder"));
    // The field can't be typed into; its text comes from the folder picked in the tree.
    EOutputFolder->setReadOnly(true);
    lbEOutputFolder->setBuddy(EOutputFolder);
    auto* folderColumn = new QVBoxLayout();
    folderColumn->addWidget(ShellTreeView1, 1);
    folderColumn->addWidget(lbEOutputFolder);
    folderColumn->addWidget(EOutputFolder);
    grid->addLayout(folderColumn, 3, 1);

    plBottom2 = new QFrame(page);
    plBottom2->setObjectName(QStringLiteral("plBottom2"));
    btnSelectAll2 = Button(plBottom2, "btnSelectAll2", QStringLiteral("Select &All"));
    btnUnselectAll2 = Button(plBottom2, "btnUnselectAll2", QStringLiteral("&Unselect All"));
    btnShredFiles = Button(plBottom2, "btnShredFiles", QStringLiteral("Shred Selected &Photos"));
    btnShredFiles->setIcon(BmpListGlyph(6));
    btnShredFreeSpace = Button(plBottom2, "btnShredFreeSpace", QStringLiteral("Shred F&ree Space"));
    btnShredFreeSpace->setIcon(BmpListGlyph(5));
    auto* bottomRow = new QHBoxLayout(plBottom2);
    for (QPushButton* button : {btnSelectAll2, btnUnselectAll2, btnShredFiles, btnShredFreeSpace}) {
        button->setEnabled(false);
        bottomRow->addWidget(button);
    }
    grid->addWidget(plBottom2, 4, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
}

void TDrivePanel::Connect() {
    // Each handler runs guarded: an exception becomes an error box.
    const auto guard = [this](void (TDrivePanel::*handler)()) {
        // The inner lambda takes no arguments, so one wrapper fits signals with different
        // parameters; Qt drops those a slot does not take. Handlers must therefore read the
        // current index from the widget.
        return [this, handler] { fForm.Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(cbDrives, &TPopupComboBox::Popup, this, guard(&TDrivePanel::cbDrivesPropertiesPopup));
    // This signal also comes when code changes the index, so btnShredFreeSpace follows the
    // clearing and refilling in SearchDrive as well as the user's choice.
    connect(cbDrives, &QComboBox::currentIndexChanged, this,
            guard(&TDrivePanel::cbDrivesPropertiesChange));
    connect(btnScan, &QPushButton::clicked, this, guard(&TDrivePanel::btnScanClick));
    // Only a choice by the user emits activated. With currentIndexChanged, clearing the picker
    // would run ComboBoxEx1Click with index -1, for which there is no drive.
    connect(ComboBoxEx1, &QComboBox::activated, this, guard(&TDrivePanel::ComboBoxEx1Click));
    connect(BtnRefresh, &QPushButton::clicked, this, guard(&TDrivePanel::BtnRefreshClick));
    connect(BtnDriveInfo, &QPushButton::clicked, this, guard(&TDrivePanel::BtnDriveInfoClick));
    connect(BtnSimple, &QPushButton::clicked, this, guard(&TDrivePanel::BtnSimpleClick));
    connect(BtnDetails, &QPushButton::clicked, this, guard(&TDrivePanel::BtnDetailsClick));
    connect(BtnAbort, &QPushButton::clicked, this, [this] { fForm.BtnAbortClick(BtnAbort); });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, guard(&TDrivePanel::ComboBox1Change));
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, guard(&TDrivePanel::ComboBox1Change));
    connect(BtnRestore, &QPushButton::clicked, this, guard(&TDrivePanel::BtnRestoreClick));
    connect(BtnSaveStream, &QPushButton::clicked, this, guard(&TDrivePanel::BtnSaveStreamClick));
    // The tree's selection model is replaced by setModel, so this connection has to be made after
    // the model is set.
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            guard(&TDrivePanel::ShellTreeView1Change));
    connect(btnSelectAll2, &QPushButton::clicked, &fForm, &TMainForm::btnSelectAllClick);
    connect(btnUnselectAll2, &QPushButton::clicked, &fForm, &TMainForm::btnUnselectAllClick);
    connect(btnShredFiles, &QPushButton::clicked, this, guard(&TDrivePanel::btnShredFilesClick));
    connect(btnShredFreeSpace, &QPushButton::clicked, this,
            guard(&TDrivePanel::BtnShredFreeSpaceClick));
}

// 1. Forget the chosen drive and empty both pickers.
// 2. Discover the devices afresh, then the drive on each device in list order.
// 3. Add one item per drive to both pickers, with its device type's image in ComboBoxEx1.
void TDrivePanel::SearchDrive() {
    // Reset before the lists are emptied, since the objects behind both pointers go away with
    // them.
    currDrv = nullptr;
    currDev = nullptr;
    ComboBoxEx1->clear();
    cbDrives->clear();
    // Drives hold pointers to their devices, so they are removed before the devices.
    DrvList->clear();
    DevList->clear();
    DevList->DetectDevices();
    for (Integer i = 0; i < DevList->count(); ++i) {
        DrvList->DetectDrives(DevList->GetDevice(i));
    }
    const QStyle* style = QApplication::style();
    const std::array<QIcon, 4> images = {
        style->standardIcon(QStyle::SP_DriveFDIcon), style->standardIcon(QStyle::SP_DriveHDIcon),
        style->standardIcon(QStyle::SP_DriveCDIcon), style->standardIcon(QStyle::SP_DriveNetIcon)};
    for (Integer i = 0; i < DrvList->count(); ++i) {
        const TCustomDrive& drive = DrvList->GetDrive(i);
        std::optional<TDevInfo> device;
        const Integer devNo = DevList->IndexOf(drive.dev);
        // A negative index means that the drive's device is not in the list; the item is then
        // written without device details.
        if (devNo >= 0) {
            device = DevList->GetDeviceText(devNo);
        }
        const QString text = DriveItemText(drive.name, device);
        const Integer devType = drive.dev != nullptr ? drive.dev->DevType : 0;
        // Items are added in the order of DrvList, which ComboBoxEx1Click relies on. The first
        // item added becomes the current one in each picker, but currDrv stays null until the user
        // picks a drive in ComboBoxEx1.
        ComboBoxEx1->addItem(images.at(static_cast<std::size_t>(DriveImageIndex(devType))), text);
        cbDrives->addItem(text);
    }
}

void TDrivePanel::ComboBoxEx1Click() {
    const Integer index = ComboBoxEx1->currentIndex();
    DrvSelected = static_cast<Byte>(index);
    // The pointer stays valid until SearchDrive or UseDisk empties the lists, and both reset it.
    currDrv = &DrvList->GetDrive(index);
    currDev = currDrv->dev;
}

void TDrivePanel::ComboBox1Change() {
    if (ComboBox1->currentIndex() == 0) {
        SearchDrive();
    }
}

void TDrivePanel::BtnRefreshClick() {
    SearchDrive();
}

void TDrivePanel::cbDrivesPropertiesPopup() {
    {
        // The inner block restores the cursor before the message box below can open. Each opening
        // searches anew, so an earlier choice is lost and the first drive found becomes current.
        const TWaitCursor wait;
        SearchDrive();
    }
    if (cbDrives->count() == 0) {
        Platform().Messages->Information(&fForm, QStringLiteral("No removable drives detected."));
    }
}

void TDrivePanel::cbDrivesPropertiesChange() {
    btnShredFreeSpace->setEnabled(cbDrives->currentIndex() >= 0);
}

void TDrivePanel::ShellTreeView1Change() {
    // The tree already reports the new index when currentChanged is emitted.
    EOutputFolder->setText(ShellFolders->filePath(ShellTreeView1->currentIndex()));
}

void TDrivePanel::BtnRestoreClick() {
    RunTestLoop(true);
}

void TDrivePanel::BtnSaveStreamClick() {
    RunTestLoop(false);
}

// 1. The number typed (1 when empty); text that is no number raises the conversion error.
// 2. Numbers below 0, above FoundCount + 1000, or between FoundCount and 1000 are refused.
// 3. A number above 1000 selects the one slot n - 1001, any other the slots 0 to n - 1; the
//    loop ends at the end of the table, whose slots past it do not exist.
// 4. Each slot's target name is listed, made unique with "_k" before the extension.
void TDrivePanel::RunTestLoop(bool Restore) {
    const QString typed = ERestoreItem->text();
    Integer n = 1;
    if (!typed.isEmpty()) {
        bool ok = false;
        n = typed.toInt(&ok);
        // Text with other characters in it and numbers too large for an int both fail here. The
        // exception leaves through the guard in Connect, so the memo is not touched.
        if (!ok) {
            throw std::invalid_argument(
                QStringLiteral("'%1' is not a valid integer value").arg(typed).toStdString());
        }
    }
    const Integer count = fUnit.FoundCount;
    // With 50 images found, 0 to 50 and 1000 to 1050 pass, while 51 to 999 and 1051 are refused.
    // The sum is formed in 64 bits so that it can't overflow.
    if (n < 0 || Int64{n} > Int64{count} + 1000 || (count < n && n < 1000)) {
        Platform().Messages->Error(
            &fForm, QStringLiteral("Invalid image number, # of image is %1").arg(count));
        return;
    }
    // 1001 selects slot 0 and 1050 slot 49. For 0 the last slot is -1, so the loop body does not
    // run.
    const Int64 first = n > 1000 ? Int64{n} - 1001 : 0;
    const Int64 last = n > 1000 ? first : Int64{n} - 1;
    const auto tableSize = static_cast<Int64>(fUnit.FoundImages.size());

    Memo1->clear();
    const QString folder = WithTrailingDelimiter(EOutputFolder->text());
    Integer failures = 0;
    for (Int64 slot = first; slot <= last && slot < tableSize; ++slot) {
        const TBulkImageInfo& entry = fUnit.FoundImages[static_cast<std::size_t>(slot)];
        const QString wanted = folder + TrimRight(QString::fromStdString(entry.Filename));
        QString target = wanted;
        Integer tries = 0;
        while (QFileInfo::exists(target)) {
            // The counter is put into the wanted name and not into the last try, which would give
            // "a_0_1.jpg". If "a.jpg" and "a_0.jpg" exist, the target is "a_1.jpg" and tries ends
            // at 2, the number of names found taken.
            target = WithCounter(wanted, tries);
            ++tries;
        }
        Memo1->appendPlainText(target);
        if (Restore) {
            // The code in the message is the count of taken names, so a slot whose first name was
            // free adds no second line.
            if (tries > 0) {
                Memo1->appendPlainText(target + QStringLiteral(" restore failed with error code ") +
                                       QString::number(tries));
                if (tries == 3099) {
                    // Leaves the loop over the slots; the caption reset and the closing message
                    // still follow.
                    break;
                }
            }
        } else {
            Memo1->appendPlainText(target + QStringLiteral(" restore failed"));
            ++failures;
            // The user is told at every 16th slot and not at each one: 40 slots bring two
            // messages, after the 16th and the 32nd.
            if (failures % 16 == 0) {
                Platform().Messages->Information(
                    &fForm, QStringLiteral("16 errors occurred since last msg"));
            }
        }
    }
    // A caption still reading "Aborting" is put back, so the button is ready for the next
    // operation.
    if (BtnAbort->text() == kAborting) {
        BtnAbort->setText(kAbort);
    }
    // This message also appears when no slot was listed, as with the number 0 or an empty table.
    Platform().Messages->Information(&fForm, Restore
                                                 ? QStringLiteral("Restoration completed")
                                                 : QStringLiteral("Save stream to file completed"));
}

} // namespace pixmend
