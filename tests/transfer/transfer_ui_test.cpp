// The transfer dialogs offscreen: what each shows, how its controls depend on
// one another, and the routine import wizard driven page by page against a
// real GT.M server.

#include "session/oskconnect.h"
#include "session/textconv.h"
#include "session/ui/scriptedmessages.h"
#include "support/gtmserver.h"
#include "transfer/ui/gloexportform.h"
#include "transfer/ui/importglobalsform.h"
#include "transfer/ui/openglobalsform.h"
#include "transfer/ui/rouimportform.h"
#include "transfer/ui/rouoptionsform.h"
#include "transfer/ui/transfercommands.h"
#include "transfer/ui/waitform.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so both are kept at
// namespace scope rather than on a stack frame.
int argc = 1;
char arg0[] = "test_transfer_ui";
char *argv[] = {arg0, nullptr};

QApplication &App()
{
    // Created on the first call and never deleted, so one application object serves every test in
    // the process; each fixture calls this before it builds any widget, because widgets cannot
    // exist without it.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// Each test gets a fresh temporary directory and its own scripted message layer, so files and
// message counts never leak from one test into the next.
class TransferDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        SetPassThroughText(true);
        // A message the script did not expect becomes a non-fatal gtest failure, so the test
        // carries on and later expectations still report.
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
    }
    // Writes the bytes under the temporary directory and returns the path; if the open fails, the
    // failure is recorded but the path is still returned.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    TScriptedMessages messages;
    // Declared after messages because it refers to it, so it is built after it and destroyed
    // before it.
    TScopedMessageLayer layer{messages};
};

TEST_F(TransferDialogs, WaitFormCancelSetsTheFlag)
{
    TWaitForm form("Exporting routine(s) to x.rtn\r\nPlease, wait.");
    EXPECT_EQ(form.windowTitle(), "Data Transfer");
    EXPECT_EQ(form.btnCancel->text(), "&Cancel");
    EXPECT_TRUE(form.lbMessage->wordWrap());
    // The progress value is taken before the click and still reports the cancel afterwards, so it
    // shares the flag with the form rather than copying its state.
    const TTransferProgress progress = form.Progress();
    EXPECT_FALSE(progress.IsCancelled());
    form.show();
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    EXPECT_TRUE(progress.IsCancelled());
    EXPECT_TRUE(form.isVisible()) << "the running command closes the window, not the button";
}

// The combo's item order maps directly to the format: index 0 is Ansi, 1 is Cache and 2 is Msm.
TEST_F(TransferDialogs, RoutineExportOptions)
{
    TROUOptionsForm form;
    EXPECT_EQ(form.windowTitle(), "Select Routine Export Options");
    QStringList items;
    for (int i = 0; i < form.cbFormat->count(); ++i)
        items << form.cbFormat->itemText(i);
    EXPECT_EQ(items, (QStringList{"ANSI", "Cache", "MSM"}));
    EXPECT_EQ(form.Format(), TRoutineFormat::Ansi);
    form.cbFormat->setCurrentIndex(1);
    EXPECT_EQ(form.Format(), TRoutineFormat::Cache);
    form.cbFormat->setCurrentIndex(2);
    EXPECT_EQ(form.Format(), TRoutineFormat::Msm);
    EXPECT_TRUE(form.btnOK->isDefault());
}

// In the export form button 1 is MSM Stream. Choosing autoload disables the format group and the
// header, and Layout() then reports CacheVariable whatever was checked before.
TEST_F(TransferDialogs, AutoloadHeaderForcesTheThirdLayout)
{
    TGloExportForm form;
    EXPECT_EQ(form.windowTitle(), "Global Export Options");
    EXPECT_EQ(form.rgFormatItems->checkedButton()->text(), "Cache Variabe Length");
    form.show();
    form.rgFormatItems->button(1)->click();
    EXPECT_EQ(form.Layout(), TGlobalLayout::MsmStream);
    form.rbUseAuto->click();
    EXPECT_TRUE(form.UseAutoload());
    EXPECT_FALSE(form.rgFormat->isEnabled());
    EXPECT_FALSE(form.edtHeader->isEnabled());
    EXPECT_EQ(form.Layout(), TGlobalLayout::CacheVariable);
    form.rbUseHeader->click();
    EXPECT_TRUE(form.rgFormat->isEnabled());
    EXPECT_TRUE(form.edtHeader->isEnabled());
}

