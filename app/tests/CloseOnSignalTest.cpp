// SIGINT, SIGTERM and SIGHUP close the window as its close button does: the real program ends
// with status 0 and writes its settings; during a scan the close is refused and a second signal
// ends the program at once.
#include "ScanFixtures.h"

#include "app/CloseOnSignal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace pixmend::test {
namespace {

// Whether the process has a handler of its own for Signal (its SigCgt mask in /proc).
bool Catches(qint64 pid, int Signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && ((mask >> (Signal - 1)) & 1U) != 0;
        }
    }
    return false;
}

struct TSignalRow {
    const char* Name;
    int Signal;
};

void PrintTo(const TSignalRow& row, std::ostream* os) {
    *os << row.Name;
}

class ProgramEndsOnASignal : public TProgramFixture,
                             public ::testing::WithParamInterface<TSignalRow> {};

// A user file that holds the file types and a folder history, as before a session: the
// signal ends the program like File > Exit, which writes the histories and the placement.
TEST_P(ProgramEndsOnASignal, LikeFileExitWithItsSettingsWritten) {
    QDir().mkpath(QFileInfo(SettingsPath()).path());
    {
        QFile file(SettingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\nFileExtension=JPG\n\n[InputFolder]\n0=/media/card/DCIM\n");
    }
    auto program = Start();
    ASSERT_TRUE(
        WaitFor([&] { return Catches(program->processId(), GetParam().Signal); }, kStartTimeoutMs))
        << "the program never handled the signal";
    ASSERT_EQ(::kill(static_cast<pid_t>(program->processId()), GetParam().Signal), 0);
    const bool ended = program->waitForFinished(kStartTimeoutMs);
    if (!ended) {
        Stop(*program);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);

    QSettings written(SettingsPath(), QSettings::IniFormat);
    EXPECT_EQ(written.value("Settings/FileExtension").toString(), "JPG");
    EXPECT_EQ(written.value("InputFolder/0").toString(), "/media/card/DCIM");
    EXPECT_TRUE(written.value("Common/MainForm").toString().startsWith("200,"))
        << "the window's placement is written";
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramEndsOnASignal,
                         ::testing::Values(TSignalRow{"Interrupt", SIGINT},
                                           TSignalRow{"Terminate", SIGTERM},
                                           TSignalRow{"HangUp", SIGHUP}),
                         [](const auto& param) { return std::string(param.param.Name); });

// The window in this process, with the program's end recorded instead of made.
class CloseOnSignalTest : public TScanFormFixture {
protected:
    void SetUp() override {
        TScanFormFixture::SetUp();
        fCloser.SetWindow(fForm.get());
        ShowForm();
    }
    [[nodiscard]] bool InputHistoryWritten() const {
        return UserValue("InputFolder/0") == fScanDir.path();
    }

    std::vector<int> fEnded;
    TCloseOnSignal fCloser{[this](int Signal) { fEnded.push_back(Signal); }};
};

TEST_F(CloseOnSignalTest, DuringAScanTheCloseIsRefusedAndASecondSignalEndsTheProgram) {
    TScriptedScan scan;
    for (Integer n = 1; n <= 4; ++n) {
        scan.Calls.push_back({-1, {}});
    }
    scan.BeforeCall = [](std::size_t i) {
        if (i == 0 || i == 2) {
            std::raise(SIGTERM);
        }
    };
    std::vector<std::pair<bool, std::size_t>> seen; // visible, programs ended, after each call
    scan.AfterCall = [&](std::size_t, Integer) {
        seen.emplace_back(fForm->isVisible(), fEnded.size());
    };
    ScanWith(scan);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::size_t>>{
                        {true, 0}, {true, 0}, {true, 1}, {true, 1}}))
        << "the first signal is refused like the close button, the second ends the program";
    EXPECT_EQ(fEnded, std::vector<int>{SIGTERM});
    EXPECT_FALSE(InputHistoryWritten()) << "a refused close writes nothing";

    // After the scan a signal closes the window and the histories are written.
    std::raise(SIGINT);
    EXPECT_TRUE(WaitFor([this] { return !fForm->isVisible(); }, 5000));
    EXPECT_EQ(fEnded, std::vector<int>{SIGTERM}) << "no end at once after the scan";
    EXPECT_TRUE(InputHistoryWritten());
}

TEST(CloseOnSignal, ASecondSignalEndsTheProgramByItsDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndProgramBySignal(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(EndProgramBySignal(SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

} // namespace
} // namespace pixmend::test
