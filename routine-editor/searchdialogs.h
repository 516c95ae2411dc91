#pragma once
// The dialogs of search and replace: text search, text replace, search in
// routines, and the confirmation asked before each replacement.

#include <QDialog>
#include <QRect>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

// Puts the combo's text on top of its drop-down list (moved there when it
// was in the list already) and selects it.
void MoveTextToTop(QComboBox &combo);

// "Search Text": the search box with its history, the options and the
// direction. The replace and routine dialogs extend it.
class TTextSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget *parent = nullptr);

    QComboBox *cbSearchText;
    QGroupBox *gbOptions;
    QCheckBox *cbCaseSensitive, *cbWholeWords, *cbFromCaret, *cbSelectedOnly, *cbRegularExpression;
    QGroupBox *gbDirection;
    QRadioButton *rbForward, *rbBackward;

    QString SearchText() const;
    void SetSearchHistory(const QStringList &history);
    QStringList SearchHistory() const;
    bool Backwards() const;
    void SetBackwards(bool backwards);

    void accept() override;

protected:
    // Selects the texts the boxes open with, so that typing replaces them.
    void showEvent(QShowEvent *event) override;

    class QGridLayout *m_top;  // rows of labelled boxes above the options
    int m_topRows = 0;
    void AddRow(const QString &label, QWidget *field);
};

// "Replace Text": the search dialog plus "Replace with:".
class TTextReplaceDialog : public TTextSearchDialog {
    Q_OBJECT
public:
    explicit TTextReplaceDialog(QWidget *parent = nullptr);

    QComboBox *cbReplaceText;
    QString ReplaceText() const;
    void SetReplaceHistory(const QStringList &history);
    QStringList ReplaceHistory() const;

    void accept() override;
};

// "Search Text in Routines": the routine mask with its history, the type of
// routines, the search text and three options. An empty mask is "*" (every
// routine) once accepted.
class TRoutineSearchDialog : public TTextSearchDialog {
    Q_OBJECT
public:
    explicit TRoutineSearchDialog(QWidget *parent = nullptr);

    QComboBox *cbRoutines;
    QComboBox *cbRoutineType;

    void SetRoutineHistory(const QStringList &history);
    QStringList RoutineHistory() const;
    QString RoutineMask() const;
    // Selects the type entry equal to `type` (left as it is when none is).
    void SelectRoutineType(const QString &type);

    void accept() override;
};

// "Confirm Replace": a large "?", the question and four answers. The result
// of exec() is one of the TAnswer values (closing the window: crCancel).
class TConfirmReplaceDialog : public QDialog {
    Q_OBJECT
public:
    enum TAnswer { crCancel = QDialog::Rejected, crYes = 10, crNo, crYesToAll };

    explicit TConfirmReplaceDialog(QWidget *parent = nullptr);
    void SetQuestion(const QString &text);
    QString Question() const;
    // Moves the dialog next to `occurrence` (global coordinates) without
    // covering it: below it when there is room on `screen`, else above it.
    void PlaceBeside(const QRect &occurrence, const QRect &screen);

    QLabel *lblQuestion;
    class QPushButton *btnYes, *btnNo, *btnCancel, *btnYesToAll;
};
