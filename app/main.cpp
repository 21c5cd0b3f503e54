// The program's entry: application set-up, the single-instance test, the main window closed by
// SIGINT, SIGTERM and SIGHUP as by its close button, and the event loop.
#include "app/CloseOnSignal.h"
#include "app/MainForm.h"
#include "app/MainUnit.h"
#include "app/OneInstance.h"
#include "app/Platform.h"

#include <QApplication>

#include <exception>

int main(int argc, char* argv[]) {
    using namespace pixmend;
    QApplication application(argc, argv);
    InitApplication();

    TOneInstance OneInstance(TOneInstance::InstanceName(QCoreApplication::applicationFilePath()));
    if (!OneInstance.Acquire()) {
        return 0;
    }

    // Made before the window and kept past it: a signal while the window is destroyed (and its
    // placement written) waits in the socket instead of ending the program.
    TCloseOnSignal CloseOnSignal;
    try {
        TMainForm MainForm;
        CloseOnSignal.SetWindow(&MainForm);
        QObject::connect(&MainForm, &TMainForm::BusyEnded, &CloseOnSignal,
                         &TCloseOnSignal::ForgetRefusal);
        QObject::connect(&OneInstance, &TOneInstance::RaiseRequested, &MainForm,
                         &TMainForm::BringToFront);
        MainForm.show();
        return QApplication::exec();
    } catch (const std::exception& e) {
        Platform().Messages->Error(nullptr, QString::fromUtf8(e.what()));
        return 1;
    }
}
