/*
 * Gives the QScintilla routine editor an accessibility interface that speaks in character offsets
 * rather than the editor's byte positions. TRoutineTextAccessible wraps one editor widget and
 * answers text, selection, caret, boundary and geometry queries by reading the widget live on
 * every call, so no text is cached. Every conversion between the two units goes through the
 * editor's OffsetOfPosition and PositionOfOffset. The factory is installed by the first editor
 * constructed, and from then on each editor reports caret moves as text cursor events while
 * accessibility is active.
 */
#include "routine-editor/routinetextedit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextBoundaryFinder>

namespace {

// The accessible object for one TRoutineTextEdit; it is created only by
// RoutineTextAccessibleFactory, so its widget is always that editor type.
class TRoutineTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TRoutineTextAccessible(TRoutineTextEdit *editor) : QAccessibleWidget(editor, QAccessible::EditableText) {}

    // Only the text interface is added here; every other kind falls through to QAccessibleWidget,
    // so a tool asking for text gets this same object.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        // The Value role carries the whole editor text; name, description and the other roles come
        // from the widget base.
        if (t == QAccessible::Value)
            return Editor()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        // Editable and read-only are recomputed from isReadOnly on every call, so toggling the
        // editor's read-only mode is reflected without any notification here.
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Editor()->isReadOnly();
        s.readOnly = Editor()->isReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // Selection -------------------------------------------------------------
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // Only selection index 0 exists; with another index or with nothing selected both offsets
        // stay 0.
        if (selectionIndex != 0 || !Editor()->hasSelectedText())
            return;
        *startOffset = Offset(Editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
        *endOffset = Offset(Editor()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND));
    }
    int selectionCount() const override { return Editor()->hasSelectedText() ? 1 : 0; }
    // There is at most one selection, so adding one replaces the current selection.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        // Collapses the selection to an empty one at the caret, so the caret stays where it was.
        if (selectionIndex == 0)
            Editor()->SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                                    Editor()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        // Offsets are turned into byte positions first; SCI_SETSEL takes the start as anchor and
        // the end as caret.
        if (selectionIndex == 0)
            Editor()->SendScintilla(QsciScintillaBase::SCI_SETSEL, Position(startOffset), Position(endOffset));
    }

    // Caret and text -----------------------------------------------------------
    int cursorPosition() const override { return Offset(Editor()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS)); }
    void setCursorPosition(int position) override
    {
        // SCI_GOTOPOS moves the caret, drops any selection and scrolls the caret into view.
        Editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, Position(position));
    }
    QString text(int startOffset, int endOffset) const override
    {
        // A reversed range gives a zero length and therefore an empty string rather than a
        // negative slice.
        return Editor()->text().mid(startOffset, qMax(0, endOffset - startOffset));
    }
    // length() counts bytes, so the character count is the offset of the end position.
    int characterCount() const override { return Offset(Editor()->length()); }

    // Finds the piece that holds `offset`, then returns the piece holding the character just
    // before that piece's start. Example for lines in "ab\ncd" at offset 4: the current piece is
    // 3..5, so the piece at 2 is returned, "ab\n" with 0..3.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        int s = 0, e = 0;
        Boundaries(offset, type, &s, &e);
        return Boundaries(qMax(0, s - 1), type, start, end);
    }
    // When the current piece already reaches the end there is nothing after it: an empty string
    // with both bounds at the character count.
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        int s = 0, e = 0;
        Boundaries(offset, type, &s, &e);
        if (e >= characterCount()) {
            *start = *end = characterCount();
            return QString();
        }
        return Boundaries(e, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return Boundaries(offset, type, start, end);
    }

    // Left edge from the character's position, width up to the next character's position, height
    // of its line, mapped to global coordinates. The width is at least 1 so a zero-width place
    // such as the end of the text still yields a usable rectangle.
    QRect characterRect(int offset) const override
    {
        const long pos = Position(offset);
        const int x = int(Editor()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
        const int y = int(Editor()->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
        const int xNext = int(Editor()->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL,
                                                      Editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, pos)));
        const int line = int(Editor()->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
        const int height = int(Editor()->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, long(line)));
        const QPoint topLeft = Editor()->viewport()->mapToGlobal(QPoint(x, y));
        return QRect(topLeft, QSize(qMax(1, xNext - x), height));
    }
    // SCI_POSITIONFROMPOINTCLOSE gives a negative position when the point is not near any text,
    // reported as -1.
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint local = Editor()->viewport()->mapFromGlobal(point);
        const long pos = Editor()->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINTCLOSE, long(local.x()),
                                                 long(local.y()));
        return pos < 0 ? -1 : Offset(pos);
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The start is passed as Scintilla's primary position, so it gets priority when the whole
        // range cannot be shown.
        Editor()->SendScintilla(QsciScintillaBase::SCI_SCROLLRANGE, Position(endIndex), Position(startIndex));
    }
    // No text attributes are published; the attribute run is the empty range at `offset`.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    TRoutineTextEdit *Editor() const { return static_cast<TRoutineTextEdit *>(widget()); }
    int Offset(long position) const { return Editor()->OffsetOfPosition(position); }
    long Position(int offset) const { return Editor()->PositionOfOffset(offset); }

    // The piece of text of the given kind around `offset`.
    QString Boundaries(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const
    {
        // Works on the whole text as a QString with `offset` clamped to 0..n; the default s = 0, e
        // = n is what NoBoundary returns.
        const QString all = Editor()->text();
        const int n = int(all.size());
        offset = qBound(0, offset, n);
        int s = 0, e = n;
        switch (type) {
        case QAccessible::CharBoundary:
            s = offset;
            e = qMin(n, offset + 1);
            break;
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            // A line runs from just after the previous '\n' up to and including the next one, or
            // to the end. Example "ab\ncd" at offset 4: the last '\n' before index 4 is at 2, so s
            // = 3; no '\n' follows, so e = 5 and the piece is "cd".
            s = int(all.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1;
            e = int(all.indexOf(QLatin1Char('\n'), offset));
            e = e < 0 ? n : e + 1;
            break;
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary: {
            QTextBoundaryFinder finder(type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                          : QTextBoundaryFinder::Sentence,
                                       all);
            finder.setPosition(offset);
            // Inside a word or sentence the finder steps back to where it starts; toNextBoundary
            // gives -1 at the end of the text, which becomes n.
            if (!finder.isAtBoundary())
                finder.toPreviousBoundary();
            s = qMax(0, int(finder.position()));
            e = int(finder.toNextBoundary());
            if (e < 0)
                e = n;
            break;
        }
        case QAccessible::NoBoundary:
            break;
        }
        *start = s;
        *end = e;
        return all.mid(s, e - s);
    }
};

// Answers only for objects of class TRoutineTextEdit; nullptr lets Qt fall back to other factories
// or its default interface.
QAccessibleInterface *RoutineTextAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TRoutineTextEdit"))
        if (auto *editor = qobject_cast<TRoutineTextEdit *>(object))
            return new TRoutineTextAccessible(editor);
    return nullptr;
}

}  // namespace

