/*
 * Builds the Debug menu's actions, connects them to a TDebugController and keeps their enabled
 * state in step with the controller's state. BuildDebugActions makes each action through
 * MakeAction, wires the stepping, Stop and Break on Error actions straight to controller slots,
 * and sends Debug, Run and Evaluate through AskDebugText first. ShowState runs once when the
 * actions are built and again on each stateChanged. BuildDebugMenu and AddDebugButtons only place
 * actions that BuildDebugActions has already made. MarkConditionAction stands apart: it edits one
 * mark's condition and hit count in TOskelDebugger.
 */
#include "debugger/ui/debugactions.h"

#include "debugger/ui/debugcontroller.h"
#include "debugger/ui/debughost.h"
#include "marks/oskeldebugger.h"
#include "session/ui/messages.h"
#include "session/ui/named.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolBar>

namespace {

// `hint` carries the tool tip before a '|' and the status tip after it, so "Run| Run an entry..."
// gives the tool tip "Run" and the status tip "Run an entry...". Without a '|', indexOf returns
// -1, so left(-1) and mid(0) both return the whole hint.
QAction *MakeAction(QWidget *parent, const char *name, const QString &text, const QString &hint,
                    const QKeySequence &keys)
{
    auto *a = Named(new QAction(text, parent), name);
    const int bar = int(hint.indexOf(QLatin1Char('|')));
    a->setToolTip(hint.left(bar).trimmed());
    a->setStatusTip(hint.mid(bar + 1).trimmed());
    a->setShortcut(keys);
    return a;
}

// Debug and Run are enabled only when idle, and the stepping commands and Evaluate only when
// stopped. Stop is enabled while a run is either running or stopped. BreakOnError is never touched
// here, so it stays usable in every state.
void ShowState(const TDebugActions &a, TDebugController::TState state)
{
    const bool idle = state == TDebugController::dsIdle;
    const bool stopped = state == TDebugController::dsStopped;
    a.Debug->setEnabled(idle);
    a.Run->setEnabled(idle);
    for (QAction *x : {a.Continue, a.StepInto, a.StepOver, a.StepOut, a.Evaluate})
        x->setEnabled(stopped);
    a.Stop->setEnabled(!idle);
}

} // namespace

QList<QAction *> TDebugActions::All() const
{
    // Lists the actions in the same order as the menu, including BreakOnError, which the toolbar
    // leaves out.
    return {Debug, Run, Continue, StepInto, StepOver, StepOut, Stop, Evaluate, BreakOnError};
}

// `text` is the starting edit text on the way in. It receives the trimmed text only on OK with
// something non-blank. On cancel or blank input it keeps its value and the result is false.
bool AskDebugText(const QString &caption, const QString &label, const QStringList &history,
                  QString &text, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("DebugTextForm"));
    dialog.setWindowTitle(caption);
    auto *cbText = Named(new QComboBox, "cbText");
    cbText->setEditable(true);
    cbText->setAccessibleName(label);
    // Typed text is never added to the list here. Each caller keeps its own history: the
    // controller in Start, and the Evaluate closure in its shared list.
    cbText->setInsertPolicy(QComboBox::NoInsert);
    cbText->completer()->setCompletionMode(QCompleter::PopupCompletion);  // offered, never filled in
    cbText->addItems(history);
    cbText->setEditText(text);
    cbText->setMinimumContentsLength(40);
    auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "DebugTextButtons");
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QObject::tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QObject::tr("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *form = new QFormLayout(&dialog);
    form->addRow(label, cbText);
    form->addRow(buttons);
    if (ExecDialog(dialog) != QDialog::Accepted || cbText->currentText().trimmed().isEmpty())
        return false;
    text = cbText->currentText().trimmed();
    return true;
}

