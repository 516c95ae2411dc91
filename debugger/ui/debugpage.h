#pragma once
// The Debug page at the bottom of the routine editor, beside Compile and
// Search: the state of the run, the call stack (a click shows the frame's
// line), the stopped frame's variables as a tree (arrays expandable, values
// as M literals), watch expressions re-evaluated at every stop, an
// evaluation line, the program's output as it is written, and a line for
// the input its READs take.

#include <QByteArray>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDebugController;
struct TDebugMessage;

class TDebugPage : public QWidget {
    Q_OBJECT
public:
    explicit TDebugPage(TDebugController &controller, QWidget *parent = nullptr);

private:
    void ShowState();
    void ShowStop(const TDebugMessage &stop);
    void ShowVariables(const QList<QByteArray> &lines);
    void ShowStack(const QList<QByteArray> &places);
    void ShowWatch(int index, const QString &expression, const QString &value);
    void AddWatch();
    void RemoveWatch();
    void Evaluate();
    void SendInput();
    void AppendOutput(const QString &text);

    TDebugController &m_controller;
    int m_lastState = 0;
    QLabel *lblState;
    QListWidget *lwStack;
    QTreeWidget *tvVariables;
    QTreeWidget *tvWatches;
    QLineEdit *edtWatch;
    QPushButton *btnRemoveWatch;
    QLineEdit *edtEvaluate;
    QLabel *lblEvaluate;
    QPlainTextEdit *memoOutput;
    QLineEdit *edtInput;
};
