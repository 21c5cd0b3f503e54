// The program's settings store: sections and values under one organisation/application key.
#pragma once

#include "base/Types.h"

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace pixmend {

// Which tree the store reads and writes: the user's own settings, or the machine-wide ones
// that an administrator provides (read only by the first-start copy).
enum class TSettingsRoot { CurrentUser, LocalMachine };

// One value of a section as name and text.
using TSettingsPair = std::pair<QString, QString>;

// Settings kept in the platform's native store (an INI file under the user's config folder on
// Linux, the registry key on Windows), organisation "Pixmend", application "6.2".
// 1. Every value is written as text: integers in decimal, booleans as "1" or "0".
// 2. Reading an integer gives the default when the value is missing or not a decimal number;
//    a boolean is an integer read with the default 1 or 0, true when not 0.
// 3. Reads never fall back from the user's tree to the machine's tree.
class TSettingsStore {
public:
    static constexpr const char* kOrganisation = "Pixmend";
    static constexpr const char* kApplication = "6.2";
    // Entries a history list keeps ("0" to "15").
    static constexpr Integer kHistoryMax = 16;

    TSettingsStore() = default;

    [[nodiscard]] TSettingsRoot Root() const { return fRoot; }
    void SetRoot(TSettingsRoot root) { fRoot = root; }

    [[nodiscard]] QString ReadString(const QString& section, const QString& ident,
                                     const QString& def) const;
    [[nodiscard]] Integer ReadInteger(const QString& section, const QString& ident,
                                      Integer def) const;
    [[nodiscard]] bool ReadBool(const QString& section, const QString& ident, bool def) const;
    [[nodiscard]] bool ValueExists(const QString& section, const QString& ident) const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, Integer value);
    void WriteBool(const QString& section, const QString& ident, bool value);
    void DeleteKey(const QString& section, const QString& ident);
    void EraseSection(const QString& section);

    // The sections (sub-keys) of the store's path.
    [[nodiscard]] QStringList ReadSections() const;
    // Every value of a section as name and text; names that are numbers come first in numeric
    // order, the others follow by name.
    [[nodiscard]] std::vector<TSettingsPair> ReadSectionValues(const QString& section) const;

    // A history list: the section is replaced by the first 16 entries under "0" to "15".
    void WriteHistory(const QString& section, const QStringList& items);
    // All values of a history section, "0" first.
    [[nodiscard]] QStringList ReadHistory(const QString& section) const;

    // The file (or registry path) behind the current root.
    [[nodiscard]] QString Location() const;

private:
    [[nodiscard]] std::unique_ptr<QSettings> Open() const;

    TSettingsRoot fRoot = TSettingsRoot::CurrentUser;
};

// The program-wide store.
TSettingsStore& SettingsStore();

// Switches a store to another root for one scope; the previous root comes back also when the
// scope is left by an exception.
class TSettingsRootScope {
public:
    TSettingsRootScope(TSettingsStore& store, TSettingsRoot root)
        : fStore(store), fPrevious(store.Root()) {
        fStore.SetRoot(root);
    }
    ~TSettingsRootScope() { fStore.SetRoot(fPrevious); }
    TSettingsRootScope(const TSettingsRootScope&) = delete;
    TSettingsRootScope& operator=(const TSettingsRootScope&) = delete;

private:
    TSettingsStore& fStore;
    TSettingsRoot fPrevious;
};

} // namespace pixmend
