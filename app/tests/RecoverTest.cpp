// The recovery from the window: checks and confirmations, the run with its progress and abort,
// the final status, and the mended faults (sources never overwritten, nothing outside the output
// folder, no silent replacement between sources, only real writes counted).
#include "AppTestSupport.h"

#include "app/CloseOnSignal.h"
#include "app/MainForm.h"
#include "app/ThumbView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pixmend::test {
namespace {

const QString kFinished = QStringLiteral("Recovery finished");
// The scripted message boxes are recorded as text with their kind in front: "confirm: ",
// "information: " or "error: ". Comparing the whole text therefore checks the kind of box as well.
const QString kSameFolder =
    QStringLiteral("confirm: Output folder same as source folder, do you want to continue?");
const QString kOverwrite = QStringLiteral(
    "confirm: Existing files in the output folder may be overwritten. Do you want to continue?");
const QString kNoImage = QStringLiteral("no repaired image could be made");

// What the stand-in for the scanner gives for one file.
struct TFakeResult {
    // False stands for a file from which no repaired image can be made, such as a raw file. Its
    // embedded images may still be there.
    bool Main = true;
    std::vector<std::pair<Integer, Integer>> Embedded; // width, height of each
};

// Parent folders are made first. A failing ASSERT ends this helper but not the test that called
// it, so that test goes on and is reported as failed.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every entry below folder, relative, sorted.
QStringList Tree(const QString& folder) {
    QStringList entries;
    // Folders and hidden entries are listed too, so a stray temporary file or a folder made for
    // nothing breaks an exact comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries.append(QDir(folder).relativeFilePath(it.next()));
    }
    entries.sort();
    return entries;
}

class RecoverTest : public TSettingsFixture {
protected:
    void SetUp() override {
        TSettingsFixture::SetUp();
        ASSERT_TRUE(fFiles.isValid());
        fScan = fFiles.filePath("scan");
        fOut = fFiles.filePath("out");
        ASSERT_TRUE(QDir().mkpath(fScan));
        ASSERT_TRUE(QDir().mkpath(fOut));
        // Slot 0 stays unused because records are numbered from 1.
        fUnit.FoundImages.emplace_back();
        fUnit.LastScanFolder = fScan;
        fForm = std::make_unique<TMainForm>(fUnit);
        // From here on the form gets its images from Fetch, so the tests decide what each source
        // yields and need no real JPEG data.
        fForm->ImageSource = [this](const std::string& file) { return Fetch(file); };
        // As after a scan that found images.
        fForm->EnableControls(true);
        fForm->edOutputFolder->SetText(fOut);
        fForm->edPrefix->setText("R_");
    }

    void TearDown() override {
        // The form goes before the files, so nothing of it is left at work when the folders are
        // removed.
        fForm.reset();
        // Byte-exact: Qt's own removal cannot reach names that are not UTF-8.
        std::filesystem::remove_all(QFile::encodeName(fFiles.path()).toStdString());
        TSettingsFixture::TearDown();
    }

    // Makes a source file below the scan folder and its record; returns the record's number.
    Integer AddRecord(const QString& relative, bool selected = true, TFakeResult result = {}) {
        return AddRecordBytes(QFile::encodeName(relative).toStdString(), selected,
                              std::move(result));
    }

    // The same for a name given as bytes, which need not be UTF-8.
    Integer AddRecordBytes(const std::string& relative, bool selected = true,
                           TFakeResult result = {}) {
        // The path is put together from bytes and not from a QString, because a name that is not
        // UTF-8 would not survive the conversion there and back.
        const std::filesystem::path path =
            std::filesystem::path(QFile::encodeName(fScan).toStdString()) / relative;
        std::filesystem::create_directories(path.parent_path());
        // The text differs from what Fetch delivers, so a source overwritten by a recovered image
        // shows up as a changed hash.
        std::ofstream(path, std::ios::binary) << "source " << relative;
        TBulkImageInfo& entry = fUnit.FoundImages.emplace_back();
        entry.Filename = path.native();
        entry.Selected = selected;
        fUnit.FoundCount = static_cast<Integer>(fUnit.FoundImages.size() - 1);
        // The key is the same byte string as the record's Filename, which is what the form passes
        // to Fetch.
        fFakes[entry.Filename] = std::move(result);
        return fUnit.FoundCount;
    }

    // The stand-in for GetAnImage: the repaired image reads "main of <file>", embedded image k
    // "embedded k of <file>".
    TBulkImageInfo Fetch(const std::string& file) {
        // The request is logged before fOnFetch is called. The number passed on therefore starts
        // at 1, and a fetch that fOnFetch ends with an exception is still counted.
        fFetched.push_back(file);
        if (fOnFetch) {
            fOnFetch(static_cast<int>(fFetched.size()));
        }
        TBulkImageInfo info;
        info.Filename = file;
        // at() throws for a file without a planned result, so a request for an unknown file is not
        // answered with an empty image.
        const TFakeResult& fake = fFakes.at(file);
        // Without a main image the pointer stays null, and the form must cope with that.
        if (fake.Main) {
            info.MainImage = std::make_unique<TMemoryStream>(Bytes("main of " + file));
        }
        int k = 0;
        for (const auto& [width, height] : fake.Embedded) {
            TThumbnail& thumb = info.ListThumbnail.emplace_back();
            // The index is raised before it is used, so the first text reads "embedded 1 of ..."
            // and agrees with the number that %n puts into the file name.
            thumb.ImageContents = std::make_unique<TMemoryStream>(
                Bytes("embedded " + std::to_string(++k) + " of " + file));
            thumb.ImageWidth = width;
            thumb.ImageHeight = height;
        }
        info.NumThumbnail = static_cast<Integer>(info.ListThumbnail.size());
        return info;
    }

    static std::vector<Byte> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
    // Gives the bytes that Fetch makes for this source. Comparing them with a written file shows
    // which source it came from, not just that it exists.
    QByteArray MainOf(const QString& relative) const {
        return "main of " + QFile::encodeName(fScan + "/" + relative);
    }
    QByteArray EmbeddedOf(int k, const QString& relative) const {
        return "embedded " + QByteArray::number(k) + " of " +
               QFile::encodeName(fScan + "/" + relative);
    }

