// The main window's menu commands and their connections.
#include "app/MainForm.h"

#include <QAction>
#include <QMenu>
#include <QUrl>

namespace pixmend {

void TMainForm::ConnectHandlers() {
    connect(File1, &QMenu::aboutToShow, this, &TMainForm::File1Popup);
    connect(miJPEGEditor, &QAction::triggered, this, &TMainForm::miJPEGEditorClick);
    connect(Exit1, &QAction::triggered, this, &TMainForm::Exit1Click);
    connect(Contents1, &QAction::triggered, this, &TMainForm::Contents1Click);
    connect(miWebsite, &QAction::triggered, this, &TMainForm::miWebsiteClick);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
}

// The shell's result is ignored: a missing help file or editor reports nothing.
void TMainForm::Contents1Click() {
    Guarded([this] {
        Platform().Shell->Open(QUrl::fromLocalFile(GetProgramFolder() + "Pixmend.html"), this);
    });
}

void TMainForm::miWebsiteClick() {
    Guarded([this] { Platform().Shell->Open(QUrl(HomePageAddress()), this); });
}

void TMainForm::miJPEGEditorClick() {
    Guarded([this] {
        Platform().Shell->Open(QUrl::fromLocalFile(GetProgramFolder() + "Pixmend.exe"), this);
    });
}

void TMainForm::Exit1Click() {
    close();
}

void TMainForm::About1Click() {
    Guarded([this] { AboutDialog->Execute(); });
}

// The editor item is hidden each time the menu opens, so it is never offered.
void TMainForm::File1Popup() {
    miJPEGEditor->setVisible(false);
}

} // namespace pixmend
