/*
 * Shows a debug run that TDebugController drives and sends the user's actions back to it. The
 * constructor builds the panes once and connects them. After that the page only reacts to the
 * controller's signals: state, stop, stack, variables, watch values, output, evaluation result and
 * end of run. Watch, evaluate, input and stack clicks go back to the controller. ShowState keeps
 * the previous state in m_lastState, so output clears only when a run starts from idle. The
 * variables tree is rebuilt at each change, and the expanded items are carried over by their
 * paths.
 */
#include "debugger/ui/debugpage.h"

#include "debugger/ui/debugcontroller.h"
#include "session/ui/named.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Sets the accessible name and returns the same widget, so creating, naming and storing a widget
// fit in one expression.
template <class W>
W *Accessible(W *widget, const QString &name)
{
    widget->setAccessibleName(name);
    return widget;
}

// The widgets one above the other, in a plain container.
QWidget *Column(std::initializer_list<QWidget *> widgets)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    // No margins, so a column lines up with the splitter's other panes.
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        layout->addWidget(w);
    return column;
}

// Path of an item in the variables tree, for keeping what was expanded.
QString ItemPath(const QTreeWidgetItem *item)
{
    // The path is built from the item up to the top, each level's text followed by U+0001. For
    // example, child "X(1)" under "X" gives "X", U+0001, "X(1)", U+0001. Two items share a path
    // only if every ancestor's text matches.
    QString path;
    for (; item; item = item->parent())
        path.prepend(item->text(0) + QChar(1));
    return path;
}

// Recursive: with a null parent the items go to the tree's top level, otherwise under parent. A
// variable without a value gets an empty second column.
void AddVariables(QTreeWidgetItem *parent, QTreeWidget *tree,
                  const std::vector<std::unique_ptr<TDebugVariable>> &variables)
{
    for (const auto &v : variables) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromUtf8(v->Text));
        item->setText(1, v->HasValue ? QString::fromUtf8(v->Value) : QString());
        AddVariables(item, tree, v->Children);
    }
}

} // namespace

TDebugPage::TDebugPage(TDebugController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("DebugPage"));
    setAccessibleName(tr("Debug"));
    lblState = Accessible(Named(new QLabel, "lblState"), tr("Debug state"));
    lwStack = Accessible(Named(new QListWidget, "lwStack"), tr("Call stack"));
    tvVariables = Accessible(Named(new QTreeWidget, "tvVariables"), tr("Variables"));
    tvVariables->setHeaderLabels({tr("Variable"), tr("Value")});
    tvWatches = Accessible(Named(new QTreeWidget, "tvWatches"), tr("Watch expressions"));
    tvWatches->setHeaderLabels({tr("Watch"), tr("Value")});
    tvWatches->setRootIsDecorated(false);
    edtWatch = Accessible(Named(new QLineEdit, "edtWatch"), tr("New watch expression"));
    edtWatch->setPlaceholderText(tr("Add watch: M expression, Enter"));
    btnRemoveWatch = Accessible(Named(new QPushButton(tr("Remove")), "btnRemoveWatch"), tr("Remove watch"));
    edtEvaluate = Accessible(Named(new QLineEdit, "edtEvaluate"), tr("Evaluate expression"));
    edtEvaluate->setPlaceholderText(tr("Evaluate in the stopped frame: M expression, Enter"));
    lblEvaluate = Accessible(Named(new QLabel, "lblEvaluate"), tr("Evaluation result"));
    lblEvaluate->setTextInteractionFlags(Qt::TextSelectableByMouse);
    memoOutput = Accessible(Named(new QPlainTextEdit, "memoOutput"), tr("Program output"));
    memoOutput->setReadOnly(true);
    memoOutput->setMaximumBlockCount(5000);
    edtInput = Accessible(Named(new QLineEdit, "edtInput"), tr("Program input"));
    edtInput->setPlaceholderText(tr("Input for the program's READ: a line, Enter"));

    QWidget *watches = Column({tvWatches, edtWatch, btnRemoveWatch});
    QWidget *outputs = Column({memoOutput, edtInput, edtEvaluate, lblEvaluate});

    auto *split = Accessible(Named(new QSplitter(Qt::Horizontal), "DebugSplitter"), tr("Debug panes"));
    split->addWidget(lwStack);
    split->addWidget(tvVariables);
    split->addWidget(watches);
    split->addWidget(outputs);
    // Index 3 is the outputs column, added fourth, so it takes the larger share when the splitter
    // grows.
    split->setStretchFactor(3, 2);
    // The output with its input and evaluate lines is the widest pane: room
    // for its placeholder texts and a line of program output.
    outputs->setMinimumWidth(edtEvaluate->fontMetrics().horizontalAdvance(edtEvaluate->placeholderText()) + 24);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(lblState);
    layout->addWidget(split, 1);

    connect(&m_controller, &TDebugController::stateChanged, this, &TDebugPage::ShowState);
    connect(&m_controller, &TDebugController::stopped, this, &TDebugPage::ShowStop);
    connect(&m_controller, &TDebugController::stackChanged, this, &TDebugPage::ShowStack);
    connect(&m_controller, &TDebugController::variablesChanged, this, &TDebugPage::ShowVariables);
    connect(&m_controller, &TDebugController::watchValue, this, &TDebugPage::ShowWatch);
    connect(&m_controller, &TDebugController::output, this, &TDebugPage::AppendOutput);
    // The result is shown as "expression = value" until the next evaluation or the next run from
    // idle.
    connect(&m_controller, &TDebugController::evaluated, this, [this](const QString &e, const QString &v) {
        lblEvaluate->setText(e + QStringLiteral(" = ") + v);
    });
    // The run's end message is written in brackets into the output and kept in the state label.
    // ShowState writes "Not running" only into an empty label, so this text stays after the run.
    connect(&m_controller, &TDebugController::finished, this, [this](const QString &message) {
        memoOutput->appendPlainText(QStringLiteral("[") + message + QStringLiteral("]"));
        lblState->setText(tr("Run %1").arg(message));
    });
    connect(lwStack, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The stack text is converted back to Latin-1, the encoding ShowStack decoded it from, so
        // the controller gets back the place bytes it sent.
        m_controller.ShowPlace(item->text().toLatin1());
    });
    connect(edtWatch, &QLineEdit::returnPressed, this, &TDebugPage::AddWatch);
    connect(btnRemoveWatch, &QPushButton::clicked, this, &TDebugPage::RemoveWatch);
    connect(edtEvaluate, &QLineEdit::returnPressed, this, &TDebugPage::Evaluate);
    connect(edtInput, &QLineEdit::returnPressed, this, &TDebugPage::SendInput);
    // Sets the read-only states and the label from the controller's current state before any
    // signal arrives.
    ShowState();
}

