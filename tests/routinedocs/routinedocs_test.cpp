// The routine document commands and the editor window against a real GT.M
// server, with a small host window and the scripted message layer.

#include "fakehost.h"
#include "filebytes.h"
#include "killrelay.h"

#include "routine-core/routinefiles.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/selectdirectoryform.h"
#include "session/oskconnect.h"
#include "session/ui/scriptedmessages.h"
#include "support/gtmserver.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Returns the one QApplication for the whole test binary: it reuses the instance if one already
// exists and otherwise creates it once; the static pointer keeps later calls from building a
// second one.
QApplication &App()
{
    // argc and argv are static because QApplication keeps references to them, and they must stay
    // valid for as long as the application object lives.
    static int argc = 1;
    static char name[] = "routinedocs_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// Returns the file's inode number, or 0 when stat fails, for example when the file is missing; a
// changed inode shows that a new file was put in place rather than the old one being rewritten.
ino_t Inode(const QString &path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
}

// Dialog scripts.
TScriptedMessages::DialogScript NameDialog(const QString &name)
{
    // The dynamic_cast to a reference throws std::bad_cast if the dialog is not a TRoutinesForm,
    // so a script used for the wrong dialog fails loudly; it types the name and reports Accepted
    // without running the dialog's loop.
    return [name](QDialog &d) {
        auto &form = dynamic_cast<TRoutinesForm &>(d);
        form.cbName->setEditText(name);
        return int(QDialog::Accepted);
    };
}
TScriptedMessages::DialogScript DirectoryDialog(const QString &directory)
{
    // Accepts only if the form really selected the requested directory; a directory the form does
    // not offer comes back as Rejected, the same as a cancel.
    return [directory](QDialog &d) {
        auto &form = dynamic_cast<TSelectDirectoryForm &>(d);
        form.SelectDirectory(directory);
        return form.SelectedDirectory() == directory ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}
TScriptedMessages::DialogScript Cancelled()
{
    // Works for any dialog type and always answers Rejected, the same as the user pressing Cancel.
    return [](QDialog &) { return int(QDialog::Rejected); };
}

}  // namespace

// Gives each test a live session in the "user" namespace, a fake host window bound to it, and the
// server's first two routine directories; messages must be declared before layer so that the layer
// is built after it and destroyed before it.
class RoutineDocsTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        // A message or dialog with no scripted answer becomes a test failure instead of blocking
        // the test.
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        server().connect(session);
        // ASSERT_TRUE inside SetUp stops the test here, so no test body runs without a connection.
        ASSERT_TRUE(session.Active());
        session.SetNameSpace("user");
        host = std::make_unique<TFakeHost>(session);
        // value() yields an empty string when the server has fewer directories, so dir2 is empty
        // on a server with only one.
        dir = server().routineDirs().value(0);
        dir2 = server().routineDirs().value(1);
    }
    void TearDown() override
    {
        // The host is destroyed first, closing its windows, and only then is the script checked; a
        // leftover answer means a command asked fewer questions than the test scripted.
        host.reset();
        EXPECT_EQ(messages.Pending(), 0);
    }
    // Loads a routine whose file the test wrote, and returns its window.
    TChildForm *Load(const QString &name, const QByteArray &bytes, const QString &in = {})
    {
        // An empty directory argument means the first routine directory.
        const QString d = in.isEmpty() ? dir : in;
        QString file = name;
        // A routine name starting with % is stored in a file that starts with an underscore, e.g.
        // %RDPCT becomes _RDPCT.m.
        if (file.startsWith('%'))
            file[0] = '_';
        PutFile(d + file + ".m", bytes);
        LoadRoutine(*host, name, "INT", "USER");
        // Returns null when the load opened no window, which the callers check with ASSERT_NE.
        return FindOpenEditor(*host, name);
    }

    TOskConnect session;
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    std::unique_ptr<TFakeHost> host;
    QString dir, dir2;
};

