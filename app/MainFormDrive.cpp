// The window's operations that belong with the drive mode: the grid filler and the prefix
// writer that no control calls.
#include "app/DrivePanel.h"
#include "app/MainForm.h"
#include "app/Settings.h"
#include "app/ThumbView.h"

#include <QLineEdit>

namespace pixmend {

void TMainForm::GetImage() {
    while (fUnit.CurrentIndex < fUnit.FoundCount) {
        const Integer idx = ThumbView->AppendImage();
        ThumbView->SetImageID(idx, fUnit.CurrentIndex);
        ThumbView->Update();
        ProcessMessages();
        ++fUnit.CurrentIndex;
    }
}

void TMainForm::edPrefixChange() {
    SettingsStore().WriteString(QStringLiteral("Settings"), QStringLiteral("OutputFilePrefix"),
                                edPrefix->text().trimmed());
}

} // namespace pixmend
