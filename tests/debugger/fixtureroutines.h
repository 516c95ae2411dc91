#pragma once
// The debugger tests' own routines (fixtures/DBGFIX.m, DBGSUB.m), copied
// into the first routine directory of a private server's environment.

#include "support/gtmserver.h"

#include <QDir>
#include <QFile>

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
