// Navigation against a private GT.M server over the demo routines: resolving
// references, finding the calls of an entry, keeping the server's text before
// a save and restoring it, and the osk commands over the same code.

#include "navigation/entryreference.h"
#include "navigation/localhistory.h"
#include "navigation/navigationcommands.h"
#include "navigation/references.h"
#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "support/gtmserver.h"
#include "support/runprogram.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads a file straight from the server's filesystem with cat, outside the session, so tests can
// compare exact bytes. A non-zero exit fails the test, but the output is still returned.
QByteArray ServerFile(const GtmServer &server, const QString &path)
{
    const GtmServer::Result r = server.runShell(QStringLiteral("cat '%1'").arg(path));
    EXPECT_EQ(r.exitCode, 0) << r.error.constData();
    return r.output;
}

// The demo routines plus calls of TOTAL^DEMO in every form that must count
// and every form that must not.
class NavigationOnServer : public GtmServerTest {
protected:
    // The base fixture is set up first; the assertion stops the test if the session did not come
    // up.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        server().connect(m_session);
        ASSERT_TRUE(m_session.Active());
    }

    // Runs once per suite, after the base suite setup, with a session of its own because the
    // fixture member does not exist in a static function. It writes NAVREF and extends DEMO, so
    // every test here sees both routines.
    static void SetUpTestSuite()
    {
        GtmServerTest::SetUpTestSuite();
        TOskConnect session;
        server().connect(session);
        ASSERT_TRUE(session.Active());
        // Index 0 and 1 are the server's first and second routine directories, passed as UTF-8
        // bytes.
        const QByteArray r1 = server().routineDirs()[0].toUtf8();
        const QByteArray r2 = server().routineDirs()[1].toUtf8();
        // The lines that must count are the d call, the $$ call with arguments and the zb with an
        // offset. Those that must not count are the string literal, the global ^DEMO("TOTAL"), the
        // call of NAVREF's own TOTAL and the commented-out call.
        WriteRoutineText(session, "NAVREF", r2,
                         {"NAVREF ; calls for the reference search",
                          " d TOTAL^DEMO",
                          " s x=$$TOTAL^DEMO(\"1,2\") ; TOTAL^DEMO in a comment",
                          " w \"TOTAL^DEMO\",!",
                          " s y=^DEMO(\"TOTAL\")",
                          " d TOTAL ; NAVREF's own TOTAL, not DEMO's",
                          " ; d TOTAL^DEMO",
                          " zb TOTAL+1^DEMO:\"w 1\"",
                          " q",
                          "TOTAL q"});
        // DEMO calling its own TOTAL, after its last line.
        TRoutineText demo = ReadRoutineSource(session, "DEMO", r1);
        ASSERT_EQ(demo.Lines.size(), 17);
        // Label USE calls $$TOTAL without a routine name; inside DEMO this counts as a call of
        // TOTAL^DEMO.
        demo.Lines.append("USE w $$TOTAL(\"1,2\"),!");
        WriteRoutineText(session, "DEMO", r1, demo.Lines);
    }

    // The session for one test, connected in SetUp.
    TOskConnect m_session;
};

