#pragma once
// Side-by-side comparison of two routine texts: the other text on the left
// (the server's, or an older version), the editor's on the right, both
// read-only, rows aligned (filler rows stand in for lines the other side
// lacks) and scrolled together. Deleted, inserted and changed lines are
// marked, and inside changed lines the characters that differ. The current
// difference can be copied across into the right text, which is the result.
//
// TCompareDialog wraps it for the change check and "Compare with Server".
// What a host provides: the server's lines and the editor's lines; it runs
// the dialog through the message layer (ExecDialog) and, unless cancelled,
// puts Result() into the editor (TakeServer: the server's text, whose stamp
// the host then takes as the editor's; KeepMine: the editor's text with any
// blocks copied across, left modified so the next save writes it).

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "navigation/textdiff.h"

class QLabel;
class QPushButton;
class QsciScintilla;
class TColourScheme;

class TCompareWidget : public QWidget {
    Q_OBJECT
public:
    // Scintilla markers and the indicator of changed characters.
    enum { kDeletedMarker = 0, kInsertedMarker, kChangedMarker, kFillerMarker, kCurrentMarker };
    static constexpr int kChangedCharsIndicator = 8;

    explicit TCompareWidget(QWidget *parent = nullptr);

    void SetTexts(const QStringList &left, const QStringList &right);
    void SetCaptions(const QString &left, const QString &right);
    // The editors' font (the system's fixed font until set) and colour
    // scheme (the default colours until set; a host passes its master
    // highlighter).
    void SetEditorFont(const QFont &font);
    void SetHighlighterColours(const TColourScheme &scheme);
    // Shows or hides the button that copies a block across.
    void SetBlockCopyEnabled(bool enabled);

    QStringList Left() const { return m_left; }
    // The right text with the blocks copied into it.
    QStringList Result() const { return m_right; }

    const QList<TDiffBlock> &Blocks() const { return m_blocks; }
    const QList<TDiffRow> &Rows() const { return m_rows; }
    // Indexes into Blocks() of the blocks that differ.
    QList<int> Differences() const;
    // The current difference (an index into Blocks()), -1 when there is none.
    int CurrentBlock() const { return m_current; }
    void SetCurrentBlock(int block);
    void NextDifference();
    void PreviousDifference();
    // Replaces the current block's right lines by its left lines.
    void CopyCurrentBlock();

    QsciScintilla *LeftView() const { return m_leftView; }
    QsciScintilla *RightView() const { return m_rightView; }

signals:
    void ResultChanged();
    void CurrentBlockChanged(int block);

private:
    void Rebuild();
    void ShowBlock(int block);
    void CaretMoved(QsciScintilla *view, int row);
    void UpdateControls();
    QsciScintilla *MakeView(const char *name, const QString &accessibleName);

    QStringList m_left;
    QStringList m_right;
    QList<TDiffBlock> m_blocks;
    QList<TDiffRow> m_rows;
    int m_current = -1;
    QHash<QsciScintilla *, int> m_caretRows;  // the caret row each view last reported

    QLabel *m_leftCaption;
    QLabel *m_rightCaption;
    QLabel *m_position;
    QsciScintilla *m_leftView;
    QsciScintilla *m_rightView;
    QPushButton *m_previous;
    QPushButton *m_next;
    QPushButton *m_copy;
};

class TCompareDialog : public QDialog {
    Q_OBJECT
public:
    enum TOutcome { Cancelled, TakeServer, KeepMine };

    // `server`: the server's lines; `mine`: the editor's.
    TCompareDialog(const QString &routine, const QStringList &server, const QStringList &mine,
                   QWidget *parent = nullptr);

    TCompareWidget *Compare() const { return m_compare; }
    TOutcome Outcome() const { return m_outcome; }
    // The text the user settled on: the server's lines for TakeServer, the
    // editor's lines with the blocks copied across for KeepMine.
    QStringList Result() const;

    void TakeServersVersion();
    void KeepMineVersion();

private:
    TCompareWidget *m_compare;
    TOutcome m_outcome = Cancelled;
};
