// The recovery of the selected images into the output folder, and its connections.
#include "app/FileNames.h"
#include "app/Glyphs.h"
#include "app/MainForm.h"
#include "app/OutputNaming.h"
#include "app/Settings.h"
#include "app/ThumbView.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QProgressBar>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <utility>

namespace pixmend {

namespace {

const QString kRecoverCaption = QStringLiteral("&Recover");
const QString kAbortCaption = QStringLiteral("A&bort");
constexpr Integer kRecoverGlyph = 4;
constexpr Integer kAbortGlyph = 3;

// A file's identity on disk, so that another spelling of a source's path is still known.
using TFileId = std::pair<dev_t, ino_t>;

std::optional<TFileId> FileId(const QByteArray& path) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        return std::nullopt;
    }
    return TFileId{st.st_dev, st.st_ino};
}

// CurrentIndex / Count x 100, rounded to the nearest integer with halves to the even one.
Integer RoundedProgress(Integer Index, Integer Count) {
    if (Count <= 0) {
        return 0;
    }
    const Int64 numerator = Int64{Index} * 100;
    Int64 result = numerator / Count;
    const Int64 twice = (numerator % Count) * 2;
    if (twice > Count || (twice == Count && result % 2 != 0)) {
        ++result;
    }
    return static_cast<Integer>(result);
}

// true when Folder holds an entry (file or folder, hidden ones included) whose name begins
// with Prefix without regard to case; with an empty prefix every entry counts.
bool HoldsPrefixedEntry(const QString& Folder, const QString& Prefix) {
    const auto names = FolderEntries(Folder);
    return names && std::any_of(names->begin(), names->end(), [&](const QString& name) {
               return name.startsWith(Prefix, Qt::CaseInsensitive);
           });
}

// The folder part of a path, as text ("/" for a file at the root).
QString FolderOf(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash == 0 ? QStringLiteral("/") : Path.left(std::max<qsizetype>(slash, 0));
}

constexpr qsizetype kListedFailures = 10;

// The text of the box that names the files a run could not write: the first kListedFailures
// with their reasons, then how many more there were.
QString FailureReport(const QString& Output, const QStringList& Failures) {
    QString text =
        QStringLiteral("These files could not be written to %1:\n").arg(DisplayPath(Output));
    for (qsizetype i = 0; i < std::min(Failures.size(), kListedFailures); ++i) {
        text += QLatin1Char('\n') + Failures.at(i);
    }
    if (Failures.size() > kListedFailures) {
        text += QStringLiteral("\n... and %1 more.").arg(Failures.size() - kListedFailures);
    }
    return text;
}

} // namespace

// What one run takes at its start and what it has written so far.
struct TMainForm::TRecoveryRun {
    QString Output;     // trimmed output folder, taken once for the run
    QString Prefix;     // trimmed prefix, taken once for the run
    QString ScanFolder; // the folder the records' relative paths start from
    Integer ImagesWritten = 0;
    Integer ThumbnailsWritten = 0;
    // The files the table's records were read from; none of them is ever written.
    std::set<TFileId> Sources;
    // Destinations written in this run (case-folded, cleaned) and the source of each.
    QHash<QString, QString> Written;
    // What could not be written, each "name: reason", in the order met; names below the output
    // folder are given relative to it.
    QStringList Failures;

    static QString Key(const QString& Destination) {
        return FoldCase(CleanAbsolutePath(Destination));
    }

    void AddFailure(const QString& Name, const QString& Reason) {
        const QString shown = LiesInside(Name, Output) ? RelativeToFolder(Name, Output) : Name;
        Failures.append(DisplayPath(shown) + QStringLiteral(": ") + Reason);
    }

    // Destination, or with "_2", "_3", ... when another source already wrote it in this run.
    // Keys ignore case: on a case-insensitive output drive IMG.JPG and img.JPG are one file.
    [[nodiscard]] QString FreeName(const QString& Destination, const QString& Source) const {
        QString candidate = Destination;
        for (Integer number = 2;; ++number) {
            const auto it = Written.constFind(Key(candidate));
            if (it == Written.constEnd() || it.value() == Source) {
                return candidate;
            }
            candidate = NumberedName(Destination, number);
        }
    }

    [[nodiscard]] bool IsSourceFile(const QString& Destination) const {
        const auto id = FileId(PathBytes(Destination));
        return id && Sources.count(*id) > 0;
    }
};

void TMainForm::ConnectRecovery() {
    connect(btnRecover, &QPushButton::clicked, this, &TMainForm::btnRecoverClick);
    ImageSource = [this](const std::string& Filename) {
        return fUnit.GlobalBulkRecover->GetAnImage(Filename, true, true);
    };
}

Integer TMainForm::CountSelectedImages() const {
    return static_cast<Integer>(std::count_if(fUnit.FoundImages.begin(), fUnit.FoundImages.end(),
                                              [](const TBulkImageInfo& e) { return e.Selected; }));
}

