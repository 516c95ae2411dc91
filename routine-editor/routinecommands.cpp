#include "routine-editor/routinecommands.h"

#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/routinedocument.h"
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
    explicit TUpdateBracket(QWidget &w) : m_w(w), m_was(w.updatesEnabled()) { m_w.setUpdatesEnabled(false); }
    ~TUpdateBracket() { m_w.setUpdatesEnabled(m_was); }

private:
    QWidget &m_w;
    bool m_was;
};

QString NameSpaceUpper(TRoutineHost &host)
{
    return QString::fromUtf8(host.Session().NameSpace()).toUpper();
}

QByteArray Bytes(const QString &text) { return text.toUtf8(); }

QStringList LinesAsText(const QList<QByteArray> &lines)
{
    QStringList out;
    out.reserve(lines.size());
    for (const QByteArray &l : lines)
        out.append(QString::fromUtf8(l));
    return out;
}

void ActivateWindow(TRoutineHost &host, TChildForm &w)
{
    host.EditorPages().setCurrentWidget(&w);
    w.Editor().setFocus();
}

QString DoesNotExistQuestion(const QString &name, const QString &type)
{
    return QStringLiteral("\"") + name + QStringLiteral(".") + type + QStringLiteral("\" does not exist on server.\n")
           + QStringLiteral("Create new routine text?");
}

TChildForm &NewNamedEditor(TRoutineHost &host, const QString &name, const QString &type)
{
    TChildForm *w = NewEditor(host);
    w->Document().SetName(name);
    w->Document().SetType(type);
    w->Document().SetLocation(NameSpaceUpper(host));
    w->SetModified(true);
    w->RefreshWindow();
    w->UpdateCaptions();
    return *w;
}

// The naming dialog's commands and their texts.
enum class TNaming { Save, SaveAs, SaveAll, Close, CloseAll };

QString OverwriteQuestion(TNaming command, const QString &name, const QString &type)
{
    if (command == TNaming::Close || command == TNaming::CloseAll)
        return QStringLiteral("Routine \"") + name + QStringLiteral("\" already exists. Overwrite?");
    return QStringLiteral("Routine \"") + name + QStringLiteral(".") + type + QStringLiteral("\" already exists. Overwrite?");
}

QString InvalidNameMessage(TNaming command, const QString &name)
{
    switch (command) {
    case TNaming::Save:
        return QStringLiteral("\"") + name + QStringLiteral("\" is not valid routine name.");
    case TNaming::CloseAll:
        return QStringLiteral("\"") + name + QStringLiteral("\"\n\nis not valid routine name.");
    default:
        return QStringLiteral("\"") + name + QStringLiteral("\"\n\n is not valid routine name.");
    }
}

struct TNameChoice {
    bool Accepted = false;
    QString Name;
    QString Type;
};

