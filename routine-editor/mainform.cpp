/*
 * Builds and runs the routine editor's main window: actions, menus, toolbar, the routine list with
 * its mask box, tabbed editor pages, the Compile and Search output lists and a five-panel status
 * bar. Construction builds every action first, because the menus, toolbar and popups only add
 * existing actions; it then reads settings and creates the session, list loader, document manager
 * and debugger. After the first show, queued calls run FormShow (chooser and session) and then
 * StartWorking (welcome dialog, start routines, caption, change check and list loading). The
 * change-check timer and the list loader share a counted suspension: SuspendTimers and
 * RestoreTimers nest, and while suspended, requests to start either are only recorded in
 * m_remembered and applied at the last restore. List loading advances one Tick per queued
 * RunListStep, so events are handled between steps.
 */
#include "routine-editor/mainform.h"
#include "routine-editor/debugwiring.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "marks/oskeldebugger.h"
#include "routine-editor/aboutform.h"
#include "session/ui/accessiblenames.h"
#include "routine-editor/childform.h"
#include "routine-editor/compile.h"
#include "routine-editor/editcommands.h"
#include "routine-editor/editoricons.h"
#include "routine-core/routinerules.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/navigationactions.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-editor/filecommands.h"
#include "routine-editor/listcommands.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/search.h"
#include "routine-editor/sessioncommands.h"
#include "routine-editor/viewcommands.h"
#include "routine-editor/welcomeform.h"
#include "routine-editor/windowsform.h"
#include "session/connection.h"
#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/settings.h"
#include "session/textconv.h"
#include "session/ui/helpdocument.h"
#include "session/ui/connectform.h"
#include "session/ui/messages.h"
#include "session/ui/waitscope.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Plain rules

QString ShortHint(const QString &hint)
{
    // Hints take the form "Short| Long". The short part is the text before the first bar, or the
    // whole hint when there is no bar: "Save| Save routine" gives "Save".
    const int bar = int(hint.indexOf(QLatin1Char('|')));
    return (bar < 0 ? hint : hint.left(bar)).trimmed();
}

QString LongHint(const QString &hint)
{
    // The long part follows the first bar. A hint without a bar serves as both parts, so "Show
    // Offline Help." is both tooltip and status tip.
    const int bar = int(hint.indexOf(QLatin1Char('|')));
    return (bar < 0 ? hint : hint.mid(bar + 1)).trimmed();
}

namespace {

void SetHint(QAction *action, const QString &hint)
{
    // The status tip reaches panel 4 through the StatusTip event that event() handles.
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
}

// The label box: its drop-down is filled from the active window when it opens.
class TLabelBox : public QComboBox {
public:
    std::function<void()> OnDropDown;
    using QComboBox::QComboBox;
    // The callback runs before the base class opens the list, so the items shown are the ones just
    // filled.
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// The mask box reports the closing of its drop-down.
class TMaskBox : public QComboBox {
public:
    std::function<void()> OnCloseUp;
    using QComboBox::QComboBox;
    void hidePopup() override
    {
        // Only a drop-down that was open closes up (the box also hides its
        // popup when the window goes away).
        const bool open = view() && view()->isVisible();
        // Visibility is read before the base call, because afterwards the view is always hidden.
        QComboBox::hidePopup();
        if (open && OnCloseUp)
            OnCloseUp();
    }
};

// %1 is replaced by the profile's server in FormShow.
const char kFailedAtStart[] = "Failed to connect to server \"%1\".\nCheck server address and port are correct and server is running.";

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("MainForm"));
    RegisterEditorResources();
    setWindowIcon(QIcon(QStringLiteral(":/oskre/oskre.svg")));
    resize(1000, 680);

    // The shared highlighter with its default colours; the stored scheme is read below.
    m_colourScheme = std::make_unique<TColourScheme>();
    ApplyDefaultColours(*m_colourScheme);

    // The one periodic timer: the change check of the open routines. The
    // rest of the window's deferred work runs as queued calls.
    CheckUpdate = new QTimer(this);
    CheckUpdate->setObjectName(QStringLiteral("CheckUpdate"));
    // 2000 ms between change checks. CheckUpdateTimer skips a tick while the session is inactive
    // or busy.
    CheckUpdate->setInterval(2000);
    connect(CheckUpdate, &QTimer::timeout, this, &TMainForm::CheckUpdateTimer);

    // The actions must exist before BuildMenu, BuildToolBar and BuildWorkArea add them.
    // BuildNavigation then needs mnWindow and ToolBar.
    BuildActions();
    BuildMenu();
    BuildToolBar();
    BuildWorkArea();
    BuildStatusBar();
    m_navigation = BuildNavigation(*this, *this, *mnWindow, *ToolBar);

    // ReadSettings uses miShowSpecialChars, miShowHints, cbRoutineMask, the output lists and
    // RouListPanel, so it follows the builders. Its ApplyHistoryLimit needs m_navigation, which is
    // set just before.
    ReadSettings();

    // Creation: the session, the hint handler, the debugger, the caption.
    m_session = std::make_unique<TOskConnect>();
    // Terminal text from the session goes to the Compile list through TerminalOutput.
    m_session->OnTerminalOutput = [this](TOskConnect &, const QByteArray &text) { TerminalOutput(text); };
    // The loader and the document manager both take the session, so the session is created first.
    m_loader = std::make_unique<TRoutineListLoader>(*m_session);
    m_documents = std::make_unique<TRoutineDocumentManager>(*m_session);
    ConnectDocuments(*this);
    // This is an application-wide filter: eventFilter swallows tooltips in this window while Show
    // Hints is off.
    qApp->installEventFilter(this);

    m_debugger = std::make_unique<TOskelDebugger>();
    // The debugger's default database is the session's namespace in upper case.
    m_debugger->DefaultDatabase = [this] { return QString::fromUtf8(m_session->NameSpace()).toUpper(); };
    m_debugger->OnBreakpointChanged = [this](const QString &, const QString &, int) {
        if (TChildForm *w = ActiveWindow())
            w->Editor().viewport()->update();
    };
    // Every open page whose routine name matches, and whose database matches ignoring case,
    // refreshes its marks at that line. Several pages may match.
    m_debugger->OnRefreshMarks = [this](const QString &database, const QString &routine, int line) {
        for (int i = 0; i < m_editorPages->count(); ++i) {
            TChildForm *w = Window(i);
            if (w && w->Document().Name() == routine && w->Database().compare(database, Qt::CaseInsensitive) == 0)
                w->RefreshMarks(line);
        }
    };

    m_debugWiring = new TDebugWiring(*this);