TEST_F(RoutineDocsTest, OpenEditSaveAndReopenAreByteForByte)
{
    // A line of more than 5000 characters checks that long lines survive loading and saving
    // unchanged.
    const QByteArray longLine = " s x=\"" + QByteArray(5000, 'L') + "\"";
    struct Case {
        const char *name;
        const char *file;
        QByteArray bytes;
    } cases[] = {
        {"RDPLAIN", "RDPLAIN.m", "RDPLAIN ;plain\n w \"hi\",!\n q\n"},
        {"%RDPCT", "_RDPCT.m", "%RDPCT ;percent\n q\n"},
        {"RDLONG", "RDLONG.m", "RDLONG ;long\n" + longLine + "\n q\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TChildForm *w = Load(c.name, c.bytes);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Document().Location(), dir);
        EXPECT_FALSE(w->Modified());
        EXPECT_TRUE(IsValidModStamp(w->Document().ModStamp().toUtf8()));
        // The file ended with a line break: no extra empty line.
        EXPECT_EQ(w->Lines().join('\n').toUtf8() + '\n', c.bytes);

        // Edit: a new line after the first, and an empty line before the last.
        w->Editor().insertAt(" ; added\n", 1, 0);
        // lines() - 1 is the index of the last line, " q", so inserting a bare line break at its
        // start puts an empty line just before it.
        w->Editor().insertAt("\n", w->Editor().lines() - 1, 0);
        EXPECT_TRUE(w->Modified());
        // A modified window has change markers; after the save they must be gone and saved-line
        // markers must be present instead.
        EXPECT_FALSE(w->ChangedLines().isEmpty());
        ASSERT_TRUE(FileSave(*host));
        EXPECT_FALSE(w->Modified());
        EXPECT_TRUE(w->ChangedLines().isEmpty());
        EXPECT_FALSE(w->SavedLines().isEmpty());

        // The expected file is built from the original bytes with the same two edits, so the
        // comparison does not depend on what the editor shows.
        QList<QByteArray> expected = SplitRoutineText(c.bytes);
        expected.insert(1, " ; added");
        expected.insert(expected.size() - 1, " ");  // an empty line is stored as one blank
        EXPECT_EQ(FileBytes(dir + c.file), RoutineFileBytes(expected));

        // Close and open again: the same text.
        ASSERT_TRUE(WindowClose(*host));
        EXPECT_EQ(FindOpenEditor(*host, c.name), nullptr);
        // Closing a routine puts its name at the top of the recently used list, and opening it
        // again removes it.
        EXPECT_EQ(host->Mru.Items().value(0), QString(c.name));
        LoadRoutine(*host, c.name, "INT", "USER");
        TChildForm *again = FindOpenEditor(*host, c.name);
        ASSERT_NE(again, nullptr);
        // The reopened text goes through the same file encoding and is compared with the bytes on
        // disk, so it must match exactly.
        EXPECT_EQ(RoutineFileBytes(again->Lines().join('\n').toUtf8().split('\n')), FileBytes(dir + c.file));
        EXPECT_FALSE(host->Mru.Items().contains(c.name));
        ASSERT_TRUE(WindowClose(*host));
    }
    EXPECT_EQ(host->Depth, 0);
    EXPECT_GT(host->Suspends, 0);
}

TEST_F(RoutineDocsTest, OpeningAnOpenRoutineActivatesItWithoutReading)
{
    TChildForm *w = Load("RDTWICE", "RDTWICE ;first\n q\n");
    ASSERT_NE(w, nullptr);
    // A second page becomes active, so the later check on the current page shows that the load
    // switched back to the routine.
    NewEditor(*host);  // another page is active now
    // The file changes on the server while the routine is still open; the window keeps its first
    // line, which shows the second load never read the file.
    PutFile(dir + "RDTWICE.m", "RDTWICE ;changed on the server\n q\n");
    LoadRoutine(*host, "RDTWICE", "INT", "USER");
    EXPECT_EQ(host->Pages.count(), 2);
    EXPECT_EQ(host->Pages.currentWidget(), w);
    EXPECT_EQ(w->Lines().value(0), "RDTWICE ;first");

    // A routine that does not exist opens nothing and asks nothing.
    LoadRoutine(*host, "RDNOSUCH", "INT", "USER");
    EXPECT_EQ(host->Pages.count(), 2);
    EXPECT_TRUE(messages.Shown().isEmpty());
}

TEST_F(RoutineDocsTest, NamingDialogMessagesPerCommand)
{
    // Each command has its own exact invalid-name text, with different line breaks, so the table
    // pins each one.
    struct Case {
        const char *command;
        std::function<bool(TRoutineHost &)> run;
        QString invalid;
        QString overwrite;
    } cases[] = {
        {"Save", FileSave, "\"1AB\" is not valid routine name.", "Routine \"DEMO.INT\" already exists. Overwrite?"},
        {"Save As", FileSaveAs, "\"1AB\"\n\n is not valid routine name.", "Routine \"DEMO.INT\" already exists. Overwrite?"},
        {"Save All", FileSaveAll, "\"1AB\"\n\n is not valid routine name.", "Routine \"DEMO.INT\" already exists. Overwrite?"},
        {"Close", WindowClose, "\"1AB\"\n\n is not valid routine name.", "Routine \"DEMO\" already exists. Overwrite?"},
        {"Close All", WindowCloseAll, "\"1AB\"\n\nis not valid routine name.", "Routine \"DEMO\" already exists. Overwrite?"},
    };
    // DEMO exists on the server; its bytes are kept to show that neither overwrite answer writes
    // it.
    const QByteArray demoBefore = FileBytes(dir + "DEMO.m");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        messages.Clear();
        // Set to 2 so that the Close All case can see the abandoned command set it back to 0.
        host->CloseDecision = 2;
        TChildForm *w = NewEditor(*host);
        w->Document().SetType("INT");
        w->Editor().setText("X ;unnamed\n q");
        // The closing commands first ask whether to save the routine, which adds one message and
        // moves every later index up by one.
        const bool closing = QString(c.command).startsWith("Close");
        if (closing)
            messages.Answer(mbYes);  // "Save routine?"
        // Order of the script: an invalid name raises an error, DEMO raises the overwrite
        // question, No brings the name dialog back, DEMO again raises the question once more, and
        // Cancel ends the command; that makes three name dialogs and three messages, four when
        // closing.
        messages.OnDialog(NameDialog("1AB"));
        messages.OnDialog(NameDialog("DEMO"));
        messages.Answer(mbNo);  // do not overwrite: the dialog comes back
        messages.OnDialog(NameDialog("DEMO"));
        messages.Answer(mbCancel);  // abandons the command
        EXPECT_FALSE(c.run(*host));

        const QStringList texts = messages.Texts();
        ASSERT_EQ(texts.size(), closing ? 4 : 3) << texts.join(" | ").toStdString();
        EXPECT_EQ(texts[closing ? 1 : 0], c.invalid);
        EXPECT_EQ(texts[closing ? 2 : 1], c.overwrite);
        // The invalid-name message must carry the error icon.
        EXPECT_EQ(messages.Shown()[closing ? 1 : 0].Icon, miError);
        EXPECT_EQ(messages.DialogCount(), 3);
        // Abandoned: the window stays as it was, unnamed and modified.
        ASSERT_EQ(host->Pages.count(), 1);
        EXPECT_EQ(w->Document().Name(), "");
        EXPECT_TRUE(w->Modified());
        if (QString(c.command) == "Close All") {
            EXPECT_EQ(host->CloseDecision, 0);
        }
        // The abandoned command leaves the window open, so it is deleted by hand; the next case
        // then starts from no pages and has one page after NewEditor.
        delete w;
    }
    EXPECT_EQ(FileBytes(dir + "DEMO.m"), demoBefore);
}

