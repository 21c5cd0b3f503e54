// SIGINT, SIGTERM and SIGHUP close the window as its close button does: the real program ends
// with status 0 and writes its settings; during a scan the close is refused and a second signal
// in the same scan ends the program at once; during a recovery a second signal stops it.
#include "ScanFixtures.h"

#include "app/CloseOnSignal.h"
#include "app/ThumbView.h"
#include "base/tests/support/TestData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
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
        QObject::connect(fForm.get(), &TMainForm::BusyEnded, &fCloser,
                         &TCloseOnSignal::ForgetRefusal);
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

// A refused signal counts for its own scan only: one signal refused in a scan that is then
// aborted, and one in the next scan, leave the window open and the program running.
TEST_F(CloseOnSignalTest, ARefusedSignalCountsForItsOwnScanOnly) {
    for (const bool abort : {true, false}) {
        TScriptedScan scan;
        for (Integer n = 1; n <= 3; ++n) {
            scan.Calls.push_back({-1, {}});
        }
        scan.BeforeCall = [&](std::size_t i) {
            if (i == 0) {
                std::raise(SIGTERM);
            } else if (i == 1 && abort) {
                fForm->btnScanJPEG->click();
            }
        };
        std::vector<bool> visible;
        scan.AfterCall = [&](std::size_t, Integer) { visible.push_back(fForm->isVisible()); };
        ScanWith(scan);
        EXPECT_EQ(visible, std::vector<bool>(abort ? 2 : 3, true)) << "each signal is refused";
        EXPECT_TRUE(fEnded.empty()) << (abort ? "first scan" : "second scan");
    }
    EXPECT_TRUE(fForm->isVisible());
    EXPECT_FALSE(InputHistoryWritten());

    // After the scans a signal closes the window: the signals were seen and refused.
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitFor([this] { return !fForm->isVisible(); }, 5000));
    EXPECT_TRUE(fEnded.empty());
}

// A second signal during a recovery stops it as "A&bort" does: behind the image in hand, which
// is written whole, with no box that would wait for an answer behind the closed window; the
// histories were written by the first signal's close, and nothing ends the program at once.
TEST_F(CloseOnSignalTest, ASecondSignalStopsARecoveryBehindTheImageInHand) {
    constexpr int kPhotos = 300;
    for (int n = 1; n <= kPhotos; ++n) {
        const QString name = fScanDir.filePath(QStringLiteral("P%1.JPG").arg(n, 4, 10, QChar('0')));
        WriteFileBytes(QFile::encodeName(name).toStdString(), MakeJpeg(48 + 8 * (n % 4), 32));
    }
    fStore.WriteString("Settings", "MaxFile", "1000");
    fForm->btnScanJPEGClick();
    ASSERT_EQ(fForm->ThumbView->ImageCount(), kPhotos);
    fForm->btnSelectAll->click();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    fForm->edOutputFolder->SetText(out.path());
    fForm->edPrefix->setText("R_");
    fPlatform.Messages->Shown.clear();

    const TMainForm::TImageSource scanner = fForm->ImageSource;
    int fetched = 0;
    bool visibleAfterFirst = true;
    fForm->ImageSource = [&](const std::string& file) {
        ++fetched;
        if (fetched == 50) {
            std::raise(SIGTERM);
        } else if (fetched == 51) {
            visibleAfterFirst = fForm->isVisible();
        } else if (fetched == 100) {
            std::raise(SIGTERM);
        }
        return scanner(file);
    };
    fForm->btnRecover->click();

    EXPECT_FALSE(visibleAfterFirst) << "the first signal closes the window";
    EXPECT_EQ(fetched, 101) << "read after image 100, the stop is seen after the next image";
    EXPECT_EQ(fForm->StatusBar->PanelText(0),
              QStringLiteral("Recovery aborted (101/%1 images recovered.)").arg(kPhotos));
    EXPECT_TRUE(fPlatform.Messages->Shown.isEmpty())
        << fPlatform.Messages->Shown.join(" | ").toStdString();
    EXPECT_TRUE(fEnded.empty());
    EXPECT_TRUE(InputHistoryWritten());
    EXPECT_EQ(UserValue("OutputFolder/0"), out.path());
    EXPECT_EQ(fForm->btnRecover->text(), "&Recover");

    const QStringList written = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(written.size(), 101)
        << "no file but the whole ones: " << written.join(' ').toStdString();
    for (const QString& name : written) {
        const int n = name.mid(3, 4).toInt();
        const auto decoded = DecodeFile(out.filePath(name));
        ASSERT_TRUE(name.startsWith("R_P") && decoded.has_value()) << name.toStdString();
        EXPECT_EQ(decoded->Width, 48 + 8 * (n % 4)) << name.toStdString();
        EXPECT_EQ(decoded->Warnings, 0) << name.toStdString();
    }
}

TEST(CloseOnSignal, ASecondSignalEndsTheProgramByItsDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndProgramBySignal(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(EndProgramBySignal(SIGINT), ::testing::KilledBySignal(SIGINT), "");
}

} // namespace
} // namespace pixmend::test
