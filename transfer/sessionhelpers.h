#pragma once
// Small helpers over the session shared by the transfer operations.

#include <QByteArray>

class TOskConnect;

// Evaluate that returns the whole value, also when the server sends it in
// several chunks (the session itself hands earlier chunks only to OnGroupRead).
QByteArray EvaluateWhole(TOskConnect &session, const QByteArray &expression);