    // The click returns after the run has ended, so tests can check files and status on the next
    // line. Anything that must happen during the run has to go through fOnFetch.
    void Recover() { fForm->btnRecover->click(); }
    QString Status() const { return fForm->StatusBar->PanelText(0); }
    QStringList Boxes() const { return fPlatform.Messages->Shown; }
    // The start of the box that names what could not be written to a folder.
    static QString FailureHead(const QString& folder) {
        return "error: These files could not be written to " + folder + ":\n\n";
    }

    TScriptedPlatform fPlatform;
    QTemporaryDir fFiles;
    QString fScan;
    QString fOut;
    TMainUnit fUnit;
    std::unique_ptr<TMainForm> fForm;
    std::map<std::string, TFakeResult> fFakes;
    std::vector<std::string> fFetched;
    std::function<void(int)> fOnFetch; // called with the number of the fetch, from 1
};

TEST_F(RecoverTest, WritesTheMirroredTreeAndReportsTheCounts) {
    // Four of the five records are selected. Three of those give a main image, which makes 3/4;
    // the embedded ones add up to 2 + 1 + 0 + 1 = 4.
    AddRecord("DCIM/IMG_1.jpg", true, {true, {{160, 120}, {80, 60}}});
    AddRecord("IMG_2.JPG", true, {true, {{640, 480}}});
    AddRecord("not_selected.jpg", false);
    AddRecord(".hidden/a.jpg", true, {true, {}});
    AddRecord("raw.crw", true, {false, {{320, 240}}});
    fForm->chkThumbnails->setChecked(true);
    const auto sources = HashTree(fScan);

    Recover();

    EXPECT_EQ(Tree(fOut),
              (QStringList{"DCIM", "DCIM/R_IMG_1.JPG", "DCIM/R_IMG_1_t1_160x120.JPG",
                           "DCIM/R_IMG_1_t2_80x60.JPG", "R_IMG_2.JPG", "R_IMG_2_t1_640x480.JPG",
                           "R_raw_t1_320x240.JPG", "hidden", "hidden/R_a.JPG"}));
    EXPECT_EQ(ReadAll(fOut + "/DCIM/R_IMG_1.JPG"), MainOf("DCIM/IMG_1.jpg"));
    EXPECT_EQ(ReadAll(fOut + "/DCIM/R_IMG_1_t2_80x60.JPG"), EmbeddedOf(2, "DCIM/IMG_1.jpg"));
    EXPECT_EQ(Status(), "Recovery finished (3/4 images recovered, 4 thumbnails extracted.)");
    EXPECT_EQ(fFetched.size(), 4U) << "only selected records are asked for";
    // A source that gave no image is named by its full path, since there is no output file to
    // name.
    EXPECT_EQ(Boxes(), QStringList{FailureHead(fOut) + fScan + "/raw.crw: " + kNoImage})
        << "the raw file gave no repaired image";
    EXPECT_EQ(HashTree(fScan), sources) << "no source file changed";
    // A run that passed its checks puts the output folder into the history.
    EXPECT_EQ(fForm->edOutputFolder->Items(), QStringList{fOut});
    EXPECT_EQ(fForm->btnRecover->text(), "&Recover");
    EXPECT_TRUE(fForm->btnRecover->isEnabled());
    EXPECT_TRUE(fForm->ProgressBar->isHidden());
    EXPECT_TRUE(fForm->ThumbView->isEnabled());
    // The fixture does not set SelectedCount, so the 4 shows that the run counts the ticked
    // records itself.
    EXPECT_EQ(fUnit.SelectedCount, 4);
}

TEST_F(RecoverTest, ThumbnailsUntickedWritesNoEmbeddedImagesAndLeavesOutTheirCount) {
    AddRecord("a.jpg", true, {true, {{160, 120}}});
    Recover();
    EXPECT_EQ(Tree(fOut), QStringList{"R_a.JPG"});
    EXPECT_EQ(Status(), "Recovery finished (1/1 images recovered.)");
}

TEST_F(RecoverTest, UntickingDuringTheRunStopsTheExtraction) {
    AddRecord("a.jpg", true, {true, {{160, 120}}});
    AddRecord("b.jpg", true, {true, {{160, 120}}});
    fForm->chkThumbnails->setChecked(true);
    // The tick is removed while the second source is being fetched. The first one's embedded image
    // is already written and stays; the second one's is not, so the box is looked at for each
    // image. The final text leaves the count out because the box is no longer ticked at the end.
    fOnFetch = [this](int fetch) {
        if (fetch == 2) {
            fForm->chkThumbnails->setChecked(false);
        }
    };
    Recover();
    EXPECT_EQ(Tree(fOut), (QStringList{"R_a.JPG", "R_a_t1_160x120.JPG", "R_b.JPG"}));
    EXPECT_EQ(Status(), "Recovery finished (2/2 images recovered.)");
}

TEST_F(RecoverTest, SuffixIsReadFromTheSettingsAndAnEmptyOneWritesOverTheOwnImage) {
    AddRecord("a.jpg", true, {true, {{160, 120}, {80, 60}}});
    fForm->chkThumbnails->setChecked(true);
    // With an empty suffix, both embedded images get the main image's name. The three writes go to
    // "R_a.JPG" one after the other, so embedded image 2 is what remains, and both embedded writes
    // still count.
    fStore.WriteString("Settings", "ThumbnailSuffix", "");
    Recover();
    EXPECT_EQ(Tree(fOut), QStringList{"R_a.JPG"});
    EXPECT_EQ(ReadAll(fOut + "/R_a.JPG"), EmbeddedOf(2, "a.jpg"))
        << "within one record each image replaces the one before";
    EXPECT_EQ(Status(), "Recovery finished (1/1 images recovered, 2 thumbnails extracted.)");

    // The second run must pick up the new suffix without a new form. "-%N-%W" for image 2 with
    // width 80 gives "R_a-2-80.JPG".
    fStore.WriteString("Settings", "ThumbnailSuffix", "-%N-%W");
    Recover();
    EXPECT_TRUE(QFile::exists(fOut + "/R_a-2-80.JPG"));
}

