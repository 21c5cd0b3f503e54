// The recovery with the real scanner's GetAnImage: generated files and real camera files are
// written as decodable images under their mirrored names, and no source file changes.
#include "ScanFixtures.h"

#include "app/MainForm.h"
#include "base/tests/support/TempTree.h"
#include "base/tests/support/TestData.h"
#include "jpeg/tests/support/JpegBuilder.h"
#include "jpeg/tests/support/LibjpegCodec.h"
#include "jpeg/tests/support/ThumbnailFixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace pixmend::test {
namespace {

// Runs the recovery from the main form without replacing its image source, unlike the fixture in
// RecoverTest.cpp. Tests add records, press Recover and then look at the files below fOutDir.
class RecoverEngineTest : public TSettingsFixture {
protected:
    void SetUp() override {
        TSettingsFixture::SetUp();
        ASSERT_TRUE(fOutDir.isValid());
        // Records are numbered from 1, so slot 0 is filled with an unused entry before the first
        // one is added.
        fUnit.FoundImages.emplace_back();
        fForm = std::make_unique<TMainForm>(fUnit);
        // click() on a disabled Qt button does nothing. No scan runs here to enable the controls,
        // so it is done by hand.
        fForm->EnableControls(true);
        fForm->edOutputFolder->SetText(fOutDir.path());
        fForm->edPrefix->setText("R_");
        fForm->chkThumbnails->setChecked(true);
    }
    void TearDown() override {
        fForm.reset();
        TSettingsFixture::TearDown();
    }

    void AddRecord(const std::filesystem::path& file) {
        TBulkImageInfo& entry = fUnit.FoundImages.emplace_back();
        entry.Filename = file.string();
        entry.Selected = true;
        // Slot 0 is left out of the count: after the first record the list has two entries and
        // FoundCount is 1.
        fUnit.FoundCount = static_cast<Integer>(fUnit.FoundImages.size() - 1);
    }

    QString Out(const QString& relative) const { return fOutDir.path() + "/" + relative; }

