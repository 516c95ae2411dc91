/*
 * Shows the server's source routines in a list under an editable name-or-mask box, and lets the
 * Open and Save As dialogs share it. The first show starts LoadNames once: it runs the
 * routine-listing command, takes each name through the session's group-read callback and keeps
 * those that fit the typed text. Choosing rows writes their names into the box. OK records the
 * text in a history shared by every dialog, then either reloads the list for a mask or accepts.
 * While a load runs, m_loading blocks selection updates, double-click and Cancel; the subclasses
 * only override NamesLoaded to set focus and text.
 */
#include "routine-editor/routinesform.h"
#include "session/ui/accessiblenames.h"

#include "routine-editor/routinelistloader.h"
#include "session/mvalue.h"
#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Every source routine of the server, one value per name through wo^%srv
// (GT.M's %RSEL reports %XY for the file _XY.m; the name is sent without its
// extension).
const QByteArray kRoutineNamesCommand =
    "k %ZR,%ZE d SILENT^%RSEL(\"*\",\"SRC\") s n=\"\" f  s n=$o(%ZR(n)) q:n=\"\"  d wo^%srv($p(n,\".\"))";

// A "*" or "?" anywhere makes the text a mask: "AB*" filters the list, "ABC" names one routine to
// open.
bool IsMask(const QString &text)
{
    return text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?'));
}

}  // namespace

TRoutinesForm::TRoutinesForm(TOskConnect &session, QWidget *parent) : QDialog(parent), m_session(session)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Available Routines:"), this));
    lwRoutines = new QTreeWidget(this);
    lwRoutines->setColumnCount(1);
    lwRoutines->setHeaderLabels({QStringLiteral("Name")});
    lwRoutines->setRootIsDecorated(false);
    lwRoutines->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(lwRoutines);

    auto *form = new QFormLayout;
    cbName = new QComboBox(this);
    cbName->setEditable(true);
    cbName->setInsertPolicy(QComboBox::NoInsert);
    // The history is offered in a list as the user types, never filled into
    // the box: a name typed is the name opened.
    cbName->completer()->setCompletionMode(QCompleter::PopupCompletion);
    // The box starts with the history as items but an empty edit text.
    cbName->addItems(History());
    cbName->setEditText(QString());
    form->addRow(QStringLiteral("Routine Name or Mask:"), cbName);
    cbType = new QComboBox(this);
    cbType->addItems({QStringLiteral("INT"), QStringLiteral("MAC"), QStringLiteral("INC")});
    cbType->setCurrentIndex(0);
    lbType = new QLabel(QStringLiteral("Routine Type:"), this);
    form->addRow(lbType, cbType);
    layout->addLayout(form);
    // Routine types mean nothing to GT.M's routine directories: the type box
    // is hidden and disabled, its value still decides the document's type.
    cbType->setVisible(false);
    cbType->setEnabled(false);
    lbType->setVisible(false);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, [this] { GuardHandler([this] { OkClick(); }); });
    connect(Buttons, &QDialogButtonBox::rejected, this, &TRoutinesForm::reject);
    connect(lwRoutines, &QTreeWidget::itemSelectionChanged, this, &TRoutinesForm::SelectionChanged);
    // A double-click during a load is ignored, so OkClick cannot start a second LoadNames inside
    // the first.
    connect(lwRoutines, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (!m_loading)
            GuardHandler([this] { OkClick(); });
    });
    // Picking another type reloads the list with the current text.
    connect(cbType, &QComboBox::activated, this, [this] { LoadNames(); });
    NameControlsForAssistiveTools(*this);
}

QString TRoutinesForm::RoutineNameText() const { return cbName->currentText().trimmed(); }
QString TRoutinesForm::RoutineTypeText() const { return cbType->currentText().trimmed(); }

void TRoutinesForm::SetRoutineType(const QString &type)
{
    // An unknown type falls back to the first item, "INT".
    const int index = cbType->findText(type);
    cbType->setCurrentIndex(index < 0 ? 0 : index);
}

QStringList &TRoutinesForm::History()
{
    // A function-local static, so every dialog shares the history for the life of the program.
    static QStringList history;
    return history;
}

