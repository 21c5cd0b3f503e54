// The program's settings store on QSettings in its native format.
#include "app/Settings.h"

#include <QVariant>

#include <algorithm>

namespace pixmend {

namespace {

QString Key(const QString& section, const QString& ident) {
    return section + '/' + ident;
}

// The stored text of a value. An unquoted INI value holding commas comes back from QSettings
// as a list; it is joined again so that "JPG,THM" reads as the one text it was written as.
QString AsText(const QVariant& value) {
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(',');
    }
    return value.toString();
}

// Orders value names as a history needs them: numbers first by value, then the others by name.
bool NameBefore(const QString& a, const QString& b) {
    bool aNum = false;
    bool bNum = false;
    const qlonglong av = a.toLongLong(&aNum);
    const qlonglong bv = b.toLongLong(&bNum);
    if (aNum != bNum) {
        return aNum;
    }
    if (aNum && av != bv) {
        return av < bv;
    }
    return a < b;
}

} // namespace

std::unique_ptr<QSettings> TSettingsStore::Open() const {
    const auto scope =
        fRoot == TSettingsRoot::CurrentUser ? QSettings::UserScope : QSettings::SystemScope;
    auto settings =
        std::make_unique<QSettings>(QSettings::NativeFormat, scope, kOrganisation, kApplication);
    // Without this a user read would fall through to the machine's file and the organisation's.
    settings->setFallbacksEnabled(false);
    return settings;
}

QString TSettingsStore::Location() const {
    return Open()->fileName();
}

QString TSettingsStore::ReadString(const QString& section, const QString& ident,
                                   const QString& def) const {
    const QVariant value = Open()->value(Key(section, ident));
    return value.isValid() ? AsText(value) : def;
}

Integer TSettingsStore::ReadInteger(const QString& section, const QString& ident,
                                    Integer def) const {
    const QVariant value = Open()->value(Key(section, ident));
    if (!value.isValid()) {
        return def;
    }
    bool ok = false;
    const int number = AsText(value).toInt(&ok, 10);
    return ok ? number : def;
}

bool TSettingsStore::ReadBool(const QString& section, const QString& ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TSettingsStore::ValueExists(const QString& section, const QString& ident) const {
    return Open()->contains(Key(section, ident));
}

void TSettingsStore::WriteString(const QString& section, const QString& ident,
                                 const QString& value) {
    Open()->setValue(Key(section, ident), value);
}

void TSettingsStore::WriteInteger(const QString& section, const QString& ident, Integer value) {
    WriteString(section, ident, QString::number(value));
}

void TSettingsStore::WriteBool(const QString& section, const QString& ident, bool value) {
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TSettingsStore::DeleteKey(const QString& section, const QString& ident) {
    Open()->remove(Key(section, ident));
}

void TSettingsStore::EraseSection(const QString& section) {
    Open()->remove(section);
}

QStringList TSettingsStore::ReadSections() const {
    return Open()->childGroups();
}

std::vector<TSettingsPair> TSettingsStore::ReadSectionValues(const QString& section) const {
    auto settings = Open();
    settings->beginGroup(section);
    QStringList names = settings->childKeys();
    std::sort(names.begin(), names.end(), NameBefore);
    std::vector<TSettingsPair> pairs;
    pairs.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names) {
        pairs.emplace_back(name, AsText(settings->value(name)));
    }
    return pairs;
}

void TSettingsStore::WriteHistory(const QString& section, const QStringList& items) {
    auto settings = Open();
    settings->remove(section);
    settings->beginGroup(section);
    const qsizetype count = std::min<qsizetype>(items.size(), kHistoryMax);
    for (qsizetype i = 0; i < count; ++i) {
        settings->setValue(QString::number(i), items[i]);
    }
    settings->endGroup();
}

QStringList TSettingsStore::ReadHistory(const QString& section) const {
    QStringList items;
    for (const auto& [name, text] : ReadSectionValues(section)) {
        items.append(text);
    }
    return items;
}

TSettingsStore& SettingsStore() {
    static TSettingsStore store;
    return store;
}

} // namespace pixmend
