// The single-instance guard: the name, a raise request, and the real program started twice.
#include "AppTestSupport.h"

#include "app/OneInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace pixmend::test {
namespace {

// The name comes from the last part of the path alone, with folders dropped and the hyphen kept:
// "build/app/Pixmend-dev" gives "PIXMEND-DEV".
TEST(OneInstance, NameIsTheExecutablesFileNameInUpperCase) {
    EXPECT_EQ(TOneInstance::InstanceName("/usr/local/bin/pixmend"), "PIXMEND");
    EXPECT_EQ(TOneInstance::InstanceName("build/app/Pixmend-dev"), "PIXMEND-DEV");
}

TEST(OneInstance, SecondGuardAsksTheFirstToRaise) {
    // The process id keeps this name apart from that of a test run going on at the same time,
    // whose guard could otherwise make first.Acquire() fail.
    const QString name = QStringLiteral("PIXMEND-TEST-%1").arg(QCoreApplication::applicationPid());
    TOneInstance first(name);
    int raised = 0;
    QObject::connect(&first, &TOneInstance::RaiseRequested, [&raised] { ++raised; });
    ASSERT_TRUE(first.Acquire());
    TOneInstance second(name);
    EXPECT_FALSE(second.Acquire());
    // The request may arrive after second.Acquire() has returned, so the count is waited for
    // instead of being read at once.
    EXPECT_TRUE(WaitFor([&raised] { return raised == 1; }, 5000));
    EXPECT_TRUE(QDir(QFileInfo(first.ServerPath()).path()).exists());
}

using ProgramStart = TProgramFixture;

TEST_F(ProgramStart, SecondStartExitsWhileTheFirstRuns) {
    auto first = Start();
    // The socket file is the sign that the first program holds the name. A second start before
    // that could win the race and keep running.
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
    // Without a leftover socket the rest of the test would prove nothing, so its presence is a
    // precondition.
    ASSERT_TRUE(QFileInfo::exists(SocketPath())) << "a killed instance leaves its socket";

    auto next = Start();
    // Running into the timeout is the wanted result here, so a passing run spends the full two
    // seconds on this line.
    EXPECT_FALSE(next->waitForFinished(2000)) << "the new start keeps running";
    // A third start that gives way shows that the second one took the name over and did not merely
    // keep running beside the dead socket.
    auto third = Start();
    ASSERT_TRUE(third->waitForFinished(kStartTimeoutMs));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);
    Stop(*next);
}

} // namespace
} // namespace pixmend::test