bool TMainForm::RecoveryRuns() const {
    return btnRecover->text() == kAbortCaption;
}

void TMainForm::StopRecovery() {
    fUnit.Busy = false;
    btnRecover->Tag = 1;
    btnRecover->setEnabled(false);
}

void TMainForm::btnRecoverClick() {
    Guarded([this] {
        if (RecoveryRuns()) {
            StopRecovery();
            return;
        }
        TMessageBoxes& boxes = *Platform().Messages;
        fUnit.SelectedCount = CountSelectedImages();
        if (fUnit.SelectedCount == 0) {
            boxes.Information(this, QStringLiteral("Please select photo(s) to recover."));
            ThumbView->setFocus();
            return;
        }
        const QString output = edOutputFolder->Text().trimmed();
        if (output.isEmpty()) {
            boxes.Information(this, QStringLiteral("Please select an output folder."));
            edOutputFolder->setFocus();
            return;
        }
        if (!QFileInfo(output).isDir()) {
            boxes.Error(this, output + QStringLiteral(" does not exist."));
            edOutputFolder->setFocus();
            return;
        }
        const QString prefix = edPrefix->text().trimmed();
        // Compared with the folder the sources came from, whatever the scan field holds now.
        if (prefix.isEmpty() && SameFolder(output, fUnit.LastScanFolder) &&
            !boxes.Confirm(
                this,
                QStringLiteral("Output folder same as source folder, do you want to continue?"))) {
            return;
        }
        if (edOutputFolder->IndexOf(output) < 0) {
            edOutputFolder->InsertItem(0, output);
        }
        // Looks in the output folder and in every folder the selected records are written to.
        QStringList folders{output};
        for (Integer i = 1;
             i <= fUnit.FoundCount && static_cast<std::size_t>(i) < fUnit.FoundImages.size(); ++i) {
            const TBulkImageInfo& entry = fUnit.FoundImages[static_cast<std::size_t>(i)];
            if (entry.Selected) {
                const QString base = OutputBaseName(PathText(entry.Filename).trimmed(),
                                                    fUnit.LastScanFolder, output, prefix);
                const QString folder = FolderOf(base);
                if (!folders.contains(folder)) {
                    folders.append(folder);
                }
            }
        }
        const bool existing = std::any_of(folders.begin(), folders.end(), [&](const QString& f) {
            return IsFolder(f) && HoldsPrefixedEntry(f, prefix);
        });
        if (existing && !boxes.Confirm(this, QStringLiteral("Existing files in the output folder "
                                                            "may be overwritten. Do you want to "
                                                            "continue?"))) {
            return;
        }
        RunRecovery(output, prefix);
    });
}

void TMainForm::RunRecovery(const QString& Output, const QString& Prefix) {
    TRecoveryRun run;
    run.Output = Output;
    run.Prefix = Prefix;
    run.ScanFolder = fUnit.LastScanFolder;
    const Integer count = fUnit.FoundCount;
    for (Integer i = 1; i <= count && static_cast<std::size_t>(i) < fUnit.FoundImages.size(); ++i) {
        const std::string& name = fUnit.FoundImages[static_cast<std::size_t>(i)].Filename;
        if (const auto id = name.empty() ? std::nullopt : FileId(QByteArray::fromStdString(name))) {
            run.Sources.insert(*id);
        }
    }

    const bool shown = isVisible();
    fUnit.CurrentIndex = 0;
    btnRecover->setText(kAbortCaption);
    btnRecover->setIcon(BmpListGlyph(kAbortGlyph));
    // No scan may start while the run uses the table of found images.
    const bool scanEnabled = btnScanJPEG->isEnabled();
    btnScanJPEG->setEnabled(false);
    ProcessMessages();
    StatusBar->Panel(1)->show();
    ProgressBar->show();
    ThumbView->setEnabled(false);
    ProgressBar->setValue(0);

    std::exception_ptr escaped;
    try {
        for (fUnit.CurrentIndex = 1; fUnit.CurrentIndex <= count; ++fUnit.CurrentIndex) {
            const auto index = static_cast<std::size_t>(fUnit.CurrentIndex);
            if (index >= fUnit.FoundImages.size()) {
                break;
            }
            if (!fUnit.FoundImages[index].Selected) {
                continue;
            }
            RecoverRecord(run, fUnit.FoundImages[index]);
            ProgressBar->setValue(RoundedProgress(fUnit.CurrentIndex, count));
            // Tested before the window's messages are processed: a click on "A&bort" is seen
            // after the next selected image.
            if (btnRecover->Tag == 1) {
                break;
            }
            ProcessMessages();
        }
    } catch (...) {
        // Reported below, after the run has ended as every run does.
        escaped = std::current_exception();
    }

    ProgressBar->hide();
    StatusBar->Panel(1)->hide();
    ThumbView->setEnabled(true);
    // Closed during the run, the window shows no box: nobody is there to answer it, and the
    // program ends behind the run.
    const bool showBoxes = !shown || isVisible();
    QString status;
    if (btnRecover->Tag == 1) {
        if (showBoxes) {
            Platform().Messages->Information(this, QStringLiteral("Recovery aborted by user."));
        }
        status = QStringLiteral("Recovery aborted");
    } else {
        status = QStringLiteral("Recovery finished");
    }
    status +=
        QStringLiteral(" (%1/%2 images recovered").arg(run.ImagesWritten).arg(fUnit.SelectedCount);
    if (chkThumbnails->isChecked()) {
        status += QStringLiteral(", %1 thumbnails extracted").arg(run.ThumbnailsWritten);
    }
    status += QStringLiteral(".)");
    StatusBar->SetPanelText(0, status);
    btnRecover->Tag = 0;
    btnRecover->setText(kRecoverCaption);
    btnRecover->setIcon(BmpListGlyph(kRecoverGlyph));
    btnRecover->setEnabled(true);
    btnScanJPEG->setEnabled(scanEnabled);
    // The status keeps only the last message; the reasons of every failure come together here.
    if (showBoxes && !run.Failures.isEmpty()) {
        Platform().Messages->Error(this, FailureReport(run.Output, run.Failures));
    }
    if (escaped) {
        std::rethrow_exception(escaped);
    }
}

