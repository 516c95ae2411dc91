// Every dialog both programs open, as a screen reader meets it: each control
// that takes focus has a name (a drop-down its label, not its value, and so
// do its text box and popup list), and Enter has a default button to press.

#include "reapp.h"

#include "debugger/ui/debugactions.h"
#include "global-editor/aboutform.h"
#include "global-editor/dataoptionsform.h"
#include "marks/oskeldebugger.h"
#include "navigation/localhistory.h"
#include "navigation/ui/comparewidget.h"
#include "navigation/ui/historydialog.h"
#include "routine-editor/aboutform.h"
#include "routine-editor/optionsform.h"
#include "routine-editor/routinesform.h"
#include "routine-editor/searchdialogs.h"
#include "routine-editor/selectdirectoryform.h"
#include "routine-editor/welcomeform.h"
#include "routine-editor/windowsform.h"
#include "session/oskconnect.h"
#include "session/ui/accessiblenames.h"
#include "session/ui/connectform.h"
#include "session/ui/editconnectionform.h"
#include "session/ui/messages.h"
#include "session/ui/scriptedmessages.h"
#include "session/ui/serverwaitform.h"
#include "transfer/ui/gloexportform.h"
#include "transfer/ui/importglobalsform.h"
#include "transfer/ui/openglobalsform.h"
#include "transfer/ui/rouimportform.h"
#include "transfer/ui/rouoptionsform.h"
#include "transfer/ui/waitform.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>

namespace {

bool HiddenByDesign(const QWidget &w)
{
    return w.testAttribute(Qt::WA_WState_ExplicitShowHide) && w.testAttribute(Qt::WA_WState_Hidden);
}

// What a screen reader misses in `dialog`, one line a fault (empty: none).
QStringList Faults(QDialog &dialog)
{
    QStringList faults;
    const auto fault = [&](const QWidget &w, const QString &what) {
        faults << QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(w.metaObject()->className()), w.objectName(), what);
    };
    int controls = 0;
    for (QWidget *w : dialog.findChildren<QWidget *>()) {
        if (w->focusPolicy() == Qt::NoFocus || HiddenByDesign(*w))
            continue;
        ++controls;
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            if (combo->accessibleName().isEmpty())
                fault(*w, QStringLiteral("no name"));
            else if (combo->accessibleName() == combo->currentText())
                fault(*w, QStringLiteral("named by its value"));
            if (combo->lineEdit() && combo->lineEdit()->accessibleName().isEmpty())
                fault(*w, QStringLiteral("its text box has no name"));
            if (combo->view()->accessibleName().isEmpty())
                fault(*w, QStringLiteral("its list has no name"));
            continue;
        }
        if (AccessibleNameOf(*w).isEmpty())
            fault(*w, QStringLiteral("no name"));
    }
    if (controls == 0)
        faults << QStringLiteral("no control found");
    // Enter presses a default button; a progress window whose one button
    // cancels has none on purpose (Escape cancels there).
    bool hasDefault = false;
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    for (QPushButton *b : buttons)
        hasDefault = hasDefault || b->isDefault();
    const bool onlyCancel = buttons.size() == 1 && IsCancelButton(*buttons.first());
    if (!hasDefault && !onlyCancel)
        faults << QStringLiteral("no default button");
    if (onlyCancel && buttons.first()->isDefault())
        faults << QStringLiteral("Enter cancels");
    return faults;
}

class AssistiveTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        messages.OnFailure = [](const QString &s) { ADD_FAILURE() << s.toStdString(); };
    }
    // Runs `open` (a command or a dialog's ExecDialog) and checks the dialog
    // it opens as the user gets it.
    void CheckOpened(const QString &what, const std::function<void()> &open)
    {
        bool seen = false;
        messages.OnDialog([&](QDialog &d) {
            seen = true;
            EXPECT_EQ(Faults(d).join(QLatin1Char('\n')).toStdString(), "") << what.toStdString();
            return int(QDialog::Rejected);
        });
        open();
        EXPECT_TRUE(seen) << what.toStdString();
    }
    void Check(QDialog &dialog)
    {
        CheckOpened(QString::fromLatin1(dialog.metaObject()->className()), [&] { ExecDialog(dialog); });
    }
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
    TScopedMessageLayer layer{messages};
};

