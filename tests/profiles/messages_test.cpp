/*
 * Tests the message layer that shows error, warning, information and confirmation boxes and runs
 * modal dialogs. A scripted layer records each box and answers questions from a queue, while the
 * Qt layer shows real boxes. TScopedMessageLayer installs a layer for its lifetime and restores
 * the previous one, so each test wraps its calls in one. GuardHandler turns thrown exceptions into
 * error boxes. Scripting failures go to the OnFailure callback, which Recording collects into
 * `seen` so the tests can count them. A final test covers the deferred and immediate override
 * cursor of TWaitCursor.
 */
#include "session/oskconnect.h"
#include "session/ui/messages.h"
#include "session/ui/scriptedmessages.h"
#include "session/ui/waitscope.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "qtapp.h"

namespace {

// A scripted layer that collects failures instead of stopping the program.
struct Recording : TScriptedMessages {
    Recording()
    {
        // Sends failures into `seen` instead of the default handling, so a test can assert their
        // number and wording.
        OnFailure = [this](const QString &text) { seen << text; };
    }
    ~Recording() override
    {
        // Leftovers are checked here, while `seen` still exists.
        EXPECT_EQ(Pending(), 0) << "scripted answers left over";
        // Emptying the queue keeps the base destructor, which reports unused answers through
        // OnFailure, from calling the lambda after `seen` is gone.
        Clear();
    }
    QStringList seen;
};

}  // namespace

TEST(ScriptedMessages, OkBoxesNeedNoScriptAndAreRecorded)
{
    EnsureApp();
    Recording m;
    TScopedMessageLayer use(m);
    // OK-only boxes need no scripted answer, but each one is still recorded in Shown() in call
    // order.
    ShowError("Routine not found.");
    ShowWarning("Careful.", "Caption");
    ShowInformation("Done.");
    ASSERT_EQ(m.Shown().size(), 3);
    EXPECT_EQ(m.Shown()[0].Icon, miError);
    EXPECT_EQ(m.Shown()[0].Text, "Routine not found.");
    EXPECT_EQ(m.Shown()[0].Buttons, mbOK);
    EXPECT_EQ(m.Shown()[1].Icon, miWarning);
    EXPECT_EQ(m.Shown()[1].Caption, "Caption");
    EXPECT_EQ(m.Shown()[2].Icon, miInformation);
    // Plain boxes neither consume nor require a script, so no failure is recorded.
    EXPECT_TRUE(m.seen.isEmpty());
}

TEST(ScriptedMessages, QuestionsTakeScriptedAnswersInOrder)
{
    EnsureApp();
    Recording m;
    TScopedMessageLayer use(m);
    // Answers are queued and consumed first in, first out, one per question.
    m.Answer(mbNo);
    m.Answer(mbYesToAll);
    EXPECT_EQ(AskConfirmation("Delete?"), mbNo);
    // mbYesToAll is accepted here because it is among the buttons passed.
    EXPECT_EQ(AskConfirmation("Replace?", mbYes | mbNo | mbYesToAll | mbCancel), mbYesToAll);
    // Questions are recorded too, with the confirmation icon.
    EXPECT_EQ(m.Shown()[1].Icon, miConfirmation);
    EXPECT_EQ(m.Texts(), (QStringList{"Delete?", "Replace?"}));
    EXPECT_TRUE(m.seen.isEmpty());
    EXPECT_EQ(m.Pending(), 0);
}

TEST(ScriptedMessages, UnscriptedOrImpossibleAnswersFailLoudly)
{
    EnsureApp();
    {
        Recording m;
        TScopedMessageLayer use(m);
        // No script: a failure, and the safe answer (Cancel, else No).
        EXPECT_EQ(AskConfirmation("Save?", mbYes | mbNo | mbCancel), mbCancel);
        EXPECT_EQ(AskConfirmation("Delete?", mbYes | mbNo), mbNo);
        // An answer that is not one of the buttons.
        m.Answer(mbCancel);
        // The queued Cancel is consumed but is not a button of this box. That makes the third
        // failure, and the fallback No is returned.
        EXPECT_EQ(AskConfirmation("Delete?", mbYes | mbNo), mbNo);
        // A dialog with no script is rejected; a question entry does not answer it.
        QDialog d;
        d.setWindowTitle("Options");
        m.Answer(mbYes);
        // No OnDialog script is set, so the dialog is rejected as the fourth failure, whose text
        // names the window title. The mbYes answer stays queued, which is why Pending() is 1.
        EXPECT_EQ(ExecDialog(d), QDialog::Rejected);
        ASSERT_EQ(m.seen.size(), 4);
        EXPECT_TRUE(m.seen[0].contains("Save?"));
        EXPECT_TRUE(m.seen[2].contains("Cancel"));
        EXPECT_TRUE(m.seen[3].contains("Options"));
        EXPECT_EQ(m.Pending(), 1);
        // Clearing before Recording's destructor runs keeps its leftover check from failing the
        // test.
        m.Clear();
    }
    // Answers never asked for are reported when the layer goes away.
    QStringList late;
    {
        // A plain layer, so its destructor reports the unused answer into `late` rather than
        // through Recording's check.
        TScriptedMessages leftover;
        leftover.OnFailure = [&late](const QString &t) { late << t; };
        leftover.Answer(mbYes);
    }
    ASSERT_EQ(late.size(), 1);
    EXPECT_TRUE(late[0].contains("not used"));
}