TEST_F(NavigationOnServer, FindsEveryCallOfAnEntryAndNothingElse)
{
    QStringList lines;
    // The parse result is dereferenced without a check, because each reference used here is one
    // that parses.
    const QList<TReferenceHit> hits = FindReferences(m_session, *ParseEntryReference("TOTAL^DEMO"));
    for (const TReferenceHit &hit : hits)
        lines.append(ReferenceHitLine(hit));
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("File CALC.INT, line 10:  q $$TOTAL^DEMO(list)/n"),
                         QStringLiteral("File DEMO.INT, line 18: USE w $$TOTAL(\"1,2\"),!"),
                         QStringLiteral("File NAVREF.INT, line 2:  d TOTAL^DEMO"),
                         QStringLiteral("File NAVREF.INT, line 3:  s x=$$TOTAL^DEMO(\"1,2\") ; TOTAL^DEMO in a comment"),
                         QStringLiteral("File NAVREF.INT, line 8:  zb TOTAL+1^DEMO:\"w 1\""),
                     }));

    // A local call in its own routine only; a mention in a comment never.
    const QList<TReferenceHit> own = FindReferences(m_session, *ParseEntryReference("TOTAL^NAVREF"));
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0].Line, 6);
    EXPECT_TRUE(FindReferences(m_session, *ParseEntryReference("^HELLO")).isEmpty());  // only MENU's ;;Say hello^HELLO

    // The callback can stop the search at the first hit; a mask narrows it.
    int seen = 0;
    // The callback sees each hit in turn. Returning false stops the search, so it runs once
    // although five hits exist.
    FindReferences(m_session, *ParseEntryReference("TOTAL^DEMO"), [&seen](const TReferenceHit &) {
        ++seen;
        return false;
    });
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(FindReferences(m_session, *ParseEntryReference("TOTAL^DEMO"), {}, "NAV*").size(), 3);
    // A reference without a routine cannot be searched and throws invalid_argument.
    EXPECT_THROW(FindReferences(m_session, *ParseEntryReference("TOTAL")), std::invalid_argument);
}

