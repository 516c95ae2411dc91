// The File menu's import and export commands of the main window, driven end to
// end against a real GT.M server with scripted file dialogs and dialogs.

#include "reapp.h"
#include "support/gtmserver.h"

#include "routine-editor/mainform.h"
#include "routine-editor/routinelistloader.h"
#include "routine-editor/routinesform.h"
#include "session/oskconnect.h"
#include "transfer/ui/gloexportform.h"
#include "transfer/ui/importglobalsform.h"
#include "transfer/ui/openglobalsform.h"
#include "transfer/ui/rouimportform.h"
#include "transfer/ui/rouoptionsform.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MainFormTransferTest : public GtmServerTest {
protected:
    void SetUp() override
    {
        GtmServerTest::SetUp();
        EnsureApp();
        ASSERT_TRUE(m_settingsDir.isValid());
        ASSERT_TRUE(m_dir.isValid());
        SetSettingsDirectory(m_settingsDir.path());
        m_messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
        m_form = std::make_unique<TMainForm>(QStringList{QStringLiteral("--no-welcome")});
        server().connect(m_form->Session());
        ASSERT_TRUE(m_form->Session().Active());
    }
    void TearDown() override
    {
        m_form.reset();
        SetSettingsDirectory(QString());
    }

    // The next modal dialog must be the file dialog `caption` in `mode`; it
    // picks `path` (an empty path cancels it). `check` sees the dialog first.
    void PickFile(const QString &caption, QFileDialog::AcceptMode mode, const QString &path,
                  std::function<void(QFileDialog &)> check = {})
    {
        TMainForm *form = m_form.get();
        m_messages.OnDialog([=](QDialog &d) {
            auto *dialog = qobject_cast<QFileDialog *>(&d);
            EXPECT_NE(dialog, nullptr) << "expected the file dialog " << caption.toStdString();
            if (!dialog)
                return int(QDialog::Rejected);
            EXPECT_EQ(dialog->windowTitle(), caption);
            EXPECT_EQ(dialog->acceptMode(), mode) << caption.toStdString();
            EXPECT_TRUE(form->TimersSuspended()) << "timers run while " << caption.toStdString() << " is shown";
            if (check)
                check(*dialog);
            if (path.isEmpty())
                return int(QDialog::Rejected);
            dialog->selectFile(path);
            return int(QDialog::Accepted);
        });
    }

    // The next modal dialog is a `T`, handed to `script`.
    template <class T>
    void OnForm(std::function<int(T &)> script)
    {
        m_messages.OnDialog([script](QDialog &d) {
            auto *form = dynamic_cast<T *>(&d);
            EXPECT_NE(form, nullptr) << "expected a " << typeid(T).name() << ", got " << d.metaObject()->className();
            return form ? script(*form) : int(QDialog::Rejected);
        });
    }

    bool ListIdle() const { return !m_form->Loader().Running(); }

    QTemporaryDir m_settingsDir;
    QTemporaryDir m_dir;
    TScriptedMessages m_messages;
    TScopedMessageLayer m_layer{m_messages};
    std::unique_ptr<TMainForm> m_form;
};

