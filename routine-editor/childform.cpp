/*
 * Shows one routine in an editor page: a QScintilla editor with the GT.M highlighter, a gutter of
 * breakpoint, current-line, bookmark and change markers, a popup menu, extra keys and an item in
 * the Window menu. The form attaches itself as the buffer of a TRoutineDocument, exchanging text
 * through Lines and SetLines, and keeps the document's modified state in step with the editor's
 * save point through the forced-modified flag. Edits add change markers that turn into saved
 * markers when the document is saved. Breakpoint marks are rebuilt from the host's debugger after
 * every text change, reload and current-line move.
 */
#include "routine-editor/childform.h"

#include "highlighter/gtmlexer.h"
#include "highlighter/colourscheme.h"
#include "marks/oskeldebugger.h"
#include "routine-core/labels.h"
#include "routine-editor/editorsettings.h"
#include "routine-editor/routinecommands.h"
#include "routine-editor/routinedocument.h"
#include "routine-editor/routinedocumentmanager.h"
#include "routine-editor/routinetextedit.h"
#include "routine-editor/routinehost.h"
#include "session/oskconnect.h"
#include "session/ui/messages.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Gutter widths in pixels for the marks, line-number and change margins; ShowContextMenu adds the
// three widths to tell a gutter click from a click in the text.
constexpr int kMarksMarginWidth = 15;
constexpr int kNumbersMarginWidth = 25;
constexpr int kChangesMarginWidth = 4;

// The Window menu's group that makes the window items radio items.
QActionGroup *WindowItemGroup(QMenu *menu)
{
    // Looked up by object name, so the items of all pages join one exclusive group and only one is
    // checked; the first page creates it with the menu as parent.
    auto *group = menu->findChild<QActionGroup *>(QStringLiteral("oskWindowItems"));
    if (!group) {
        group = new QActionGroup(menu);
        group->setObjectName(QStringLiteral("oskWindowItems"));
        group->setExclusive(true);
    }
    return group;
}

}  // namespace

TChildForm::TChildForm(TRoutineHost &host, TRoutineDocument &document, QWidget *parent)
    : QWidget(parent), m_host(host), m_document(&document)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    BuildEditor();
    layout->addWidget(m_editor);
    // The document's text moves into the editor; its modified state stays.
    const bool modified = document.IsModified();
    // Attaching the buffer fills the editor, which may change the modified flag, so the flag read
    // before is put back on the next line.
    m_document->AttachBuffer(this);
    // SetModified sets the forced flag to the earlier state: a document modified before attaching
    // stays modified although the editor sits at its save point, and an unmodified one ends at the
    // save point.
    SetModified(modified);
    BuildPopup();
    BuildKeys();

    if (QMenu *menu = m_host.WindowMenu()) {
        // UpdateCaptions gives the item the page title once it differs from this text.
        WindowItem = new QAction(QStringLiteral("Inserted"), this);
        WindowItem->setCheckable(true);
        WindowItemGroup(menu)->addAction(WindowItem);
        // Inserted before the host's window list action, so page items stand above it in the
        // Window menu.
        menu->insertAction(m_host.WindowListAction(), WindowItem);
        // Choosing the item checks it in the radio group, brings this page forward when the host's
        // tab widget still holds it, and puts the caret focus in the editor.
        connect(WindowItem, &QAction::triggered, this, [this] {
            WindowItem->setChecked(true);
            QTabWidget &pages = m_host.EditorPages();
            const int index = pages.indexOf(this);
            if (index >= 0)
                pages.setCurrentIndex(index);
            m_editor->setFocus();
        });
    }

    connect(m_document, &TRoutineDocument::renamed, this, &TChildForm::UpdateCaptions);
    connect(m_document, &TRoutineDocument::modifiedChanged, this, [this](bool modified) {
        // Saved, reloaded or declined: the editor's save point follows. A
        // document modified without an edit (a new routine) stays so until
        // it is saved or declined.
        if (!modified) {
            m_forcedModified = false;
            m_editor->setModified(false);
        } else if (!m_editor->isModified()) {
            // The editor reports no modification while at its save point; the forced flag is
            // combined into every modificationChanged report, so the document stays modified until
            // saved or declined.
            m_forcedModified = true;
        }
        UpdateCaptions();
    });
    connect(m_document, &TRoutineDocument::saved, this, &TChildForm::MarkLinesSaved);
    // A text read again may hold other labels and lines: marks are rebuilt
    // and the highlighter restyles.
    connect(m_document, &TRoutineDocument::reloaded, this, &TChildForm::RefreshWindow);
}

