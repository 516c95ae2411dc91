/*
 * Stands in for the main window in tests: a tab widget holds the editor pages, and a menu with one
 * Window List action, the recently-used list, the settings, a colour scheme and a debugger are
 * plain members. A document manager is built on the given session. The constructor wires the
 * document and debugger connections to itself once every member exists. The host overrides either
 * return those members or raise public counters and store values such as CloseDecision,
 * CurrentType and OutputPage, so tests can read what the commands asked. Remaining pages are
 * deleted on destruction.
 */
#pragma once
// A small host window for the routine document commands: a tab widget for
// the editor pages, a Window menu, the recently-used list, the settings, the
// master highlighter and the debugger, with counters of what the commands
// asked of it.

#include "highlighter/colourscheme.h"
#include "marks/oskeldebugger.h"
#include "routine-editor/childform.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/mrulist.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-editor/routinehost.h"
#include "routine-editor/terminallog.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>

#include <memory>

class TFakeHost : public TRoutineHost {
public:
    // The body runs after every member is built, so the connections made there see the finished
    // tab widget, menu and manager.
    explicit TFakeHost(TOskConnect &session) : m_session(session), m_documents(session)
    {
        Pages.resize(800, 600);
        WindowList = Menu.addAction(QStringLiteral("Window List..."));
        ConnectDocuments(*this);
        ConnectDebugger(*this);
    }
    // Takes pages from index 0 until none are left, removing each from the tab widget before
    // deleting it while the widget still exists.
    ~TFakeHost() override
    {
        while (Pages.count() > 0) {
            QWidget *w = Pages.widget(0);
            Pages.removeTab(0);
            delete w;
        }
    }

    TOskConnect &Session() override { return m_session; }
    TRoutineDocumentManager &Documents() override { return m_documents; }
    QTabWidget &EditorPages() override { return Pages; }
    // Suspends and Restores count calls separately, while Depth is their running difference and
    // should end at zero.
    void SuspendTimers() override { ++Suspends; ++Depth; }
    void RestoreTimers() override { ++Restores; --Depth; }
    TMRUList &MRU() override { return Mru; }
    QString CurrentRoutineType() const override { return CurrentType; }
    void SetCurrentRoutineType(const QString &type) override { CurrentType = type; }
    void StartListLoading() override { ++ListLoads; }
    const TEditorSettings &EditorSettings() const override { return Options; }
    bool ShowSpecialChars() const override { return false; }
    TColourScheme &ColourScheme() override { return Master; }
    TOskelDebugger &Debugger() override { return Marks; }
    QMenu *WindowMenu() override { return &Menu; }
    QAction *WindowListAction() override { return WindowList; }
    // A page that is not in the tab widget is still deleted and counted.
    void ClosePageLater(QWidget *page) override
    {
        // What the main window does once the asking handler has returned.
        const int index = Pages.indexOf(page);
        if (index >= 0)
            Pages.removeTab(index);
        delete page;
        ++PagesClosed;
    }
    void SetCloseDecision(int decision) override { CloseDecision = decision; }
    void CompileAfterSave(TChildForm &) override { ++Compiles; }
    void ConnectionLost() override { ++ConnectionLosses; }
    // The search page maps to SearchList, and every other page maps to CompileList.
    QListWidget &OutputList(TOutputPage page) override { return page == opSearch ? SearchList : CompileList; }
    void ShowOutputPage(TOutputPage page) override { OutputPage = page; }
    TOutputPage CurrentOutputPage() const override { return OutputPage; }
    void TerminalOutput(const QByteArray &text) override { Terminal.Append(QString::fromUtf8(text)); }
    const TTerminalLog &TerminalLog() const override { return Terminal; }
    TEditorSettings &Settings() override { return Options; }
    // A null window is ignored; focus is set at once rather than later.
    void FocusEditorLater(TChildForm *window) override
    {
        if (window)
            window->Editor().setFocus();
    }

    // Null when index i holds no page or the page there is not a TChildForm.
    TChildForm *Window(int i) const { return qobject_cast<TChildForm *>(Pages.widget(i)); }

    QTabWidget Pages;
    QMenu Menu;
    QAction *WindowList = nullptr;
    TMRUList Mru;
    TEditorSettings Options;
    QListWidget CompileList, SearchList;
    TTerminalLog Terminal;
    TOutputPage OutputPage = opCompile;
    TColourScheme Master;
    TOskelDebugger Marks;
    QString CurrentType;
    int Suspends = 0, Restores = 0, Depth = 0;
    int ListLoads = 0, PagesClosed = 0, Compiles = 0, ConnectionLosses = 0;
    // Holds the last value passed to SetCloseDecision and starts at 2.
    int CloseDecision = 2;

private:
    TOskConnect &m_session;
    TRoutineDocumentManager m_documents;
};