// Export two routines of the first source directory and import the file into
// the second one: the copies hold the same lines, and the list is reloaded.
TEST_F(MainFormTransferTest, ExportedRoutinesImportIntoTheOtherDirectory)
{
    const QString from = server().routineDirs().at(0);
    const QString to = server().routineDirs().at(1);
    ASSERT_TRUE(QFile::exists(from + "HELLO.m"));
    ASSERT_FALSE(QFile::exists(to + "HELLO.m"));
    ASSERT_FALSE(QFile::exists(to + "_DEMO.m"));

    // Export: the Open Routine dialog gives the selection, the save dialog
    // adds the default extension, the options dialog the flavour and header.
    OnForm<TOpenRoutineForm>([](TOpenRoutineForm &form) {
        form.cbName->setEditText(QStringLiteral("HELLO,%DEMO"));
        return int(QDialog::Accepted);
    });
    PickFile("Save Routines to File", QFileDialog::AcceptSave, m_dir.filePath("backup"), [](QFileDialog &d) {
        EXPECT_EQ(d.defaultSuffix(), "rtn");
        EXPECT_EQ(d.nameFilters(), (QStringList{"Routine Files (*.rou *.rtn *.rsa *.m)", "All Files (*)"}));
    });
    OnForm<TROUOptionsForm>([this](TROUOptionsForm &form) {
        EXPECT_TRUE(m_form->TimersSuspended());
        form.cbFormat->setCurrentIndex(form.cbFormat->findText(QStringLiteral("MSM")));
        form.edtHeader->setText(QStringLiteral("weekly"));
        return int(QDialog::Accepted);
    });
    m_form->miExportRoutines->trigger();
    EXPECT_FALSE(m_form->TimersSuspended());
    EXPECT_EQ(m_messages.Pending(), 0);
    EXPECT_TRUE(m_messages.Shown().isEmpty()) << m_messages.Texts().join('\n').toStdString();

    const QString file = m_dir.filePath("backup.rtn");
    EXPECT_EQ(m_form->StatusPanel(4)->text(), "Exported 2 routine(s) to " + file);
    const QList<QByteArray> lines = ReadAll(file).split('\n');
    ASSERT_GT(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith("~Format=MSM.S~\r")) << lines[0].constData();
    EXPECT_EQ(lines[1], "weekly\r");
    EXPECT_EQ(lines[2], "HELLO\r");
    EXPECT_TRUE(lines.contains("%DEMO\r"));

    // Import into the second directory, without compiling.
    PickFile("Import Routines From File", QFileDialog::AcceptOpen, file, [](QFileDialog &d) {
        EXPECT_EQ(d.fileMode(), QFileDialog::ExistingFile);
    });
    QStringList listed;
    OnForm<TRouImportForm>([&](TRouImportForm &form) {
        form.show();
        EXPECT_EQ(form.rgFormatItems->checkedButton()->text(), "MSM");
        EXPECT_EQ(form.edtHeader->text(), "weekly");
        QTreeWidgetItem *target = nullptr;
        for (int i = 0; i < form.lwDirs->topLevelItemCount(); ++i) {
            if (form.lwDirs->topLevelItem(i)->text(0) == to)
                target = form.lwDirs->topLevelItem(i);
        }
        EXPECT_NE(target, nullptr) << "the second source directory is offered";
        if (!target)
            return int(QDialog::Rejected);
        form.lwDirs->setCurrentItem(target);
        form.btnNext->click();
        for (int i = 0; i < form.lbNames->count(); ++i)
            listed << form.lbNames->item(i)->text();
        form.cbCompile->setChecked(false);
        form.btnNext->click();
        EXPECT_TRUE(form.memo->toPlainText().endsWith("All done.")) << form.memo->toPlainText().toStdString();
        return int(QDialog::Accepted);
    });
    m_form->miImportRoutines->trigger();
    EXPECT_FALSE(m_form->TimersSuspended());
    EXPECT_EQ(m_messages.Pending(), 0);
    EXPECT_EQ(listed, (QStringList{"HELLO", "%DEMO"}));

    // The server wrote the files, empty lines as one blank.
    for (const char *name : {"HELLO.m", "_DEMO.m"}) {
        QList<QByteArray> original = ReadAll(from + name).split('\n');
        if (!original.isEmpty() && original.last().isEmpty())
            original.removeLast();
        for (QByteArray &line : original) {
            if (line.isEmpty())
                line = " ";
        }
        QList<QByteArray> copy = ReadAll(to + name).split('\n');
        if (!copy.isEmpty() && copy.last().isEmpty())
            copy.removeLast();
        EXPECT_FALSE(copy.isEmpty()) << name;
        EXPECT_EQ(copy, original) << name;
    }

    // The routine list is loading again, and ends with the routines.
    EXPECT_TRUE(m_form->Loader().Running());
    ASSERT_TRUE(WaitUntil([&] { return ListIdle() && m_form->lwRoutines->topLevelItemCount() > 0; }));
    QStringList names;
    for (int i = 0; i < m_form->lwRoutines->topLevelItemCount(); ++i)
        names << m_form->lwRoutines->topLevelItem(i)->text(0);
    EXPECT_TRUE(names.contains("HELLO"));
    EXPECT_TRUE(names.contains("%DEMO"));

    QFile::remove(to + "HELLO.m");
    QFile::remove(to + "_DEMO.m");
}

// Export two globals, kill them on the server and import them back: the
// nodes come back byte for byte (quotes and control characters included).
TEST_F(MainFormTransferTest, ExportedGlobalsImportBackAfterAKill)
{
    const QByteArray before = server().runM("zwr ^DEMO,^SIB").output;
    ASSERT_TRUE(before.contains("^SIB(\"items\",100)"));

    OnForm<TOpenGlobalsForm>([](TOpenGlobalsForm &form) {
        form.cbName->setEditText(QStringLiteral("^DEMO,SIB"));
        return int(QDialog::Accepted);
    });
    const QString file = m_dir.filePath("g.gsa");
    PickFile("Export Globals to File", QFileDialog::AcceptSave, file, [](QFileDialog &d) {
        EXPECT_EQ(d.defaultSuffix(), "");
        EXPECT_EQ(d.nameFilters(), (QStringList{"Global Data Files (*.gsa *.glo *.gbl)", "ZWR Files (*.zwr)"}));
    });
    OnForm<TGloExportForm>([](TGloExportForm &form) {
        EXPECT_EQ(form.rgFormatItems->checkedButton()->text(), "Cache Variabe Length");
        form.edtHeader->setText(QStringLiteral("nightly"));
        return int(QDialog::Accepted);
    });
    m_form->miExportGlobals->trigger();
    EXPECT_FALSE(m_form->TimersSuspended());
    EXPECT_EQ(m_messages.Pending(), 0);
    const QByteArray written = ReadAll(file);
    EXPECT_TRUE(written.startsWith(QByteArray("\x16\x00nightly ; ~Format=5.V~", 24))) << written.left(40).toHex().constData();
    EXPECT_TRUE(written.endsWith(QByteArray(4, '\0')));
    // One node a line in the server's ZWRITE of the two globals.
    EXPECT_EQ(m_form->StatusPanel(4)->text(),
              QStringLiteral("Exported %1 node(s) to %2").arg(before.trimmed().split('\n').size()).arg(file));

    ASSERT_EQ(server().runM("k ^DEMO,^SIB").exitCode, 0);
    ASSERT_EQ(server().runM("w $d(^DEMO),$d(^SIB)").output.trimmed(), "00");

    PickFile("Open Global Export File", QFileDialog::AcceptOpen, file, [](QFileDialog &d) {
        EXPECT_EQ(d.nameFilters(),
                  (QStringList{"Global Data Files (*.gsa *.go *.gbl)", "ZWR Files (*.zwr)", "All Files (*)"}));
    });
    OnForm<TImportGlobalsForm>([](TImportGlobalsForm &form) {
        form.show();
        EXPECT_EQ(form.rgFormatItems->checkedButton()->text(), "Cache Variable Length");
        EXPECT_TRUE(form.edtHeader->text().startsWith("nightly")) << form.edtHeader->text().toStdString();
        return int(QDialog::Accepted);
    });
    m_form->miImportGlobals->trigger();
    EXPECT_FALSE(m_form->TimersSuspended());
    // The message gives the number of nodes set: one a line of the ZWRITE output.
    EXPECT_EQ(m_messages.Texts(),
              QStringList{"Global's import done.\n" + QString::number(before.count('\n')) + " node(s) set."});
    EXPECT_EQ(server().runM("zwr ^DEMO,^SIB").output, before);
}

