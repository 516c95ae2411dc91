/*
 * Wires the host's document manager to the window and provides the window's routine commands as
 * free functions over a TRoutineHost. ConnectDocuments installs TWindowChoices as the manager's
 * callbacks and connects documentAdded and documentClosing to add and remove tab pages, so pages
 * follow documents instead of commands creating them. Commands find a document's TChildForm by
 * scanning the host's tab pages (Editors, EditorOf, FindOpenEditor), then call the manager's Open,
 * Save, Write, Close and related methods. ReloadListAfter restarts the routine list loading when a
 * command gave a routine a new name, type or location, using the manager's TakeNamesChanged flag.
 * A document created before ConnectDocuments runs gets no page, because only that connection adds
 * pages.
 */
#include "routine-editor/routinecommands.h"

#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-core/labels.h"
#include "routine-core/routinefiles.h"
#include "routine-core/routinerules.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/navigationactions.h"
#include "routine-editor/routinehost.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/selectdirectoryform.h"
#include "session/oskconnect.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

namespace {

// Editor updates off for a scope (one repaint at the end).
class TUpdateBracket {
public:
    // The previous updatesEnabled state is restored rather than forced to true, so nested brackets
    // leave updates off until the outermost one ends.
    explicit TUpdateBracket(QWidget &w) : m_w(w), m_was(w.updatesEnabled()) { m_w.setUpdatesEnabled(false); }
    ~TUpdateBracket() { m_w.setUpdatesEnabled(m_was); }

private:
    QWidget &m_w;
    bool m_was;
};

// Used as the location of documents kept in the namespace rather than in a source directory.
QString NameSpaceUpper(TRoutineHost &host)
{
    return QString::fromUtf8(host.Session().NameSpace()).toUpper();
}

// UTF-8 form of a QString, for the routine-core and session calls that take byte arrays.
QByteArray Bytes(const QString &text) { return text.toUtf8(); }

// The page is made current first and then its editor gets keyboard focus.
void ActivateWindow(TRoutineHost &host, TChildForm &w)
{
    host.EditorPages().setCurrentWidget(&w);
    w.Editor().setFocus();
}

QString DoesNotExistQuestion(const QString &name, const QString &type)
{
    // Example: name "ABC" and type "MAC" give "\"ABC.MAC\" does not exist on server." followed by
    // the question on a second line.
    return QStringLiteral("\"") + name + QStringLiteral(".") + type + QStringLiteral("\" does not exist on server.\n")
           + QStringLiteral("Create new routine text?");
}

TChildForm &NewNamedEditor(TRoutineHost &host, const QString &name, const QString &type)
{
    // NewNamed emits documentAdded synchronously, so the page already exists when EditorOf scans
    // for it; RefreshWindow then updates the view for the new name.
    TChildForm *w = EditorOf(host, *host.Documents().NewNamed(name, type));
    w->RefreshWindow();
    return *w;
}

QString OverwriteQuestion(TNaming command, const QString &name, const QString &type)
{
    // The Close and Close All wording leaves the type out ("Routine \"ABC\" already exists.
    // Overwrite?"), while the others show "ABC.MAC".
    if (command == TNaming::Close || command == TNaming::CloseAll)
        return QStringLiteral("Routine \"") + name + QStringLiteral("\" already exists. Overwrite?");
    return QStringLiteral("Routine \"") + name + QStringLiteral(".") + type + QStringLiteral("\" already exists. Overwrite?");
}

QString InvalidNameMessage(TNaming command, const QString &name)
{
    // The three texts differ only in their line breaks: Save keeps one line, Close All adds a
    // blank line, and the rest add a blank line and a leading space.
    switch (command) {
    case TNaming::Save:
        return QStringLiteral("\"") + name + QStringLiteral("\" is not valid routine name.");
    case TNaming::CloseAll:
        return QStringLiteral("\"") + name + QStringLiteral("\"\n\nis not valid routine name.");
    default:
        return QStringLiteral("\"") + name + QStringLiteral("\"\n\n is not valid routine name.");
    }
}

// A default-constructed choice ({}) has Accepted false and means the user gave up.
struct TNameChoice {
    bool Accepted = false;
    QString Name;
    QString Type;
};

// Shows the Save As dialog until a usable name is accepted or the user gives up.
TNameChoice AskRoutineName(TRoutineHost &host, const TRoutineDocument &document, TNaming command)
{
    TOskConnect &session = host.Session();
    // Only Save As starts from the current name; naming an unnamed document for Save or Close
    // starts empty.
    QString prefill = command == TNaming::SaveAs ? document.Name() : QString();
    for (;;) {
        TSaveRoutineForm form(session, host.EditorPages().window());
        // A document without a type takes the host's current routine type.
        form.SetRoutineType(document.Type().isEmpty() ? host.CurrentRoutineType() : document.Type());
        // The name goes into the box once the list is loaded: the list shows
        // every routine, not the ones matching the name.
        form.PrefilledName = prefill;
        if (ExecDialog(form) != QDialog::Accepted)
            return {};
        const QString name = form.RoutineNameText();
        const QString type = form.RoutineTypeText();
        // A rejected name is kept as the prefill, so the next round shows it for correcting.
        prefill = name;
        if (!IsServerRoutineName(Bytes(name))) {
            ShowError(InvalidNameMessage(command, name));
            continue;
        }
        // For an existing routine, No asks again, Yes accepts overwriting, and any other answer
        // (Cancel) abandons the naming.
        if (RoutineExists(session, Bytes(name))) {
            const TMsgButton answer = AskConfirmation(OverwriteQuestion(command, name, type), mbYes | mbNo | mbCancel);
            if (answer == mbNo)
                continue;
            if (answer != mbYes)
                return {};
        }
        return {true, name, type};
    }
}

// The directory choice. Returns the directory, or empty when cancelled.
QString ChooseDirectory(TRoutineHost &host, const QString &routineName, const QString &current)
{
    // The server's source directories are offered as text. An empty result means cancelled, which
    // the callers' IsDirectoryLocation check then rejects.
    QStringList directories;
    for (const QByteArray &d : ListSourceDirectories(host.Session()))
        directories.append(QString::fromUtf8(d));
    TSelectDirectoryForm form(routineName, directories, host.EditorPages().window());
    if (!current.isEmpty())
        form.SelectDirectory(current);
    if (ExecDialog(form) != QDialog::Accepted)
        return QString();
    return form.SelectedDirectory();
}

// What the document commands leave to the window: its dialogs, its pages,
// the local history, compile on save and the recently-used list.
class TWindowChoices : public TDocumentChoices {
public:
    explicit TWindowChoices(TRoutineHost &host) : m_host(host) {}

