// Scan and grid test helpers: a window with scripted services and a scripted folder scan,
// result records, and JPEG files with an Exif segment made in code.
#pragma once

#include "AppTestSupport.h"

#include "app/MainForm.h"
#include "jpeg/BulkRecover.h"
#include "jpeg/tests/support/LibjpegCodec.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pixmend::test {

// The JPEG file at path decoded by libjpeg; none when it does not decode.
std::optional<TDecoded> DecodeFile(const QString& path);

// A baseline JPEG file made by libjpeg (4:2:2, a gradient).
std::vector<Byte> MakeJpeg(int width, int height, TPattern pattern = TPattern::Gradient);

// The Exif fields to put into a file; absent ones are not written.
struct TExifSpec {
    std::optional<std::string> DateTime;
    std::optional<std::string> Model;
    std::optional<Cardinal> Width; // written as LONG
    std::optional<Word> Height;    // written as SHORT
};
// The file with an APP1 Exif segment (big-endian TIFF) put right behind its SOI.
std::vector<Byte> WithExif(const std::vector<Byte>& jpeg, const TExifSpec& spec);

// An embedded image's sizes, as the scanner reports them.
struct TThumbSize {
    Integer Width = 0;
    Integer Height = 0;
    Cardinal Size = 0;
};
// A scanner record: the repaired image (none when null) with its frame size, the embedded
// images with streams of their size.
TBulkImageInfo MakeRecord(const std::string& fileName, const std::vector<Byte>* mainImage,
                          Integer width = 0, Integer height = 0,
                          const std::vector<TThumbSize>& thumbnails = {});

// One callback the scripted scan makes: a number and the record it hands over.
struct TScanCall {
    Integer ImageNum = -1;
    std::function<TBulkImageInfo()> Record;
};

// A folder scan that makes the scripted calls, honours the stop request like the scanner,
// and returns Result (or throws Failure when set).
class TScriptedScan {
public:
    std::vector<TScanCall> Calls;
    Integer Result = 0;
    std::optional<std::string> Failure;
    // Run before each call with its position, and after it with the stop request it got.
    std::function<void(std::size_t)> BeforeCall;
    std::function<void(std::size_t, Integer)> AfterCall;

    // What the window handed over.
    int Runs = 0;
    std::string Location;
    bool ScanSubDir = false;
    Integer MaxFile = 0;
    Integer InitSkip = 0;

    TMainForm::TBulkScanFunction Function();
};

// A main window over a temporary scan folder, with scripted services, the date separator "/"
// and FileExtension JPG.
class TScanFormFixture : public TSettingsFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the scripted scan through the Scan button.
    void ScanWith(TScriptedScan& scan);
    // Shows the window and waits until it is exposed.
    void ShowForm();
    // The centre of a cell in the window's coordinates.
    [[nodiscard]] QPoint CellCentre(Integer idx) const;

    TScriptedPlatform fPlatform;
    TMainUnit fUnit;
    std::unique_ptr<TMainForm> fForm;
    QTemporaryDir fScanDir;
};

} // namespace pixmend::test
