#pragma once
// The settings store shared by both programs and the connection profiles.
//
// On Windows it is the current user's registry under
// HKEY_CURRENT_USER\Software\Oskel Group\GTM; elsewhere an INI file
// "<config folder>/Oskel Group/GTM.ini" whose groups mirror the registry keys:
//   Connections/<profile>   one group per connection profile (connection.h)
//   GlobalViewer            the simple settings of both programs (below)
//   RouEditor/MRU           the routine editor's recently-used list
// Booleans are stored as the integers 0 and 1, as the registry holds them.

#include <QString>
#include <memory>

class QSettings;

// The store's root (the "GTM" key). Every call opens a fresh object, so a
// value written through one is seen by the next. Callers use groups below it.
std::unique_ptr<QSettings> OpenSettingsStore();

// Moves the store into an INI file under `directory` (on every platform, the
// registry included) so tests never touch the user's own settings. An empty
// directory restores the default: the folder named by the environment variable
// OSK_CONFIG_DIR when it is set (read at the next use), else the platform's store.
void SetSettingsDirectory(const QString &directory);
// The directory override in force, or empty for the platform default.
QString SettingsDirectory();

// The simple settings under "GlobalViewer": one value per call; a read of a
// missing value (or missing key) gives the default, a write creates what is
// missing. A stored value of the wrong type reads as the default.
QString ReadSetting(const QString &name, const QString &defaultValue);
void WriteSetting(const QString &name, const QString &value);
bool ReadBoolSetting(const QString &name, bool defaultValue);
void WriteBoolSetting(const QString &name, bool value);
int ReadIntSetting(const QString &name, int defaultValue);
void WriteIntSetting(const QString &name, int value);
