#pragma once
// Small helpers over the session shared by the transfer operations.

#include <QByteArray>
#include <functional>

class TOskConnect;

// Evaluate that returns the whole value, also when the server sends it in
// several chunks (the session itself hands earlier chunks only to OnGroupRead).
QByteArray EvaluateWhole(TOskConnect &session, const QByteArray &expression);

// Execute whose reply comes as value chunks: each chunk goes to `chunk` as it
// arrives (the session keeps none of them). The handler returns false to
// stop the delivery: the rest of the reply is then read and dropped, so the
// session stays in step. The handler must not throw.
void ExecuteStreamed(TOskConnect &session, const QByteArray &commandLine,
                     const std::function<bool(const QByteArray &chunk)> &chunk);

// Lets one batch request's reply pass `bytes` (its budget plus one largest
// value) while the scope lasts; the session's own limit is for single values.
class TReplyLimitScope {
public:
    TReplyLimitScope(TOskConnect &session, qsizetype bytes);
    ~TReplyLimitScope();
    TReplyLimitScope(const TReplyLimitScope &) = delete;
    TReplyLimitScope &operator=(const TReplyLimitScope &) = delete;

private:
    TOskConnect &m_session;
    qsizetype m_bytes;
    qsizetype m_saved = 0;
};
