#pragma once
// The printed form of a routine text: each source line after its number,
// long lines wrapped at word boundaries into continuation rows. Pure code:
// the printer supplies how many characters of a text fit on a row.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct TPrintLine {
    int Number = 0;   // source line number, 0 for a continuation row
    QByteArray Text;  // UTF-8
};

// "%4d: " for a numbered row, six blanks for a continuation row, empty
// without line numbers.
QString PrintPrefix(const TPrintLine &line, bool showLineNumbers);

// Wraps `lines` (UTF-8, one per source line): a row keeps as many bytes as
// `fitChars(prefix + text)` (the number of leading characters that fit on a
// row) allows after the prefix, cut before a run of word characters (letters,
// digits, "_", "#", "$", "%") when that leaves more than 10 bytes, and never
// inside a UTF-8 sequence. A row that fits 10 bytes or fewer is not cut.
QList<TPrintLine> WrapPrintLines(const QList<QByteArray> &lines, bool showLineNumbers,
                                 const std::function<int(const QString &text)> &fitChars);

// Number of pages for `rows` rows at `rowsPerPage` a page.
int PrintPageCount(int rows, int rowsPerPage);