    // Forwarding to the host lets the manager's TTimerSuspension pause the window's timers for a
    // command's duration.
    void SuspendTimers() override { m_host.SuspendTimers(); }
    void RestoreTimers() override { m_host.RestoreTimers(); }

    // The naming of Save, Save All, Close and Close All: the document takes
    // the name and type, and the namespace as its location (a directory is
    // chosen when it is written).
    bool NameDocument(TRoutineDocument &document, TNaming command) override
    {
        const TNameChoice choice = AskRoutineName(m_host, document, command);
        if (!choice.Accepted)
            return false;
        document.Rename(choice.Name, choice.Type, NameSpaceUpper(m_host));
        // The old stamp no longer matches the new name, so it is cleared; CheckForChanges skips
        // documents with an empty stamp.
        document.SetModStamp(QString());
        if (TChildForm *w = EditorOf(m_host, document))
            w->RefreshWindow();
        // The chosen type becomes the host's current type, which later Open and Save dialogs start
        // from.
        m_host.SetCurrentRoutineType(choice.Type);
        return true;
    }
    QString ChooseDirectory(const TRoutineDocument &document) override
    {
        // No current directory is passed, so nothing is preselected.
        return ::ChooseDirectory(m_host, document.Name(), QString());
    }
    void Saving(TRoutineDocument &document) override { m_host.SetCurrentRoutineType(document.Type()); }
    void BeforeWrite(TRoutineDocument &document) override
    {
        // Runs just before the text is written, and only for a document that has a view.
        if (TChildForm *w = EditorOf(m_host, document))
            KeepRoutineBeforeSave(m_host, *w);
    }
    void BeforeReload(TRoutineDocument &document) override
    {
        if (TChildForm *w = EditorOf(m_host, document))
            KeepRoutineBeforeReload(m_host, *w);
    }
    void Written(TRoutineDocument &document) override
    {
        // Compiling happens only when CompileOnSave is set and the type is not "INC".
        if (!m_host.EditorSettings().CompileOnSave || document.Type() == QLatin1String("INC"))
            return;
        if (TChildForm *w = EditorOf(m_host, document))
            m_host.CompileAfterSave(*w);
    }
    void Closing(TRoutineDocument &document) override
    {
        // Unnamed documents are not added to the recently-used list.
        if (!document.Name().isEmpty())
            m_host.MRU().Add(document.Name());
    }
    void ShowDocument(TRoutineDocument &document) override
    {
        if (TChildForm *w = EditorOf(m_host, document))
            ActivateWindow(m_host, *w);
    }
    void CompareWithServer(TRoutineDocument &document, const QString &stamp) override
    {
        if (TChildForm *w = EditorOf(m_host, document))
            CompareWindowWithServer(m_host, *w, stamp);
    }

private:
    TRoutineHost &m_host;
};

// Runs a document command, then reloads the routine list when it gave a
// routine another name, type or location, also when the command throws.
template <class Body>
bool ReloadListAfter(TRoutineHost &host, bool changed, Body &&body)
{
    // TakeNamesChanged is called before `|| changed`, so the manager's flag is always read and
    // cleared, even when `changed` is already true. The throwing path reloads the same way and
    // then rethrows.
    bool result = false;
    try {
        result = body();
    } catch (...) {
        if (host.Documents().TakeNamesChanged() || changed)
            host.StartListLoading();
        throw;
    }
    if (host.Documents().TakeNamesChanged() || changed)
        host.StartListLoading();
    return result;
}

// A new page showing `document`, made active.
void AddEditorPage(TRoutineHost &host, TRoutineDocument &document)
{
    // The tab starts with an empty title that UpdateCaptions fills in. Navigation is attached
    // after the page is current.
    QTabWidget &pages = host.EditorPages();
    auto *w = new TChildForm(host, document, &pages);
    const int index = pages.addTab(w, QString());
    w->UpdateCaptions();
    pages.setCurrentIndex(index);
    w->Editor().setFocus();
    AttachNavigation(host, *w);
}

// The page of a closing document goes at once; its view is freed once the
// handler that asked has returned.
void RemoveEditorPage(TRoutineHost &host, TRoutineDocument &document)
{
    // EditorOf scans the tab pages, so it must run before removeTab takes the page out. removeTab
    // does not delete the widget, which ClosePageLater frees afterwards.
    TChildForm *w = EditorOf(host, document);
    if (!w)
        return;
    QTabWidget &pages = host.EditorPages();
    const int index = pages.indexOf(w);
    if (index >= 0)
        pages.removeTab(index);
    delete w->WindowItem;
    w->WindowItem = nullptr;
    host.ClosePageLater(w);
}

}  // namespace