TChildForm::~TChildForm()
{
    // Deleting the action takes it out of the Window menu and its radio group before the page goes
    // away.
    delete WindowItem;
    WindowItem = nullptr;
    if (m_document) {
        // The buffer is detached before the document leaves the host's document list.
        m_document->AttachBuffer(nullptr);
        m_host.Documents().Remove(*m_document);
    }
}

void TChildForm::BuildEditor()
{
    m_editor = new TRoutineTextEdit(this);
    m_editor->setAccessibleName(tr("Routine text"));
    m_editor->setFrameShape(QFrame::NoFrame);
    // Lines are joined with LF only; Lines splits on LF, so this mode keeps typed line ends in the
    // same form.
    m_editor->setEolMode(QsciScintilla::EolUnix);
    // SetLines passes UTF-8 bytes straight to SCI_SETTEXT, and positions in clearLine and markLine
    // are UTF-8 byte counts, so the editor must be in UTF-8 mode.
    m_editor->setUtf8(true);

    // The window's own highlighter, coloured like the main window's.
    m_lexer = new TGTMLexer(m_editor);
    QFont font = EditorFont(m_host.EditorSettings().FontName, m_host.EditorSettings().FontSize);
    font.setStyleStrategy(QFont::NoAntialias);
    m_lexer->SetEditorFont(font);
    m_editor->setLexer(m_lexer);
    m_editor->setFont(font);
    m_editor->setTabWidth(2);

    // Gutter: marks, line numbers, change markers (no folding, no right gutter).
    m_editor->setMarginType(emMarks, QsciScintilla::SymbolMargin);
    m_editor->setMarginWidth(emMarks, kMarksMarginWidth);
    // Ten consecutive bits from mkBookmark0 cover the ten bookmarks defined below; the
    // line-background markers are left out of every margin mask and show only as line colours.
    m_editor->setMarginMarkerMask(emMarks, (1 << mkBreakpoint) | (1 << mkCurrentLine) | (0x3FF << mkBookmark0));
    m_editor->setMarginSensitivity(emMarks, true);

    m_editor->setMarginType(emLineNumbers, QsciScintilla::NumberMargin);
    m_editor->setMarginLineNumbers(emLineNumbers, true);
    m_editor->setMarginWidth(emLineNumbers, kNumbersMarginWidth);
    // The number margin shows numbers only, no markers.
    m_editor->setMarginMarkerMask(emLineNumbers, 0);

    m_editor->setMarginType(emChanges, QsciScintilla::SymbolMargin);
    m_editor->setMarginWidth(emChanges, kChangesMarginWidth);
    // Yellow marks lines changed since loading, green those changed and then saved; MarkLinesSaved
    // turns one into the other.
    m_editor->setMarginMarkerMask(emChanges, (1 << mkChanged) | (1 << mkSaved));
    m_editor->setMarginWidth(3, 0);
    m_editor->setFolding(QsciScintilla::NoFoldStyle);

    m_editor->markerDefine(QsciScintilla::Circle, mkBreakpoint);
    m_editor->setMarkerBackgroundColor(QColor(255, 0, 0), mkBreakpoint);
    m_editor->setMarkerForegroundColor(QColor(128, 0, 0), mkBreakpoint);
    m_editor->markerDefine(QsciScintilla::Background, mkBreakpointLine);
    m_editor->setMarkerBackgroundColor(QColor(255, 0, 0), mkBreakpointLine);
    m_editor->markerDefine(QsciScintilla::RightArrow, mkCurrentLine);
    m_editor->setMarkerBackgroundColor(QColor(255, 215, 0), mkCurrentLine);
    m_editor->markerDefine(QsciScintilla::Background, mkCurrentLineBack);
    m_editor->setMarkerBackgroundColor(QColor(255, 240, 120), mkCurrentLineBack);
    m_editor->markerDefine(QsciScintilla::FullRectangle, mkChanged);
    m_editor->setMarkerBackgroundColor(QColor(0xFC, 0xE9, 0x00), mkChanged);
    m_editor->markerDefine(QsciScintilla::FullRectangle, mkSaved);
    m_editor->setMarkerBackgroundColor(QColor(0, 128, 0), mkSaved);
    for (int i = 0; i < 10; ++i) {
        m_editor->markerDefine(QsciScintilla::Bookmark, mkBookmark0 + i);
        m_editor->setMarkerBackgroundColor(QColor(0, 0, 200), mkBookmark0 + i);
    }
    // RefreshMarks paints this white-text indicator over breakpoint lines of INT routines, so the
    // text stays readable on the red line background.
    m_editor->indicatorDefine(QsciScintilla::TextColorIndicator, kBreakpointTextIndicator);
    m_editor->setIndicatorForegroundColor(QColor(255, 255, 255), kBreakpointTextIndicator);

    // Brackets in bold (the matched-brace style takes the default style's font in bold).
    m_editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, QsciScintillaBase::STYLE_BRACELIGHT, 1L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_STYLESETBOLD, QsciScintillaBase::STYLE_BRACEBAD, 1L);
    // Special characters: spaces, and tabs at the start and end of a line.
    m_editor->setWhitespaceVisibility(m_host.ShowSpecialChars() ? QsciScintilla::WsVisible
                                                                 : QsciScintilla::WsInvisible);

    ApplyEditorSettings(*m_editor, m_host.EditorSettings(), m_host.ShowSpecialChars());
    ApplyColours();

    // Scintilla counts lines from 0; GutterClick and the debugger count from 1.
    connect(m_editor, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) {
        if (margin == emMarks)
            GuardHandler([&] { GutterClick(line + 1); });
    });
    // Only the start position, kind of change and number of added lines are needed to place change
    // markers.
    connect(m_editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int, int linesAdded, int, int, int, int, int) {
                TextModified(position, type, linesAdded);
            });
    // Breakpoint marks are rebuilt from the debugger's list after every edit; during SetLines this
    // is skipped and done once at its end.
    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        if (!m_settingText)
            RefreshMarks(0);
    });
    // The document sees the editor's modification combined with the forced flag, so a new routine
    // does not drop to unmodified when the editor returns to its save point.
    connect(m_editor, &QsciScintilla::modificationChanged, this,
            [this](bool m) { m_document->SetModified(m || m_forcedModified); });
    connect(m_editor, &QsciScintilla::cursorPositionChanged, this, &TChildForm::CaretMoved);
    // The filter reports overwrite-mode changes made by the Insert key, which the editor toggles
    // without a signal.
    m_editor->installEventFilter(this);
    // A custom menu lets ShowContextMenu choose between the gutter menu and the text popup.
    m_editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_editor, &QWidget::customContextMenuRequested, this, &TChildForm::ShowContextMenu);
}