// One row for a click that must end at a check. Expected is the complete text of the box, with its
// kind in front.
struct TRefusalCase {
    const char* Name;
    int Selected;         // records made, all selected (0: one unselected record)
    const char* Output;   // "" empty, "missing", else relative to the test folder
    const char* Expected; // the box shown
};

class RecoverRefusal : public RecoverTest, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(RecoverRefusal, ShowsItsBoxAndWritesNothing) {
    const TRefusalCase& c = GetParam();
    if (c.Selected == 0) {
        // A record that is not ticked makes sure the refusal comes from the selection and not from
        // an empty list.
        AddRecord("a.jpg", false);
    }
    for (int i = 0; i < c.Selected; ++i) {
        AddRecord(QStringLiteral("%1.jpg").arg(i));
    }
    const QString output = QString::fromUtf8(c.Output);
    fForm->edOutputFolder->SetText(output == "missing" ? fFiles.filePath("missing") : output);
    Recover();
    QString expected = QString::fromUtf8(c.Expected);
    // The temporary folder's path is known only at run time, so the table holds a marker that is
    // filled in here.
    expected.replace("<missing>", fFiles.filePath("missing"));
    // Exactly one box may appear: the first check that fails ends the click, before a source is
    // fetched or the folder reaches the history.
    EXPECT_EQ(Boxes(), QStringList{expected});
    EXPECT_TRUE(fFetched.empty());
    EXPECT_TRUE(fForm->edOutputFolder->Items().isEmpty());
    EXPECT_EQ(fForm->btnRecover->text(), "&Recover");
}

void PrintTo(const TRefusalCase& row, std::ostream* os) {
    *os << row.Name;
}

// Three blanks are refused with the same text as an empty field, because the field is trimmed
// before it is checked.
INSTANTIATE_TEST_SUITE_P(
    Checks, RecoverRefusal,
    ::testing::Values(
        TRefusalCase{"NothingSelected", 0, "out",
                     "information: Please select photo(s) to recover."},
        TRefusalCase{"EmptyOutputField", 1, "", "information: Please select an output folder."},
        TRefusalCase{"BlankOutputField", 1, "   ", "information: Please select an output folder."},
        TRefusalCase{"MissingOutputFolder", 1, "missing", "error: <missing> does not exist."}),
    [](const ::testing::TestParamInfo<TRefusalCase>& row) { return std::string(row.param.Name); });

TEST_F(RecoverTest, OutputFieldIsTrimmedForChecksHistoryAndNames) {
    AddRecord("a.jpg");
    // The blanks would otherwise name another folder. The trimmed path is used for the check, for
    // the history and for the files, and the prefix "  P_ " becomes "P_".
    fForm->edOutputFolder->SetText("  " + fOut + "  ");
    fForm->edPrefix->setText("  P_ ");
    Recover();
    EXPECT_EQ(fForm->edOutputFolder->Items(), QStringList{fOut});
    EXPECT_EQ(Tree(fOut), QStringList{"P_a.JPG"});
    Recover();
    EXPECT_EQ(fForm->edOutputFolder->Items(), QStringList{fOut}) << "put into the history once";
}

// The same-folder question: asked when the output folder is the folder the sources came from
// and the prefix is empty; the scan field's present text plays no part.
TEST_F(RecoverTest, SameFolderQuestionComparesWithTheScannedFolder) {
    AddRecord("a.jpg");
    fForm->edPrefix->clear();
    fForm->edFolder->SetText(fOut); // typed after the scan
    Recover();
    EXPECT_FALSE(Boxes().contains(kSameFolder));

    fPlatform.Messages->Shown.clear();
    // The added separator must not hide that both are the same folder, and the scan field now
    // names a different one. The question therefore has to come from LastScanFolder.
    fForm->edOutputFolder->SetText(fScan + "/");
    fForm->edFolder->SetText(fFiles.filePath("elsewhere"));
    fPlatform.Messages->Answer = false;
    Recover();
    EXPECT_EQ(Boxes(), QStringList{kSameFolder});
    // The one fetch is from the first run above, so the refused click has added none.
    EXPECT_EQ(fFetched.size(), 1U) << "No ends the click";

    fPlatform.Messages->Shown.clear();
    fForm->edPrefix->setText("R_");
    // The answer is still No, but with a prefix the question is not asked, although both folders
    // are the same.
    Recover();
    EXPECT_FALSE(Boxes().contains(kSameFolder)) << "a prefix needs no question";
}

TEST_F(RecoverTest, SameFolderYesThenOverwriteNoWritesNothing) {
    AddRecord("a.jpg");
    fForm->edPrefix->clear();
    fForm->edOutputFolder->SetText(fScan);
    // The answers are used up in order: Yes to the same folder, then No to overwriting. With an
    // empty prefix each entry in the folder counts, so the source a.jpg itself raises the second
    // question.
    fPlatform.Messages->Answers = {true, false};
    Recover();
    EXPECT_EQ(Boxes(), (QStringList{kSameFolder, kOverwrite}));
    EXPECT_TRUE(fFetched.empty());
    // The folder enters the history before the overwrite question is answered, so a No there does
    // not take it out again.
    EXPECT_EQ(fForm->edOutputFolder->Items(), QStringList{fScan}) << "the folder stays in history";
}

// One row says what lies in the output folder before the run, and whether that must raise the
// overwrite question for a single source, DCIM/IMG_1.jpg.
struct TOverwriteCase {
    const char* Name;
    const char* Existing; // an entry made below the output folder before the run ("" none)
    const char* Prefix;
    bool Asked;
};

class RecoverOverwrite : public RecoverTest,
                         public ::testing::WithParamInterface<TOverwriteCase> {};

