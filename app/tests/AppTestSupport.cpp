// Window test helpers.
#include "AppTestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <csignal>

namespace pixmend::test {

namespace {

// QFile::open does not create folders, so the parent path is made first. ASSERT_TRUE leaves only
// this helper: a failed open marks the test as failed, but the caller carries on.
void WriteFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// Parks the current services in fSaved and installs scripted ones. The platform owns the scripted
// objects; the public pointers only refer to them and stay valid until the destructor runs.
TScriptedPlatform::TScriptedPlatform() {
    TPlatform& platform = Platform();
    fSaved.Shell = std::move(platform.Shell);
    fSaved.Messages = std::move(platform.Messages);
    fSaved.FolderBrowser = std::move(platform.FolderBrowser);
    fSaved.System = std::move(platform.System);
    fSaved.Sound = std::move(platform.Sound);
    auto shell = std::make_unique<TScriptedShell>();
    auto messages = std::make_unique<TScriptedMessages>();
    auto browser = std::make_unique<TScriptedFolderBrowser>();
    auto system = std::make_unique<TScriptedSystem>();
    auto sound = std::make_unique<TScriptedSound>();
    // The plain pointers are taken before the moves below, which leave these unique_ptrs empty.
    Shell = shell.get();
    Messages = messages.get();
    FolderBrowser = browser.get();
    System = system.get();
    Sound = sound.get();
    platform.Shell = std::move(shell);
    platform.Messages = std::move(messages);
    platform.FolderBrowser = std::move(browser);
    platform.System = std::move(system);
    platform.Sound = std::move(sound);
}

// Each assignment also destroys the scripted service it replaces, so the public pointers must not
// be used afterwards, and a window that may still call a service should be gone by then.
TScriptedPlatform::~TScriptedPlatform() {
    TPlatform& platform = Platform();
    platform.Shell = std::move(fSaved.Shell);
    platform.Messages = std::move(fSaved.Messages);
    platform.FolderBrowser = std::move(fSaved.FolderBrowser);
    platform.System = std::move(fSaved.System);
    platform.Sound = std::move(fSaved.Sound);
}

void TSettingsFixture::SetUp() {
    ASSERT_TRUE(fDir.isValid());
    // QSettings paths are global to the process and affect only QSettings objects created later,
    // so each test sets them before it touches a store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.filePath("user"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, fDir.filePath("machine"));
    SettingsStore().SetRoot(TSettingsRoot::CurrentUser);
}

// Puts back the user root in case the test switched to another one, so the choice does not carry
// over into the next test.
void TSettingsFixture::TearDown() {
    SettingsStore().SetRoot(TSettingsRoot::CurrentUser);
}

void TSettingsFixture::WriteUserFile(const QByteArray& text) const {
    WriteFile(fDir.filePath("user/Pixmend/6.2.conf"), text);
}

void TSettingsFixture::WriteMachineFile(const QByteArray& text) const {
    WriteFile(fDir.filePath("machine/Pixmend/6.2.conf"), text);
}

// A missing file and an empty one both give an empty array.
QByteArray TSettingsFixture::UserFileText() const {
    QFile file(fDir.filePath("user/Pixmend/6.2.conf"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

void TProgramFixture::SetUp() {
    ASSERT_TRUE(fDir.isValid());
    QDir(fDir.path()).mkpath("run");
    // The XDG rules ask for a runtime folder that only its owner can enter (mode 0700); mkpath
    // alone leaves the mode to the umask.
    QFile::setPermissions(fDir.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starting from the inherited environment keeps entries such as PATH; the inserts below
    // replace just the ones that must be private.
    fEnv = QProcessEnvironment::systemEnvironment();
    fEnv.insert("QT_QPA_PLATFORM", "offscreen");
    fEnv.insert("XDG_RUNTIME_DIR", fDir.filePath("run"));
    fEnv.insert("XDG_CONFIG_HOME", fDir.filePath("config"));
    fEnv.insert("XDG_CONFIG_DIRS", fDir.filePath("xdg"));
}

std::unique_ptr<QProcess> TProgramFixture::Start() {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(fEnv);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child between fork and exec. An ignored signal stays ignored across exec, so
    // without this a test run started with SIGINT or SIGHUP ignored would pass that on to the
    // program.
    process->setChildProcessModifier([] {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
    });
    process->start(QStringLiteral(PIXMEND_EXECUTABLE), {});
    // An ASSERT cannot be used in a function that returns a value, so the caller gets the process
    // object even when the start failed.
    EXPECT_TRUE(process->waitForStarted(kStartTimeoutMs));
    return process;
}

QString TProgramFixture::SocketPath() const {
    return fDir.filePath("run/PIXMEND");
}

QString TProgramFixture::SettingsPath() const {
    return fDir.filePath("config/Pixmend/6.2.conf");
}

// Sends SIGKILL, which the program cannot handle, so nothing it does on a normal close takes
// place.
void TProgramFixture::Stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(kStartTimeoutMs);
    }
}

QString TSettingsFixture::UserValue(const QString& key) const {
    return QSettings(fDir.filePath("user/Pixmend/6.2.conf"), QSettings::IniFormat)
        .value(key)
        .toString();
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0, and it gets a last look after the final round of events. The short sleep keeps the
// loop from spinning when no events are pending.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Relative paths as keys let trees in different places be compared with ==. Folders get no entry,
// so an empty one leaves no trace, and an unreadable file is listed with the hash of empty
// contents.
std::map<QString, QByteArray> HashTree(const QString& folder) {
    std::map<QString, QByteArray> hashes;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        hashes[QDir(folder).relativeFilePath(path)] =
            QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256);
    }
    return hashes;
}

} // namespace pixmend::test
