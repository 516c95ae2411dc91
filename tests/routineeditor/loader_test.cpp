// The routine list loader and the Delete command against a real GT.M server.

#include "reapp.h"
#include "support/gtmserver.h"

#include "routine-editor/childform.h"
#include "routine-editor/mainform.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinelistloader.h"
#include "session/oskconnect.h"

#include <QComboBox>
#include <QTreeWidget>

#include <QDir>
#include <QFile>

namespace {

class LoaderTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        EnsureApp();
        // 2,500 routines ZL0001 ... ZL2500 in the first routine directory, once
        // per server (each suite has its own).
        const QString dir = server().routineDirs().first();
        if (!QFile::exists(dir + QStringLiteral("ZL2500.m"))) {
            for (int i = 1; i <= 2500; ++i) {
                const QString name = QStringLiteral("ZL%1").arg(i, 4, 10, QLatin1Char('0'));
                QFile f(dir + name + QStringLiteral(".m"));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write((name + QStringLiteral(" ; generated\n q\n")).toLatin1());
            }
        }
        server().connect(m_session);
        ASSERT_TRUE(m_session.Active());
    }

    // Runs the loader to idle; returns the events seen.
    QList<TRoutineListLoader::TEvent> RunToIdle(TRoutineListLoader &loader, const QString &mask,
                                                QList<int> *batchSizes = nullptr)
    {
        QList<TRoutineListLoader::TEvent> events;
        for (int guard = 0; guard < 100 && loader.Running(); ++guard) {
            const bool fetch = loader.Step() == TRoutineListLoader::lsFetchBatch;
            const qsizetype before = loader.Batch().size();
            events.append(loader.Tick(mask));
            if (fetch && batchSizes)
                batchSizes->append(int(loader.Batch().size() - before));
        }
        return events;
    }

    TOskConnect m_session;
};

TEST_F(LoaderTest, TwoThousandFiveHundredNamesArriveInThreeBatches)
{
    TRoutineListLoader loader(m_session);
    loader.Start();
    EXPECT_EQ(loader.Tick(QStringLiteral("ZL*")), TRoutineListLoader::leStarted);
    EXPECT_EQ(loader.Step(), TRoutineListLoader::lsNextPattern);
    loader.Tick(QStringLiteral("ZL*"));
    ASSERT_EQ(loader.Step(), TRoutineListLoader::lsFetchBatch);

    QList<int> sizes;
    QList<QByteArray> resumes;
    while (loader.Step() == TRoutineListLoader::lsFetchBatch) {
        const qsizetype before = loader.Batch().size();
        loader.Tick(QStringLiteral("ZL*"));
        sizes.append(int(loader.Batch().size() - before));
        resumes.append(loader.ResumeName());
    }
    EXPECT_EQ(sizes, (QList<int>{1000, 1000, 500}));
    EXPECT_EQ(resumes, (QList<QByteArray>{"ZL1000", "ZL2000", ""}));
    EXPECT_EQ(loader.Step(), TRoutineListLoader::lsNextPattern);

    EXPECT_EQ(loader.Tick(QString()), TRoutineListLoader::leNone);  // no more patterns
    EXPECT_EQ(loader.Step(), TRoutineListLoader::lsCollect);
    loader.Tick(QString());
    EXPECT_EQ(loader.Tick(QString()), TRoutineListLoader::leFill);
    ASSERT_EQ(loader.Result().size(), 2500);
    EXPECT_EQ(loader.Result().first(), "ZL0001");
    EXPECT_EQ(loader.Result().last(), "ZL2500");
    EXPECT_EQ(loader.Tick(QString()), TRoutineListLoader::leIdle);
    EXPECT_FALSE(loader.Running());
}

TEST_F(LoaderTest, MasksPatternAfterPatternTypesAndSeparators)
{
    struct Case {
        const char *mask;
        QList<QByteArray> expected;
    } cases[] = {
        {"HELLO.INT", {"HELLO"}},
        {"C*;DA*", {"CALC", "DATES"}},
        {"DA*,C*", {"DATES", "CALC"}},
        {"DE*", {"DECOMMENT", "DEMO"}},
        {"\"HELLO\" %DEMO", {"HELLO", "%DEMO"}},
        {"H*,HELLO", {"HELLO", "HELLO"}},  // a name matching two patterns comes twice
        {"?ALC", {"CALC"}},
        {";,", {}},                          // separators alone list nothing
        {".INT", {}},                        // an empty pattern is skipped, not sent
        {"NOSUCH*", {}},
    };
    for (const Case &c : cases) {
        TRoutineListLoader loader(m_session);
        loader.Start();
        const auto events = RunToIdle(loader, QString::fromLatin1(c.mask));
        EXPECT_FALSE(loader.Running()) << c.mask;
        EXPECT_EQ(loader.Result(), c.expected) << c.mask;
        EXPECT_TRUE(events.contains(TRoutineListLoader::leFill)) << c.mask;
    }

    // An empty mask lists everything.
    TRoutineListLoader all(m_session);
    all.Start();
    RunToIdle(all, QStringLiteral("  "));
    EXPECT_GT(all.Result().size(), 2500);
    EXPECT_TRUE(all.Result().contains("ZZLAST"));
}

TEST_F(LoaderTest, RestartDuringALoadBeginsAgainWithClearedLists)
{
    TRoutineListLoader loader(m_session);
    loader.Start();
    for (int i = 0; i < 3; ++i)
        loader.Tick(QStringLiteral("ZL*"));
    ASSERT_EQ(loader.Batch().size(), 1000);
    loader.Start();
    EXPECT_TRUE(loader.Batch().isEmpty());
    RunToIdle(loader, QStringLiteral("HELLO"));
    EXPECT_EQ(loader.Result(), QList<QByteArray>{"HELLO"});
}

