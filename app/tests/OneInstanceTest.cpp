// The single-instance guard: the name, a raise request, and the real program started twice.
#include "AppTestSupport.h"

#include "app/OneInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pixmend::test {
namespace {

constexpr int kStartTimeoutMs = 30000;

TEST(OneInstance, NameIsTheExecutablesFileNameInUpperCase) {
    EXPECT_EQ(TOneInstance::InstanceName("/usr/local/bin/pixmend"), "PIXMEND");
    EXPECT_EQ(TOneInstance::InstanceName("build/app/Pixmend-dev"), "PIXMEND-DEV");
}

TEST(OneInstance, SecondGuardAsksTheFirstToRaise) {
    const QString name = QStringLiteral("PIXMEND-TEST-%1").arg(QCoreApplication::applicationPid());
    TOneInstance first(name);
    int raised = 0;
    QObject::connect(&first, &TOneInstance::RaiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(first.Acquire());
    TOneInstance second(name);
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(WaitFor([&raised] { return raised == 1; }, 5000));
    EXPECT_TRUE(QDir(QFileInfo(first.ServerPath()).path()).exists());
}

// Starts the real program in a private environment.
class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fDir.isValid());
        QDir(fDir.path()).mkpath("run");
        QFile::setPermissions(fDir.filePath("run"), QFileDevice::ReadOwner |
                                                        QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
        fEnv = QProcessEnvironment::systemEnvironment();
        fEnv.insert("QT_QPA_PLATFORM", "offscreen");
        fEnv.insert("XDG_RUNTIME_DIR", fDir.filePath("run"));
        fEnv.insert("XDG_CONFIG_HOME", fDir.filePath("config"));
        fEnv.insert("XDG_CONFIG_DIRS", fDir.filePath("xdg"));
    }

    std::unique_ptr<QProcess> Start() {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(fEnv);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(PIXMEND_EXECUTABLE), {});
        EXPECT_TRUE(process->waitForStarted(kStartTimeoutMs));
        return process;
    }

    [[nodiscard]] QString SocketPath() const { return fDir.filePath("run/PIXMEND"); }

    static void Stop(QProcess& process) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kStartTimeoutMs);
        }
    }

    QTemporaryDir fDir;
    QProcessEnvironment fEnv;
};

TEST_F(ProgramStart, SecondStartExitsWhileTheFirstRuns) {
    auto first = Start();
    ASSERT_TRUE(WaitFor([this] { return QFileInfo::exists(SocketPath()); }, kStartTimeoutMs));
    auto second = Start();
    ASSERT_TRUE(second->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    Stop(*first);
}

TEST_F(ProgramStart, SocketOfAKilledInstanceDoesNotBlockAStart) {
    auto killed = Start();
    ASSERT_TRUE(WaitFor([this] { return QFileInfo::exists(SocketPath()); }, kStartTimeoutMs));
    Stop(*killed);
    ASSERT_TRUE(QFileInfo::exists(SocketPath())) << "a killed instance leaves its socket";

    auto next = Start();
    EXPECT_FALSE(next->waitForFinished(2000)) << "the new start keeps running";
    auto third = Start();
    ASSERT_TRUE(third->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
    Stop(*next);
}

} // namespace
} // namespace pixmend::test