void TChildForm::BuildPopup()
{
    m_popup = new QMenu(this);
    auto add = [this](const QString &caption, const QKeySequence &key, auto slot) {
        QAction *a = m_popup->addAction(caption);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, [slot] { GuardHandler(slot); });
        return a;
    };
    add(QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_editor->undo(); });
    add(QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { m_editor->redo(); });
    m_popup->addSeparator();
    add(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { m_editor->copy(); });
    add(QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), [this] { m_editor->cut(); });
    add(QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] { m_editor->paste(); });
    m_popup->addSeparator();
    add(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { FileSave(m_host); });
    add(QStringLiteral("Search..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { m_host.SearchText(); });
    add(QStringLiteral("Replace"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] { m_host.ReplaceText(); });
    add(QStringLiteral("Compile"), QKeySequence(Qt::CTRL | Qt::Key_F9), [this] { m_host.CompileCurrent(); });
    add(QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_F4), [this] { WindowClose(m_host); });
    // Go to Label and its separator stay hidden until PrepareContextMenu finds a reference under
    // the click.
    m_goToLabelSeparator = m_popup->addSeparator();
    m_goToLabel = add(QStringLiteral("Go to Label"), QKeySequence(), [this] { GoToReferenceAsLabel(m_host, *this); });
    m_goToLabelSeparator->setVisible(false);
    m_goToLabel->setVisible(false);
}