TEST(ScriptedMessages, DialogScriptsPlayTheUserAndGiveTheResult)
{
    EnsureApp();
    Recording m;
    TScopedMessageLayer use(m);
    QDialog d;
    bool sawVisible = false;
    // The script runs while the dialog is shown and plays the user; its return value becomes
    // ExecDialog's result.
    m.OnDialog([&](QDialog &dialog) {
        sawVisible = dialog.isVisible();
        dialog.accept();
        return dialog.result();
    });
    EXPECT_EQ(ExecDialog(d), QDialog::Accepted);
    EXPECT_TRUE(sawVisible);
    // The dialog is hidden again once the script has finished.
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m.DialogCount(), 1);
}

TEST(MessageLayer, ExceptionsShowTheirTextAsAnError)
{
    EnsureApp();
    Recording m;
    TScopedMessageLayer use(m);
    // GuardHandler catches what the handler throws and shows an error box with the exception's
    // text. A throw of an unknown type gives "Unknown error.", and a handler that does not throw
    // shows nothing, so four calls give three boxes.
    GuardHandler([] { throw EMConnectError("Connect does not exist.", ceNotConnected); });
    GuardHandler([] { throw ESocketError("Windows socket error. Code 111: Connection refused", 111); });
    GuardHandler([] { throw 42; });
    GuardHandler([] {});
    ASSERT_EQ(m.Shown().size(), 3);
    for (const TMessage &msg : m.Shown())
        EXPECT_EQ(msg.Icon, miError);
    EXPECT_EQ(m.Texts(), (QStringList{"Connect does not exist.", "Windows socket error. Code 111: Connection refused",
                                      "Unknown error."}));
}

TEST(MessageLayer, ScopedLayerRestoresThePreviousOne)
{
    EnsureApp();
    // With no scope active, Messages() is the Qt layer.
    TMessageLayer *qt = &Messages();
    {
        Recording outer;
        TScopedMessageLayer a(outer);
        {
            Recording inner;
            TScopedMessageLayer b(inner);
            // Scopes nest like a stack: the innermost layer is active, and each destructor brings
            // back the one before it.
            EXPECT_EQ(&Messages(), &inner);
        }
        EXPECT_EQ(&Messages(), &outer);
    }
    EXPECT_EQ(&Messages(), qt);
    EXPECT_NE(dynamic_cast<TQtMessageLayer *>(qt), nullptr);
}

// The Qt layer: a real box, its buttons, and the answer mapped back.
TEST(MessageLayer, QtLayerShowsTheButtonsAndReturnsTheClickedOne)
{
    EnsureApp();
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
    } seen;
    // Schedules the click before the blocking call. The zero-delay timer fires inside the box's
    // modal event loop, when the box is the active modal widget. It records what the box showed,
    // then either rejects the box or clicks the button whose text, without mnemonic ampersands,
    // matches.
    auto clickLater = [&seen](const QString &which) {
        QTimer::singleShot(0, [&seen, which] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons.clear();
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text().remove('&');
            if (which == "escape") {
                // Rejecting the box, as Escape does, maps to Cancel when Cancel is offered.
                box->reject();
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove('&') == which)
                    b->click();
        });
    };
    clickLater("No");
    EXPECT_EQ(AskConfirmation("Are you sure?", mbYes | mbNo, "Confirm"), mbNo);
    EXPECT_EQ(seen.title, "Confirm");
    EXPECT_EQ(seen.text, "Are you sure?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons.size(), 2);

    clickLater("escape");
    EXPECT_EQ(AskConfirmation("Save changes?", mbYes | mbNo | mbCancel), mbCancel);
    EXPECT_EQ(seen.buttons.size(), 3);

    // "Compare" is a button of its own beside the standard answers.
    clickLater("Compare");
    // mbCompare appears as a fourth button, and a click on it maps back to mbCompare.
    EXPECT_EQ(AskConfirmation("Changed on the server.", mbYes | mbNo | mbCompare | mbCancel), mbCompare);
    EXPECT_EQ(seen.buttons.size(), 4);
    EXPECT_TRUE(seen.buttons.contains("Compare"));
    clickLater("escape");
    EXPECT_EQ(AskConfirmation("Changed on the server.", mbYes | mbNo | mbCompare | mbCancel), mbCancel);
    clickLater("Yes");
    EXPECT_EQ(AskConfirmation("Changed on the server.", mbYes | mbNo | mbCompare | mbCancel), mbYes);

    clickLater("OK");
    EXPECT_EQ(ShowMessageBox(miError, "Failed.", mbOK), mbOK);
    // miError maps to Qt's Critical icon.
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

namespace {

// The hourglass of a deferred scope shows from Start() on, once however often
// Start() is called, and is gone when the scope ends.
TEST(WaitCursor, DeferredScopeShowsTheHourglassOnceFromStartOn)
{
    EnsureApp();
    {
        TWaitCursor wait(TWaitCursor::Deferred);
        // A deferred scope sets no override cursor until Start() is called.
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        wait.Start();
        wait.Start();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        // Start() was called twice, yet one scope end removes the cursor, so only one override was
        // pushed.
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // A deferred scope that is never started leaves no cursor behind.
        TWaitCursor unused(TWaitCursor::Deferred);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // Default construction shows the hourglass at once.
        TWaitCursor wait;
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
