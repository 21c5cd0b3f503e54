// The about box: a component holding the texts and a form built from them at each showing.
#pragma once

#include "base/Types.h"

#include <QDialog>
#include <QIcon>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;

namespace pixmend {

// The about form: name, system version, rights notice, extra text, icon and memory size.
class TfrmAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutDlg(QWidget* parent = nullptr);

    // The operating system's version text; a service pack, where the system reports one, is
    // added as " (SPn)" (Linux has none).
    [[nodiscard]] QString GetWindowsVersionStr() const;
    // Widens the memory label to its text (the system's name varies) and moves the size after it.
    void FitMemoryLabels();

    QLabel* ImgIcon;
    QLabel* lblApplicationName;
    QLabel* lblTargetOS;
    QLabel* lblCopyright;
    QLabel* lblExtraInformation;
    QFrame* Bevel1;
    QLabel* lblPhysicalMemory;
    QLabel* lblPhMem;
    QPushButton* btnOk;

protected:
    // Escape presses OK like Enter; only the close box ends the form without OK.
    void keyPressEvent(QKeyEvent* event) override;
};

// Total physical memory as "#,###" kilobytes (rounded, with the locale's thousands separator)
// followed by " KB".
QString FormatPhysicalMemory(Int64 bytes, const QLocale& locale = QLocale());

// The about box component.
class TOlCustomAboutDialog : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TOlCustomAboutDialog& Sender)>;

    explicit TOlCustomAboutDialog(QObject* AOwner = nullptr);
    ~TOlCustomAboutDialog() override;

    [[nodiscard]] const QString& AppName() const { return FAppName; }
    void SetAppName(const QString& v) { FAppName = v; }
    [[nodiscard]] const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& v) { FCaption = v; }
    [[nodiscard]] const QString& Copyright() const { return FCopyright; }
    void SetCopyright(const QString& v) { FCopyright = v; }
    [[nodiscard]] const QString& ExtraInfo() const { return FExtraInfo; }
    void SetExtraInfo(const QString& v) { FExtraInfo = v; }
    [[nodiscard]] const QString& Hint() const { return FHint; }
    // A changed hint also turns ShowHint on when it is not empty and off when it is.
    void SetHint(const QString& v);
    [[nodiscard]] const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& v) { FIcon = v; }
    [[nodiscard]] const QString& PhysicalMem() const { return FPhysicalMem; }
    void SetPhysicalMem(const QString& v) { FPhysicalMem = v; }
    [[nodiscard]] bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool v) { FShowHint = v; }
    TNotifyEvent OnExecute;
    TNotifyEvent OnExecuted;

    // Shows the form modally; true when it was closed with OK.
    bool Execute();

private:
    QString FAppName;
    QString FCaption;
    QString FCopyright;
    QString FExtraInfo;
    QString FHint;
    QIcon FIcon;
    QString FPhysicalMem;
    bool FShowHint = false;
};

} // namespace pixmend
