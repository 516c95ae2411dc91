/*
 * Tests the settings store through TempSettingsTest, which points it at a fresh temporary folder
 * in SetUp and clears that override in TearDown, so each test starts with no file. Reads with a
 * missing store give the default; written values come back typed. The file is also checked as raw
 * INI through RawIni. Text that is not of the asked type reads as the default. With no override,
 * the OSK_CONFIG_DIR variable names the folder.
 */
#include "tempsettings.h"

#include "session/settings.h"

#include <QFile>

class SettingsTest : public TempSettingsTest {};

TEST_F(SettingsTest, MissingStoreGivesTheDefaultsAndCreatesNothing)
{
    EXPECT_EQ(ReadSetting("FontName", "Courier New"), "Courier New");
    EXPECT_TRUE(ReadBoolSetting("WholeWords", true));
    EXPECT_FALSE(ReadBoolSetting("WholeWords", false));
    EXPECT_EQ(ReadIntSetting("FontSize", 10), 10);
    // Reading alone must not create the INI file.
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(SettingsTest, ValuesRoundTripUnderGlobalViewer)
{
    WriteSetting("FontName", "DejaVu Sans Mono, bold");
    WriteSetting("Empty", "");
    WriteBoolSetting("CaseSensitive", true);
    WriteBoolSetting("WholeWords", false);
    WriteIntSetting("FontSize", -12);

    EXPECT_EQ(ReadSetting("FontName", "x"), "DejaVu Sans Mono, bold");
    EXPECT_EQ(ReadSetting("Empty", "x"), "");
    EXPECT_TRUE(ReadBoolSetting("CaseSensitive", false));
    EXPECT_FALSE(ReadBoolSetting("WholeWords", true));
    EXPECT_EQ(ReadIntSetting("FontSize", 0), -12);
    // Another value's name is still missing.
    EXPECT_EQ(ReadIntSetting("FontName2", 7), 7);

    // The file holds them in the GlobalViewer group, Booleans as 0 and 1.
    auto raw = RawIni();
    // RawIni opens the file apart from the store, so these checks see what is on disk, where the
    // single group holds every value.
    EXPECT_EQ(raw->childGroups(), QStringList{"GlobalViewer"});
    EXPECT_EQ(raw->value("GlobalViewer/CaseSensitive").toString(), "1");
    EXPECT_EQ(raw->value("GlobalViewer/WholeWords").toString(), "0");
    EXPECT_EQ(raw->value("GlobalViewer/FontSize").toString(), "-12");
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeReadAsTheDefault)
{
    // Each default below is tried both ways, true and false, so a pass shows the default was
    // returned rather than "yes" being read as true.
    WriteSetting("FontSize", "big");
    WriteSetting("Flag", "yes");
    EXPECT_EQ(ReadIntSetting("FontSize", 10), 10);
    EXPECT_TRUE(ReadBoolSetting("Flag", true));
    EXPECT_FALSE(ReadBoolSetting("Flag", false));
    // An integer written by hand as text is an integer; any non-zero one is true.
    WriteSetting("Count", "42");
    EXPECT_EQ(ReadIntSetting("Count", 0), 42);
    // The same "42" also reads as a Boolean, true because it is non-zero.
    EXPECT_TRUE(ReadBoolSetting("Count", false));
}

TEST_F(SettingsTest, EnvironmentVariableNamesTheFolderWithoutAnOverride)
{
    QTemporaryDir envDir;
    ASSERT_TRUE(envDir.isValid());
    qputenv("OSK_CONFIG_DIR", envDir.path().toUtf8());
    // An empty directory clears the fixture's override, so the environment variable takes over.
    SetSettingsDirectory(QString());
    EXPECT_EQ(SettingsDirectory(), envDir.path());
    WriteIntSetting("FontSize", 11);
    EXPECT_TRUE(QFile::exists(envDir.filePath("Oskel Group/GTM.ini")));
    // The fixture's temporary folder is no longer written to once the override is cleared.
    EXPECT_FALSE(QFile::exists(IniPath()));
    // Unset before clearing again, so the store goes back to its default place for whatever runs
    // next.
    qunsetenv("OSK_CONFIG_DIR");
    SetSettingsDirectory(QString());
}