TEST_P(RecoverOverwrite, AsksWhereTheRunWrites) {
    const TOverwriteCase& c = GetParam();
    AddRecord("DCIM/IMG_1.jpg");
    if (*c.Existing != '\0') {
        // WriteAll also makes the folder in front of the name, so "DCIM/R_IMG_1.JPG" creates the
        // mirrored folder that the run will write to.
        WriteAll(fOut + "/" + QString::fromUtf8(c.Existing), "old");
    }
    fForm->edPrefix->setText(QString::fromUtf8(c.Prefix));
    // Without a question one run is enough: it writes the file a second run would be asked about.
    const std::vector<bool> answers =
        c.Asked ? std::vector<bool>{false, true} : std::vector<bool>{false};
    // A case that asks is run twice: No writes nothing, so the folder is unchanged when Yes is
    // tried. A case that does not ask runs with No as its answer and must still fetch, which shows
    // that no question stopped it.
    for (const bool yes : answers) {
        fPlatform.Messages->Shown.clear();
        fPlatform.Messages->Answer = yes;
        fFetched.clear();
        Recover();
        EXPECT_EQ(Boxes().contains(kOverwrite), c.Asked);
        // The condition reads as (!Asked || yes): one fetch when there was no question or it was
        // answered Yes, otherwise none.
        EXPECT_EQ(fFetched.size(), !c.Asked || yes ? 1U : 0U);
    }
}

void PrintTo(const TOverwriteCase& row, std::ostream* os) {
    *os << row.Name;
}

// What counts is whether an entry begins with the prefix, whatever its case. "DCIM/IMG_1.JPG" does
// not begin with "R_" and is passed over, while "r_OLD" is not. Mirrored folders and hidden
// entries are looked at as well, and with an empty prefix any entry is enough.
INSTANTIATE_TEST_SUITE_P(
    Checks, RecoverOverwrite,
    ::testing::Values(TOverwriteCase{"EmptyOutputFolder", "", "R_", false},
                      TOverwriteCase{"OtherNamesOnly", "DCIM/IMG_1.JPG", "R_", false},
                      TOverwriteCase{"PrefixedFileAtTheTop", "R_old.jpg", "R_", true},
                      TOverwriteCase{"PrefixComparedWithoutCase", "r_OLD", "R_", true},
                      TOverwriteCase{"PrefixedFileInAMirroredFolder", "DCIM/R_IMG_1.JPG", "R_",
                                     true},
                      TOverwriteCase{"HiddenEntryCounts", "DCIM/.R_x", ".R_", true},
                      TOverwriteCase{"EmptyPrefixCountsEveryEntry", "x.txt", "", true}),
    [](const ::testing::TestParamInfo<TOverwriteCase>& row) {
        return std::string(row.param.Name);
    });

TEST_F(RecoverTest, NeverOverwritesASourceFile) {
    AddRecord("IMG.JPG");
    AddRecord("IMG.THM");
    AddRecord("other.jpg");
    const auto sources = HashTree(fScan);
    fForm->edPrefix->clear();
    // Sources and results now share one folder without a prefix. IMG.JPG and IMG.THM both lead to
    // "IMG.JPG", which is a source, so both are refused. "other.JPG" differs from "other.jpg" in
    // case and is a file of its own. That leaves one new file and 1/3.
    fForm->edOutputFolder->SetText(fScan);
    Recover();
    EXPECT_EQ(HashTree(fScan).size(), sources.size() + 1);
    for (const auto& [name, hash] : sources) {
        // A source that had been removed would read as an empty hash here and fail the comparison.
        EXPECT_EQ(HashTree(fScan)[name], hash) << name.toStdString();
    }
    EXPECT_EQ(ReadAll(fScan + "/other.JPG"), MainOf("other.jpg"));
    EXPECT_EQ(Status(), "Recovery finished (1/3 images recovered.)");
}

TEST_F(RecoverTest, RefusedSourceShowsFailedToSave) {
    AddRecord("IMG.JPG");
    fForm->edPrefix->clear();
    fForm->edOutputFolder->SetText(fScan);
    QStringList statuses;
    // The status is noted at the start of each fetch, so entry 1 is the text left behind by the
    // first image. The second record, z.jpg, is there to make that second fetch happen.
    fOnFetch = [&](int) { statuses.append(Status()); };
    AddRecord("z.jpg");
    Recover();
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses[1], "Failed to save: " + fScan + "/IMG.JPG");
    // The file is named relative to the output folder, while the box's first line gives the folder
    // itself.
    EXPECT_EQ(Boxes().last(), FailureHead(fScan) + "IMG.JPG: it is one of the scanned files");
}

// One row pairs a prefix with a suffix. Failure is the text left by the first source's embedded
// image, because that is written after its main image and replaces the earlier text.
struct TOutsideCase {
    const char* Name;
    const char* Prefix;
    const char* Suffix;
    const char* Failure; // the status after the first image ("" when it was written)
};

class RecoverOutside : public RecoverTest, public ::testing::WithParamInterface<TOutsideCase> {};

// Nothing reaches the test folder outside "out".
TEST_P(RecoverOutside, WritesNothingOutsideTheOutputFolder) {
    const TOutsideCase& c = GetParam();
    AddRecord("DCIM/a.jpg", true, {true, {{160, 120}}});
    // This record gives the second fetch, at which the first one's status is noted. It also adds
    // failure lines after those of the first source.
    AddRecord("b.jpg", true, {false, {{16, 12}}});
    fForm->chkThumbnails->setChecked(true);
    fForm->edPrefix->setText(QString::fromUtf8(c.Prefix));
    fStore.WriteString("Settings", "ThumbnailSuffix", QString::fromUtf8(c.Suffix));
    // The whole test folder is listed and not just "out", since a name that climbs would land
    // beside it.
    const QStringList before = Tree(fFiles.path());
    QStringList statuses;
    fOnFetch = [&](int) { statuses.append(Status()); };
    Recover();
    statuses.append(Status());
    const QStringList after = Tree(fFiles.path());
    QStringList added;
    for (const QString& entry : after) {
        if (!before.contains(entry)) {
            added.append(entry);
        }
    }
    for (const QString& entry : added) {
        // Whatever the run has added must lie below "out", even where the status reports a
        // failure.
        EXPECT_TRUE(entry.startsWith("out/")) << entry.toStdString();
    }
    QString failure = QString::fromUtf8(c.Failure);
    failure.replace("<out>", fOut);
    EXPECT_EQ(statuses[1], failure);
    const QString refused = QStringLiteral("Failed to saved: ");
    if (failure.startsWith(refused)) {
        // The box is searched for the last part of the refused path together with the reason:
        // "<out>/DCIM/../a_t1.JPG" is looked up as "a_t1.JPG: it would lie ...". The line break at
        // the end holds because failures of the second source follow.
        const QString target = failure.mid(refused.size());
        EXPECT_TRUE(Boxes().last().contains(target.mid(target.lastIndexOf('/') + 1) +
                                            ": it would lie outside the output folder\n"))
            << Boxes().last().toStdString();
    }
}

