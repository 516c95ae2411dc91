// The global editor's window offscreen, against a private GT.M server, with
// the scripted message layer answering every box and dialog and the settings
// store in a temporary folder.

#include "support/gtmserver.h"

#include "global-editor/aboutform.h"
#include "global-editor/dataoptionsform.h"
#include "global-editor/globaleditorwindow.h"

#include "session/connection.h"
#include "session/settings.h"
#include "session/textconv.h"
#include "session/ui/connectform.h"
#include "session/ui/scriptedmessages.h"

#include <QAccessible>
#include <QAbstractButton>
#include <QApplication>
#include <QFontDialog>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>
#include <QTabWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "globaleditor_window_test";
    static char *argv[] = {name, nullptr};
    static QApplication *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        app = new QApplication(argc, argv);
    return *app;
}

// A loopback port nobody listens on.
int ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class WindowTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        ASSERT_TRUE(settingsDir.isValid());
        SetSettingsDirectory(settingsDir.path());
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        SaveProfile(server().port());
    }
    void TearDown() override
    {
        if (form)
            form->close();
        form.reset();
        SetSettingsDirectory(QString());
    }

    void SaveProfile(int port)
    {
        TConnection c;
        c.Name = QStringLiteral("demo");
        c.Server = QStringLiteral("127.0.0.1");
        c.Port = QString::number(port);
        c.Database = QStringLiteral("DEMO");
        c.Encoding = QStringLiteral("UTF-8");
        WriteConnection(c);
    }
    // The chooser answers with the stored profile (or is cancelled).
    void ScriptChooser(bool accept)
    {
        messages.OnDialog([accept](QDialog &d) {
            auto *chooser = dynamic_cast<TConnectForm *>(&d);
            EXPECT_NE(chooser, nullptr);
            if (chooser)
                chooser->FormShow();
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    // A connected window, shown, with its settings loaded.
    void OpenForm()
    {
        form = std::make_unique<TGlobalEditorWindow>();
        ScriptChooser(true);
        ASSERT_TRUE(form->StartSession());
        form->show();
        QTest::qWait(60);  // the stored settings load just after the first show
    }
    QModelIndex Index(TGlobalRow *row) { return form->Tree().Model().IndexOf(row); }
    TGlobalRow *Top(int i = 0) { return form->Tree().Model().Top(i); }
    void OpenByEnter(const QString &text)
    {
        form->cbGlobals->setEditText(text);
        QTest::keyClick(form->cbGlobals, Qt::Key_Return);
    }
    QByteArray Value(const QByteArray &expression) { return form->Session().Evaluate(expression); }

    QTemporaryDir settingsDir;
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
    std::unique_ptr<TGlobalEditorWindow> form;
};

TEST_F(WindowTest, StartUp)
{
    // Cancelled chooser: the program ends without a window.
    form = std::make_unique<TGlobalEditorWindow>();
    EXPECT_EQ(form->windowTitle(), "Oskel Global Editor");
    EXPECT_EQ(QApplication::applicationName(), "Oskel Global Editor");
    ScriptChooser(false);
    EXPECT_FALSE(form->StartSession());
    EXPECT_FALSE(form->Session().Active());
    EXPECT_TRUE(messages.Texts().isEmpty());

    // A server that does not answer: the message, then the end.
    SaveProfile(ClosedPort());
    ScriptChooser(true);
    EXPECT_FALSE(form->StartSession());
    EXPECT_EQ(messages.Texts(), QStringList{"Failed to connect to server \"127.0.0.1\".\n"
                                            "Check server address and port are correct and server is running."});
    EXPECT_EQ(messages.Shown().last().Icon, miError);

    // The stored profile: connected, the server's character set applied.
    SaveProfile(server().port());
    ScriptChooser(true);
    EXPECT_TRUE(form->StartSession());
    EXPECT_TRUE(form->Session().Active());
    EXPECT_EQ(form->Session().NameSpace(), "DEMO");
    EXPECT_EQ(ConnectionEncoding(), "UTF-8");
}

// oskge --profile NAME: connected without the chooser; an unknown name is
// said, then the chooser asks.
TEST_F(WindowTest, StartWithAProfileName)
{
    form = std::make_unique<TGlobalEditorWindow>();
    EXPECT_TRUE(form->StartSession(QStringLiteral("demo")));
    EXPECT_TRUE(form->Session().Active());
    EXPECT_EQ(form->Session().NameSpace(), "DEMO");
    EXPECT_EQ(messages.DialogCount(), 0);
    EXPECT_TRUE(messages.Texts().isEmpty());

    form = std::make_unique<TGlobalEditorWindow>();
    ScriptChooser(false);
    EXPECT_FALSE(form->StartSession(QStringLiteral("nope")));
    EXPECT_EQ(messages.Texts(), QStringList{"There is no connection profile \"nope\"."});
    EXPECT_EQ(messages.DialogCount(), 1);
}

TEST_F(WindowTest, SettingsLoadedAfterShowAndStoredOnClose)
{
    OpenForm();
    EXPECT_EQ(form->Tree().FetchTimes, 40);
    EXPECT_EQ(form->Tree().MaxLen, 200);
    EXPECT_EQ(form->size(), QSize(593, 636));
    EXPECT_EQ(form->pcValue->currentWidget(), form->tsAsString);
    form->resize(640, 480);
    form->Tree().FetchTimes = 12;
    form->close();
    EXPECT_FALSE(form->Session().Active());
    EXPECT_EQ(ReadIntSetting("FetchTimes", 0), 12);
    EXPECT_EQ(ReadIntSetting("MaxLen", 0), 200);
    EXPECT_EQ(ReadIntSetting("WindowState", -1), 0);
    EXPECT_EQ(ReadIntSetting("Width", 0), 640);
    EXPECT_EQ(ReadIntSetting("Height", 0), 480);

    // The next start takes them back, and the shared font values.
    WriteIntSetting("MaxLen", 9);
    WriteSetting("FontName", "Serif");
    WriteIntSetting("FontSize", 17);
    WriteIntSetting("FontStyle", 2);
    OpenForm();
    EXPECT_EQ(form->Tree().FetchTimes, 12);
    EXPECT_EQ(form->Tree().MaxLen, 9);
    EXPECT_EQ(form->size(), QSize(640, 480));
    EXPECT_EQ(form->MemoString->font().family(), "Serif");
    EXPECT_EQ(form->TreeView->font().pointSize(), 17);
    EXPECT_TRUE(form->TreeView->font().italic());
    EXPECT_FALSE(form->TreeView->font().bold());
}

TEST_F(WindowTest, DataOptions)
{
    OpenForm();
    struct Case {
        QString fetch, len;
        int fetchTimes, maxLen;
    };
    const Case cases[] = {
        {"7", "-3", 7, -3},      // taken as typed
        {"abc", "", 40, 200},    // no number: the defaults
        {" 70000 ", "12", 70000, 12},
    };
    for (const Case &c : cases) {
        QString shown;
        messages.OnDialog([&](QDialog &d) {
            auto &f = dynamic_cast<TDataOptionsForm &>(d);
            EXPECT_EQ(f.windowTitle(), "Data Options");
            shown = f.FetchEdit->text() + "/" + f.LenEdit->text();
            f.FetchEdit->setText(c.fetch);
            f.LenEdit->setText(c.len);
            return int(QDialog::Accepted);
        });
        const QString before = QString::number(form->Tree().FetchTimes) + "/" + QString::number(form->Tree().MaxLen);
        form->miOptions->trigger();
        EXPECT_EQ(shown, before);  // the fields start at the current values
        EXPECT_EQ(form->Tree().FetchTimes, c.fetchTimes);
        EXPECT_EQ(form->Tree().MaxLen, c.maxLen);
    }
    // Cancel keeps them.
    messages.OnDialog([](QDialog &d) {
        dynamic_cast<TDataOptionsForm &>(d).FetchEdit->setText("1");
        return int(QDialog::Rejected);
    });
    form->miOptions->trigger();
    EXPECT_EQ(form->Tree().FetchTimes, 70000);

    // The up-down steps the field and stops at 0.
    TDataOptionsForm f;
    f.udFetchCount->SetPosition(1);
    f.udFetchCount->btnDown->click();
    f.udFetchCount->btnDown->click();
    EXPECT_EQ(f.FetchEdit->text(), "0");
    f.udFetchCount->btnUp->click();
    EXPECT_EQ(f.FetchEdit->text(), "1");
}

TEST_F(WindowTest, LongLevelPagesThroughWithoutStall)
{
    // 200,000 children continued with Fetch Next to the end. A batch costs
    // what the first ones did however many rows stand before it: the rows
    // already there are not laid out again for every batch (the view lays
    // them out when the event loop runs, here every 250 batches).
    constexpr int kRows = 200000;
    OpenForm();
    form->Session().Execute("k ^GEBIG f i=1:1:" + QByteArray::number(kRows) + " s ^GEBIG(i)=\"value of row \"_i");
    OpenByEnter("^GEBIG");
    ASSERT_EQ(form->Tree().Model().TopCount(), 1);
    TGlobalRow *top = Top();
    form->TreeView->setCurrentIndex(Index(top));
    std::vector<double> ms;
    while (top->LastChild() && top->LastChild()->IsPlaceholder()) {
        QElapsedTimer clock;
        clock.start();
        form->miNext->trigger();
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (ms.size() % 250 == 0)
            QCoreApplication::processEvents();
        ASSERT_LT(ms.size(), size_t(kRows));
    }
    ASSERT_EQ(top->ChildCount(), kRows);
    ASSERT_GT(ms.size(), size_t(1000));
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double first = median({ms.begin(), ms.begin() + 200});
    const double last = median({ms.end() - 200, ms.end()});
    // Laid out per batch, the last batches took over 100 times the first.
    EXPECT_LT(last, first * 4 + 1.0) << "first " << first << " ms, last " << last << " ms";

    // Once the event loop runs, the view shows the selection on the level's
    // last row but one, with the last row in view.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->TreeView->currentIndex(), Index(top->Child(kRows - 2)));
    EXPECT_TRUE(form->TreeView->viewport()->rect().intersects(form->TreeView->visualRect(Index(top->LastChild()))));
    EXPECT_EQ(form->cbGlobals->currentText(), "^GEBIG(\"" + QString::number(kRows - 1) + "\")");

    // Scrolling and selecting among the rows stay quick.
    QElapsedTimer clock;
    clock.start();
    form->TreeView->verticalScrollBar()->setValue(form->TreeView->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    form->TreeView->setCurrentIndex(Index(top->Child(kRows / 2)));
    QCoreApplication::processEvents();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(form->MemoString->toPlainText(), "\"value of row " + QString::number(kRows / 2 + 1) + "\"");
    form->Session().Execute("k ^GEBIG");
}

TEST_F(WindowTest, BrowseShowAndContinue)
{
    OpenForm();
    form->Tree().FetchTimes = 4;
    OpenByEnter("^SIB(\"items\")");
    ASSERT_EQ(form->Tree().Model().TopCount(), 1);
    TGlobalRow *top = Top();
    EXPECT_TRUE(form->TreeView->isExpanded(Index(top)));
    ASSERT_EQ(top->ChildCount(), 6);
    EXPECT_FALSE(form->TreeView->currentIndex().isValid());

    // Selecting a row shows its reference and value.
    form->TreeView->setCurrentIndex(Index(top->Child(1)));
    EXPECT_EQ(form->cbGlobals->currentText(), "^SIB(\"items\",\"2\")");
    EXPECT_EQ(form->MemoString->toPlainText(), "\"item 2\"");

    // A click on the selected row reads it again.
    form->Session().Execute("s ^SIB(\"items\",2)=\"changed\"");
    const QPoint at = form->TreeView->visualRect(Index(top->Child(1))).center();
    QTest::mouseClick(form->TreeView->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->MemoString->toPlainText(), "\"changed\"");
    form->Session().Execute("s ^SIB(\"items\",2)=\"item 2\"");

    // Double click on the placeholder: the next batch, the first new row selected.
    const QPoint placeholder = form->TreeView->visualRect(Index(top->LastChild())).center();
    QTest::mouseClick(form->TreeView->viewport(), Qt::LeftButton, {}, placeholder);
    QTest::mouseDClick(form->TreeView->viewport(), Qt::LeftButton, {}, placeholder);
    ASSERT_EQ(top->ChildCount(), 11);
    EXPECT_EQ(form->TreeView->currentIndex(), Index(top->Child(5)));
    EXPECT_EQ(form->cbGlobals->currentText(), "^SIB(\"items\",\"6\")");

    // Fetch Next from the menu: the selection lands on the last row fetched.
    form->miNext->trigger();
    ASSERT_EQ(top->ChildCount(), 16);
    EXPECT_EQ(form->TreeView->currentIndex(), Index(top->Child(14)));
    EXPECT_EQ(form->MemoString->toPlainText(), "\"item 15\"");

    // Expanding a row in the view fetches its level; an empty one closes again.
    OpenByEnter("^X");
    TGlobalRow *a = nullptr;
    for (const auto &row : Top()->Children)
        if (row->Caption == "^X(\"a\")")
            a = row.get();
    ASSERT_NE(a, nullptr);
    form->TreeView->expand(Index(a));
    EXPECT_EQ(a->ChildCount(), 3);
    form->Session().Execute("k ^GEV s ^GEV(1)=1,^GEV(1,1)=1");
    OpenByEnter("^GEV");
    TGlobalRow *one = Top()->Child(0);
    form->Session().Execute("k ^GEV(1,1)");
    form->TreeView->expand(Index(one));
    EXPECT_EQ(one->ChildCount(), 0);
    EXPECT_FALSE(form->TreeView->isExpanded(Index(one)));
    EXPECT_TRUE(form->Tree().Model().hasChildren(Index(one)));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, NameBoxListAndKeys)
{
    OpenForm();
    form->cbGlobals->setEditText("^X(1");
    form->cbGlobals->showPopup();
    form->cbGlobals->hidePopup();
    EXPECT_GE(form->cbGlobals->findText("^DEMO"), 0);
    EXPECT_GE(form->cbGlobals->findText("^X"), 0);
    EXPECT_EQ(form->cbGlobals->currentText(), "^X(1");  // the typed text stays
    QTest::keyClick(form->cbGlobals, Qt::Key_Down);
    EXPECT_EQ(form->cbGlobals->currentText(), "^X(1");  // arrows do not walk the list

    // Picking a name opens it.
    const int i = form->cbGlobals->findText("^DEMO");
    emit form->cbGlobals->activated(i);
    ASSERT_EQ(form->Tree().Model().TopCount(), 1);
    EXPECT_EQ(Top()->Caption, "^DEMO=Demo data");

    // Invalid text: the message, the tree emptied.
    OpenByEnter("abc");
    EXPECT_EQ(messages.Texts().last(), "Illegal reference expression.\n"
                                       "Empty string or not global reference or direct namespace reference.");
    EXPECT_EQ(form->Tree().Model().TopCount(), 0);
}

TEST_F(WindowTest, WriteAndKill)
{
    OpenForm();
    form->Session().Execute("k ^GEWK s ^GEWK(\"a\")=\"old\"");
    OpenByEnter("^GEWK");
    TGlobalRow *a = Top()->Child(0);
    form->TreeView->setCurrentIndex(Index(a));
    ASSERT_EQ(form->MemoString->toPlainText(), "\"old\"");

    form->MemoString->setPlainText("\"abc\"");
    form->sbWrite->click();
    EXPECT_EQ(Value("^GEWK(\"a\")"), "abc");
    EXPECT_EQ(a->Caption, "^GEWK(\"a\")=abc");
    EXPECT_EQ(form->TreeView->currentIndex(), Index(a));

    form->MemoString->setPlainText("1+2");
    form->miWrite->trigger();
    EXPECT_EQ(Value("^GEWK(\"a\")"), "3");

    // The server's refusal reaches a message box with its text; nothing else changes.
    form->cbGlobals->setEditText("^GEWK(\"" + QString(1100, 'k') + "\")");
    form->MemoString->setPlainText("\"v\"");
    messages.Clear();
    form->sbWrite->click();
    ASSERT_EQ(messages.Shown().size(), 1);
    EXPECT_EQ(messages.Shown().first().Icon, miError);
    EXPECT_TRUE(messages.Texts().first().contains("GVSUBOFLOW")) << messages.Texts().first().toStdString();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->Tree().Model().TopCount(), 1);
    EXPECT_EQ(Value("$o(^GEWK(\"a\"))"), "");

    // Writing another reference rebuilds the tree for it.
    form->cbGlobals->setEditText("^GEWK(\"b\")");
    form->MemoString->setPlainText("\"bee\"");
    form->sbWrite->click();
    ASSERT_EQ(form->Tree().Model().TopCount(), 1);
    EXPECT_EQ(Top()->Caption, "^GEWK(\"b\")=bee");
    EXPECT_FALSE(form->TreeView->currentIndex().isValid());

    // Kill on the only top row: an empty tree and no selection.
    form->TreeView->setCurrentIndex(Index(Top()));
    form->miKill->trigger();
    EXPECT_EQ(Value("$d(^GEWK(\"b\"))"), "0");
    EXPECT_EQ(form->Tree().Model().TopCount(), 0);
    EXPECT_FALSE(form->TreeView->currentIndex().isValid());
    EXPECT_EQ(form->MemoString->toPlainText(), "");

    // "^|" names another namespace: refused, nothing killed.
    messages.Clear();
    form->cbGlobals->setEditText("^|\"x\"|GEWK");
    form->sbKill->click();
    EXPECT_EQ(messages.Texts().size(), 1);
    EXPECT_EQ(Value("$d(^GEWK(\"a\"))"), "1");
}

TEST_F(WindowTest, FontAboutHelpReconnect)
{
    OpenForm();
    messages.OnDialog([](QDialog &d) {
        auto &f = dynamic_cast<QFontDialog &>(d);
        EXPECT_EQ(f.windowTitle(), "Select Font");
        QFont font(QStringLiteral("Serif"), 15);
        font.setBold(true);
        font.setUnderline(true);
        f.setCurrentFont(font);
        return int(QDialog::Accepted);
    });
    form->miFont->trigger();
    EXPECT_EQ(form->MemoString->font().pointSize(), 15);
    EXPECT_EQ(form->TreeView->font().pointSize(), 15);
    EXPECT_EQ(ReadSetting("FontName", ""), form->MemoString->font().family());
    EXPECT_EQ(ReadIntSetting("FontSize", 0), 15);
    // The style bits of the font the dialog gave (the families offscreen may lack a bold face).
    const QFont chosen = form->MemoString->font();
    EXPECT_EQ(ReadIntSetting("FontStyle", 0), (chosen.bold() ? 1 : 0) | 4);
    EXPECT_TRUE(chosen.underline());
    EXPECT_EQ(ReadIntSetting("FontCharSet", 0), 1);

    QString title, version;
    messages.OnDialog([&](QDialog &d) {
        auto &about = dynamic_cast<TAboutForm &>(d);
        title = about.windowTitle();
        version = about.lblVersion->text();
        return int(QDialog::Accepted);
    });
    form->miAbout->trigger();
    EXPECT_EQ(title, "About Oskel Global Editor");
    EXPECT_EQ(version, "Version 1.27");

    // Help: ../doc/osktools.pdf beside the program; missing, nothing is shown.
    EXPECT_EQ(HelpDocumentPath("/opt/osk/bin"), "/opt/osk/doc/osktools.pdf");
    int opened = 0;
    form->OpenHelp = [&] { ++opened; return OpenHelpDocument(); };
    form->miHelp->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(form->miHelp->text(), "Oskel Tools Help");
    // The desktop's keys for help and for quitting.
    EXPECT_EQ(form->miHelp->shortcut().toString(), "F1");
    EXPECT_EQ(form->miExit->shortcut().toString(), "Ctrl+Q");

    // Reconnect: cancelled does nothing; a new connection keeps the tree.
    OpenByEnter("^X");
    ScriptChooser(false);
    form->miReconnect->trigger();
    EXPECT_TRUE(form->Session().Active());
    ScriptChooser(true);
    form->miReconnect->trigger();
    EXPECT_TRUE(form->Session().Active());
    EXPECT_EQ(form->Tree().Model().TopCount(), 1);
    EXPECT_FALSE(form->Terminated());
    // A connection that fails: the message, and the program ends.
    SaveProfile(ClosedPort());
    messages.Clear();
    ScriptChooser(true);
    form->miReconnect->trigger();
    ASSERT_EQ(messages.Texts().size(), 1);
    EXPECT_TRUE(messages.Texts().first().startsWith("Failed to connect to server \"127.0.0.1\"."));
    EXPECT_TRUE(form->Terminated());
    EXPECT_FALSE(form->Session().Active());
    EXPECT_TRUE(messages.Failures().isEmpty());
}

// Controls and buttons a screen reader can name: each has a name of its own
// (its caption or hint), in the window and in the data options dialog.
TEST_F(WindowTest, EveryControlHasAnAccessibleName)
{
    OpenForm();
    TDataOptionsForm options;
    for (QWidget *top : {static_cast<QWidget *>(form.get()), static_cast<QWidget *>(&options)}) {
        QList<QWidget *> controls = top->findChildren<QWidget *>();
        int checked = 0;
        for (QWidget *w : controls) {
            const bool control = w->focusPolicy() != Qt::NoFocus || qobject_cast<QAbstractButton *>(w)
                                 || !w->objectName().isEmpty();
            if (!control || w->objectName().startsWith("qt_"))
                continue;
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString() << " in "
                << top->metaObject()->className();
            ++checked;
        }
        EXPECT_GT(checked, 5);
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->sbKill)->text(QAccessible::Name), "Kill Data");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(options.udFetchCount->btnUp)->text(QAccessible::Name),
              "Fetch Count: up");
}