void TMainForm::RecoverRecord(TRecoveryRun& Run, const TBulkImageInfo& Entry) {
    const QString source = PathText(Entry.Filename).trimmed();
    const QString base = OutputBaseName(source, Run.ScanFolder, Run.Output, Run.Prefix);
    TBulkImageInfo result = ImageSource(Entry.Filename);

    if (result.MainImage != nullptr) {
        if (WriteImage(Run, source, MainImageName(base), {}, *result.MainImage,
                       QStringLiteral("Failed to save: "))) {
            ++Run.ImagesWritten;
        }
        result.MainImage.reset();
    } else {
        const int error = ReadableError(source);
        Run.AddFailure(source, error != 0 ? SystemErrorText(error)
                                          : QStringLiteral("no repaired image could be made"));
    }

    const auto embedded = std::min(static_cast<std::size_t>(std::max(result.NumThumbnail, 0)),
                                   result.ListThumbnail.size());
    if (chkThumbnails->isChecked() && embedded > 0) {
        const QString pattern = SettingsStore().ReadString(QStringLiteral("Settings"),
                                                           QStringLiteral("ThumbnailSuffix"),
                                                           QStringLiteral("_t%n_%wx%h"));
        for (std::size_t k = 0; k < embedded; ++k) {
            TThumbnail& image = result.ListThumbnail[k];
            const QString suffix = ExpandThumbnailSuffix(pattern, static_cast<Integer>(k + 1),
                                                         image.ImageWidth, image.ImageHeight);
            if (image.ImageContents != nullptr &&
                WriteImage(Run, source, EmbeddedImageName(base, suffix), suffix,
                           *image.ImageContents, QStringLiteral("Failed to saved: "))) {
                ++Run.ThumbnailsWritten;
            }
            image.ImageContents.reset();
        }
    }
}

// Writing one image:
// 1. Another source's destination of this run gets "_2", "_3", ... before ".JPG".
// 2. Not written, with the failure text: a prefix or suffix with a path step, a destination
//    outside the output folder, a destination that is one of the table's source files.
// 3. Missing folders are made; when that fails nothing is written and the status is kept.
// 4. true only when the file was written whole; every failure is kept with its reason.
bool TMainForm::WriteImage(TRecoveryRun& Run, const QString& Source, const QString& Destination,
                           const QString& Suffix, const TMemoryStream& Stream,
                           const QString& FailureText) {
    const QString target = Run.FreeName(Destination, Source);
    const auto refuse = [&](const QString& reason) {
        StatusBar->SetPanelText(0, FailureText + DisplayPath(target));
        Run.AddFailure(target, reason);
        return false;
    };
    if (HasPathStep(Run.Prefix) || HasPathStep(Suffix) || !LiesInside(target, Run.Output)) {
        return refuse(QStringLiteral("it would lie outside the output folder"));
    }
    if (Run.IsSourceFile(target)) {
        return refuse(QStringLiteral("it is one of the scanned files"));
    }
    if (const int error = MakeFolders(FolderOf(target)); error != 0) {
        Run.AddFailure(target, SystemErrorText(error));
        return false;
    }
    if (const int error = WriteWholeFile(target, Stream.Bytes()); error != 0) {
        return refuse(SystemErrorText(error));
    }
    Run.Written.insert(TRecoveryRun::Key(target), Source);
    StatusBar->SetPanelText(0, QStringLiteral("Saved successfully: ") + DisplayPath(target));
    return true;
}

} // namespace pixmend
