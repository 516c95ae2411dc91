/*
 * Main window of the global editor: a name box with reload and fetch-next buttons sits over a
 * splitter that holds a tree view of a global and a text box for the selected node's value, with
 * write and kill buttons. User commands go to m_tree, which works on m_session. It answers through
 * signals that expand or scroll the view and set the name and value texts. m_syncing marks changes
 * the window makes to the view itself, so the currentChanged and expanded signals they raise are
 * not passed back to the tree as user actions. Font, fetch settings and window bounds are read
 * once after the first show and written on close.
 */
#include "global-editor/form1.h"

#include "global-editor/aboutform.h"
#include "global-editor/dataoptionsform.h"
#include "global-editor/waitcursor.h"

#include "session/opensession.h"
#include "session/settings.h"
#include "session/ui/connectform.h"
#include "session/ui/messages.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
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

// Used as the window title and, through FormCreate, as the application name.
const QString kCaption = QStringLiteral("Oskel Global Editor");

// Shows a row's caption as a tool tip only when the row is too narrow for it.
class TCaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Room is the viewport width to the right of the item's left edge, with 8 pixels of margin.
    // For example, 120-pixel text in a row starting at 50 in a 200-pixel viewport needs 128 of
    // 150, so no tip is shown. Returning true marks the event handled, and hideText clears a tip
    // still showing from another row.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event && event->type() == QEvent::ToolTip) {
            const QString text = index.data(Qt::DisplayRole).toString();
            const int room = view->viewport()->width() - option.rect.left();
            if (QFontMetrics(option.font).horizontalAdvance(text) + 8 <= room) {
                QToolTip::hideText();
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

int FontStyleBits(const QFont &f)
{
    // The bits are bold 1, italic 2, underline 4 and strike-out 8, so bold italic is 3. FormShow
    // decodes the same bits from the FontStyle setting.
    return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}

} // namespace

// ---------------------------------------------------------------------------
// TNameBox

TNameBox::TNameBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    // The box is editable but NoInsert keeps typed text out of the list. With no completer, typing
    // is not auto-completed from the names.
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    setMaxVisibleItems(20);
}

void TNameBox::showPopup()
{
    // The signal goes out before the popup opens, so cbGlobalsDropDown refills the list that is
    // about to be shown.
    emit DropDown();
    QComboBox::showPopup();
}

void TNameBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is accepted here, so QComboBox never handles it. EnterPressed opens the typed
        // reference instead.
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

// Ignored wheel events go to the parent, so scrolling over the box never changes the name in it.
void TNameBox::wheelEvent(QWheelEvent *event) { event->ignore(); }