TEST_F(RoutineDocsTest, SavingANewRoutineAsksForTheDirectory)
{
    // Cancelled directory choice: the name stays, nothing is written, the
    // text stays modified.
    TChildForm *w = NewEditor(*host);
    w->Editor().setText("RDNEWA ;new\n q");
    messages.OnDialog(NameDialog("RDNEWA"));
    // The name dialog is accepted and the directory dialog that follows is cancelled.
    messages.OnDialog(Cancelled());
    EXPECT_FALSE(FileSave(*host));
    EXPECT_EQ(w->Document().Name(), "RDNEWA");
    // Until a directory is chosen, the document's location is still the namespace and not a
    // directory path.
    EXPECT_EQ(w->Document().Location(), "USER");
    EXPECT_TRUE(w->Modified());
    EXPECT_FALSE(QFile::exists(dir + "RDNEWA.m"));
    EXPECT_FALSE(QFile::exists(server().envDir() + "/USERRDNEWA.m"));
    EXPECT_EQ(host->ListLoads, 1);

    // Saved again: the directory is asked (the name is known now) and used.
    messages.OnDialog(DirectoryDialog(dir2));
    EXPECT_TRUE(FileSave(*host));
    EXPECT_EQ(w->Document().Location(), dir2);
    EXPECT_FALSE(w->Modified());
    // The editor text has no final line break, yet the file ends with one.
    EXPECT_EQ(FileBytes(dir2 + "RDNEWA.m"), QByteArray("RDNEWA ;new\n q\n"));
    EXPECT_EQ(host->CurrentType, "INT");

    // Save As: a new name and directory; cancelling the directory changes nothing.
    messages.OnDialog(NameDialog("RDNEWB"));
    messages.OnDialog(Cancelled());
    // The new name is dropped along with the cancelled directory and the window keeps RDNEWA.
    EXPECT_FALSE(FileSaveAs(*host));
    EXPECT_EQ(w->Document().Name(), "RDNEWA");
    messages.OnDialog(NameDialog("RDNEWB"));
    messages.OnDialog(DirectoryDialog(dir));
    EXPECT_TRUE(FileSaveAs(*host));
    EXPECT_EQ(w->Document().Name(), "RDNEWB");
    EXPECT_EQ(w->Document().Location(), dir);
    // Save As writes the current text under the new name, so the first line still reads RDNEWA.
    EXPECT_EQ(FileBytes(dir + "RDNEWB.m"), QByteArray("RDNEWA ;new\n q\n"));
}

TEST_F(RoutineDocsTest, SaveAsListsEveryRoutineAndThenOffersTheCurrentName)
{
    TChildForm *w = Load("RDSAVEAS", "RDSAVEAS ;x\n q\n");
    ASSERT_NE(w, nullptr);
    QStringList listed;
    QString offered;
    messages.OnDialog([&](QDialog &d) {
        auto &form = dynamic_cast<TSaveRoutineForm &>(d);
        // Shown as the user sees it: the list loads shortly after the dialog appears.
        form.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.lwRoutines->topLevelItemCount() > 0; }, 10000));
        listed = form.Names();
        offered = form.RoutineNameText();
        form.hide();
        // Rejected ends Save As without saving, which the checks after the call depend on.
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(FileSaveAs(*host));
    for (const char *name : {"RDSAVEAS", "DEMO", "%DEMO", "HELLO", "ZZLAST"})
        EXPECT_TRUE(listed.contains(name)) << name;
    EXPECT_EQ(offered, "RDSAVEAS");
    EXPECT_EQ(w->Document().Name(), "RDSAVEAS");
}

