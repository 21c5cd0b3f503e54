// The thumbnail grid's handlers (drawing, selection, hover) and their connections.
#include "app/MainForm.h"

#include "app/BalloonHint.h"
#include "app/ThumbView.h"

#include <QFile>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace pixmend {

namespace {

const QString kFilePrefix = QStringLiteral("File: ");
const QString kPathLabel = QStringLiteral("Path: ");
const QString kSeparator = QStringLiteral(", ");
constexpr Integer kGlyphWidth = 18;
constexpr Integer kPathWidth = 400;
constexpr Integer kBalloonTime = 5000;
// The least that stays of a file name shortened for the status bar: its first characters and
// its extension (with the dot, when no longer than this).
constexpr qsizetype kNameHead = 4;
constexpr qsizetype kNameTailMax = 6;

// Cuts the first folder off a path: "/a/b/" becomes "/.../b/", ".../b/" becomes ".../".
void CutFirstDirectory(QString& s) {
    const bool root = s.startsWith(QLatin1Char('/'));
    if (root) {
        s.remove(0, 1);
    }
    if (s.startsWith(QLatin1String(".../"))) {
        s.remove(0, 4);
    }
    const qsizetype pos = s.indexOf(QLatin1Char('/'));
    s = pos >= 0 ? QStringLiteral(".../") + s.mid(pos + 1) : QString();
    if (root) {
        s.prepend(QLatin1Char('/'));
    }
}

// Text shortened in its middle to at most Room pixels, an ellipsis in place of what was taken
// out; its first MinHead and last MinTail characters always stay, so a text whose least form
// is still too wide comes back in that least form, never empty. Surrogate pairs stay whole.
QString ElideMiddleKeeping(const QString& Text, const QFontMetrics& Metrics, int Room,
                           qsizetype MinHead, qsizetype MinTail) {
    const qsizetype size = Text.size();
    if (Metrics.horizontalAdvance(Text) <= Room || MinHead + MinTail >= size) {
        return Text;
    }
    const auto form = [&](qsizetype head, qsizetype tail) {
        return Text.left(head) + QChar(0x2026) + Text.right(tail);
    };
    // One more character at the head's end or at the tail's start: two for a surrogate pair.
    const auto headStep = [&](qsizetype head) {
        return head + 1 < size && Text[head].isHighSurrogate() ? 2 : 1;
    };
    const auto tailStep = [&](qsizetype tail) {
        return tail + 1 < size && Text[size - tail - 1].isLowSurrogate() ? 2 : 1;
    };
    qsizetype head = MinHead;
    qsizetype tail = MinTail;
    if (head > 0 && Text[head - 1].isHighSurrogate()) {
        ++head;
    }
    if (tail > 0 && tail < size && Text[size - tail].isLowSurrogate()) {
        ++tail;
    }
    // Both ends grow in turn, the tail first, while the text still fits.
    for (bool grew = true; grew;) {
        grew = false;
        const qsizetype longerTail = tail + tailStep(tail);
        if (head + longerTail < size && Metrics.horizontalAdvance(form(head, longerTail)) <= Room) {
            tail = longerTail;
            grew = true;
        }
        const qsizetype longerHead = head + headStep(head);
        if (longerHead + tail < size && Metrics.horizontalAdvance(form(longerHead, tail)) <= Room) {
            head = longerHead;
            grew = true;
        }
    }
    return head + tail >= size ? Text : form(head, tail);
}

// Shortens Parts[Index] (Label + Text) in its middle until the joined line fits Width pixels
// or the part is at its least form. Returns whether the line fits.
bool FitPart(QStringList& Parts, qsizetype Index, const QString& Label, const QString& Text,
             qsizetype MinHead, qsizetype MinTail, const QFontMetrics& Metrics, int Width) {
    const QString least = ElideMiddleKeeping(Text, Metrics, 0, MinHead, MinTail);
    Parts[Index] = Label;
    int room = Width - Metrics.horizontalAdvance(Parts.join(kSeparator));
    // The whole line may measure a pixel or two more than its parts: narrow until it fits.
    for (;;) {
        const QString shortened = ElideMiddleKeeping(Text, Metrics, room, MinHead, MinTail);
        Parts[Index] = Label + shortened;
        const int excess = Metrics.horizontalAdvance(Parts.join(kSeparator)) - Width;
        if (excess <= 0) {
            return true;
        }
        if (shortened == least) {
            return false;
        }
        room -= excess;
    }
}

// The status line made to fit Width pixels, the name kept whole as long as it fits at all:
// 1. the path gives way in its middle, down to its root and its last folder;
// 2. then the line's end is cut, with an ellipsis (the thumbnail count first, then the model,
//    and so on backwards), as far back as the end of the name;
// 3. only a name that does not fit on its own gives way in its middle, down to its first
//    characters and its extension, and the line ends with it.
QString FitStatusLine(QStringList Parts, const QString& Name, const QString& Folder,
                      const QFontMetrics& Metrics, int Width) {
    const qsizetype lastFolder = Folder.size() >= 2 ? Folder.lastIndexOf(QLatin1Char('/'), -2) : -1;
    const qsizetype pathHead = Folder.startsWith(QLatin1Char('/')) ? 1 : 0;
    const qsizetype pathTail = lastFolder >= 0 ? Folder.size() - lastFolder : Folder.size();
    if (FitPart(Parts, 1, kPathLabel, Folder, pathHead, pathTail, Metrics, Width)) {
        return Parts.join(kSeparator);
    }
    const QString cut = Metrics.elidedText(Parts.join(kSeparator), Qt::ElideRight, Width);
    if (cut.startsWith(kFilePrefix + Name)) {
        return cut;
    }
    const qsizetype dot = Name.lastIndexOf(QLatin1Char('.'));
    const qsizetype nameTail = dot > 0 && Name.size() - dot <= kNameTailMax ? Name.size() - dot : 1;
    QStringList named{QString()};
    if (FitPart(named, 0, kFilePrefix, Name, kNameHead, nameTail, Metrics, Width)) {
        return named.front();
    }
    return Metrics.elidedText(named.front(), Qt::ElideRight, Width);
}

} // namespace

