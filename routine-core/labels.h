#pragma once
// Label navigation in routine text: the label of a line, "label+offset"
// targets, the label list of the toolbar box and the routine reference under
// a right click. Pure text rules, no widgets.

#include <QString>
#include <QStringList>

// The leading run of ASCII letters, digits and "%" of `text`.
QString LabelPart(const QString &text);

// The 0-based line of "label+offset" in `lines`, or -1. A label goes to its
// first line (exact case) plus the offset; without a label, "+n" is line n
// (1-based), and a negative offset goes nowhere. The result is not checked
// against the number of lines.
int LabelOffsetLine(const QStringList &lines, const QString &text);

// The labels of `lines` for the label box: for each line whose first
// character is "%", a letter or a digit, its LabelPart, in line order.
QStringList LabelList(const QStringList &lines);

// The routine reference around 0-based `column` of `line` ("TAG+2^ROU",
// "F^X", "TAG"), or empty.
QString ReferenceAt(const QString &line, int column);

// A reference split at its first "^": the label part and the routine part.
struct TReference {
    QString Label;
    QString Routine;  // empty: a label in the same routine
};
TReference SplitReference(const QString &reference);
