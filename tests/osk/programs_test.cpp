// The command lines of oskre and oskge, run as programs: help, version and
// usage errors end before any window or connection.

#include "support/runprogram.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <cstddef>

namespace {

// A program run with its arguments: the exit status, and texts its standard
// output and standard error hold.
struct Case {
    const char *program;
    QStringList args;
    int exitCode;
    QByteArray outContains;
    QByteArray errContains;
};

template <std::size_t N>
void RunCases(const Case (&cases)[N])
{
    for (const Case &tc : cases) {
        SCOPED_TRACE((QString::fromLatin1(tc.program) + ' ' + tc.args.join(' ')).toStdString());
        const RunResult r = RunProgram(QString::fromLatin1(tc.program), tc.args);
        EXPECT_EQ(r.exitCode, tc.exitCode) << r.err.constData();
        EXPECT_TRUE(r.out.contains(tc.outContains)) << r.out.constData();
        EXPECT_TRUE(r.err.contains(tc.errContains)) << r.err.constData();
    }
}

TEST(ProgramCommandLines, HelpVersionAndUsageErrors)
{
    const Case cases[] = {
        {OSKRE_PROGRAM, {QStringLiteral("--help")}, 0, "--profile <NAME>", ""},
        {OSKRE_PROGRAM, {QStringLiteral("--help")}, 0, "ROUTINE", ""},
        {OSKRE_PROGRAM, {QStringLiteral("--version")}, 0, "oskre ", ""},
        {OSKRE_PROGRAM, {QStringLiteral("--bogus")}, 2, "", "Unknown option 'bogus'"},
        {OSKRE_PROGRAM, {QStringLiteral("--profile")}, 2, "", "Missing value after '--profile'"},
        {OSKGE_PROGRAM, {QStringLiteral("--help")}, 0, "--profile <NAME>", ""},
        {OSKGE_PROGRAM, {QStringLiteral("--version")}, 0, "1.", ""},
        {OSKGE_PROGRAM, {QStringLiteral("HELLO")}, 2, "", "oskge: unexpected argument \"HELLO\""},
    };
    RunCases(cases);
}

// Help, version and usage errors need no window system: a user logged in
// without a display asks for help first.
TEST(ProgramCommandLines, HelpAndVersionWithoutADisplay)
{
    const char *const windowSystem[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    QList<QByteArray> saved;
    for (const char *name : windowSystem) {
        saved.append(qgetenv(name));
        qunsetenv(name);
    }
    const Case cases[] = {
        {OSKRE_PROGRAM, {QStringLiteral("--help")}, 0, "--profile <NAME>", ""},
        {OSKRE_PROGRAM, {QStringLiteral("--version")}, 0, "oskre ", ""},
        {OSKRE_PROGRAM, {QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--help")}, 0, "ROUTINE", ""},
        {OSKRE_PROGRAM, {QStringLiteral("--bogus")}, 2, "", "Unknown option 'bogus'"},
        {OSKGE_PROGRAM, {QStringLiteral("--help")}, 0, "--profile <NAME>", ""},
        {OSKGE_PROGRAM, {QStringLiteral("--version")}, 0, "1.", ""},
        {OSKGE_PROGRAM, {QStringLiteral("HELLO")}, 2, "", "oskge: unexpected argument \"HELLO\""},
    };
    RunCases(cases);
    for (int i = 0; i < saved.size(); ++i)
        if (!saved[i].isNull())
            qputenv(windowSystem[i], saved[i]);
}

// A desktop finds a program's windows by their window class, which Qt takes
// from the application's name: the name --version prints before the version.
// Each desktop entry names that class (StartupWMClass).
TEST(ProgramCommandLines, DesktopEntriesNameTheWindowClass)
{
    const QByteArray source = qgetenv("OSK_SOURCE_DIR");
    if (source.isEmpty())
        GTEST_SKIP() << "OSK_SOURCE_DIR not set (run through ctest)";
    const struct {
        const char *program;
        const char *entry;
    } cases[] = {
        {OSKRE_PROGRAM, "routine-editor/oskre.desktop"},
        {OSKGE_PROGRAM, "packaging/oskge.desktop"},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.entry);
        const RunResult r = RunProgram(QString::fromLatin1(tc.program), {QStringLiteral("--version")});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QString version = QString::fromUtf8(r.out).trimmed();
        const QString name = version.left(version.lastIndexOf(QLatin1Char(' ')));
        ASSERT_FALSE(name.isEmpty()) << r.out.constData();
        QFile entry(QString::fromLocal8Bit(source) + QLatin1Char('/') + QLatin1String(tc.entry));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        QStringList classes;
        for (const QByteArray &line : entry.readAll().split('\n'))
            if (line.startsWith("StartupWMClass="))
                classes << QString::fromUtf8(line.mid(int(qstrlen("StartupWMClass="))));
        EXPECT_EQ(classes, QStringList{name});
    }
}

} // namespace
