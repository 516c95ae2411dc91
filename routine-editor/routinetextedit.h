#pragma once
// TRoutineTextEdit: the QScintilla editor of a routine window, with an
// accessibility interface that gives assistive tools the caret, the
// selection and the text in character offsets (the editor works in UTF-8
// byte positions internally).

#include <Qsci/qsciscintilla.h>

class TRoutineTextEdit : public QsciScintilla {
    Q_OBJECT
public:
    explicit TRoutineTextEdit(QWidget *parent = nullptr);

    // Character offset <-> editor position.
    int OffsetOfPosition(long position) const;
    long PositionOfOffset(int offset) const;

private:
    void ReportCaret();
};