TEST_F(RoutineDocsTest, SaveAllWritesOnlyWhatChangedHereOrOnTheServer)
{
    TChildForm *a = Load("RDALLA", "RDALLA ;a\n q\n");
    TChildForm *b = Load("RDALLB", "RDALLB ;b\n q\n");
    ASSERT_TRUE(a && b);
    // The inodes are taken before the save to tell a file that was written from one left alone.
    const ino_t aInode = Inode(dir + "RDALLA.m"), bInode = Inode(dir + "RDALLB.m");
    a->Editor().insertAt(" ; edited\n", 1, 0);
    ASSERT_TRUE(FileSaveAll(*host));
    EXPECT_EQ(FileBytes(dir + "RDALLA.m"), QByteArray("RDALLA ;a\n ; edited\n q\n"));
    // A new inode means the file was replaced by another file rather than rewritten in place.
    EXPECT_NE(Inode(dir + "RDALLA.m"), aInode);  // written (a new file renamed into place)
    EXPECT_EQ(Inode(dir + "RDALLB.m"), bInode);  // untouched
    EXPECT_FALSE(a->Modified());

    // The unchanged one's file changed on the server: Save All writes it too.
    PutFile(dir + "RDALLB.m", "RDALLB ;changed elsewhere\n");
    // The new text and an old modification time give the file a stamp that differs from the
    // window's, so Save All treats RDALLB as changed and writes the window's text back over it.
    ASSERT_EQ(server().runShell("touch -d '2021-01-01 00:00:00' " + dir + "RDALLB.m").exitCode, 0);
    ASSERT_TRUE(FileSaveAll(*host));
    EXPECT_EQ(FileBytes(dir + "RDALLB.m"), QByteArray("RDALLB ;b\n q\n"));
}

TEST_F(RoutineDocsTest, CloseAllAnsweredNoThenCancelKeepsTheRest)
{
    QList<TChildForm *> windows;
    for (const char *name : {"RDCA1", "RDCA2", "RDCA3"}) {
        TChildForm *w = Load(name, QByteArray(name) + " ;\n q\n");
        ASSERT_NE(w, nullptr);
        w->Editor().insertAt(" ; modified\n", 1, 0);
        windows.append(w);
    }
    // No answers the first window, which is then closed without being saved; Cancel on the second
    // stops the command, so the third window is never asked about.
    messages.Answer(mbNo);
    messages.Answer(mbCancel);
    EXPECT_FALSE(WindowCloseAll(*host));
    EXPECT_EQ(messages.Texts(), QStringList(2, "Routine text has been changed. Save routine?"));
    EXPECT_EQ(host->Pages.count(), 2);
    EXPECT_EQ(FindOpenEditor(*host, "RDCA1"), nullptr);
    EXPECT_TRUE(windows[1]->Modified() && windows[2]->Modified());
    EXPECT_EQ(host->CloseDecision, 0);
    EXPECT_EQ(host->Mru.Items(), QStringList{"RDCA1"});
    EXPECT_EQ(FileBytes(dir + "RDCA1.m"), QByteArray("RDCA1 ;\n q\n"));  // No: not written
}

TEST_F(RoutineDocsTest, ChangeOnTheServerAsksOnceAndReloads)
{
    TChildForm *w = Load("RDCHG", "RDCHG ;v1\n q\n");
    ASSERT_NE(w, nullptr);
    // A check while the file is unchanged must ask nothing.
    CheckUpdate(*host);
    EXPECT_TRUE(messages.Shown().isEmpty());

    struct Case {
        TMsgButton answer;
        const char *text;
        const char *firstLine;
    } cases[] = {
        {mbNo, "RDCHG ;v2\n q\n", "RDCHG ;v1"},
        {mbYes, "RDCHG ;v3\n q\n", "RDCHG ;v3"},
    };
    // Each case sets a different day, so the modification time, and with it the stamp, differs
    // from the previous case even when both writes fall in the same second.
    int day = 1;
    for (const Case &c : cases) {
        messages.Clear();
        PutFile(dir + "RDCHG.m", c.text);
        ASSERT_EQ(server().runShell(QString("touch -d '2022-01-0%1 10:00:00' ").arg(day++) + dir + "RDCHG.m").exitCode, 0);
        // No keeps the v1 text in the window and Yes reloads v3; in both cases the window is left
        // unmodified.
        messages.Answer(c.answer);
        CheckUpdate(*host);
        EXPECT_EQ(messages.Texts(), QStringList{"Routine \"RDCHG\" has been changed.\nReload from database?"});
        EXPECT_EQ(w->Lines().value(0), c.firstLine);
        EXPECT_FALSE(w->Modified());
        // The answer took the new stamp: the next tick asks nothing.
        messages.Clear();
        CheckUpdate(*host);
        EXPECT_TRUE(messages.Shown().isEmpty());
    }
    // A file that went away gives no valid stamp and no question.
    QFile::remove(dir + "RDCHG.m");
    CheckUpdate(*host);
    EXPECT_TRUE(messages.Shown().isEmpty());
    EXPECT_EQ(host->Depth, 0);
}

