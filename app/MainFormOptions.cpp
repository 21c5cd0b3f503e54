// The Options command of the main window and its connection.
#include "app/MainForm.h"
#include "app/OptionsForm.h"
#include "app/Settings.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include <memory>

namespace pixmend {

void TMainForm::ConnectOptions() {
    connect(miOptions, &QAction::triggered, this, &TMainForm::miOptionsClick);
}

// Nothing is written unless the dialog is closed with OK.
void TMainForm::miOptionsClick() {
    Guarded([this] {
        // Made anew for each use (so it shows the stored values) and freed on every way out;
        // the window is its parent only so that it opens centred on it.
        const auto dialog = std::make_unique<TfrmOptions>(this);
        if (!dialog->Execute()) {
            return;
        }
        TSettingsStore& store = SettingsStore();
        const QString section = QStringLiteral("Settings");
        store.WriteString(section, QStringLiteral("FileExtension"), dialog->SelectedExtensions());
        store.WriteString(section, QStringLiteral("ThumbnailSuffix"),
                          dialog->edThumbSuffix->text());
        store.WriteInteger(section, QStringLiteral("MaxFile"), dialog->edMaxFile->value());
        store.WriteInteger(section, QStringLiteral("InitSkip"), dialog->edInitSkip->value());
        store.WriteBool(section, QStringLiteral("AppendEndOfImage"),
                        dialog->chkAppendEndOfImage->isChecked());
        store.WriteInteger(section, QStringLiteral("MaxScanFileSize"),
                           dialog->edMaxFileSize->value());
        store.WriteBool(section, QStringLiteral("RemoveTrailingGarbage"),
                        dialog->chkRemoveGarbage->isChecked());
    });
}

} // namespace pixmend