// ---------------------------------------------------------------------------

void ConnectDocuments(TRoutineHost &host)
{
    // The manager's default choices are replaced here. The connections use the manager as context
    // object, so they end with it.
    TRoutineDocumentManager &documents = host.Documents();
    documents.SetChoices(std::make_unique<TWindowChoices>(host));
    QObject::connect(&documents, &TRoutineDocumentManager::documentAdded, &documents,
                     [&host](TRoutineDocument *document) { AddEditorPage(host, *document); });
    QObject::connect(&documents, &TRoutineDocumentManager::documentClosing, &documents,
                     [&host](TRoutineDocument *document) { RemoveEditorPage(host, *document); });
}

TChildForm *NewEditor(TRoutineHost &host)
{
    // The page comes from the documentAdded handler during New.
    return EditorOf(host, *host.Documents().New());
}

QList<TChildForm *> Editors(TRoutineHost &host)
{
    QList<TChildForm *> result;
    QTabWidget &pages = host.EditorPages();
    for (int i = 0; i < pages.count(); ++i)
        if (auto *w = qobject_cast<TChildForm *>(pages.widget(i)))
            result.append(w);
    return result;
}

TChildForm *EditorOf(TRoutineHost &host, const TRoutineDocument &document)
{
    // Matches by object identity, not by name, with a linear scan of the pages.
    for (TChildForm *w : Editors(host))
        if (&w->Document() == &document)
            return w;
    return nullptr;
}

TChildForm *FindOpenEditor(TRoutineHost &host, const QString &name)
{
    // QString equality is case-sensitive and ignores the type, so "ABC.INT" and "ABC.MAC" pages
    // both match "ABC", and the first page wins.
    for (TChildForm *w : Editors(host))
        if (w->Document().Name() == name)
            return w;
    return nullptr;
}

TChildForm *ActiveEditor(TRoutineHost &host)
{
    // Returns nullptr when there is no page or the current page is not a TChildForm.
    return qobject_cast<TChildForm *>(host.EditorPages().currentWidget());
}

