/*
 * Walks the user through a routine import on three stacked pages: options (format, header preview,
 * target directory), the routine list with overwrite and compile choices, and the result log with
 * progress. Next moves from options to the list through BuildList, and from the list into
 * RunImport. Back returns only from the list to options. RunImport and the Close path share m_idle
 * and m_interrupted. While an import runs, Close, Escape and closing the window only set
 * m_interrupted, which the import's cancel callback polls. Every step that reads the file reopens
 * it from its start.
 */
#include "transfer/ui/rouimportform.h"

#include "session/textconv.h"
#include "session/ui/messages.h"
#include "transfer/routinenames.h"
#include "transfer/routinetransfer.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The hourglass for the length of a handler; message boxes get the normal
// cursor back while they are shown.
class THourglass {
public:
    // Pushes the wait cursor onto Qt's override stack. The destructor pops it, so the cursor comes
    // back when the handler returns or throws.
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
};

template <class F>
auto WithNormalCursor(F &&f)
{
    // Pushes an arrow above any hourglass and pops it when f returns or throws, then returns f's
    // result. Callers that need no result return 0 from f.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    return f();
}

QFile &OpenForReading(QFile &file)
{
    // On failure, throws ETransferError carrying the file name and Qt's error text. Returning the
    // same file lets it be passed straight into a reader.
    if (!file.open(QIODevice::ReadOnly))
        throw ETransferError("Cannot open file \"" + file.fileName().toStdString() + "\". " +
                             file.errorString().toStdString());
    return file;
}

QString Local(const QByteArray &serverText)
{
    return QString::fromUtf8(ServerToLocal(serverText));
}

} // namespace

