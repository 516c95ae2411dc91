/*
 * Tests the connection chooser TConnectForm and the profile editor TEditConnectionForm against a
 * settings store, with a TScriptedMessages layer in place of real dialogs and message boxes.
 * NextEditor queues callbacks that play the user in each dialog the chooser opens. Answer() queues
 * replies to questions, and the layer records each message it shows and counts the dialogs it
 * opens. A test stores profiles with Store, shows a chooser, clicks its buttons, and then checks
 * the list columns, the store through Read, and the recorded messages. TearDown fails the test if
 * a scripted entry was not used or the layer reported a failure. The last test swaps in
 * TQtMessageLayer to run the chooser modally for real.
 */
#include "tempsettings.h"

#include "session/connection.h"
#include "session/textconv.h"
#include "session/ui/connectform.h"
#include "session/ui/editconnectionform.h"
#include "session/ui/scriptedmessages.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "qtapp.h"

namespace {

// Compared word for word with the shown error text, so the message must keep exactly this wording.
const QString kDuplicate = "This connection name already exist. Change name.";

// Each test: a fresh settings folder, a scripted message layer and a chooser.
class DialogTest : public TempSettingsTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the settings folder is in place before any form reads
        // profiles; EnsureApp provides the application object that widgets need.
        TempSettingsTest::SetUp();
        EnsureApp();
        // Failures reported by the scripted layer are collected rather than failing at once;
        // TearDown reports them all together.
        m_messages.OnFailure = [this](const QString &text) { m_failures << text; };
        // Installs the scripted layer for the whole test; TearDown resets it before the base
        // TearDown, undoing SetUp in reverse order.
        m_use = std::make_unique<TScopedMessageLayer>(m_messages);
    }
    void TearDown() override
    {
        // A leftover scripted answer or editor means the code asked fewer questions or opened
        // fewer dialogs than the test planned for.
        EXPECT_EQ(m_messages.Pending(), 0) << "scripted entries left over";
        EXPECT_TRUE(m_failures.isEmpty()) << m_failures.join("; ").toStdString();
        m_messages.Clear();
        m_use.reset();
        TempSettingsTest::TearDown();
    }

    // The port comes last here, unlike in TConnection, so tests that only care about the server
    // can omit it; the call puts each value in its field.
    static void Store(const QString &name, const QString &server, const QString &database = "USER",
                      const QString &encoding = "CP1251", const QString &port = "5002")
    {
        WriteConnection(TConnection{name, server, port, database, encoding});
    }

    // Shows a chooser as its owner does, so its list is filled.
    std::unique_ptr<TConnectForm> ShownChooser()
    {
        auto form = std::make_unique<TConnectForm>();
        // show() is what fills the list; a chooser that is only constructed has no rows.
        form->show();
        return form;
    }

    // Collects one column's text from every top-level row, in display order.
    static QStringList Column(const TConnectForm &form, int column)
    {
        QStringList texts;
        for (int i = 0; i < form.lwConnections->topLevelItemCount(); ++i)
            texts << form.lwConnections->topLevelItem(i)->text(column);
        return texts;
    }

    // Scripts the next editor: `fill` plays the user; the editor closes with OK
    // unless `fill` returns false.
    void NextEditor(std::function<bool(TEditConnectionForm &)> fill)
    {
        // The scripted layer calls this instead of running the dialog modally, and the returned
        // code is what the chooser receives as the dialog's result.
        m_messages.OnDialog([fill](QDialog &dialog) {
            auto *editor = qobject_cast<TEditConnectionForm *>(&dialog);
            EXPECT_NE(editor, nullptr);
            // A dialog that is not the editor, or a fill that returns false, is rejected, so the
            // test never types into the wrong form.
            if (!editor || !fill(*editor)) {
                dialog.reject();
                return int(QDialog::Rejected);
            }
            // Clicking OK runs the editor's own OK handling, and the value returned is the result
            // that click left, not an assumed Accepted.
            editor->btnOK->click();
            return dialog.result();
        });
    }

    TScriptedMessages m_messages;
    QStringList m_failures;
    std::unique_ptr<TScopedMessageLayer> m_use;
};

TConnection Read(const QString &name)
{
    // A missing profile leaves every field of the default TConnection empty.
    TConnection c;
    ReadConnection(name, c);
    return c;
}

}  // namespace