    // The caption has no server yet; SetConnectedCaption appends the address once connected.
    setWindowTitle(QString::fromLatin1(kRoutineEditorTitle) + QStringLiteral(" @ "));

    // Names for assistive tools where no caption or hint gives one.
    lwRoutines->setAccessibleName(tr("Routines"));
    m_editorPages->tabBar()->setAccessibleName(tr("Open routines"));
    OutputPages->tabBar()->setAccessibleName(tr("Output"));
    lbCompile->setAccessibleName(tr("Compile"));
    lbSearch->setAccessibleName(tr("Search"));
    // Qt's extension buttons are found by object name. Nothing is named when the toolbar or menu
    // bar has created none.
    if (auto *more = ToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More toolbar buttons"));
    if (auto *more = menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(tr("More menus"));
    NameControlsForAssistiveTools(*this);
}

TMainForm::~TMainForm()
{
    // Removed first, so the application-wide filter stops reaching this window while it is torn
    // down.
    qApp->removeEventFilter(this);
    // QWidget's destructor hides the children after the members are gone; a
    // mask box hidden with its drop-down open must not reload the list then.
    if (auto *maskBox = dynamic_cast<TMaskBox *>(cbRoutineMask))
        maskBox->OnCloseUp = nullptr;
    // The pages go first: their windows refer to the session, the documents
    // and the debugger (closed ones may still wait to be freed).
    while (m_editorPages && m_editorPages->count() > 0) {
        // Page 0 is taken each time because removeTab shifts the rest down. Removing the tab
        // before deleting keeps the tab widget from holding a deleted page.
        QWidget *page = m_editorPages->widget(0);
        m_editorPages->removeTab(0);
        delete page;
    }
    // Any TChildForm still below the tab widget but off its pages is deleted here too.
    if (m_editorPages)
        qDeleteAll(m_editorPages->findChildren<TChildForm *>());
}

// Every action of the window's menus, toolbar and popups, grouped as the
// menus are; each is wired straight to its command. The Debug and Navigate
// menus build their own (debugwiring.h, navigationactions.h).
void TMainForm::BuildActions()
{
    // The order follows the menus; each builder only creates and wires actions, and placement
    // happens in BuildMenu, BuildToolBar and BuildWorkArea.
    BuildFileActions();
    BuildEditActions();
    BuildSearchActions();
    BuildViewActions();
    BuildCompileActions();
    BuildWindowActions();
    BuildHelpActions();
    BuildListActions();
}

// Creates an action owned by the window. An empty shortcut or hint is skipped, and a given command
// runs through GuardHandler whenever the action triggers.
QAction *TMainForm::MakeAction(const char *name, const QString &caption, const QKeySequence &shortcut,
                               const QString &hint, std::function<void()> command)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    if (!hint.isEmpty())
        SetHint(a, hint);
    // The command is moved into the lambda, so each action keeps its own copy.
    if (command)
        connect(a, &QAction::triggered, this, [command = std::move(command)] { GuardHandler(command); });
    return a;
}

void TMainForm::BuildFileActions()
{
    // Hints use the "Short| Long" form: the short part becomes the tooltip and the long part the
    // status tip.
    miNew = MakeAction("miNew", tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), tr("New Routine| Create a new empty routine"), [this] { FileNew(*this); });
    miNew->setIcon(ThemeIcon("document-new", QStyle::SP_FileIcon));
    miOpen = MakeAction("miOpen", tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), tr("Open Routine| Open a routine from the database"), [this] { FileOpen(*this); });
    miOpen->setIcon(ThemeIcon("document-open", QStyle::SP_DialogOpenButton));
    miSave = MakeAction("miSave", tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), tr("Save Routine| Save current routine to database"), [this] { FileSave(*this); });
    miSave->setIcon(ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
    miSaveAs = MakeAction("miSaveAs", tr("Save &As..."), {}, tr("Save As| Save current routine under another name"), [this] { FileSaveAs(*this); });
    miSaveAll = MakeAction("miSaveAll", tr("Save All"), {}, tr("Save All| Save all modified routines to database"), [this] { FileSaveAll(*this); });
    miSaveAll->setIcon(ThemeIcon("document-save-all", tpSaveAll));
    miImportRoutines = MakeAction("miImportRoutines", tr("Import Routines..."), {}, tr("Import Routines| Load routines from a transfer file into the database"), [this] { ImportRoutinesFromFile(*this); });
    miImportGlobals = MakeAction("miImportGlobals", tr("Import Globals..."), {}, tr("Import Globals| Load globals from a transfer file into the database"), [this] { ImportGlobalsFromFile(*this); });
    miExportRoutines = MakeAction("miExportRoutines", tr("Export Routines..."), {}, tr("Export Routines| Write routines to a transfer file"), [this] { ExportRoutinesToFile(*this); });
    miExportGlobals = MakeAction("miExportGlobals", tr("Export Globals..."), {}, tr("Export Globals| Write globals to a transfer file"), [this] { ExportGlobalsToFile(*this); });
    miReconnect = MakeAction("miReconnect", tr("&Reconnect..."), {}, tr("Reconnect| Connect to another server"), [this] { ::Reconnect(*this); });
    miPrint = MakeAction("miPrint", tr("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P), tr("Print| Print current routine"), [this] { PrintActiveRoutine(*this, false); });
    miPrint->setIcon(ThemeIcon("document-print", tpPrint));
    // The toolbar's Print button shows a preview, from which the pages print.
    sbPrint = MakeAction("sbPrint", tr("Print"), {}, tr("Print| Preview current routine and print"), [this] { PrintActiveRoutine(*this, true); });
    // The toolbar's Print button reuses the menu item's icon.
    sbPrint->setIcon(miPrint->icon());
    miExit = MakeAction("miExit", tr("E&xit"), QKeySequence(Qt::CTRL | Qt::Key_Q), tr("Exit| Close the routine editor"), [this] {
        // Exit sets m_closeDecision to 2 before close(); closeEvent sets the same value itself
        // before closing all windows.
        m_closeDecision = 2;
        close();
    });
}

void TMainForm::BuildEditActions()
{
    // edit(a) returns a command that runs RunEditAction with a. The inner lambda copies the
    // action, so each item keeps its own value.
    const auto edit = [this](TEditAction action) { return [this, action] { RunEditAction(*this, action); }; };
    miUndo = MakeAction("miUndo", tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), tr("Undo| Undo the last change"), edit(TEditAction::Undo));
    miUndo->setIcon(ThemeIcon("edit-undo", QStyle::SP_ArrowBack));
    miRedo = MakeAction("miRedo", tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), tr("Redo| Redo the last undone change"), edit(TEditAction::Redo));
    miRedo->setIcon(ThemeIcon("edit-redo", QStyle::SP_ArrowForward));
    miCut = MakeAction("miCut", tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), tr("Cut| Cut the selection to the clipboard"), edit(TEditAction::Cut));
    miCut->setIcon(ThemeIcon("edit-cut", tpCut));
    miCopy = MakeAction("miCopy", tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), tr("Copy| Copy the selection to the clipboard"), edit(TEditAction::Copy));
    miCopy->setIcon(ThemeIcon("edit-copy", tpCopy));
    miPaste = MakeAction("miPaste", tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), tr("Paste| Insert the clipboard's text"), edit(TEditAction::Paste));
    miPaste->setIcon(ThemeIcon("edit-paste", tpPaste));
    miSelectAll = MakeAction("miSelectAll", tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), tr("Select All| Select the whole routine"), edit(TEditAction::SelectAll));
}

