// The main window's shared state and free routines.
#include "app/MainUnit.h"

#include "app/Glyphs.h"
#include "app/Platform.h"
#include "app/Settings.h"
#include "jpeg/Pixmend.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

#ifndef PIXMEND_HOME_PAGE
// A build that defines the macro itself takes precedence. It must be a plain string literal, since
// HomePageAddress wraps it in QStringLiteral at compile time.
#define PIXMEND_HOME_PAGE ""
#endif

namespace pixmend {

TMainUnit::~TMainUnit() {
    FoundImages.clear();
    SavedStatusText.clear();
    LastScanFolder.clear();
}

TMainUnit& MainUnit() {
    // Made at the first call and destroyed at program exit, so the default DateSeparator is
    // fetched at that first call.
    static TMainUnit unit;
    return unit;
}

void InitApplication() {
    // Comes first so that later reads of SettingsStore(), such as those of LoadRecoverySettings,
    // use this root.
    SettingsStore().SetRoot(TSettingsRoot::CurrentUser);
    // A caption is exactly the text a window sets: no application display name is set, since
    // Qt would append it to every caption that does not already end with it.
    SetApplicationTitle(QStringLiteral("Pixmend"));
    QGuiApplication::setWindowIcon(ProgramIcon());
}

Integer ScaleToScreenDPI(Integer Value, Integer PixelsPerInch) {
    constexpr Int64 kBase = 96;
    // The product is formed in 64 bits so that it cannot overflow before the range check. Rounding
    // works on the magnitude: 5 at 144 gives 720 + 48 = 768, and 768 / 96 = 8; -5 gives -8. Adding
    // 48 to the negative product itself would turn -7.5 into -7.
    const Int64 product = Int64{Value} * PixelsPerInch;
    const Int64 magnitude = (product < 0 ? -product : product) + kBase / 2;
    const Int64 result = (product < 0 ? -1 : 1) * (magnitude / kBase);
    if (result < std::numeric_limits<Integer>::min() ||
        result > std::numeric_limits<Integer>::max()) {
        return -1;
    }
    return static_cast<Integer>(result);
}

Integer ScaleToScreenDPI(Integer Value) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    return ScaleToScreenDPI(Value, static_cast<Integer>(std::lround(dpi)));
}

QString GetProgramFolder() {
    return QCoreApplication::applicationDirPath() + '/';
}

void LoadRecoverySettings(TPixmend& Engine, const TSettingsStore& store) {
    const QString section = QStringLiteral("Settings");
    Engine.SetCorruptDataThresdhold(store.ReadInteger(section, "CorruptDataThresdhold", 2));
    Engine.SetSkipCheckDHT(store.ReadBool(section, "SkipCheckDHT", false));
    Engine.SetSkipCheckDQT(store.ReadBool(section, "SkipCheckDQT", false));
    Engine.SetDQT0(store.ReadInteger(section, "DQT0", 0));
    Engine.SetDQT1(store.ReadInteger(section, "DQT1", 0));
    Engine.SetDQT2(store.ReadInteger(section, "DQT2", 0));
    Engine.SetDQT3(store.ReadInteger(section, "DQT3", 0));
    // Only the low eight bits are used.
    Engine.SetPadByte(static_cast<Byte>(store.ReadInteger(section, "PadByte", 2) & 0xFF));
    Engine.SetRepairAllDQT(store.ReadBool(section, "RepairAllDQT", false));
    // This key differs from the setter's name. Stored values are found by their keys, so renaming
    // a key here would leave existing settings unread.
    Engine.SetAppendEOI(store.ReadBool(section, "AppendEndOfImage", true));
}

void LoadRecoverySettings(TPixmend& Engine) {
    LoadRecoverySettings(Engine, SettingsStore());
}

QString HomePageAddress() {
    return QStringLiteral(PIXMEND_HOME_PAGE);
}

} // namespace pixmend