// ---------------------------------------------------------------------------
// TForm1

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), m_tree(m_session)
{
    setObjectName(QStringLiteral("Form1"));
    // The splitter sizes below are worked out from this 636-pixel height.
    resize(593, 636);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(50);
    auto *top = new QHBoxLayout(Panel1);
    top->setContentsMargins(8, 4, 8, 4);
    Label1 = new QLabel(tr("&Global Name:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbGlobals = new TNameBox(Panel1);
    cbGlobals->setObjectName(QStringLiteral("cbGlobals"));
    cbGlobals->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Label1->setBuddy(cbGlobals);
    sbReload = new QToolButton(Panel1);
    sbReload->setObjectName(QStringLiteral("sbReload"));
    sbReload->setToolTip(tr("Reload"));
    sbReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    sbReload->setAutoRaise(true);
    sbNext = new QToolButton(Panel1);
    sbNext->setObjectName(QStringLiteral("sbNext"));
    sbNext->setToolTip(tr("Fetch Next"));
    sbNext->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
    sbNext->setAutoRaise(true);
    top->addWidget(Label1);
    top->addWidget(cbGlobals, 1);
    top->addWidget(sbReload);
    top->addWidget(sbNext);
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Vertical, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);

    TreeView = new QTreeView(Splitter1);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    // The view shows the model owned by m_tree, which is why the destructor deletes the view
    // first.
    TreeView->setModel(&m_tree.Model());
    TreeView->setHeaderHidden(true);
    TreeView->setUniformRowHeights(true);
    TreeView->setRootIsDecorated(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView->setItemDelegate(new TCaptionDelegate(TreeView));
    // The filter records the tree's selected row at each mouse press, and TreeViewClick compares
    // against it.
    TreeView->viewport()->installEventFilter(this);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 4, 0);
    PageControl1 = new QTabWidget(Panel2);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *page = new QVBoxLayout(TabSheet1);
    page->setContentsMargins(0, 0, 0, 0);
    MemoString = new QPlainTextEdit(TabSheet1);
    MemoString->setObjectName(QStringLiteral("MemoString"));
    MemoString->setTabChangesFocus(false);
    MemoString->setLineWrapMode(QPlainTextEdit::NoWrap);
    page->addWidget(MemoString);
    PageControl1->addTab(TabSheet1, tr("As String"));
    auto *side = new QVBoxLayout;
    sbWrite = new QToolButton(Panel2);
    sbWrite->setObjectName(QStringLiteral("sbWrite"));
    sbWrite->setToolTip(tr("Write Data"));
    sbWrite->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    sbKill = new QToolButton(Panel2);
    sbKill->setObjectName(QStringLiteral("sbKill"));
    sbKill->setToolTip(tr("Kill Data"));
    sbKill->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    side->addSpacing(20);
    side->addWidget(sbWrite);
    side->addWidget(sbKill);
    side->addStretch(1);
    bottom->addWidget(PageControl1, 1);
    bottom->addLayout(side);

    Splitter1->addWidget(TreeView);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // 636 - 50 - 153 = 433 pixels for the tree: the window height less the fixed 50-pixel top
    // panel and the 153-pixel value panel.
    Splitter1->setSizes({636 - 50 - 153, 153});
    layout->addWidget(Splitter1, 1);
    setCentralWidget(central);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    // Timer2Timer stops the timer at its first timeout, so each start gives one run about 10 ms
    // later.
    Timer2->setInterval(10);

    // Menus.
    QMenu *file = menuBar()->addMenu(tr("&File"));
    miReconnect = file->addAction(tr("&Reconnect..."));
    miOptions = file->addAction(tr("&Options..."));
    miFont = file->addAction(tr("&Font..."));
    file->addSeparator();
    miExit = file->addAction(tr("Exit"));
    QMenu *data = menuBar()->addMenu(tr("&Data"));
    miReload = data->addAction(tr("&Reload"));
    miReload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    miNext = data->addAction(tr("Fetch &Next"));
    miNext->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    data->addSeparator();
    miWrite = data->addAction(tr("&Write Data"));
    miWrite->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    miKill = data->addAction(tr("&Kill Data"));
    miKill->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    miCacheToolsPDF = help->addAction(tr("Oskel Tools Help"));
    help->addSeparator();
    miAbout = help->addAction(tr("&About..."));

    // OpenHelp is a replaceable function, and miCacheToolsPDFClick calls it only when it is set.
    OpenHelp = [] { return OpenHelpDocument(); };

    // Wiring.
    connect(cbGlobals, &TNameBox::DropDown, this, &TForm1::cbGlobalsDropDown);
    connect(cbGlobals, &TNameBox::EnterPressed, this, &TForm1::cbGlobalsKeyDown);
    connect(cbGlobals, qOverload<int>(&QComboBox::activated), this, &TForm1::cbGlobalsSelect);
    connect(sbReload, &QToolButton::clicked, this, &TForm1::sbReloadClick);
    connect(sbNext, &QToolButton::clicked, this, &TForm1::sbNextClick);
    connect(sbWrite, &QToolButton::clicked, this, &TForm1::sbWriteClick);
    connect(sbKill, &QToolButton::clicked, this, &TForm1::sbKillClick);
    connect(miReload, &QAction::triggered, this, &TForm1::sbReloadClick);
    connect(miNext, &QAction::triggered, this, &TForm1::sbNextClick);
    connect(miWrite, &QAction::triggered, this, &TForm1::sbWriteClick);
    connect(miKill, &QAction::triggered, this, &TForm1::sbKillClick);
    connect(miReconnect, &QAction::triggered, this, &TForm1::miReconnectClick);
    connect(miOptions, &QAction::triggered, this, &TForm1::miOptionsClick);
    connect(miFont, &QAction::triggered, this, &TForm1::miFontClick);
    connect(miExit, &QAction::triggered, this, &TForm1::miExitClick);
    connect(miCacheToolsPDF, &QAction::triggered, this, &TForm1::miCacheToolsPDFClick);
    connect(miAbout, &QAction::triggered, this, &TForm1::miAboutClick);
    connect(TreeView, &QTreeView::clicked, this, &TForm1::TreeViewClick);
    connect(TreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &) { TreeViewChange(current); });
    connect(TreeView, &QTreeView::doubleClicked, this, &TForm1::TreeViewDblClick);
    connect(TreeView, &QTreeView::expanded, this, &TForm1::TreeViewExpanded);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);

    // The tree's requests to the view and to the two text boxes.
    TGlobalTreeModel &model = m_tree.Model();
    // The tree's own expand request runs under m_syncing, so TreeViewExpanded returns early and
    // does not ask the tree to fetch the level again. The earlier value is restored so nested
    // calls keep their flag.
    connect(&m_tree, &TGlobalTree::ExpandRow, this, [this, &model](TGlobalRow *row) {
        const bool was = m_syncing;
        m_syncing = true;
        TreeView->expand(model.IndexOf(row));
        m_syncing = was;
    });
    connect(&m_tree, &TGlobalTree::ScrollToRow, this,
            [this, &model](TGlobalRow *row) { TreeView->scrollTo(model.IndexOf(row)); });
    connect(&m_tree, &TGlobalTree::NameTextChanged, this, [this](const QString &t) { cbGlobals->setEditText(t); });
    connect(&m_tree, &TGlobalTree::MemoTextChanged, this, [this](const QString &t) { MemoString->setPlainText(t); });

    // FormCreate runs last because it touches the Help menu action created above.
    FormCreate();
}