// The search commands (in the Edit menu).
void TMainForm::BuildSearchActions()
{
    miSearch = MakeAction("miSearch", tr("Search..."), QKeySequence(Qt::CTRL | Qt::Key_F), tr("Search| Search text in current routine"), [this] { ShowSearchDialog(*this, false); });
    miSearchInFiles = MakeAction("miSearchInFiles", tr("Search in Files..."), {}, tr("Search in Files| Search text in routines of the database"), [this] { SearchInRoutines(*this); });
    miReplace = MakeAction("miReplace", tr("Replace..."), QKeySequence(Qt::CTRL | Qt::Key_R), tr("Replace| Replace text in current routine"), [this] { ShowSearchDialog(*this, true); });
    miSearchAgain = MakeAction("miSearchAgain", tr("Search Again"), QKeySequence(Qt::Key_F3), tr("Search Again| Repeat the last search"), [this] { SearchAgain(*this); });
}

void TMainForm::BuildViewActions()
{
    miToolbar = MakeAction("miToolbar", tr("Toolbar"), {}, tr("Toolbar| Show or hide the toolbar"), [this] { ToolBar->setVisible(miToolbar->isChecked()); });
    // The handler reads the checked state after the toggle, so the area follows the item.
    miOutputWindow = MakeAction("miOutputWindow", tr("Output Window"), {}, tr("Output Window| Show or hide the Compile and Search output"), [this] { SetOutputAreaVisible(*this, miOutputWindow->isChecked()); });
    miStatusBar = MakeAction("miStatusBar", tr("Status Bar"), {}, tr("Status Bar| Show or hide the status bar"), [this] { statusBar()->setVisible(miStatusBar->isChecked()); });
    miRoutinesList = MakeAction("miRoutinesList", tr("Routine's List"), {}, tr("Routine's List| Show or hide the list of routines"), [this] { SetRoutineListVisible(*this, miRoutinesList->isChecked()); });
    // All four start checked, matching the visible toolbar, output, status bar and list.
    // ReadSettings later sets miRoutinesList from the settings.
    for (QAction *a : {miToolbar, miOutputWindow, miStatusBar, miRoutinesList}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    miOtherSource = MakeAction("miOtherSource", tr("Other Source..."), QKeySequence(Qt::Key_F6), tr("Other Source| Open the MAC source of an INT routine or the INT of a MAC"), [this] { OtherSource(*this); });
    miShowSpecialChars = MakeAction("miShowSpecialChars", tr("Show Special Chars"), {}, tr("Show Special Chars| Show blanks and tabs"), [this] { SetSpecialCharsVisible(*this, miShowSpecialChars->isChecked()); });
    miShowSpecialChars->setCheckable(true);
    miOptions = MakeAction("miOptions", tr("Options..."), {}, tr("Options| Editor options and colours"), [this] { EditOptions(*this); });
    miShowHints = MakeAction("miShowHints", tr("Show Hints"), {}, tr("Show Hints| Show or hide tooltips"), [this] { SetHintsShown(*this, miShowHints->isChecked()); });
    miShowHints->setCheckable(true);
    miShowHints->setChecked(true);
    // The toolbar's Tools button and View > Output Window follow each other.
    sbTools = MakeAction("sbTools", tr("Tools"), {}, tr("Output Window| Show or hide the Compile and Search output"), [this] { SetOutputAreaVisible(*this, sbTools->isChecked()); });
    // ShowOutputPage checks both this button and miOutputWindow, so the two stay in step when
    // output is shown.
    sbTools->setCheckable(true);
    sbTools->setChecked(true);
    sbTools->setIcon(ThemeIcon("utilities-terminal", tpTools));
    sbReload = MakeAction("sbReload", tr("Reload"), {}, tr("Reload| Reload current routine from database ignoring made changes"), [this] { ReloadRoutine(*this); });
    sbReload->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));
}

void TMainForm::BuildCompileActions()
{
    miCompileCurrent = MakeAction("miCompileCurrent", tr("Compile Current"), QKeySequence(Qt::CTRL | Qt::Key_F9), tr("Compile| Compile current routine"), [this] { ::CompileCurrent(*this); });
    miCompileCurrent->setIcon(ThemeIcon("system-run", tpCompile));
    miCompileAll = MakeAction("miCompileAll", tr("Compile All"), {}, tr("Compile All| Compile all open routines"), [this] { CompileAll(*this); });
}

void TMainForm::BuildWindowActions()
{
    miClose = MakeAction("miClose", tr("Close"), QKeySequence(Qt::CTRL | Qt::Key_F4), tr("Close| Close current routine"), [this] { WindowClose(*this); });
    miCloseAll = MakeAction("miCloseAll", tr("Close All"), {}, tr("Close All| Close all routines"), [this] { WindowCloseAll(*this); });
    miWindowList = MakeAction("miWindowList", tr("Window List..."), QKeySequence(Qt::Key_F11), tr("Window List| Choose one of the open routines"), [this] { ShowWindowList(*this); });
}

void TMainForm::BuildHelpActions()
{
    // Its hint has no bar, so the same text serves as tooltip and status tip.
    miHelp = MakeAction("miHelp", tr("Oskel Tools Help"), QKeySequence(Qt::Key_F1), tr("Show Offline Help."), [] { OpenHelpDocument(); });
    miAbout = MakeAction("miAbout", tr("&About..."), {}, tr("About| Show information about Routine Editor"), [this] { ShowAbout(*this); });
}

