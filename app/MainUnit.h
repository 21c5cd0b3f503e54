// The main window's shared state and its free routines: screen scaling, the program folder,
// the engine's tuning values from the settings store and the home page address.
#pragma once

#include "base/Types.h"
#include "jpeg/BulkRecover.h"

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

namespace pixmend {

class TPixmend;
class TSettingsStore;

// The date separator of the system's locale; empty when its short date has none (C locale).
QString SystemDateSeparator();

// The state that the main window's topics share (there is one main window).
struct TMainUnit {
    TMainUnit() = default;
    // Empties FoundImages, SavedStatusText and LastScanFolder.
    ~TMainUnit();
    TMainUnit(const TMainUnit&) = delete;
    TMainUnit& operator=(const TMainUnit&) = delete;

    std::unique_ptr<TBulkRecover> GlobalBulkRecover; // made at window creation
    std::vector<TBulkImageInfo> FoundImages;         // indexed by file number; entry 0 unused
    Integer FoundCount = 0;
    bool Busy = false; // a folder scan runs
    QString LastScanFolder;
    Integer SelectedCount = 0;
    Integer CurrentIndex = 0;
    Integer HoverIndex = 0;
    QString SavedStatusText;
    QImage UncheckedGlyph;
    QImage CheckedGlyph;
    // Put in place of the colons of EXIF dates; the system locale's unless a test sets one.
    QString DateSeparator = SystemDateSeparator();
};

// The program-wide state.
TMainUnit& MainUnit();

// Sets up the application before its window: the settings store aimed at the user's settings,
// the title "Pixmend" and the program's icon.
void InitApplication();

// Value x pixelsPerInch / 96, rounded to the nearest integer (halves away from zero);
// -1 when the result does not fit in an Integer.
Integer ScaleToScreenDPI(Integer Value, Integer PixelsPerInch);
// The same with the primary screen's logical pixels per inch (96 without a screen).
Integer ScaleToScreenDPI(Integer Value);

// The folder of the program's executable with a trailing "/".
QString GetProgramFolder();

// Sets the engine's tuning values from the section Settings of the store.
void LoadRecoverySettings(TPixmend& Engine, const TSettingsStore& store);
void LoadRecoverySettings(TPixmend& Engine);

// The maker's home page (a build setting).
QString HomePageAddress();

} // namespace pixmend
