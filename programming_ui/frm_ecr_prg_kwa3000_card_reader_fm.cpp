/*
 * Builds the card reader's settings window and lets a few edits serve many fields of one record.
 * The small helpers stack captioned controls in the grid of a section, and AddCardControls uses
 * them to build the same set of controls for three cards, deriving control and field names from a
 * prefix. The macro edit and the four media edits start without a field. Choosing a row in the
 * list beside them first stores what was typed and then binds them to the numbered fields of that
 * row.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_card_reader_fm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

using kwa::dataui::DBEdit;

namespace {

const QStringList &EnabledWords()
{
    static const QStringList words = {QStringLiteral("Enabled"), QStringLiteral("Disabled")};
    return words;
}

const QStringList &YesNo()
{
    static const QStringList words = {QStringLiteral("Yes"), QStringLiteral("No")};
    return words;
}

// The number as it stands in the names of the numbered fields, padded with a zero: 7 gives "07"
// and 12 gives "12".
QString TwoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The cast is not tested, so a section must have been given a QGridLayout before a control is
// added to it.
QGridLayout *GridOf(QWidget *section)
{
    return static_cast<QGridLayout *>(section->layout());
}

// Places a captioned control in the next row of the section's grid.
void AddRow(QWidget *section, const QString &caption, const QString &name, QWidget *control)
{
    QGridLayout *grid = GridOf(section);
    // The section itself carries its next free row as a dynamic property. A section without the
    // property yields 0, so the first control lands in row 0 and no section needs preparing.
    const int row = section->property("nextRow").toInt();
    section->setProperty("nextRow", row + 1);
    auto *label = new QLabel(caption, section);
    // Drops the three-letter prefix of the control's name: "cmbEnabled" gets the label
    // "lblEnabled". Names passed in must therefore begin with three letters of that kind.
    label->setObjectName(QStringLiteral("lbl") + name.mid(3));
    // With a buddy, a shortcut in the caption moves the focus to the control.
    label->setBuddy(control);
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
}

} // namespace

TFrmEcrPrgKwa3000CardReader::TFrmEcrPrgKwa3000CardReader(
    QWidget *owner, tEcrPrg *prg, kwa::db::Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntCtrl(owner, prg, table, source)
{
    setObjectName(QStringLiteral("FrmEcrPrgKwa3000CardReader"));
    setWindowTitle(QStringLiteral("Card Reader"));

    auto *panels = new QWidget(BodyWidget());
    panels->setObjectName(QStringLiteral("PnlCards"));
    auto *columns = new QGridLayout(panels);
    columns->setContentsMargins(0, 0, 0, 0);
    Body()->addRow(panels);

    PnlTop = new QWidget(panels);
    PnlTop->setObjectName(QStringLiteral("PnlTop"));
    // The grid has to exist before the first AddList, which looks it up through the section.
    new QGridLayout(PnlTop);
    AddList(PnlTop, QStringLiteral("cmbEnabled"), QStringLiteral("Card Reader"), QStringLiteral("Enabled"),
        EnabledWords());
    AddList(PnlTop, QStringLiteral("cmbCCSwipe"), QStringLiteral("Credit Card Swipe"),
        QStringLiteral("CCSwipe"), EnabledWords());
    AddList(PnlTop, QStringLiteral("cmbUCSwipe"), QStringLiteral("Universal Card Swipe"),
        QStringLiteral("UCSwipe"), EnabledWords());
    AddList(PnlTop, QStringLiteral("cmbUc2Frmt"), QStringLiteral("Univ. Card 2 Format"),
        QStringLiteral("UC2Frmt"), EnabledWords());
    AddList(PnlTop, QStringLiteral("cmbSignOn"), QStringLiteral("Sign-On"), QStringLiteral("SignOn"),
        {QStringLiteral("Swipe Card"), QStringLiteral("Enter Code")});
    columns->addWidget(PnlTop, 0, 0, Qt::AlignTop);

    // Makes a captioned section with its own empty grid and puts it at the given row and column of
    // the window; the top alignment keeps sections of different height level.
    const auto group = [&](const char *name, const QString &caption, int row, int column) {
        auto *box = new QGroupBox(caption, panels);
        box->setObjectName(QLatin1String(name));
        new QGridLayout(box);
        columns->addWidget(box, row, column, Qt::AlignTop);
        return box;
    };
    // The employee card's "Read" list offers two tracks, while both universal cards also get the
    // empty item.
    grpEmployeeCard = group("grpEmployeeCard", QStringLiteral("Employee Card"), 1, 0);
    AddCardControls(grpEmployeeCard, QStringLiteral("Ec"), false);

    grpUniversalCard1 = group("grpUniversalCard1", QStringLiteral("Universal Card 1"), 0, 1);
    AddCardControls(grpUniversalCard1, QStringLiteral("Uc1"), true);
    lstTableNumber = new QListWidget(grpUniversalCard1);
    lstTableNumber->setObjectName(QStringLiteral("lstTableNumber"));
    lstTableNumber->addItems(TableNumberItems());
    AddRow(grpUniversalCard1, QStringLiteral("Table"), QStringLiteral("lstTableNumber"), lstTableNumber);
    // The empty field name leaves the edit unbound until MacroOnClick gives it one of the numbered
    // fields.
    edtMacro
        = AddFieldEdit(grpUniversalCard1, QStringLiteral("edtMacro"), QStringLiteral("Macro"), QString(), 2);
    // Reacts to a change of the current row, so the arrow keys rebind the edit just as the mouse
    // does.
    connect(lstTableNumber, &QListWidget::currentRowChanged, this, [this]() { MacroOnClick(); });

    grpUniversalCard2 = group("grpUniversalCard2", QStringLiteral("Universal Card 2"), 1, 1);
    AddCardControls(grpUniversalCard2, QStringLiteral("Uc2"), true);
    AddList(grpUniversalCard2, QStringLiteral("cmbUc2PassNumber"), QStringLiteral("Pass Number"),
        QStringLiteral("Uc2PassNumber"), YesNo());
    AddFieldEdit(grpUniversalCard2, QStringLiteral("edtUc2FuncCol"), QStringLiteral("Col. Func.#"),
        QStringLiteral("Uc2FuncCol"), 1);

    grpMediaType = group("grpMediaType", QStringLiteral("Media Type"), 0, 2);
    lstMediaType = new QListWidget(grpMediaType);
    lstMediaType->setObjectName(QStringLiteral("lstMediaType"));
    lstMediaType->addItems(MediaTypeItems());
    AddRow(grpMediaType, QStringLiteral("Media"), QStringLiteral("lstMediaType"), lstMediaType);
    edtMediaType
        = AddFieldEdit(grpMediaType, QStringLiteral("edtMediaType"), QStringLiteral("Type"), QString(), 1);
    edtMediaFrom
        = AddFieldEdit(grpMediaType, QStringLiteral("edtMediaFrom"), QStringLiteral("From"), QString(), 4);
    edtMediaTo = AddFieldEdit(grpMediaType, QStringLiteral("edtMediaTo"), QStringLiteral("To"), QString(), 4);
    edtMediaLen
        = AddFieldEdit(grpMediaType, QStringLiteral("edtMediaLen"), QStringLiteral("Length"), QString(), 2);
    connect(lstMediaType, &QListWidget::currentRowChanged, this, [this]() { MediaOnClick(); });
}

// The position in the list carries the number: MacroOnClick takes row + 1 as the table number and
// never reads the text. The items must therefore stay in ascending order without gaps.
QStringList TFrmEcrPrgKwa3000CardReader::TableNumberItems()
{
    QStringList items;
    for (int n = 1; n <= 50; ++n)
        items.append(QStringLiteral("Table Number %1").arg(n, 2));
    // The item of table 33 has always carried a trailing blank.
    items[32] += QLatin1Char(' ');
    return items;
}

// As with the tables, row + 1 is the number MediaOnClick uses, so the order of the items matters
// and their wording does not.
QStringList TFrmEcrPrgKwa3000CardReader::MediaTypeItems()
{
    QStringList items;
    for (int n = 1; n <= 25; ++n)
        items.append(QStringLiteral("Media Type %1").arg(n, 2));
    return items;
}

TDBWordComboBox *TFrmEcrPrgKwa3000CardReader::AddList(QWidget *section, const QString &name,
    const QString &caption, const QString &field, const QStringList &items)
{
    auto *list = new TDBWordComboBox(field, section);
    list->setObjectName(name);
    list->addItems(items);
    AddRow(section, caption, name, list);
    return list;
}

// An empty field makes an edit that is bound later by setDataField. The length limit belongs to
// the control and stays the same whichever field it is bound to.
DBEdit *TFrmEcrPrgKwa3000CardReader::AddFieldEdit(
    QWidget *section, const QString &name, const QString &caption, const QString &field, int maxLength)
{
    auto *edit = new DBEdit(field, section);
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    AddRow(section, caption, name, edit);
    return edit;
}

// The prefix goes into both names: "Uc1" gives the list "cmbUc1Track" on the field "Uc1Track". The
// fields of the three cards must therefore differ in nothing but their prefix.
void TFrmEcrPrgKwa3000CardReader::AddCardControls(QGroupBox *group, const QString &prefix, bool emptyTrack)
{
    QStringList tracks = {QStringLiteral("Track1"), QStringLiteral("Track2")};
    if (emptyTrack)
        tracks.append(QString());
    AddList(group, QStringLiteral("cmb") + prefix + QStringLiteral("Track"), QStringLiteral("Read"),
        prefix + QStringLiteral("Track"), tracks);
    AddList(group, QStringLiteral("cmb") + prefix + QStringLiteral("IdChecked"), QStringLiteral("Check ID"),
        prefix + QStringLiteral("IdChecked"), YesNo());
    AddList(group, QStringLiteral("cmb") + prefix + QStringLiteral("DateChecked"),
        QStringLiteral("Check Date"), prefix + QStringLiteral("DateChecked"), YesNo());
    AddFieldEdit(group, QStringLiteral("edt") + prefix + QStringLiteral("Id"), QStringLiteral("Card ID"),
        prefix + QStringLiteral("Id"), 10);
    // The edits that take two characters each. A stem is joined to the prefix, so "IdCol" for the
    // employee card becomes "edtEcIdCol" on the field "EcIdCol".
    const struct
    {
        const char *stem;
        const char *caption;
    } columns[] = {{"IdCol", "ID Start"}, {"IdDigits", "ID Digits"}, {"NumCol", "No. Start"},
        {"NumDigits", "No. Digits"}, {"DateCol", "Date Start"}};
    for (const auto &c : columns)
        AddFieldEdit(group, QStringLiteral("edt") + prefix + QLatin1String(c.stem), QLatin1String(c.caption),
            prefix + QLatin1String(c.stem), 2);
}

void TFrmEcrPrgKwa3000CardReader::MacroOnClick()
{
    // The list reports -1 when it has no current row; the edit then keeps the field it has.
    const int row = lstTableNumber->currentRow();
    if (row < 0)
        return;
    // What was typed for the table left is kept before the edit moves on.
    edtMacro->updateRecord();
    // Row 6 is table 7 and binds the edit to "Uc1Macro07".
    edtMacro->setDataField(QStringLiteral("Uc1Macro") + TwoDigits(row + 1));
}

void TFrmEcrPrgKwa3000CardReader::MediaOnClick()
{
    const int row = lstMediaType->currentRow();
    if (row < 0)
        return;
    const QString n = TwoDigits(row + 1);
    // Stores all four edits while they still stand on the fields of the media type being left.
    // After setDataField the typed text could no longer reach those fields.
    for (DBEdit *edit : {edtMediaType, edtMediaFrom, edtMediaTo, edtMediaLen})
        edit->updateRecord();
    // Row 11 is media type 12, so the four edits move together to "MediaType12", "MediaFrom12",
    // "MediaTo12" and "MediaLen12".
    edtMediaType->setDataField(QStringLiteral("MediaType") + n);
    edtMediaFrom->setDataField(QStringLiteral("MediaFrom") + n);
    edtMediaTo->setDataField(QStringLiteral("MediaTo") + n);
    edtMediaLen->setDataField(QStringLiteral("MediaLen") + n);
}