TEST_F(LoaderTest, AFailingStepThrowsAndLeavesNoGroupReadHandler)
{
    TRoutineListLoader loader(m_session);
    loader.Start();
    loader.Tick(QStringLiteral("*"));
    m_session.SetActive(false);
    EXPECT_ANY_THROW(loader.Tick(QStringLiteral("*")));
    EXPECT_FALSE(m_session.OnGroupRead);
}

TEST_F(LoaderTest, DeleteRemovesTheSourceAndObjectAndRefusesOtherNames)
{
    const QString dir = server().routineDirs().first();
    ASSERT_TRUE(QFile::exists(dir + QStringLiteral("ZL0007.m")));
    // Compile it so there is an object to remove as well.
    ASSERT_EQ(server().runM(QStringLiteral("zlink \"ZL0007\"")).exitCode, 0);

    EXPECT_TRUE(DeleteRoutineSource(m_session, QStringLiteral("ZL0007")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("ZL0007.m")));
    EXPECT_FALSE(QFile::exists(server().envDir() + QStringLiteral("/o1/ZL0007.o")));
    EXPECT_EQ(server().runM(QStringLiteral("w $l($t(+0^ZL0007))")).output.trimmed(), "0");

    // Names that are no routine names never reach the server.
    for (const char *bad : {"A\"B", "1AB", "A.B", "", "A B", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ZL0008;rm"})
        EXPECT_FALSE(DeleteRoutineSource(m_session, QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("ZL0008.m")));
    // A routine that does not exist deletes nothing.
    EXPECT_FALSE(DeleteRoutineSource(m_session, QStringLiteral("NOSUCH")));

    // The % routine of the demo lives in _DEMO.m.
    EXPECT_TRUE(DeleteRoutineSource(m_session, QStringLiteral("%DEMO")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("_DEMO.m")));
}

// The main window's loading of the list, against the same server.
class WindowLoaderTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_dir.path());
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        m_form = std::make_unique<TMainForm>();
        server().connect(m_form->Session());
        ASSERT_TRUE(m_form->Session().Active());
    }
    void TearDown() override
    {
        m_form.reset();
        SetSettingsDirectory(QString());
    }

    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    TScopedMessageLayer m_layer{m_messages};
    std::unique_ptr<TMainForm> m_form;
};

TEST_F(WindowLoaderTest, TheListFillsWithoutWaitingBetweenSteps)
{
    m_form->cbRoutineMask->setEditText(QStringLiteral("ZL*"));
    m_form->StartListLoading();
    // Event-loop passes that never wait: a step that waited for a timer tick
    // would not be due yet and the loader would still run after them.
    int passes = 0;
    for (; passes < 50 && m_form->Loader().Running(); ++passes)
        QCoreApplication::processEvents();
    EXPECT_FALSE(m_form->Loader().Running()) << "after " << passes << " passes";
    EXPECT_EQ(m_form->lwRoutines->topLevelItemCount(), 2500);
    EXPECT_EQ(m_form->lwRoutines->headerItem()->text(0), "Routine Name");
    EXPECT_EQ(m_form->Loader().BatchCount(), 3);
    EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(WindowLoaderTest, NothingIsSentWhileARequestIsOnItsWay)
{
    // An open routine with a stamp, so that the change check has a question.
    LoadRoutine(*m_form, QStringLiteral("ZL0001"), QStringLiteral("INT"), QString());
    TChildForm *w = FindOpenEditor(*m_form, QStringLiteral("ZL0001"));
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Document().ModStamp().isEmpty());
    w->Document().SetModStamp(QStringLiteral("1,1"));  // as if changed on the server
    m_form->cbRoutineMask->setEditText(QStringLiteral("ZL000*"));

    // A reply in chunks; while it arrives a change-check tick comes and a
    // list reload is asked for, with the events processed.
    TOskConnect &session = m_form->Session();
    QList<QByteArray> values;
    bool busyInside = false;
    session.OnGroupRead = [&](TOskConnect &s, const QByteArray &value, bool &cont) {
        cont = true;
        values.append(value);
        if (values.size() == 2) {
            busyInside = s.Busy();
            m_form->CheckUpdateTimer();
            m_form->StartListLoading();
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents();
        }
    };
    session.Execute("f i=1:1:6 d wo^%srv(i*11)");
    session.OnGroupRead = nullptr;
    EXPECT_TRUE(busyInside);
    EXPECT_EQ(values, (QList<QByteArray>{"11", "22", "33", "44", "55", "66"}));
    EXPECT_TRUE(m_messages.Shown().isEmpty()) << m_messages.Texts().join('|').toStdString();
    // The session is still in step.
    EXPECT_EQ(session.Evaluate("100+1"), "101");
    EXPECT_EQ(w->Document().ModStamp(), "1,1");

    // The reload asked for during the wait runs once the request is done.
    ASSERT_TRUE(WaitUntil([&] { return !m_form->Loader().Running(); }, 10000));
    EXPECT_EQ(m_form->lwRoutines->topLevelItemCount(), 9);
    // And the next tick asks its question.
    m_messages.Answer(mbNo);
    m_form->CheckUpdateTimer();
    EXPECT_EQ(m_messages.Texts(), QStringList{"Routine \"ZL0001\" has been changed.\nReload from database?"});
    EXPECT_NE(w->Document().ModStamp(), "1,1");
}

}  // namespace