// Any equal entries are removed first and the oldest are dropped to make room: history [A,B] with
// text B becomes [B,A].
void TRoutinesForm::AddToHistory(QStringList &history, const QString &text)
{
    history.removeAll(text);
    while (history.size() >= kHistoryLimit)
        history.removeLast();
    history.prepend(text);
}

QStringList TRoutinesForm::Names() const
{
    QStringList names;
    for (int i = 0; i < lwRoutines->topLevelItemCount(); ++i)
        names.append(lwRoutines->topLevelItem(i)->text(0));
    return names;
}

void TRoutinesForm::LoadNames()
{
    const TWaitCursor waitCursor;
    // The mask is converted to server bytes, because the names it is compared with arrive in
    // server encoding.
    const QByteArray mask = LocalToServer(RoutineNameText().toUtf8());
    const bool wild = IsMask(RoutineNameText());
    lwRoutines->clear();
    QList<QTreeWidgetItem *> items;
    // The callback captures locals by reference; it is reset after the command, before those
    // locals go out of scope.
    m_session.OnGroupRead = [&](TOskConnect &, const QByteArray &value, bool &cont) {
        cont = true;
        QByteArray name = value;
        // A file name such as "_XY" stands for routine "%XY".
        if (name.startsWith('_'))
            name[0] = '%';
        // An empty box lists every routine; a mask uses WildcardMatch; plain text must match
        // exactly, so "ABC" lists at most ABC.
        if (mask.isEmpty() || (wild ? WildcardMatch(name, mask) : name == mask))
            items.append(new QTreeWidgetItem(QStringList{QString::fromUtf8(ServerToLocal(name))}));
    };
    m_loading = true;
    try {
        m_session.Execute(kRoutineNamesCommand);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Error occured while read routine names.\n") + QString::fromUtf8(e.what()));
    }
    m_session.OnGroupRead = nullptr;
    lwRoutines->addTopLevelItems(items);
    m_loading = false;
    NamesLoaded();
}

void TRoutinesForm::SelectionChanged()
{
    if (m_loading)
        return;
    QStringList names;
    for (int i = 0; i < lwRoutines->topLevelItemCount(); ++i)
        if (lwRoutines->topLevelItem(i)->isSelected())
            names.append(lwRoutines->topLevelItem(i)->text(0));
    // One selected row copies its name; several become comma text, for example "A,B".
    if (names.size() == 1)
        cbName->setEditText(names.first());
    else if (names.size() > 1)
        cbName->setEditText(JoinCommaText(names));
}

void TRoutinesForm::OkClick()
{
    const QString text = RoutineNameText();
    if (text.isEmpty())
        return;
    AddToHistory(History(), text);
    // Clearing the box also wipes its edit text, which is then put back.
    cbName->clear();
    cbName->addItems(History());
    cbName->setEditText(text);
    // A mask refreshes the list and keeps the dialog open.
    if (IsMask(text)) {
        LoadNames();
        return;
    }
    accept();
}

void TRoutinesForm::reject()
{
    // Escape and Cancel do nothing while names are loading.
    if (m_loading)
        return;
    QDialog::reject();
}

void TRoutinesForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loads only on the first show; the short delay lets the dialog paint before the blocking
    // server call.
    if (!m_loadScheduled) {
        m_loadScheduled = true;
        QTimer::singleShot(10, this, [this] { LoadNames(); });
    }
}

TOpenRoutineForm::TOpenRoutineForm(TOskConnect &session, QWidget *parent) : TRoutinesForm(session, parent)
{
    setWindowTitle(QStringLiteral("Open Routine"));
    // Multiple selection here lets Open receive several names as comma text.
    lwRoutines->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cbName->setFocus();
}

void TOpenRoutineForm::NamesLoaded()
{
    cbName->setFocus();
}

TSaveRoutineForm::TSaveRoutineForm(TOskConnect &session, QWidget *parent) : TRoutinesForm(session, parent)
{
    setWindowTitle(QStringLiteral("Save Routine As"));
}

void TSaveRoutineForm::NamesLoaded()
{
    // The prefilled name is applied once and then cleared, so later reloads keep what the user
    // typed.
    if (!PrefilledName.isEmpty()) {
        cbName->setEditText(PrefilledName);
        PrefilledName.clear();
    }
    cbName->lineEdit()->selectAll();
    cbName->setFocus();
}
