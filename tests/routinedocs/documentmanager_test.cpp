// The routine document manager against a real GT.M server, without any
// window: open, find, save, save all, close, close all and the check for
// changes, with the window's part scripted (TScriptedChoices) and questions
// answered by the scripted message layer.

#include "filebytes.h"
#include "routineserverfixture.h"

#include "routine-core/routinefiles.h"
#include "routine-editor/routinedocumentmanager.h"
#include "session/ui/scriptedmessages.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Creates a QCoreApplication only when none exists yet; argc and argv are static because Qt
// requires them to stay valid for the application's whole lifetime, and the signal spies below
// need an application instance.
QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "routinedocs_manager_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        app = new QCoreApplication(argc, argv);
    return *app;
}

// The window's part of the commands, scripted: a name and a directory to
// give, and a log of what was asked, in order.
class TScriptedChoices : public TDocumentChoices {
public:
    // An empty Name makes NameDocument refuse, and Directory is returned as it stands, so an empty
    // Directory is the scripted way of choosing no directory; Type defaults to INT to match the
    // Open calls in the tests.
    QString Name, Type = QStringLiteral("INT"), Directory;
    QStringList Log;
    // The number of SuspendTimers calls minus RestoreTimers calls; TearDown expects zero, so every
    // manager command must restore as often as it suspends.
    int Depth = 0;

    void SuspendTimers() override { ++Depth; }
    void RestoreTimers() override { --Depth; }
    // Logs the request before the check, so a refusal still shows as "name" in the log; a scripted
    // Name renames the document with the scripted type and the fixed third argument USER.
    bool NameDocument(TRoutineDocument &d, TNaming) override
    {
        Log << QStringLiteral("name");
        if (Name.isEmpty())
            return false;
        d.Rename(Name, Type, QStringLiteral("USER"));
        return true;
    }
    QString ChooseDirectory(const TRoutineDocument &d) override
    {
        Log << QStringLiteral("directory ") + d.Name();
        return Directory;
    }
    void BeforeWrite(TRoutineDocument &d) override { Log << QStringLiteral("before ") + d.Name(); }
    void Written(TRoutineDocument &d) override { Log << QStringLiteral("written ") + d.Name(); }
    void Closing(TRoutineDocument &d) override { Log << QStringLiteral("closing ") + d.Name(); }
    void ShowDocument(TRoutineDocument &d) override { Log << QStringLiteral("show ") + d.Name(); }
    // Logs only whether the stamp passed in is a valid mod stamp, which lets the check-for-changes
    // test see that the comparison receives the server's stamp.
    void CompareWithServer(TRoutineDocument &d, const QString &stamp) override
    {
        Log << QStringLiteral("compare ") + d.Name() + (IsValidModStamp(stamp.toUtf8()) ? " stamp" : " no stamp");
    }
};

// The question the manager asks before closing a modified document; the Close and CloseAll tests
// compare the shown texts with it.
const QString kSaveQuestion = QStringLiteral("Routine text has been changed. Save routine?");

}  // namespace

class DocumentManagerTest : public RoutineServerTest {
protected:
    // The base fixture is set up first, then the application. Unexpected message-layer failures
    // become gtest failures. The manager takes ownership of the choices object while the test
    // keeps a raw pointer for scripting, which stays valid as long as the manager holds it.
    void SetUp() override
    {
        RoutineServerTest::SetUp();
        App();
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        session.SetNameSpace("user");
        auto owned = std::make_unique<TScriptedChoices>();
        choices = owned.get();
        manager.SetChoices(std::move(owned));
    }
    void TearDown() override
    {
        // Every scripted answer queued by a test must have been used by a question.
        EXPECT_EQ(messages.Pending(), 0);
        EXPECT_EQ(choices->Depth, 0) << "every command closes its timer bracket";
    }
    // A routine file the test writes, opened in the manager.
    TRoutineDocument *OpenFile(const QString &name, const QByteArray &bytes)
    {
        // Writes the file as NAME.m in the fixture's directory, then opens it as INT; the result
        // is null when the server cannot give the routine.
        PutFile(dir + name + ".m", bytes);
        return manager.Open(name, "INT");
    }

    // Declaration order matters: messages is built before the layer that refers to it, and both
    // are built before the manager, so questions the manager asks reach the scripted layer.
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    TRoutineDocumentManager manager{session};
    TScriptedChoices *choices = nullptr;
};