// Builds one record of the variable-length layout: a two-byte little-endian length followed by the
// bytes. For example "^B" gives 0x02 0x00 '^' 'B', and a 300-byte body gives 0x2C 0x01. Only the
// low 16 bits of the size are kept.
QByteArray Rec(const QByteArray &b)
{
    return QByteArray(1, char(b.size() & 0xff)) + QByteArray(1, char(b.size() >> 8)) + b;
}

// In this form button 2 is MSM Stream and button 0 is Cache Stream. The same two file lines fill
// Info and Header in opposite order depending on which one is checked.
TEST_F(TransferDialogs, ImportConfirmationShowsHeaderItemsAsTheLayoutReadsThem)
{
    // The "~Format=6.S~" marker is cut from the first line before it is shown in Info, yet the
    // form still preselects the variable-length layout for this file.
    const QString msm = Write("msm.gsa", "OSKRE 12/15/26 3:00 AM~Format=6.S~\r\nbackup of A\r\n^A\r\n1\r\n");
    TImportGlobalsForm form(msm);
    EXPECT_EQ(form.windowTitle(), "Confirm Global Import Format");
    EXPECT_EQ(form.rgFormatItems->checkedButton()->text(), "Cache Variable Length");
    form.show();
    // Read as the preselected variable-length layout the text makes no sense, but shows.
    form.rgFormatItems->button(2)->click(); // MSM Stream
    EXPECT_EQ(form.edtInfo->text(), "OSKRE 12/15/26 3:00 AM");
    EXPECT_EQ(form.edtHeader->text(), "backup of A");
    form.rgFormatItems->button(0)->click(); // Cache Stream: items the other way round
    EXPECT_EQ(form.edtHeader->text(), "OSKRE 12/15/26 3:00 AM");
    EXPECT_EQ(form.edtInfo->text(), "backup of A");
    EXPECT_EQ(form.Layout(), TGlobalLayout::CacheStream);

    // In the variable-length layout the first record is the header and the second is the info. The
    // header is shown without its marker, with the trailing "nightly ; " kept as it is.
    const QString var = Write("cache.gsa", Rec("nightly ; ~Format=5.V~") + Rec("OSKRE info") + Rec("^B") + Rec("x"));
    TImportGlobalsForm second(var);
    second.show();
    EXPECT_EQ(second.edtHeader->text(), "nightly ; ");
    EXPECT_EQ(second.edtInfo->text(), "OSKRE info");
    EXPECT_TRUE(second.edtHeader->isReadOnly());
    EXPECT_TRUE(messages.Shown().isEmpty());
    // A record running past the end of the file: nothing to show, no message.
    TImportGlobalsForm cut(Write("cut.gsa", QByteArray("\x09\x00" "abc", 5)));
    cut.show();
    EXPECT_TRUE(cut.edtHeader->text().isEmpty());
    EXPECT_TRUE(messages.Shown().isEmpty());
    // ZWR files are recognised by their first lines, with a header or without.
    const struct {
        const char *what;
        QByteArray text;
        bool zwr;
        const char *header;
    } files[] = {
        {"mupip", "GT.M MUPIP EXTRACT UTF-8\n15-DEC-2026  07:34:23 ZWR\n^A=\"1\"\n", true, "GT.M MUPIP EXTRACT UTF-8"},
        {"zwrite", "^A(1)=12.5\n^A(2)=\"x\"\n", true, ""},
        {"mupip GO", "GT.M MUPIP EXTRACT\n15-DEC-2026  07:37:06\n^A\n1\n", false, nullptr},
        {"stream", "OSKRE info~Format=6.S~\r\nhdr\r\n^A\r\n1\r\n", false, nullptr},
    };
    for (const auto &c : files) {
        // Every round overwrites the same path, so each form reads only its own case's text.
        TImportGlobalsForm form(Write("f.glo", c.text));
        form.show();
        EXPECT_EQ(form.Layout() == TGlobalLayout::Zwr, c.zwr) << c.what;
        if (c.header) {
            EXPECT_EQ(form.edtHeader->text(), c.header) << c.what;
        }
    }
    // A file that cannot be opened: the error message.
    TImportGlobalsForm missing(dir.filePath("missing.gsa"));
    missing.show();
    ASSERT_EQ(messages.Shown().size(), 1);
    EXPECT_EQ(messages.Shown()[0].Icon, miError);
}

