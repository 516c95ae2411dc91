#pragma once
// The manual in a window of the program, for a desktop without a PDF viewer:
// the Markdown text with its pictures, and a find bar (Ctrl+F).

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextBrowser;

class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(const QString &markdownPath, QWidget *parent = nullptr);

    QTextBrowser *Text() const { return m_text; }
    // Shows the find bar with its text selected (Ctrl+F).
    void StartFind();
    // The next (or previous) place of the find bar's text, from the cursor on,
    // wrapping round once; false (and said in the bar) when there is none.
    bool FindNext(bool backwards = false);

private:
    QTextBrowser *m_text;
    QWidget *m_findBar;
    QLineEdit *m_findText;
    QLabel *m_findState;
};

// How the manual was shown by ShowManual.
enum class THelpShown { Viewer, Window, Missing };

// The desktop's application for PDF files, as xdg-mime names it ("" when
// none is set, or xdg-mime is not there to ask; asked for at most 3 seconds).
QString PdfViewerOfDesktop();

// Shows the manual: the PDF with the desktop's viewer where one is set for
// PDF files, else the Markdown in the program's help window (one a program,
// raised when it is open already). Missing when neither file exists.
THelpShown ShowManual(const QString &pdfPath, const QString &markdownPath);