void ReadRoutineIntoWindow(TRoutineHost &host, TChildForm &w)
{
    host.Documents().Read(w.Document());
}

// The location argument is unused. A window already showing the name is activated without reading
// or checking the type. Open returns nullptr for a routine missing on the server, and then nothing
// happens. Both the "name" and "name.type" entries leave the recently-used list.
void LoadRoutine(TRoutineHost &host, const QString &name, const QString &type, const QString & /*location*/)
{
    TWaitCursor cursor;
    TTimerSuspension timers(host);
    TChildForm *w = FindOpenEditor(host, name);
    if (!w) {
        TRoutineDocument *document = host.Documents().Open(name, type);
        if (!document)
            return;
        w = EditorOf(host, *document);
        host.MRU().Remove(name);
        host.MRU().Remove(name + QStringLiteral(".") + type);
    }
    if (w)
        ActivateWindow(host, *w);
}

void OpenRoutineByName(TRoutineHost &host, const QString &text)
{
    // Splits at the last dot: "ABC.MAC" gives name "ABC" and type from
    // NormalizeRoutineType(".MAC"), with the dot included; "A.B.INT" gives name "A.B"; "ABC"
    // normalizes an empty type.
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? text : text.left(dot);
    const QString type = QString::fromUtf8(NormalizeRoutineType(dot < 0 ? QByteArray() : Bytes(text.mid(dot))));
    if (RoutineExists(host.Session(), Bytes(name))) {
        LoadRoutine(host, name, type, NameSpaceUpper(host));
        host.SetCurrentRoutineType(type);
        return;
    }
    // A missing routine becomes a new modified document under that name only after a Yes.
    if (AskConfirmation(DoesNotExistQuestion(name, type), mbYes | mbNo) != mbYes)
        return;
    NewNamedEditor(host, name, type);
    host.MRU().Remove(name);
    host.MRU().Remove(name + QStringLiteral(".") + type);
    host.SetCurrentRoutineType(type);
}

void FileNew(TRoutineHost &host)
{
    NewEditor(host);
}

void FileOpen(TRoutineHost &host)
{
    // The dialog's single type applies to every name in the comma-separated list.
    TTimerSuspension timers(host);
    TOpenRoutineForm form(host.Session(), host.EditorPages().window());
    form.SetRoutineType(host.CurrentRoutineType());
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    const QString type = form.RoutineTypeText();
    for (const QString &item : SplitCommaText(form.RoutineNameText())) {
        const QString name = item.trimmed();
        if (name.isEmpty())
            continue;
        if (RoutineExists(host.Session(), Bytes(name))) {
            LoadRoutine(host, name, type, NameSpaceUpper(host));
            host.SetCurrentRoutineType(type);
            // Pending events run between loads, so each opened page is handled before the next
            // server read.
            QApplication::processEvents();
            continue;
        }
        const TMsgButton answer = AskConfirmation(DoesNotExistQuestion(name, type), mbYes | mbNo | mbCancel);
        // No skips only this name, while Cancel (any answer other than Yes or No) stops the
        // remaining names.
        if (answer == mbNo)
            continue;
        if (answer != mbYes)
            return;
        NewNamedEditor(host, name, type);
        host.SetCurrentRoutineType(type);
    }
}

bool WriteWindow(TRoutineHost &host, TChildForm &w)
{
    // No naming happens here; Write itself asks for a directory when the location is not one.
    return host.Documents().Write(w.Document());
}

bool FileSave(TRoutineHost &host)
{
    return ReloadListAfter(host, false, [&] {
        TChildForm *w = ActiveEditor(host);
        // An unnamed document is named through TWindowChoices::NameDocument, whose change sets the
        // flag that ReloadListAfter reads.
        return w && host.Documents().Save(w->Document());
    });
}

bool FileSaveAs(TRoutineHost &host)
{
    TChildForm *w = ActiveEditor(host);
    if (!w)
        return false;
    TTimerSuspension timers(host);
    TRoutineDocument &document = w->Document();
    const TNameChoice choice = AskRoutineName(host, document, TNaming::SaveAs);
    if (!choice.Accepted)
        return false;
    // The directory dialog is always shown, with the current location preselected when it is a
    // directory; cancelling returns before anything is renamed.
    const QString directory = ChooseDirectory(host, choice.Name,
                                              IsDirectoryLocation(Bytes(document.Location())) ? document.Location() : QString());
    if (!IsDirectoryLocation(Bytes(directory)))
        return false;
    // Computed before Rename, because Rename called directly does not set the manager's
    // names-changed flag; only NameIfNeeded does.
    const bool changed = document.Name() != choice.Name || document.Type() != choice.Type || document.Location() != directory;
    document.Rename(choice.Name, choice.Type, directory);
    w->RefreshWindow();
    host.SetCurrentRoutineType(choice.Type);
    // The rename stays even if the write then fails or throws.
    return ReloadListAfter(host, changed, [&] { return WriteWindow(host, *w); });
}