TEST_F(DocumentManagerTest, OpenReadsTheRoutineOnceAndFindsItByName)
{
    // Counts documentAdded, so the test can show that opening the routine a second time adds
    // nothing.
    QSignalSpy added(&manager, &TRoutineDocumentManager::documentAdded);
    TRoutineDocument *d = OpenFile("DMOPEN", "DMOPEN ;open\n w 1\n q\n");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Lines(), QStringList({"DMOPEN ;open", " w 1", " q"}));
    EXPECT_EQ(d->Location(), dir);
    EXPECT_TRUE(IsValidModStamp(d->ModStamp().toUtf8()));
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(manager.Find("DMOPEN"), d);
    // Lookup is case-sensitive, so the lowercase name finds nothing.
    EXPECT_EQ(manager.Find("dmopen"), nullptr) << "names are exact";

    // Opened again: the same document, not read again.
    PutFile(dir + "DMOPEN.m", "DMOPEN ;changed\n");
    // The file on disk has changed, yet Open returns the document already held and keeps its first
    // text.
    EXPECT_EQ(manager.Open("DMOPEN", "INT"), d);
    EXPECT_EQ(d->Lines().value(0), "DMOPEN ;open");
    EXPECT_EQ(added.count(), 1);

    // A routine the server does not have gives no document.
    EXPECT_EQ(manager.Open("DMNONE", "INT"), nullptr);
    // A failed Open leaves the list as it was and emits no documentAdded.
    EXPECT_EQ(manager.Documents(), QList<TRoutineDocument *>{d});
    EXPECT_EQ(added.count(), 1);

    // Read again: the server's text, not modified.
    d->SetLines({"DMOPEN ;mine"});
    // Local edits plus the modified flag, which Read must discard in favour of the server's
    // current file.
    d->SetModified(true);
    manager.Read(*d);
    EXPECT_EQ(d->Lines(), QStringList{"DMOPEN ;changed"});
    EXPECT_FALSE(d->IsModified());
}

TEST_F(DocumentManagerTest, SaveWritesTheTextAndNamesANewRoutineFirst)
{
    TRoutineDocument *d = OpenFile("DMSAVE", "DMSAVE ;v1\n q\n");
    ASSERT_NE(d, nullptr);
    QSignalSpy saved(d, &TRoutineDocument::saved);
    d->SetLines({"DMSAVE ;v2", " q"});
    d->SetModified(true);
    // Back-dating the file gives it a stamp that the save must replace, so the inequality check
    // below means something.
    ASSERT_EQ(server().runShell("touch -d '2021-01-01 00:00:00' " + dir + "DMSAVE.m").exitCode, 0);
    const QString stamp = QString::fromUtf8(GetModStamp(session, "DMSAVE", dir.toUtf8()));
    ASSERT_TRUE(manager.Save(*d));
    EXPECT_EQ(FileBytes(dir + "DMSAVE.m"), QByteArray("DMSAVE ;v2\n q\n"));
    EXPECT_FALSE(d->IsModified());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_NE(d->ModStamp(), stamp);
    EXPECT_EQ(d->ModStamp(), QString::fromUtf8(GetModStamp(session, "DMSAVE", dir.toUtf8())))
        << "the document knows the stamp of the file it wrote";
    // A document that already has a name is neither named nor given a directory; only the write
    // brackets appear in the log.
    EXPECT_EQ(choices->Log, QStringList({"before DMSAVE", "written DMSAVE"}));
    // Saving an existing routine adds no name to the routine list.
    EXPECT_FALSE(manager.TakeNamesChanged());

    // A new document: named by the window, then written where it chooses.
    struct Case {
        QString name, directory;
        bool saved;
        QStringList log;
    } cases[] = {
        {"", dir, false, {"name"}},
        {"DMNEW", "", false, {"name", "directory DMNEW"}},
        {"DMNEW", dir, true, {"directory DMNEW", "before DMNEW", "written DMNEW"}},
    };
    // The same unnamed document goes through the cases in order. With an empty name, naming is
    // refused and the save stops. With DMNEW but no directory, the save stops after the directory
    // is asked for, although the rename has already taken effect. In the last case it is already
    // named, so only the directory is asked for and it is written.
    TRoutineDocument *fresh = manager.New();
    fresh->SetLines({"DMNEW ;new", " q"});
    fresh->SetModified(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.directory.toStdString());
        choices->Log.clear();
        choices->Name = c.name;
        choices->Directory = c.directory;
        EXPECT_EQ(manager.Save(*fresh), c.saved);
        EXPECT_EQ(choices->Log, c.log);
        // The modified flag is cleared only by a save that actually writes.
        EXPECT_EQ(fresh->IsModified(), !c.saved);
    }
    EXPECT_EQ(FileBytes(dir + "DMNEW.m"), QByteArray("DMNEW ;new\n q\n"));
    EXPECT_EQ(fresh->Location(), dir);
    EXPECT_TRUE(manager.TakeNamesChanged()) << "the routine list needs the new name";
    // TakeNamesChanged reports once and then resets.
    EXPECT_FALSE(manager.TakeNamesChanged());
}