// Shows the Save As dialog until a usable name is accepted or the user gives up.
TNameChoice AskRoutineName(TRoutineHost &host, TChildForm &w, TNaming command)
{
    TOskConnect &session = host.Session();
    QString prefill = command == TNaming::SaveAs ? w.Document().Name() : QString();
    for (;;) {
        TSaveRoutineForm form(session, host.EditorPages().window());
        form.SetRoutineType(w.Document().Type().isEmpty() ? host.CurrentRoutineType() : w.Document().Type());
        // The name goes into the box once the list is loaded: the list shows
        // every routine, not the ones matching the name.
        form.PrefilledName = prefill;
        if (ExecDialog(form) != QDialog::Accepted)
            return {};
        const QString name = form.RoutineNameText();
        const QString type = form.RoutineTypeText();
        prefill = name;
        if (!IsServerRoutineName(Bytes(name))) {
            ShowError(InvalidNameMessage(command, name));
            continue;
        }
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

// The naming of Save, Save All, Close and Close All: the window takes the
// name and type, and the namespace as its location (a directory is chosen
// when it is written). Returns false when abandoned; `changed` tells whether
// the routine list needs a reload.
bool NameWindow(TRoutineHost &host, TChildForm &w, TNaming command, bool &changed)
{
    const TNameChoice choice = AskRoutineName(host, w, command);
    if (!choice.Accepted)
        return false;
    const QString location = NameSpaceUpper(host);
    if (w.Document().Name() != choice.Name || w.Document().Type() != choice.Type || w.Document().Location() != location)
        changed = true;
    w.Document().SetName(choice.Name);
    w.Document().SetType(choice.Type);
    w.Document().SetLocation(location);
    w.Document().SetModStamp(QString());
    w.UpdateCaptions();
    w.RefreshWindow();
    host.SetCurrentRoutineType(choice.Type);
    return true;
}

// The directory choice. Returns the directory, or empty when cancelled.
QString ChooseDirectory(TRoutineHost &host, const QString &routineName, const QString &current)
{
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

void ReloadListIf(TRoutineHost &host, bool changed)
{
    if (changed)
        host.StartListLoading();
}

// Runs a command that may name, rename or write routines, then reloads the
// routine list when it set `changed`, also when the command throws.
template <class Body>
bool ReloadListAfter(TRoutineHost &host, const bool &changed, Body &&body)
{
    bool result = false;
    try {
        result = body();
    } catch (...) {
        ReloadListIf(host, changed);
        throw;
    }
    ReloadListIf(host, changed);
    return result;
}

void FreeWindow(TRoutineHost &host, TChildForm *w)
{
    QTabWidget &pages = host.EditorPages();
    const int index = pages.indexOf(w);
    if (index >= 0)
        pages.removeTab(index);
    delete w;
}

}  // namespace

// ---------------------------------------------------------------------------

QList<QByteArray> LinesAsBytes(const QStringList &lines)
{
    QList<QByteArray> out;
    out.reserve(lines.size());
    for (const QString &l : lines)
        out.append(l.toUtf8());
    return out;
}

TChildForm *NewEditor(TRoutineHost &host)
{
    QTabWidget &pages = host.EditorPages();
    auto *w = new TChildForm(host, &pages);
    const int index = pages.addTab(w, QString());
    w->UpdateCaptions();
    pages.setCurrentIndex(index);
    w->Editor().setFocus();
    AttachNavigation(host, *w);
    return w;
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

TChildForm *FindOpenEditor(TRoutineHost &host, const QString &name)
{
    for (TChildForm *w : Editors(host))
        if (w->Document().Name() == name)
            return w;
    return nullptr;
}

TChildForm *ActiveEditor(TRoutineHost &host)
{
    return qobject_cast<TChildForm *>(host.EditorPages().currentWidget());
}

void ReadRoutineIntoWindow(TRoutineHost &host, TChildForm &w)
{
    TTimerSuspension timers(host);
    TWaitCursor cursor;
    const TRoutineText text = ReadRoutineSource(host.Session(), Bytes(w.Document().Name()), Bytes(w.Document().Location()));
    w.SetLines(LinesAsText(text.Lines));
    w.SetModified(false);
    // A failed stamp query keeps the stamp the window had.
    w.Document().MarkReloaded(text.Stamp.isEmpty() ? w.Document().ModStamp() : QString::fromUtf8(text.Stamp));
    if (!IsDirectoryLocation(Bytes(w.Document().Location())) && IsDirectoryLocation(text.Location))
        w.Document().SetLocation(QString::fromUtf8(text.Location));
}

void LoadRoutine(TRoutineHost &host, const QString &name, const QString &type, const QString & /*location*/)
{
    TWaitCursor cursor;
    TTimerSuspension timers(host);
    TChildForm *w = FindOpenEditor(host, name);
    if (!w) {
        TOskConnect &session = host.Session();
        if (!RoutineExists(session, Bytes(name)))
            return;
        w = NewEditor(host);
        try {
            w->Document().SetName(name);
            w->Document().SetType(type);
            w->Document().SetLocation(QString::fromUtf8(GetRoutineDirectory(session, Bytes(name))));
            w->UpdateCaptions();
            w->SetModified(false);
            {
                TUpdateBracket update(w->Editor());
                ReadRoutineIntoWindow(host, *w);
            }
            w->SetModified(false);
            w->RefreshWindow();
        } catch (...) {
            // A window whose text was not read must not stay: saving it
            // would replace the routine with an empty or partial text.
            FreeWindow(host, w);
            throw;
        }
        host.MRU().Remove(name);
        host.MRU().Remove(name + QStringLiteral(".") + type);
    }
    ActivateWindow(host, *w);
}

void OpenRoutineByName(TRoutineHost &host, const QString &text)
{
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? text : text.left(dot);
    const QString type = QString::fromUtf8(NormalizeRoutineType(dot < 0 ? QByteArray() : Bytes(text.mid(dot))));
    if (RoutineExists(host.Session(), Bytes(name))) {
        LoadRoutine(host, name, type, NameSpaceUpper(host));
        host.SetCurrentRoutineType(type);
        return;
    }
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
            QApplication::processEvents();
            continue;
        }
        const TMsgButton answer = AskConfirmation(DoesNotExistQuestion(name, type), mbYes | mbNo | mbCancel);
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
    TTimerSuspension timers(host);
    TWaitCursor cursor;
    host.SetCurrentRoutineType(w.Document().Type());
    // A namespace or an empty location is no place for a file: ask.
    if (!IsDirectoryLocation(Bytes(w.Document().Location()))) {
        const QString directory = ChooseDirectory(host, w.Document().Name(), QString());
        if (!IsDirectoryLocation(Bytes(directory)))
            return false;
        w.Document().SetLocation(directory);
    }
    KeepRoutineBeforeSave(host, w);
    const QByteArray stamp = WriteRoutineText(host.Session(), Bytes(w.Document().Name()), Bytes(w.Document().Location()),
                                              LinesAsBytes(w.Lines()));
    w.Document().MarkSaved(QString::fromUtf8(stamp));
    w.MarkLinesSaved();
    if (host.EditorSettings().CompileOnSave && w.Document().Type() != QLatin1String("INC"))
        host.CompileAfterSave(w);
    return true;
}

bool FileSave(TRoutineHost &host)
{
    bool changed = false;
    return ReloadListAfter(host, changed, [&] {
        TTimerSuspension timers(host);
        TChildForm *w = ActiveEditor(host);
        if (!w)
            return false;
        if (w->Document().Name().isEmpty() && !NameWindow(host, *w, TNaming::Save, changed))
            return false;
        return WriteWindow(host, *w);
    });
}

bool FileSaveAs(TRoutineHost &host)
{
    TChildForm *w = ActiveEditor(host);
    if (!w)
        return false;
    TTimerSuspension timers(host);
    const TNameChoice choice = AskRoutineName(host, *w, TNaming::SaveAs);
    if (!choice.Accepted)
        return false;
    const QString directory = ChooseDirectory(host, choice.Name,
                                              IsDirectoryLocation(Bytes(w->Document().Location())) ? w->Document().Location() : QString());
    if (!IsDirectoryLocation(Bytes(directory)))
        return false;
    const bool changed = w->Document().Name() != choice.Name || w->Document().Type() != choice.Type || w->Document().Location() != directory;
    w->Document().SetName(choice.Name);
    w->Document().SetType(choice.Type);
    w->Document().SetLocation(directory);
    w->UpdateCaptions();
    w->RefreshWindow();
    host.SetCurrentRoutineType(choice.Type);
    return ReloadListAfter(host, changed, [&] { return WriteWindow(host, *w); });
}

bool FileSaveAll(TRoutineHost &host)
{
    bool changed = false;
    return ReloadListAfter(host, changed, [&] {
        TTimerSuspension timers(host);
        for (TChildForm *w : Editors(host)) {
            if (w->Document().Name().isEmpty()) {
                if (!NameWindow(host, *w, TNaming::SaveAll, changed) || !WriteWindow(host, *w))
                    return false;
                continue;
            }
            host.SetCurrentRoutineType(w->Document().Type());
            const QString stamp = QString::fromUtf8(GetModStamp(host.Session(), Bytes(w->Document().Name()), Bytes(w->Document().Location())));
            if ((w->Modified() || stamp != w->Document().ModStamp()) && !WriteWindow(host, *w))
                return false;
            w->SetModified(false);
            w->MarkLinesSaved();
        }
        return true;
    });
}

bool WindowClose(TRoutineHost &host)
{
    bool changed = false;
    return ReloadListAfter(host, changed, [&] {
        TTimerSuspension timers(host);
        TChildForm *w = ActiveEditor(host);
        if (!w)
            return false;
        bool close = true;
        if (w->Modified()) {
            const TMsgButton answer = AskConfirmation(QStringLiteral("Routine text has been changed. Save routine?"),
                                                      mbYes | mbNo | mbCancel);
            if (answer == mbNo) {
                w->SetModified(false);
            } else if (answer == mbYes) {
                close = (!w->Document().Name().isEmpty() || NameWindow(host, *w, TNaming::Close, changed))
                        && WriteWindow(host, *w);
            } else {
                close = false;
            }
        }
        if (close) {
            if (!w->Document().Name().isEmpty())
                host.MRU().Add(w->Document().Name());
            host.ClosePageLater(w);
        }
        return close;
    });
}

bool WindowCloseAll(TRoutineHost &host)
{
    bool changed = false;
    return ReloadListAfter(host, changed, [&] {
        try {
            TTimerSuspension timers(host);
            const QList<TChildForm *> snapshot = Editors(host);
            for (TChildForm *w : snapshot) {
                if (w->Modified()) {
                    host.EditorPages().setCurrentWidget(w);
                    const TMsgButton answer = AskConfirmation(
                        QStringLiteral("Routine text has been changed. Save routine?"), mbYes | mbNo | mbCancel);
                    bool done = false;
                    if (answer == mbNo) {
                        w->SetModified(false);
                        done = true;
                    } else if (answer == mbYes) {
                        done = (!w->Document().Name().isEmpty() || NameWindow(host, *w, TNaming::CloseAll, changed))
                               && WriteWindow(host, *w);
                    }
                    if (!done) {
                        host.SetCloseDecision(0);
                        return false;
                    }
                }
                if (!w->Document().Name().isEmpty())
                    host.MRU().Add(w->Document().Name());
                FreeWindow(host, w);
            }
            return true;
        } catch (...) {
            // A save that failed keeps its window and stops the program's closing.
            host.SetCloseDecision(0);
            throw;
        }
    });
}

void ReloadRoutine(TRoutineHost &host)
{
    TChildForm *w = ActiveEditor(host);
    if (!w || w->Document().Name().isEmpty())
        return;
    w->SetModified(false);
    {
        TUpdateBracket update(w->Editor());
        w->SetLines({});
        ReadRoutineIntoWindow(host, *w);
    }
    w->SetModified(false);
    w->RefreshWindow();
}

void CheckUpdate(TRoutineHost &host)
{
    TOskConnect &session = host.Session();
    if (!session.Active())
        return;
    try {
        TTimerSuspension timers(host);
        for (TChildForm *w : Editors(host)) {
            if (w->Document().Name().isEmpty() || w->Document().ModStamp().isEmpty())
                continue;
            const QByteArray s = GetModStamp(session, Bytes(w->Document().Name()), Bytes(w->Document().Location()));
            // A failed reading (file gone, stat error) asks nothing.
            if (!IsValidModStamp(s) || QString::fromUtf8(s) == w->Document().ModStamp())
                continue;
            const QString stamp = QString::fromUtf8(s);
            const TMsgButton answer = AskConfirmation(QStringLiteral("Routine \"") + w->Document().Name()
                                                          + QStringLiteral("\" has been changed.\nReload from database?"),
                                                      mbYes | mbNo | mbCompare | mbCancel);
            if (answer == mbCompare) {
                CompareWindowWithServer(host, *w, stamp);
                continue;
            }
            if (answer == mbYes) {
                LoadRoutine(host, w->Document().Name(), w->Document().Type(), w->Document().Location());
                if (w->Document().ModStamp() != stamp) {
                    TUpdateBracket update(w->Editor());
                    ReadRoutineIntoWindow(host, *w);
                    w->SetModified(false);
                    w->RefreshWindow();
                }
                w->Document().SetModStamp(stamp);
            } else {
                w->Document().SetModStamp(stamp);
                if (answer != mbNo)
                    break;
            }
        }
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
    if (window.LabelReference.isEmpty() || window.Document().Type() == QLatin1String("INC"))
        return;
    const TReference ref = SplitReference(window.LabelReference);
    if (ref.Routine.isEmpty()) {
        window.GoToLabel(ref.Label);
        return;
    }
    const QString location = window.Document().Location();
    LoadRoutine(host, ref.Routine, QString(), location);
    TChildForm *target = FindOpenEditor(host, ref.Routine);
    if (!target) {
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
    if (w->Document().Type() == QLatin1String("INT"))
        LoadRoutine(host, w->Document().Name(), QStringLiteral("MAC"), w->Document().Location());
    else if (w->Document().Type() == QLatin1String("MAC"))
        LoadRoutine(host, w->Document().Name(), QStringLiteral("INT"), w->Document().Location());
}

void ConnectDebugger(TRoutineHost &host)
{
    TOskelDebugger &debugger = host.Debugger();
    debugger.DefaultDatabase = [&host] { return NameSpaceUpper(host); };
    debugger.OnBreakpointChanged = [&host](const QString &, const QString &routine, int) {
        if (TChildForm *w = FindOpenEditor(host, routine))
            w->Editor().viewport()->update();
    };
    debugger.OnRefreshMarks = [&host](const QString &, const QString &routine, int line) {
        if (TChildForm *w = FindOpenEditor(host, routine))
            w->RefreshMarks(line);
    };
}