TEST_F(DialogTest, ChooserLayoutCaptionsAndHiddenDatabaseColumn)
{
    TConnectForm form;
    EXPECT_EQ(form.windowTitle(), "Select Connection");
    EXPECT_EQ(form.findChild<QLabel *>("lblSelect")->text(), "Select Available Connection:");
    QTreeWidget *list = form.findChild<QTreeWidget *>("lwConnections");
    ASSERT_EQ(list, form.lwConnections);
    const QTreeWidgetItem *header = list->headerItem();
    EXPECT_EQ(header->text(0), "Connection");
    EXPECT_EQ(header->text(1), "Server");
    EXPECT_EQ(header->text(2), "Database");
    // Name and Server columns are 150 wide each; Database (column 2) is present but hidden.
    EXPECT_EQ(list->columnWidth(0), 150);
    EXPECT_EQ(list->columnWidth(1), 150);
    EXPECT_TRUE(list->isColumnHidden(2));
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    const std::pair<const char *, const char *> buttons[] = {
        {"btnOK", "OK"}, {"btnCancel", "Cancel"}, {"btnAdd", "Add..."}, {"btnEdit", "Edit..."}, {"btnDelete", "Delete..."}};
    for (const auto &[name, text] : buttons) {
        auto *b = form.findChild<QPushButton *>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), text);
    }
    EXPECT_TRUE(form.btnOK->isDefault());
}