TEST_F(DocumentManagerTest, SaveAllWritesOnlyWhatChangedHereOrOnTheServer)
{
    TRoutineDocument *a = OpenFile("DMALLA", "DMALLA ;a\n q\n");
    TRoutineDocument *b = OpenFile("DMALLB", "DMALLB ;b\n q\n");
    TRoutineDocument *c = OpenFile("DMALLC", "DMALLC ;c\n q\n");
    ASSERT_TRUE(a && b && c);
    a->SetLines({"DMALLA ;a edited", " q"});
    a->SetModified(true);
    // DMALLC changes on the server and is back-dated, so its stamp differs from the document's
    // stamp even though the document has no local edits.
    PutFile(dir + "DMALLC.m", "DMALLC ;changed elsewhere\n");
    ASSERT_EQ(server().runShell("touch -d '2021-01-01 00:00:00' " + dir + "DMALLC.m").exitCode, 0);
    QSignalSpy bSaved(b, &TRoutineDocument::saved);
    ASSERT_TRUE(manager.SaveAll());
    // A is written because of its local edit and C because of its changed stamp; B is not in the
    // log, and its file below is untouched.
    EXPECT_EQ(choices->Log, QStringList({"before DMALLA", "written DMALLA", "before DMALLC", "written DMALLC"}));
    EXPECT_EQ(FileBytes(dir + "DMALLA.m"), QByteArray("DMALLA ;a edited\n q\n"));
    EXPECT_EQ(FileBytes(dir + "DMALLB.m"), QByteArray("DMALLB ;b\n q\n"));
    EXPECT_EQ(FileBytes(dir + "DMALLC.m"), QByteArray("DMALLC ;c\n q\n"));
    // B is not written, yet it still emits saved once.
    EXPECT_EQ(bSaved.count(), 1) << "an unchanged text is saved as it is on the server";
    for (TRoutineDocument *d : {a, b, c})
        EXPECT_FALSE(d->IsModified());

    // An unnamed document the window leaves unnamed stops Save All there.
    TRoutineDocument *fresh = manager.New();
    fresh->SetModified(true);
    TRoutineDocument *after = OpenFile("DMALLD", "DMALLD ;d\n q\n");
    after->SetLines({"DMALLD ;d edited"});
    after->SetModified(true);
    choices->Log.clear();
    EXPECT_FALSE(manager.SaveAll());
    EXPECT_EQ(choices->Log, QStringList{"name"});
    EXPECT_EQ(FileBytes(dir + "DMALLD.m"), QByteArray("DMALLD ;d\n q\n"));
    EXPECT_TRUE(after->IsModified());
}

TEST_F(DocumentManagerTest, CloseAsksOnlyForAModifiedTextAndFollowsTheAnswer)
{
    struct Case {
        const char *name;
        bool modified;
        TMsgButton answer;
        bool closed;
        const char *file;  // after the command
    } cases[] = {
        {"DMCL1", false, mbNone, true, "DMCL1 ;v1\n"},
        {"DMCL2", true, mbNo, true, "DMCL2 ;v1\n"},
        {"DMCL3", true, mbYes, true, "DMCL3 ;v2\n"},
        {"DMCL4", true, mbCancel, false, "DMCL4 ;v1\n"},
    };
    // The cases cover the four paths. An unmodified text closes with no question and no queued
    // answer. No closes without writing, Yes writes v2 and then closes, and Cancel keeps both the
    // document and the v1 file.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        choices->Log.clear();
        TRoutineDocument *d = OpenFile(c.name, QByteArray(c.name) + " ;v1\n");
        ASSERT_NE(d, nullptr);
        if (c.modified) {
            d->SetLines({QString(c.name) + " ;v2"});
            d->SetModified(true);
            messages.Answer(c.answer);
        }
        // The spy is created for each case after the open, so it counts only this case's close.
        QSignalSpy closing(&manager, &TRoutineDocumentManager::documentClosing);
        EXPECT_EQ(manager.Close(*d), c.closed);
        EXPECT_EQ(messages.Texts(), c.modified ? QStringList{kSaveQuestion} : QStringList());
        EXPECT_EQ(closing.count(), c.closed ? 1 : 0);
        EXPECT_EQ(manager.Find(c.name) == nullptr, c.closed);
        // Closing is reported to the choices only when the document really goes.
        EXPECT_EQ(choices->Log.contains(QStringLiteral("closing ") + c.name), c.closed);
        EXPECT_EQ(FileBytes(dir + c.name + ".m"), QByteArray(c.file));
    }
}

