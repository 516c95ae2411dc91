#pragma once
// TChildForm: the view of one routine document, placed without border on its
// own page of the main window's editor page control: a QScintilla editor
// holding the document's text, with its own M highlighter, the gutter
// (breakpoint marks, line numbers, change markers), the editor popup menu and
// the label navigation of a right click.
//
// The page widget is the TChildForm itself. The window never frees itself:
// closing goes through the host (ClosePageLater) so pages are freed once the
// handler that asked has returned, never inside their own event handlers.
// When the view goes, its document leaves the document manager with it.

#include "routine-editor/routinedocument.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPoint;

class QAction;
class QMenu;
class QsciScintilla;
class TGTMLexer;
class TRoutineHost;

class TChildForm : public QWidget, public TRoutineTextBuffer {
    Q_OBJECT
public:
    // Shows `document` (of the host's document manager); its text moves into
    // the editor.
    TChildForm(TRoutineHost &host, TRoutineDocument &document, QWidget *parent = nullptr);
    ~TChildForm() override;

    // The routine shown: name, type, location, stamp, text and modified state.
    TRoutineDocument &Document() const { return *m_document; }
    QAction *WindowItem = nullptr;  // entry in the Window menu (owned by this window)
    QString LabelReference;         // routine reference under the last right click

    QsciScintilla &Editor() const { return *m_editor; }
    TGTMLexer &Lexer() const { return *m_lexer; }
    QMenu &PopupMenu() const { return *m_popup; }
    QAction *GoToLabelAction() const { return m_goToLabel; }

    // The lines of the text (no line ends) and their replacement.
    QStringList Lines() const override;
    void SetLines(const QStringList &lines) override;

    // The document's modified state. Setting it true marks a text that was
    // not typed (a new routine) as modified until it is saved or cleared.
    bool Modified() const;
    void SetModified(bool modified);
    // Insert or overwrite typing; OverwriteModeChanged follows it.
    void SetOverwriteMode(bool on);
    // Turns every "changed" marker of the change gutter into "saved".
    void MarkLinesSaved();
    // 1-based line numbers carrying a change marker ("changed" or "saved").
    QList<int> ChangedLines() const;
    QList<int> SavedLines() const;

    // The database the breakpoint marks of this window belong to: Location,
    // or the session's NameSpace when Location is empty.
    QString Database() const;

    // The main window's colour scheme on the desktop's palette
    // (ApplyEditorColours); runs again when the palette changes.
    void ApplyColours();

    // Page image, highlighter reattached, every breakpoint mark rebuilt.
    void RefreshWindow();
    // Rebuilds the breakpoint glyph of one line (1-based), or of every line
    // when line is 0 or negative.
    void RefreshMarks(int line = 0);
    // 1-based lines showing a breakpoint glyph / painted white on red.
    QList<int> MarkedLines() const;
    QList<int> BreakpointColouredLines() const;
    // The line (1-based) where a debug run stands, arrow in the gutter and
    // its own background; 0 clears it.
    void SetCurrentLine(int line);
    int CurrentLine() const;

    // Gutter click on a 1-based line: the breakpoint rules and their messages.
    void GutterClick(int line);
    // Right click at (line, column), both 0-based: caret moves there when
    // nothing is selected, then the reference scan decides the popup item.
    void PrepareContextMenu(int line, int column);
    // Caret to the line of `text` (label+offset); false when there is none.
    bool GoToLabel(const QString &text);
    // Labels for the label box, in line order.
    QStringList LabelList() const;

    // The page caption and the Window menu item show the document's title
    // (TRoutineDocument::Title); called whenever the document changes.
    void UpdateCaptions();

    // Marker numbers of the editor.
    enum TMarker {
        mkBreakpoint = 1,      // gutter glyph of a breakpoint line
        mkBreakpointLine = 2,  // red background of a breakpoint line (INT)
        mkChanged = 3,         // change gutter: modified since the last save
        mkSaved = 4,           // change gutter: modified, then saved
        mkCurrentLine = 5,     // gutter arrow of a stopped debug run's line
        mkCurrentLineBack = 6, // its background (drawn over a breakpoint's)
        mkBookmark0 = 10,      // bookmarks 0..9 use 10..19
    };
    static constexpr int kBreakpointTextIndicator = 8;  // white text of a breakpoint line

signals:
    // The caret moved: 0-based line and column.
    void CaretMoved(int line, int column);
    void OverwriteModeChanged(bool on);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildEditor();
    void BuildPopup();
    void BuildKeys();
    void TextModified(int position, int modificationType, int linesAdded);
    void ShowContextMenu(const QPoint &pos);

    TRoutineHost &m_host;
    QsciScintilla *m_editor = nullptr;
    TGTMLexer *m_lexer = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_goToLabel = nullptr;
    QAction *m_goToLabelSeparator = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPointer<TRoutineDocument> m_document;
    bool m_settingText = false;
    bool m_forcedModified = false;  // modified without an edit (a new routine)
};