TRouImportForm::TRouImportForm(TOskConnect &session, const QString &fileName, QWidget *parent)
    : QDialog(parent), m_session(session), m_fileName(fileName)
{
    setWindowTitle(QStringLiteral("Routine Import"));
    auto *layout = new QVBoxLayout(this);
    NB = new QStackedWidget(this);
    layout->addWidget(NB);

    PageOptions = new QWidget(NB);
    auto *options = new QVBoxLayout(PageOptions);
    rgFormat = new QGroupBox(QStringLiteral("Select which routine format is used:"), PageOptions);
    auto *formats = new QVBoxLayout(rgFormat);
    rgFormatItems = new QButtonGroup(this);
    // Button ids are 0 for ANSI, 1 for MSM and 2 for Cache. showEvent and rgFormatClick rely on
    // these ids.
    const QStringList names = {QStringLiteral("ANSI"), QStringLiteral("MSM"), QStringLiteral("Cache")};
    for (int i = 0; i < names.size(); ++i) {
        auto *rb = new QRadioButton(names[i], rgFormat);
        rgFormatItems->addButton(rb, i);
        formats->addWidget(rb);
    }
    rgFormatItems->button(0)->setChecked(true);
    options->addWidget(rgFormat);
    QPalette grey = palette();
    // The read-only header fields take the button colour as their background.
    grey.setColor(QPalette::Base, palette().color(QPalette::Button));
    options->addWidget(new QLabel(QStringLiteral("Routines exported with header:"), PageOptions));
    edtHeader = new QLineEdit(PageOptions);
    edtHeader->setAccessibleName(QStringLiteral("Routines exported with header"));
    options->addWidget(edtHeader);
    options->addWidget(new QLabel(QStringLiteral("Export information:"), PageOptions));
    edtInfo = new QLineEdit(PageOptions);
    edtInfo->setAccessibleName(QStringLiteral("Export information"));
    options->addWidget(edtInfo);
    for (QLineEdit *e : {edtHeader, edtInfo}) {
        e->setReadOnly(true);
        e->setPalette(grey);
    }
    lbDirs = new QLabel(QStringLiteral("Select one of the following directory of routines:"), PageOptions);
    lwDirs = new QTreeWidget(PageOptions);
    lwDirs->setAccessibleName(QStringLiteral("Directory of routines"));
    lwDirs->setHeaderLabels({QStringLiteral("Directory")});
    lwDirs->setRootIsDecorated(false);
    // These stay hidden until showEvent, which shows them on each showing.
    lbDirs->setVisible(false);
    lwDirs->setVisible(false);
    options->addWidget(lbDirs);
    options->addWidget(lwDirs);
    NB->addWidget(PageOptions);

    PageList = new QWidget(NB);
    auto *list = new QGridLayout(PageList);
    list->addWidget(new QLabel(QStringLiteral("List of available routines, select what to import:"), PageList), 0, 0, 1, 2);
    lbNames = new QListWidget(PageList);
    lbNames->setAccessibleName(QStringLiteral("List of available routines, select what to import"));
    list->addWidget(lbNames, 1, 0, 3, 1);
    btnCheckAll = new QPushButton(QStringLiteral("Select All"), PageList);
    btnUncheckAll = new QPushButton(QStringLiteral("Unselect All"), PageList);
    list->addWidget(btnCheckAll, 1, 1);
    list->addWidget(btnUncheckAll, 2, 1);
    rgOwerwrite = new QGroupBox(QStringLiteral("If this routine[s] already exists:"), PageList);
    auto *owr = new QHBoxLayout(rgOwerwrite);
    rgOwerwriteItems = new QButtonGroup(this);
    // RunImport maps ids 0, 1 and 2 to overwrite all, overwrite none and ask. The default, id 0,
    // overwrites.
    const QStringList choices = {QStringLiteral("Overwrite all"), QStringLiteral("Don't overwrite"),
                                 QStringLiteral("Ask about each to confirm")};
    for (int i = 0; i < choices.size(); ++i) {
        auto *rb = new QRadioButton(choices[i], rgOwerwrite);
        rgOwerwriteItems->addButton(rb, i);
        owr->addWidget(rb);
    }
    rgOwerwriteItems->button(0)->setChecked(true);
    list->addWidget(rgOwerwrite, 4, 0, 1, 2);
    cbCompile = new QCheckBox(QStringLiteral("Compile routine[s] after import"), PageList);
    cbCompile->setChecked(true);
    list->addWidget(cbCompile, 5, 0, 1, 2);
    NB->addWidget(PageList);

    PageResult = new QWidget(NB);
    auto *result = new QVBoxLayout(PageResult);
    result->addWidget(new QLabel(QStringLiteral("Import result:"), PageResult));
    memo = new QPlainTextEdit(PageResult);
    memo->setAccessibleName(QStringLiteral("Import result"));
    memo->setReadOnly(true);
    result->addWidget(memo);
    pbImport = new QProgressBar(PageResult);
    pbImport->setObjectName(QStringLiteral("pbImport"));
    pbImport->setAccessibleName(QStringLiteral("Progress"));
    pbImport->setTextVisible(false);
    pbImport->setValue(0);
    result->addWidget(pbImport);
    lbImportCount = new QLabel(PageResult);
    lbImportCount->setObjectName(QStringLiteral("lbImportCount"));
    result->addWidget(lbImportCount);
    NB->addWidget(PageResult);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnBack = new QPushButton(QStringLiteral("<< &Back"), this);
    btnNext = new QPushButton(QStringLiteral("&Next>>"), this);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnBack->setEnabled(false);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    resize(560, 420);

    // This is wrapped in GuardHandler because rgFormatClick throws when the file cannot be opened.
    connect(rgFormatItems, &QButtonGroup::idClicked, this, [this](int) { GuardHandler([this] { rgFormatClick(); }); });
    connect(btnNext, &QPushButton::clicked, this, &TRouImportForm::btnNextClick);
    connect(btnBack, &QPushButton::clicked, this, &TRouImportForm::btnBackClick);
    connect(btnClose, &QPushButton::clicked, this, &TRouImportForm::btnCloseClick);
    connect(btnCheckAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lbNames->count(); ++i)
            lbNames->item(i)->setCheckState(Qt::Checked);
    });
    connect(btnUncheckAll, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < lbNames->count(); ++i)
            lbNames->item(i)->setCheckState(Qt::Unchecked);
    });
}