TEST_F(RoutineDocsTest, ASaveWithTheServerKilledMidwayKeepsTheOldFileAndTheModifiedText)
{
    const QByteArray old = "RDKILL ;old\n q\n";
    PutFile(dir + "RDKILL.m", old);
    // A limit of 1 << 30 bytes keeps the relay from killing the job while the connection is made
    // and the routine is loaded.
    TKillRelay relay(server().port(), 1 << 30);
    TOskConnect viaRelay;
    viaRelay.SetServerAddress("127.0.0.1");
    viaRelay.SetServerPort(relay.port());
    viaRelay.SetActive(true);
    ASSERT_TRUE(viaRelay.Active());
    TFakeHost relayHost(viaRelay);
    LoadRoutine(relayHost, "RDKILL", "INT", "USER");
    TChildForm *w = FindOpenEditor(relayHost, "RDKILL");
    ASSERT_NE(w, nullptr);

    QStringList lines;
    // 30000 lines of about 34 bytes each make roughly 1 MB of text, far more than the 200000 bytes
    // the relay lets through.
    for (int i = 0; i < 30000; ++i)
        lines.append(QString(" s x(%1)=\"%2\"").arg(i).arg(QString(20, QChar('a' + i % 26))));
    w->Editor().setText(lines.join('\n'));
    // The limit is counted from the bytes already sent, so the job dies partway through the save
    // request and not during anything sent before it.
    relay.SetLimit(relay.clientBytes() + 200000);  // dies while the lines are on their way
    // The save must raise an error and leave the window modified, so the text is not lost.
    EXPECT_ANY_THROW(FileSave(relayHost));
    EXPECT_TRUE(relay.killed());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(relayHost.Depth, 0);
    // The pause gives the server side time to finish anything still in progress before the file is
    // compared with its old bytes.
    QThread::msleep(200);
    EXPECT_EQ(FileBytes(dir + "RDKILL.m"), old);

    // The change check on the dropped session asks nothing and raises nothing.
    EXPECT_FALSE(viaRelay.Active());
    EXPECT_NO_THROW(CheckUpdate(relayHost));
    EXPECT_TRUE(messages.Shown().isEmpty());
}

TEST_F(RoutineDocsTest, ConnectionLostDuringTheChangeCheckIsReportedOnce)
{
    PutFile(dir + "RDLOST.m", "RDLOST ;\n q\n");
    TKillRelay relay(server().port(), 1 << 30);
    TOskConnect viaRelay;
    viaRelay.SetServerAddress("127.0.0.1");
    viaRelay.SetServerPort(relay.port());
    viaRelay.SetActive(true);
    TFakeHost relayHost(viaRelay);
    LoadRoutine(relayHost, "RDLOST", "INT", "USER");
    ASSERT_NE(FindOpenEditor(relayHost, "RDLOST"), nullptr);
    // With the limit equal to the bytes already sent, the room left is 0, so on the next client
    // read nothing is forwarded and the job is killed at once.
    relay.SetLimit(relay.clientBytes());  // the next request kills the job
    // Only the first check raises an error and counts the lost connection; the three checks after
    // it neither raise nor count again.
    EXPECT_ANY_THROW(CheckUpdate(relayHost));
    EXPECT_EQ(relayHost.ConnectionLosses, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NO_THROW(CheckUpdate(relayHost));
    EXPECT_EQ(relayHost.ConnectionLosses, 1);
    EXPECT_EQ(relayHost.Depth, 0);
}

TEST_F(RoutineDocsTest, OpenDialogListsNamesAndOffersToCreateMissingOnes)
{
    // The name list: masks, "%" names, exact names.
    TOpenRoutineForm form(session);
    struct Case {
        const char *mask;
        QStringList contains;
        QStringList excludes;
    } cases[] = {
        {"D*", {"DEMO", "DATES"}, {"HELLO", "%DEMO"}},
        {"%D*", {"%DEMO"}, {"DEMO"}},
        {"HELLO", {"HELLO"}, {"DEMO"}},
        {"", {"DEMO", "%DEMO", "HELLO", "ZZLAST"}, {}},
    };
    for (const Case &c : cases) {
        form.cbName->setEditText(c.mask);
        form.LoadNames();
        const QStringList names = form.Names();
        for (const QString &n : c.contains)
            EXPECT_TRUE(names.contains(n)) << c.mask << " " << n.toStdString();
        for (const QString &n : c.excludes)
            EXPECT_FALSE(names.contains(n)) << c.mask << " " << n.toStdString();
    }
    // Several rows selected give comma text.
    form.cbName->setEditText("*");
    form.LoadNames();
    form.lwRoutines->topLevelItem(0)->setSelected(true);
    form.lwRoutines->topLevelItem(1)->setSelected(true);
    // Two selected rows give the two names joined by one comma.
    EXPECT_EQ(form.RoutineNameText().count(','), 1);

    // Open: an existing routine loads, a missing one is offered.
    messages.OnDialog([](QDialog &d) {
        auto &f = dynamic_cast<TRoutinesForm &>(d);
        f.cbName->setEditText("HELLO, RDMISSING");
        // OkClick runs the dialog's own OK handling, and the script returns the result it set.
        f.OkClick();
        return f.result();
    });
    // Yes answers the offer to create RDMISSING; HELLO exists and loads without a question.
    messages.Answer(mbYes);
    FileOpen(*host);
    EXPECT_EQ(messages.Texts(), QStringList{"\"RDMISSING.INT\" does not exist on server.\nCreate new routine text?"});
    ASSERT_EQ(host->Pages.count(), 2);
    EXPECT_FALSE(FindOpenEditor(*host, "HELLO")->Modified());
    TChildForm *created = FindOpenEditor(*host, "RDMISSING");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->Modified());
    // A routine created this way has the namespace as its location until it is saved into a
    // directory.
    EXPECT_EQ(created->Document().Location(), "USER");
    // The text typed in the name box becomes the first history entry.
    EXPECT_EQ(TRoutinesForm::History().value(0), "HELLO, RDMISSING");
}

