// The folder scan from the main window and its connections.
#include "app/MainForm.h"

#include "app/DrivePanel.h"
#include "app/ExifFields.h"
#include "app/Glyphs.h"
#include "app/Settings.h"
#include "app/ThumbView.h"
#include "app/WorkImage.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace pixmend {

namespace {

const QString kSettings = QStringLiteral("Settings");
const QString kScanCaption = QStringLiteral("&Scan");
const QString kAbortCaption = QStringLiteral("A&bort");
constexpr std::size_t kTableStep = 2000;
constexpr Int64 kBytesPerMiB = 1048576;

// The types of the stored list that the scanner can hold: one to three ASCII characters each,
// at most as many as its table has slots; longer or other types match no file and are left out.
std::vector<std::string> AcceptedTypes(const QStringList& entries) {
    std::vector<std::string> types;
    for (const QString& entry : entries) {
        const bool ascii =
            std::all_of(entry.begin(), entry.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (entry.size() <= 3 && ascii && types.size() < TBulkRecover::kExtSlots) {
            types.push_back(entry.toUpper().toStdString());
        }
    }
    return types;
}

// The record's plain fields, without its streams; selection, date and model emptied.
TBulkImageInfo PlainFields(const TBulkImageInfo& info) {
    TBulkImageInfo entry;
    entry.Filename = info.Filename;
    entry.ExifRemoved = info.ExifRemoved;
    entry.NumThumbnail = info.NumThumbnail;
    entry.MainImageStatus = info.MainImageStatus;
    entry.ListThumbnail.resize(info.ListThumbnail.size());
    for (std::size_t k = 0; k < info.ListThumbnail.size(); ++k) {
        entry.ListThumbnail[k].ImageWidth = info.ListThumbnail[k].ImageWidth;
        entry.ListThumbnail[k].ImageHeight = info.ListThumbnail[k].ImageHeight;
        entry.ListThumbnail[k].ImageSize = info.ListThumbnail[k].ImageSize;
    }
    entry.ErrorCode = info.ErrorCode;
    entry.DummyPixelFrom = info.DummyPixelFrom;
    entry.DummyPixelTo = info.DummyPixelTo;
    entry.Width = info.Width;
    entry.Height = info.Height;
    entry.FileSize = info.FileSize;
    return entry;
}

// The side that follows the picture's aspect ratio is kept within this many boxes: a header
// of 1 x 65535 pixels would otherwise ask for gigabytes, for a sliver the cell cannot show.
constexpr double kMaxFollowingBoxes = 16;

// The thumbnail's size: the box's width with the height following the picture, or its height
// with the width following when the box is higher than wide.
QSize ThumbnailSize(QSize picture, Integer boxWidth, Integer boxHeight) {
    const auto follow = [](double side, double limit) {
        return static_cast<Integer>(std::lround(std::clamp(side, 1.0, limit)));
    };
    if (boxWidth < boxHeight) {
        return {follow(double(boxHeight) * picture.width() / picture.height(),
                       kMaxFollowingBoxes * boxWidth),
                boxHeight};
    }
    return {boxWidth, follow(double(boxWidth) * picture.height() / picture.width(),
                             kMaxFollowingBoxes * boxHeight)};
}

// The folder browser preset to the field's folder (or to none), and the field set to the
// folder the user chose.
void BrowseForField(TBrowseForFolderDialog& dialog, THistoryEdit& field, QWidget* owner) {
    const QString text = field.Text();
    dialog.Folder = QFileInfo(text).isDir() ? text : QString();
    if (dialog.Execute(owner)) {
        field.SetText(dialog.Folder);
    }
}

// Clears Busy and tells that the busy spell has ended when it goes out of scope, also on an
// exception.
class TBusyEnd {
public:
    TBusyEnd(TMainUnit& unit, TMainForm& form) : fUnit(unit), fForm(form) {}
    ~TBusyEnd() {
        fUnit.Busy = false;
        emit fForm.BusyEnded();
    }
    TBusyEnd(const TBusyEnd&) = delete;
    TBusyEnd& operator=(const TBusyEnd&) = delete;

private:
    TMainUnit& fUnit;
    TMainForm& fForm;
};

} // namespace

QString SystemDateSeparator() {
    // The first character of the short date format that is not part of a field or a quote.
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    for (const QChar c : format) {
        if (c.isLetter() || c == QLatin1Char('\'')) {
            continue;
        }
        return c.isSpace() ? QString() : QString(c);
    }
    return {};
}

QString ConvertExifDate(const QString& S, const QString& DateSeparator) {
    QString result = S;
    if (S.size() == 19 && S[4] == QLatin1Char(':') && S[7] == QLatin1Char(':') &&
        !DateSeparator.isEmpty()) {
        result.replace(4, 1, DateSeparator);
        result.replace(4 + DateSeparator.size() + 2, 1, DateSeparator);
    }
    return result;
}

void TMainForm::ConnectScan() {
    connect(btnScanJPEG, &QPushButton::clicked, this, &TMainForm::btnScanJPEGClick);
    connect(edFolder, &THistoryEdit::ButtonClicked, this,
            &TMainForm::edFolderPropertiesButtonClick);
    connect(edOutputFolder, &THistoryEdit::ButtonClicked, this,
            &TMainForm::edOutputFolderPropertiesButtonClick);
}

void TMainForm::btnScanJPEGClick() {
    Guarded([this] {
        // The button is disabled while a recovery runs: no scan may start then.
        if (!btnScanJPEG->isEnabled()) {
            return;
        }
        // A click while the scan lets the window work: stop it.
        if (btnScanJPEG->text() != kScanCaption) {
            if (btnScanJPEG->text() == kAbortCaption) {
                BtnAbortClick(btnScanJPEG);
                btnScanJPEG->setEnabled(false);
            }
            return;
        }

        TSettingsStore& store = SettingsStore();
        QStringList entries;
        for (const QString& part :
             store.ReadString(kSettings, QStringLiteral("FileExtension"), {}).split(',')) {
            if (!part.trimmed().isEmpty()) {
                entries.append(part.trimmed());
            }
        }
        if (entries.isEmpty()) {
            Platform().Messages->Error(this, QStringLiteral("No file types selected. Click "
                                                            "'File' -> 'Options...' to select "
                                                            "file types to scan."));
            return;
        }
        TBulkRecover& scanner = *fUnit.GlobalBulkRecover;
        scanner.SetValidFileExt(AcceptedTypes(entries));

        const QString folder = edFolder->Text().trimmed();
        if (folder.isEmpty()) {
            Platform().Messages->Error(this, QStringLiteral("Please specify a folder."));
            edFolder->setFocus();
            return;
        }
        if (!QFileInfo(folder).isDir()) {
            Platform().Messages->Error(this, QStringLiteral("Folder does not exists."));
            edFolder->setFocus();
            return;
        }
        fUnit.LastScanFolder = folder;
        if (edFolder->IndexOf(folder) < 0) {
            edFolder->InsertItem(0, folder);
        }

        btnScanJPEG->setText(kAbortCaption);
        btnScanJPEG->setIcon(BmpListGlyph(3));
        EnableControls(false);
        StatusBar->SetPanelText(0, QStringLiteral("Scanning..."));
        ProcessMessages();

        fUnit.FoundCount = 0;
        fUnit.FoundImages.clear();
        ThumbView->Clear();

        const Integer maxFile = store.ReadInteger(kSettings, QStringLiteral("MaxFile"), 100);
        const Integer initSkip = store.ReadInteger(kSettings, QStringLiteral("InitSkip"), 0);

        fUnit.Busy = true;
        bool failed = false;
        try {
            // 64-bit, so that limits of 2048 MiB and more hold as set.
            scanner.SetMaxScanFileSize(
                Int64{store.ReadInteger(kSettings, QStringLiteral("MaxScanFileSize"), 30)} *
                kBytesPerMiB);
            scanner.SetRemoveTrailingGarbage(
                store.ReadBool(kSettings, QStringLiteral("RemoveTrailingGarbage"), true));
            const std::string location = QFile::encodeName(fUnit.LastScanFolder).toStdString();
            const TBulkRecoverCallback callback =
                [this](Integer ImageNum, const TBulkImageInfo& ImageInfo, Integer& StopRequest) {
                    BulkScanCallback(ImageNum, ImageInfo, StopRequest);
                };
            const bool subfolders = chkSubfolder->isChecked();
            const Integer r =
                BulkScanFunction
                    ? BulkScanFunction(location, subfolders, maxFile, initSkip, callback)
                    : scanner.BulkScan(location, subfolders, maxFile, initSkip, callback);
            failed = !ReportScanResult(r);
        } catch (const std::exception& e) {
            Platform().Messages->Error(this, QString::fromUtf8(e.what()));
            failed = true;
        }

        {
            const TBusyEnd busyEnd(fUnit, *this);
            const QString cells = QString::number(ThumbView->ImageCount());
            if (failed) {
                // A scan that failed says so, whatever the stop request.
                btnScanJPEG->Tag = 0;
                StatusBar->SetPanelText(0, QStringLiteral("Scanning failed"));
            } else if (btnScanJPEG->Tag == 1) {
                btnScanJPEG->Tag = 0;
                StatusBar->SetPanelText(0, "Scanning aborted (" + cells + " images found)");
            } else {
                StatusBar->SetPanelText(0, "Scanning completed (" + cells + " images found)");
            }
            ProcessMessages();
        }
        btnScanJPEG->setText(kScanCaption);
        btnScanJPEG->setIcon(BmpListGlyph(2));
        btnScanJPEG->setEnabled(true);
        EnableControls(ThumbView->ImageCount() > 0);
    });
}

bool TMainForm::ReportScanResult(Integer r) {
    TMessageBoxes& boxes = *Platform().Messages;
    switch (r) {
    case -2:
        boxes.Information(this, QStringLiteral("Scanning aborted by user."));
        return true;
    case -1:
        boxes.Information(this,
                          QStringLiteral("Scanning stopped. Maximum number of file reached."));
        return true;
    case 0:
        boxes.Information(this, QStringLiteral("Scanning completed."));
        return true;
    case 1001:
        boxes.Error(this, QStringLiteral("Folder does not exist."));
        return false;
    default:
        boxes.Error(this, "Scanning aborted. Internal error: " + QString::number(r));
        return false;
    }
}

void TMainForm::BtnAbortClick(TTagButton* Sender) {
    Sender->Tag = 1;
    fUnit.Busy = false;
    // The developer page's test loops reset this caption when they end.
    if (DrivePanel != nullptr) {
        DrivePanel->BtnAbort->setText(QStringLiteral("Aborting"));
    }
}

void TMainForm::BulkScanCallback(Integer ImageNum, const TBulkImageInfo& ImageInfo,
                                 Integer& StopRequest) {
    if (ImageNum > 0) {
        fUnit.FoundCount = ImageNum;
        std::vector<TBulkImageInfo>& table = fUnit.FoundImages;
        const auto index = static_cast<std::size_t>(ImageNum);
        if (index >= table.size()) {
            table.resize(index + kTableStep);
        }
        TBulkImageInfo& entry = table[index];
        entry = PlainFields(ImageInfo);
        if (ImageInfo.MainImage) {
            // A picture that cannot be decoded or resampled gets no cell; the entry stays.
            try {
                AddThumbnail(ImageNum, *ImageInfo.MainImage, entry);
            } catch (const std::exception&) {
            }
        }
        StatusBar->SetPanelText(0, "Scanning... (" + QString::number(ThumbView->ImageCount()) +
                                       " images found)");
    }
    ProcessMessages();
    StopRequest = btnScanJPEG->Tag;
}

void TMainForm::AddThumbnail(Integer ImageNum, const TMemoryStream& MainImage,
                             TBulkImageInfo& Entry) {
    const std::span<const Byte> bytes = MainImage.Bytes();
    const auto size = ReadJpegSize(bytes);
    if (!size) {
        return;
    }
    const QSize thumbnail = ThumbnailSize(*size, ThumbView->ThumbWidth(), ThumbView->ThumbHeight());
    const auto picture = DecodeJpegCovering(bytes, thumbnail);
    if (!picture) {
        return;
    }
    const TExifFields exif = ReadExifFields(bytes);
    if (exif.HasExif) {
        Entry.DateTime =
            ConvertExifDate(QString::fromUtf8(exif.DateTime), fUnit.DateSeparator).toStdString();
        Entry.Width = exif.ImageWidth;
        Entry.Height = exif.ImageHeight;
        Entry.Model = exif.Model;
    }
    const auto image = ResampleBicubic(*picture, thumbnail);
    if (!image) {
        return;
    }
    const Integer idx = ThumbView->AppendImage();
    ThumbView->SetImageID(idx, ImageNum);
    ThumbView->SetImageBottomText(
        idx, QFileInfo(QFile::decodeName(QByteArray::fromStdString(Entry.Filename))).fileName());
    ThumbView->SetImage(idx, *image);
}

void TMainForm::edFolderPropertiesButtonClick() {
    Guarded([this] { BrowseForField(BrowseForFolderDialog, *edFolder, this); });
}

void TMainForm::edOutputFolderPropertiesButtonClick() {
    Guarded([this] { BrowseForField(BrowseForFolderDialog, *edOutputFolder, this); });
}

} // namespace pixmend
