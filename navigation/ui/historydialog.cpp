/*
 * Builds the history dialog. The constructor fetches the kept versions once into m_list and adds
 * one tree row per version in that order, so a row index is also an index into m_list. Every
 * selection goes through SelectVersion, whether the user makes it or the constructor preselects
 * row 0; it reads that version from the store and shows it beside the editor's text. Restore
 * accepts and Close rejects, and the caller then takes RestoredLines.
 */
#include "navigation/ui/historydialog.h"

#include "navigation/ui/comparewidget.h"
#include "routine-core/routinefiles.h"
#include "session/ui/named.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

THistoryDialog::THistoryDialog(const TLocalHistory &history, const QString &server, const QByteArray &routine,
                               const QStringList &current, QWidget *parent)
    : QDialog(parent)
    , m_history(history)
    , m_server(server)
    , m_routine(routine)
    , m_current(current)
    , m_list(history.Versions(server, routine))
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(tr("History of %1").arg(QString::fromLatin1(routine)));
    setAccessibleName(windowTitle());

    m_versions = Named(new QTreeWidget(this), "lwVersions");
    m_versions->setAccessibleName(tr("Versions"));
    m_versions->setHeaderLabels({tr("Time"), tr("Size")});
    m_versions->setRootIsDecorated(false);
    m_versions->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (const THistoryVersion &v : m_list) {
        auto *item = new QTreeWidgetItem(m_versions);
        item->setText(0, v.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        item->setText(1, QLocale().formattedDataSize(v.Size, 1, QLocale::DataSizeTraditionalFormat));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }

    m_compare = Named(new TCompareWidget(this), "Compare");
    m_compare->SetCaptions(tr("Kept version"), tr("Editor's text"));
    m_compare->SetBlockCopyEnabled(false);

    auto *box = new QDialogButtonBox(this);
    m_restore = Named(box->addButton(tr("&Restore"), QDialogButtonBox::AcceptRole), "btnRestore");
    m_restore->setAccessibleName(tr("Restore"));
    m_restore->setEnabled(false);
    auto *close = Named(box->addButton(QDialogButtonBox::Close), "btnClose");
    close->setAccessibleName(tr("Close"));
    connect(m_restore, &QPushButton::clicked, this, &QDialog::accept);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The signal gives an item, not a row; a null item maps to -1, which SelectVersion treats as
    // no selection.
    connect(m_versions, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        SelectVersion(item ? m_versions->indexOfTopLevelItem(item) : -1);
    });

    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_versions);
    splitter->addWidget(m_compare);
    splitter->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);
    layout->addWidget(box);
    resize(1000, 700);

    // Setting the current item fires currentItemChanged, so the newest version is loaded and
    // Restore enabled before the dialog shows.
    if (!m_list.isEmpty())
        m_versions->setCurrentItem(m_versions->topLevelItem(0));
}

void THistoryDialog::SelectVersion(int row)
{
    // Cleared first so an out-of-range row leaves RestoredLines empty instead of holding the
    // previously shown version.
    m_selectedLines.clear();
    if (row < 0 || row >= m_list.size()) {
        m_restore->setEnabled(false);
        m_compare->SetTexts({}, m_current);
        return;
    }
    // A call whose row is not the current item selects it instead; that re-enters through
    // currentItemChanged with the same row, and the inner call does the single read.
    if (m_versions->currentItem() != m_versions->topLevelItem(row)) {
        m_versions->setCurrentItem(m_versions->topLevelItem(row));  // comes back here
        return;
    }
    const QByteArray bytes = m_history.Read(m_server, m_routine, m_list[row].Id);
    for (const QByteArray &line : SplitRoutineText(bytes))
        m_selectedLines.append(QString::fromUtf8(line));
    m_compare->SetTexts(m_selectedLines, m_current);
    m_restore->setEnabled(true);
}
