/*
 * Runs session requests whose replies arrive in chunks, either joining the chunks into one value
 * or passing each one to a handler, and raises the reply limit for one scope. Each function puts
 * in its own OnGroupRead handler, and a guard puts the caller's handler back when the call returns
 * or throws.
 */
#include "transfer/sessionhelpers.h"

#include "session/oskconnect.h"

namespace {
// Puts a session's OnGroupRead back on every exit path.
class TGroupReadGuard {
public:
    explicit TGroupReadGuard(TOskConnect &session) : m_session(session), m_saved(session.OnGroupRead) {}
    ~TGroupReadGuard() { m_session.OnGroupRead = m_saved; }

private:
    TOskConnect &m_session;
    TOskConnect::TMConnectGroupRead m_saved;
};
} // namespace

QByteArray EvaluateWhole(TOskConnect &session, const QByteArray &expression)
{
    TGroupReadGuard guard(session);
    QByteArray chunks;
    session.OnGroupRead = [&chunks](TOskConnect &, const QByteArray &value, bool &) { chunks += value; };
    const QByteArray last = session.Evaluate(expression);
    // Earlier chunks reach only the handler and Evaluate returns just the last one, so the last is
    // appended after them to keep arrival order.
    return chunks + last;
}

void ExecuteStreamed(TOskConnect &session, const QByteArray &commandLine,
                     const std::function<bool(const QByteArray &chunk)> &chunk)
{
    TGroupReadGuard guard(session);
    session.OnGroupRead = [&chunk](TOskConnect &, const QByteArray &value, bool &cont) { cont = chunk(value); };
    session.Execute(commandLine);
}

TReplyLimitScope::TReplyLimitScope(TOskConnect &session, qsizetype bytes) : m_session(session), m_bytes(bytes)
{
    // The limit is only ever raised, never lowered here, and the destructor restores it only under
    // the same test.
    m_saved = m_session.ReplyLimit();
    if (m_bytes > m_saved)
        m_session.SetReplyLimit(m_bytes);
}

TReplyLimitScope::~TReplyLimitScope()
{
    if (m_bytes > m_saved)
        m_session.SetReplyLimit(m_saved);
}