void PrintTo(const TOutsideCase& row, std::ostream* os) {
    *os << row.Name;
}

// A prefix or suffix with a path step is refused as such, even where the finished name would still
// lie inside: "..a_t1.JPG" and "R_a...JPG" are ordinary names, but they come from "..". The last
// row is the counter-check, where "%w" becomes 160 and the file is written.
INSTANTIATE_TEST_SUITE_P(
    Mended, RecoverOutside,
    ::testing::Values(
        TOutsideCase{"PrefixClimbsUp", "../", "_t%n", "Failed to saved: <out>/DCIM/../a_t1.JPG"},
        TOutsideCase{"PrefixIsAFolder", "sub/", "_t%n", "Failed to saved: <out>/DCIM/sub/a_t1.JPG"},
        TOutsideCase{"PrefixIsTwoDots", "..", "_t%n", "Failed to saved: <out>/DCIM/..a_t1.JPG"},
        TOutsideCase{"SuffixClimbsUp", "R_", "/../../../x%n",
                     "Failed to saved: <out>/DCIM/R_a/../../../x1.JPG"},
        TOutsideCase{"SuffixMakesAFolder", "R_", "/x%n", "Failed to saved: <out>/DCIM/R_a/x1.JPG"},
        TOutsideCase{"SuffixIsTwoDots", "R_", "..", "Failed to saved: <out>/DCIM/R_a...JPG"},
        TOutsideCase{"PlainSuffixIsWritten", "R_", "%w",
                     "Saved successfully: <out>/DCIM/R_a160.JPG"}),
    [](const ::testing::TestParamInfo<TOutsideCase>& row) { return std::string(row.param.Name); });

TEST_F(RecoverTest, TwoSourcesForOneDestinationGetNumberedNames) {
    // The order of the records matters. IMG.jpg takes "R_IMG.JPG", so IMG.JPG moves on to
    // "R_IMG_2.JPG". That is the natural name of IMG_2.jpg, which then becomes "R_IMG_2_2.JPG". A
    // new number must therefore be kept from later sources just like a plain name.
    AddRecord("IMG_0001.JPG");
    AddRecord("IMG_0001.THM");
    AddRecord("IMG.jpg");
    AddRecord("IMG.JPG");
    AddRecord("IMG_2.jpg");
    Recover();
    EXPECT_EQ(ReadAll(fOut + "/R_IMG_0001.JPG"), MainOf("IMG_0001.JPG"));
    EXPECT_EQ(ReadAll(fOut + "/R_IMG_0001_2.JPG"), MainOf("IMG_0001.THM"));
    EXPECT_EQ(ReadAll(fOut + "/R_IMG.JPG"), MainOf("IMG.jpg"));
    EXPECT_EQ(ReadAll(fOut + "/R_IMG_2.JPG"), MainOf("IMG.JPG"));
    EXPECT_EQ(ReadAll(fOut + "/R_IMG_2_2.JPG"), MainOf("IMG_2.jpg"));
    EXPECT_EQ(Status(), "Recovery finished (5/5 images recovered.)");

    // The names in use are remembered for one run. If files already on disk counted too, this run
    // would add a second set of numbered names.
    Recover();
    EXPECT_EQ(Tree(fOut).size(), 5) << "a second run replaces its own earlier files";
}

TEST_F(RecoverTest, EmbeddedImageOfAnotherSourceGetsANumberToo) {
    AddRecord("IMG.CRW", true, {false, {{160, 120}}});
    AddRecord("IMG.JPG");
    fForm->chkThumbnails->setChecked(true);
    // With an empty suffix the raw file's embedded image is written as "R_IMG.JPG". Within its own
    // record that name could be used again, but the next record is another source and gets "_2".
    fStore.WriteString("Settings", "ThumbnailSuffix", "");
    Recover();
    EXPECT_EQ(ReadAll(fOut + "/R_IMG.JPG"), EmbeddedOf(1, "IMG.CRW"));
    EXPECT_EQ(ReadAll(fOut + "/R_IMG_2.JPG"), MainOf("IMG.JPG"));
}

TEST_F(RecoverTest, CountsOnlyWhatWasWritten) {
    AddRecord("a.jpg", true, {false, {}});
    AddRecord("b.jpg");
    AddRecord("c.jpg", true, {true, {{160, 120}}});
    fForm->chkThumbnails->setChecked(true);
    // This file resembles a's result but was there before. It must not be counted, because a gave
    // no image.
    WriteAll(fOut + "/R_a.jpg", "no image came back for a");
    // A folder with the destination's name makes the write fail on any account, even one that
    // ignores file permissions.
    ASSERT_TRUE(QDir().mkpath(fOut + "/R_b.JPG")) << "a folder where the file must go";
    ASSERT_TRUE(QDir().mkpath(fOut + "/R_c_t1_160x120.JPG"));
    // The entries above begin with "R_", so the overwrite question comes up and needs a Yes for
    // the run to go on.
    fPlatform.Messages->Answer = true;
    QStringList statuses;
    fOnFetch = [&](int) { statuses.append(Status()); };
    Recover();
    statuses.append(Status());
    EXPECT_EQ(statuses[2], "Failed to save: " + fOut + "/R_b.JPG");
    // Of three sources, c alone is written. Its embedded image meets a folder, so the second
    // number is 0 but still shown, as the box is ticked.
    EXPECT_EQ(statuses[3], "Recovery finished (1/3 images recovered, 0 thumbnails extracted.)");
    EXPECT_EQ(ReadAll(fOut + "/R_c.JPG"), MainOf("c.jpg"));
    // The list matches exactly: the two folders and the old file remain, R_c.JPG is new, and
    // nothing else was left by the failed writes.
    EXPECT_EQ(Tree(fOut), (QStringList{"R_a.jpg", "R_b.JPG", "R_c.JPG", "R_c_t1_160x120.JPG"}))
        << "no temporary file is left behind";
}

