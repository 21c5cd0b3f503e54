// The desktop's own services behind the replaceable interfaces.
#include "app/Platform.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace pixmend {

namespace {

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
        return kernel.isEmpty() ? QSysInfo::productType() : kernel;
    }

    // 64-bit throughout, so memory above 4 GiB is reported as it is.
    [[nodiscard]] Int64 TotalPhysicalMemory() const override {
#if defined(Q_OS_UNIX) && defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGE_SIZE);
        if (pages > 0 && pageSize > 0) {
            return static_cast<Int64>(pages) * static_cast<Int64>(pageSize);
        }
#endif
        return 0;
    }
};

} // namespace

TPlatform TPlatform::Desktop() {
    TPlatform platform;
    platform.Shell = std::make_unique<TDesktopShellOpener>();
    platform.Messages = std::make_unique<TDesktopMessageBoxes>();
    platform.FolderBrowser = std::make_unique<TDesktopFolderBrowser>();
    platform.System = std::make_unique<TDesktopSystemInfo>();
    return platform;
}

TPlatform& Platform() {
    static TPlatform platform = TPlatform::Desktop();
    return platform;
}

QString ApplicationTitle() {
    return QGuiApplication::applicationDisplayName();
}

} // namespace pixmend