QString MinimizeName(const QString& FileName, const QFontMetrics& Metrics, Integer MaxLen) {
    QString drive;
    QString rest = FileName;
    if (rest.size() >= 2 && rest[1] == QLatin1Char(':')) {
        drive = rest.left(2);
        rest = rest.mid(2);
    }
    while (Metrics.horizontalAdvance(drive + rest) > MaxLen &&
           (!drive.isEmpty() || !rest.isEmpty())) {
        if (rest == QLatin1String("/.../")) {
            drive.clear();
            rest = QStringLiteral(".../");
        } else if (!rest.isEmpty()) {
            const QString before = rest;
            CutFirstDirectory(rest);
            // A lone "/" gets no shorter: it does not fit, so nothing is left.
            if (rest == before) {
                rest.clear();
            }
        } else {
            drive.clear();
        }
    }
    return drive + rest;
}

THoverTexts ImageDetails(const TBulkImageInfo& Info, const QFontMetrics& Metrics,
                         const std::optional<TStatusRoom>& Room) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(Info.Filename));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QLocale locale;
    // The parts are kept apart (not joined by a marker character), so a name may hold any.
    QStringList parts;
    parts << kFilePrefix + path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    parts << kPathLabel + MinimizeName(folder, Metrics, kPathWidth);
    if (Info.FileSize != 0) {
        const auto kilobytes = static_cast<qlonglong>(std::llround(Info.FileSize / 1024.0));
        parts << "Size: " + locale.toString(kilobytes) + " KB";
    }
    if (!Info.DateTime.empty()) {
        parts << "Date/Time: " + QString::fromUtf8(Info.DateTime).trimmed();
    }
    if (Info.Width > 0 && Info.Height > 0) {
        parts << QStringLiteral("Dimensions: %1x%2").arg(Info.Width).arg(Info.Height);
    }
    if (!Info.Model.empty()) {
        parts << "Model: " + QString::fromUtf8(Info.Model).trimmed();
    }
    parts << "No. of thumbnails: " + QString::number(Info.NumThumbnail);

    THoverTexts texts;
    texts.Status = parts.join(kSeparator);
    if (Room) {
        const QFontMetrics status(Room->Font);
        if (status.horizontalAdvance(texts.Status) > Room->Width) {
            texts.Status = FitStatusLine(parts, path.mid(slash + 1), folder, status, Room->Width);
        }
    }
    const auto count = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(Info.NumThumbnail, 0)), Info.ListThumbnail.size());
    for (std::size_t k = 0; k < count; ++k) {
        const TThumbnail& image = Info.ListThumbnail[k];
        parts << QStringLiteral("%1) %2x%3 (%4 bytes)")
                     .arg(k + 1)
                     .arg(image.ImageWidth)
                     .arg(image.ImageHeight)
                     .arg(locale.toString(static_cast<qulonglong>(image.ImageSize)));
    }
    texts.Balloon = parts.join(QLatin1Char('\n'));
    return texts;
}

void TMainForm::ConnectGrid() {
    connect(ThumbView, &TThumbView::BeforeImageDrawEx, this,
            &TMainForm::ThumbViewBeforeImageDrawEx);
    connect(ThumbView, &TThumbView::MouseDown, this, &TMainForm::ThumbViewMouseDown);
    connect(ThumbView, &TThumbView::DblClick, this, &TMainForm::ThumbViewDblClick);
    connect(ThumbView, &TThumbView::MouseMove, this, &TMainForm::ThumbViewMouseMove);
    connect(ThumbView, &TThumbView::MouseLeave, this, &TMainForm::ThumbViewMouseLeave);
    connect(btnSelectAll, &QPushButton::clicked, this, &TMainForm::btnSelectAllClick);
    connect(btnUnselectAll, &QPushButton::clicked, this, &TMainForm::btnUnselectAllClick);
}

