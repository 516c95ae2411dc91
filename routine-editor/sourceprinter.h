#pragma once
// TSourcePrinter: prints a routine's text on a printer chosen in the system
// print dialog, in a given font, with right-aligned line numbers and long
// lines wrapped at word boundaries (core/printwrap.h). The text is copied;
// the caller's lines are never changed.

#include <QFont>
#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>

#include <memory>

class TSourcePrinter {
public:
    TSourcePrinter();
    ~TSourcePrinter();

    QFont Font;                    // "Courier New" 10 when created (EditorFont)
    bool ShowLineNumbers = true;
    int Margin = 0;                // left margin in printer pixels

    QPrinter &Printer() { return m_printer; }

    // Shows the print dialog (through the message layer) and prints on the
    // chosen printer; false when the dialog was cancelled. A printer failure
    // aborts the job and throws std::runtime_error with its message.
    bool Print(const QStringList &lines, const QString &title);
    // Shows the pages in a print preview (through the message layer), from
    // which the user can print them; false when it was closed without printing.
    bool Preview(const QStringList &lines, const QString &title);
    // Prints on Printer() as it is set up, without a dialog.
    void PrintDirect(const QStringList &lines, const QString &title);

    // Figures of the last print.
    double LineHeight() const { return m_lineHeight; }
    int LinesPerPage() const { return m_linesPerPage; }
    int PageCount() const { return m_pageCount; }
    // The rows drawn on each page, prefix and text, as drawn.
    const QList<QStringList> &Pages() const { return m_pages; }

private:
    QPrinter m_printer;
    double m_lineHeight = 0;
    int m_linesPerPage = 0;
    int m_pageCount = 0;
    QList<QStringList> m_pages;
};