TForm1::~TForm1()
{
    // The view goes before the model it shows.
    delete TreeView;
    // Nulled because SyncSelection and eventFilter test TreeView, so later calls during teardown
    // do nothing.
    TreeView = nullptr;
}

void TForm1::FormCreate()
{
    setWindowTitle(kCaption);
    miCacheToolsPDF->setText(tr("Oskel Tools Help"));
    miCacheToolsPDF->setVisible(true);
    miCacheToolsPDF->setEnabled(true);
    QApplication::setApplicationName(windowTitle());
    QApplication::setApplicationDisplayName(windowTitle());
}

// --- Start, connection -------------------------------------------------------

bool TForm1::ChooseConnection(TConnection &profile)
{
    TConnectForm chooser(this);
    if (ExecDialog(chooser) != QDialog::Accepted)
        return false;
    return chooser.GetSelectedConnection(profile);
}

bool TForm1::OpenFromProfile(const TConnection &profile)
{
    // Sets the encoding, namespace, address and port (5000 for a port text
    // that is no number), opens, sets the pass-through switch from $zchset
    // and runs the login.
    bool open = false;
    {
        TWaitCursor wait;
        // The wait cursor lasts only for the open, so it is gone before any error box appears.
        open = OpenSession(m_session, profile);
    }
    // The session's state is checked apart from OpenSession's result. An inactive session shows
    // the error, while an active one whose open returned false gives false with no message.
    if (!m_session.Active()) {
        ShowError(QStringLiteral("Failed to connect to server \"") + QString::fromUtf8(m_session.ServerAddress())
                  + QStringLiteral("\".\nCheck server address and port are correct and server is running."));
        return false;
    }
    return open;
}

bool TForm1::StartSession()
{
    TConnection profile;
    if (!ChooseConnection(profile))
        return false;
    return OpenFromProfile(profile);
}

void TForm1::miReconnectClick()
{
    TConnection profile;
    if (!ChooseConnection(profile))
        return;
    // The old session is closed under GuardHandler before the new profile is opened. If that open
    // fails, the program ends.
    GuardHandler([&] { m_session.SetActive(false); });
    if (!OpenFromProfile(profile))
        Terminate();
}

void TForm1::Terminate()
{
    // close() raises closeEvent, which saves the settings before exit(0) ends the event loop.
    m_terminated = true;
    close();
    QCoreApplication::exit(0);
}