// The popups of the routine list and of the output lists.
void TMainForm::BuildListActions()
{
    // These popup items get no hint. Open is bold as the popup's main item and splits "NAME.TYPE",
    // while a double-click opens without splitting.
    miRoutineOpen = MakeAction("miRoutineOpen", tr("Open"), {}, {}, [this] { OpenListedRoutine(*this, true); });
    QFont bold = miRoutineOpen->font();
    bold.setBold(true);
    miRoutineOpen->setFont(bold);
    miRoutineReload = MakeAction("miRoutineReload", tr("Reload List"), {}, {}, [this] { StartListLoading(); });
    miRoutineDelete = MakeAction("miRoutineDelete", tr("Delete..."), {}, {}, [this] { DeleteListedRoutine(*this); });
    miOutputCopyAll = MakeAction("miOutputCopyAll", tr("Copy All"), {}, {}, [this] { CopyOutput(*this, true); });
    miOutputCopyLine = MakeAction("miOutputCopyLine", tr("Copy Line"), {}, {}, [this] { CopyOutput(*this, false); });
    miOutputGoToLine = MakeAction("miOutputGoToLine", tr("Go to Line"), {}, {}, [this] { OutputGoToLine(*this); });
    miOutputClear = MakeAction("miOutputClear", tr("Clear"), {}, {}, [this] { ClearOutput(*this); });
}

void TMainForm::BuildMenu()
{
    QMenuBar *bar = menuBar();
    // Each top-level menu gets an object name, which other code can look up.
    auto menu = [bar](const char *name, const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    mnFile = menu("mnFile", tr("&File"));
    mnFile->addActions({miNew, miOpen, miSave, miSaveAs, miSaveAll});
    mnFile->addSeparator();
    mnImport = mnFile->addMenu(tr("Import"));
    mnImport->setObjectName(QStringLiteral("mnImport"));
    mnImport->addActions({miImportRoutines, miImportGlobals});
    mnExport = mnFile->addMenu(tr("Export"));
    mnExport->setObjectName(QStringLiteral("mnExport"));
    mnExport->addActions({miExportRoutines, miExportGlobals});
    mnFile->addSeparator();
    mnFile->addAction(miReconnect);
    mnFile->addAction(miPrint);
    mnFile->addSeparator();
    mnRecentlyUsed = mnFile->addMenu(tr("Recently Used"));
    mnRecentlyUsed->setObjectName(QStringLiteral("mnRecentlyUsed"));
    mnFile->addSeparator();
    mnFile->addAction(miExit);

    mnEdit = menu("mnEdit", tr("&Edit"));
    mnEdit->addActions({miUndo, miRedo});
    mnEdit->addSeparator();
    mnEdit->addActions({miCut, miCopy, miPaste, miSelectAll});
    mnEdit->addSeparator();
    mnEdit->addActions({miSearch, miSearchInFiles, miReplace, miSearchAgain});

    mnView = menu("mnView", tr("&View"));
    mnView->addActions({miToolbar, miOutputWindow, miStatusBar, miRoutinesList});
    mnView->addSeparator();
    mnView->addAction(miOtherSource);
    mnView->addSeparator();
    mnView->addActions({miShowSpecialChars, miOptions, miShowHints});

    mnCompile = menu("mnCompile", tr("&Compile"));
    mnCompile->addActions({miCompileCurrent, miCompileAll});

    mnWindow = menu("mnWindow", tr("&Window"));
    mnWindow->addActions({miClose, miCloseAll});
    mnWindow->addSeparator();
    mnWindow->addAction(miWindowList);
    // This is an exclusive group for the per-window items. EditorPagesChange adds the active
    // window's item to it, so only one item is checked.
    m_windowItems = new QActionGroup(this);
    m_windowItems->setExclusive(true);

    mnHelp = menu("mnHelp", tr("&Help"));
    mnHelp->addActions({miHelp, miAbout});
    // Menu tooltips are off; an item's long hint reaches the status bar instead.
    for (QMenu *m : {mnFile, mnEdit, mnView, mnCompile, mnWindow, mnHelp, mnImport, mnExport, mnRecentlyUsed})
        m->setToolTipsVisible(false);
}

void TMainForm::BuildToolBar()
{
    ToolBar = addToolBar(tr("Toolbar"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(24, 24));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->addActions({miNew, miOpen, miSave, miSaveAll, sbPrint});
    ToolBar->addSeparator();
    ToolBar->addActions({miCut, miCopy, miPaste, miUndo, miRedo});
    ToolBar->addSeparator();
    ToolBar->addAction(sbTools);
    ToolBar->addSeparator();
    auto *labelBox = new TLabelBox(ToolBar);
    // The list is refilled from the active window's labels on every drop-down, and stays empty
    // with no active window.
    labelBox->OnDropDown = [this, labelBox] {
        labelBox->clear();
        if (TChildForm *w = ActiveWindow())
            labelBox->addItems(w->LabelList());
    };
    cbLabel = labelBox;
    cbLabel->setObjectName(QStringLiteral("cbLabel"));
    cbLabel->setEditable(true);
    // Typed text is used for the jump but never added to the items.
    cbLabel->setInsertPolicy(QComboBox::NoInsert);
    cbLabel->setMinimumWidth(160);
    const QString labelHint = tr("Go to Label + Offset| Enter label name and offset (optionally) to go to");
    cbLabel->setToolTip(ShortHint(labelHint));
    cbLabel->setStatusTip(LongHint(labelHint));
    // Choosing an item and pressing Return both jump to the box's current text, a label with an
    // optional offset.
    const auto goToLabel = [this] { GoToLabelOfActive(*this, cbLabel->currentText()); };
    connect(cbLabel, qOverload<int>(&QComboBox::activated), this, goToLabel);
    connect(cbLabel->lineEdit(), &QLineEdit::returnPressed, this, goToLabel);
    ToolBar->addWidget(cbLabel);
    ToolBar->addAction(miCompileCurrent);
    ToolBar->addAction(sbReload);
    // Short hints as tooltips, long hints to the status bar, as for the menu.
    for (QAction *a : ToolBar->actions()) {
        if (QWidget *w = ToolBar->widgetForAction(a))
            w->setStatusTip(a->statusTip());
    }
}

void TMainForm::BuildWorkArea()
{
    MainSplitter = new QSplitter(Qt::Horizontal, this);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    // Neither side can be dragged to zero size.
    MainSplitter->setChildrenCollapsible(false);

    RouListPanel = new QWidget(MainSplitter);
    RouListPanel->setObjectName(QStringLiteral("RouListPanel"));
    auto *panelLayout = new QVBoxLayout(RouListPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(2);
    lwRoutines = new QTreeWidget(RouListPanel);
    lwRoutines->setObjectName(QStringLiteral("lwRoutines"));
    lwRoutines->setColumnCount(1);
    lwRoutines->setHeaderLabels({tr("Routine Name")});
    lwRoutines->setRootIsDecorated(false);
    lwRoutines->setUniformRowHeights(true);
    lwRoutines->setSelectionBehavior(QAbstractItemView::SelectRows);
    lwRoutines->setSelectionMode(QAbstractItemView::SingleSelection);
    lwRoutines->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lwRoutines->setSortingEnabled(false);
    lwRoutines->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup is owned by the window and opens at the clicked point, mapped from viewport to
    // screen coordinates.
    pmRoutines = new QMenu(this);
    pmRoutines->addActions({miRoutineOpen, miRoutineReload});
    pmRoutines->addSeparator();
    pmRoutines->addAction(miRoutineDelete);
    connect(lwRoutines, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmRoutines->popup(lwRoutines->viewport()->mapToGlobal(pos)); });
    // A double-click opens the name as it stands, without splitting off a type.
    connect(lwRoutines, &QTreeWidget::itemDoubleClicked, this, [this] { OpenListedRoutine(*this, false); });
    panelLayout->addWidget(lwRoutines, 1);

    auto *maskBox = new TMaskBox(RouListPanel);
    // Closing the mask drop-down applies the mask, as does Return in its edit field.
    maskBox->OnCloseUp = [this] { ApplyRoutineMask(*this); };
    cbRoutineMask = maskBox;
    cbRoutineMask->setObjectName(QStringLiteral("cbRoutineMask"));
    cbRoutineMask->setEditable(true);
    cbRoutineMask->setInsertPolicy(QComboBox::NoInsert);
    // * is the start value. ReadSettings replaces it with the first stored mask, if any.
    cbRoutineMask->setEditText(QStringLiteral("*"));
    cbRoutineMask->setToolTip(tr("Routine mask"));
    cbRoutineMask->setStatusTip(tr("Routines to list: * and ? wildcards, several masks separated by , or ;"));
    connect(cbRoutineMask->lineEdit(), &QLineEdit::returnPressed, this, [this] { ApplyRoutineMask(*this); });
    panelLayout->addWidget(cbRoutineMask);

    EditorSplitter = new QSplitter(Qt::Vertical, MainSplitter);
    EditorSplitter->setObjectName(QStringLiteral("EditorSplitter"));
    EditorSplitter->setChildrenCollapsible(false);
    m_editorPages = new QTabWidget(EditorSplitter);
    m_editorPages->setObjectName(QStringLiteral("EditorPages"));
    m_editorPages->setTabsClosable(true);
    m_editorPages->setMovable(false);
    m_editorPages->setDocumentMode(true);
    connect(m_editorPages, &QTabWidget::tabCloseRequested, this, &TMainForm::EditorPagesCloseClick);
    connect(m_editorPages, &QTabWidget::currentChanged, this, &TMainForm::EditorPagesChange);

    OutputPages = new QTabWidget(EditorSplitter);
    OutputPages->setObjectName(QStringLiteral("OutputPages"));
    OutputPages->setTabPosition(QTabWidget::South);
    // The lists are created without a parent; addTab reparents them into OutputPages.
    lbCompile = new QListWidget;
    lbCompile->setObjectName(QStringLiteral("lbCompile"));
    lbSearch = new QListWidget;
    lbSearch->setObjectName(QStringLiteral("lbSearch"));
    OutputPages->addTab(lbCompile, tr("Compile"));
    OutputPages->addTab(lbSearch, tr("Search"));
    pmOutput = new QMenu(this);
    pmOutput->addActions({miOutputCopyAll, miOutputCopyLine, miOutputGoToLine});
    pmOutput->addSeparator();
    pmOutput->addAction(miOutputClear);
    for (QListWidget *list : {lbCompile, lbSearch}) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->setUniformItemSizes(true);
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
            // Records which list the popup was opened on. PopupList reads it back for the copy,
            // go-to and clear commands.
            pmOutput->setProperty("list", QVariant::fromValue<QObject *>(list));
            pmOutput->popup(list->viewport()->mapToGlobal(pos));
        });
        // The captured list decides which output list GoToLine reads.
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] { GuardHandler([&] { GoToLine(*this, *list); }); });
    }

    // The routine list keeps its width and the editor pages take extra width. Vertically the
    // editors grow and the output keeps its height. The sizes are starting pixels.
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setSizes({202, 800});
    EditorSplitter->setStretchFactor(0, 1);
    EditorSplitter->setStretchFactor(1, 0);
    EditorSplitter->setSizes({480, 140});
    setCentralWidget(MainSplitter);
}

