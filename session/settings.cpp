/*
 * Reads and writes the simple settings under the "GlobalViewer" group, opening a fresh QSettings
 * store for every value. The store is an INI file under a chosen directory when one is set, by
 * SetSettingsDirectory or, at first use, by the OSK_CONFIG_DIR environment variable. Otherwise it
 * is the platform's user store, with fallbacks off. Typed reads go through string conversion or
 * ToInt and give the caller's default when the value is missing or does not convert.
 */
#include "session/settings.h"

#include <QDir>
#include <QSettings>
#include <QStringList>

namespace {

const char kOrganization[] = "Oskel Group";
const char kApplication[] = "GTM";
const char kSettingsGroup[] = "GlobalViewer";

// Makes the environment variable be read only once; an empty SetSettingsDirectory clears it, so
// the next use reads OSK_CONFIG_DIR again.
bool g_directoryChosen = false;
QString g_directory;

QString EffectiveDirectory()
{
    if (!g_directoryChosen) {
        g_directory = qEnvironmentVariable("OSK_CONFIG_DIR");
        g_directoryChosen = true;
    }
    return g_directory;
}

// The value stored as a 32-bit integer: an int of the registry, or the text of
// one in the INI file. Anything else is no integer.
bool ToInt(const QVariant &value, int &result)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok)
        result = n;
    return ok;
}

}  // namespace

void SetSettingsDirectory(const QString &directory)
{
    g_directory = directory;
    g_directoryChosen = !directory.isEmpty();
}

QString SettingsDirectory() { return EffectiveDirectory(); }

std::unique_ptr<QSettings> OpenSettingsStore()
{
    const QString directory = EffectiveDirectory();
    if (!directory.isEmpty()) {
        // With directory "/tmp/t" the file is "/tmp/t/Oskel Group/GTM.ini", the same layout as the
        // platform's INI store.
        const QString file = QDir(directory).filePath(QStringLiteral("%1/%2.ini").arg(QLatin1String(kOrganization),
                                                                                      QLatin1String(kApplication)));
        auto store = std::make_unique<QSettings>(file, QSettings::IniFormat);
        store->setFallbacksEnabled(false);
        return store;
    }
#ifdef _WIN32
    // HKEY_CURRENT_USER\Software\Oskel Group\GTM, and nothing else: no
    // fallback to the machine-wide or organization-wide keys.
    auto store = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kOrganization), QLatin1String(kApplication));
    store->setFallbacksEnabled(false);
    return store;
#else
    // <config folder>/Oskel Group/GTM.ini; the system-wide file is not read.
    auto store = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                             QLatin1String(kOrganization), QLatin1String(kApplication));
    store->setFallbacksEnabled(false);
    return store;
#endif
}

static QVariant ReadValue(const QString &name)
{
    auto store = OpenSettingsStore();
    store->beginGroup(QLatin1String(kSettingsGroup));
    return store->value(name);
}

static void WriteValue(const QString &name, const QVariant &value)
{
    auto store = OpenSettingsStore();
    store->beginGroup(QLatin1String(kSettingsGroup));
    store->setValue(name, value);
    store->endGroup();
    // Flushes the value before this store object goes away, so the next freshly opened store reads
    // it.
    store->sync();
}

QString ReadSetting(const QString &name, const QString &defaultValue)
{
    const QVariant value = ReadValue(name);
    if (!value.isValid())
        return defaultValue;
    // An INI text with an unquoted comma reads back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    if (!value.canConvert<QString>())
        return defaultValue;
    return value.toString();
}

void WriteSetting(const QString &name, const QString &value) { WriteValue(name, value); }

bool ReadBoolSetting(const QString &name, bool defaultValue)
{
    int n = 0;
    // Any nonzero integer reads as true, so an INI text "2" gives true, while "true" is no integer
    // and gives the default.
    return ToInt(ReadValue(name), n) ? n != 0 : defaultValue;
}

void WriteBoolSetting(const QString &name, bool value) { WriteValue(name, value ? 1 : 0); }

int ReadIntSetting(const QString &name, int defaultValue)
{
    int n = 0;
    return ToInt(ReadValue(name), n) ? n : defaultValue;
}

void WriteIntSetting(const QString &name, int value) { WriteValue(name, value); }
