#pragma once
// The global editor's main window: the name box, the tree of the global, the
// value box and the commands over them. The window owns the session; the
// tree's logic is TGlobalTree (globaltree.h), which the handlers here call.

#include "global-editor/globaltree.h"
#include "session/connection.h"
#include "session/oskconnect.h"

#include <QComboBox>
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;

// The name box: an editable combo box whose list is filled when it drops
// down; Enter is reported instead of being handled, and neither the arrow keys
// nor the wheel walk the list.
class TNameBox : public QComboBox {
    Q_OBJECT
public:
    explicit TNameBox(QWidget *parent = nullptr);
    void showPopup() override;

signals:
    void DropDown();
    void EnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TOskConnect &Session() { return m_session; }
    TGlobalTree &Tree() { return m_tree; }

    // Program start after the window is made: the connection chooser, then
    // the session. False when the program should end without showing the
    // window (chooser cancelled, no connection, login refused); a failed
    // connection has shown its message.
    bool StartSession();
    // Set when a failed Reconnect ended the program.
    bool Terminated() const { return m_terminated; }

    // Controls (objectNames equal these names).
    QWidget *Panel1;
    QLabel *Label1;
    TNameBox *cbGlobals;
    QToolButton *sbReload;
    QToolButton *sbNext;
    QTreeView *TreeView;
    QSplitter *Splitter1;
    QWidget *Panel2;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QPlainTextEdit *MemoString;
    QToolButton *sbWrite;
    QToolButton *sbKill;
    QTimer *Timer2;

    QAction *miReconnect;
    QAction *miOptions;
    QAction *miFont;
    QAction *miExit;
    QAction *miReload;
    QAction *miNext;
    QAction *miWrite;
    QAction *miKill;
    QAction *miCacheToolsPDF;
    QAction *miAbout;

    // Opens the help document; replaceable for tests (returns whether opened).
    std::function<bool()> OpenHelp;

public slots:
    void cbGlobalsDropDown();
    void cbGlobalsKeyDown();  // Enter
    void cbGlobalsSelect(int index);
    void sbReloadClick();
    void sbNextClick();
    void sbWriteClick();
    void sbKillClick();
    void TreeViewClick(const QModelIndex &index);
    void TreeViewChange(const QModelIndex &current);
    void TreeViewDblClick(const QModelIndex &index);
    void TreeViewExpanded(const QModelIndex &index);
    void Timer2Timer();
    void miOptionsClick();
    void miFontClick();
    void miReconnectClick();
    void miExitClick();
    void miCacheToolsPDFClick();
    void miAboutClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    // Runs a tree command: errors reach the message layer, and the view's
    // selection follows the tree's afterwards.
    void Run(const std::function<void()> &command);
    void SyncSelection();
    TGlobalRow *TopVisibleRow() const;
    bool OpenFromProfile(const TConnection &profile);
    bool ChooseConnection(TConnection &profile);
    void Terminate();

    TOskConnect m_session;
    TGlobalTree m_tree;
    bool m_syncing = false;
    bool m_shown = false;
    bool m_terminated = false;
    TGlobalRow *m_currentAtPress = nullptr;  // the selected row when the mouse went down
};
