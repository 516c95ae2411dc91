#pragma once
// The manual both programs open from their Help menu.

#include <QString>

// The manual's path for a program in `programDir`: "../doc/osktools.pdf"
// (the build tree and a portable install) or "../share/doc/oskel/osktools.pdf"
// (an install under a prefix), made absolute with "." and ".." resolved. The
// first that exists wins; when neither exists the first is returned.
QString HelpDocumentPath(const QString &programDir);
// Opens the manual of the running program with the desktop's viewer. A
// missing file is not reported: returns false and shows nothing.
bool OpenHelpDocument();
