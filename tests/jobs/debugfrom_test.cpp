// From a job's stack frame to the routine editor: oskre's --goto and
// --debug-from options, and the start at a place against a private GT.M
// server (the routine at the frame's line, a breakpoint mark there, the
// Debug dialog offering the line's entry).

#include "support/gtmserver.h"

#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/debugwiring.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/startplace.h"
#include "session/connection.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/scriptedmessages.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Returns the process's QApplication and creates one on first use. argc and argv are static
// because QApplication keeps references to them for as long as it lives.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "jobs_debugfrom_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// Gives TakeStartPlace a writable, C-style argv built from the byte arrays. It then copies back
// the first argc entries, with argc as it stands after the call, so tests can see which words were
// taken out.
TStartPlace Take(QList<QByteArray> args, QList<QByteArray> &left)
{
    // args is taken by value, so the buffers behind these data() pointers stay alive and writable
    // while TakeStartPlace works on them.
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    // The argv array ends in a null pointer, like the argv that main receives.
    argv.push_back(nullptr);
    int argc = int(args.size());
    const TStartPlace start = TakeStartPlace(argc, argv.data());
    left.clear();
    for (int i = 0; i < argc; ++i)
        left << argv[i];
    return start;
}

}  // namespace

TEST(StartPlace, OptionsAreTakenOutOfTheArguments)
{
    QList<QByteArray> left;
    // --debug-from takes the next word as its place and sets Debug. Both words are removed, while
    // --profile p and the routine name stay, in order.
    TStartPlace s = Take({"oskre", "--profile", "p", "--debug-from", "ZLKT+5^ZLKT", "DEMO"}, left);
    EXPECT_EQ(s.Place, "ZLKT+5^ZLKT");
    EXPECT_TRUE(s.Debug);
    EXPECT_TRUE(s.Error.isEmpty());
    EXPECT_EQ(left, (QList<QByteArray>{"oskre", "--profile", "p", "DEMO"}));

    // The one-word form --goto=PLACE gives the place and leaves Debug off.
    s = Take({"oskre", "--goto=wait^ZLKT"}, left);
    EXPECT_EQ(s.Place, "wait^ZLKT");
    EXPECT_FALSE(s.Debug);
    EXPECT_EQ(left, QList<QByteArray>{"oskre"});

    s = Take({"oskre", "DEMO"}, left);
    EXPECT_TRUE(s.Place.isEmpty());
    EXPECT_EQ(left, (QList<QByteArray>{"oskre", "DEMO"}));

    // After "--" everything is a routine.
    s = Take({"oskre", "--", "--goto"}, left);
    EXPECT_TRUE(s.Place.isEmpty());
    EXPECT_EQ(left, (QList<QByteArray>{"oskre", "--", "--goto"}));

    // A shell separator, a routine name starting with a digit, and an empty place each give an
    // Error and leave Place empty.
    for (const QByteArray &bad : {QByteArray("x;y"), QByteArray("^1A"), QByteArray("")}) {
        s = Take({"oskre", "--goto", bad}, left);
        EXPECT_FALSE(s.Error.isEmpty()) << bad.constData();
        EXPECT_TRUE(s.Place.isEmpty());
    }
    // An option as the last word, with no place after it, gives this exact message.
    s = Take({"oskre", "--debug-from"}, left);
    EXPECT_EQ(s.Error, "--debug-from needs a place (LABEL+N^ROUTINE)");
}

class DebugFromTest : public GtmServerTest {
protected:
    // Order matters here. The base fixture's server comes first, so its port and routine directory
    // exist. Then come the application and a private settings directory, into which the "Test"
    // profile is written.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
        // Any failure reported through the scripted message layer becomes a test failure.
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        TConnection c;
        c.Name = QStringLiteral("Test");
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = QString::number(server().port());
        WriteConnection(c);
        QFile f(server().routineDirs()[0] + QStringLiteral("ZDBGF.m"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ZDBGF ; a routine to start from\n s a=1\nin s b=2\n s c=3\n q\n");
    }
    // Resets the settings directory so that later tests do not use this test's temporary one.
    void TearDown() override { SetSettingsDirectory(QString()); }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    // Declared after m_messages, so the layer is built after the object it is given and destroyed
    // before it.
    TScopedMessageLayer m_layer{m_messages};
};

TEST_F(DebugFromTest, TheFramesRoutineOpensAtItsLineWithAMarkAndTheDebugDialog)
{
    TMainForm form(QStringList{QStringLiteral("in+1^ZDBGF")});
    TConnection profile;
    // The profile written in SetUp is read back, named, and handed to the form as the profile it
    // starts with.
    ReadConnection(QStringLiteral("Test"), profile);
    profile.Name = QStringLiteral("Test");
    form.SetStartProfile(profile);
    form.StartAtPlace("in+1^ZDBGF", true);
    QString offered;
    // The first dialog's cbText box is read and the dialog is then rejected. The test sees what
    // was offered without going on with it.
    m_messages.OnDialog([&](QDialog &dialog) {
        auto *text = dialog.findChild<QComboBox *>(QStringLiteral("cbText"));
        EXPECT_NE(text, nullptr) << "expected the Debug dialog";
        if (text)
            offered = text->currentText();
        return int(QDialog::Rejected);
    });
    form.show();
    QDeadlineTimer deadline(20000);
    // qWait processes events while waiting, which the dialog needs in order to appear. The loop
    // checks every 20 ms and gives up after 20 seconds.
    while (m_messages.DialogCount() == 0 && !deadline.hasExpired())
        QTest::qWait(20);
    ASSERT_EQ(m_messages.DialogCount(), 1);
    // The offered command names the entry label of the frame's line, without the offset:
    // in+1^ZDBGF becomes "D in^ZDBGF".
    EXPECT_EQ(offered, "D in^ZDBGF");
    TChildForm *w = FindOpenEditor(form, QStringLiteral("ZDBGF"));
    ASSERT_NE(w, nullptr);
    int line = 0, index = 0;
    w->Editor().getCursorPosition(&line, &index);
    EXPECT_EQ(line, 3);  // 0-based: in+1 is the fourth line
    EXPECT_TRUE(form.Debugger().HasBreakpoint(form.DebugWiring().DebugDatabase(), QStringLiteral("ZDBGF"), 4));
    EXPECT_EQ(m_messages.Failures(), QStringList());
    form.close();
}
