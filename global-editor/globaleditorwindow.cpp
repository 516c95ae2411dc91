/*
 * Builds the main window: the name box, a tree view over the tree's model, and a value page with
 * write and kill buttons, plus the menus, whose actions the buttons trigger. User events reach
 * handlers that pass tree commands to Run, which sets m_syncing while the command runs. For the
 * outermost call, Run then copies the tree's selected row into the view's selection with signals
 * blocked. ShowCurrentInView, queued by a zero-delay timer and shared with the tree's scroll
 * requests, later re-emits the blocked signals and scrolls. m_syncing makes the view handlers
 * ignore changes the code itself causes. The locks and jobs windows are made on first use.
 */
#include "global-editor/globaleditorwindow.h"

#include "global-editor/aboutform.h"
#include "global-editor/dataoptionsform.h"
#include "jobs/ui/jobswindow.h"
#include "jobs/ui/lockswindow.h"
#include "session/ui/programoptions.h"
#include "session/ui/waitscope.h"

#include "session/opensession.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/messages.h"
#include "session/ui/named.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Also becomes the application name and display name in the constructor.
const QString kCaption = QStringLiteral("Oskel Global Editor");

// Shows a row's caption as a tool tip only when the row is too narrow for it.
class TCaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event && event->type() == QEvent::ToolTip) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const int room = view->viewport()->width() - option.rect.left();
            // The room runs from the row's left edge to the viewport's right edge, with 8 pixels
            // of margin. For example, a 300-wide viewport with a row at x = 40 gives 260 of room;
            // text 250 wide needs 258, so any tip is hidden and the event is consumed.
            if (QFontMetrics(option.font).horizontalAdvance(text) + 8 <= room) {
                QToolTip::hideText();
                return true;
            }
        }
        // Text wider than the room, and any other help event, goes to the base delegate.
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// TNameBox

TNameBox::TNameBox(QWidget *parent) : QComboBox(parent)
{
    // With NoInsert, Enter never adds typed text to the list; with no completer, typing is not
    // autocompleted.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(20);
}

void TNameBox::showPopup()
{
    // Emitted before the list opens, so FillNameList refills the items the popup then shows.
    emit DropDown();
    QComboBox::showPopup();
}

void TNameBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted and not passed to QComboBox, so the base class neither inserts nor activates
        // anything. Reload is the only effect.
        event->accept();
        emit EnterPressed();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Alt+Down still opens the list; plain arrows do not walk it.
        if (event->modifiers() & Qt::AltModifier)
            break;
        event->accept();
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void TNameBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    // Entering the box leaves its text unselected.
    if (lineEdit())
        lineEdit()->deselect();
}

// An ignored wheel event goes on to the parent, so scrolling over the box never changes its item.
void TNameBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

// ---------------------------------------------------------------------------
// TGlobalEditorWindow

TGlobalEditorWindow::TGlobalEditorWindow(QWidget *parent) : QMainWindow(parent), m_tree(m_session)
{
    setObjectName(QStringLiteral("GlobalEditorWindow"));
    resize(593, 636);
    // Order matters: the actions connect the buttons made here, and ConnectControls needs the
    // selection model that setModel creates.
    CreateControls();
    CreateActions();
    ConnectControls();
    OpenHelp = [] { return OpenHelpDocument(); };

    setWindowTitle(kCaption);
    QApplication::setApplicationName(windowTitle());
    QApplication::setApplicationDisplayName(windowTitle());
}

TGlobalEditorWindow::~TGlobalEditorWindow()
{
    // The view goes before the model it shows.
    delete TreeView;
    // Nulled so the checks in SyncSelection, ShowCurrentInView and eventFilter see no view for the
    // rest of destruction.
    TreeView = nullptr;
}

namespace {

QToolButton *ToolButton(QWidget *parent, const char *objectName, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *button = Named(new QToolButton(parent), objectName, hint);
    button->setToolTip(hint);
    button->setIcon(parent->style()->standardIcon(icon));
    return button;
}

} // namespace