TEST_F(NavigationOnServer, ResolvesFromTheServerOrTheEditorsOwnText)
{
    struct Case {
        const char *reference;
        const char *routine;
        int line;
        TMissingPart missing;
    };
    const Case cases[] = {
        {"TOTAL^DEMO", "DEMO", 12, TMissingPart::None},
        {"$$VERSION^%DEMO", "%DEMO", 3, TMissingPart::None},
        {"^HELLO", "HELLO", 1, TMissingPart::None},
        {"UP^UTIL", "UTIL", 3, TMissingPart::None},  // the second routine directory
        {"NOSUCH^DEMO", "DEMO", 0, TMissingPart::Label},
        {"TOTAL+9^DEMO", "DEMO", 0, TMissingPart::Offset},
        {"^NOSUCH", "NOSUCH", 0, TMissingPart::Routine},
        {"^1AB", "1AB", 0, TMissingPart::Routine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        // The empty routine name and empty lines mean that only the server's text is used.
        const TEntryTarget target = ResolveOnServer(m_session, *ParseEntryReference(c.reference), "", {});
        EXPECT_EQ(target.Routine, QByteArray(c.routine));
        EXPECT_EQ(target.Line, c.line);
        EXPECT_EQ(target.Missing, c.missing);
    }
    // Inside the editor's routine its own (unsaved) text counts, not the server's.
    const TEntryTarget local = ResolveOnServer(m_session, *ParseEntryReference("NEW"), "DEMO",
                                               {"DEMO ; edited", " q", "NEW q 1"});
    EXPECT_EQ(local.Line, 3);
    EXPECT_EQ(local.Text, "NEW q 1");
}

TEST_F(NavigationOnServer, GoToDefinitionFollowsACallAndBackReturns)
{
    TNavigationHistory history;
    const QByteArray r1 = server().routineDirs()[0].toUtf8();
    const TRoutineText calc = ReadRoutineSource(m_session, "CALC", r1);
    ASSERT_EQ(calc.Lines.value(9), " q $$TOTAL^DEMO(list)/n");
    const TNavigationPlace inCalc{"CALC", 10};

    // Caret index 8 of " q $$TOTAL^DEMO(list)/n" falls inside "TOTAL".
    const TDefinitionJump jump = GoToDefinition(m_session, history, inCalc, QString::fromLatin1(calc.Lines[9]), 8,
                                                calc.Lines);
    ASSERT_TRUE(jump.Target.has_value()) << jump.Message.toStdString();
    EXPECT_EQ(jump.Target->Routine, "DEMO");
    EXPECT_EQ(jump.Target->Line, 12);
    EXPECT_EQ(jump.Target->Text, "TOTAL(list) ; total of a comma list of numbers");
    // A successful jump records the starting place: Back from the target gives inCalc, and Forward
    // from there gives the target again.
    EXPECT_EQ(history.Back({"DEMO", 12}), inCalc);
    EXPECT_EQ(history.Forward(inCalc), (TNavigationPlace{"DEMO", 12}));

    // A local call inside the routine, a missing label, and no reference at all.
    const TDefinitionJump local = GoToDefinition(m_session, history, {"CALC", 14}, QString::fromLatin1(calc.Lines[13]),
                                                 int(calc.Lines[13].indexOf("MUL")), calc.Lines);
    ASSERT_TRUE(local.Target.has_value());
    EXPECT_EQ(local.Target->Line, 5);
    // Caret index 5 falls inside "NOSUCH". The label is missing, so no target is returned, only
    // the message.
    const TDefinitionJump missing = GoToDefinition(m_session, history, {"CALC", 1}, QStringLiteral(" d NOSUCH^DEMO"), 5,
                                                   calc.Lines);
    EXPECT_FALSE(missing.Target.has_value());
    EXPECT_EQ(missing.Message, QStringLiteral("Label \"NOSUCH\" not found in DEMO."));
    // Caret index 6 is inside "TOTAL", but the line is a comment, so there is no reference at all.
    const TDefinitionJump nothing = GoToDefinition(m_session, history, {"CALC", 1}, QStringLiteral(" ; d TOTAL^DEMO"),
                                                   6, calc.Lines);
    EXPECT_FALSE(nothing.Target.has_value());
    EXPECT_EQ(nothing.Message, QStringLiteral("No entry reference at the caret."));
    EXPECT_EQ(history.Back({"CALC", 5}), (TNavigationPlace{"CALC", 14}));  // failed jumps are not recorded
}

TEST_F(NavigationOnServer, ASaveKeepsThePreviousVersionAndARestoreGivesItBackByteForByte)
{
    QTemporaryDir root;
    TLocalHistory history(root.path());
    const QByteArray dir = server().routineDirs()[0].toUtf8();
    const QString file = server().routineDirs()[0] + QStringLiteral("HIST.m");

    // KeepBeforeSave reads the server's current text; with no HIST routine there, it keeps nothing
    // and returns false.
    EXPECT_FALSE(KeepBeforeSave(history, m_session, "HIST", dir));  // nothing on the server yet
    // The first version has non-ASCII bytes, a tab, trailing blanks and an empty line, all of
    // which a restore must reproduce exactly.
    const QList<QByteArray> original = {"HIST ; first version, caf\xc3\xa9", " w \"tab\tand trailing blanks\",!   ",
                                        "", "END q"};
    WriteRoutineText(m_session, "HIST", dir, original);
    // The exact bytes on disk, used at the end to check the restore.
    const QByteArray originalBytes = ServerFile(server(), file);
    ASSERT_FALSE(originalBytes.isEmpty());

    ASSERT_TRUE(KeepBeforeSave(history, m_session, "HIST", dir));
    WriteRoutineText(m_session, "HIST", dir, {"HIST ; second version", " q"});
    // The next save keeps the second; without a location the routine's own directory is read.
    ASSERT_TRUE(KeepBeforeSave(history, m_session, "HIST", QByteArray()));
    // This ServerKey overload takes the session and gives the same key that KeepBeforeSave stored
    // under.
    const QString server_ = TLocalHistory::ServerKey(m_session);
    const QList<THistoryVersion> versions = history.Versions(server_, "HIST");
    ASSERT_EQ(versions.size(), 2);
    // Kept text is the routine's lines, each ending in a newline.
    EXPECT_EQ(history.Read(server_, "HIST", versions[0].Id), "HIST ; second version\n q\n");
    EXPECT_FALSE(KeepBeforeSave(history, m_session, "HIST", dir));  // unchanged since: no new version

    // Restore the first version through the editor's save.
    const QByteArray kept = history.Read(server_, "HIST", versions[1].Id);
    // SplitRoutineText turns the kept bytes back into lines. Writing them through the editor's
    // save must produce a file identical to originalBytes.
    WriteRoutineText(m_session, "HIST", dir, SplitRoutineText(kept));
    EXPECT_EQ(ServerFile(server(), file), originalBytes);
}

// osk over a pristine demo environment.
class OskNavigation : public GtmServerTest {};

TEST_F(OskNavigation, DefinitionAndReferencesPrintAndExitAsDocumented)
{
    {
        // A line with a character the server stores in its own encoding.
        TOskConnect session;
        server().connect(session);
        // NAVUML goes into the second routine directory; its definition case checks that the
        // non-ASCII comment comes back as the same bytes.
        WriteRoutineText(session, "NAVUML", server().routineDirs()[1].toUtf8(), {"NAVUML ; caf\xc3\xa9", " q"});
    }
    struct Case {
        QStringList args;
        int exitCode;
        const char *out;
        const char *err;
    };
    const auto a = [](std::initializer_list<const char *> words) {
        QStringList list;
        for (const char *w : words)
            list.append(QString::fromLatin1(w));
        return list;
    };
    const Case cases[] = {
        {a({"definition", "TOTAL^DEMO"}), 0, "DEMO 12: TOTAL(list) ; total of a comma list of numbers\n", ""},
        {a({"definition", "TOTAL+2^DEMO"}), 0, "DEMO 14:  f i=1:1:$l(list,\",\") s t=t+$p(list,\",\",i)\n", ""},
        {a({"definition", "$$VERSION^%DEMO"}), 0, "%DEMO 3: VERSION() q \"1.0\"\n", ""},
        {a({"definition", "^HELLO"}), 0, "HELLO 1: HELLO ; The smallest routine\n", ""},
        {a({"definition", "^NAVUML"}), 0, "NAVUML 1: NAVUML ; caf\xc3\xa9\n", ""},
        {a({"definition", "NOSUCH^DEMO"}), 1, "", "Label \"NOSUCH\" not found in DEMO.\n"},
        {a({"definition", "TOTAL+9^DEMO"}), 1, "", "\"TOTAL+9^DEMO\" is past the end of DEMO.\n"},
        {a({"definition", "^NOSUCH"}), 1, "", "Routine \"NOSUCH\" not found.\n"},
        {a({"definition", "TOTAL"}), 1, "", "No routine in \"TOTAL\".\n"},
        {a({"definition", "^DEMO\";zsystem \"touch /tmp/x"}), 2, "",
         "\"^DEMO\";zsystem \"touch /tmp/x\" is not an entry reference (LABEL+N^ROUTINE).\n"},
        {a({"references", "TOTAL^DEMO"}), 0, "File CALC.INT, line 10:  q $$TOTAL^DEMO(list)/n\n", ""},
        {a({"references", "MUL^CALC"}), 0, "File CALC.INT, line 14:  f i=1:1:n s r=$$MUL(r,x)\n", ""},
        {a({"references", "SQUARE^DEMO"}), 1, "", "No line of the routines matching \"*\" calls SQUARE^DEMO.\n"},
        {a({"references", "^HELLO", "--mask", "C*"}), 1, "",
         "No line of the routines matching \"C*\" calls ^HELLO.\n"},
        // The same input and the same status as definition's.
        {a({"references", "TOTAL"}), 1, "", "No routine in \"TOTAL\".\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // OSK_PROGRAM is the path of the built program; --port points it at the private server,
        // and the case arguments follow.
        const RunResult r = RunProgram(QStringLiteral(OSK_PROGRAM),
                                       QStringList{QStringLiteral("--port"), QString::number(server().port())}
                                           + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, QByteArray(c.out));
        EXPECT_EQ(r.err, QByteArray(c.err));
    }
}

}  // namespace
