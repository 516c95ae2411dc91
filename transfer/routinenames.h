#pragma once
// The routine rules the transfer operations rely on: GT.M's routine-name rule
// and a routine's file name on the server.

#include <QByteArray>

// GT.M's routine-name rule ("%" or a letter first, then letters and digits,
// at most 31): a leading digit (1AB) passes the editor's list rule, but $TEXT
// fails on it with RTNNAME and the compiler and zlink reject it, so such a
// name is never imported.
bool TransferRoutineNameValid(const QByteArray &name);
// The routine's file name without ".m": "%XY" -> "_XY".
QByteArray TransferRoutineFileName(const QByteArray &name);
