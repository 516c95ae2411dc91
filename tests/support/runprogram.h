#pragma once
// Runs a program of the build (the osk command line) and collects what it
// printed, for tests that check a program from the outside.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct RunResult {
    int exitCode = -1;  // -1 when the program crashed or did not finish
    QByteArray out;     // standard output
    QByteArray err;     // standard error
};

// Runs `program` with `args` and waits for it at most `timeoutMs`; a program
// that does not finish by then is killed and reported as a test failure.
// Creates the QCoreApplication the process needs when the test has none.
RunResult RunProgram(const QString &program, const QStringList &args, int timeoutMs = 30000);
