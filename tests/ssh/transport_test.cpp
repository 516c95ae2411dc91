// SSH destinations, the ssh command line, profiles that connect through SSH
// or a local socket, and their fields in the Edit Connection form. No server.

#include "../profiles/tempsettings.h"

#include "session/connection.h"
#include "session/oskconnect.h"
#include "session/transport.h"
#include "session/ui/editconnectionform.h"
#include "session/ui/scriptedmessages.h"
#include "session/ui/sshprompt.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// Makes one QApplication on the first call and returns the same one after that. argc and argv are
// static because QApplication needs them to stay valid for its whole life. The object is never
// deleted, so it lasts until the process ends. Tests that build widgets or install an ask handler
// call this first.
QApplication &App()
{
    static int argc = 1;
    static char name[] = "ssh_transport_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

}  // namespace

TEST(SshTarget, ParsesDestinationsAndRefusesWhatSshWouldMisread)
{
    struct Case {
        const char *text;
        bool ok;
        const char *user, *host;
        int port;
    };
    // A case that should parse gives the expected user, host and port; a destination with no port
    // expects port 0. The cases check that brackets come off IPv6 hosts, that a bare "::1" is read
    // as a host and not as host:port, that ports 0 and 65536 and a service name are refused, that
    // inner blanks are refused while outer ones are trimmed, and that a leading "-" is refused
    // even with an "@" in it.
    const Case cases[] = {
        {"db.example", true, "", "db.example", 0},
        {"ann@db.example", true, "ann", "db.example", 0},
        {"ann@db.example:2222", true, "ann", "db.example", 2222},
        {"  10.0.0.5:22 ", true, "", "10.0.0.5", 22},
        {"[::1]:2200", true, "", "::1", 2200},
        {"ann@[fe80::1]", true, "ann", "fe80::1", 0},
        {"::1", true, "", "::1", 0},
        {"", false, "", "", 0},
        {"ann@", false, "", "", 0},
        {"@host", false, "", "", 0},
        {"-oProxyCommand=touch /tmp/x", false, "", "", 0},
        {"-oProxyCommand=x@host", false, "", "", 0},
        {"host:0", false, "", "", 0},
        {"host:65536", false, "", "", 0},
        {"host:ssh", false, "", "", 0},
        {"two words", false, "", "", 0},
        {"host\n", true, "", "host", 0},  // blanks at the ends are trimmed
        {"ho\tst", false, "", "", 0},
        {"[::1", false, "", "", 0},
        {"[::1]x", false, "", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets a fresh target and reason, so fields left by one case cannot satisfy the
        // next.
        TSshTarget target;
        QString why;
        EXPECT_EQ(target.Parse(QString::fromUtf8(c.text), &why), c.ok) << why.toStdString();
        // Parse must give a reason exactly when it refuses and leave the reason empty when it
        // accepts.
        EXPECT_EQ(why.isEmpty(), c.ok);
        if (c.ok) {
            EXPECT_EQ(target.user, QString::fromUtf8(c.user));
            EXPECT_EQ(target.host, QString::fromUtf8(c.host));
            EXPECT_EQ(target.port, c.port);
        }
    }
}

TEST(SshCommand, OptionsDestinationAndRemoteCommandInTheirPlaces)
{
    // Cleared first, so a value set outside the test cannot turn the program into /bin/sh here.
    qunsetenv("OSK_SSH_COMMAND");
    TSshTarget target;
    ASSERT_TRUE(target.Parse("ann@db:2222"));
    QString program;
    QStringList args;

    // With no prompting, ssh gets BatchMode=yes, so it fails instead of waiting for an answer
    // nobody can give.
    SetSshPrompting(TSshPrompting::None);
    SshCommandLine(target, "oskserver connection --env /srv/m", program, args);
    EXPECT_EQ(program, "ssh");
    EXPECT_EQ(args.first(), "-T");
    EXPECT_TRUE(args.contains("BatchMode=yes"));
    // Destination, then "--", then the remote command as one argument, last.
    ASSERT_GE(args.size(), 5);
    // Worked case: "ann@db:2222" parses to user ann, host db and port 2222, so the tail is -p
    // 2222, then ann@db, then "--" and the remote command.
    EXPECT_EQ(args.mid(args.size() - 5), (QStringList{"-p", "2222", "ann@db", "--", "oskserver connection --env /srv/m"}));

    SetSshPrompting(TSshPrompting::Terminal);
    // args is reused from the call before, so SshCommandLine has to replace it rather than append
    // to it; otherwise the earlier BatchMode=yes would still be found.
    SshCommandLine(target, "x", program, args);
    EXPECT_FALSE(args.contains("BatchMode=yes"));
    // Askpass without a handler may not ask at all; with one, it may.
    App();
    SetSshPrompting(TSshPrompting::Askpass);
    // A handler that returns false still turns batch mode off, because what is checked is whether
    // a handler is installed, not what it answers. It is cleared at the end so later tests do not
    // inherit it.
    SetSshAskHandler(nullptr);
    SshCommandLine(target, "x", program, args);
    EXPECT_TRUE(args.contains("BatchMode=yes"));
    SetSshAskHandler([](const QString &, QString &) { return false; });
    SshCommandLine(target, "x", program, args);
    EXPECT_FALSE(args.contains("BatchMode=yes"));
    SetSshAskHandler(nullptr);

    // OSK_SSH_COMMAND runs through the shell with the same arguments after it.
    qputenv("OSK_SSH_COMMAND", "ssh -F /dev/null");
    SetSshPrompting(TSshPrompting::None);
    SshCommandLine(target, "x", program, args);
    // Unset right after the call and before the ASSERT, so a failed assertion cannot leave the
    // variable set for later tests.
    qunsetenv("OSK_SSH_COMMAND");
    EXPECT_EQ(program, "/bin/sh");
    ASSERT_GE(args.size(), 4);
    // The shell gets "exec <command> \"$@\"" with "osk-ssh" as $0, so a multi-word command like
    // "ssh -F /dev/null" works and every ssh argument still reaches it as its own word.
    EXPECT_EQ(args.mid(0, 4), (QStringList{"-c", "exec ssh -F /dev/null \"$@\"", "osk-ssh", "-T"}));
    EXPECT_EQ(args.last(), "x");
}

// A destination refused never starts ssh; a session says why.
TEST(SshCommand, RefusedDestinationOpensNothing)
{
    App();
    TOskConnect session;
    session.SetTransport(TTransportKind::Ssh);
    // A destination starting with "-" makes SetActive(true) fail at once: the session stays
    // inactive and OpenError says why.
    session.SetServerAddress("-oProxyCommand=touch /tmp/oops");
    session.SetActive(true);
    EXPECT_FALSE(session.Active());
    EXPECT_TRUE(session.OpenError().contains("cannot begin with \"-\"")) << session.OpenError().toStdString();
}

class TransportProfileTest : public TempSettingsTest {};

TEST_F(TransportProfileTest, ProfilesKeepTheirTransportAndOldOnesReadAsTcp)
{
    TConnection ssh;
    ssh.Name = "Team";
    ssh.Transport = TTransportKind::Ssh;
    ssh.SshDestination = "ann@db:2222";
    ssh.RemoteCommand = "oskserver connection --env /srv/m";
    ssh.Encoding = "UTF-8";
    WriteConnection(ssh);
    TConnection local;
    local.Name = "Mine";
    local.Transport = TTransportKind::LocalSocket;
    local.SocketPath = "/run/user/1000/oskel/server.sock";
    WriteConnection(local);
    // The Old profile is written as raw keys, with only Address and Port and no transport key, so
    // reading it must fall back to Tcp. For TCP, ConnectionTarget gives the bare address, while
    // the other two kinds get an "ssh " or "socket " prefix.
    RawIni()->setValue("Connections/Old/Address", "db.example");
    RawIni()->setValue("Connections/Old/Port", "5003");

    TConnection read;
    ReadConnection("Team", read);
    EXPECT_EQ(read.Transport, TTransportKind::Ssh);
    EXPECT_EQ(read.SshDestination, "ann@db:2222");
    EXPECT_EQ(read.RemoteCommand, "oskserver connection --env /srv/m");
    EXPECT_EQ(ConnectionTarget(read), "ssh ann@db:2222");
    TConnection mine;
    ReadConnection("Mine", mine);
    EXPECT_EQ(mine.Transport, TTransportKind::LocalSocket);
    EXPECT_EQ(ConnectionTarget(mine), "socket /run/user/1000/oskel/server.sock");
    TConnection old;
    ReadConnection("Old", old);
    EXPECT_EQ(old.Transport, TTransportKind::Tcp);
    EXPECT_EQ(ConnectionTarget(old), "db.example");

    // Turned back into TCP, the profile's keys are TCP's alone again.
    ssh.Transport = TTransportKind::Tcp;
    ssh.Server = "db";
    ssh.Port = "5002";
    ssh.SshDestination.clear();
    ssh.RemoteCommand.clear();
    WriteConnection(ssh);
    auto raw = RawIni();
    raw->beginGroup("Connections/Team");
    // Rewritten as TCP, the group must hold only these four keys: no SSH keys and no transport
    // key. The name is the group itself, not a key.
    EXPECT_EQ(raw->childKeys(), (QStringList{"Address", "Database", "Encoding", "Port"}));
}

class EditTransportTest : public TempSettingsTest {
protected:
    void SetUp() override
    {
        TempSettingsTest::SetUp();
        App();
        // Installs the scripted message layer for the whole test, so that messages shown by the
        // forms land in m_messages. TearDown drops it before the base class tears down.
        m_use = std::make_unique<TScopedMessageLayer>(m_messages);
    }
    void TearDown() override
    {
        m_use.reset();
        TempSettingsTest::TearDown();
    }
    TScriptedMessages m_messages;
    std::unique_ptr<TScopedMessageLayer> m_use;
};

TEST_F(EditTransportTest, ChoiceShowsItsFieldsAndOkChecksThem)
{
    TEditConnectionForm form;
    // The form must be shown, because Qt's isVisible() is false for any widget whose window has
    // not been shown.
    form.show();
    // A new profile: TCP, with TCP's fields as they always were.
    EXPECT_EQ(form.cbTransport->currentText(), "TCP");
    EXPECT_EQ(form.lblTransport->text(), "Connect through:");
    EXPECT_EQ(form.lblTransport->buddy(), form.cbTransport);
    EXPECT_TRUE(form.edtServer->isVisible());
    EXPECT_TRUE(form.edtPort->isVisible());
    EXPECT_FALSE(form.edtSshDestination->isVisible());
    EXPECT_FALSE(form.edtSocketPath->isVisible());

    // Changing the combo's text swaps the visible fields at once, with no event loop.
    form.cbTransport->setCurrentText("SSH");
    EXPECT_FALSE(form.edtServer->isVisible());
    EXPECT_TRUE(form.edtSshDestination->isVisible());
    EXPECT_TRUE(form.edtRemoteCommand->isVisible());
    EXPECT_EQ(form.lblSshDestination->buddy(), form.edtSshDestination);

    // A destination ssh would read as an option is said, and the form stays.
    form.edtName->setText("Team");
    form.edtSshDestination->setText("-oProxyCommand=x");
    form.btnOK->click();
    // A result of 0 means the dialog was not accepted; OK refused the destination and showed
    // exactly one message.
    EXPECT_EQ(form.result(), 0);
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_TRUE(m_messages.Shown()[0].Text.contains("cannot begin with"));
    form.edtSshDestination->setText("ann@db:2222");
    form.btnOK->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    const TConnection c = form.Connection();
    EXPECT_EQ(c.Transport, TTransportKind::Ssh);
    EXPECT_EQ(c.SshDestination, "ann@db:2222");

    // An existing local-socket profile opens on its own fields.
    TEditConnectionForm edit;
    TConnection local;
    local.Name = "Mine";
    local.Transport = TTransportKind::LocalSocket;
    local.SocketPath = "/run/x.sock";
    edit.SetConnection(local);
    edit.show();
    EXPECT_EQ(edit.cbTransport->currentText(), "Local socket");
    EXPECT_TRUE(edit.edtSocketPath->isVisible());
    EXPECT_FALSE(edit.edtServer->isVisible());
    edit.edtSocketPath->clear();
    edit.btnOK->click();
    // m_messages is shared by both forms in this test, so the count is cumulative: one message
    // from the refused SSH destination and one from the empty socket path.
    EXPECT_EQ(m_messages.Shown().size(), 2);
    EXPECT_EQ(edit.result(), 0);
}

// ssh's questions: a host key as Yes/No, a password in the hidden field.
TEST_F(EditTransportTest, SshPromptsGoThroughTheMessageLayer)
{
    const QString hostKey = "The authenticity of host '[127.0.0.1]:2222' can't be established.\n"
                            "ED25519 key fingerprint is SHA256:abc.\n"
                            "Are you sure you want to continue connecting (yes/no/[fingerprint])?";
    QString answer;
    m_messages.Answer(mbYes);
    // Choosing No still returns true, because it is an answer ssh receives as "no". Only the shown
    // text is checked to carry the fingerprint.
    EXPECT_TRUE(AnswerSshPrompt(hostKey, answer));
    EXPECT_EQ(answer, "yes");
    m_messages.Answer(mbNo);
    EXPECT_TRUE(AnswerSshPrompt(hostKey, answer));
    EXPECT_EQ(answer, "no");
    ASSERT_EQ(m_messages.Shown().size(), 2);
    EXPECT_TRUE(m_messages.Shown()[0].Text.contains("SHA256:abc"));

    // The callback gets the prompt dialog itself. ssh's text is shown as the label, word for word,
    // and the field hides its input. The value the callback returns is the dialog's result after
    // OK is clicked.
    m_messages.OnDialog([](QDialog &dialog) {
        auto &form = static_cast<TSshPromptForm &>(dialog);
        EXPECT_EQ(form.lblPrompt->text(), "ann@db's password:");
        EXPECT_EQ(form.edtAnswer->echoMode(), QLineEdit::Password);
        form.edtAnswer->setText("s3cret");
        form.btnOK->click();
        return dialog.result();
    });
    EXPECT_TRUE(AnswerSshPrompt("ann@db's password:", answer));
    EXPECT_EQ(answer, "s3cret");
    m_messages.OnDialog([](QDialog &dialog) {
        static_cast<TSshPromptForm &>(dialog).btnCancel->click();
        return dialog.result();
    });
    // Cancelling gives no answer, so AnswerSshPrompt returns false.
    EXPECT_FALSE(AnswerSshPrompt("Enter passphrase for key '/k':", answer));
}