void TChildForm::BuildKeys()
{
    // Key assignments of the routine editor on top of the component's own.
    QsciCommandSet *commands = m_editor->standardCommands();
    // A zero alternate combination means the command gets no alternate key.
    auto bind = [commands](QsciCommand::Command command, QKeyCombination keyCombination,
                           QKeyCombination alternateCombination = QKeyCombination::fromCombined(0)) {
        const int key = keyCombination.toCombined();
        const int alternate = alternateCombination.toCombined();
        // A key belongs to one command: free it first.
        for (int k : {key, alternate})
            if (k)
                if (QsciCommand *other = commands->boundTo(k)) {
                    if (other->key() == k)
                        other->setKey(0);
                    if (other->alternateKey() == k)
                        other->setAlternateKey(0);
                }
        // When the command is not found, the freed key stays unbound.
        if (QsciCommand *c = commands->find(command)) {
            c->setKey(key);
            c->setAlternateKey(alternate);
        }
    };
    bind(QsciCommand::Undo, Qt::CTRL | Qt::Key_Z, Qt::ALT | Qt::Key_Backspace);
    bind(QsciCommand::Redo, Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::ALT | Qt::SHIFT | Qt::Key_Backspace);
    bind(QsciCommand::LineDelete, Qt::CTRL | Qt::Key_Y);
    bind(QsciCommand::DeleteWordRight, Qt::CTRL | Qt::Key_T);
    bind(QsciCommand::DeleteLineRight, Qt::CTRL | Qt::SHIFT | Qt::Key_Y);
    bind(QsciCommand::SelectionCopy, Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_Insert);
    bind(QsciCommand::Paste, Qt::CTRL | Qt::Key_V, Qt::SHIFT | Qt::Key_Insert);
    bind(QsciCommand::SelectionCut, Qt::CTRL | Qt::Key_X, Qt::SHIFT | Qt::Key_Delete);
    // Insert alone toggles overtype; eventFilter reports the new mode on the key's release.
    bind(QsciCommand::EditToggleOvertype, Qt::Key_Insert);
    // Keys that become window actions below lose their component meaning.
    for (Qt::Key letter : {Qt::Key_I, Qt::Key_U, Qt::Key_N, Qt::Key_C, Qt::Key_L, Qt::Key_B}) {
        const int key = (Qt::CTRL | Qt::SHIFT | letter).toCombined();
        if (QsciCommand *other = commands->boundTo(key)) {
            if (other->key() == key)
                other->setKey(0);
            if (other->alternateKey() == key)
                other->setAlternateKey(0);
        }
    }

    // With WidgetWithChildrenShortcut on an action added to the editor, the shortcut works only
    // while the editor has focus, so other pages' keys do not clash.
    auto action = [this](const QKeySequence &key, auto run) {
        auto *a = new QAction(this);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, run);
        m_editor->addAction(a);
    };
    using B = QsciScintillaBase;
    // SCI_TAB and SCI_BACKTAB indent and unindent the selected lines, or insert a tab at the caret
    // when nothing is selected.
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I), [this] { m_editor->SendScintilla(B::SCI_TAB); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), [this] { m_editor->SendScintilla(B::SCI_BACKTAB); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
           [this] { m_editor->SendScintilla(B::SCI_SETSELECTIONMODE, long(B::SC_SEL_STREAM)); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
           [this] { m_editor->SendScintilla(B::SCI_SETSELECTIONMODE, long(B::SC_SEL_RECTANGLE)); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
           [this] { m_editor->SendScintilla(B::SCI_SETSELECTIONMODE, long(B::SC_SEL_LINES)); });
    action(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), [this] { m_editor->moveToMatchingBrace(); });
    for (int i = 0; i < 10; ++i) {
        const int digit = Qt::Key_0 + i;
        const int marker = mkBookmark0 + i;
        // Ctrl+Shift+digit sets bookmark i on the caret line (again: removes it).
        action(QKeySequence(Qt::CTRL | Qt::SHIFT | digit), [this, marker] {
            int line = 0, index = 0;
            m_editor->getCursorPosition(&line, &index);
            // markersAtLine returns a bit mask of the line's markers; the bookmark's bit says
            // whether it is already on the caret line.
            const bool here = m_editor->markersAtLine(line) & (1u << marker);
            m_editor->markerDeleteAll(marker);
            if (!here)
                m_editor->markerAdd(line, marker);
        });
        // Ctrl+digit goes to it.
        action(QKeySequence(Qt::CTRL | digit), [this, marker] {
            const int line = m_editor->markerFindNext(0, 1u << marker);
            if (line >= 0) {
                m_editor->setCursorPosition(line, 0);
                m_editor->ensureLineVisible(line);
            }
        });
    }
}