// Cancelled dialogs end each command early with nothing written, the timers
// restored and, for the routine import, no reload of the list.
TEST_F(MainFormTransferTest, CancelledDialogsEndTheCommands)
{
    struct Case {
        const char *item;
        int dialogs;  // dialogs run before the command gave up
    };
    // Each command's first dialog is cancelled.
    const Case cases[] = {{"miImportRoutines", 1}, {"miImportGlobals", 1}, {"miExportRoutines", 1},
                          {"miExportGlobals", 1}};
    for (const Case &c : cases) {
        m_messages.Clear();
        m_messages.OnDialog([](QDialog &) { return int(QDialog::Rejected); });
        m_form->findChild<QAction *>(QLatin1String(c.item))->trigger();
        EXPECT_EQ(m_messages.DialogCount(), c.dialogs) << c.item;
        EXPECT_FALSE(m_form->TimersSuspended()) << c.item;
        EXPECT_TRUE(ListIdle()) << c.item << ": the list is reloaded only after the wizard";
        EXPECT_TRUE(m_messages.Shown().isEmpty()) << c.item;
    }
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());

    // A missing file is refused and the open dialog comes back.
    m_messages.Clear();
    const QString missing = m_dir.filePath("missing.rtn");
    PickFile("Import Routines From File", QFileDialog::AcceptOpen, missing);
    PickFile("Import Routines From File", QFileDialog::AcceptOpen, QString());
    m_form->miImportRoutines->trigger();
    EXPECT_EQ(m_messages.Pending(), 0);
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown()[0].Icon, miWarning);
    EXPECT_TRUE(m_messages.Shown()[0].Text.startsWith(missing + "\r\nFile not found."));
    EXPECT_TRUE(ListIdle());

    // An existing file is replaced only after Yes: No brings the save dialog
    // back, Cancel there leaves the file alone; the options dialog never ran.
    m_messages.Clear();
    const QString existing = m_dir.filePath("keep.gsa");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    OnForm<TOpenGlobalsForm>([](TOpenGlobalsForm &form) {
        form.cbName->setEditText(QStringLiteral("^SIB"));
        return int(QDialog::Accepted);
    });
    PickFile("Export Globals to File", QFileDialog::AcceptSave, existing);
    m_messages.Answer(mbNo);
    PickFile("Export Globals to File", QFileDialog::AcceptSave, QString());
    m_form->miExportGlobals->trigger();
    EXPECT_EQ(m_messages.Pending(), 0);
    ASSERT_EQ(m_messages.Shown().size(), 1);
    EXPECT_EQ(m_messages.Shown()[0].Icon, miConfirmation);
    EXPECT_EQ(m_messages.Shown()[0].Text, existing + " already exists.\r\nDo you want to replace it?");
    EXPECT_EQ(ReadAll(existing), "old");

    // Yes goes on to the options dialog; cancelling it still leaves the file.
    m_messages.Clear();
    OnForm<TOpenGlobalsForm>([](TOpenGlobalsForm &form) {
        form.cbName->setEditText(QStringLiteral("^SIB"));
        return int(QDialog::Accepted);
    });
    PickFile("Export Globals to File", QFileDialog::AcceptSave, existing);
    m_messages.Answer(mbYes);
    OnForm<TGloExportForm>([](TGloExportForm &) { return int(QDialog::Rejected); });
    m_form->miExportGlobals->trigger();
    EXPECT_EQ(m_messages.Pending(), 0);
    EXPECT_EQ(ReadAll(existing), "old");
    EXPECT_FALSE(m_form->TimersSuspended());
}

}  // namespace