void TMainForm::BuildStatusBar()
{
    // Panels 0 and 1 (caret, edit mode) have fixed widths and are centred; panels 2 and 3 have
    // width 0 and start hidden. Panel 4 takes the rest with stretch 1.
    static const int widths[5] = {80, 100, 0, 0, 1000};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i < 2)
            panel->setAlignment(Qt::AlignCenter);
        if (i < 4) {
            panel->setFixedWidth(widths[i]);
            // A hidden panel stays in the status bar and can still be shown later.
            if (widths[i] == 0)
                panel->hide();
            statusBar()->addWidget(panel);
        } else {
            panel->setMinimumWidth(0);
            statusBar()->addWidget(panel, 1);
        }
        m_panels[i] = panel;
    }
}

void TMainForm::ApplyHistoryLimit()
{
    // Does nothing until BuildNavigation has set m_navigation.
    if (m_navigation)
        m_navigation->LocalHistory().SetMaxVersions(m_settings.HistoryVersions);
}

void TMainForm::ReadSettings()
{
    m_settings.Read();
    ApplyHistoryLimit();
    miShowSpecialChars->setChecked(m_settings.ShowSpecialChars);
    LoadColourScheme(*m_colourScheme);
    m_showWelcome = !m_settings.DontShowWelcome;
    miShowHints->setChecked(m_settings.ShowHints);
    // The output lists start in plain style, with no style flags.
    ApplyListFonts(0);

    // OnChange is set before Load, so any change Load reports rebuilds the Recently Used menu.
    m_mru.OnChange = [this] { RebuildRecentlyUsed(); };
    m_mru.Load();

    // The mask history is kept as comma text.
    const QStringList history = SplitCommaText(m_settings.RouMaskHistory);
    // At most kMaskHistoryMax stored masks are added; the later ones are dropped.
    cbRoutineMask->clear();
    for (const QString &mask : history) {
        if (cbRoutineMask->count() < kMaskHistoryMax)
            cbRoutineMask->addItem(mask);
    }
    // The first stored mask becomes current. With no history, the mask is *.
    if (cbRoutineMask->count() > 0) {
        cbRoutineMask->setCurrentIndex(0);
        cbRoutineMask->setEditText(cbRoutineMask->itemText(0));
    } else {
        cbRoutineMask->setEditText(QStringLiteral("*"));
    }

    miRoutinesList->setChecked(m_settings.ShowRoutineList);
    RouListPanel->setVisible(m_settings.ShowRoutineList);
}

