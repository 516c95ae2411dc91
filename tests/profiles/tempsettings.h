#pragma once
// A fixture that moves the settings store into a fresh temporary folder for
// each test, so no test sees the user's settings or another test's.

#include "session/settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TempSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
    }
    void TearDown() override { SetSettingsDirectory(QString()); }

    QString IniPath() const { return m_dir.filePath(QStringLiteral("Oskel Group/GTM.ini")); }
    // The store's file read on its own, as another program would.
    std::unique_ptr<QSettings> RawIni() const { return std::make_unique<QSettings>(IniPath(), QSettings::IniFormat); }

    QTemporaryDir m_dir;
};
