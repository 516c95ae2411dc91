#pragma once
// The terminal output of the session and the compilers' lines, as the Compile
// list shows them.

#include <QString>
#include <QStringList>

// The terminal output shown in the Compile list: text is appended to Buffer
// and Lines are its lines; above MaxLines lines the oldest DropLines go at once.
struct TTerminalLog {
    static constexpr int MaxLines = 500;
    static constexpr int DropLines = 101;
    QString Buffer;
    QStringList Lines;
    // Returns true when lines were dropped.
    bool Append(const QString &text);
    void Clear();
};
