#include "transfer/core/exporttarget.h"

#include "transfer/core/linereader.h"

#include <QFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

// True when `path` names something that exists and is no regular file
// (symbolic links followed, as an open follows them).
bool IsSpecialFile(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode);
}

}  // namespace

TExportTarget::TExportTarget(const QString &path)
    : m_path(path)
{
    if (IsSpecialFile(path)) {
        m_stream = std::make_unique<QFile>(path);
        // No truncation and no rename: a FIFO, a device or a pipe takes the
        // bytes as they come.
        if (!m_stream->open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
            throw ETransferError("Cannot create " + path.toStdString() + ": " + m_stream->errorString().toStdString());
        return;
    }
    m_save = std::make_unique<QSaveFile>(path);
    if (!m_save->open(QIODevice::WriteOnly))
        throw ETransferError("Cannot create " + path.toStdString() + ": " + m_save->errorString().toStdString());
}

TExportTarget::~TExportTarget()
{
    if (m_save && m_save->isOpen())
        m_save->cancelWriting();
}

QIODevice &TExportTarget::Device()
{
    if (m_stream)
        return *m_stream;
    return *m_save;
}

void TExportTarget::Commit()
{
    if (m_stream) {
        // A write the buffer took may fail only when it goes out.
        const bool ok = m_stream->flush() && m_stream->error() == QFileDevice::NoError;
        const QString why = m_stream->errorString();
        m_stream->close();
        if (!ok)
            throw ETransferError("Cannot write " + m_path.toStdString() + ": " + why.toStdString());
        return;
    }
    if (!m_save->commit())
        throw ETransferError("Cannot write " + m_path.toStdString() + ": " + m_save->errorString().toStdString());
}

void TExportTarget::Cancel()
{
    if (m_stream)
        m_stream->close();
    else
        m_save->cancelWriting();
}