TBulkImageInfo* TMainForm::RecordOfCell(Integer idx) {
    if (idx < 0 || idx >= ThumbView->ImageCount()) {
        return nullptr;
    }
    const Integer id = ThumbView->ImageID(idx);
    if (id <= 0 || static_cast<std::size_t>(id) >= fUnit.FoundImages.size()) {
        return nullptr;
    }
    return &fUnit.FoundImages[static_cast<std::size_t>(id)];
}

// The mark at the cell's corner and the word "Selected" beside it, bold blue when the image
// is selected; the picture moves down below them.
void TMainForm::ThumbViewBeforeImageDrawEx(Integer idx, Integer Left, Integer Top, QPainter& Dest,
                                           QRect& ThumbRect) {
    const TBulkImageInfo* record = RecordOfCell(idx);
    const bool selected = record != nullptr && record->Selected;
    QFont font = Dest.font();
    if (selected) {
        Dest.drawImage(QPoint(Left, Top), fUnit.CheckedGlyph);
        font.setBold(true);
        Dest.setPen(QColor(0, 0, 255));
    } else {
        Dest.drawImage(QPoint(Left, Top), fUnit.UncheckedGlyph);
        font.setBold(false);
        Dest.setPen(palette().color(QPalette::WindowText));
    }
    ThumbRect.setTop(ThumbRect.top() + kGlyphWidth);
    // The platform's dialog font.
    font.setFamily(this->font().family());
    Dest.setFont(font);
    Dest.drawText(
        QRect(Left + kGlyphWidth, Top, ThumbView->ThumbWidth() - kGlyphWidth, kGlyphWidth - 2),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Selected"));
}

void TMainForm::ThumbViewMouseDown(Qt::MouseButton /*Button*/, Qt::KeyboardModifiers /*Shift*/,
                                   Integer X, Integer Y) {
    Guarded([&] {
        if (fUnit.Busy) {
            return;
        }
        TBulkImageInfo* record = RecordOfCell(ThumbView->ImageAtPos(X, Y, true));
        if (record == nullptr) {
            return;
        }
        record->Selected = !record->Selected;
        ThumbView->Update();
    });
}

// The double-click event takes the place of the press that completes a double click, so it
// toggles nothing: a double click toggles its cell once, as its first press did.
void TMainForm::ThumbViewDblClick() {}

void TMainForm::ThumbViewMouseMove(Qt::KeyboardModifiers /*Shift*/, Integer X, Integer Y) {
    Guarded([&] {
        if (fUnit.Busy) {
            return;
        }
        ThumbView->UpdateCoords();
        const Integer idx = ThumbView->ImageAtPos(X, Y, true);
        if (idx == fUnit.HoverIndex) {
            return;
        }
        fUnit.HoverIndex = idx;
        if (!StatusBar->PanelText(0).startsWith(kFilePrefix)) {
            fUnit.SavedStatusText = StatusBar->PanelText(0);
        }
        const TBulkImageInfo* record = RecordOfCell(idx);
        if (record == nullptr) {
            ThumbView->setToolTip({});
            QToolTip::hideText();
            JvBalloonHint1->CancelHint();
            if (StatusBar->PanelText(0) != fUnit.SavedStatusText) {
                StatusBar->SetPanelText(0, fUnit.SavedStatusText);
            }
            return;
        }
        const THoverTexts texts =
            ImageDetails(*record, QFontMetrics(font()),
                         TStatusRoom{StatusBar->PanelTextWidth(0), StatusBar->Panel(0)->font()});
        StatusBar->SetPanelText(0, texts.Status);
        JvBalloonHint1->CancelHint();
        JvBalloonHint1->ActivateHintPos(this, ThumbView->viewport()->mapTo(this, QPoint(X, Y)), {},
                                        texts.Balloon, kBalloonTime, TBalloonHint::TIconKind::Info);
    });
}

void TMainForm::ThumbViewMouseLeave() {
    if (!fUnit.Busy) {
        JvBalloonHint1->CancelHint();
    }
}

void TMainForm::SetAllSelected(bool selected) {
    for (Integer idx = 0; idx < ThumbView->ImageCount(); ++idx) {
        if (TBulkImageInfo* record = RecordOfCell(idx)) {
            record->Selected = selected;
        }
    }
    ThumbView->Update();
}

void TMainForm::btnSelectAllClick() {
    Guarded([this] { SetAllSelected(true); });
}

void TMainForm::btnUnselectAllClick() {
    Guarded([this] { SetAllSelected(false); });
}

} // namespace pixmend
