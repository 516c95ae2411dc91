#pragma once
// TRoutineDocument: one open routine: the name, the type ("INT", "MAC",
// "INC" or empty), the location (a source directory ending in "/", a
// namespace, or empty), the file's stamp ("days,seconds") when last read or
// written, the text, and whether the text was changed since.
//
// Everything that shows a routine (tab titles, Window menu items, the status
// bar, enabled actions) follows the signals instead of asking again later.
// The document manager (routinedocumentmanager.h) owns the documents; an
// editor view (childform.h) shows one.

#include <QObject>
#include <QString>
#include <QStringList>

// Where a document's text is kept while a view shows it: the view's editor,
// so that typing copies nothing. Without a view the document keeps the lines.
class TRoutineTextBuffer {
public:
    virtual ~TRoutineTextBuffer() = default;
    virtual QStringList Lines() const = 0;
    virtual void SetLines(const QStringList &lines) = 0;
};

class TRoutineDocument : public QObject {
    Q_OBJECT
public:
    explicit TRoutineDocument(QObject *parent = nullptr) : QObject(parent) {}

    QString Name() const { return m_name; }
    QString Type() const { return m_type; }
    QString Location() const { return m_location; }
    QString ModStamp() const { return m_modStamp; }
    bool IsModified() const { return m_modified; }

    // The text as lines without line ends.
    QStringList Lines() const { return m_buffer ? m_buffer->Lines() : m_lines; }
    void SetLines(const QStringList &lines);
    // The view's editor takes the text and holds it from now on; nullptr
    // takes it back into the document (the view is going).
    void AttachBuffer(TRoutineTextBuffer *buffer);

    // Each emits renamed() when the value changes.
    void SetName(const QString &name);
    void SetType(const QString &type);
    void SetLocation(const QString &location);
    // Name, type and location at once, with one renamed() when any changed.
    void Rename(const QString &name, const QString &type, const QString &location);

    void SetModStamp(const QString &stamp) { m_modStamp = stamp; }
    // Emits modifiedChanged() when the state changes.
    void SetModified(bool modified);

    // The text was written to `stamp`'s file: not modified any more; saved().
    void MarkSaved(const QString &stamp);
    // The text was read again from the server: not modified; reloaded().
    void MarkReloaded(const QString &stamp);

    // The caption of the routine's page and Window menu item: the name, with
    // " *" when modified; a modified routine that is not stored in a source
    // directory of its own (its location is empty or `nameSpace`) shows its
    // type too.
    QString Title(const QString &nameSpace) const;

signals:
    void modifiedChanged(bool modified);
    void renamed();
    void saved();
    void reloaded();

private:
    QString m_name;
    QString m_type;
    QString m_location;
    QString m_modStamp;
    QStringList m_lines;  // the text while no view holds it
    TRoutineTextBuffer *m_buffer = nullptr;
    bool m_modified = false;
};

// The title rule of TRoutineDocument::Title, for any values.
QString PageTitle(const QString &routineName, const QString &routineType, const QString &location,
                  const QString &nameSpace, bool modified);