QStringList TChildForm::Lines() const
{
    const int n = m_editor->lines();
    // An empty editor still reports one line; it gives no lines, so an empty routine is an empty
    // list, not one empty string.
    if (n == 1 && m_editor->length() == 0)
        return {};
    QStringList lines = m_editor->text().split(QLatin1Char('\n'));
    // A CR before each LF is dropped, so a text holding "A\r\nB" gives the lines "A" and "B".
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

void TChildForm::SetLines(const QStringList &lines)
{
    // The editor holds UTF-8 whatever the routine's encoding, so the text
    // goes in as bytes. It is not recorded for undo: the buffer is emptied
    // after it anyway, and a copy of a long routine in the undo history
    // costs as much as the insertion itself.
    const QByteArray bytes = lines.join(QLatin1Char('\n')).toUtf8();
    // Only an empty text loaded into an empty editor counts as no change and leaves the modified
    // flag alone.
    const bool changes = m_editor->length() > 0 || !bytes.isEmpty();
    const bool readOnly = m_editor->isReadOnly();
    // While set, TextModified adds no change markers and the textChanged handler does not rebuild
    // the breakpoint marks.
    m_settingText = true;
    // The text is replaced even in a read-only editor, which gets its earlier state back
    // afterwards.
    m_editor->setReadOnly(false);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, bytes.constData());
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1L);
    m_editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    m_editor->setReadOnly(readOnly);
    // The whole text is new, so no line counts as changed or saved.
    m_editor->markerDeleteAll(mkChanged);
    m_editor->markerDeleteAll(mkSaved);
    m_settingText = false;
    // Without an undo step the editor does not leave its save point: new
    // text makes the document modified as a recorded replacement would.
    if (changes)
        m_document->SetModified(true);
    RefreshMarks(0);
}

bool TChildForm::Modified() const { return m_document->IsModified(); }

void TChildForm::SetModified(bool modified)
{
    // SetModified(true) at the save point leaves the document modified through the forced flag;
    // SetModified(false) also moves the editor's save point here, so the document becomes
    // unmodified.
    m_forcedModified = modified;
    if (!modified)
        m_editor->setModified(false);
    m_document->SetModified(modified || m_editor->isModified());
}

void TChildForm::SetOverwriteMode(bool on)
{
    // OverwriteModeChanged is sent only when the mode really changes.
    if (m_editor->overwriteMode() == on)
        return;
    m_editor->setOverwriteMode(on);
    emit OverwriteModeChanged(on);
}

bool TChildForm::eventFilter(QObject *watched, QEvent *event)
{
    // The Insert key toggles overwrite typing inside the editor; its release
    // comes after the toggle.
    if (watched == m_editor && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Insert
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier)
        emit OverwriteModeChanged(m_editor->overwriteMode());
    // The event is not consumed; the editor still handles the key release.
    return QWidget::eventFilter(watched, event);
}

void TChildForm::MarkLinesSaved()
{
    // The search starts at line -1 + 1 = 0 and continues after each found line until
    // markerFindNext returns -1.
    int line = -1;
    while ((line = m_editor->markerFindNext(line + 1, 1u << mkChanged)) >= 0) {
        m_editor->markerDelete(line, mkChanged);
        m_editor->markerAdd(line, mkSaved);
    }
}

QList<int> TChildForm::ChangedLines() const
{
    QList<int> result;
    // Returns 1-based line numbers, as do SavedLines, MarkedLines and BreakpointColouredLines.
    for (int line = -1; (line = m_editor->markerFindNext(line + 1, 1u << mkChanged)) >= 0;)
        result.append(line + 1);
    return result;
}

QList<int> TChildForm::SavedLines() const
{
    QList<int> result;
    for (int line = -1; (line = m_editor->markerFindNext(line + 1, 1u << mkSaved)) >= 0;)
        result.append(line + 1);
    return result;
}

void TChildForm::TextModified(int position, int modificationType, int linesAdded)
{
    if (m_settingText)
        return;
    // Style and marker changes also raise SCN_MODIFIED; only insertions and deletions mark lines.
    if (!(modificationType & (QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT)))
        return;
    const int first = int(m_editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(position)));
    const int last = first + qMax(0, linesAdded);
    for (int line = first; line <= last && line < m_editor->lines(); ++line) {
        // A saved line edited again goes back to changed.
        m_editor->markerDelete(line, mkSaved);
        if (!(m_editor->markersAtLine(line) & (1u << mkChanged)))
            m_editor->markerAdd(line, mkChanged);
    }
}