void TDebugPage::ShowState()
{
    const auto state = m_controller.State();
    // Both lines only refuse typing when they have nothing to do: disabled,
    // they would pass the keyboard on to the next control (a routine's text)
    // when a run goes on or ends. Typed while stopped, an input line waits
    // until the program goes on.
    edtEvaluate->setReadOnly(state != TDebugController::dsStopped);
    edtInput->setReadOnly(state == TDebugController::dsIdle);
    // Output and evaluation are cleared only going from idle to running. Going on from a stop
    // keeps them, so one run's output builds up across its stops.
    if (state == TDebugController::dsRunning && m_lastState == TDebugController::dsIdle) {
        memoOutput->clear();
        lblEvaluate->clear();
    }
    m_lastState = state;
    // While running, the stack and variables belong to an earlier stop and are cleared.
    if (state == TDebugController::dsRunning) {
        lblState->setText(tr("Running"));
        lwStack->clear();
        tvVariables->clear();
    } else if (state == TDebugController::dsIdle && lblState->text().isEmpty()) {
        lblState->setText(tr("Not running"));
    }
}

void TDebugPage::ShowStop(const TDebugMessage &stop)
{
    const QString place = QString::fromLatin1(stop.Place);
    const QString source = QString::fromUtf8(stop.Source);
    // An error without a place comes from the command line itself, not from a routine's line.
    if (stop.Reason == "error" && place.isEmpty())
        lblState->setText(tr("Error in the command line: %1").arg(QString::fromUtf8(stop.Status)));
    else if (stop.Reason == "error")
        lblState->setText(tr("Error at %1: %2").arg(place, QString::fromUtf8(stop.Status)));
    else
        lblState->setText(tr("Stopped at %1: %2").arg(place, source.trimmed()));
}

void TDebugPage::ShowStack(const QList<QByteArray> &places)
{
    lwStack->clear();
    for (const QByteArray &p : places)
        lwStack->addItem(QString::fromLatin1(p));
}

void TDebugPage::ShowVariables(const QList<QByteArray> &lines)
{
    // Expanded items are recorded by path before the tree is cleared and re-expanded after the
    // rebuild. For example, an array X left open at one stop is open again at the next if X still
    // exists.
    QSet<QString> expanded;
    for (QTreeWidgetItemIterator it(tvVariables); *it; ++it)
        if ((*it)->isExpanded())
            expanded.insert(ItemPath(*it));
    tvVariables->clear();
    AddVariables(nullptr, tvVariables, BuildVariableTree(lines));
    for (QTreeWidgetItemIterator it(tvVariables); *it; ++it)
        if (expanded.contains(ItemPath(*it)))
            (*it)->setExpanded(true);
}

void TDebugPage::ShowWatch(int index, const QString &expression, const QString &value)
{
    // Pads with empty rows up to index. A value for index 3 arriving when only row 0 exists adds
    // rows 1 to 3 and fills row 3.
    while (tvWatches->topLevelItemCount() <= index)
        new QTreeWidgetItem(tvWatches);
    QTreeWidgetItem *item = tvWatches->topLevelItem(index);
    item->setText(0, expression);
    item->setText(1, value);
}

void TDebugPage::AddWatch()
{
    m_controller.AddWatch(edtWatch->text());
    edtWatch->clear();
}

void TDebugPage::RemoveWatch()
{
    // With no top-level item current, the index is negative and nothing is removed.
    const int index = tvWatches->indexOfTopLevelItem(tvWatches->currentItem());
    if (index < 0)
        return;
    // The controller and the tree drop the same index, so the indexes of later watches shift alike
    // in both.
    m_controller.RemoveWatch(index);
    delete tvWatches->takeTopLevelItem(index);
}

void TDebugPage::Evaluate()
{
    m_controller.Evaluate(edtEvaluate->text());
}

void TDebugPage::SendInput()
{
    // The line is cleared only when the controller accepts the input; otherwise the text stays for
    // another Enter.
    if (m_controller.SendInput(edtInput->text()))
        edtInput->clear();
}

void TDebugPage::AppendOutput(const QString &text)
{
    // Inserts at the document's end through a separate cursor, so output without a trailing
    // newline continues the last line instead of starting a new block.
    QTextCursor end(memoOutput->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    memoOutput->ensureCursorVisible();
}