void TRouImportForm::SetDirectories(const QStringList &dirs)
{
    lwDirs->clear();
    for (const QString &d : dirs)
        lwDirs->addTopLevelItem(new QTreeWidgetItem(QStringList{d}));
}

void TRouImportForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing starts idle on the options page, whatever state an earlier showing left.
    m_interrupted = false;
    m_idle = true;
    NB->setCurrentWidget(PageOptions);
    lbDirs->setVisible(true);
    lwDirs->setVisible(true);
    // Under the default single selection, making the first row current also selects it, which
    // BuildList requires.
    if (lwDirs->topLevelItemCount() > 0)
        lwDirs->setCurrentItem(lwDirs->topLevelItem(0));
    GuardHandler([this] {
        QFile file(m_fileName);
        TLineReader lines(OpenForReading(file));
        // The format is guessed from the first line only, and the radio buttons let the user
        // override it.
        const TRoutineFormat format = DetectRoutineFormat(lines.ReadLine());
        // Set without running the click handler, then run it once.
        rgFormatItems->button(format == TRoutineFormat::Ansi ? 0 : format == TRoutineFormat::Msm ? 1 : 2)
            ->setChecked(true);
        rgFormatClick();
    });
}

void TRouImportForm::rgFormatClick()
{
    QFile file(m_fileName);
    TLineReader lines(OpenForReading(file));
    const QString line1 = Local(lines.ReadLine());
    const QString line2 = Local(lines.ReadLine());
    const bool cache = rgFormatItems->checkedId() == 2;
    edtInfo->setText(cache ? line2 : line1);
    edtHeader->setText(cache ? line1 : line2);
}

void TRouImportForm::btnNextClick()
{
    // The result page has no further step, and RunImport also disables Next there.
    if (NB->currentWidget() == PageResult)
        return;
    THourglass hourglass;
    GuardHandler([this] {
        if (NB->currentWidget() == PageOptions)
            BuildList();
        else
            RunImport();
    });
}

