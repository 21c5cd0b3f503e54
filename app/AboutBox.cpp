// The about box component and its form.
#include "app/AboutBox.h"

#include "app/Platform.h"

#include <QApplication>
#include <QDate>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <memory>

namespace pixmend {

namespace {

// Keeps the about box's texts in a component and lays them out in a fixed-size modal form. Execute
// builds a new form for each showing, copies the component's texts and icon into the form's
// labels, has the memory row fitted to its texts and runs the form. The form is filled after
// OnExecute has run, so whatever that handler sets is already shown, and it is destroyed before
// OnExecuted is called.
QLabel* FixedLabel(QWidget* parent, int left, int top, int width, int height) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(left, top, width, height);
    return label;
}

} // namespace

TfrmAboutDlg::TfrmAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // The font is set in pixels because the labels below have fixed pixel positions and heights;
    // as children they take it over from the dialog.
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setFixedSize(372, 258);

    ImgIcon = FixedLabel(this, 16, 16, 32, 32);
    ImgIcon->setAlignment(Qt::AlignCenter);
    lblApplicationName = FixedLabel(this, 68, 12, 293, 13);
    lblTargetOS = FixedLabel(this, 68, 30, 293, 13);
    lblCopyright = FixedLabel(this, 68, 48, 293, 13);
    lblExtraInformation = FixedLabel(this, 68, 65, 293, 26);
    lblExtraInformation->setWordWrap(true);
    lblExtraInformation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Bevel1 = new QFrame(this);
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(68, 157, 301, 5);
    lblPhysicalMemory = FixedLabel(this, 68, 167, 189, 13);
    lblPhMem = FixedLabel(this, 267, 167, 94, 13);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setGeometry(276, 224, 75, 25);
    btnOk->setDefault(true);
    btnOk->setAutoDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

QString TfrmAboutDlg::GetWindowsVersionStr() const {
    return Platform().System->OsVersionText();
}

void TfrmAboutDlg::FitMemoryLabels() {
    // Needs both texts set. A 200-pixel text gives a label of 202, so the size starts at 68 + 202
    // + 10 = 280 and gets 92 of its 94 pixels, as the form ends at 372.
    const int labelWidth = std::max(
        189, lblPhysicalMemory->fontMetrics().horizontalAdvance(lblPhysicalMemory->text()) + 2);
    lblPhysicalMemory->resize(labelWidth, lblPhysicalMemory->height());
    const int sizeLeft = std::max(267, lblPhysicalMemory->x() + labelWidth + 10);
    const int sizeWidth =
        std::max(94, lblPhMem->fontMetrics().horizontalAdvance(lblPhMem->text()) + 2);
    lblPhMem->setGeometry(sizeLeft, lblPhMem->y(), std::min(sizeWidth, width() - sizeLeft),
                          lblPhMem->height());
}

void TfrmAboutDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Escape, which makes Execute return false, so the plain key is caught
    // before the base class sees it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString FormatPhysicalMemory(Int64 bytes, const QLocale& locale) {
    // Adding 512 rounds to the nearest kilobyte: 1535 bytes give 1 and 1536 give 2. A negative
    // size counts as zero.
    const Int64 kilobytes = bytes <= 0 ? 0 : (bytes + 512) / 1024;
    QLocale grouped = locale;
    // Clearing the flag brings the thousands separator back for a locale set to leave it out.
    grouped.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // "#,###" shows no digit for zero.
    const QString digits =
        kilobytes == 0 ? QString() : grouped.toString(static_cast<qlonglong>(kilobytes));
    return digits + QStringLiteral(" KB");
}

TOlCustomAboutDialog::TOlCustomAboutDialog(QObject* AOwner)
    : QObject(AOwner),
      FCopyright(QStringLiteral("Copyright \u00A9 %1").arg(QDate::currentDate().year())),
      FPhysicalMem(
          QStringLiteral("Physical Memory Available to %1:").arg(Platform().System->SystemName())) {
}

TOlCustomAboutDialog::~TOlCustomAboutDialog() = default;

void TOlCustomAboutDialog::SetHint(const QString& v) {
    // Setting the same hint again leaves FShowHint as SetShowHint last put it.
    if (v != FHint) {
        FHint = v;
        FShowHint = !v.isEmpty();
    }
}

bool TOlCustomAboutDialog::Execute() {
    const Int64 totalMemory = Platform().System->TotalPhysicalMemory();
    if (OnExecute) {
        OnExecute(*this);
    }
    bool accepted = false;
    {
        // An owner that is no widget gives null here, and the form then has no parent window.
        auto* ownerWidget = qobject_cast<QWidget*>(parent());
        // The block ends the form's life before OnExecuted runs.
        const auto form = std::make_unique<TfrmAboutDlg>(ownerWidget);
        const QString title = ApplicationTitle();
        form->lblApplicationName->setText(FAppName.isEmpty() ? title : FAppName);
        form->setWindowTitle(FCaption.isEmpty() ? QStringLiteral("About ") + title : FCaption);
        form->lblCopyright->setText(FCopyright);
        form->lblExtraInformation->setText(FExtraInfo);
        form->ImgIcon->setToolTip(FShowHint ? FHint : QString());
        const QIcon icon = FIcon.isNull() ? QApplication::windowIcon() : FIcon;
        form->ImgIcon->setPixmap(icon.pixmap(32, 32));
        form->lblPhysicalMemory->setText(FPhysicalMem);
        form->lblPhMem->setText(FormatPhysicalMemory(totalMemory));
        form->lblTargetOS->setText(form->GetWindowsVersionStr());
        form->FitMemoryLabels();
        accepted = form->exec() == QDialog::Accepted;
    }
    if (OnExecuted) {
        OnExecuted(*this);
    }
    return accepted;
}

} // namespace pixmend
