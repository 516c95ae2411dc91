#include "routine-editor/mainform.h"
#include "routine-editor/debugwiring.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/synhighlightergtm.h"
#include "marks/oskeldebugger.h"
#include "routine-editor/aboutform.h"
#include "routine-editor/accessiblenames.h"
#include "routine-editor/childform.h"
#include "routine-editor/compile.h"
#include "routine-core/routinerules.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/navigationactions.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/filecommands.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/search.h"
#include "routine-editor/welcomeform.h"
#include "routine-editor/windowsform.h"
#include "session/connection.h"
#include "session/opensession.h"
#include "session/oskconnect.h"
#include "session/settings.h"
#include "session/textconv.h"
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
    const int bar = int(hint.indexOf(QLatin1Char('|')));
    return (bar < 0 ? hint : hint.left(bar)).trimmed();
}

QString LongHint(const QString &hint)
{
    const int bar = int(hint.indexOf(QLatin1Char('|')));
    return (bar < 0 ? hint : hint.mid(bar + 1)).trimmed();
}

QIcon RoutineTypeImage(int index)
{
    // A sheet of text; the colour of its lines tells the type.
    static const QColor colours[] = {QColor(0x2e, 0x6f, 0xb5), QColor(0x2e, 0x8b, 0x57), QColor(0xb5, 0x6f, 0x2e)};
    index = qBound(0, index, 2);
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QPen(QColor(0x35, 0x50, 0x6b), 1));
    painter.setBrush(QColor(0xfd, 0xfd, 0xf8));
    painter.drawRect(2, 0, 11, 15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours[index]);
    for (int y : {3, 6, 9, 12})
        painter.drawRect(4, y, y == 3 ? 5 : 8, 2);
    return QIcon(p);
}

namespace {

// Toolbar pictures for the commands the style has none for, drawn in 24x24.
enum TPicture { pSaveAll, pPrint, pCut, pCopy, pPaste, pTools, pCompile };

QIcon Picture(TPicture kind)
{
    const QColor ink(0x35, 0x50, 0x6b), paper(0xfd, 0xfd, 0xf8), blue(0x2e, 0x6f, 0xb5);
    QPixmap p(24, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(ink, 1.4));
    const auto sheet = [&](QRectF r) {
        g.setBrush(paper);
        g.drawRoundedRect(r, 1.5, 1.5);
        g.setPen(QPen(blue, 1.2));
        for (qreal y = r.top() + 4; y < r.bottom() - 2; y += 3)
            g.drawLine(QPointF(r.left() + 2.5, y), QPointF(r.right() - 2.5, y));
        g.setPen(QPen(ink, 1.4));
    };
    const auto disk = [&](QRectF r) {
        g.setBrush(blue);
        g.drawRoundedRect(r, 1.5, 1.5);
        g.setBrush(paper);
        g.drawRect(QRectF(r.left() + 3, r.top() + 1, r.width() - 6, r.height() * 0.4));
        g.setBrush(ink);
        g.drawRect(QRectF(r.left() + r.width() * 0.35, r.bottom() - r.height() * 0.35, r.width() * 0.3, r.height() * 0.3));
    };
    switch (kind) {
    case pSaveAll:
        disk(QRectF(7.5, 2.5, 14, 14));
        disk(QRectF(2.5, 7.5, 14, 14));
        break;
    case pPrint:
        sheet(QRectF(6.5, 2.5, 11, 8));
        g.setBrush(QColor(0xc8, 0xd0, 0xd8));
        g.drawRoundedRect(QRectF(2.5, 9.5, 19, 9), 2, 2);
        sheet(QRectF(6.5, 14.5, 11, 7));
        break;
    case pCut:
        g.setBrush(Qt::NoBrush);
        g.drawLine(QPointF(7, 3), QPointF(15, 16));
        g.drawLine(QPointF(17, 3), QPointF(9, 16));
        g.setPen(QPen(QColor(0xb0, 0x30, 0x30), 1.8));
        g.drawEllipse(QPointF(7.5, 18.5), 3.2, 3.2);
        g.drawEllipse(QPointF(16.5, 18.5), 3.2, 3.2);
        break;
    case pCopy:
        sheet(QRectF(3.5, 2.5, 12, 14));
        sheet(QRectF(8.5, 7.5, 12, 14));
        break;
    case pPaste:
        g.setBrush(QColor(0xc0, 0x90, 0x50));
        g.drawRoundedRect(QRectF(3.5, 3.5, 14, 18), 2, 2);
        g.setBrush(QColor(0x90, 0x90, 0x90));
        g.drawRoundedRect(QRectF(7, 1.5, 7, 4), 1, 1);
        sheet(QRectF(10.5, 9.5, 11, 12));
        break;
    case pTools:
        g.setBrush(QColor(0x20, 0x28, 0x30));
        g.drawRoundedRect(QRectF(2.5, 4.5, 19, 15), 2, 2);
        g.setPen(QPen(QColor(0x80, 0xe0, 0x80), 1.6));
        g.drawLine(QPointF(6, 9), QPointF(9, 12));
        g.drawLine(QPointF(9, 12), QPointF(6, 15));
        g.drawLine(QPointF(11, 15.5), QPointF(16, 15.5));
        break;
    case pCompile:
        g.setBrush(QColor(0x2e, 0x8b, 0x57));
        g.setPen(Qt::NoPen);
        g.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}));
        break;
    }
    return QIcon(p);
}

QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? QApplication::style()->standardIcon(fallback) : icon;
}

QIcon ThemeIcon(const char *name, TPicture picture)
{
    QIcon icon = QIcon::fromTheme(QLatin1String(name));
    return icon.isNull() ? Picture(picture) : icon;
}

void SetHint(QAction *action, const QString &hint)
{
    action->setToolTip(ShortHint(hint));
    action->setStatusTip(LongHint(hint));
}

// The label box: its drop-down is filled from the active window when it opens.
class TLabelBox : public QComboBox {
public:
    std::function<void()> OnDropDown;
    using QComboBox::QComboBox;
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
        QComboBox::hidePopup();
        if (open && OnCloseUp)
            OnCloseUp();
    }
};

const char kFailedAtStart[] = "Failed to connect to server \"%1\".\nCheck server address and port are correct and server is running.";
const char kLicenceHint[] = "\r\nCheck server is on and license is enough available.";

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowIcon(QIcon(QStringLiteral(":/oskre/oskre.svg")));
    resize(1000, 680);

    // The shared highlighter with its default colours; the stored scheme is read below.
    m_highlighter = std::make_unique<TSynGTM>();
    ApplyDefaultColours(*m_highlighter);

    // The one periodic timer: the change check of the open routines. The
    // rest of the window's deferred work runs as queued calls.
    CheckUpdate = new QTimer(this);
    CheckUpdate->setObjectName(QStringLiteral("CheckUpdate"));
    CheckUpdate->setInterval(2000);
    connect(CheckUpdate, &QTimer::timeout, this, &TMainForm::CheckUpdateTimer);

    BuildActions();
    BuildMenu();
    BuildToolBar();
    BuildWorkArea();
    BuildStatusBar();
    m_navigation = BuildNavigation(*this, *this, *mnWindow, *ToolBar);

    ReadSettings();

    // Creation: the session, the hint handler, the debugger, the caption.
    m_session = std::make_unique<TOskConnect>();
    m_session->OnTerminalOutput = [this](TOskConnect &, const QByteArray &text) { TerminalOutput(text); };
    m_loader = std::make_unique<TRoutineListLoader>(*m_session);
    qApp->installEventFilter(this);

    m_debugger = std::make_unique<TOskelDebugger>();
    m_debugger->DefaultDatabase = [this] { return QString::fromUtf8(m_session->NameSpace()).toUpper(); };
    m_debugger->OnBreakpointChanged = [this](const QString &, const QString &, int) {
        if (TChildForm *w = ActiveWindow())
            w->Editor().viewport()->update();
    };
    m_debugger->OnRefreshMarks = [this](const QString &database, const QString &routine, int line) {
        for (int i = 0; i < m_editorPages->count(); ++i) {
            TChildForm *w = Window(i);
            if (w && w->Document().Name() == routine && w->Database().compare(database, Qt::CaseInsensitive) == 0)
                w->RefreshMarks(line);
        }
    };

    m_debugWiring = new TDebugWiring(*this);

    setWindowTitle(QString::fromLatin1(kRoutineEditorTitle) + QStringLiteral(" @ "));

    // Names for assistive tools where no caption or hint gives one.
    lwRoutines->setAccessibleName(tr("Routines"));
    m_editorPages->tabBar()->setAccessibleName(tr("Open routines"));
    OutputPages->tabBar()->setAccessibleName(tr("Output"));
    lbCompile->setAccessibleName(tr("Compile"));
    lbSearch->setAccessibleName(tr("Search"));
    if (auto *more = ToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(tr("More toolbar buttons"));
    if (auto *more = menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(tr("More menus"));
    NameControlsForAssistiveTools(*this);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    // QWidget's destructor hides the children after the members are gone; a
    // mask box hidden with its drop-down open must not reload the list then.
    if (auto *maskBox = dynamic_cast<TMaskBox *>(cbRoutineMask))
        maskBox->OnCloseUp = nullptr;
    // The pages go first: their windows refer to the session and the debugger.
    while (m_editorPages && m_editorPages->count() > 0) {
        QWidget *page = m_editorPages->widget(0);
        m_editorPages->removeTab(0);
        delete page;
    }
}

void TMainForm::BuildActions()
{
    auto make = [this](const char *name, const QString &caption, const QKeySequence &shortcut, const QString &hint,
                       void (TMainForm::*slot)()) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!shortcut.isEmpty())
            a->setShortcut(shortcut);
        if (!hint.isEmpty())
            SetHint(a, hint);
        if (slot)
            connect(a, &QAction::triggered, this, slot);
        return a;
    };
    miNew = make("miNew", tr("&New"), QKeySequence(Qt::CTRL | Qt::Key_N), tr("New Routine| Create a new empty routine"), &TMainForm::miNewClick);
    miNew->setIcon(ThemeIcon("document-new", QStyle::SP_FileIcon));
    miOpen = make("miOpen", tr("&Open..."), QKeySequence(Qt::CTRL | Qt::Key_O), tr("Open Routine| Open a routine from the database"), &TMainForm::miOpenClick);
    miOpen->setIcon(ThemeIcon("document-open", QStyle::SP_DialogOpenButton));
    miSave = make("miSave", tr("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S), tr("Save Routine| Save current routine to database"), &TMainForm::miSaveClick);
    miSave->setIcon(ThemeIcon("document-save", QStyle::SP_DialogSaveButton));
    miSaveAs = make("miSaveAs", tr("Save &As..."), {}, tr("Save As| Save current routine under another name"), &TMainForm::miSaveAsClick);
    miSaveAll = make("miSaveAll", tr("Save All"), {}, tr("Save All| Save all modified routines to database"), &TMainForm::miSaveAllClick);
    miSaveAll->setIcon(ThemeIcon("document-save-all", pSaveAll));
    miImportRoutines = make("miImportRoutines", tr("Import Routines..."), {}, tr("Import Routines| Load routines from a transfer file into the database"), &TMainForm::miImportRoutinesClick);
    miImportGlobals = make("miImportGlobals", tr("Import Globals..."), {}, tr("Import Globals| Load globals from a transfer file into the database"), &TMainForm::miImportGlobalsClick);
    miExportRoutines = make("miExportRoutines", tr("Export Routines..."), {}, tr("Export Routines| Write routines to a transfer file"), &TMainForm::miExportRoutinesClick);
    miExportGlobals = make("miExportGlobals", tr("Export Globals..."), {}, tr("Export Globals| Write globals to a transfer file"), &TMainForm::miExportGlobalsClick);
    miReconnect = make("miReconnect", tr("&Reconnect..."), {}, tr("Reconnect| Connect to another server"), &TMainForm::miReconnectClick);
    miPrint = make("miPrint", tr("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P), tr("Print| Print current routine"), &TMainForm::miPrintClick);
    miPrint->setIcon(ThemeIcon("document-print", pPrint));
    // The toolbar's Print button shows a preview, from which the pages print.
    sbPrint = make("sbPrint", tr("Print"), {}, tr("Print| Preview current routine and print"), &TMainForm::sbPrintClick);
    sbPrint->setIcon(miPrint->icon());
    miExit = make("miExit", tr("E&xit"), {}, tr("Exit| Close the routine editor"), &TMainForm::miExitClick);

    miUndo = make("miUndo", tr("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), tr("Undo| Undo the last change"), &TMainForm::miUndoClick);
    miUndo->setIcon(ThemeIcon("edit-undo", QStyle::SP_ArrowBack));
    miRedo = make("miRedo", tr("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), tr("Redo| Redo the last undone change"), &TMainForm::miRedoClick);
    miRedo->setIcon(ThemeIcon("edit-redo", QStyle::SP_ArrowForward));
    miCut = make("miCut", tr("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), tr("Cut| Cut the selection to the clipboard"), &TMainForm::miCutClick);
    miCut->setIcon(ThemeIcon("edit-cut", pCut));
    miCopy = make("miCopy", tr("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), tr("Copy| Copy the selection to the clipboard"), &TMainForm::miCopyClick);
    miCopy->setIcon(ThemeIcon("edit-copy", pCopy));
    miPaste = make("miPaste", tr("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), tr("Paste| Insert the clipboard's text"), &TMainForm::miPasteClick);
    miPaste->setIcon(ThemeIcon("edit-paste", pPaste));
    miSelectAll = make("miSelectAll", tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A), tr("Select All| Select the whole routine"), &TMainForm::miSelectAllClick);
    miSearch = make("miSearch", tr("Search..."), QKeySequence(Qt::CTRL | Qt::Key_F), tr("Search| Search text in current routine"), &TMainForm::miSearchClick);
    miSearchInFiles = make("miSearchInFiles", tr("Search in Files..."), {}, tr("Search in Files| Search text in routines of the database"), &TMainForm::miSearchInFilesClick);
    miReplace = make("miReplace", tr("Replace..."), QKeySequence(Qt::CTRL | Qt::Key_R), tr("Replace| Replace text in current routine"), &TMainForm::miReplaceClick);
    miSearchAgain = make("miSearchAgain", tr("Search Again"), QKeySequence(Qt::Key_F3), tr("Search Again| Repeat the last search"), &TMainForm::miSearchAgainClick);

    miToolbar = make("miToolbar", tr("Toolbar"), {}, tr("Toolbar| Show or hide the toolbar"), &TMainForm::miToolbarClick);
    miOutputWindow = make("miOutputWindow", tr("Output Window"), {}, tr("Output Window| Show or hide the Compile and Search output"), &TMainForm::miOutputWindowClick);
    miStatusBar = make("miStatusBar", tr("Status Bar"), {}, tr("Status Bar| Show or hide the status bar"), &TMainForm::miStatusBarClick);
    miRoutinesList = make("miRoutinesList", tr("Routine's List"), {}, tr("Routine's List| Show or hide the list of routines"), &TMainForm::miRoutinesListClick);
    for (QAction *a : {miToolbar, miOutputWindow, miStatusBar, miRoutinesList}) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    miOtherSource = make("miOtherSource", tr("Other Source..."), QKeySequence(Qt::Key_F6), tr("Other Source| Open the MAC source of an INT routine or the INT of a MAC"), &TMainForm::miOtherSourceClick);
    miShowSpecialChars = make("miShowSpecialChars", tr("Show Special Chars"), {}, tr("Show Special Chars| Show blanks and tabs"), &TMainForm::miShowSpecialCharsClick);
    miShowSpecialChars->setCheckable(true);
    miOptions = make("miOptions", tr("Options..."), {}, tr("Options| Editor options and colours"), &TMainForm::miOptionsClick);
    miShowHints = make("miShowHints", tr("Show Hints"), {}, tr("Show Hints| Show or hide tooltips"), &TMainForm::miShowHintsClick);
    miShowHints->setCheckable(true);
    miShowHints->setChecked(true);

    miCompileCurrent = make("miCompileCurrent", tr("Compile Current"), QKeySequence(Qt::CTRL | Qt::Key_F9), tr("Compile| Compile current routine"), &TMainForm::miCompileCurrentClick);
    miCompileCurrent->setIcon(ThemeIcon("system-run", pCompile));
    miCompileAll = make("miCompileAll", tr("Compile All"), {}, tr("Compile All| Compile all open routines"), &TMainForm::miCompileAllClick);

    miClose = make("miClose", tr("Close"), QKeySequence(Qt::CTRL | Qt::Key_F4), tr("Close| Close current routine"), &TMainForm::miCloseClick);
    miCloseAll = make("miCloseAll", tr("Close All"), {}, tr("Close All| Close all routines"), &TMainForm::miCloseAllClick);
    miWindowList = make("miWindowList", tr("Window List..."), QKeySequence(Qt::Key_F11), tr("Window List| Choose one of the open routines"), &TMainForm::miWindowListClick);

    miHelp = make("miHelp", tr("Oskel Tools Help"), {}, tr("Show Offline Help."), &TMainForm::miHelpClick);
    miAbout = make("miAbout", tr("&About..."), {}, tr("About| Show information about Routine Editor"), &TMainForm::miAboutClick);

    sbTools = make("sbTools", tr("Tools"), {}, tr("Output Window| Show or hide the Compile and Search output"), &TMainForm::sbToolsClick);
    sbTools->setCheckable(true);
    sbTools->setChecked(true);
    sbTools->setIcon(ThemeIcon("utilities-terminal", pTools));
    sbReload = make("sbReload", tr("Reload"), {}, tr("Reload| Reload current routine from database ignoring made changes"), &TMainForm::sbReloadClick);
    sbReload->setIcon(ThemeIcon("view-refresh", QStyle::SP_BrowserReload));

    miRoutineOpen = make("miRoutineOpen", tr("Open"), {}, {}, &TMainForm::miRoutineOpenClick);
    QFont bold = miRoutineOpen->font();
    bold.setBold(true);
    miRoutineOpen->setFont(bold);
    miRoutineReload = make("miRoutineReload", tr("Reload List"), {}, {}, &TMainForm::miRoutineReloadClick);
    miRoutineDelete = make("miRoutineDelete", tr("Delete..."), {}, {}, &TMainForm::miRoutineDeleteClick);
    miOutputCopyAll = make("miOutputCopyAll", tr("Copy All"), {}, {}, &TMainForm::miOutputCopyAllClick);
    miOutputCopyLine = make("miOutputCopyLine", tr("Copy Line"), {}, {}, &TMainForm::miOutputCopyLineClick);
    miOutputGoToLine = make("miOutputGoToLine", tr("Go to Line"), {}, {}, &TMainForm::miOutputGoToLineClick);
    miOutputClear = make("miOutputClear", tr("Clear"), {}, {}, &TMainForm::miOutputClearClick);
}

void TMainForm::BuildMenu()
{
    QMenuBar *bar = menuBar();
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
    m_windowItems = new QActionGroup(this);
    m_windowItems->setExclusive(true);

    mnHelp = menu("mnHelp", tr("&Help"));
    mnHelp->addActions({miHelp, miAbout});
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
    labelBox->OnDropDown = [this, labelBox] {
        labelBox->clear();
        if (TChildForm *w = ActiveWindow())
            labelBox->addItems(w->LabelList());
    };
    cbLabel = labelBox;
    cbLabel->setObjectName(QStringLiteral("cbLabel"));
    cbLabel->setEditable(true);
    cbLabel->setInsertPolicy(QComboBox::NoInsert);
    cbLabel->setMinimumWidth(160);
    const QString labelHint = tr("Go to Label + Offset| Enter label name and offset (optionally) to go to");
    cbLabel->setToolTip(ShortHint(labelHint));
    cbLabel->setStatusTip(LongHint(labelHint));
    connect(cbLabel, qOverload<int>(&QComboBox::activated), this, &TMainForm::cbLabelSelect);
    connect(cbLabel->lineEdit(), &QLineEdit::returnPressed, this, &TMainForm::cbLabelSelect);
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
    pmRoutines = new QMenu(this);
    pmRoutines->addActions({miRoutineOpen, miRoutineReload});
    pmRoutines->addSeparator();
    pmRoutines->addAction(miRoutineDelete);
    connect(lwRoutines, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pmRoutines->popup(lwRoutines->viewport()->mapToGlobal(pos)); });
    connect(lwRoutines, &QTreeWidget::itemDoubleClicked, this, &TMainForm::lwRoutinesDblClick);
    panelLayout->addWidget(lwRoutines, 1);

    auto *maskBox = new TMaskBox(RouListPanel);
    maskBox->OnCloseUp = [this] { cbRoutineMaskSelect(); };
    cbRoutineMask = maskBox;
    cbRoutineMask->setObjectName(QStringLiteral("cbRoutineMask"));
    cbRoutineMask->setEditable(true);
    cbRoutineMask->setInsertPolicy(QComboBox::NoInsert);
    cbRoutineMask->setEditText(QStringLiteral("*"));
    cbRoutineMask->setToolTip(tr("Routine mask"));
    cbRoutineMask->setStatusTip(tr("Routines to list: * and ? wildcards, several masks separated by , or ;"));
    connect(cbRoutineMask->lineEdit(), &QLineEdit::returnPressed, this, &TMainForm::cbRoutineMaskSelect);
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
            pmOutput->setProperty("list", QVariant::fromValue<QObject *>(list));
            pmOutput->popup(list->viewport()->mapToGlobal(pos));
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, list] { GuardHandler([&] { GoToLine(*this, *list); }); });
    }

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
    static const int widths[5] = {80, 100, 0, 0, 1000};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i < 2)
            panel->setAlignment(Qt::AlignCenter);
        if (i < 4) {
            panel->setFixedWidth(widths[i]);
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
    if (m_navigation)
        m_navigation->LocalHistory().SetMaxVersions(m_settings.HistoryVersions);
}

void TMainForm::ReadSettings()
{
    m_settings.Read();
    ApplyHistoryLimit();
    miShowSpecialChars->setChecked(m_settings.ShowSpecialChars);
    LoadColourScheme(*m_highlighter);
    m_showWelcome = !m_settings.DontShowWelcome;
    miShowHints->setChecked(m_settings.ShowHints);
    ApplyListFonts(0);

    m_mru.OnChange = [this] { RebuildRecentlyUsed(); };
    m_mru.Load();

    // The mask history is kept as comma text.
    const QStringList history = SplitCommaText(m_settings.RouMaskHistory);
    cbRoutineMask->clear();
    for (const QString &mask : history) {
        if (cbRoutineMask->count() < kMaskHistoryMax)
            cbRoutineMask->addItem(mask);
    }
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
    for (const QString &entry : m_mru.Items()) {
        QAction *a = mnRecentlyUsed->addAction(entry);
        connect(a, &QAction::triggered, this, [this, entry] {
            GuardHandler([&] { OpenRoutineByName(*this, entry); });
        });
    }
    mnRecentlyUsed->setEnabled(!m_mru.Items().isEmpty());
}

// ---------------------------------------------------------------------------
// Host services

QLabel *TMainForm::StatusPanel(int index) const
{
    return index >= 0 && index < 5 ? m_panels[index] : nullptr;
}

TChildForm *TMainForm::Window(int page) const { return qobject_cast<TChildForm *>(m_editorPages->widget(page)); }

TChildForm *TMainForm::ActiveWindow() const { return qobject_cast<TChildForm *>(m_editorPages->currentWidget()); }

bool TMainForm::ShowSpecialChars() const { return miShowSpecialChars->isChecked(); }

void TMainForm::SuspendTimers()
{
    if (m_suspendCount++ > 0)
        return;
    m_remembered.CheckUpdate = CheckUpdate->isActive();
    m_remembered.ListLoading = m_loader->Running();
    CheckUpdate->stop();
}

void TMainForm::RestoreTimers()
{
    if (m_suspendCount == 0 || --m_suspendCount > 0)
        return;
    if (m_remembered.CheckUpdate && !CheckUpdate->isActive())
        CheckUpdate->start();
    else if (!m_remembered.CheckUpdate)
        CheckUpdate->stop();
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
            if (!page)
                return;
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
    miOutputWindow->setChecked(true);
    sbTools->setChecked(true);
    OutputPages->setVisible(true);
    OutputPages->setCurrentIndex(int(page));
}

TRoutineHost::TOutputPage TMainForm::CurrentOutputPage() const
{
    return OutputPages->currentIndex() == int(opSearch) ? opSearch : opCompile;
}

void TMainForm::ConnectionLost()
{
    CheckUpdate->stop();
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
    if (lwRoutines->headerItem()->text(0) != text)
        lwRoutines->headerItem()->setText(0, text);
}

// ---------------------------------------------------------------------------
// Start-up

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The chooser appears once the window is on the screen.
    QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
}

void TMainForm::Terminate()
{
    m_terminated = true;
    CheckUpdate->stop();
    m_loader->Stop();
    close();
}

void TMainForm::FormShow()
{
    if (m_terminated)
        return;
    TConnection profile = m_startProfile;
    bool chosen = !profile.Name.isEmpty();
    if (!chosen) {
        TConnectForm chooser(this);
        if (ExecDialog(chooser) != QDialog::Accepted) {
            Terminate();
            return;
        }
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
    QGuiApplication::setApplicationDisplayName(caption);
}

void TMainForm::StartWorking()
{
    if (m_terminated)
        return;
    if (!m_session->Active()) {
        ShowError(QStringLiteral("Failed to connect to ") + QString::fromUtf8(m_session->ServerAddress())
                  + QString::fromLatin1(kLicenceHint));
        close();
        return;
    }
    GuardHandler([&] {
        TTimerSuspension guard(*this);
        statusBar()->repaint();
        if (m_arguments.isEmpty() && m_showWelcome) {
            TWelcomeForm form(this);
            form.SetRecentRoutines(m_mru.Items());
            const bool accepted = ExecDialog(form) == QDialog::Accepted;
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
                const int dot = int(choice.Routine.lastIndexOf(QLatin1Char('.')));
                const QByteArray type = dot < 0 ? QByteArray() : choice.Routine.mid(dot).toUtf8();
                m_currentRoutineType = QString::fromLatin1(NormalizeRoutineType(type));
                OpenRoutineByName(*this, choice.Routine);
                break;
            }
            }
        }
        for (const QString &routine : std::as_const(m_startRoutines))
            OpenRoutineByName(*this, routine);
    });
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
    GuardHandler([&] { ::CheckUpdate(*this); });
}

// ---------------------------------------------------------------------------
// Routine list

void TMainForm::StartListLoading()
{
    if (m_terminated)
        return;
    lwRoutines->setUpdatesEnabled(false);
    lwRoutines->clear();
    lwRoutines->setUpdatesEnabled(true);
    m_loader->Start();
    if (m_suspendCount > 0)
        m_remembered.ListLoading = true;
    else
        ScheduleListStep();
}

void TMainForm::ScheduleListStep()
{
    if (m_listStepQueued)
        return;
    m_listStepQueued = true;
    QMetaObject::invokeMethod(this, &TMainForm::RunListStep, Qt::QueuedConnection);
}

void TMainForm::RunListStep()
{
    m_listStepQueued = false;
    if (!m_loader->Running() || m_suspendCount > 0)
        return;
    if (m_session->Busy()) {
        // Another request is on its way (a wait that lets events through):
        // try again shortly instead of sending into its reply.
        QTimer::singleShot(kBusyRetryMs, this, &TMainForm::ScheduleListStep);
        return;
    }
    TRoutineListLoader::TEvent event = TRoutineListLoader::leNone;
    {
        TTimerSuspension timers(*this);
        try {
            event = m_loader->Tick(cbRoutineMask->currentText());
        } catch (...) {
            // A failed step stops the loader: no endless repetition of a broken request.
            m_loader->Stop();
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
            const QIcon image = RoutineTypeImage(0);
            for (const QByteArray &name : m_loader->Result()) {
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

void TMainForm::OpenListItem(QTreeWidgetItem *item, bool splitType)
{
    if (!item)
        return;
    QString name = item->text(0);
    QString type;
    if (splitType) {
        const int dot = int(name.indexOf(QLatin1Char('.')));
        if (dot >= 0) {
            type = name.mid(dot + 1);
            name = name.left(dot);
        }
    }
    GuardHandler([&] { LoadRoutine(*this, name, type, QString()); });
}

void TMainForm::lwRoutinesDblClick() { OpenListItem(lwRoutines->currentItem(), false); }

void TMainForm::miRoutineOpenClick() { OpenListItem(lwRoutines->currentItem(), true); }

void TMainForm::miRoutineReloadClick() { StartListLoading(); }

void TMainForm::miRoutineDeleteClick()
{
    QTreeWidgetItem *item = lwRoutines->currentItem();
    if (!item)
        return;
    const QString name = item->text(0);
    if (AskConfirmation(QStringLiteral("Do you want to delete routine \"") + name + QStringLiteral("\"?"),
                        mbYes | mbNo)
        != mbYes)
        return;
    GuardHandler([&] {
        TTimerSuspension guard(*this);
        DeleteRoutineSource(*m_session, name);
    });
    StartListLoading();
}

void TMainForm::cbRoutineMaskSelect()
{
    QStringList history = MaskHistory();
    const QString mask = UpdateMaskHistory(history, cbRoutineMask->currentText());
    const QSignalBlocker block(cbRoutineMask);
    cbRoutineMask->clear();
    cbRoutineMask->addItems(history);
    cbRoutineMask->setCurrentIndex(0);
    cbRoutineMask->setEditText(mask);
    StartListLoading();
}

// ---------------------------------------------------------------------------
// Status bar, hints, terminal output

void TMainForm::ShowCaret(int line, int column)
{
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
    if (event->type() == QEvent::ToolTip && !miShowHints->isChecked()) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && w->window() == this)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::TerminalOutput(const QByteArray &text)
{
    m_terminal.Append(QString::fromUtf8(ServerToLocal(text)));
    lbCompile->setUpdatesEnabled(false);
    lbCompile->clear();
    lbCompile->addItems(m_terminal.Lines);
    lbCompile->setUpdatesEnabled(true);
    if (lbCompile->count() > 0) {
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
    m_editorPages->setCurrentIndex(index);
    TChildForm *w = Window(index);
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
    m_activeEditorLinks.clear();
    TChildForm *w = Window(index);
    if (!w) {
        m_panels[1]->clear();
        return;
    }
    if (w->WindowItem) {
        // The window items are radio items: checking the active one unchecks the rest.
        w->WindowItem->setCheckable(true);
        if (w->WindowItem->actionGroup() != m_windowItems)
            m_windowItems->addAction(w->WindowItem);
        w->WindowItem->setChecked(true);
    }
    m_activeEditorLinks = {connect(w, &TChildForm::CaretMoved, this, &TMainForm::ShowCaret),
                           connect(w, &TChildForm::OverwriteModeChanged, this, &TMainForm::ShowEditMode)};
    int line = 0, column = 0;
    w->Editor().getCursorPosition(&line, &column);
    ShowCaret(line, column);
    ShowEditMode(w->Editor().overwriteMode());
}

void TMainForm::miExitClick()
{
    m_closeDecision = 2;
    close();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_terminated) {
        event->accept();
        return;
    }
    if (!m_debugWiring->CloseWhenIdle()) {
        event->ignore();
        return;
    }
    m_closeDecision = 2;
    try {
        if (!WindowCloseAll(*this))
            m_closeDecision = 0;
    } catch (...) {
        // A save that failed leaves its routine modified: do not lose it.
        m_closeDecision = 0;
        ShowCurrentException();
    }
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
    m_mru.Save();
    // The settings store keeps Unicode text: the history is stored as typed.
    WriteSetting(QStringLiteral("RouMaskHistory"), JoinCommaText(MaskHistory()));
    CheckUpdate->stop();
    m_loader->Stop();
    event->accept();
}

// ---------------------------------------------------------------------------
// File

void TMainForm::miNewClick() { GuardHandler([&] { FileNew(*this); }); }
void TMainForm::miOpenClick() { GuardHandler([&] { FileOpen(*this); }); }
void TMainForm::miSaveClick() { GuardHandler([&] { FileSave(*this); }); }
void TMainForm::miSaveAsClick() { GuardHandler([&] { FileSaveAs(*this); }); }
void TMainForm::miSaveAllClick() { GuardHandler([&] { FileSaveAll(*this); }); }

void TMainForm::miImportRoutinesClick() { GuardHandler([&] { ImportRoutinesFromFile(*this); }); }
void TMainForm::miImportGlobalsClick() { GuardHandler([&] { ImportGlobalsFromFile(*this); }); }
void TMainForm::miExportRoutinesClick() { GuardHandler([&] { ExportRoutinesToFile(*this); }); }
void TMainForm::miExportGlobalsClick() { GuardHandler([&] { ExportGlobalsToFile(*this); }); }
void TMainForm::miPrintClick() { GuardHandler([&] { PrintActiveRoutine(*this, false); }); }
void TMainForm::sbPrintClick() { GuardHandler([&] { PrintActiveRoutine(*this, true); }); }

void TMainForm::miReconnectClick()
{
    // Without a session nothing can be saved or closed with a save: connect
    // first and keep every window and its text, so the user saves afterwards.
    if (!m_session->Active()) {
        ReconnectKeepingWindows();
        return;
    }
    // A routine still modified after Save All (declined, failed or an error)
    // stops the reconnect: the pages are freed below without further questions.
    const auto anyModified = [this] {
        for (TChildForm *w : Editors(*this)) {
            if (w->Modified())
                return true;
        }
        return false;
    };
    GuardHandler([&] { FileSaveAll(*this); });
    // The save found the connection gone: nothing more can be saved on it.
    if (!m_session->Active()) {
        ReconnectKeepingWindows();
        return;
    }
    if (anyModified())
        return;
    GuardHandler([&] { WindowCloseAll(*this); });
    if (anyModified())
        return;

    if (!ChooseAndConnect(true))
        close();
}

void TMainForm::ReconnectKeepingWindows()
{
    if (ChooseAndConnect(false))
        return;
    // Still offline: a modified routine keeps the window open, so its text is
    // not lost to the closing questions of a session that cannot save.
    for (TChildForm *w : Editors(*this)) {
        if (w->Modified())
            return;
    }
    close();
}

bool TMainForm::ChooseAndConnect(bool freePages)
{
    TConnectForm chooser(this);
    TConnection profile;
    while (ExecDialog(chooser) == QDialog::Accepted) {
        while (freePages && m_editorPages->count() > 0) {
            QWidget *page = m_editorPages->widget(0);
            m_editorPages->removeTab(0);
            delete page;
        }
        m_session->SetActive(false);
        if (!chooser.GetSelectedConnection(profile))
            break;
        if (OpenSession(*m_session, profile)) {
            SetConnectedCaption();
            // Kept windows show their titles for the new namespace.
            for (TChildForm *w : Editors(*this))
                w->UpdateCaptions();
            StartListLoading();
            StartChangeCheck();
            break;
        }
        ShowError(QStringLiteral("Failed to connect to \"") + profile.Name + QStringLiteral("\"")
                  + QString::fromLatin1(kLicenceHint));
    }
    return m_session->Active();
}

// ---------------------------------------------------------------------------
// Edit

void TMainForm::miUndoClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().undo();
}
void TMainForm::miRedoClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().redo();
}
void TMainForm::miCutClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().cut();
}
void TMainForm::miCopyClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().copy();
}
void TMainForm::miPasteClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().paste();
}
void TMainForm::miSelectAllClick()
{
    if (TChildForm *w = ActiveWindow())
        w->Editor().selectAll(true);
}

void TMainForm::miSearchClick() { GuardHandler([&] { ShowSearchDialog(*this, false); }); }
void TMainForm::miSearchInFilesClick() { GuardHandler([&] { SearchInRoutines(*this); }); }
void TMainForm::miReplaceClick() { GuardHandler([&] { ShowSearchDialog(*this, true); }); }
void TMainForm::miSearchAgainClick() { GuardHandler([&] { SearchAgain(*this); }); }

// ---------------------------------------------------------------------------
// View

void TMainForm::miToolbarClick() { ToolBar->setVisible(miToolbar->isChecked()); }

void TMainForm::miOutputWindowClick()
{
    const bool on = miOutputWindow->isChecked();
    sbTools->setChecked(on);
    OutputPages->setVisible(on);
}

void TMainForm::sbToolsClick()
{
    const bool on = sbTools->isChecked();
    miOutputWindow->setChecked(on);
    OutputPages->setVisible(on);
}

void TMainForm::miStatusBarClick() { statusBar()->setVisible(miStatusBar->isChecked()); }

void TMainForm::miRoutinesListClick()
{
    const bool on = miRoutinesList->isChecked();
    RouListPanel->setVisible(on);
    m_settings.ShowRoutineList = on;
    WriteBoolSetting(QStringLiteral("ShowRoutineList"), on);
}

void TMainForm::miOtherSourceClick() { GuardHandler([&] { OtherSource(*this); }); }

void TMainForm::miShowSpecialCharsClick()
{
    const bool on = miShowSpecialChars->isChecked();
    m_settings.ShowSpecialChars = on;
    WriteBoolSetting(QStringLiteral("ShowSpecialChars"), on);
    for (int i = 0; i < m_editorPages->count(); ++i) {
        if (TChildForm *w = Window(i))
            w->Editor().setWhitespaceVisibility(on ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    }
}

void TMainForm::miShowHintsClick()
{
    const bool on = miShowHints->isChecked();
    m_settings.ShowHints = on;
    WriteBoolSetting(QStringLiteral("ShowHints"), on);
}

void TMainForm::miOptionsClick()
{
    TTimerSuspension guard(*this);
    TOptionsForm form(this);
    form.Fill(m_settings, *m_highlighter);
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    form.Take(m_settings, *m_highlighter);
    m_settings.WriteOptions();
    ApplyHistoryLimit();
    ApplyListFonts(m_settings.FontStyle);
    StoreColourScheme(*m_highlighter);
    for (int i = 0; i < m_editorPages->count(); ++i) {
        if (TChildForm *w = Window(i)) {
            ApplyEditorSettings(w->Editor(), m_settings, ShowSpecialChars());
            CopyHighlighterColours(w->Lexer().Highlighter(), *m_highlighter);
        }
    }
}

// ---------------------------------------------------------------------------
// Compile

void TMainForm::miCompileCurrentClick() { GuardHandler([&] { ::CompileCurrent(*this); }); }
void TMainForm::miCompileAllClick() { GuardHandler([&] { CompileAll(*this); }); }

// ---------------------------------------------------------------------------
// Window

void TMainForm::miCloseClick() { GuardHandler([&] { WindowClose(*this); }); }
void TMainForm::miCloseAllClick() { GuardHandler([&] { WindowCloseAll(*this); }); }

void TMainForm::miWindowListClick()
{
    if (m_editorPages->count() == 0)
        return;
    TWindowsForm form(this);
    QStringList captions;
    for (int i = 0; i < m_editorPages->count(); ++i)
        captions.append(m_editorPages->tabText(i));
    form.SetWindows(captions, m_editorPages->currentIndex());
    if (ExecDialog(form) != QDialog::Accepted)
        return;
    const int index = form.SelectedIndex();
    if (index < 0 || index >= m_editorPages->count())
        return;
    m_editorPages->setCurrentIndex(index);
    if (form.Action() == TWindowsForm::waActivate) {
        if (TChildForm *w = Window(index))
            w->Editor().setFocus();
    } else if (form.Action() == TWindowsForm::waClose) {
        GuardHandler([&] { WindowClose(*this); });
    }
}

// ---------------------------------------------------------------------------
// Help

void TMainForm::miHelpClick() { OpenHelpDocument(); }

void TMainForm::miAboutClick()
{
    TTimerSuspension guard(*this);
    TRoutineAboutForm form(this);
    ExecDialog(form);
}

// ---------------------------------------------------------------------------
// Toolbar and output lists

void TMainForm::sbReloadClick() { GuardHandler([&] { ReloadRoutine(*this); }); }

void TMainForm::cbLabelSelect()
{
    const QString text = cbLabel->currentText();
    if (TChildForm *w = ActiveWindow()) {
        if (w->GoToLabel(text))
            w->Editor().setFocus();
    }
}

QListWidget *TMainForm::PopupList() const
{
    auto *list = qobject_cast<QListWidget *>(pmOutput->property("list").value<QObject *>());
    return list ? list : lbCompile;
}

void TMainForm::miOutputCopyAllClick()
{
    QListWidget *list = PopupList();
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines.append(list->item(i)->text());
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TMainForm::miOutputCopyLineClick()
{
    if (QListWidgetItem *item = PopupList()->currentItem())
        QApplication::clipboard()->setText(item->text());
}

void TMainForm::miOutputGoToLineClick() { GuardHandler([&] { OutputGoToLine(*this); }); }

void TMainForm::miOutputClearClick()
{
    QListWidget *list = PopupList();
    list->clear();
    if (list == lbCompile)
        m_terminal.Clear();
}