TEST_F(DocumentManagerTest, CloseAllStopsAtTheFirstDocumentThatStays)
{
    TRoutineDocument *a = OpenFile("DMCA1", "DMCA1 ;\n q\n");
    TRoutineDocument *b = OpenFile("DMCA2", "DMCA2 ;\n q\n");
    TRoutineDocument *c = OpenFile("DMCA3", "DMCA3 ;\n q\n");
    ASSERT_TRUE(a && b && c);
    // The texts are marked modified without being changed, which is enough to make each close ask.
    for (TRoutineDocument *d : {a, b, c})
        d->SetModified(true);
    messages.Answer(mbNo);
    messages.Answer(mbCancel);
    EXPECT_FALSE(manager.CloseAll());
    EXPECT_EQ(messages.Texts(), QStringList(2, kSaveQuestion));
    // Each document is shown before its question. The first answer, No, closes DMCA1; Cancel on
    // DMCA2 stops the command, so DMCA3 is never shown or asked.
    EXPECT_EQ(choices->Log, QStringList({"show DMCA1", "closing DMCA1", "show DMCA2"}));
    EXPECT_EQ(manager.Documents(), QList<TRoutineDocument *>({b, c}));

    // With two No answers the remaining documents close in order and CloseAll succeeds.
    messages.Clear();
    messages.Answer(mbNo);
    messages.Answer(mbNo);
    EXPECT_TRUE(manager.CloseAll());
    EXPECT_TRUE(manager.Documents().isEmpty());
}

TEST_F(DocumentManagerTest, CheckForChangesAsksOnceAndFollowsTheAnswer)
{
    TRoutineDocument *d = OpenFile("DMCHG", "DMCHG ;v1\n q\n");
    ASSERT_NE(d, nullptr);
    // An unchanged file stamp raises no question.
    manager.CheckForChanges();
    EXPECT_TRUE(messages.Shown().isEmpty());

    struct Case {
        TMsgButton answer;
        const char *text;
        const char *firstLine;
        const char *log;
    } cases[] = {
        {mbNo, "DMCHG ;v2\n q\n", "DMCHG ;v1", nullptr},
        {mbYes, "DMCHG ;v3\n q\n", "DMCHG ;v3", "show DMCHG"},
        {mbCompare, "DMCHG ;v4\n q\n", "DMCHG ;v3", "compare DMCHG stamp"},
    };
    // Each case writes new text and gives the file its own modification time, so the stamp differs
    // from the one the document holds in every case.
    int day = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        messages.Clear();
        choices->Log.clear();
        PutFile(dir + "DMCHG.m", c.text);
        ASSERT_EQ(server().runShell(QString("touch -d '2022-01-0%1 10:00:00' ").arg(day++) + dir + "DMCHG.m").exitCode, 0);
        messages.Answer(c.answer);
        manager.CheckForChanges();
        EXPECT_EQ(messages.Texts(), QStringList{"Routine \"DMCHG\" has been changed.\nReload from database?"});
        EXPECT_EQ(d->Lines().value(0), c.firstLine);
        EXPECT_EQ(choices->Log, c.log ? QStringList{c.log} : QStringList());
        // Compare leaves the decision to the comparison, so the old stamp is kept. After No or
        // Yes, a second check must stay silent, because even No stores the new stamp.
        if (c.answer == mbCompare)
            continue;  // the comparison decides; the stamp stays
        messages.Clear();
        manager.CheckForChanges();
        EXPECT_TRUE(messages.Shown().isEmpty()) << "the answer took the new stamp";
    }
}