void TMainForm::ApplyListFonts(int fontStyle)
{
    QFont font(m_settings.FontName);
    // The TypeWriter hint asks for a fixed-pitch fallback when the named font is missing. A size
    // of 0 or less keeps the default size.
    font.setStyleHint(QFont::TypeWriter);
    if (m_settings.FontSize > 0)
        font.setPointSize(m_settings.FontSize);
    font.setBold(fontStyle & fstBold);
    font.setItalic(fontStyle & fstItalic);
    font.setUnderline(fontStyle & fstUnderline);
    font.setStrikeOut(fontStyle & fstStrikeOut);
    lbCompile->setFont(font);
    lbSearch->setFont(font);
}

void TMainForm::RebuildRecentlyUsed()
{
    mnRecentlyUsed->clear();
    // The menu is rebuilt whole on each change. Each entry is copied into its lambda and opens
    // that routine by name.
    for (const QString &entry : m_mru.Items()) {
        QAction *a = mnRecentlyUsed->addAction(entry);
        connect(a, &QAction::triggered, this, [this, entry] {
            GuardHandler([&] { OpenRoutineByName(*this, entry); });
        });
    }
    // The submenu is disabled while the list is empty.
    mnRecentlyUsed->setEnabled(!m_mru.Items().isEmpty());
}

// ---------------------------------------------------------------------------
// Host services

QLabel *TMainForm::StatusPanel(int index) const
{
    // An out-of-range index gives null instead of reading past the five panels.
    return index >= 0 && index < 5 ? m_panels[index] : nullptr;
}

void TMainForm::ShowStatusText(const QString &text)
{
    m_panels[4]->setText(text);
}

TChildForm *TMainForm::Window(int page) const { return qobject_cast<TChildForm *>(m_editorPages->widget(page)); }

TChildForm *TMainForm::ActiveWindow() const { return qobject_cast<TChildForm *>(m_editorPages->currentWidget()); }

bool TMainForm::ShowSpecialChars() const { return miShowSpecialChars->isChecked(); }

void TMainForm::SuspendTimers()
{
    // Suspensions nest. Only the first one (count 0 to 1) records the state and stops the timer;
    // later ones only count.
    if (m_suspendCount++ > 0)
        return;
    m_remembered.CheckUpdate = CheckUpdate->isActive();
    // The loader is not stopped. RunListStep returns early while the count is above zero, which
    // pauses the loading.
    m_remembered.ListLoading = m_loader->Running();
    CheckUpdate->stop();
}

void TMainForm::RestoreTimers()
{
    // A restore at count 0 does nothing. Only the restore that brings the count back to 0 applies
    // the remembered state.
    if (m_suspendCount == 0 || --m_suspendCount > 0)
        return;
    // The timer starts if it was remembered as active, for example when StartChangeCheck ran
    // during the suspension. It stays stopped if ConnectionLost cleared the flag.
    if (m_remembered.CheckUpdate && !CheckUpdate->isActive())
        CheckUpdate->start();
    else if (!m_remembered.CheckUpdate)
        CheckUpdate->stop();
    // Stepping resumes only if loading was remembered and the loader still runs. A loader that was
    // not remembered is stopped.
    if (m_remembered.ListLoading && m_loader->Running())
        ScheduleListStep();
    else if (!m_remembered.ListLoading)
        m_loader->Stop();
}

void TMainForm::StartChangeCheck()
{
    // While suspended, the check starts at the restore.
    if (m_suspendCount > 0)
        m_remembered.CheckUpdate = true;
    else
        CheckUpdate->start();
}

void TMainForm::ClosePageLater(QWidget *page)
{
    // Freed once the handler that asked has returned.
    QMetaObject::invokeMethod(
        this,
        [this, page = QPointer<QWidget>(page)] {
            // The QPointer is null if the page was deleted before this queued call, so it is
            // neither removed nor deleted twice.
            if (!page)
                return;
            // The index is looked up when the call runs, because other pages may have closed
            // meanwhile and shifted the indexes.
            const int index = m_editorPages->indexOf(page);
            if (index >= 0)
                m_editorPages->removeTab(index);
            delete page.data();
        },
        Qt::QueuedConnection);
}

void TMainForm::AddGutterActions(TChildForm &window, int line, QMenu &menu)
{
    m_debugWiring->AddGutterActions(window, line, menu);
}

void TMainForm::CompileAfterSave(TChildForm &window)
{
    CompileOnSave(*this, window);
}

void TMainForm::ShowOutputPage(TOutputPage page)
{
    // Both View > Output Window and the Tools button are checked to match the now visible output
    // area.
    miOutputWindow->setChecked(true);
    sbTools->setChecked(true);
    OutputPages->setVisible(true);
    OutputPages->setCurrentIndex(int(page));
}

TRoutineHost::TOutputPage TMainForm::CurrentOutputPage() const
{
    // Any index other than the Search page counts as Compile.
    return OutputPages->currentIndex() == int(opSearch) ? opSearch : opCompile;
}

void TMainForm::ConnectionLost()
{
    CheckUpdate->stop();
    // Cleared as well, so a pending RestoreTimers does not restart the check.
    m_remembered.CheckUpdate = false;
}

void TMainForm::FocusEditorLater(TChildForm *window)
{
    // After the control that asked has finished with the focus; nothing when
    // the window is gone by then.
    if (window)
        QTimer::singleShot(0, window, [window] { window->Editor().setFocus(); });
}

QStringList TMainForm::MaskHistory() const
{
    QStringList items;
    for (int i = 0; i < cbRoutineMask->count(); ++i)
        items.append(cbRoutineMask->itemText(i));
    return items;
}

void TMainForm::SetRoutineListHeader(const QString &text)
{
    // The header is set only on change, so repeated steps do not redraw it.
    if (lwRoutines->headerItem()->text(0) != text)
        lwRoutines->headerItem()->setText(0, text);
}

// ---------------------------------------------------------------------------
// Start-up

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show starts the connection; later shows do nothing here.
    if (m_shown)
        return;
    m_shown = true;
    // The chooser appears once the window is on the screen.
    QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
}

void TMainForm::Terminate()
{
    // m_terminated makes closeEvent accept at once and turns FormShow, StartWorking and
    // StartListLoading into no-ops.
    m_terminated = true;
    CheckUpdate->stop();
    m_loader->Stop();
    close();
}