// --- Show, settings, close -------------------------------------------------------

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // m_shown limits FormShow to the first show, so restoring a minimized window does not reapply
    // the font or bounds.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    const QFont base = font();
    QFont f = base;
    // Every default comes from the current font, so a missing setting leaves that part unchanged.
    const int style = ReadIntSetting(QStringLiteral("FontStyle"), FontStyleBits(base));
    ReadIntSetting(QStringLiteral("FontCharSet"), 1);  // kept for the routine editor; Qt fonts have none
    f.setFamily(ReadSetting(QStringLiteral("FontName"), base.family()));
    const int size = ReadIntSetting(QStringLiteral("FontSize"), base.pointSize());
    // A size of 0 or less is ignored. QFont::pointSize gives -1 for a pixel-sized font, and
    // miFontClick may store that.
    if (size > 0)
        f.setPointSize(size);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    f.setStrikeOut(style & 8);
    MemoString->setFont(f);
    TreeView->setFont(f);
    // Starting the timer defers reading the window bounds until after the show has finished.
    Timer2->start();
    PageControl1->setCurrentWidget(TabSheet1);
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    m_tree.FetchTimes = ReadIntSetting(QStringLiteral("FetchTimes"), m_tree.FetchTimes);
    m_tree.MaxLen = ReadIntSetting(QStringLiteral("MaxLen"), m_tree.MaxLen);
    // The state codes are 0 normal, 1 minimized and 2 maximized, the same ones FormClose writes.
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    const int newState = ReadIntSetting(QStringLiteral("WindowState"), state);
    // While maximized or minimized, geometry() is not the normal one, so the normal geometry is
    // used.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const QPoint framePos = pos();
    const int left = ReadIntSetting(QStringLiteral("Left"), framePos.x());
    const int topPos = ReadIntSetting(QStringLiteral("Top"), framePos.y());
    const int width = ReadIntSetting(QStringLiteral("Width"), normal.width());
    const int height = ReadIntSetting(QStringLiteral("Height"), normal.height());
    // The bounds are those of the normal window; the state applies over them.
    if (newState == 0 && state != 0)
        showNormal();
    // Left and Top are compared with the frame position pos(), while Width and Height come from
    // the client geometry.
    if (left != framePos.x() || topPos != framePos.y())
        move(left, topPos);
    if (width != normal.width() || height != normal.height())
        resize(width, height);
    // The stored state goes on last, so maximizing or minimizing applies over the bounds just
    // restored.
    if (newState == 2 && state != 2)
        showMaximized();
    else if (newState == 1 && state != 1)
        showMinimized();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormClose()
{
    WriteIntSetting(QStringLiteral("FetchTimes"), m_tree.FetchTimes);
    WriteIntSetting(QStringLiteral("MaxLen"), m_tree.MaxLen);
    WriteIntSetting(QStringLiteral("WindowState"), isMaximized() ? 2 : isMinimized() ? 1 : 0);
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // A normal window stores its frame position, but a maximized or minimized one stores the
    // normal geometry's origin, which excludes the frame.
    WriteIntSetting(QStringLiteral("Left"), isMaximized() || isMinimized() ? normal.x() : pos().x());
    WriteIntSetting(QStringLiteral("Top"), isMaximized() || isMinimized() ? normal.y() : pos().y());
    WriteIntSetting(QStringLiteral("Width"), normal.width());
    WriteIntSetting(QStringLiteral("Height"), normal.height());
    // An error while closing the session is swallowed so that the close goes on.
    try {
        m_session.SetActive(false);
    } catch (...) {
    }
}

void TForm1::miExitClick() { close(); }

void TForm1::miOptionsClick()
{
    int fetchTimes = m_tree.FetchTimes;
    int maxLen = m_tree.MaxLen;
    // The tree values change only on OK. EditDataOptions does no range check, so any integer typed
    // is stored.
    if (EditDataOptions(fetchTimes, maxLen, this)) {
        m_tree.FetchTimes = fetchTimes;
        m_tree.MaxLen = maxLen;
    }
}

void TForm1::miFontClick()
{
    QFontDialog dialog(MemoString->font(), this);
    dialog.setWindowTitle(tr("Select Font"));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QFont f = dialog.currentFont();
    MemoString->setFont(f);
    TreeView->setFont(f);
    WriteSetting(QStringLiteral("FontName"), f.family());
    WriteIntSetting(QStringLiteral("FontStyle"), FontStyleBits(f));
    WriteIntSetting(QStringLiteral("FontSize"), f.pointSize());
    // FontCharSet is rewritten with its stored value, or 1 when none is stored.
    WriteIntSetting(QStringLiteral("FontCharSet"), ReadIntSetting(QStringLiteral("FontCharSet"), 1));
}

void TForm1::miCacheToolsPDFClick()
{
    if (OpenHelp)
        OpenHelp();
}

void TForm1::miAboutClick()
{
    TGlobalAboutForm about(this);
    ExecDialog(about);
}

// --- Tree commands ------------------------------------------------------------------

void TForm1::Run(const std::function<void()> &command)
{
    // The command runs with m_syncing set, so row and expansion changes it causes do not re-enter
    // TreeViewChange or TreeViewExpanded. Only the outermost Run, where was is false, then moves
    // the view's current index to the tree's selection.
    const bool was = m_syncing;
    m_syncing = true;
    GuardHandler(command);
    m_syncing = was;
    if (!was)
        SyncSelection();
}

