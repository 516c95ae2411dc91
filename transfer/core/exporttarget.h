#pragma once
// The local file an export writes. A regular file, or a name that does not
// exist yet, is written into a temporary file beside it that is renamed over
// it when the export is complete, so a failed or cancelled export leaves the
// file as it was. Anything else that exists under the name (a FIFO, a
// device, /dev/fd/N of a shell's process substitution) is opened as it is
// and written in place as a stream: it stays what it is.

#include <QString>

#include <memory>

class QIODevice;
class QFile;
class QSaveFile;

class TExportTarget {
public:
    // Opens the target; throws ETransferError "Cannot create PATH: reason".
    explicit TExportTarget(const QString &path);
    ~TExportTarget();
    TExportTarget(const TExportTarget &) = delete;
    TExportTarget &operator=(const TExportTarget &) = delete;

    QIODevice &Device();
    // Whether the target is written in place (not a regular file).
    bool InPlace() const { return m_stream != nullptr; }
    // Ends a complete export: every byte written out (the temporary file
    // renamed over the target). Throws ETransferError "Cannot write PATH:
    // reason" for any write error (a full disk, ENOSPC of /dev/full).
    void Commit();
    // Ends an export that stopped: the temporary file removed, a stream closed.
    void Cancel();

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_save;
    std::unique_ptr<QFile> m_stream;
};