TEST_F(RecoverTest, FailedEmbeddedWriteShowsItsOwnText) {
    AddRecord("c.jpg", true, {false, {{160, 120}}});
    fForm->chkThumbnails->setChecked(true);
    ASSERT_TRUE(QDir().mkpath(fOut + "/R_c_t1_160x120.JPG"));
    QString shown;
    // The second record yields no images of its own. It causes a second fetch, where the text of
    // the first record's failed write can be read before the final status replaces it.
    AddRecord("d.jpg", true, {false, {}});
    fOnFetch = [&](int fetch) {
        if (fetch == 2) {
            shown = Status();
        }
    };
    Recover();
    EXPECT_EQ(shown, "Failed to saved: " + fOut + "/R_c_t1_160x120.JPG");
}

TEST_F(RecoverTest, FolderThatCannotBeMadeWritesNothingThere) {
    AddRecord("DCIM/a.jpg");
    AddRecord("b.jpg");
    // A plain file named DCIM keeps the mirrored folder from being made. The failure stays with
    // that one source, and b.jpg is still written.
    WriteAll(fOut + "/DCIM", "a file where the folder must go");
    Recover();
    EXPECT_EQ(ReadAll(fOut + "/DCIM"), "a file where the folder must go");
    EXPECT_TRUE(QFile::exists(fOut + "/R_b.JPG"));
    EXPECT_EQ(Status(), "Recovery finished (1/2 images recovered.)");
}

TEST_F(RecoverTest, OutputFolderAndPrefixAreTakenOnceForTheRun) {
    AddRecord("a.jpg");
    AddRecord("b.jpg");
    const QString other = fFiles.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    fOnFetch = [&](int fetch) {
        // The fields change while the first source is being fetched, before anything is written,
        // and yet both files go to the old folder under the old prefix. This differs from the
        // thumbnails box, which is looked at during the run.
        if (fetch == 1) {
            fForm->edOutputFolder->SetText(other);
            fForm->edPrefix->setText("X_");
        }
    };
    Recover();
    EXPECT_EQ(Tree(fOut), (QStringList{"R_a.JPG", "R_b.JPG"}));
    EXPECT_TRUE(Tree(other).isEmpty());
}

TEST_F(RecoverTest, ScanCannotStartDuringTheRun) {
    AddRecord("a.jpg");
    // The flags start with the opposite of what is expected, so a run without a fetch would fail
    // the test.
    bool scanEnabledDuringRun = true;
    bool gridEnabledDuringRun = true;
    bool progressShown = false;
    QString caption;
    fOnFetch = [&](int) {
        scanEnabledDuringRun = fForm->btnScanJPEG->isEnabled();
        gridEnabledDuringRun = fForm->ThumbView->isEnabled();
        // isHidden() is used because the form is not on screen here, which would make isVisible()
        // false in any case.
        progressShown = !fForm->ProgressBar->isHidden() && !fForm->StatusBar->Panel(1)->isHidden();
        caption = fForm->btnRecover->text();
    };
    Recover();
    EXPECT_FALSE(scanEnabledDuringRun);
    EXPECT_FALSE(gridEnabledDuringRun);
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(caption, "A&bort");
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
    EXPECT_TRUE(fForm->StatusBar->Panel(1)->isHidden()) << "the texts get its room back";
}

// "A&bort" is seen after the next selected image: pressed while the second of five is being
// written, the third is still written.
TEST_F(RecoverTest, AbortWritesOneMoreImage) {
    for (int i = 1; i <= 5; ++i) {
        AddRecord(QStringLiteral("%1.jpg").arg(i));
    }
    AddRecord("unselected.jpg", false);
    fOnFetch = [&](int fetch) {
        if (fetch == 2) {
            // The click is queued and not made directly, so it is handled when the run next lets
            // events through, as a user's click would be, and not inside the fetch.
            QMetaObject::invokeMethod(fForm->btnRecover, "click", Qt::QueuedConnection);
        }
    };
    Recover();
    EXPECT_EQ(fFetched.size(), 3U);
    EXPECT_EQ(Tree(fOut), (QStringList{"R_1.JPG", "R_2.JPG", "R_3.JPG"}));
    EXPECT_EQ(Boxes(), QStringList{"information: Recovery aborted by user."});
    // The total is 5 and not 6, since the unselected record is not part of the run.
    EXPECT_EQ(Status(), "Recovery aborted (3/5 images recovered.)");
    EXPECT_EQ(fForm->btnRecover->text(), "&Recover");
    // The button must be fully reset. A leftover of the abort could end the next run early, and
    // the second Recover() below checks that it does not.
    EXPECT_EQ(fForm->btnRecover->Tag, 0);
    EXPECT_TRUE(fForm->btnRecover->isEnabled());

    fOnFetch = nullptr;
    fPlatform.Messages->Shown.clear();
    Recover();
    EXPECT_EQ(Status(), "Recovery finished (5/5 images recovered.)") << "the next run is whole";
}

// A signal during the run closes the window as its close button does: the close is accepted
// (only a scan refuses it), the folder histories are written, and the run still ends whole.
// The closed window shows no box after it, not even for a file it could not write.
TEST_F(RecoverTest, ASignalDuringTheRunClosesTheWindowAndTheRunEndsWhole) {
    for (int i = 1; i <= 3; ++i) {
        AddRecord(QStringLiteral("%1.jpg").arg(i));
    }
    // This source fails and would normally bring up the failure box after the run, which makes the
    // check for no boxes a real one.
    AddRecord("gone.jpg", true, {false, {}});
    std::vector<int> ended;
    // The guard must be in place before the signal is raised, because SIGTERM would otherwise end
    // the test program.
    TCloseOnSignal closer([&ended](int Signal) { ended.push_back(Signal); });
    closer.SetWindow(fForm.get());
    fForm->show();
    fOnFetch = [](int fetch) {
        if (fetch == 1) {
            std::raise(SIGTERM);
        }
    };
    Recover();
    EXPECT_FALSE(fForm->isVisible());
    // The history is saved when the window closes, so finding the folder in the settings shows
    // that the close went through its normal course.
    EXPECT_EQ(UserValue("OutputFolder/0"), fOut);
    EXPECT_EQ(Tree(fOut), (QStringList{"R_1.JPG", "R_2.JPG", "R_3.JPG"}));
    EXPECT_EQ(Status(), "Recovery finished (3/4 images recovered.)");
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join(" | ").toStdString();
    // With a window set, the signal closes that window and the callback is not used.
    EXPECT_TRUE(ended.empty());
}