void TRouImportForm::BuildList()
{
    QTreeWidgetItem *dir = lwDirs->currentItem();
    // The current row must also be selected, so a row the user deselected, or a blank name, does
    // not count as a target.
    if (!dir || !dir->isSelected() || dir->text(0).isEmpty()) {
        // Without a target directory there is nothing to import into.
        WithNormalCursor([] {
            ShowMessageBox(miInformation, QStringLiteral("Select one of the following directory of routines:"));
            return 0;
        });
        return;
    }
    // Kept for RunImport and TargetDirectory. Going Back and then Next again replaces it.
    m_dir = dir->text(0);
    NB->setCurrentWidget(PageList);
    btnBack->setEnabled(true);
    lbNames->clear();
    QFile file(m_fileName);
    TRoutineFileReader reader(OpenForReading(file));
    TRoutineEntry entry;
    // Each entry read from the file becomes a checked row, and only its name is used here.
    while (reader.NextEntry(entry)) {
        // An invalid name gets its own message and no row, so it can never be selected for import.
        if (!TransferRoutineNameValid(entry.Name)) {
            WithNormalCursor([&] {
                ShowMessageBox(miInformation, QStringLiteral("Routine \"") + Local(entry.Name) +
                                                  QStringLiteral("\" is invalid name."));
                return 0;
            });
            continue;
        }
        auto *item = new QListWidgetItem(Local(entry.Name), lbNames);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void TRouImportForm::btnBackClick()
{
    // Back works only from the list page, so there is no way back from the result page.
    if (NB->currentWidget() != PageList)
        return;
    NB->setCurrentWidget(PageOptions);
    btnBack->setEnabled(false);
}

void TRouImportForm::AddMemo(const QByteArray &serverText)
{
    QString text = Local(serverText);
    // appendPlainText already starts a new paragraph, so a trailing newline would show as an empty
    // line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    memo->appendPlainText(text);
}

void TRouImportForm::RunImport()
{
    // Navigation is disabled for the run, and Close turns into Cancel.
    btnBack->setEnabled(false);
    btnNext->setEnabled(false);
    m_interrupted = false;
    m_idle = false;
    btnClose->setText(QStringLiteral("&Cancel"));
    NB->setCurrentWidget(PageResult);
    memo->clear();
    // Its destructor runs when RunImport ends, either normally or through an exception from
    // ImportRoutines. It restores the idle state and the Close caption so the dialog can be closed
    // again.
    struct Finish {
        TRouImportForm *form;
        ~Finish()
        {
            form->m_interrupted = false;
            form->m_idle = true;
            form->btnClose->setText(QStringLiteral("&Close"));
        }
    } finish{this};

    TRoutineImportOptions options;
    // The import takes server-encoded text, converted here from the local text shown in the list.
    options.Directory = LocalToServer(m_dir.toUtf8());
    for (int i = 0; i < lbNames->count(); ++i)
        if (lbNames->item(i)->checkState() == Qt::Checked)
            options.Selected.append(LocalToServer(lbNames->item(i)->text().toUtf8()));
    const int choice = rgOwerwriteItems->checkedId();
    // Any id other than 1 or 2 falls back to overwrite all.
    options.Overwrite = choice == 1 ? TOverwrite::None : choice == 2 ? TOverwrite::Ask : TOverwrite::All;
    options.Ask = [](const QByteArray &name) {
        const TMsgButton answer = WithNormalCursor([&] {
            return AskConfirmation(QStringLiteral("Routine \"") + Local(name) +
                                       QStringLiteral("\" already exists. Owerwrite?"),
                                   mbYes | mbNo | mbCancel);
        });
        // Only mbYes and mbNo map to their own answers; anything else from the box counts as
        // Cancel.
        return answer == mbYes ? TOverwriteAnswer::Yes : answer == mbNo ? TOverwriteAnswer::No : TOverwriteAnswer::Cancel;
    };
    options.Compile = cbCompile->isChecked();
    options.OnMemo = [this](const QByteArray &text) { AddMemo(text); };
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    const auto show = [&] {
        // Whole seconds are shown as m:ss. For example, 75000 ms gives 75 s and the text "1:15",
        // and 5000 ms gives "0:05".
        const qint64 s = clock.elapsed() / 1000;
        lbImportCount->setText(QStringLiteral("%1 routine(s) done, elapsed: %2:%3")
                                   .arg(written)
                                   .arg(s / 60)
                                   .arg(s % 60, 2, 10, QLatin1Char('0')));
        // The value is clamped so a count above the selected total cannot pass the bar's end.
        pbImport->setValue(int(std::min<qint64>(written, pbImport->maximum())));
    };
    // At least 1, so that with nothing selected the range is 0 to 1; Qt would show a busy
    // indicator for a 0 to 0 range.
    pbImport->setRange(0, int(std::max<qsizetype>(options.Selected.size(), 1)));
    pbImport->setValue(0);
    show();
    // Each routine written bumps the counter and refreshes the label and the bar.
    options.OnWritten = [&](const QByteArray &) {
        ++written;
        show();
    };
    TTransferProgress progress;
    progress.Cancelled = [&] {
        show();
        // Pending events are processed so a click on btnClose can run btnCloseClick and set
        // m_interrupted while the import's own loop is busy.
        QCoreApplication::processEvents();
        return m_interrupted;
    };
    QFile file(m_fileName);
    const TRoutineImportResult outcome = ImportRoutines(m_session, OpenForReading(file), options, progress);
    show();
    // A finished run fills the bar even if fewer routines were counted than selected. An
    // interrupted run keeps its last value.
    if (!outcome.Interrupted)
        pbImport->setValue(pbImport->maximum());
}

void TRouImportForm::btnCloseClick()
{
    // While an import runs, Close only requests cancellation, which the running loop sees through
    // progress.Cancelled.
    if (!m_idle) {
        m_interrupted = true;
        return;
    }
    QDialog::reject();
}

void TRouImportForm::reject()
{
    // Escape and closing the window also go through reject, so they too cancel a running import
    // instead of closing the dialog mid-run.
    btnCloseClick();
}
