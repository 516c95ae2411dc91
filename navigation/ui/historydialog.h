#pragma once
// "History": the versions of a routine kept in the local history, newest
// first with their times and sizes; the selected one is shown compared with
// the editor's current text, and "Restore" returns it.
//
// What a host provides: the history store, the server key
// (TLocalHistory::ServerKey of its session), the routine's name and the
// editor's current lines. It runs the dialog through the message layer
// (ExecDialog); on Accepted it puts RestoredLines() into the editor and
// leaves it modified (the user then saves it).

#include <QDialog>
#include <QList>
#include <QStringList>

#include "navigation/localhistory.h"

class QPushButton;
class QTreeWidget;
class TCompareWidget;

class THistoryDialog : public QDialog {
    Q_OBJECT
public:
    THistoryDialog(const TLocalHistory &history, const QString &server, const QByteArray &routine,
                   const QStringList &current, QWidget *parent = nullptr);

    QTreeWidget *VersionList() const { return m_versions; }
    TCompareWidget *Compare() const { return m_compare; }
    const QList<THistoryVersion> &Versions() const { return m_list; }

    // Shows version `row` (0 = newest) beside the current text.
    void SelectVersion(int row);
    // The selected version's lines (local text), as the editor splits a file.
    QStringList RestoredLines() const { return m_selectedLines; }

private:
    const TLocalHistory &m_history;
    QString m_server;
    QByteArray m_routine;
    QStringList m_current;
    QList<THistoryVersion> m_list;
    QStringList m_selectedLines;
    QTreeWidget *m_versions;
    TCompareWidget *m_compare;
    QPushButton *m_restore;
};