// While a request waits for its reply, a command started from the window (a
// click or key handled meanwhile) sends nothing: the reply stream stays in
// step and the command has no effect.
TEST_F(WindowTest, NoCommandStartsWhileARequestWaits)
{
    OpenForm();
    form->Session().Execute("k ^GEBUSY s ^GEBUSY(1)=1,^GEBUSY(2)=2");
    OpenByEnter("^GEBUSY");
    ASSERT_EQ(form->Tree().Model().TopCount(), 1);
    form->TreeView->setCurrentIndex(Index(Top()->Child(0)));
    int requestsDuringWait = -1;
    bool busy = false;
    form->Session().OnCallback = [&](TOskConnect &session, const QByteArray &, QByteArray &answer) {
        busy = session.Busy();
        const int before = form->Tree().RequestCount();
        form->cbGlobals->setEditText("^GEBUSY(\"2\")");
        form->sbKill->click();
        form->miReload->trigger();
        form->miNext->trigger();
        form->TreeView->setCurrentIndex(Index(Top()->Child(1)));
        requestsDuringWait = form->Tree().RequestCount() - before;
        answer = "done";
    };
    EXPECT_EQ(form->Session().Evaluate("$$cb^%srv(\"x\")"), "done");
    EXPECT_TRUE(busy);
    EXPECT_EQ(requestsDuringWait, 0);
    EXPECT_EQ(Value("$d(^GEBUSY(2))"), "1");
    EXPECT_EQ(Value("1+1"), "2");  // the session is still in step
    EXPECT_TRUE(messages.Texts().isEmpty());
    form->Session().OnCallback = nullptr;

    // Afterwards the commands work again.
    form->cbGlobals->setEditText("^GEBUSY(\"2\")");
    form->sbKill->click();
    EXPECT_EQ(Value("$d(^GEBUSY(2))"), "0");
}

// Saves a picture of the window over the demo globals when asked to
// (OSK_GE_SCREENSHOT=<file.png>), for a look at the layout.
TEST_F(WindowTest, Screenshot)
{
    const QString path = qEnvironmentVariable("OSK_GE_SCREENSHOT");
    if (path.isEmpty())
        GTEST_SKIP() << "set OSK_GE_SCREENSHOT to a .png path";
    OpenForm();
    OpenByEnter("^DEMO");
    TGlobalRow *people = nullptr;
    for (const auto &row : Top()->Children)
        if (row->Caption == "^DEMO(\"people\")")
            people = row.get();
    ASSERT_NE(people, nullptr);
    form->TreeView->expand(Index(people));
    form->TreeView->expand(Index(people->Child(0)));
    form->TreeView->setCurrentIndex(Index(people->Child(0)->Child(1)));
    QTest::qWait(200);
    ASSERT_TRUE(form->grab().save(path));
}