TEST_F(RoutineDocsTest, BreakpointRulesInTheGutter)
{
    TChildForm *w = Load("RDBRK", "RDBRK ;\n" + QByteArray(" s x=1\n").repeated(12));
    ASSERT_NE(w, nullptr);

    // Refused: unnamed, INC, MAC; nothing is marked.
    struct Case {
        const char *name;
        const char *type;
        const char *message;
    } refusals[] = {
        {"", "INT", "This routine text have no name, routine must be saved before setting up breakpoint.\n"
                    "Breakpoints can be in INT routines only."},
        {"RDBRK", "INC", "This routine have an INC type.\nBreakpoints can be in INT routines only."},
        {"RDBRK", "MAC", "This routine have a MAC type.\nBreakpoints can be in INT routines only."},
    };
    for (const Case &c : refusals) {
        messages.Clear();
        // The same window is renamed and retyped for each case, so only name and type differ
        // between the refusals.
        w->Document().SetName(c.name);
        w->Document().SetType(c.type);
        // Gutter lines are numbered from 1.
        w->GutterClick(3);
        EXPECT_EQ(messages.Texts(), QStringList{c.message});
        EXPECT_EQ(messages.Shown().value(0).Icon, miInformation);
        EXPECT_EQ(host->Marks.Count(), 0);
    }
    w->Document().SetName("RDBRK");
    w->Document().SetType("INT");

    // Two clicks on a line leave no mark.
    w->GutterClick(3);
    EXPECT_EQ(w->MarkedLines(), QList<int>{3});
    EXPECT_EQ(w->BreakpointColouredLines(), QList<int>{3});
    w->GutterClick(3);
    EXPECT_TRUE(w->MarkedLines().isEmpty());

    // A mark stays on its line number when a line is inserted above it.
    w->GutterClick(10);
    w->Editor().insertAt(" ; inserted\n", 1, 0);
    EXPECT_EQ(w->MarkedLines(), QList<int>{10});
    EXPECT_EQ(w->BreakpointColouredLines(), QList<int>{10});

    // Closing and opening again shows the marks again; a location differing in
    // case finds them, another routine name does not.
    w->SetModified(false);
    ASSERT_TRUE(WindowClose(*host));
    LoadRoutine(*host, "RDBRK", "INT", "USER");
    w = FindOpenEditor(*host, "RDBRK");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->MarkedLines(), QList<int>{10});
    // The location is matched without regard to case, but the routine name is matched with case,
    // as the next check shows.
    EXPECT_TRUE(host->Marks.HasBreakpoint(dir.toLower(), "RDBRK", 10));
    EXPECT_FALSE(host->Marks.HasBreakpoint(dir, "rdbrk", 10));

    // A MAC window shows the glyph but keeps the editor's colours.
    w->Document().SetType("MAC");
    w->RefreshWindow();
    EXPECT_EQ(w->MarkedLines(), QList<int>{10});
    EXPECT_TRUE(w->BreakpointColouredLines().isEmpty());
}

