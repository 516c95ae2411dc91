/*
 * Holds one routine's name, type, location, stamp, modified flag and text, and emits a signal only
 * when a value actually changes. The text lives in the document's own list until AttachBuffer
 * hands it to a view's buffer, and it is copied back when the buffer is detached, so Lines and
 * SetLines behave the same either way.
 */
#include "routine-editor/routinedocument.h"

void TRoutineDocument::SetName(const QString &name) { Rename(name, m_type, m_location); }
void TRoutineDocument::SetType(const QString &type) { Rename(m_name, type, m_location); }
void TRoutineDocument::SetLocation(const QString &location) { Rename(m_name, m_type, location); }

void TRoutineDocument::Rename(const QString &name, const QString &type, const QString &location)
{
    // Setting the same three values again emits nothing.
    if (name == m_name && type == m_type && location == m_location)
        return;
    m_name = name;
    m_type = type;
    m_location = location;
    emit renamed();
}

void TRoutineDocument::SetLines(const QStringList &lines)
{
    if (m_buffer)
        m_buffer->SetLines(lines);
    else
        m_lines = lines;
}

void TRoutineDocument::AttachBuffer(TRoutineTextBuffer *buffer)
{
    // Attaching the buffer already held does nothing; switching buffers moves the text from the
    // old buffer through m_lines into the new one.
    if (buffer == m_buffer)
        return;
    if (m_buffer)
        m_lines = m_buffer->Lines();
    m_buffer = buffer;
    if (m_buffer) {
        m_buffer->SetLines(m_lines);
        m_lines.clear();
    }
}

void TRoutineDocument::SetModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    emit modifiedChanged(modified);
}

void TRoutineDocument::MarkSaved(const QString &stamp)
{
    // The stamp is set before SetModified, so modifiedChanged handlers already see the new stamp.
    m_modStamp = stamp;
    SetModified(false);
    emit saved();
}

void TRoutineDocument::MarkReloaded(const QString &stamp)
{
    m_modStamp = stamp;
    SetModified(false);
    emit reloaded();
}

QString TRoutineDocument::Title(const QString &nameSpace) const
{
    return PageTitle(m_name, m_type, m_location, nameSpace, m_modified);
}

QString PageTitle(const QString &routineName, const QString &routineType, const QString &location,
                  const QString &nameSpace, bool modified)
{
    // Examples: unmodified "ABC" shows "ABC"; modified, located "user" with namespace "USER", type
    // "MAC" shows "ABC.MAC *"; located "/src/" shows "ABC *"; unnamed shows " *".
    if (!modified)
        return routineName;
    if (routineName.isEmpty())
        return QStringLiteral(" *");
    if (!location.isEmpty() && location.compare(nameSpace, Qt::CaseInsensitive) != 0)
        return routineName + QStringLiteral(" *");
    return routineName + QLatin1Char('.') + routineType + QStringLiteral(" *");
}