// The debugger key for this routine's breakpoints: the document's location, else the session's
// namespace in upper case.
QString TChildForm::Database() const
{
    if (!m_document->Location().isEmpty())
        return m_document->Location();
    return QString::fromUtf8(m_host.Session().NameSpace()).toUpper();
}

void TChildForm::RefreshWindow()
{
    // The page image (the routine-type image list's entry 0) is the host's:
    // it sets tab icons when it adds and retitles pages. New text is coloured
    // by the lexer as it is shown; setting the lexer again would colour the
    // whole routine once more.
    if (m_editor->lexer() != m_lexer)
        m_editor->setLexer(m_lexer);
    RefreshMarks(0);
}

// A line above 0 refreshes only that 1-based line; 0 rebuilds the marks of every line.
void TChildForm::RefreshMarks(int line)
{
    TOskelDebugger &debugger = m_host.Debugger();
    const QString database = Database();
    // Only INT routines get the red line background and white text on their breakpoint lines;
    // other types get the gutter circle alone.
    const bool colour = m_document->Type() == QLatin1String("INT");
    auto clearLine = [this](int l) {
        m_editor->markerDelete(l - 1, mkBreakpoint);
        m_editor->markerDelete(l - 1, mkBreakpointLine);
        const long start = m_editor->positionFromLineIndex(l - 1, 0);
        // Scintilla ranges are in bytes, so the length is the UTF-8 size of the line, not its
        // count of characters.
        const long length = m_editor->text(l - 1).toUtf8().size();
        m_editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, long(kBreakpointTextIndicator));
        m_editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, start, length);
    };
    auto markLine = [&](int l) {
        m_editor->markerAdd(l - 1, mkBreakpoint);
        if (colour) {
            m_editor->markerAdd(l - 1, mkBreakpointLine);
            // the stopped line keeps its own text colours on its pale marker
            if (m_editor->markersAtLine(l - 1) & (1u << mkCurrentLineBack))
                return;
            const long start = m_editor->positionFromLineIndex(l - 1, 0);
            const long length = m_editor->text(l - 1).toUtf8().size();
            m_editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, long(kBreakpointTextIndicator));
            m_editor->SendScintilla(QsciScintillaBase::SCI_INDICATORFILLRANGE, start, length);
        }
    };
    const int count = m_editor->lines();
    if (line > 0) {
        // A line beyond the text has nothing to mark.
        if (line > count)
            return;
        clearLine(line);
        if (!m_document->Name().isEmpty() && debugger.HasBreakpoint(database, m_document->Name(), line))
            markLine(line);
        return;
    }
    // Every line: the same result as asking each line, computed from the list.
    m_editor->markerDeleteAll(mkBreakpoint);
    m_editor->markerDeleteAll(mkBreakpointLine);
    m_editor->SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, long(kBreakpointTextIndicator));
    m_editor->SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0L, long(m_editor->length()));
    if (m_document->Name().isEmpty())
        return;
    // Only breakpoints of this routine within the text are kept, and HasBreakpoint with the
    // database decides, as in the single-line branch.
    for (const auto &b : debugger.Breakpoints)
        if (b->Line >= 1 && b->Line <= count && b->Routine == m_document->Name()
            && debugger.HasBreakpoint(database, m_document->Name(), b->Line))
            markLine(b->Line);
}

QList<int> TChildForm::MarkedLines() const
{
    QList<int> result;
    for (int line = -1; (line = m_editor->markerFindNext(line + 1, 1u << mkBreakpoint)) >= 0;)
        result.append(line + 1);
    return result;
}

QList<int> TChildForm::BreakpointColouredLines() const
{
    QList<int> result;
    for (int line = -1; (line = m_editor->markerFindNext(line + 1, 1u << mkBreakpointLine)) >= 0;)
        result.append(line + 1);
    return result;
}

void TChildForm::SetCurrentLine(int line)
{
    // Read before the markers are removed, since CurrentLine finds the line by its marker.
    const int previous = CurrentLine();
    m_editor->markerDeleteAll(mkCurrentLine);
    m_editor->markerDeleteAll(mkCurrentLineBack);
    // A line of 0 or beyond the text only clears the current line.
    if (line > 0 && line <= m_editor->lines()) {
        m_editor->markerAdd(line - 1, mkCurrentLine);
        m_editor->markerAdd(line - 1, mkCurrentLineBack);
    }
    // a breakpoint's white text only where its red shows
    if (previous > 0 && previous != line)
        RefreshMarks(previous);
    if (line > 0 && line <= m_editor->lines())
        RefreshMarks(line);
}

