// The desktop's own services behind the replaceable interfaces.
#include "app/Platform.h"

#include <QApplication>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPointer>
#include <QSoundEffect>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace pixmend {

namespace {

// Implements the service interfaces with Qt calls, plus sysconf for the memory size.
// TPlatform::Desktop puts one of each into a bundle, and Platform() creates that bundle on its
// first call and then hands out a reference to the same object, so a service replaced there is
// replaced for later callers as well. The message boxes ask for ApplicationTitle when they open,
// so a new title applies from the next box on.
class TDesktopShellOpener final : public TShellOpener {
public:
    bool Open(const QUrl& target, QWidget* /*owner*/) override {
        return QDesktopServices::openUrl(target);
    }
};

class TDesktopMessageBoxes final : public TMessageBoxes {
public:
    void Information(QWidget* owner, const QString& text) override {
        QMessageBox::information(owner, ApplicationTitle(), text, QMessageBox::Ok);
    }
    void Error(QWidget* owner, const QString& text) override {
        QMessageBox::critical(owner, ApplicationTitle(), text, QMessageBox::Ok);
    }
    bool Confirm(QWidget* owner, const QString& text) override {
        // Closing the box without choosing Yes counts as No.
        return QMessageBox::question(owner, ApplicationTitle(), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
};

class TDesktopFolderBrowser final : public TFolderBrowser {
public:
    std::optional<QString> Browse(QWidget* owner, const QString& title,
                                  const QString& preset) override {
        const QString folder =
            QFileDialog::getExistingDirectory(owner, title, preset, QFileDialog::ShowDirsOnly);
        // Qt reports a cancelled dialog as an empty path.
        if (folder.isEmpty()) {
            return std::nullopt;
        }
        return folder;
    }
};

class TDesktopSystemInfo final : public TSystemInfo {
public:
    [[nodiscard]] QString OsVersionText() const override { return QSysInfo::prettyProductName(); }

    [[nodiscard]] QString SystemName() const override {
        const QString kernel = QSysInfo::kernelType();
        if (kernel == QLatin1String("linux")) {
            return QStringLiteral("Linux");
        }
        if (kernel == QLatin1String("winnt")) {
            return QStringLiteral("Windows");
        }
        if (kernel == QLatin1String("darwin")) {
            return QStringLiteral("macOS");
        }
        // Kernels not named above are passed on as Qt spells them, such as "freebsd"; the product
        // type stands in when Qt knows no kernel name.
        return kernel.isEmpty() ? QSysInfo::productType() : kernel;
    }

    // 64-bit throughout, so memory above 4 GiB is reported as it is.
    [[nodiscard]] Int64 TotalPhysicalMemory() const override {
#if defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        // sysconf returns -1 for a value it cannot supply, which must not enter the product.
        if (pages > 0 && pageSize > 0) {
            // Both factors are widened before multiplying, because long may have 32 bits: 1048576
            // pages of 4096 bytes are 4294967296, one more than 32 bits can hold.
            return static_cast<Int64>(pages) * static_cast<Int64>(pageSize);
        }
#endif
        return 0;
    }
};

// Wave files through Qt Multimedia. A file that turns out not to be playable rings the bell
// once its loading has failed.
class TDesktopSoundPlayer final : public TSoundPlayer {
public:
    bool PlayWaveFile(const QString& file) override {
        // Only the file's existence and an audio output are checked here, not the content. False
        // leaves the bell to the caller, while true means no more than that playing was requested.
        if (!QFileInfo(file).isFile() || QMediaDevices::audioOutputs().isEmpty()) {
            return false;
        }
        if (fEffect == nullptr) {
            // Owned by the application, so that it goes before the audio system does.
            fEffect = new QSoundEffect(QCoreApplication::instance());
            // Connected only when the effect is created; connecting on each call would ring the
            // bell several times for one failed file.
            QObject::connect(fEffect, &QSoundEffect::statusChanged, fEffect, [this] {
                if (fEffect->status() == QSoundEffect::Error) {
                    Bell();
                }
            });
        }
        fEffect->setSource(QUrl::fromLocalFile(file));
        // Loading runs in the background, so a format error shows up later through statusChanged
        // and not in the return value.
        fEffect->play();
        return true;
    }

    void Bell() override { QApplication::beep(); }

private:
    // Becomes null by itself when the application deletes the effect, so the test in PlayWaveFile
    // does not meet a dangling pointer.
    QPointer<QSoundEffect> fEffect;
};

} // namespace

TPlatform TPlatform::Desktop() {
    TPlatform platform;
    platform.Shell = std::make_unique<TDesktopShellOpener>();
    platform.Messages = std::make_unique<TDesktopMessageBoxes>();
    platform.FolderBrowser = std::make_unique<TDesktopFolderBrowser>();
    platform.System = std::make_unique<TDesktopSystemInfo>();
    platform.Sound = std::make_unique<TDesktopSoundPlayer>();
    return platform;
}

TPlatform& Platform() {
    // Built on first use, which also avoids depending on the initialisation order of globals in
    // other source files.
    static TPlatform platform = TPlatform::Desktop();
    return platform;
}

namespace {

QString& Title() {
    // Empty until SetApplicationTitle is called.
    static QString title;
    return title;
}

} // namespace

QString ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const QString& title) {
    Title() = title;
}

} // namespace pixmend
