#pragma once
// The manual both programs open from their Help menu.

#include <QString>

// The manual's path for a program in `programDir`: "../doc/osktools.pdf"
// (the build tree and a portable install) or "../share/doc/oskel/osktools.pdf"
// (an install under a prefix), made absolute with "." and ".." resolved. The
// first that exists wins; when neither exists the first is returned.
QString HelpDocumentPath(const QString &programDir);
// The manual's Markdown text beside that PDF (manual.md, its pictures in
// images/ below it).
QString HelpMarkdownPath(const QString &programDir);
// Opens the manual of the running program: the PDF with the desktop's
// viewer, or the Markdown in a window of the program where no viewer is set
// for PDF files. A missing manual is not reported: returns false and shows
// nothing.
bool OpenHelpDocument();