    // The embedded images written below the output folder, relative.
    QStringList EmbeddedWritten() const {
        // The pattern relies on the default suffix, which begins with "_t"; these tests store no
        // other one. The names are sorted because a directory walk has no fixed order.
        QStringList names;
        QDirIterator it(fOutDir.path(), QStringList{"*_t*"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            names.append(QDir(fOutDir.path()).relativeFilePath(it.next()));
        }
        names.sort();
        return names;
    }

    TScriptedPlatform fPlatform;
    QTemporaryDir fOutDir;
    TMainUnit fUnit;
    std::unique_ptr<TMainForm> fForm;
};

// Each embedded image's name carries its size; the image decodes to that size.
void ExpectEmbeddedMatchTheirNames(const QString& outRoot, const QStringList& names) {
    // The optional last group allows for the number added when two sources want one name:
    // "R_a_t1_16x16_2.JPG" would still give 16 and 16. The end anchor keeps digits elsewhere in
    // the name out of the match.
    static const QRegularExpression kSize(QStringLiteral("_t\\d+_(\\d+)x(\\d+)(_\\d+)?\\.JPG$"));
    for (const QString& name : names) {
        const auto match = kSize.match(name);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        // Decoding the written file checks its contents, so a truncated image or one written under
        // another image's name is found.
        const auto decoded = DecodeFile(outRoot + "/" + name);
        ASSERT_TRUE(decoded.has_value()) << name.toStdString();
        EXPECT_EQ(decoded->Width, match.captured(1).toInt()) << name.toStdString();
        EXPECT_EQ(decoded->Height, match.captured(2).toInt()) << name.toStdString();
    }
}

TEST_F(RecoverEngineTest, GeneratedFilesAreWrittenAsDecodableImages) {
    TTempTree tree;
    TEncodeOptions thumb;
    thumb.Width = 16;
    thumb.Height = 16;
    TEncodeOptions photo;
    photo.Width = 64;
    photo.Height = 48;
    const auto exifThumb = ExifPayloadWithThumbnail(EncodeJpeg(thumb));
    // The small image sits in the photo's APP1 segment, where cameras keep the Exif thumbnail. Its
    // 16x16 differs from the sizes of the other images, so the results cannot be mixed up.
    tree.File("DCIM/IMG_0001.JPG", InsertApp1(EncodeJpeg(photo), exifThumb));
    TEncodeOptions small;
    small.Width = 32;
    small.Height = 24;
    tree.File("DCIM/IMG_0001.THM", EncodeJpeg(small));
    TEncodeOptions other;
    other.Width = 48;
    other.Height = 32;
    const auto clean = EncodeJpeg(other);
    // The clean bytes are kept aside, so the written file can later be compared with the length of
    // source plus garbage.
    tree.File(".hidden/b.jpg", AppendGarbage(clean, 300));
    // The order decides who gets the plain name. Both IMG_0001 files lead to "R_IMG_0001.JPG"; the
    // JPG comes first and takes it, and the THM gets "_2".
    for (const char* name : {"DCIM/IMG_0001.JPG", "DCIM/IMG_0001.THM", ".hidden/b.jpg"}) {
        AddRecord(tree.Root() / name);
    }
    fUnit.LastScanFolder = QString::fromStdString(tree.RootString());
    // The hashes must be taken before the click, since they are the only record of how the sources
    // looked.
    const auto sources = HashTree(fUnit.LastScanFolder);

    fForm->btnRecover->click();

    EXPECT_EQ(HashTree(fUnit.LastScanFolder), sources) << "no source file changed";
    // The sizes tell which source ended up under which name: 64x48 is the photo, 32x24 the THM
    // file and 48x32 the one from the hidden folder, whose dot is dropped.
    const std::map<QString, std::pair<int, int>> mains{{"DCIM/R_IMG_0001.JPG", {64, 48}},
                                                       {"DCIM/R_IMG_0001_2.JPG", {32, 24}},
                                                       {"hidden/R_b.JPG", {48, 32}}};
    for (const auto& [name, size] : mains) {
        const auto decoded = DecodeFile(Out(name));
        ASSERT_TRUE(decoded.has_value()) << name.toStdString();
        EXPECT_EQ(decoded->Width, size.first) << name.toStdString();
        EXPECT_EQ(decoded->Height, size.second) << name.toStdString();
    }
    // The test asks for a smaller file than the padded source, not for exactly the clean length,
    // so a repair may write headers of another size.
    EXPECT_LT(ReadAll(Out("hidden/R_b.JPG")).size(), static_cast<qsizetype>(clean.size() + 300))
        << "the trailing garbage is cut";
    const QStringList embedded = EmbeddedWritten();
    EXPECT_EQ(embedded, QStringList{"DCIM/R_IMG_0001_t1_16x16.JPG"}) << "the Exif thumbnail";
    ExpectEmbeddedMatchTheirNames(fOutDir.path(), embedded);
    EXPECT_EQ(fForm->StatusBar->PanelText(0),
              QStringLiteral("Recovery finished (3/3 images recovered, %1 thumbnails extracted.)")
                  .arg(embedded.size()));
}

TEST_F(RecoverEngineTest, CameraFilesAreRecoveredAndLeftUnchanged) {
    PIXMEND_REQUIRE_TESTDATA();
    const std::filesystem::path root = TestDataDir() / "digicam";
    const auto files = TestDataFiles("digicam/Canon/PowerShot S40", {".jpg", ".thm", ".crw"});
    if (files.empty()) {
        // Without the sample files there is nothing to recover, and a skip reports that more
        // honestly than a pass over an empty list.
        GTEST_SKIP() << "no Canon PowerShot S40 files";
    }
    for (const auto& file : files) {
        AddRecord(file);
    }
    // The scan root lies two levels above the files, so "Canon/PowerShot S40" must reappear below
    // the output folder. Just that one folder is hashed, as no other file is read.
    fUnit.LastScanFolder = QString::fromStdString(root.string());
    const QString folder = QString::fromStdString((root / "Canon/PowerShot S40").string());
    const auto sources = HashTree(folder);

    fForm->btnRecover->click();

    EXPECT_EQ(HashTree(folder), sources) << "no source file changed";
    Integer mains = 0;
    for (const auto& file : files) {
        const QString stem = QString::fromStdString(file.stem().string());
        const QString ext = QString::fromStdString(file.extension().string()).toUpper();
        // A raw file gives no repaired main image, so it is left out of mains. It still counts in
        // files.size(), which makes the first number in the status smaller than the second.
        if (ext == ".CRW") {
            continue;
        }
        // CRW_0101.THM and IMG_0102.JPG have names of their own; none is written twice.
        const auto decoded = DecodeFile(Out("Canon/PowerShot S40/R_" + stem + ".JPG"));
        ASSERT_TRUE(decoded.has_value()) << file.string();
        EXPECT_GT(decoded->Width, 0);
        ++mains;
    }
    const QStringList embedded = EmbeddedWritten();
    // The raw file still yields its embedded preview, named after the raw file's own stem.
    EXPECT_FALSE(embedded.filter("R_CRW_0101_t1_").isEmpty())
        << "the raw file's preview: " << embedded.join(' ').toStdString();
    ExpectEmbeddedMatchTheirNames(fOutDir.path(), embedded);
    EXPECT_EQ(fForm->StatusBar->PanelText(0),
              QStringLiteral("Recovery finished (%1/%2 images recovered, %3 thumbnails extracted.)")
                  .arg(mains)
                  .arg(files.size())
                  .arg(embedded.size()));
}

} // namespace
} // namespace pixmend::test