bool FileSaveAll(TRoutineHost &host)
{
    return ReloadListAfter(host, false, [&] { return host.Documents().SaveAll(); });
}

bool WindowClose(TRoutineHost &host)
{
    return ReloadListAfter(host, false, [&] {
        TChildForm *w = ActiveEditor(host);
        return w && host.Documents().Close(w->Document());
    });
}

bool WindowCloseAll(TRoutineHost &host)
{
    try {
        // Both a false result and a thrown error set the close decision to 0.
        const bool closed = ReloadListAfter(host, false, [&] { return host.Documents().CloseAll(); });
        if (!closed)
            host.SetCloseDecision(0);
        return closed;
    } catch (...) {
        // A save that failed keeps its window and stops the program's closing.
        host.SetCloseDecision(0);
        throw;
    }
}

void ReloadRoutine(TRoutineHost &host)
{
    TChildForm *w = ActiveEditor(host);
    // Unnamed documents have nothing on the server to reload.
    if (!w || w->Document().Name().isEmpty())
        return;
    KeepRoutineBeforeReload(host, *w);
    w->SetModified(false);
    // Editor updates stay off from clearing the lines until the read has filled them, and are
    // restored when the function returns, whether it returns normally or by an exception.
    TUpdateBracket update(w->Editor());
    w->SetLines({});
    ReadRoutineIntoWindow(host, *w);
}

void CheckUpdate(TRoutineHost &host)
{
    TOskConnect &session = host.Session();
    // An inactive session makes the tick do nothing.
    if (!session.Active())
        return;
    try {
        host.Documents().CheckForChanges();
    } catch (...) {
        // A dropped connection is reported once: the host stops its server
        // timers until Reconnect.
        if (!session.Active())
            host.ConnectionLost();
        throw;
    }
}

void GoToReferenceAsLabel(TRoutineHost &host, TChildForm &window)
{
    // "INC" windows and windows with no stored reference are ignored.
    if (window.LabelReference.isEmpty() || window.Document().Type() == QLatin1String("INC"))
        return;
    const TReference ref = SplitReference(window.LabelReference);
    // A reference without a routine part jumps within this window.
    if (ref.Routine.isEmpty()) {
        window.GoToLabel(ref.Label);
        return;
    }
    const QString location = window.Document().Location();
    LoadRoutine(host, ref.Routine, QString(), location);
    TChildForm *target = FindOpenEditor(host, ref.Routine);
    if (!target) {
        // A second LoadRoutine is tried when the first leaves no open window with that name.
        LoadRoutine(host, ref.Routine, QString(), location);
        target = FindOpenEditor(host, ref.Routine);
    }
    if (target)
        target->GoToLabel(ref.Label);
}

void OtherSource(TRoutineHost &host)
{
    TChildForm *w = ActiveEditor(host);
    if (!w)
        return;
    // Only "INT" and "MAC" have an other source: the same name and location with the other type.
    if (w->Document().Type() == QLatin1String("INT"))
        LoadRoutine(host, w->Document().Name(), QStringLiteral("MAC"), w->Document().Location());
    else if (w->Document().Type() == QLatin1String("MAC"))
        LoadRoutine(host, w->Document().Name(), QStringLiteral("INT"), w->Document().Location());
}

void ConnectDebugger(TRoutineHost &host)
{
    TOskelDebugger &debugger = host.Debugger();
    // The callbacks capture the host by reference and look windows up by routine name at each
    // call.
    debugger.DefaultDatabase = [&host] { return NameSpaceUpper(host); };
    debugger.OnBreakpointChanged = [&host](const QString &, const QString &routine, int) {
        // A breakpoint change repaints the editor viewport of the first open window with that
        // routine name.
        if (TChildForm *w = FindOpenEditor(host, routine))
            w->Editor().viewport()->update();
    };
    debugger.OnRefreshMarks = [&host](const QString &, const QString &routine, int line) {
        if (TChildForm *w = FindOpenEditor(host, routine))
            w->RefreshMarks(line);
    };
}