TEST_F(DialogTest, EmptyStoreGivesAnEmptyListAndNoSelectedProfile)
{
    auto form = ShownChooser();
    EXPECT_EQ(form->lwConnections->topLevelItemCount(), 0);
    form->btnOK->click();
    // OK still accepts with an empty list; GetSelectedConnection then returns false and leaves the
    // target as it was.
    EXPECT_EQ(form->result(), QDialog::Accepted);
    TConnection target{"keep", "keep", "keep", "keep", "keep"};
    EXPECT_FALSE(form->GetSelectedConnection(target));
    EXPECT_EQ(target.Name, "keep");
    // Edit and Delete with nothing selected do nothing (no dialog, no question).
    form->btnEdit->click();
    form->btnDelete->click();
    EXPECT_EQ(m_messages.DialogCount(), 0);
    EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(DialogTest, ListShowsStoredProfilesWithTheFirstSelected)
{
    // A non-default port, 6001, checks that the selection carries the stored port and not the
    // default.
    Store("Alpha", "10.0.0.1", "USER", "CP866", "6001");
    Store("Beta", "beta.example", "%SYS", "KOI-8");
    auto form = ShownChooser();
    EXPECT_EQ(Column(*form, 0), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(Column(*form, 1), (QStringList{"10.0.0.1", "beta.example"}));
    TConnection selected;
    ASSERT_TRUE(form->GetSelectedConnection(selected));
    EXPECT_EQ(selected.Name, "Alpha");
    EXPECT_EQ(selected.Server, "10.0.0.1");
    EXPECT_EQ(selected.Port, "6001");
    EXPECT_EQ(selected.Database, "USER");
    EXPECT_EQ(selected.Encoding, "CP866");

    // Each showing rebuilds the list from the store.
    form->hide();
    DeleteConnection("Alpha");
    Store("Gamma", "g");
    // Showing again rebuilds the list: Alpha is gone, Gamma is appended, and the first row, now
    // Beta, is selected.
    form->show();
    EXPECT_EQ(Column(*form, 0), (QStringList{"Beta", "Gamma"}));
    ASSERT_TRUE(form->GetSelectedConnection(selected));
    EXPECT_EQ(selected.Name, "Beta");
}

TEST_F(DialogTest, DoubleClickClosesWithOkOnlyWithASelection)
{
    Store("Alpha", "a");
    auto form = ShownChooser();
    form->lwConnections->clearSelection();
    // The slot is called directly with nothing selected, and the form stays open.
    form->lwConnectionsDblClick();
    EXPECT_TRUE(form->isVisible());

    QTreeWidgetItem *item = form->lwConnections->topLevelItem(0);
    item->setSelected(true);
    // Emitting the signal goes through the form's connection from itemDoubleClicked to its slot,
    // not just the slot.
    emit form->lwConnections->itemDoubleClicked(item, 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(DialogTest, AddShowsDefaultsAndStoresTheNewProfile)
{
    Store("Existing", "e");
    auto form = ShownChooser();
    NextEditor([](TEditConnectionForm &editor) {
        // What the user sees: empty fields, "5002" in the port, "UTF-8" chosen.
        EXPECT_EQ(editor.windowTitle(), "Edit Connection");
        EXPECT_FALSE(editor.edtName->isReadOnly());
        EXPECT_TRUE(editor.edtName->text().isEmpty());
        EXPECT_EQ(editor.edtPort->text(), "5002");
        EXPECT_EQ(editor.cbEncoding->currentText(), "UTF-8");
        editor.edtName->setText("Local demo");
        editor.edtServer->setText("127.0.0.1");
        editor.cbEncoding->setCurrentText("CP1251");
        return true;
    });
    // Add runs the scripted editor; after OK the list is rebuilt, with the new profile after the
    // existing one.
    form->btnAdd->click();
    EXPECT_EQ(Column(*form, 0), (QStringList{"Existing", "Local demo"}));
    EXPECT_EQ(Column(*form, 1), (QStringList{"e", "127.0.0.1"}));
    const TConnection stored = Read("Local demo");
    EXPECT_EQ(stored.Server, "127.0.0.1");
    EXPECT_EQ(stored.Port, "5002");
    EXPECT_EQ(stored.Encoding, "CP1251");
    // A valid add shows no message.
    EXPECT_TRUE(m_messages.Shown().isEmpty());
}

TEST_F(DialogTest, AddCancelledStoresNothing)
{
    auto form = ShownChooser();
    NextEditor([](TEditConnectionForm &editor) {
        editor.edtName->setText("Abandoned");
        return false;
    });
    form->btnAdd->click();
    EXPECT_EQ(form->lwConnections->topLevelItemCount(), 0);
    EXPECT_TRUE(ListConnections().isEmpty());
}

TEST_F(DialogTest, AddRefusesDuplicateNamesAndShowsTheEditorAgainWithWhatWasTyped)
{
    struct Case {
        QStringList stored;
        QString typed;
        bool refused;
    };
    const Case cases[] = {
        {{"Test"}, "Test", true},             // the only profile
        {{"Alpha", "Beta"}, "Alpha", true},   // the first listed one
        {{"Alpha", "Beta"}, "Beta", true},
        {{"Test"}, "TEST", true},             // names differ only in case: one registry key
        {{"Test2"}, "Test", false},           // merely part of another name
        {{"Test"}, "Test2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // The store and the message records are emptied before each case, so one case's profiles
        // and messages cannot leak into the next.
        for (const QString &n : ListConnections())
            DeleteConnection(n);
        for (const QString &n : c.stored)
            Store(n, "old server of " + n);
        m_messages.Clear();
        // A new chooser per case lists exactly that case's stored profiles.
        auto form = ShownChooser();

        NextEditor([&](TEditConnectionForm &editor) {
            editor.edtName->setText(c.typed);
            editor.edtServer->setText("typed.server");
            editor.edtPort->setText("7777");
            return true;
        });
        // A refused name reopens the editor, so the second scripted editor must be queued before
        // the click that starts it all.
        if (c.refused) {
            // Shown again with what was typed; the user then gives up.
            NextEditor([&](TEditConnectionForm &editor) {
                EXPECT_EQ(editor.edtName->text(), c.typed);
                EXPECT_EQ(editor.edtServer->text(), "typed.server");
                EXPECT_EQ(editor.edtPort->text(), "7777");
                return false;
            });
        }
        form->btnAdd->click();

        if (c.refused) {
            ASSERT_EQ(m_messages.Shown().size(), 1);
            EXPECT_EQ(m_messages.Shown()[0].Text, kDuplicate);
            EXPECT_EQ(m_messages.Shown()[0].Icon, miError);
            EXPECT_EQ(m_messages.Shown()[0].Buttons, mbOK);
            // The list and the stored servers are unchanged, so a refused duplicate never
            // overwrites the profile it clashes with.
            EXPECT_EQ(Column(*form, 0), c.stored);
            for (const QString &n : c.stored)
                EXPECT_EQ(Read(n).Server, "old server of " + n);
        } else {
            EXPECT_TRUE(m_messages.Shown().isEmpty());
            EXPECT_EQ(Column(*form, 0), c.stored + QStringList{c.typed});
            EXPECT_EQ(Read(c.typed).Server, "typed.server");
        }
        // A refused add opens two dialogs, the first try and the reopened editor; an accepted one
        // opens just one.
        EXPECT_EQ(m_messages.DialogCount(), c.refused ? 2 : 1);
    }
}

TEST_F(DialogTest, AddRefusesNamesTheStoreCannotHoldThenAcceptsACorrectedOne)
{
    auto form = ShownChooser();
    // "site/a" holds a slash, which the store cannot hold in a name, so the first OK is refused.
    NextEditor([](TEditConnectionForm &editor) {
        editor.edtName->setText("site/a");
        editor.edtServer->setText("h");
        return true;
    });
    // The reopened editor gets the rejected text back and the user corrects it to "site a", which
    // is then stored.
    NextEditor([](TEditConnectionForm &editor) {
        EXPECT_EQ(editor.edtName->text(), "site/a");
        editor.edtName->setText("site a");
        return true;
    });
    form->btnAdd->click();
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown()[0].Icon, miError);
    // The error names the offending character.
    EXPECT_TRUE(m_messages.Shown()[0].Text.contains("/"));
    EXPECT_EQ(ListConnections(), QStringList{"site a"});
    EXPECT_EQ(Read("site a").Server, "h");
}

TEST_F(DialogTest, EditKeepsTheNameAndTheHiddenDatabase)
{
    Store("Alpha", "a");
    Store("Prod", "old.host", "PRODNS", "cp-866", "5003");
    auto form = ShownChooser();
    // Row 1 (Prod) is selected and row 0, which show() selected, is cleared, so Edit acts on Prod.
    form->lwConnections->topLevelItem(1)->setSelected(true);
    form->lwConnections->topLevelItem(0)->setSelected(false);

    NextEditor([](TEditConnectionForm &editor) {
        EXPECT_TRUE(editor.edtName->isReadOnly());
        // The read-only name field is painted in the Button colour rather than the edit colour, so
        // it does not look editable.
        EXPECT_EQ(editor.edtName->palette().color(QPalette::Base), editor.palette().color(QPalette::Button));
        EXPECT_EQ(editor.edtName->text(), "Prod");
        EXPECT_EQ(editor.edtServer->text(), "old.host");
        EXPECT_EQ(editor.edtPort->text(), "5003");
        EXPECT_EQ(editor.edtDatabase->text(), "PRODNS");
        // The Database field is hidden but still holds PRODNS, so Edit writes it back unchanged
        // (checked below).
        EXPECT_FALSE(editor.edtDatabase->isVisible());
        // Focus starts on Server, the first field the user can change when editing.
        EXPECT_EQ(editor.focusWidget(), editor.edtServer);
        // The stored name matches its list entry by the encoding-name rule.
        EXPECT_EQ(editor.cbEncoding->currentText(), "CP866");
        editor.edtName->setText("Renamed");  // read-only for the user; ignored anyway
        editor.edtServer->setText("new.host");
        editor.cbEncoding->setCurrentText("KOI-8");
        return true;
    });
    form->btnEdit->click();

    // The row order and the name stay the same; only the Server column shows the new value.
    EXPECT_EQ(Column(*form, 0), (QStringList{"Alpha", "Prod"}));
    EXPECT_EQ(Column(*form, 1), (QStringList{"a", "new.host"}));
    EXPECT_EQ(ListConnections(), (QStringList{"Alpha", "Prod"}));
    const TConnection stored = Read("Prod");
    EXPECT_EQ(stored.Server, "new.host");
    EXPECT_EQ(stored.Port, "5003");
    EXPECT_EQ(stored.Database, "PRODNS");
    EXPECT_EQ(stored.Encoding, "KOI-8");
    TConnection selected;
    // The rebuilt list keeps Prod selected, with its new server.
    ASSERT_TRUE(form->GetSelectedConnection(selected));
    EXPECT_EQ(selected.Name, "Prod");
    EXPECT_EQ(selected.Server, "new.host");
}

TEST_F(DialogTest, EditCancelledChangesNothing)
{
    Store("Prod", "old.host");
    auto form = ShownChooser();
    NextEditor([](TEditConnectionForm &editor) {
        editor.edtServer->setText("new.host");
        return false;
    });
    form->btnEdit->click();
    EXPECT_EQ(Read("Prod").Server, "old.host");
    EXPECT_EQ(Column(*form, 1), QStringList{"old.host"});
}

TEST_F(DialogTest, DeleteAsksAndRemovesOnlyOnYes)
{
    Store("Alpha", "a");
    Store("Beta", "b");
    auto form = ShownChooser();

    // The reply is queued before the click; mbNo leaves both the store and the list unchanged.
    m_messages.Answer(mbNo);
    form->btnDelete->click();
    ASSERT_EQ(m_messages.Shown().size(), 1);
    const TMessage question = m_messages.Shown()[0];
    // The question names Alpha, the row that show() selected.
    EXPECT_EQ(question.Text, "Are you sure delete connection\n\"Alpha\"?");
    EXPECT_EQ(question.Icon, miConfirmation);
    EXPECT_EQ(question.Buttons, mbYes | mbNo);
    EXPECT_EQ(ListConnections(), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(form->lwConnections->topLevelItemCount(), 2);

    m_messages.Answer(mbYes);
    form->btnDelete->click();
    EXPECT_EQ(ListConnections(), QStringList{"Beta"});
    EXPECT_EQ(Column(*form, 0), QStringList{"Beta"});

    // The last one: an empty list and an empty store.
    form->lwConnections->topLevelItem(0)->setSelected(true);
    m_messages.Answer(mbYes);
    form->btnDelete->click();
    EXPECT_EQ(m_messages.Shown().last().Text, "Are you sure delete connection\n\"Beta\"?");
    EXPECT_EQ(form->lwConnections->topLevelItemCount(), 0);
    EXPECT_TRUE(ListConnections().isEmpty());
    TConnection none;
    // With the last profile gone, nothing is selected, so GetSelectedConnection returns false.
    EXPECT_FALSE(form->GetSelectedConnection(none));
}

TEST_F(DialogTest, EditorControlsAndShowRules)
{
    TEditConnectionForm editor;
    EXPECT_EQ(editor.windowTitle(), "Edit Connection");
    const std::pair<const char *, const char *> labels[] = {
        {"lblName", "Connection Name:"}, {"lblServer", "Server:"}, {"lblPort", "Port:"},
        {"lblDatabase", "Database:"},   {"lblEncoding", "Encoding:"}};
    for (const auto &[name, text] : labels) {
        auto *l = editor.findChild<QLabel *>(name);
        ASSERT_NE(l, nullptr) << name;
        EXPECT_EQ(l->text(), text);
    }
    for (const char *name : {"edtName", "edtServer", "edtPort", "edtDatabase"})
        EXPECT_NE(editor.findChild<QLineEdit *>(name), nullptr) << name;
    QComboBox *cb = editor.findChild<QComboBox *>("cbEncoding");
    ASSERT_NE(cb, nullptr);
    // The combo box is not editable, so only the listed encodings can be chosen.
    EXPECT_FALSE(cb->isEditable());
    QStringList items;
    for (int i = 0; i < cb->count(); ++i)
        items << cb->itemText(i);
    EXPECT_EQ(items, EncodingList());
    // Before any SetConnection or showing, no encoding is selected (-1).
    EXPECT_EQ(cb->currentIndex(), -1);
    EXPECT_TRUE(editor.btnOK->isDefault());

    // A profile with an encoding that is not listed selects none; showing
    // then selects "UTF-8". A port the user cleared before showing gets "5002",
    // one that was typed is kept.
    editor.SetConnection(TConnection{"n", "s", "", "DB", "EBCDIC"});
    EXPECT_EQ(cb->currentIndex(), -1);
    editor.show();
    EXPECT_FALSE(editor.lblDatabase->isVisible());
    EXPECT_FALSE(editor.edtDatabase->isVisible());
    EXPECT_EQ(cb->currentText(), "UTF-8");
    EXPECT_EQ(editor.edtPort->text(), "5002");
    // The hidden Database value still comes back through Connection().
    EXPECT_EQ(editor.Connection().Database, "DB");
    editor.hide();
    editor.edtPort->setText("6000");
    editor.show();
    EXPECT_EQ(editor.edtPort->text(), "6000");
    editor.hide();
}

// The owner's real path: the chooser run modally through the Qt layer fills
// its list when shown, and a double click on a profile closes it with OK.
TEST_F(DialogTest, ChooserRunModallyByItsOwner)
{
    Store("Alpha", "a", "USER", "CP866");
    Store("Beta", "b", "%SYS", "KOI-8");
    // The real Qt layer replaces the scripted one for this test only, so ExecDialog runs the
    // chooser as a true modal dialog.
    TQtMessageLayer qt;
    TScopedMessageLayer useQt(qt);
    TConnectForm form;
    int listed = -1;
    // A zero-delay timer fires inside the modal event loop that ExecDialog starts, once the
    // chooser is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *shown = qobject_cast<TConnectForm *>(QApplication::activeModalWidget());
        ASSERT_EQ(shown, &form);
        // The row count is taken inside the modal loop, showing the list was filled by the time
        // the modal run began.
        listed = form.lwConnections->topLevelItemCount();
        QTreeWidgetItem *beta = form.lwConnections->topLevelItem(1);
        // Making Beta, row 1, the current item selects it before the double click, so the chooser
        // returns Beta rather than the first row.
        form.lwConnections->setCurrentItem(beta);
        emit form.lwConnections->itemDoubleClicked(beta, 0);
    });
    EXPECT_EQ(ExecDialog(form), QDialog::Accepted);
    EXPECT_EQ(listed, 2);
    TConnection chosen;
    ASSERT_TRUE(form.GetSelectedConnection(chosen));
    EXPECT_EQ(chosen.Name, "Beta");
    EXPECT_EQ(chosen.Database, "%SYS");
    EXPECT_EQ(chosen.Encoding, "KOI-8");
}