TEST_F(RoutineDocsTest, RightClickReferenceGoesToTheLabelInAnotherRoutine)
{
    PutFile(dir + "RDROU.m", "RDROU ;target\n q\nTAG ;tag\n s a=1\n s b=2\n q\n");
    TChildForm *w = Load("RDCALL", "RDCALL ;caller\n D TAG+2^RDROU(1)\n s y=$T(F^X)\n q\n");
    ASSERT_NE(w, nullptr);
    // Column 4 of " D TAG+2^RDROU(1)" falls on TAG; the whole reference with offset and routine is
    // taken, without the argument list.
    w->PrepareContextMenu(1, 4);
    EXPECT_EQ(w->LabelReference, "TAG+2^RDROU");
    EXPECT_TRUE(w->GoToLabelAction()->isVisible());
    EXPECT_EQ(w->GoToLabelAction()->text(), "Go to \"TAG+2^RDROU\" as Label");

    // With a selection the popup keeps its state.
    w->Editor().setSelection(3, 0, 3, 2);
    w->PrepareContextMenu(2, 10);
    EXPECT_EQ(w->LabelReference, "TAG+2^RDROU");
    w->Editor().setSelection(0, 0, 0, 0);
    w->Editor().selectAll(false);

    w->PrepareContextMenu(1, 4);
    // The target routine is not open yet, so triggering the action loads it and makes it the
    // current page.
    w->GoToLabelAction()->trigger();
    TChildForm *target = FindOpenEditor(*host, "RDROU");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(host->Pages.currentWidget(), target);
    int line = -1, index = -1;
    target->Editor().getCursorPosition(&line, &index);
    // The cursor position counts from 0; RDROU has TAG at index 2, so TAG+2 is index 4.
    EXPECT_EQ(line, 4);  // two lines after TAG (line 2)

    // A click on a blank between words offers nothing.
    w->PrepareContextMenu(3, 0);
    EXPECT_EQ(w->LabelReference, "");
    EXPECT_FALSE(w->GoToLabelAction()->isVisible());

    // The label box list, and F6 on an INC window doing nothing.
    EXPECT_EQ(target->LabelList(), (QStringList{"RDROU", "TAG"}));
    target->Document().SetType("INC");
    const int pages = host->Pages.count();
    // OtherSource, the F6 command, changes nothing for an INC window: no page is added and the
    // current page stays.
    OtherSource(*host);
    EXPECT_EQ(host->Pages.count(), pages);
    EXPECT_EQ(host->Pages.currentWidget(), target);
}