// ---- the routine import wizard ----

class RoutineWizard : public GtmServerTest {
protected:
    // Each test connects to the GT.M server and empties a target routine directory under the
    // server environment. File-existence checks then see only what this test wrote. The trailing
    // slash lets target + "ZWA.m" form a path.
    void SetUp() override
    {
        GtmServerTest::SetUp();
        App();
        SetPassThroughText(true);
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        server().connect(session);
        ASSERT_TRUE(session.Active());
        target = server().envDir() + "/r3/";
        QDir(target).removeRecursively();
        QDir().mkpath(target);
    }
    // Always the same file name, so a test that opens two wizards overwrites the first file.
    QString Write(const QByteArray &bytes)
    {
        const QString path = dir.filePath("import.rtn");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Supplies two directories, the empty target first and the server's first routine directory.
    // The wizard makes the first one current, which is where the import writes.
    std::unique_ptr<TRouImportForm> Open(const QByteArray &file)
    {
        auto form = std::make_unique<TRouImportForm>(session, Write(file));
        form->SetDirectories({target, server().routineDirs().first()});
        form->show();
        return form;
    }
    // Returns the routine names on the list page in their displayed order.
    QStringList Listed(TRouImportForm &form)
    {
        QStringList names;
        for (int i = 0; i < form.lbNames->count(); ++i)
            names << form.lbNames->item(i)->text();
        return names;
    }
    TOskConnect session;
    QString target;
    QTemporaryDir dir;
    TScriptedMessages messages;
    TScopedMessageLayer layer{messages};
};

TEST_F(RoutineWizard, FlavourMarkerPicksTheFormatAndTheHeaderFields)
{
    const struct {
        QByteArray line1;
        int id;
        bool infoIsLine1;
    } cases[] = {
        {"10:00 1-Jan-2026~format=msm.s~", 1, true},
        {"no marker at all", 0, true},
        {"Cache for Windows NT^^h^~Format=Cache.S~", 2, false},
    };
    for (const auto &c : cases) {
        auto form = Open(c.line1 + "\r\nsecond line\r\n");
        EXPECT_EQ(form->windowTitle(), "Routine Import");
        EXPECT_EQ(form->rgFormatItems->checkedId(), c.id) << c.line1.constData();
        EXPECT_EQ(form->edtInfo->text(), c.infoIsLine1 ? QString(c.line1) : QString("second line"));
        EXPECT_EQ(form->edtHeader->text(), c.infoIsLine1 ? QString("second line") : QString(c.line1));
        // The wizard opens on its options page with the directory list visible and the target
        // current.
        EXPECT_EQ(form->NB->currentWidget(), form->PageOptions);
        EXPECT_TRUE(form->lwDirs->isVisible());
        EXPECT_EQ(form->lwDirs->currentItem()->text(0), target);
    }
}

// The file starts with two header lines. Each routine is then a name line, its body lines and an
// empty line. A-B (hyphen), 1AB (leading digit) and the 32-character name are each reported once,
// in file order, and left off the list. %ZWB is accepted.
TEST_F(RoutineWizard, ListPageReportsInvalidNamesAndSelectsAll)
{
    auto form = Open("h\nh\nZWA\n q\n\n%ZWB\n q\n\nA-B\n q\n\n1AB\n q\n\n" + QByteArray(32, 'N') + "\n q\n\n");
    form->btnNext->click();
    EXPECT_EQ(form->NB->currentWidget(), form->PageList);
    EXPECT_TRUE(form->btnBack->isEnabled());
    EXPECT_EQ(Listed(*form), (QStringList{"ZWA", "%ZWB"}));
    EXPECT_EQ(messages.Texts(), (QStringList{"Routine \"A-B\" is invalid name.", "Routine \"1AB\" is invalid name.",
                                            "Routine \"" + QString(32, 'N') + "\" is invalid name."}));
    // Every accepted name starts checked.
    EXPECT_EQ(form->lbNames->item(0)->checkState(), Qt::Checked);
    form->btnUncheckAll->click();
    EXPECT_EQ(form->lbNames->item(1)->checkState(), Qt::Unchecked);
    form->btnCheckAll->click();
    EXPECT_EQ(form->lbNames->item(1)->checkState(), Qt::Checked);
    // Going back to the first page disables Back again.
    form->btnBack->click();
    EXPECT_EQ(form->NB->currentWidget(), form->PageOptions);
    EXPECT_FALSE(form->btnBack->isEnabled());
}

// No directories are set, so Next reports exactly one message and stays on the options page.
TEST_F(RoutineWizard, WithoutADirectoryTheListIsNotBuilt)
{
    auto form = std::make_unique<TRouImportForm>(session, Write("h\nh\nZWA\n q\n\n"));
    form->show();
    form->btnNext->click();
    EXPECT_EQ(form->NB->currentWidget(), form->PageOptions);
    EXPECT_EQ(messages.Texts().size(), 1);
}

// Overwrite choice 2 asks per existing routine. Compiling is on by default.
TEST_F(RoutineWizard, ImportAsksAboutExistingRoutinesAndCompiles)
{
    // ZWA is new; HELLO exists (in r1): the question comes, No keeps it.
    auto form = Open("h\nh\nZWA\nZWA ; wizard\n q\n\nHELLO\nHELLO ; not wanted\n q\n\n");
    form->btnNext->click();
    form->rgOwerwriteItems->button(2)->click();
    EXPECT_TRUE(form->cbCompile->isChecked());
    // Queued before Next because the question is asked inside the synchronous click that runs the
    // whole import.
    messages.Answer(mbNo);
    form->btnNext->click();
    EXPECT_EQ(form->NB->currentWidget(), form->PageResult);
    EXPECT_EQ(messages.Texts().last(), "Routine \"HELLO\" already exists. Owerwrite?");
    const QString memo = form->memo->toPlainText();
    EXPECT_TRUE(memo.startsWith("Routine ZWA compiled successfully.\n")) << memo.toStdString();
    EXPECT_TRUE(memo.endsWith("All done.")) << memo.toStdString();
    EXPECT_TRUE(QFile::exists(target + "ZWA.m"));
    EXPECT_FALSE(QFile::exists(target + "HELLO.m"));
    // The bar is full; the count is of the routines written (HELLO was kept).
    EXPECT_EQ(form->pbImport->maximum(), 2);
    EXPECT_EQ(form->pbImport->value(), 2);
    EXPECT_TRUE(form->lbImportCount->text().startsWith("1 routine(s) done, elapsed: "))
        << form->lbImportCount->text().toStdString();
    EXPECT_EQ(form->pbImport->accessibleName(), "Progress");
    EXPECT_FALSE(form->btnNext->isEnabled());
    EXPECT_FALSE(form->btnBack->isEnabled());
    EXPECT_EQ(form->btnClose->text(), "&Close");
    // After the import only Close is usable; Next and Back stay disabled on the result page.
    EXPECT_TRUE(form->Idle());
}

// Thirty routines give the import enough steps that the event loop turns before it ends.
TEST_F(RoutineWizard, CancelDuringTheImportInterrupts)
{
    QByteArray file = "h\nh\n";
    for (int i = 0; i < 30; ++i)
        file += "ZWC" + QByteArray::number(i) + "\n q\n\n";
    auto form = Open(file);
    form->btnNext->click();
    form->cbCompile->setChecked(false);
    // The Close button, captioned "&Cancel" while the import runs, is pressed
    // from the event loop the import keeps turning.
    bool pressed = false;
    // Zero-delay timer tied to the form: it fires on the first event-loop turn inside the import
    // started by the next click, and it is dropped if the form is gone first. pressed proves it
    // ran before that click returned.
    QTimer::singleShot(0, form.get(), [&] {
        EXPECT_EQ(form->btnClose->text(), "&Cancel");
        form->btnClose->click();
        pressed = true;
    });
    form->btnNext->click();
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(form->memo->toPlainText().endsWith("Routine import interrupted.")) << form->memo->toPlainText().toStdString();
    // The last routine was never written, so the import stopped before the end.
    EXPECT_FALSE(QFile::exists(target + "ZWC29.m"));
    EXPECT_TRUE(form->isVisible()) << "Cancel during the import does not close the wizard";
    // Outside a running import the same button closes the wizard.
    form->btnClose->click();
    EXPECT_FALSE(form->isVisible());
}

// The server holds three globals with ^DEMO listed first. The type combo starts disabled.
TEST_F(RoutineWizard, GlobalSelectionListsMatchesAndReturnsCommaText)
{
    TOpenGlobalsForm form(session);
    EXPECT_EQ(form.windowTitle(), "Select Globals");
    EXPECT_FALSE(form.cbType->isEnabled());
    form.LoadList();
    ASSERT_EQ(form.lwRoutines->topLevelItemCount(), 3);
    EXPECT_EQ(form.lwRoutines->topLevelItem(0)->text(0), "^DEMO");
    form.cbName->setEditText("S*");
    // With a mask in the name box, OK reloads the list filtered by it instead of accepting.
    // result() stays 0 and only the one matching global remains.
    form.btnOK->click();
    EXPECT_EQ(form.result(), 0) << "a mask reloads the list and the dialog stays";
    ASSERT_EQ(form.lwRoutines->topLevelItemCount(), 1);
    form.LoadList();
    form.cbName->setEditText("");
    form.LoadList();
    form.lwRoutines->topLevelItem(0)->setSelected(true);
    form.lwRoutines->topLevelItem(2)->setSelected(true);
    // Selected rows are joined with commas in list order, rows 0 and 2 giving "^DEMO,^X".
    EXPECT_EQ(form.NameText(), "^DEMO,^X");
    form.cbName->setEditText("^DEMO,X,1BAD");
    // Typed names are split at commas, and a caret is added to X. 1BAD comes back as typed,
    // without a caret.
    EXPECT_EQ(form.SelectedNames(), (QList<QByteArray>{"^DEMO", "^X", "1BAD"}));
}

// OnDialog supplies each modal dialog's result from the hook. A rejected options dialog makes the
// command return false and write no file.
TEST_F(RoutineWizard, GlobalCommandsRunTheirDialogsAndTheTransfer)
{
    const QString file = dir.filePath("g.gsa");
    // Cancelled options: no file.
    messages.OnDialog([](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_FALSE(ExportGlobalsCommand(nullptr, session, {"^SIB"}, file));
    EXPECT_FALSE(QFile::exists(file));

    messages.OnDialog([](QDialog &d) {
        auto &form = dynamic_cast<TGloExportForm &>(d);
        form.rgFormatItems->button(1)->click();
        form.edtHeader->setText("weekly");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExportGlobalsCommand(nullptr, session, {"^SIB"}, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The file is split on '\n' only, so each line keeps its '\r'. The first line starts "OSKRE "
    // and ends with the MSM stream marker; the second holds the typed header.
    EXPECT_TRUE(lines[0].startsWith("OSKRE ") && lines[0].endsWith("~Format=6.S~\r")) << lines[0].constData();
    EXPECT_EQ(lines[1], "weekly\r");

    // The global's full dump is taken before it is killed, so after the import the two dumps must
    // match exactly, proving the round trip.
    const QByteArray before = server().runM("zwr ^SIB").output;
    ASSERT_EQ(server().runM("k ^SIB").exitCode, 0);
    messages.OnDialog([](QDialog &d) {
        auto &form = dynamic_cast<TImportGlobalsForm &>(d);
        // Shown before its fields are read, as in the other import-form checks; the header comes
        // back as it was typed at export.
        form.show();
        form.rgFormatItems->button(2)->click(); // MSM Stream
        EXPECT_EQ(form.edtHeader->text(), "weekly");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ImportGlobalsCommand(nullptr, session, file));
    EXPECT_EQ(messages.Texts().last(), "Global's import done.\n101 node(s) set.");
    EXPECT_EQ(server().runM("zwr ^SIB").output, before);

    // The selection dialog's name box gives the names.
    QList<QByteArray> names;
    messages.OnDialog([](QDialog &d) {
        // A name without a caret gets one, as in SelectedNames().
        dynamic_cast<TOpenGlobalsForm &>(d).cbName->setEditText("SIB,^X");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(SelectGlobals(nullptr, session, names));
    EXPECT_EQ(names, (QList<QByteArray>{"^SIB", "^X"}));
}

// Presses the progress window's Cancel from the event loop the running
// command turns between items.
void CancelTheWaitFormSoon(bool &pressed)
{
    QTimer::singleShot(0, [&pressed] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *wait = qobject_cast<TWaitForm *>(w); wait && wait->isVisible()) {
                wait->btnCancel->click();
                pressed = true;
            }
    });
}

// Watches the progress window of the command about to run: every value its
// bar takes, the bar's range then and the count it shows.
struct TBarWatch {
    QList<int> values;
    int maximum = -1;
    QString count, elapsed;
    QTimer finder;  // looks for the window each turn of the event loop until it shows
};

// The zero-interval timer polls on every loop turn until a progress window is visible, then stops.
// It hooks the bar with the window as context, so the connection ends when the window is
// destroyed. If no window ever shows, polling goes on until the watch is destroyed, so each watch
// serves one command.
void WatchTheWaitForm(TBarWatch &watch)
{
    watch.finder.setInterval(0);
    QObject::connect(&watch.finder, &QTimer::timeout, [&watch] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *wait = qobject_cast<TWaitForm *>(w); wait && wait->isVisible()) {
                watch.finder.stop();
                QObject::connect(wait->pbProgress, &QProgressBar::valueChanged, wait, [&watch, wait](int value) {
                    watch.values << value;
                    watch.maximum = wait->pbProgress->maximum();
                    watch.count = wait->lbCount->text();
                    watch.elapsed = wait->lbElapsed->text();
                });
            }
    });
    watch.finder.start();
}

// The bar climbs to full and the window counts what went through; a
// finished export reports the count and the file.
TEST_F(RoutineWizard, TheProgressWindowCountsAndFills)
{
    // The bar must end exactly at its maximum and never decrease; values are recorded on every
    // change.
    const auto checkClimbsToFull = [](const TBarWatch &watch, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(watch.values.isEmpty());
        EXPECT_GT(watch.maximum, 0);
        EXPECT_EQ(watch.values.last(), watch.maximum);
        EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end())) << "the bar never goes back";
        EXPECT_TRUE(watch.elapsed.startsWith("Elapsed: ")) << watch.elapsed.toStdString();
    };
    QString reported;
    const auto report = [&reported](const QString &text) { reported = text; };

    // Routines: counted against the selection.
    const QString routines = dir.filePath("r.rtn");
    messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
    TBarWatch routineBar;
    WatchTheWaitForm(routineBar);
    // The duplicate HELLO counts as its own step: maximum, count and report all say 3.
    ASSERT_TRUE(ExportRoutinesCommand(nullptr, session, {"HELLO", "CALC", "HELLO"}, routines, report));
    checkClimbsToFull(routineBar, "routine export");
    EXPECT_EQ(routineBar.maximum, 3);
    EXPECT_GE(routineBar.values.size(), 3) << "one step a routine";
    EXPECT_EQ(routineBar.count, "3 routine(s) done");
    EXPECT_EQ(reported, "Exported 3 routine(s) to " + routines);

    // Globals: the total is unknown, the bar is busy until the end.
    const QString nodes = QString::fromUtf8(
        server().runM("s n=$d(^SIB)#2,x=\"^SIB\" f  s x=$q(@x) w:x=\"\" n q:x=\"\"  s n=n+1").output.trimmed());
    const QString globals = dir.filePath("g.zwr");
    messages.OnDialog([](QDialog &d) {
        // Button 4 is ZWR in the export form.
        dynamic_cast<TGloExportForm &>(d).rgFormatItems->button(4)->click();
        return int(QDialog::Accepted);
    });
    TBarWatch globalBar;
    WatchTheWaitForm(globalBar);
    ASSERT_TRUE(ExportGlobalsCommand(nullptr, session, {"^SIB"}, globals, report));
    checkClimbsToFull(globalBar, "global export");
    EXPECT_EQ(globalBar.count, nodes + " node(s) done");
    EXPECT_EQ(reported, "Exported " + nodes + " node(s) to " + globals);

    // The import: the bytes of the file read against its size, in a file
    // that takes several reads.
    QByteArray zwr = "GT.M MUPIP EXTRACT\n15-DEC-2026  10:00:00 ZWR\n";
    for (int i = 1; i <= 3000; ++i)
        zwr += "^ZZPB(" + QByteArray::number(i) + ")=\"" + QByteArray(60, 'v') + "\"\n";
    const QString big = dir.filePath("big.zwr");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zwr);
    }
    messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
    TBarWatch importBar;
    WatchTheWaitForm(importBar);
    ASSERT_TRUE(ImportGlobalsCommand(nullptr, session, big));
    checkClimbsToFull(importBar, "global import");
    // At least three values means the bar stopped at intermediate points before it was full.
    EXPECT_GE(importBar.values.size(), 3) << "the bar moved before it was full";
    EXPECT_EQ(importBar.count, "3000 node(s) done");
    // The last subscript being 3000 shows every node was set. The global is removed afterwards so
    // later tests do not see it.
    EXPECT_EQ(server().runM("w $o(^ZZPB(\"\"),-1)").output.trimmed(), "3000");
    server().runM("k ^ZZPB");

    // A cancelled export reports nothing.
    reported.clear();
    messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
    bool pressed = false;
    CancelTheWaitFormSoon(pressed);
    // A cancelled export still returns true but never calls the report callback.
    ASSERT_TRUE(ExportRoutinesCommand(nullptr, session, {"HELLO", "CALC"}, routines, report));
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(reported.isEmpty()) << reported.toStdString();
}

TEST_F(RoutineWizard, FailedOrCancelledExportsLeaveTheTargetAsItWas)
{
    const QString file = dir.filePath("keep.gsa");
    const QByteArray old = "the previous export\n";
    QFile::remove(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    // Returns "<missing>" when the file cannot be opened, so a deleted target fails the comparison
    // instead of reading as empty.
    auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // A stream layout meets ^DEMO("ctl"), which holds a line feed.
    messages.OnDialog([](QDialog &d) {
        dynamic_cast<TGloExportForm &>(d).rgFormatItems->button(0)->click();
        return int(QDialog::Accepted);
    });
    EXPECT_THROW(ExportGlobalsCommand(nullptr, session, {"^SIB", "^DEMO"}, file), ETransferError);
    EXPECT_EQ(contents(), old);
    // Cancel in the progress window.
    messages.OnDialog([](QDialog &d) {
        dynamic_cast<TGloExportForm &>(d).rgFormatItems->button(1)->click();
        return int(QDialog::Accepted);
    });
    bool pressed = false;
    CancelTheWaitFormSoon(pressed);
    EXPECT_TRUE(ExportGlobalsCommand(nullptr, session, {"^SIB", "^X"}, file));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(contents(), old);
    // A routine that is missing ends the routine export: the target stays too.
    messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
    // ZZNOSUCH does not exist on the server; HELLO is exported first, yet the old file survives
    // the throw.
    EXPECT_THROW(ExportRoutinesCommand(nullptr, session, {"HELLO", "ZZNOSUCH"}, file), ETransferError);
    EXPECT_EQ(contents(), old);
    pressed = false;
    messages.OnDialog([](QDialog &) { return int(QDialog::Accepted); });
    CancelTheWaitFormSoon(pressed);
    EXPECT_TRUE(ExportRoutinesCommand(nullptr, session, {"HELLO", "CALC"}, file));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(contents(), old);
    // Holds because the temporary directory is fresh per test and only keep.gsa was ever created
    // in it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"keep.gsa"}) << "no temporary file stays";
}

// Choosing ZWR disables both the header field and the autoload option.
TEST_F(RoutineWizard, ZwrThroughTheDialogs)
{
    const QString file = dir.filePath("g.zwr");
    messages.OnDialog([](QDialog &d) {
        auto &form = dynamic_cast<TGloExportForm &>(d);
        form.rgFormatItems->button(4)->click();
        EXPECT_EQ(form.rgFormatItems->button(4)->text(), "ZWR (GT.M)");
        EXPECT_FALSE(form.edtHeader->isEnabled());
        EXPECT_FALSE(form.rbUseAuto->isEnabled());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExportGlobalsCommand(nullptr, session, {"^DEMO(\"people\")", "^X"}, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("GT.M MUPIP EXTRACT\n")) << text.left(100).constData();
    // Subscripts are kept in full and a string value is written quoted, one node per line.
    EXPECT_TRUE(text.contains("\n^DEMO(\"people\",1,\"name\")=\"Smith, John\"\n")) << text.constData();
    EXPECT_FALSE(text.contains("^DEMO(\"ctl\")")) << "only the subtree";

    // Only the exported subtree and ^X are killed, so the later dump can be compared with this
    // one.
    const QByteArray before = server().runM("zwr ^DEMO,^X").output;
    ASSERT_EQ(server().runM("k ^DEMO(\"people\"),^X").exitCode, 0);
    messages.OnDialog([](QDialog &d) {
        auto &form = dynamic_cast<TImportGlobalsForm &>(d);
        form.show();
        // Without any click the form has already chosen ZWR from the file's first lines.
        EXPECT_EQ(form.Layout(), TGlobalLayout::Zwr) << "recognised by its header";
        EXPECT_EQ(form.edtHeader->text(), "GT.M MUPIP EXTRACT");
        EXPECT_TRUE(form.edtInfo->text().endsWith(" ZWR"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ImportGlobalsCommand(nullptr, session, file));
    EXPECT_TRUE(messages.Texts().last().startsWith("Global's import done.\n")) << messages.Texts().last().toStdString();
    EXPECT_EQ(server().runM("zwr ^DEMO,^X").output, before);
}

TEST_F(RoutineWizard, ACancelledGlobalImportSaysSo)
{
    // The same node count as in the progress test, re-run on demand so it reflects what is on the
    // server at that moment.
    const auto nodes = [this] {
        return QString::fromUtf8(
            server().runM("s n=$d(^SIB)#2,x=\"^SIB\" f  s x=$q(@x) w:x=\"\" n q:x=\"\"  s n=n+1").output.trimmed());
    };
    const QString all = nodes();
    const QString file = dir.filePath("sib.zwr");
    messages.OnDialog([](QDialog &d) {
        dynamic_cast<TGloExportForm &>(d).rgFormatItems->button(4)->click();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExportGlobalsCommand(nullptr, session, {"^SIB"}, file));
    ASSERT_EQ(server().runM("k ^SIB").exitCode, 0);
    messages.OnDialog([](QDialog &d) {
        d.show();
        return int(QDialog::Accepted);
    });
    bool pressed = false;
    CancelTheWaitFormSoon(pressed);
    ASSERT_TRUE(ImportGlobalsCommand(nullptr, session, file));
    EXPECT_TRUE(pressed);
    // ^SIB was killed before the import, so the nodes still present are exactly those set before
    // the cancel, and the message must report that same number.
    EXPECT_EQ(messages.Texts().last(), "Global's import cancelled.\n" + nodes() + " node(s) were set before the cancel.");
    messages.OnDialog([](QDialog &d) {
        d.show();
        return int(QDialog::Accepted);
    });
    // Importing the same file again, uninterrupted, restores every node.
    ASSERT_TRUE(ImportGlobalsCommand(nullptr, session, file));
    EXPECT_EQ(messages.Texts().last(), "Global's import done.\n" + all + " node(s) set.");
    EXPECT_EQ(nodes(), all);
}

TEST_F(RoutineWizard, RoutineCommandsRunTheirDialogsAndTheTransfer)
{
    const QString file = dir.filePath("r.rtn");
    messages.OnDialog([](QDialog &d) {
        // Index 1 of the format combo is Cache.
        dynamic_cast<TROUOptionsForm &>(d).cbFormat->setCurrentIndex(1); // Cache
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(ExportRoutinesCommand(nullptr, session, {"HELLO", "CALC"}, file));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The Cache header line names the routine count and the session's namespace, carries the Cache
    // marker, and is followed by a "%RO on" line.
    EXPECT_TRUE(f.readAll().startsWith("Cache for Windows NT^^Export 2 routines from database " + session.NameSpace() +
                                       "^~Format=Cache.S~\r\n%RO on "));
    // The wizard opens on the file with the server's source directories.
    messages.OnDialog([this](QDialog &d) {
        auto &form = dynamic_cast<TRouImportForm &>(d);
        form.show();
        // The Cache marker in the exported header makes the wizard preselect id 2, as in the
        // marker test.
        EXPECT_EQ(form.rgFormatItems->checkedId(), 2);
        QStringList listed;
        for (int i = 0; i < form.lwDirs->topLevelItemCount(); ++i)
            listed << form.lwDirs->topLevelItem(i)->text(0);
        for (const QString &d : server().routineDirs())
            EXPECT_TRUE(listed.contains(d)) << d.toStdString();
        form.btnNext->click();
        EXPECT_EQ(form.lbNames->count(), 2);
        // Rejecting after the list page shows two routines ends the command without importing
        // anything.
        return int(QDialog::Rejected);
    });
    ImportRoutinesCommand(nullptr, session, file);
    // Two dialogs ran: the export options and the import wizard.
    EXPECT_EQ(messages.DialogCount(), 2);
}

} // namespace