TDebugActions BuildDebugActions(TDebugController &controller, TDebugHost &host, QWidget *parent)
{
    TDebugActions a;
    a.Debug = MakeAction(parent, "miDebug", QObject::tr("&Debug..."),
                         QObject::tr("Debug| Run an entry with the marks as breakpoints"), Qt::Key_F5);
    a.Run = MakeAction(parent, "miRunWithoutBreaking", QObject::tr("&Run without Breaking..."),
                       QObject::tr("Run| Run an entry without stopping at marks or errors"), Qt::CTRL | Qt::Key_F5);
    a.Continue = MakeAction(parent, "miContinue", QObject::tr("&Continue"),
                            QObject::tr("Continue| Let the stopped program go on"), Qt::Key_F8);
    a.StepInto = MakeAction(parent, "miStepInto", QObject::tr("Step &Into"),
                            QObject::tr("Step Into| Run to the next line, into calls"), Qt::CTRL | Qt::Key_F11);
    a.StepOver = MakeAction(parent, "miStepOver", QObject::tr("Step &Over"),
                            QObject::tr("Step Over| Run to the next line of this level, over calls"), Qt::Key_F10);
    a.StepOut = MakeAction(parent, "miStepOut", QObject::tr("Step Ou&t"),
                           QObject::tr("Step Out| Run until the current level has returned"), Qt::SHIFT | Qt::Key_F11);
    a.Stop = MakeAction(parent, "miStopDebug", QObject::tr("&Stop"),
                        QObject::tr("Stop| End the program and its server job"), Qt::SHIFT | Qt::Key_F5);
    a.Evaluate = MakeAction(parent, "miEvaluate", QObject::tr("&Evaluate..."),
                            QObject::tr("Evaluate| Evaluate an M expression in the stopped frame"), Qt::SHIFT | Qt::Key_F9);
    a.BreakOnError = MakeAction(parent, "miBreakOnError", QObject::tr("Break on &Error"),
                                QObject::tr("Break on Error| Stop at the line where an M error happens"), QKeySequence());
    // The check mark starts from the controller's setting, and toggling writes it back through
    // SetBreakOnError.
    a.BreakOnError->setCheckable(true);
    a.BreakOnError->setChecked(controller.BreakOnError());

    // The proposed entry is the most recent history entry (empty when there is no history),
    // replaced by the host's entry at the caret when there is one. Because controller and host are
    // captured by reference, they must outlive the actions. Controller.Start blocks until the run
    // ends, and it records the command in its own history.
    auto start = [&controller, &host, parent](bool breaking) {
        QString entry = controller.History().value(0);
        const QString atCaret = host.EntryAtCaret();
        if (!atCaret.isEmpty())
            entry = atCaret;
        if (AskDebugText(breaking ? QObject::tr("Debug") : QObject::tr("Run without Breaking"),
                         QObject::tr("Entry to run:"), controller.History(), entry, parent))
            GuardHandler([&] { controller.Start(entry, breaking); });
    };
    QObject::connect(a.Debug, &QAction::triggered, parent, [start] { start(true); });
    QObject::connect(a.Run, &QAction::triggered, parent, [start] { start(false); });
    QObject::connect(a.Continue, &QAction::triggered, &controller, &TDebugController::Continue);
    QObject::connect(a.StepInto, &QAction::triggered, &controller, &TDebugController::StepInto);
    QObject::connect(a.StepOver, &QAction::triggered, &controller, &TDebugController::StepOver);
    QObject::connect(a.StepOut, &QAction::triggered, &controller, &TDebugController::StepOut);
    QObject::connect(a.Stop, &QAction::triggered, &controller, &TDebugController::Stop);
    QObject::connect(a.BreakOnError, &QAction::toggled, &controller, &TDebugController::SetBreakOnError);
    // The evaluation history lives only in this closure, shared through the pointer and kept for
    // as long as the connection is. The chosen expression moves to the front without duplicates:
    // with [A,B], evaluating B gives [B,A].
    auto evaluations = std::make_shared<QStringList>();
    QObject::connect(a.Evaluate, &QAction::triggered, parent, [&controller, parent, evaluations] {
        QString expression = evaluations->value(0);
        if (!AskDebugText(QObject::tr("Evaluate"), QObject::tr("M expression:"), *evaluations, expression, parent))
            return;
        evaluations->removeAll(expression);
        evaluations->prepend(expression);
        controller.Evaluate(expression);
    });
    // `a` is copied into the lambda as plain pointers. These stay valid because `parent` owns the
    // actions and is also the context of the connection.
    QObject::connect(&controller, &TDebugController::stateChanged, parent,
                     [a](TDebugController::TState state) { ShowState(a, state); });
    ShowState(a, controller.State());
    return a;
}

QMenu *BuildDebugMenu(const TDebugActions &actions, QWidget *parent)
{
    auto *menu = Named(new QMenu(QObject::tr("&Debug"), parent), "miDebugMenu");
    menu->addAction(actions.Debug);
    menu->addAction(actions.Run);
    menu->addSeparator();
    menu->addAction(actions.Continue);
    menu->addAction(actions.StepInto);
    menu->addAction(actions.StepOver);
    menu->addAction(actions.StepOut);
    menu->addAction(actions.Stop);
    menu->addSeparator();
    menu->addAction(actions.Evaluate);
    menu->addAction(actions.BreakOnError);
    return menu;
}

void AddDebugButtons(QToolBar *toolBar, const TDebugActions &actions)
{
    toolBar->addSeparator();
    for (QAction *a : {actions.Debug, actions.Run, actions.Continue, actions.StepInto, actions.StepOver,
                       actions.StepOut, actions.Stop, actions.Evaluate})
        toolBar->addAction(a);
}

// The enabled state is decided once, when the menu item is made. At trigger time the mark is
// looked up again, and nothing happens if it has gone since.
QAction *MarkConditionAction(TOskelDebugger &marks, const QString &database, const QString &routine,
                             int line, QWidget *parent)
{
    auto *action = Named(new QAction(QObject::tr("Breakpoint Condition..."), parent), "miBreakpointCondition");
    action->setEnabled(marks.HasBreakpoint(database, routine, line));
    QObject::connect(action, &QAction::triggered, parent, [&marks, database, routine, line, parent] {
        TBreakpoint *mark = marks.FindBreakpoint(database, routine, line);
        if (!mark)
            return;
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("BreakpointConditionForm"));
        dialog.setWindowTitle(QObject::tr("Breakpoint at line %1 of %2").arg(line).arg(routine));
        auto *edtCondition = Named(new QLineEdit(mark->Condition), "edtCondition");
        edtCondition->setAccessibleName(QObject::tr("Condition"));
        edtCondition->setPlaceholderText(QObject::tr("M expression; empty: always"));
        auto *seHits = Named(new QSpinBox, "seHits");
        seHits->setAccessibleName(QObject::tr("Stop from pass"));
        // Hits counts passes and starts at 1; a mark's current value outside 1..1000000 is clamped
        // into this range when shown.
        seHits->setRange(1, 1000000);
        seHits->setValue(mark->Hits);
        auto *buttons = Named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel), "ConditionButtons");
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto *form = new QFormLayout(&dialog);
        form->addRow(QObject::tr("Stop only when:"), edtCondition);
        form->addRow(QObject::tr("Stop from pass:"), seHits);
        form->addRow(buttons);
        // Cancel leaves the mark as it was. OK stores the condition text as typed (empty means
        // always) together with the hit count.
        if (ExecDialog(dialog) == QDialog::Accepted)
            marks.SetBreakpointCondition(database, routine, line, edtCondition->text(), seHits->value());
    });
    return action;
}
