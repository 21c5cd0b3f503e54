// Replaceable services of the desktop: the shell's "open", message boxes, the folder browser
// and the system queries, so that headless tests can script them.
#pragma once

#include "base/Types.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QWidget;

namespace pixmend {

// Opens a document or an address with the desktop's default handler.
class TShellOpener {
public:
    virtual ~TShellOpener() = default;
    // true when the desktop accepted the request.
    virtual bool Open(const QUrl& target, QWidget* owner) = 0;
};

// Modal message boxes with the application's title.
class TMessageBoxes {
public:
    virtual ~TMessageBoxes() = default;
    virtual void Information(QWidget* owner, const QString& text) = 0;
    virtual void Error(QWidget* owner, const QString& text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Confirm(QWidget* owner, const QString& text) = 0;
};

// The folder browser; nullopt when the user cancels.
class TFolderBrowser {
public:
    virtual ~TFolderBrowser() = default;
    virtual std::optional<QString> Browse(QWidget* owner, const QString& title,
                                          const QString& preset) = 0;
};

// Facts about the running system.
class TSystemInfo {
public:
    virtual ~TSystemInfo() = default;
    // The operating system's name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
    [[nodiscard]] virtual QString OsVersionText() const = 0;
    // The short name of the system the program runs on, e.g. "Linux".
    [[nodiscard]] virtual QString SystemName() const = 0;
    // Total physical memory in bytes; 0 when unknown.
    [[nodiscard]] virtual Int64 TotalPhysicalMemory() const = 0;
};

// Sound output: wave files and the desktop's bell.
class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    // Starts playing a wave file and returns at once; false when it cannot be played (no such
    // file, no audio output).
    virtual bool PlayWaveFile(const QString& file) = 0;
    virtual void Bell() = 0;
};

// The services in use; tests put scripted ones in place.
struct TPlatform {
    std::unique_ptr<TShellOpener> Shell;
    std::unique_ptr<TMessageBoxes> Messages;
    std::unique_ptr<TFolderBrowser> FolderBrowser;
    std::unique_ptr<TSystemInfo> System;
    std::unique_ptr<TSoundPlayer> Sound;

    // The desktop's own services.
    static TPlatform Desktop();
};

// The program-wide services, the desktop's until replaced.
TPlatform& Platform();

// The application's title ("Pixmend" once set), used as the caption of message boxes. It is not
// Qt's application display name, which the desktop would append to every window's caption.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

} // namespace pixmend