int TChildForm::CurrentLine() const
{
    // markerFindNext gives -1 when no line is current, so the result is 0.
    return m_editor->markerFindNext(0, 1u << mkCurrentLine) + 1;
}

void TChildForm::GutterClick(int line)
{
    // A non-empty refusal is shown instead of toggling a breakpoint.
    const QString refusal = BreakpointRefusal(m_document->Name(), m_document->Type());
    if (!refusal.isEmpty()) {
        ShowInformation(refusal);
        return;
    }
    m_host.Debugger().ToggleBreakpoint(m_document->Location(), m_document->Name(), line);
}

void TChildForm::PrepareContextMenu(int line, int column)
{
    // The caret is left alone so a right-click does not lose the selection.
    if (m_editor->hasSelectedText())
        return;  // the popup keeps its previous state
    m_editor->setCursorPosition(line, column);
    QString text = m_editor->text(line);
    // The line's text includes its line end, which is stripped before looking for a reference at
    // the column.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    LabelReference = ReferenceAt(text, column);
    const bool show = !LabelReference.isEmpty();
    m_goToLabel->setText(show ? QStringLiteral("Go to \"") + LabelReference + QStringLiteral("\" as Label")
                              : QStringLiteral("Go to Label"));
    m_goToLabel->setVisible(show);
    m_goToLabelSeparator->setVisible(show);
}

void TChildForm::ShowContextMenu(const QPoint &pos)
{
    // The pixel point becomes a byte position, then a 0-based line and index.
    const long position = m_editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT, long(pos.x()), long(pos.y()));
    int line = 0, index = 0;
    m_editor->lineIndexFromPosition(int(position), &line, &index);
    // With the widths set above, a click left of 15 + 25 + 4 = 44 pixels lands in the gutter.
    if (pos.x() < m_editor->marginWidth(emLineNumbers) + m_editor->marginWidth(emMarks) + m_editor->marginWidth(emChanges)) {
        // The gutter: the host's items for the line's mark.
        QMenu gutter(this);
        m_host.AddGutterActions(*this, line + 1, gutter);
        // The gutter menu is shown only when the host added items for that line.
        if (!gutter.isEmpty())
            gutter.exec(m_editor->mapToGlobal(pos));
        return;
    }
    PrepareContextMenu(line, index);
    m_popup->popup(m_editor->mapToGlobal(pos));
}

bool TChildForm::GoToLabel(const QString &text)
{
    // A negative line means the label is not in the text, and the caret stays where it was.
    const int line = LabelOffsetLine(Lines(), text);
    if (line < 0)
        return false;
    m_editor->setCursorPosition(line, 0);
    m_editor->ensureLineVisible(line);
    m_editor->setFocus();
    return true;
}

QStringList TChildForm::LabelList() const
{
    return ::LabelList(Lines());
}

void TChildForm::UpdateCaptions()
{
    const QString title = m_document->Title(QString::fromUtf8(m_host.Session().NameSpace()));
    m_editor->setAccessibleDescription(m_document->Name());
    QTabWidget &pages = m_host.EditorPages();
    const int index = pages.indexOf(this);
    // The tab text is set only when the title differs.
    if (index >= 0 && pages.tabText(index) != title)
        pages.setTabText(index, title);
    if (index >= 0) {
        // The tab's close button, for assistive tools.
        for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
            if (QWidget *button = pages.tabBar()->tabButton(index, side))
                button->setAccessibleName((tr("Close") + QLatin1Char(' ') + m_document->Name()).trimmed());
        }
    }
    if (WindowItem && WindowItem->text() != title)
        WindowItem->setText(title);
}

void TChildForm::ApplyColours()
{
    ApplyEditorColours(*m_editor, *m_lexer, m_host.ColourScheme(), palette());
}

void TChildForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The editor is checked because a palette change may arrive before BuildEditor created it.
    if (event->type() == QEvent::PaletteChange && m_editor)
        ApplyColours();
}

void TChildForm::closeEvent(QCloseEvent *event)
{
    // The close event is always refused; the host closes the page instead, through WindowClose for
    // a modified routine or ClosePageLater otherwise.
    event->ignore();
    if (Modified())
        GuardHandler([this] { WindowClose(m_host); });
    else
        m_host.ClosePageLater(this);
}
