/*
 * Runs a program to completion under a timeout and returns its exit code, standard output and
 * standard error. On the first call it creates a QCoreApplication from a static argv when none
 * exists. A hung program is killed and reported as a gtest failure.
 */
#include "support/runprogram.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

RunResult RunProgram(const QString &program, const QStringList &args, int timeoutMs)
{
    static int argc = 1;
    static char name[] = "osk_program_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