TEST_F(AssistiveTools, EveryDialogOfBothPrograms)
{
    TOskConnect session;  // never connected: building the dialogs sends nothing
    // Connection.
    { TConnectForm f; Check(f); }
    { TEditConnectionForm f; Check(f); }
    // The routine editor's own.
    { TWelcomeForm f; f.SetRecentRoutines({QStringLiteral("ABC")}); Check(f); }
    { TOpenRoutineForm f(session); Check(f); }
    { TSaveRoutineForm f(session); Check(f); }
    { TOptionsForm f; Check(f); }
    { TWindowsForm f; Check(f); }
    { TRoutineAboutForm f; Check(f); }
    { TSelectDirectoryForm f(QStringLiteral("ABC"), {QStringLiteral("/r1/"), QStringLiteral("/r2/")}); Check(f); }
    { TTextSearchDialog f; Check(f); }
    { TTextReplaceDialog f; Check(f); }
    { TRoutineSearchDialog f; Check(f); }
    { TConfirmReplaceDialog f; Check(f); }
    // Navigation.
    { TCompareDialog f(QStringLiteral("ABC"), {QStringLiteral("A ;x")}, {QStringLiteral("A ;y")}); Check(f); }
    {
        TLocalHistory history(dir.filePath(QStringLiteral("history")));
        THistoryDialog f(history, QStringLiteral("srv"), "ABC", {QStringLiteral("A ;y")});
        Check(f);
    }
    // Debugging.
    CheckOpened(QStringLiteral("debug entry"), [] {
        QString text;
        AskDebugText(QStringLiteral("Debug"), QStringLiteral("Command:"), {QStringLiteral("D ^A")}, text, nullptr);
    });
    {
        TOskelDebugger marks;
        marks.ToggleBreakpoint(QStringLiteral("DB"), QStringLiteral("ABC"), 3);
        QWidget owner;
        QAction *condition = MarkConditionAction(marks, QStringLiteral("DB"), QStringLiteral("ABC"), 3, &owner);
        CheckOpened(QStringLiteral("breakpoint condition"), [condition] { condition->trigger(); });
    }
    // Transfer.
    { TGloExportForm f; Check(f); }
    {
        TImportGlobalsForm f(Write("named.zwr", "GT.M MUPIP EXTRACT\n15-DEC-2026  10:00:00 ZWR\n^A=1\n"));
        Check(f);
        EXPECT_EQ(AccessibleNameOf(*f.edtInfo), "Exported by");
    }
    { TOpenGlobalsForm f(session); Check(f); }
    {
        TRouImportForm f(session, Write("named.rtn", "header\r\ninfo\r\n"));
        Check(f);
        EXPECT_EQ(AccessibleNameOf(*f.lbNames), "List of available routines, select what to import");
    }
    { TROUOptionsForm f; Check(f); }
    // Qt's own dialogs, run through the same layer: Find References' entry,
    // the font and colour choosers, the transfer commands' file dialogs.
    {
        QInputDialog f;
        f.setWindowTitle(QStringLiteral("Find References"));
        f.setLabelText(QStringLiteral("Entry (LABEL^ROUTINE):"));
        Check(f);
    }
    { QFontDialog f; Check(f); }
    { QColorDialog f; Check(f); }
    {
        QFileDialog f(nullptr, QStringLiteral("Save Routines to File"));
        f.setAcceptMode(QFileDialog::AcceptSave);
        f.setOption(QFileDialog::DontUseNativeDialog);
        Check(f);
    }
    // The global editor's own.
    { TGlobalAboutForm f; Check(f); }
    CheckOpened(QStringLiteral("data options"), [] {
        int fetch = 100, length = 80;
        EditDataOptions(fetch, length);
    });
}

// The progress windows are shown without ExecDialog: they are named as they
// are built.
TEST_F(AssistiveTools, ProgressWindowsAreNamedAsBuilt)
{
    TWaitForm transfer(QStringLiteral("Exporting"));
    TServerWaitForm server;
    for (QDialog *d : std::initializer_list<QDialog *>{&transfer, &server}) {
        d->show();
        EXPECT_EQ(Faults(*d).join(QLatin1Char('\n')).toStdString(), "") << d->metaObject()->className();
        d->hide();
    }
    EXPECT_EQ(AccessibleNameOf(*transfer.pbProgress), "Progress");
}

// A drop-down is named by its label however its value changes; its parts
// take the same name.
TEST_F(AssistiveTools, DropDownsAreNamedByTheirLabel)
{
    TEditConnectionForm form;
    NameControlsForAssistiveTools(form);
    EXPECT_EQ(form.cbEncoding->accessibleName(), "Encoding");
    EXPECT_EQ(form.cbEncoding->view()->accessibleName(), "Encoding");
    TConnectForm connect;
    NameControlsForAssistiveTools(connect);
    EXPECT_EQ(AccessibleNameOf(*connect.lwConnections), "Select Available Connection");
    TOpenRoutineForm open{*new TOskConnect};
    NameControlsForAssistiveTools(open);
    open.cbName->setEditText(QStringLiteral("ABC"));
    EXPECT_EQ(AccessibleNameOf(*open.cbName), "Routine Name or Mask");
    EXPECT_EQ(open.cbName->lineEdit()->accessibleName(), "Routine Name or Mask");
}

}  // namespace