void TGlobalEditorWindow::CreateControls()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlName = Named(new QWidget(central), "pnlName", tr("Global name"));
    // The 50 here and the 153 below split the starting height of 636. The tree gets 636 - 50 - 153
    // = 433.
    pnlName->setFixedHeight(50);
    auto *top = new QHBoxLayout(pnlName);
    top->setContentsMargins(8, 4, 8, 4);
    lblGlobalName = Named(new QLabel(tr("&Global Name:"), pnlName), "lblGlobalName", tr("Global Name:"));
    cbGlobals = Named(new TNameBox(pnlName), "cbGlobals", tr("Global Name:"));
    cbGlobals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cbGlobals->lineEdit()->setAccessibleName(cbGlobals->accessibleName());
    cbGlobals->view()->setAccessibleName(tr("Global names"));
    // The label's & mnemonic moves focus to the name box.
    lblGlobalName->setBuddy(cbGlobals);
    sbReload = ToolButton(pnlName, "sbReload", tr("Reload"), QStyle::SP_BrowserReload);
    sbReload->setAutoRaise(true);
    sbNext = ToolButton(pnlName, "sbNext", tr("Fetch Next"), QStyle::SP_MediaSkipForward);
    sbNext->setAutoRaise(true);
    top->addWidget(lblGlobalName);
    top->addWidget(cbGlobals, 1);
    top->addWidget(sbReload);
    top->addWidget(sbNext);
    layout->addWidget(pnlName);

    splTreeValue = Named(new QSplitter(Qt::Vertical, central), "splTreeValue", tr("Tree and value"));
    splTreeValue->setHandleWidth(5);
    // Neither pane can be dragged down to nothing.
    splTreeValue->setChildrenCollapsible(false);

    TreeView = Named(new QTreeView(splTreeValue), "TreeView", tr("Global tree"));
    // The model belongs to m_tree, not to the view; this is why the destructor deletes the view
    // first.
    TreeView->setModel(&m_tree.Model());
    TreeView->setHeaderHidden(true);
    TreeView->setUniformRowHeights(true);
    TreeView->setRootIsDecorated(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setItemDelegate(new TCaptionDelegate(TreeView));
    // Lets eventFilter see mouse presses on the rows before the view acts on them.
    TreeView->viewport()->installEventFilter(this);

    pnlValue = Named(new QWidget(splTreeValue), "pnlValue", tr("Value"));
    auto *bottom = new QHBoxLayout(pnlValue);
    bottom->setContentsMargins(0, 0, 4, 0);
    pcValue = Named(new QTabWidget(pnlValue), "pcValue", tr("Value"));
    tsAsString = Named(new QWidget, "tsAsString", tr("As String"));
    auto *page = new QVBoxLayout(tsAsString);
    page->setContentsMargins(0, 0, 0, 0);
    MemoString = Named(new QPlainTextEdit(tsAsString), "MemoString", tr("As String"));
    // Tab is typed into the value rather than moving focus.
    MemoString->setTabChangesFocus(false);
    MemoString->setLineWrapMode(QPlainTextEdit::NoWrap);
    page->addWidget(MemoString);
    pcValue->addTab(tsAsString, tr("As String"));
    auto *side = new QVBoxLayout;
    sbWrite = ToolButton(pnlValue, "sbWrite", tr("Write Data"), QStyle::SP_DialogSaveButton);
    sbKill = ToolButton(pnlValue, "sbKill", tr("Kill Data"), QStyle::SP_TrashIcon);
    side->addSpacing(20);
    side->addWidget(sbWrite);
    side->addWidget(sbKill);
    side->addStretch(1);
    bottom->addWidget(pcValue, 1);
    bottom->addLayout(side);

    splTreeValue->addWidget(TreeView);
    splTreeValue->addWidget(pnlValue);
    // When the window resizes, only the tree pane grows or shrinks.
    splTreeValue->setStretchFactor(0, 1);
    splTreeValue->setStretchFactor(1, 0);
    splTreeValue->setSizes({636 - 50 - 153, 153});
    layout->addWidget(splTreeValue, 1);
    setCentralWidget(central);
}