TEST_F(RecoverTest, ProgressJumpsForOneSelectedRecordAmongTwoThousand) {
    // The list is one longer than the count because slot 0 is unused. AddRecord would append at
    // the end, so the one selected record is filled in by hand.
    fUnit.FoundImages.resize(2001);
    fUnit.FoundCount = 2000;
    const Integer selected = 1000;
    const QString path = fScan + "/IMG_1000.JPG";
    WriteAll(path, "source");
    fUnit.FoundImages[selected].Filename = QFile::encodeName(path).toStdString();
    fUnit.FoundImages[selected].Selected = true;
    // The default result has a main image and no embedded ones.
    fFakes[fUnit.FoundImages[selected].Filename] = {};
    std::vector<int> values;
    QObject::connect(fForm->ProgressBar, &QProgressBar::valueChanged,
                     [&](int value) { values.push_back(value); });
    fForm->ProgressBar->setValue(0);
    Recover();
    // Progress follows the record's place in the list, not the number of selected ones done: 1000
    // of 2000 is 50 %. The records passed over cause no steps, so 50 is the one value reported.
    EXPECT_EQ(values, std::vector<int>{50});
    EXPECT_EQ(Status(), "Recovery finished (1/1 images recovered.)");
}

TEST_F(RecoverTest, ProgressRoundsHalvesToEven) {
    // 1/8 = 12.5 % shows 12; 3/8 = 37.5 % shows 38; 5/8 = 62.5 % shows 62.
    for (int i = 1; i <= 8; ++i) {
        AddRecord(QStringLiteral("%1.jpg").arg(i));
    }
    std::vector<int> values;
    QObject::connect(fForm->ProgressBar, &QProgressBar::valueChanged,
                     [&](int value) { values.push_back(value); });
    Recover();
    // The fourth half, 7/8 = 87.5 %, goes up to 88. Plain rounding up would give 13 and 63 for the
    // first and fifth steps.
    EXPECT_EQ(values, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST_F(RecoverTest, ReadErrorEndsTheRunThenShowsItsMessage) {
    AddRecord("a.jpg");
    AddRecord("b.jpg");
    AddRecord("c.jpg");
    fOnFetch = [&](int fetch) {
        if (fetch == 2) {
            // The exception leaves through the form's image source. The run stops there, so c.jpg
            // is not asked for, but the total in the status remains 3.
            throw std::runtime_error("Cannot read \"b.jpg\"");
        }
    };
    Recover();
    EXPECT_EQ(fFetched.size(), 2U);
    EXPECT_EQ(Boxes(), QStringList{"error: Cannot read \"b.jpg\""});
    EXPECT_EQ(Status(), "Recovery finished (1/3 images recovered.)");
    // The window must be usable after an error just as after a complete run, with its caption,
    // progress bar and scan button restored.
    EXPECT_EQ(fForm->btnRecover->text(), "&Recover");
    EXPECT_TRUE(fForm->ProgressBar->isHidden());
    EXPECT_TRUE(fForm->btnScanJPEG->isEnabled());
}

// The status shows one message at a time; after the run one box names what was not written
// with the system's reason, the first ten of them and how many more.
TEST_F(RecoverTest, FailuresAreNamedWithTheirReasonsInOneBoxAfterTheRun) {
    AddRecord("ok.jpg");
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("d%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
        AddRecord(name);
        // left(3) cuts "d01.jpg" to "d01", so a folder "R_d01.JPG" stands exactly where that
        // source's image must go.
        ASSERT_TRUE(QDir().mkpath(fOut + "/R_" + name.left(3) + ".JPG"));
    }
    AddRecord("DCIM/a.jpg");
    WriteAll(fOut + "/DCIM", "a file where the folder must go");
    AddRecord("no_image.jpg", true, {false, {}});
    AddRecord("gone.jpg", true, {false, {}});
    // With the source gone, the reason is the system's own text for a missing file and not the
    // general one about no repaired image.
    ASSERT_TRUE(QFile::remove(fScan + "/gone.jpg"));
    QList<qsizetype> boxesDuringRun;
    fOnFetch = [&](int) { boxesDuringRun.append(Boxes().size()); };

    Recover();

    EXPECT_EQ(Status(), "Recovery finished (1/16 images recovered.)");
    // Sixteen entries, each 1: one per fetch, and at each of them a single box had been shown. The
    // failures are collected and wait for the end.
    EXPECT_EQ(boxesDuringRun, QList<qsizetype>(16, 1)) << "only the overwrite question so far";
    ASSERT_EQ(Boxes().size(), 2);
    EXPECT_EQ(Boxes()[0], kOverwrite);
    QString expected = FailureHead(fOut);
    for (int i = 1; i <= 10; ++i) {
        expected += QStringLiteral("R_d%1.JPG: Is a directory\n").arg(i, 2, 10, QChar('0'));
    }
    // One of the 16 sources is written, which leaves 15 failures. Ten are listed and the remaining
    // 5 are summed up in this last line.
    expected += "... and 5 more.";
    EXPECT_EQ(Boxes()[1], expected);

    // The same run without the folders in the way shows the remaining reasons.
    for (int i = 1; i <= 12; ++i) {
        // The folders are empty, so rmdir() can remove them. The twelve sources are then written,
        // and the three remaining failures fit into the box without a closing count.
        ASSERT_TRUE(QDir().rmdir(fOut + QStringLiteral("/R_d%1.JPG").arg(i, 2, 10, QChar('0'))));
    }
    fPlatform.Messages->Shown.clear();
    Recover();
    // An output that could not be written is named relative to the output folder, and a source
    // without an image by its full path. The overwrite question comes first again, so the last box
    // is the one to read.
    EXPECT_EQ(Boxes().last(), FailureHead(fOut) + "DCIM/R_a.JPG: Not a directory\n" + fScan +
                                  "/no_image.jpg: " + kNoImage + "\n" + fScan +
                                  "/gone.jpg: No such file or directory");
}

TEST_F(RecoverTest, ARunWithoutFailuresShowsNoBox) {
    AddRecord("a.jpg");
    AddRecord("b.jpg", true, {true, {{160, 120}}});
    // The thumbnails are ticked so that the embedded write is covered as well; a box would name
    // any of the three files that failed.
    fForm->chkThumbnails->setChecked(true);
    Recover();
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();
}

// Saves a picture of the failure box when PIXMEND_SCREENSHOT_DIR names a folder.
TEST_F(RecoverTest, FailureBoxRendersToAPicture) {
    for (int i = 1; i <= 12; ++i) {
        AddRecord(QStringLiteral("DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')));
    }
    AddRecord("IMG_0013.JPG", true, {false, {}});
    // The file blocks the twelve DCIM sources, and the thirteenth gives no image. Thirteen
    // failures with ten listed leave "... and 3 more." "DCIM" does not begin with the prefix, so
    // no overwrite question is raised; the timer below would not answer one.
    WriteAll(fOut + "/DCIM", "a file where the folder must go");
    TPlatform desktop = TPlatform::Desktop();
    // The scripted messages are exchanged for the real desktop boxes and put back right after the
    // run, before the checks, so a failing ASSERT cannot leave the real ones in place.
    std::swap(Platform().Messages, desktop.Messages);
    QString title;
    QString text;
    QPixmap picture;
    QTimer poll;
    // The real box blocks the run in its own event loop. The timer keeps firing inside that loop,
    // finds the box, reads it, takes the picture and then closes it, which lets Recover() return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->icon() == QMessageBox::Critical) {
            title = box->windowTitle();
            text = box->text();
            picture = box->grab();
            box->accept();
        }
    });
    poll.start(10);
    fForm->show();
    Recover();
    std::swap(Platform().Messages, desktop.Messages);
    EXPECT_EQ(title, "Pixmend");
    EXPECT_TRUE(text.startsWith("These files could not be written to " + fOut + ":\n\n" +
                                "DCIM/R_IMG_0001.JPG: Not a directory\n"))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("... and 3 more.")) << text.toStdString();
    ASSERT_FALSE(picture.isNull());
    const QByteArray dir = qgetenv("PIXMEND_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(dir) + "/pixmend-recovery-failures.png"));
    }
}