void TMainForm::FormShow()
{
    if (m_terminated)
        return;
    // A start profile with a non-empty name skips the chooser.
    TConnection profile = m_startProfile;
    bool chosen = !profile.Name.isEmpty();
    if (!chosen) {
        TConnectForm chooser(this);
        // Cancelling the chooser ends the program without asking.
        if (ExecDialog(chooser) != QDialog::Accepted) {
            Terminate();
            return;
        }
        // If the chooser is accepted with no selection, no session opens here. StartWorking then
        // finds the session inactive and reports the failure.
        chosen = chooser.GetSelectedConnection(profile);
    }
    if (chosen) {
        if (!OpenSession(*m_session, profile)) {
            ShowError(QString::fromLatin1(kFailedAtStart).arg(profile.Server));
            Terminate();
            return;
        }
    }
    // Once the chooser is gone: the welcome dialog, the caption and the list.
    QMetaObject::invokeMethod(this, &TMainForm::StartWorking, Qt::QueuedConnection);
}

void TMainForm::SetConnectedCaption()
{
    const QString caption = QString::fromLatin1(kRoutineEditorTitle) + QStringLiteral(" @ ")
                            + QString::fromUtf8(m_session->ServerAddress());
    setWindowTitle(caption);
    // The display name changes too, so windows captioned by the application show the server.
    QGuiApplication::setApplicationDisplayName(caption);
}

void TMainForm::StartWorking()
{
    if (m_terminated)
        return;
    // Covers both a choice that opened no session and a session that is not active by the time
    // this queued call runs.
    if (!m_session->Active()) {
        ShowError(QStringLiteral("Failed to connect to ") + QString::fromUtf8(m_session->ServerAddress())
                  + QString::fromLatin1(kLicenceHint));
        close();
        return;
    }
    GuardHandler([&] {
        TTimerSuspension guard(*this);
        statusBar()->repaint();
        // The welcome dialog appears only when there are no arguments and it has not been turned
        // off. main counts a start place as an argument.
        if (m_arguments.isEmpty() && m_showWelcome) {
            TWelcomeForm form(this);
            form.SetRecentRoutines(m_mru.Items());
            const bool accepted = ExecDialog(form) == QDialog::Accepted;
            // The "don't show" choice is saved whether or not the dialog was accepted.
            m_showWelcome = !form.cbDontShow->isChecked();
            m_settings.DontShowWelcome = !m_showWelcome;
            WriteBoolSetting(QStringLiteral("DontShowWelcome"), !m_showWelcome);
            const TWelcomeChoice choice = WelcomeChoice(form, accepted);
            switch (choice.Kind) {
            case TWelcomeChoice::wcNothing:
                break;
            case TWelcomeChoice::wcNewRoutine:
                FileNew(*this);
                break;
            case TWelcomeChoice::wcOpenDialog:
                FileOpen(*this);
                break;
            case TWelcomeChoice::wcOpenRoutine: {
                // The type is the text from the last dot on, dot included: "ABC.INT" gives ".INT"
                // for NormalizeRoutineType, and no dot gives an empty type.
                const int dot = int(choice.Routine.lastIndexOf(QLatin1Char('.')));
                const QByteArray type = dot < 0 ? QByteArray() : choice.Routine.mid(dot).toUtf8();
                m_currentRoutineType = QString::fromLatin1(NormalizeRoutineType(type));
                OpenRoutineByName(*this, choice.Routine);
                break;
            }
            }
        }
        // Routines given at start open after any welcome choice.
        for (const QString &routine : std::as_const(m_startRoutines))
            OpenRoutineByName(*this, routine);
    });
    if (!m_startPlace.isEmpty()) {
        // The place is copied and m_startPlace cleared first, so the place opens only once.
        const QByteArray place = m_startPlace;
        const bool debug = m_startPlaceDebug;
        m_startPlace.clear();
        // After this handler: the Debug dialog is modal.
        QTimer::singleShot(0, this, [this, place, debug] { m_debugWiring->OpenPlace(place, debug); });
    }
    // The caption, change check and list loading start only after the welcome dialog and start
    // routines, outside the timer suspension.
    SetConnectedCaption();
    StartChangeCheck();
    StartListLoading();
}

void TMainForm::CheckUpdateTimer()
{
    // A tick that finds a request on its way is skipped: the session carries
    // one request at a time.
    if (!m_session->Active() || m_session->Busy())
        return;
    // ::CheckUpdate is the free command, not the timer member of the same name.
    GuardHandler([&] { ::CheckUpdate(*this); });
}

// ---------------------------------------------------------------------------
// Routine list

void TMainForm::StartListLoading()
{
    if (m_terminated)
        return;
    // Updates are off while clearing, so the list is not redrawn for each removed item.
    lwRoutines->setUpdatesEnabled(false);
    lwRoutines->clear();
    lwRoutines->setUpdatesEnabled(true);
    m_loader->Start();
    // During a suspension the load is only recorded; RestoreTimers schedules its first step.
    if (m_suspendCount > 0)
        m_remembered.ListLoading = true;
    else
        ScheduleListStep();
}

void TMainForm::ScheduleListStep()
{
    // At most one step is queued at a time; RunListStep clears the flag when it runs.
    if (m_listStepQueued)
        return;
    m_listStepQueued = true;
    QMetaObject::invokeMethod(this, &TMainForm::RunListStep, Qt::QueuedConnection);
}

