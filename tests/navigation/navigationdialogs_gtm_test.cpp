// The compare and history commands of a routine window against a private
// GT.M server, their dialogs answered through the scripted message layer.

#include "navigation/localhistory.h"
#include "navigation/ui/historydialog.h"
#include "navigation/ui/navigationdialogs.h"
#include "routine-core/routinefiles.h"
#include "session/oskconnect.h"
#include "session/ui/scriptedmessages.h"
#include "support/gtmserver.h"
#include "profiles/qtapp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Decodes each line as UTF-8, the form in which the dialogs and their results hold lines.
QStringList Strings(const QList<QByteArray> &lines)
{
    QStringList list;
    for (const QByteArray &line : lines)
        list.append(QString::fromUtf8(line));
    return list;
}

class NavigationDialogs : public GtmServerTest {
protected:
    void SetUp() override
    {
        // The application object must exist before any dialog is built, so it comes before the
        // server setup.
        EnsureApp();
        GtmServerTest::SetUp();
        server().connect(m_session);
        ASSERT_TRUE(m_session.Active());
        // Any message the script did not expect becomes a test failure with its text.
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        m_dir = server().routineDirs()[0].toUtf8();
    }

    TOskConnect m_session;
    TScriptedMessages m_messages;
    // Installs m_messages as the message layer while the fixture lives. It is declared after
    // m_messages, so it is built after it and destroyed before it.
    TScopedMessageLayer m_layer{m_messages};
    QByteArray m_dir;
};

TEST_F(NavigationDialogs, CompareWithServerShowsTheServersTextAndReturnsTheChoice)
{
    const QStringList server = Strings(ReadRoutineSource(m_session, "HELLO", m_dir).Lines);
    ASSERT_EQ(server.size(), 3);
    QStringList mine = server;
    mine[1] = QStringLiteral(" w \"Hello, editor!\",!");
    mine.append(QStringLiteral("MORE q"));
    // The stamp read before comparing; CompareWithServer must report the same one.
    const QByteArray stamp = GetModStamp(m_session, "HELLO", m_dir);
    ASSERT_TRUE(IsValidModStamp(stamp));

    // The handler stands in for the user: it gets the shown dialog, acts on it and returns its
    // result code as the dialog's result.
    m_messages.OnDialog([&](QDialog &d) {
        auto &dialog = dynamic_cast<TCompareDialog &>(d);
        EXPECT_EQ(dialog.Compare()->Left(), server);
        EXPECT_EQ(dialog.Compare()->Differences().size(), 2);
        dialog.TakeServersVersion();
        return dialog.result();
    });
    const TServerComparison taken = CompareWithServer(m_session, "HELLO", m_dir, mine);
    EXPECT_EQ(taken.Outcome, TCompareDialog::TakeServer);
    EXPECT_EQ(taken.Lines, server);
    EXPECT_EQ(taken.ServerStamp, stamp);

    m_messages.OnDialog([](QDialog &d) {
        auto &dialog = dynamic_cast<TCompareDialog &>(d);
        dialog.Compare()->CopyCurrentBlock();  // the server's line 2, keeping the added label
        dialog.KeepMineVersion();
        return dialog.result();
    });
    // No location is given here; the routine is still found and compared.
    const TServerComparison kept = CompareWithServer(m_session, "HELLO", QByteArray(), mine);
    EXPECT_EQ(kept.Outcome, TCompareDialog::KeepMine);
    EXPECT_EQ(kept.Lines, server + QStringList{QStringLiteral("MORE q")});

    m_messages.OnDialog([](QDialog &d) {
        d.reject();
        return d.result();
    });
    const TServerComparison cancelled = CompareWithServer(m_session, "HELLO", m_dir, mine);
    EXPECT_EQ(cancelled.Outcome, TCompareDialog::Cancelled);
    // A cancelled comparison carries no lines.
    EXPECT_TRUE(cancelled.Lines.isEmpty());
    // Each of the three CompareWithServer calls showed exactly one dialog.
    EXPECT_EQ(m_messages.DialogCount(), 3);
}

TEST_F(NavigationDialogs, HistoryRestoresTheVersionASaveReplaced)
{
    QTemporaryDir root;
    TLocalHistory history(root.path());
    const QList<QByteArray> before = ReadRoutineSource(m_session, "LOOPS", m_dir).Lines;
    ASSERT_FALSE(before.isEmpty());
    // Keeps LOOPS's current text before it is overwritten, giving the history exactly one version.
    ASSERT_TRUE(KeepBeforeSave(history, m_session, "LOOPS", m_dir));
    WriteRoutineText(m_session, "LOOPS", m_dir, {"LOOPS ; rewritten", " q"});
    const QStringList now = {QStringLiteral("LOOPS ; rewritten"), QStringLiteral(" q")};

    m_messages.OnDialog([&](QDialog &d) {
        auto &dialog = dynamic_cast<THistoryDialog &>(d);
        EXPECT_EQ(dialog.Versions().size(), 1);
        // The result side of the compare holds the lines now in the editor.
        EXPECT_EQ(dialog.Compare()->Result(), now);
        dialog.accept();  // Restore, with the newest version selected
        return dialog.result();
    });
    // Accepting returns the kept version's lines; rejecting returns no value.
    const auto restored = ShowRoutineHistory(history, m_session, "LOOPS", now);
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(*restored, Strings(before));

    m_messages.OnDialog([](QDialog &d) {
        d.reject();
        return d.result();
    });
    EXPECT_FALSE(ShowRoutineHistory(history, m_session, "LOOPS", now).has_value());
}

}  // namespace
