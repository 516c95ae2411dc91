/*
 * Lets the user confirm which of five global file layouts a file uses before import, previewing
 * the file's two header items as that layout reads them. The constructor preselects the ZWR button
 * when the file's first lines look like ZWR, and Cache Variable Length otherwise. After the dialog
 * is accepted, the caller reads the choice through Layout. rgFormatClick refills the preview on
 * each user click and once from showEvent, reopening the file from its start each time.
 */
#include "transfer/ui/importglobalsform.h"

#include "session/textconv.h"
#include "session/ui/messages.h"
#include "transfer/core/zwrfile.h"
#include "transfer/globaltransfer.h"
#include "transfer/ui/dialogbuttons.h"

#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TImportGlobalsForm::TImportGlobalsForm(const QString &fileName, QWidget *parent)
    : QDialog(parent), m_fileName(fileName)
{
    setWindowTitle(QStringLiteral("Confirm Global Import Format"));
    auto *layout = new QVBoxLayout(this);
    rgFormat = new QGroupBox(QStringLiteral("Select which format is used:"), this);
    auto *items = new QVBoxLayout(rgFormat);
    rgFormatItems = new QButtonGroup(this);
    // Button ids follow this order, 0 to 4, so ZWR is id 4 and Cache Variable Length is id 1.
    // Layout parses the button text rather than the id, so a name ParseGlobalLayout rejects falls
    // back to Cache Variable Length.
    const QStringList names = {QStringLiteral("Cache Stream"), QStringLiteral("Cache Variable Length"),
                               QStringLiteral("MSM Stream"), QStringLiteral("MSM Variable Length"),
                               GlobalLayoutName(TGlobalLayout::Zwr)};
    for (int i = 0; i < names.size(); ++i) {
        auto *rb = new QRadioButton(names[i], rgFormat);
        rgFormatItems->addButton(rb, i);
        items->addWidget(rb);
    }
    // A ZWR file says so in its first lines; the other layouts cannot be told
    // apart and are confirmed by the user.
    rgFormatItems->button(IsZwrFile(fileName) ? 4 : 1)->setChecked(true);
    layout->addWidget(rgFormat);
    QPalette face = palette();
    // The read-only fields take the button colour as their base, so they look like display rather
    // than input.
    face.setColor(QPalette::Base, palette().color(QPalette::Button));
    layout->addWidget(new QLabel(QStringLiteral("File was exported with header:"), this));
    edtHeader = new QLineEdit(this);
    edtHeader->setAccessibleName(QStringLiteral("File was exported with header"));
    layout->addWidget(edtHeader);
    layout->addWidget(new QLabel(QStringLiteral("Exported by:"), this));
    edtInfo = new QLineEdit(this);
    edtInfo->setAccessibleName(QStringLiteral("Exported by"));
    layout->addWidget(edtInfo);
    for (QLineEdit *e : {edtHeader, edtInfo}) {
        e->setReadOnly(true);
        e->setPalette(face);
        e->setMinimumWidth(320);
    }
    AddAcceptCancelRow(this, layout, QStringLiteral("Import"), btnImport, btnCancel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnImport, &QPushButton::clicked, this, &QDialog::accept);
    connect(rgFormatItems, &QButtonGroup::idClicked, this, [this](int) { rgFormatClick(); });
}

bool TImportGlobalsForm::IsZwrFile(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened counts as not ZWR, so Cache Variable Length is preselected and
    // no error is raised here.
    return file.open(QIODevice::ReadOnly) && LooksLikeZwrFile(file);
}

TGlobalLayout TImportGlobalsForm::Layout() const
{
    // This default stands when no button is checked or its text does not parse.
    TGlobalLayout layout = TGlobalLayout::CacheVariable;
    if (auto *b = rgFormatItems->checkedButton())
        ParseGlobalLayout(b->text(), layout);
    return layout;
}

void TImportGlobalsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Checking a button in code emits no idClicked, so without this call the fields stay empty
    // until the user clicks.
    rgFormatClick();
}

void TImportGlobalsForm::rgFormatClick()
{
    GuardHandler([this] {
        QFile file(m_fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw ETransferError("Cannot open file \"" + m_fileName.toStdString() + "\". " +
                                 file.errorString().toStdString());
        QByteArray item1, item2;
        const TGlobalLayout layout = Layout();
        // The fields are cleared before reading, so a failed read leaves both empty instead of
        // showing the previous layout's items.
        edtHeader->clear();
        edtInfo->clear();
        try {
            ReadGlobalFileHeader(file, layout, item1, item2);
        } catch (const ETransferError &) {
            // Not a file of this layout (a record runs past the end): there
            // is no header to show; the import itself refuses such a record.
            return;
        }
        if (layout == TGlobalLayout::Zwr) {
            edtHeader->setText(QString::fromUtf8(ServerToLocal(item1)));
            edtInfo->setText(QString::fromUtf8(ServerToLocal(item2)));
            return;
        }
        item1 = TextBeforeMarker(item1);
        const QString one = QString::fromUtf8(ServerToLocal(item1));
        const QString two = QString::fromUtf8(ServerToLocal(item2));
        // For MSM layouts the items swap. For example, with MSM Stream checked, item 2 fills
        // edtHeader and the cut item 1 fills edtInfo.
        edtHeader->setText(IsMsmLayout(layout) ? two : one);
        edtInfo->setText(IsMsmLayout(layout) ? one : two);
    });
}