void TGlobalEditorWindow::CreateActions()
{
    QMenu *file = menuBar()->addMenu(tr("&File"));
    miReconnect = file->addAction(tr("&Reconnect..."), this, &TGlobalEditorWindow::Reconnect);
    miOptions = file->addAction(tr("&Options..."), this, &TGlobalEditorWindow::ShowDataOptions);
    miFont = file->addAction(tr("&Font..."), this, &TGlobalEditorWindow::ChooseFont);
    file->addSeparator();
    // Exit goes through close(), so closeEvent still stores the settings.
    miExit = file->addAction(tr("Exit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu *data = menuBar()->addMenu(tr("&Data"));
    miReload = data->addAction(tr("&Reload"), QKeySequence(Qt::CTRL | Qt::Key_R), this, &TGlobalEditorWindow::Reload);
    miNext = data->addAction(tr("Fetch &Next"), QKeySequence(Qt::CTRL | Qt::Key_N), this, &TGlobalEditorWindow::FetchNext);
    data->addSeparator();
    miWrite = data->addAction(tr("&Write Data"), QKeySequence(Qt::CTRL | Qt::Key_W), this, &TGlobalEditorWindow::WriteData);
    miKill = data->addAction(tr("&Kill Data"), QKeySequence(Qt::CTRL | Qt::Key_K), this, &TGlobalEditorWindow::KillData);

    QMenu *server = menuBar()->addMenu(tr("&Server"));
    // Each window is made on first use and then reused, raised above the others.
    miLocks = server->addAction(tr("&Locks"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this, [this] {
        LocksWindow()->show();
        LocksWindow()->raise();
    });
    miJobs = server->addAction(tr("&Jobs"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J), this, [this] {
        JobsWindow()->show();
        JobsWindow()->raise();
    });

    QMenu *help = menuBar()->addMenu(tr("&Help"));
    miHelp = help->addAction(tr("Oskel Tools Help"), QKeySequence(Qt::Key_F1), this, &TGlobalEditorWindow::ShowHelp);
    help->addSeparator();
    miAbout = help->addAction(tr("&About..."), this, &TGlobalEditorWindow::ShowAbout);

    // The buttons are the Data menu's commands.
    connect(sbReload, &QToolButton::clicked, miReload, &QAction::trigger);
    connect(sbNext, &QToolButton::clicked, miNext, &QAction::trigger);
    connect(sbWrite, &QToolButton::clicked, miWrite, &QAction::trigger);
    connect(sbKill, &QToolButton::clicked, miKill, &QAction::trigger);
}

TLocksWindow *TGlobalEditorWindow::LocksWindow()
{
    // Made with the shared session and parented to this window, so it is destroyed with it.
    if (!m_locksWindow)
        m_locksWindow = new TLocksWindow(m_session, this);
    return m_locksWindow;
}

TJobsWindow *TGlobalEditorWindow::JobsWindow()
{
    if (!m_jobsWindow)
        m_jobsWindow = new TJobsWindow(m_session, this);
    return m_jobsWindow;
}

void TGlobalEditorWindow::ConnectControls()
{
    connect(cbGlobals, &TNameBox::DropDown, this, &TGlobalEditorWindow::FillNameList);
    connect(cbGlobals, &TNameBox::EnterPressed, this, &TGlobalEditorWindow::Reload);
    // activated comes only from a user's pick, so the signal-blocked refill in FillNameList opens
    // nothing.
    connect(cbGlobals, qOverload<int>(&QComboBox::activated), this, &TGlobalEditorWindow::OpenListedName);
    connect(TreeView, &QTreeView::clicked, this, &TGlobalEditorWindow::RowClicked);
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { CurrentRowChanged(current); });
    connect(TreeView, &QTreeView::doubleClicked, this, &TGlobalEditorWindow::RowDoubleClicked);
    connect(TreeView, &QTreeView::expanded, this, &TGlobalEditorWindow::RowExpanded);

    // The tree's requests to the view and to the two text boxes.
    TGlobalTreeModel &model = m_tree.Model();
    connect(&m_tree, &TGlobalTree::ExpandRow, this, [this, &model](TGlobalRow *row) {
        // The previous value is restored, so an expansion inside a Run leaves m_syncing set for
        // the rest of that Run.
        const bool was = m_syncing;
        m_syncing = true;
        TreeView->expand(model.IndexOf(row));
        m_syncing = was;
    });
    // The scroll waits for the event loop (see SyncSelection).
    connect(&m_tree, &TGlobalTree::ScrollToRow, this, [this, &model](TGlobalRow *row) {
        // The last request wins. Three requests before the loop runs scroll only to the third row.
        m_scrollTo = model.IndexOf(row);
        // Shares m_viewPending with SyncSelection, so one queued ShowCurrentInView serves both.
        if (!m_viewPending) {
            m_viewPending = true;
            m_viewPrevious = TreeView->currentIndex();
            QTimer::singleShot(0, this, &TGlobalEditorWindow::ShowCurrentInView);
        }
    });
    connect(&m_tree, &TGlobalTree::NameTextChanged, this, [this](const QString &t) { cbGlobals->setEditText(t); });
    connect(&m_tree, &TGlobalTree::MemoTextChanged, this, [this](const QString &t) { MemoString->setPlainText(t); });
}

// --- Show, settings, close -------------------------------------------------------

void TGlobalEditorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Only the first show applies the font, the value tab and the stored geometry.
    if (!m_shown) {
        m_shown = true;
        ApplyStoredFont();
        pcValue->setCurrentWidget(tsAsString);
        // The stored geometry applies once the window is on the screen.
        QTimer::singleShot(0, this, &TGlobalEditorWindow::LoadStoredSettings);
    }
}

void TGlobalEditorWindow::closeEvent(QCloseEvent *event)
{
    StoreSettings();
    // Errors while disconnecting are swallowed, so the window still closes.
    try {
        m_session.SetActive(false);
    } catch (...) {
    }
    QMainWindow::closeEvent(event);
}

// --- Tree commands ------------------------------------------------------------------

void TGlobalEditorWindow::Run(const std::function<void()> &command)
{
    // While the session is busy, the command is dropped and the selection is not synced.
    if (m_session.Busy())
        return;
    const bool was = m_syncing;
    m_syncing = true;
    GuardHandler(command);
    m_syncing = was;
    // Only the outermost Run syncs; a nested one leaves it to its caller.
    if (!was)
        SyncSelection();
}

void TGlobalEditorWindow::SyncSelection()
{
    if (!TreeView)
        return;
    // The selection model takes the current row at once; the view hears of
    // it when the event loop runs. Placing a row makes the view lay out all
    // its rows again after rows were added: a level continued batch after
    // batch (Fetch Next held down, or called in a row) is laid out once, not
    // after every batch.
    QItemSelectionModel *selection = TreeView->selectionModel();
    if (!m_viewPending) {
        m_viewPending = true;
        // The current index is remembered before it changes, so ShowCurrentInView can report the
        // move from old to new.
        m_viewPrevious = selection->currentIndex();
        QTimer::singleShot(0, this, &TGlobalEditorWindow::ShowCurrentInView);
    }
    const QModelIndex index = m_tree.Model().IndexOf(m_tree.Selected());
    // Blocked so that CurrentRowChanged does not hear the change and re-run ShowRow.
    const QSignalBlocker block(selection);
    if (index.isValid())
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        selection->clear();
}

void TGlobalEditorWindow::ShowCurrentInView()
{
    m_viewPending = false;
    if (!TreeView)
        return;
    QItemSelectionModel *selection = TreeView->selectionModel();
    const bool was = m_syncing;
    m_syncing = true;
    const QModelIndex current = selection->currentIndex();
    if (current != m_viewPrevious)
        emit selection->currentChanged(current, m_viewPrevious);
    // Re-emits the signals the blocker held back, so the view updates its current row. m_syncing
    // makes CurrentRowChanged ignore them.
    emit selection->selectionChanged(selection->selection(), QItemSelection());
    m_syncing = was;
    TreeView->viewport()->update();
    if (m_scrollTo.isValid())
        TreeView->scrollTo(m_scrollTo);
    // Cleared so the next batch of requests starts fresh.
    m_scrollTo = QPersistentModelIndex();
    m_viewPrevious = QPersistentModelIndex();
}

TGlobalRow *TGlobalEditorWindow::TopVisibleRow() const
{
    // The row under a point just inside the viewport's top-left corner.
    return TGlobalTreeModel::RowOf(TreeView->indexAt(QPoint(2, 2)));
}

bool TGlobalEditorWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (TreeView && watched == TreeView->viewport() && event->type() == QEvent::MouseButtonPress)
        m_currentAtPress = m_tree.Selected();
    // The event always goes on to the view.
    return QMainWindow::eventFilter(watched, event);
}