TEST_F(RoutineDocsTest, EditorKeysAndChangeMarkers)
{
    TChildForm *w = NewEditor(*host);
    // The page is shown and made the active window so the key events reach the focused editor.
    host->Pages.show();
    QApplication::setActiveWindow(&host->Pages);
    w->Editor().setFocus();
    struct Case {
        const char *name;
        QKeyCombination key;
        QString expected;
    } cases[] = {
        {"Ctrl+Y deletes the line", Qt::CTRL | Qt::Key_Y, "one two\nlast"},
        {"Ctrl+T deletes the word", Qt::CTRL | Qt::Key_T, "one two\nfour\nlast"},
        {"Ctrl+Shift+Y deletes to the line end", Qt::CTRL | Qt::SHIFT | Qt::Key_Y, "one two\n\nlast"},
        {"Ctrl+Shift+I indents", Qt::CTRL | Qt::SHIFT | Qt::Key_I, "one two\n  three four\nlast"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetLines replaces the text with no undo step and clears the change markers, so each case
        // starts from a clean window with the cursor at the start of "three four".
        w->SetLines({"one two", "three four", "last"});
        w->Editor().setCursorPosition(1, 0);
        QTest::keyClick(&w->Editor(), c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(w->Editor().text(), c.expected);
        EXPECT_EQ(w->ChangedLines(), QList<int>{2});
    }
    // Undo and redo keys.
    w->SetLines({"abc"});
    w->Editor().setCursorPosition(0, 3);
    QTest::keyClicks(&w->Editor(), "d");
    // Ctrl+Z undoes the typed "d" and Ctrl+Shift+Z redoes it.
    QTest::keyClick(&w->Editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->Editor().text(), "abc");
    QTest::keyClick(&w->Editor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(w->Editor().text(), "abcd");
    // Bookmark 3: set on line 1, go to it from elsewhere.
    w->SetLines({"a", "b", "c"});
    w->Editor().setCursorPosition(1, 0);
    // Ctrl+Shift+3 sets bookmark 3 on index 1 and Ctrl+3 jumps back to it from index 2.
    QTest::keyClick(&w->Editor(), Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
    w->Editor().setCursorPosition(2, 0);
    QTest::keyClick(&w->Editor(), Qt::Key_3, Qt::ControlModifier);
    int line = -1, index = -1;
    w->Editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 1);
}

TEST_F(RoutineDocsTest, NewTextReplacesTheOldWithoutAnUndoStepAndMarksTheDocumentModified)
{
    TChildForm *w = NewEditor(*host);
    w->SetModified(false);
    w->Editor().insertAt("edited\n", 0, 0);
    // Before the replacement the window has a change marker, so the checks below show that
    // SetLines cleared it.
    ASSERT_FALSE(w->ChangedLines().isEmpty());
    // Text beyond ASCII (as a routine in another encoding arrives after its
    // conversion), an empty line and a long line keep every character.
    const QStringList lines{QStringLiteral("\u00c4RGER ;gr\u00fc\u00dfe \u20ac"), QString(),
                            QStringLiteral(" s x=\"") + QString(5000, QLatin1Char('L')) + QStringLiteral("\""),
                            QStringLiteral(" q")};
    w->SetModified(false);
    w->SetLines(lines);
    EXPECT_EQ(w->Lines(), lines);
    EXPECT_TRUE(w->Modified());
    // No undo step: the replaced text cannot be brought back with undo.
    EXPECT_FALSE(w->Editor().isUndoAvailable());
    EXPECT_TRUE(w->ChangedLines().isEmpty());
    EXPECT_TRUE(w->SavedLines().isEmpty());
    // Undo has nothing to take back: the old text does not return.
    w->Editor().undo();
    EXPECT_EQ(w->Lines(), lines);
    // An edit after it is marked and can be undone.
    w->Editor().insertAt("x", 3, 0);
    EXPECT_EQ(w->ChangedLines(), QList<int>{4});
    w->Editor().undo();
    EXPECT_EQ(w->Lines(), lines);

    // Nothing over nothing changes nothing.
    TChildForm *empty = NewEditor(*host);
    empty->SetModified(false);
    // Setting an empty list on an empty window leaves it unmodified, unlike the replacement above.
    empty->SetLines({});
    EXPECT_FALSE(empty->Modified());
    EXPECT_TRUE(empty->Lines().isEmpty());
}

TEST_F(RoutineDocsTest, AMarkedIntLineIsPaintedWhiteOnRed)
{
    TChildForm *w = Load("RDSHOT", "RDSHOT ;shown with marks, labels and colours\n"
                                   " n x,y s x=1\n"
                                   "TAG ; a label\n"
                                   " s y=$p(\"a,b,c\",\",\",2) w !,\"y=\",y\n"
                                   " f i=1:1:3 d SUB(i)\n"
                                   " q\n"
                                   "SUB(n) ; another label\n"
                                   " w n,! q\n");
    ASSERT_NE(w, nullptr);
    // A fixed size keeps the rows being checked inside the grabbed image.
    host->Pages.resize(640, 260);
    host->Pages.show();
    w->GutterClick(4);
    w->GutterClick(7);
    w->Editor().insertAt(" ; edited\n", 2, 0);
    // Processing events lets the window paint before it is grabbed.
    QApplication::processEvents();
    const QImage shot = host->Pages.grab().toImage();
    // The screenshot is saved only when OSK_SCREENSHOT_DIR is set to a non-empty value.
    if (const QString out = qEnvironmentVariable("OSK_SCREENSHOT_DIR"); !out.isEmpty())
        shot.save(out + "/routine-window.png");

    // Line 4 (0-based 3) is painted red: look for pure red in its row, right
    // of the gutter, and for no red in line 2's row.
    QsciScintilla &e = w->Editor();
    // The grab covers the whole host window, so the editor's top-left corner is mapped into its
    // coordinates.
    const QPoint origin = e.mapTo(&host->Pages, QPoint(0, 0));
    const int lineHeight = e.textHeight(0);
    auto redPixels = [&](int line) {
        // Samples the middle of a row, assuming every row is lineHeight high and the editor is not
        // scrolled.
        const int y = origin.y() + line * lineHeight + lineHeight / 2;
        int red = 0;
        // Starts 80 pixels in, past the gutter, and stops 40 pixels before the right edge, so only
        // the text area is scanned.
        for (int x = origin.x() + 80; x < origin.x() + e.width() - 40; ++x)
            if (shot.pixelColor(x, y) == QColor(255, 0, 0))
                ++red;
        return red;
    };
    // Index 3 holds the marked line and must have more than 100 pure red pixels; index 1 has no
    // mark and must have none.
    EXPECT_GT(redPixels(3), 100);
    EXPECT_EQ(redPixels(1), 0);
}

// An open window follows the desktop when its palette turns dark, as long as
// the colours are the defaults; stored colours keep their white paper.
TEST_F(RoutineDocsTest, AWindowFollowsADarkPaletteWithTheDefaultColours)
{
    using SB = QsciScintillaBase;
    // The default colours are put on the host's master settings, which the window can only follow
    // while they stay the defaults.
    ApplyDefaultColours(host->Master);
    TChildForm *w = NewEditor(*host);
    const auto paper = [w] {
        // SCI_STYLEGETBACK returns the colour as 0xBBGGRR, so red is the low byte and blue the
        // high one; the lambda returns its lightness from 0 to 255.
        const long bgr = w->Editor().SendScintilla(SB::SCI_STYLEGETBACK, static_cast<unsigned long>(SB::STYLE_DEFAULT));
        return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)).lightness();
    };
    QPalette dark = w->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    // With the defaults in place, the dark palette must also darken the editor's background.
    w->setPalette(dark);
    EXPECT_LT(paper(), 64);

    // Setting one colour makes the settings stored colours, so ApplyColours brings back the white
    // background despite the dark palette.
    host->Master.CommentAttri.SetForeground(SynRGB(0, 128, 0));  // a stored colour
    w->ApplyColours();
    EXPECT_EQ(paper(), 255);
}
