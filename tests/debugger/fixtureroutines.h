#pragma once
// The debugger tests' own routines (fixtures/DBGFIX.m, DBGSUB.m), copied
// into the first routine directory of a private server's environment; a
// suite fixture that has them; and a wait for a server job to be gone.

#include "support/gtmserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

inline void InstallFixtureRoutines(GtmServer &server)
{
    const QDir from(QStringLiteral(OSK_DEBUG_FIXTURES));
    for (const QString &name : from.entryList({QStringLiteral("*.m")}, QDir::Files)) {
        const QString target = server.routineDirs().value(0) + name;
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(from.filePath(name), target)) << target.toStdString();
    }
}

// Waits up to 5 s for server job `pid` to be gone; false when it stays.
inline bool JobEnds(const GtmServer &server, qint64 pid)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        if (!server.connectionJobs().contains(pid))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// One server per suite, with the fixture routines installed.
class DebuggerServerTest : public GtmServerTest {
protected:
    static void SetUpTestSuite()
    {
        GtmServerTest::SetUpTestSuite();
        InstallFixtureRoutines(server());
    }
    bool JobEnds(qint64 pid) { return ::JobEnds(server(), pid); }
};