TRoutineTextEdit::TRoutineTextEdit(QWidget *parent) : QsciScintilla(parent)
{
    // The function-local static runs the lambda once per process, so the factory is installed by
    // the first editor and never again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(RoutineTextAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    // Every caret move is forwarded to assistive tools as a text cursor event.
    connect(this, &QsciScintilla::cursorPositionChanged, this, &TRoutineTextEdit::ReportCaret);
}

int TRoutineTextEdit::OffsetOfPosition(long position) const
{
    // SCI_COUNTCHARACTERS counts the characters between position 0 and `position`; the const_cast
    // is needed because SendScintilla is not const.
    return int(const_cast<TRoutineTextEdit *>(this)->SendScintilla(SCI_COUNTCHARACTERS, 0L, position));
}

long TRoutineTextEdit::PositionOfOffset(int offset) const
{
    // SCI_POSITIONRELATIVE moves `offset` characters forward from position 0, so offset 0 gives
    // position 0.
    const long pos = const_cast<TRoutineTextEdit *>(this)->SendScintilla(SCI_POSITIONRELATIVE, 0L, long(offset));
    // Past the end Scintilla answers 0: the end is the closest position.
    return (pos == 0 && offset > 0) ? const_cast<TRoutineTextEdit *>(this)->length() : pos;
}

void TRoutineTextEdit::ReportCaret()
{
    // Counting characters from the start of the text on every caret move is skipped unless an
    // assistive tool is listening.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent event(this, OffsetOfPosition(SendScintilla(SCI_GETCURRENTPOS)));
    QAccessible::updateAccessibility(&event);
}