void TForm1::SyncSelection()
{
    // TreeView is null after the destructor.
    if (!TreeView)
        return;
    const bool was = m_syncing;
    m_syncing = true;
    const QModelIndex index = m_tree.Model().IndexOf(m_tree.Selected());
    // An invalid index clears the view's selection.
    if (index.isValid())
        TreeView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        TreeView->selectionModel()->clear();
    m_syncing = was;
}

TGlobalRow *TForm1::TopVisibleRow() const
{
    // The point (2, 2) falls in the first row showing at the top of the viewport.
    return TGlobalTreeModel::RowOf(TreeView->indexAt(QPoint(2, 2)));
}

void TForm1::cbGlobalsDropDown()
{
    QStringList names;
    m_tree.ListGlobalNames(names);
    const QString text = cbGlobals->currentText();
    // The blocker stops clear and addItems from emitting activated or text signals. clear wipes
    // the typed text, so it is restored afterwards. indexOf gives -1 for a name not in the list,
    // which leaves no item current.
    const QSignalBlocker block(cbGlobals);
    cbGlobals->clear();
    cbGlobals->addItems(names);
    cbGlobals->setCurrentIndex(int(names.indexOf(text)));
    cbGlobals->setEditText(text);
}

void TForm1::cbGlobalsKeyDown()
{
    const QString text = cbGlobals->currentText();
    // The lambda captures by reference, which holds because Run calls it before returning.
    Run([&] { m_tree.OpenReference(text); });
}

void TForm1::cbGlobalsSelect(int index)
{
    // An index of -1 is ignored, and the current text is opened.
    if (index >= 0)
        cbGlobals->setEditText(cbGlobals->itemText(index));
    cbGlobalsKeyDown();
}

// Reload opens the reference in the name box again, just as Enter does.
void TForm1::sbReloadClick() { cbGlobalsKeyDown(); }

void TForm1::sbNextClick()
{
    // The top row is taken before the command runs, so fetching goes on from the row the user
    // sees.
    TGlobalRow *top = TopVisibleRow();
    Run([&] { m_tree.FetchNext(top); });
}

void TForm1::sbWriteClick()
{
    // The name and value are read before the command, because the tree's signals may replace both
    // texts.
    const QString name = cbGlobals->currentText();
    const QString value = MemoString->toPlainText();
    Run([&] { m_tree.WriteData(name, value); });
}

void TForm1::sbKillClick()
{
    const QString name = cbGlobals->currentText();
    Run([&] { m_tree.KillData(name); });
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // This is recorded at the press, before the press moves the current index.
    if (TreeView && watched == TreeView->viewport() && event->type() == QEvent::MouseButtonPress)
        m_currentAtPress = m_tree.Selected();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::TreeViewChange(const QModelIndex &current)
{
    // Changes made by Run, SyncSelection or the tree's expand requests are ignored here.
    if (m_syncing)
        return;
    TGlobalRow *row = TGlobalTreeModel::RowOf(current);
    m_tree.SetSelected(row);
    Run([&] { m_tree.ShowRow(); });
}

void TForm1::TreeViewClick(const QModelIndex &index)
{
    // A click that changed the selection has shown the row already.
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // Clicking the row that was already selected raises no currentChanged, so it is shown here.
    // Clicking another row finds the old row in m_currentAtPress and returns, because
    // TreeViewChange has handled it.
    if (!row || row != m_currentAtPress)
        return;
    m_tree.SetSelected(row);
    Run([&] { m_tree.ShowRow(); });
}

void TForm1::TreeViewDblClick(const QModelIndex &index)
{
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // Only placeholder rows react to a double-click, and they continue their level.
    if (row && row->IsPlaceholder())
        Run([&] { m_tree.ContinueLevel(row); });
}

void TForm1::TreeViewExpanded(const QModelIndex &index)
{
    if (m_syncing)
        return;
    TGlobalRow *row = TGlobalTreeModel::RowOf(index);
    // A row whose children are already loaded expands without a fetch.
    if (!row || row->ChildCount() > 0)
        return;
    Run([&] { m_tree.Expanding(row); });
    // A level that turned out empty keeps its expand button, closed, and
    // fetches again at the next expansion.
    if (row->ChildCount() == 0) {
        const bool was = m_syncing;
        m_syncing = true;
        // The collapse runs under m_syncing, so the next user expansion reaches this method again
        // and fetches once more.
        TreeView->collapse(index);
        m_syncing = was;
    }
}