void TMainForm::RunListStep()
{
    m_listStepQueued = false;
    // A step that arrives while suspended is dropped, and RestoreTimers queues a new one.
    if (!m_loader->Running() || m_suspendCount > 0)
        return;
    if (m_session->Busy()) {
        // Another request is on its way (a wait that lets events through):
        // try again shortly instead of sending into its reply.
        QTimer::singleShot(kBusyRetryMs, this, &TMainForm::ScheduleListStep);
        // The retry goes through ScheduleListStep, which keeps the one-queued-step rule.
        return;
    }
    // event stays leNone if Tick throws. After the block, a loader that has stopped without
    // reporting leIdle still gets its header reset from "Loading...".
    TRoutineListLoader::TEvent event = TRoutineListLoader::leNone;
    {
        // The scope ends before the next step is scheduled after the block.
        TTimerSuspension timers(*this);
        try {
            event = m_loader->Tick(cbRoutineMask->currentText());
        } catch (...) {
            // A failed step stops the loader: no endless repetition of a broken request.
            m_loader->Stop();
            // Cleared too, so a later restore does not treat the loading as pending.
            m_remembered.ListLoading = false;
            SetRoutineListHeader(tr("Routine Name"));
            ShowCurrentException();
            return;
        }
        switch (event) {
        case TRoutineListLoader::leNone:
            break;
        case TRoutineListLoader::leStarted:
            SetRoutineListHeader(tr("Loading..."));
            break;
        case TRoutineListLoader::leFill: {
            lwRoutines->setUpdatesEnabled(false);
            QList<QTreeWidgetItem *> items;
            items.reserve(m_loader->Result().size());
            // Every listed routine gets the same image from RoutineTypeImage(0).
            const QIcon image = RoutineTypeImage(0);
            for (const QByteArray &name : m_loader->Result()) {
                // Names arrive in the server's encoding and are converted by ServerToLocal before
                // UTF-8 decoding.
                auto *item = new QTreeWidgetItem(QStringList{QString::fromUtf8(ServerToLocal(name))});
                item->setIcon(0, image);
                items.append(item);
            }
            lwRoutines->addTopLevelItems(items);
            lwRoutines->setUpdatesEnabled(true);
            break;
        }
        case TRoutineListLoader::leIdle:
            SetRoutineListHeader(tr("Routine Name"));
            break;
        }
    }
    // The next step as soon as the events that came in meanwhile are handled.
    if (m_loader->Running())
        ScheduleListStep();
    else if (event != TRoutineListLoader::leIdle)
        SetRoutineListHeader(tr("Routine Name"));
}

QListWidget *TMainForm::PopupList() const
{
    // Falls back to the Compile list when the popup has never been opened or the stored list is
    // gone.
    auto *list = qobject_cast<QListWidget *>(pmOutput->property("list").value<QObject *>());
    return list ? list : lbCompile;
}

// ---------------------------------------------------------------------------
// Status bar, hints, terminal output

void TMainForm::ShowCaret(int line, int column)
{
    // The zero-based line and column are shown one-based: (0, 4) shows "1 : 5".
    m_panels[0]->setText(QString::asprintf("%d : %d", line + 1, column + 1));
}

void TMainForm::ShowEditMode(bool overwrite)
{
    m_panels[1]->setText(overwrite ? tr("Overwrite") : tr("Insert"));
}

bool TMainForm::event(QEvent *event)
{
    // The hint event: the long part of the hint under the mouse goes to panel 4.
    if (event->type() == QEvent::StatusTip) {
        m_panels[4]->setText(static_cast<QStatusTipEvent *>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // With hints off, tooltip events for widgets in this window are swallowed. Other top-level
    // windows, such as dialogs, keep theirs.
    if (event->type() == QEvent::ToolTip && !miShowHints->isChecked()) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::TerminalOutput(const QByteArray &text)
{
    // m_terminal keeps every line, and the Compile list is rebuilt from it on each output,
    // replacing whatever else the list held.
    m_terminal.Append(QString::fromUtf8(ServerToLocal(text)));
    lbCompile->setUpdatesEnabled(false);
    lbCompile->clear();
    lbCompile->addItems(m_terminal.Lines);
    lbCompile->setUpdatesEnabled(true);
    if (lbCompile->count() > 0) {
        // The last line is selected and scrolled into view.
        lbCompile->setCurrentRow(lbCompile->count() - 1);
        lbCompile->scrollToItem(lbCompile->item(lbCompile->count() - 1));
    }
    lbCompile->update();
}

// ---------------------------------------------------------------------------
// Closing

void TMainForm::EditorPagesCloseClick(int index)
{
    QWidget *page = m_editorPages->widget(index);
    if (!page)
        return;
    // The clicked tab becomes current first, because WindowClose acts on the active window.
    m_editorPages->setCurrentIndex(index);
    TChildForm *w = Window(index);
    // A modified window goes through WindowClose. An unmodified one with a name joins the recently
    // used list and is freed by a queued call.
    if (w && w->Modified()) {
        GuardHandler([&] { WindowClose(*this); });
        return;
    }
    if (w && !w->Document().Name().isEmpty())
        m_mru.Add(w->Document().Name());
    ClosePageLater(page);
}

void TMainForm::EditorPagesChange(int index)
{
    // The status bar follows the active editor only.
    for (const QMetaObject::Connection &c : std::as_const(m_activeEditorLinks))
        disconnect(c);
    // Links to the previous editor are cut, so only the new active editor updates panels 0 and 1.
    m_activeEditorLinks.clear();
    TChildForm *w = Window(index);
    if (!w) {
        // With no editor page, panel 1 is cleared while panel 0 keeps its last text.
        m_panels[1]->clear();
        return;
    }
    if (w->WindowItem) {
        // The window items are radio items: checking the active one unchecks the rest.
        w->WindowItem->setCheckable(true);
        // Each window item joins the group only once.
        if (w->WindowItem->actionGroup() != m_windowItems)
            m_windowItems->addAction(w->WindowItem);
        w->WindowItem->setChecked(true);
    }
    // The status bar is filled right away from the new editor's caret and mode, without waiting
    // for its first signal.
    m_activeEditorLinks = {connect(w, &TChildForm::CaretMoved, this, &TMainForm::ShowCaret),
                           connect(w, &TChildForm::OverwriteModeChanged, this, &TMainForm::ShowEditMode)};
    int line = 0, column = 0;
    w->Editor().getCursorPosition(&line, &column);
    ShowCaret(line, column);
    ShowEditMode(w->Editor().overwriteMode());
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_terminated) {
        event->accept();
        return;
    }
    // While CloseWhenIdle returns false, the close is refused and the window stays open.
    if (!m_debugWiring->CloseWhenIdle()) {
        event->ignore();
        return;
    }
    // 2 lets the close go ahead; a refused or failed WindowCloseAll sets it to 0 below.
    m_closeDecision = 2;
    try {
        if (!WindowCloseAll(*this))
            m_closeDecision = 0;
    } catch (...) {
        // A save that failed leaves its routine modified: do not lose it.
        m_closeDecision = 0;
        ShowCurrentException();
    }
    // Walks the pages from the first and stops at the first modified or non-editor page. The names
    // before that point join the recently used list.
    for (int i = 0; i < m_editorPages->count(); ++i) {
        TChildForm *w = Window(i);
        if (!w || w->Modified())
            break;
        m_mru.Add(w->Document().Name());
    }
    if (m_closeDecision == 0) {
        event->ignore();
        return;
    }
    // The recently used list and mask history are saved only once the close is certain.
    m_mru.Save();
    // The settings store keeps Unicode text: the history is stored as typed.
    WriteSetting(QStringLiteral("RouMaskHistory"), JoinCommaText(MaskHistory()));
    // The timer and loader stop so no step or check runs against the closing window.
    CheckUpdate->stop();
    m_loader->Stop();
    event->accept();
}
