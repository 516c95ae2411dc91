#pragma once
// Shared pieces of the routine editor tests: one QApplication per test
// program, a fixture that moves the settings store into a fresh temporary
// folder and installs a scripted message layer.

#include "session/settings.h"
#include "session/ui/scriptedmessages.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Processes events until `done` holds or `ms` pass; returns `done()`.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

inline QApplication &EnsureApp()
{
    static int argc = 1;
    static char name[] = "routineeditor_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

class EditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
    }
    void TearDown() override { SetSettingsDirectory(QString()); }

    // The store's file read on its own, as the other program would.
    std::unique_ptr<QSettings> RawIni() const
    {
        return std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("Oskel Group/GTM.ini")), QSettings::IniFormat);
    }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    TScopedMessageLayer m_layer{m_messages};
};
