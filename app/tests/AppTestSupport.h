// Window test helpers: a private settings location per test and scripted desktop services.
#pragma once

#include "app/Platform.h"
#include "app/Settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace pixmend::test {

// Records every "open" request.
class TScriptedShell final : public TShellOpener {
public:
    bool Open(const QUrl& target, QWidget* /*owner*/) override {
        Opened.push_back(target);
        return true;
    }
    std::vector<QUrl> Opened;
};

// Records every box; questions get the scripted answer.
class TScriptedMessages final : public TMessageBoxes {
public:
    void Information(QWidget* /*owner*/, const QString& text) override {
        Shown.push_back("information: " + text);
    }
    void Error(QWidget* /*owner*/, const QString& text) override {
        Shown.push_back("error: " + text);
    }
    bool Confirm(QWidget* /*owner*/, const QString& text) override {
        Shown.push_back("confirm: " + text);
        return Answers.isEmpty() ? Answer : Answers.takeFirst();
    }
    QStringList Shown;
    bool Answer = true;
    // Answers to the next questions in order; Answer once they are used up.
    QList<bool> Answers;
};

// Answers with the scripted folder and records the presets.
class TScriptedFolderBrowser final : public TFolderBrowser {
public:
    std::optional<QString> Browse(QWidget* /*owner*/, const QString& title,
                                  const QString& preset) override {
        Titles.push_back(title);
        Presets.push_back(preset);
        return Answer;
    }
    std::optional<QString> Answer;
    QStringList Titles;
    QStringList Presets;
};

class TScriptedSystem final : public TSystemInfo {
public:
    [[nodiscard]] QString OsVersionText() const override { return Version; }
    [[nodiscard]] QString SystemName() const override { return Name; }
    [[nodiscard]] Int64 TotalPhysicalMemory() const override { return Memory; }
    QString Version = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    QString Name = QStringLiteral("Linux");
    Int64 Memory = Int64{8} << 30;
};

// Records the sounds asked for: each wave file, and "bell" for the bell. Files named in
// Unplayable cannot be played.
class TScriptedSound final : public TSoundPlayer {
public:
    bool PlayWaveFile(const QString& file) override {
        if (OnPlay) {
            OnPlay(file);
        }
        if (Unplayable.contains(file)) {
            return false;
        }
        Played.append(file);
        return true;
    }
    void Bell() override { Played.append(QStringLiteral("bell")); }
    QStringList Played;
    QStringList Unplayable;
    // Called with every file asked for, before it is played.
    std::function<void(const QString&)> OnPlay;
};

// Puts scripted services in place of the desktop's for one test.
class TScriptedPlatform {
public:
    TScriptedPlatform();
    ~TScriptedPlatform();
    TScriptedPlatform(const TScriptedPlatform&) = delete;
    TScriptedPlatform& operator=(const TScriptedPlatform&) = delete;

    TScriptedShell* Shell;
    TScriptedMessages* Messages;
    TScriptedFolderBrowser* FolderBrowser;
    TScriptedSystem* System;
    TScriptedSound* Sound;

private:
    TPlatform fSaved;
};

// A fixture whose settings store (user and machine files) lives in a fresh temporary folder.
class TSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes raw INI text as the user's or the machine's settings file.
    void WriteUserFile(const QByteArray& text) const;
    void WriteMachineFile(const QByteArray& text) const;
    // The raw text of the user's settings file.
    [[nodiscard]] QByteArray UserFileText() const;
    // A value of the user's settings file as text ("Section/Name").
    [[nodiscard]] QString UserValue(const QString& key) const;

    QTemporaryDir fDir;
    TSettingsStore fStore;
};

// Starts the real program in a private environment: offscreen, with its own settings and
// runtime folders, and SIGINT, SIGTERM and SIGHUP at their default action whatever the test
// process inherited.
class TProgramFixture : public ::testing::Test {
protected:
    static constexpr int kStartTimeoutMs = 30000;

    void SetUp() override;

    std::unique_ptr<QProcess> Start();
    // The socket of the single-instance guard.
    [[nodiscard]] QString SocketPath() const;
    // The user's settings file.
    [[nodiscard]] QString SettingsPath() const;
    static void Stop(QProcess& process);

    QTemporaryDir fDir;
    QProcessEnvironment fEnv;
};

// Runs the event loop until done() or the timeout; true when done() became true.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// The whole file, or nothing when it cannot be read.
QByteArray ReadAll(const QString& path);
// Every file below folder (relative path) with the SHA-256 of its contents.
std::map<QString, QByteArray> HashTree(const QString& folder);

} // namespace pixmend::test