void TGlobalEditorWindow::CurrentRowChanged(const QModelIndex &current)
{
    // Ignores changes that syncing, expanding or collapsing make.
    if (m_syncing)
        return;
    TGlobalRow *row = TGlobalTreeModel::RowOf(current);
    // Set before Run, so ShowRow works on the newly chosen row.
    m_tree.SetSelected(row);
    Run([&] { m_tree.ShowRow(); });
}

void TGlobalEditorWindow::RowClicked(const QModelIndex &index)
{
    // A click that changed the selection has shown the row already.
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // Only a click on the row already selected at the press runs ShowRow again.
    if (!row || row != m_currentAtPress)
        return;
    m_tree.SetSelected(row);
    Run([&] { m_tree.ShowRow(); });
}

void TGlobalEditorWindow::RowDoubleClicked(const QModelIndex &index)
{
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // A double-click does something only on a placeholder row, by continuing its level.
    if (row && row->IsPlaceholder())
        Run([&] { m_tree.ContinueLevel(row); });
}

void TGlobalEditorWindow::RowExpanded(const QModelIndex &index)
{
    if (m_syncing)
        return;
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // A row whose children are already read expands without going to the server.
    if (!row || row->ChildCount() > 0)
        return;
    Run([&] { m_tree.Expanding(row); });
    // A level that turned out empty (or was not read: the session was busy)
    // keeps its expand button, closed, and fetches again at the next expansion.
    if (row->ChildCount() == 0) {
        const bool was = m_syncing;
        m_syncing = true;
        // Collapsed under m_syncing, like the expansions in ConnectControls.
        TreeView->collapse(index);
        m_syncing = was;
    }
}