// Names are kept byte for byte: Latin-1 names are written with their own bytes below a folder
// of the same bytes, two such names stay two files, and the overwrite question sees them.
TEST_F(RecoverTest, NamesThatAreNotUtf8KeepTheirBytes) {
    // The byte E9 followed by a dot is not valid UTF-8. The two names differ in just that byte, so
    // replacing it with a substitute character would make them one.
    AddRecordBytes("caf\xE9.JPG");
    AddRecordBytes("caf\xE8.JPG");
    // A hex escape in C++ takes in all hex digits that follow it. The "j" and the "/" end the
    // escapes here; a letter from a to f in those places would be read as part of the byte.
    AddRecordBytes("d\xE9j\xE0/x.jpg");
    Recover();
    const std::filesystem::path out(QFile::encodeName(fOut).toStdString());
    std::vector<std::string> written;
    // The standard library hands out the names as they are stored. A listing through QString could
    // not show whether the bytes were kept.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        written.push_back(entry.path().lexically_relative(out).native());
    }
    // A directory walk has no fixed order. Sorted by bytes, E8 comes before E9, and the capital R
    // before the small d.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"R_caf\xE8.JPG", "R_caf\xE9.JPG", "d\xE9j\xE0",
                                                 "d\xE9j\xE0/R_x.JPG"}));
    const std::string scan = QFile::encodeName(fScan).toStdString();
    std::ifstream file(out / "R_caf\xE9.JPG", std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(contents, "main of " + scan + "/caf\xE9.JPG");
    EXPECT_EQ(Status(), "Recovery finished (3/3 images recovered.)");
    EXPECT_TRUE(Boxes().isEmpty()) << Boxes().join('\n').toStdString();

    fUnit.FoundImages[1].Selected = false;
    fUnit.FoundImages[2].Selected = false;
    // With No as the answer nothing is fetched or written, so the question is the one box this
    // click shows.
    fPlatform.Messages->Answer = false;
    Recover();
    EXPECT_EQ(Boxes(), QStringList{kOverwrite}) << "R_x.JPG lies in the Latin-1 folder";
}

// The output field keeps what was typed: a history entry that begins with the typed text is
// not filled in, neither while typing nor by Enter, and the run writes into the typed folder.
TEST_F(RecoverTest, TypedOutputFolderIsNotCompletedFromTheHistory) {
    // The longer folder name begins with the whole typed path, which is the situation in which a
    // completing field would add "big".
    const QString big = fOut + "big";
    ASSERT_TRUE(QDir().mkpath(big));
    fForm->edOutputFolder->AddItem(big);
    fForm->edOutputFolder->SetText({});
    QLineEdit* field = fForm->edOutputFolder->Combo()->lineEdit();
    fForm->show();
    QApplication::setActiveWindow(fForm.get());
    // Key events and completion depend on the focus, so the window must be active before the
    // typing starts.
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
    field->setFocus();
    QTest::keyClicks(field, fOut);
    EXPECT_EQ(fForm->edOutputFolder->Text(), fOut);
    // Inline completion would leave the added ending selected, so an empty selection shows that
    // nothing was filled in.
    EXPECT_EQ(field->selectedText(), "");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(fForm->edOutputFolder->Text(), fOut);
    AddRecord("a.jpg");
    Recover();
    EXPECT_EQ(Tree(fOut), QStringList{"R_a.JPG"});
    EXPECT_TRUE(Tree(big).isEmpty());
    // The folder just used goes to the front of the history, and the older entry stays behind it.
    EXPECT_EQ(fForm->edOutputFolder->Items(), (QStringList{fOut, big}));
}

} // namespace
} // namespace pixmend::test
