/*
 * Lists the items in a grid and adds the jobs that run over the whole item table: filling blanks,
 * checking, renumbering and exporting a listing. The jobs work on the same table the grid shows,
 * so each first posts a row still being edited. New rows take their number from a counter shared
 * by the windows of this class: activation and renumbering read it afresh from the table, an
 * insert raises it and a cancelled insert lowers it. The post and cancel handlers must be bound
 * before any row is posted, so activation does that first.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"

#include "core/settings_file.h"
#include "platform/paths/whole_file.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"
#include "programming_ui/frm_ecr_prg_kwa3000_fill_plu.h"
#include "programming/kwa3000_plu.h"
#include "programming/kwa3000_plu_fill.h"

#include <QHBoxLayout>
#include <QLabel>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

// One counter for the whole class, not one per window. The 1 only stands until computeNextNumber
// has read the table.
int TfrmEcrPrgKwa3000PluGrd::NextMemoryNumber = 1;

namespace {

const QString MemoryNumber = QStringLiteral("Memory Number");
const QString PluCode = QStringLiteral("PluCode");

// Verify names the first blank field in this order, so the order decides which one the user is
// told about.
const char *const VerifiedFields[] = {"ShftTyp", "Descriptor", "PriceHalo", "Tax1", "Tax2", "Tax3", "Tax4", "Preset",
    "Inactive", "Negative", "PrintRed", "Memo", "Promo", "Disc", "Disp", "Kitchen", "Journal", "Receipt", "NonAdd",
    "AutoGrill", "Scale", "SpItmStk", "ShftTyp1", "ShftTyp2", "ShftTyp3", "Cndmnt", "CndmntTyp", "Deposit", "NegInvt",
    "Coupon1", "Coupon2", "Coupon3", "KpGroup", "KvGroup", "KvColor", "CndmntTblChain", "PieceCnt", "RecipeNum",
    "PrdMxGrp1", "PrdMxGrp2", "SubGrp", "KggNum", "LinkPlu", "TareWgtTbl", "MenuLkup", "Gift", "DisCat"};

// The descriptor 6" Sub becomes "6"" Sub", so that a quote or comma inside it does not end the
// column early.
QString Quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

TfrmEcrPrgKwa3000PluGrd::TfrmEcrPrgKwa3000PluGrd(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMntGrd(owner, prg, table, source)
{
    setObjectName(QStringLiteral("frmEcrPrgKwa3000PluGrd"));
    btnInvtExp = new QPushButton(QStringLiteral("&Listing Export"), PnlCtrl);
    btnInvtExp->setObjectName(QStringLiteral("btnInvtExp"));
    btnInvtExp->setAutoDefault(false);
    // The index counts what the inherited window already put in this row, so a change there shifts
    // the button. The cast is unchecked and relies on the panel having a QHBoxLayout.
    static_cast<QHBoxLayout *>(PnlCtrl->layout())->insertWidget(6, btnInvtExp);

    auto *bottom = static_cast<QHBoxLayout *>(PnlBtm->layout());
    auto *lblPLU = new QLabel(QStringLiteral("PLU Code"), PnlBtm);
    edtPLU = new TVantillEdit(PnlBtm);
    edtPLU->setObjectName(QStringLiteral("edtPLU"));
    edtPLU->SetEditMask(QStringLiteral("000000"));
    edtPLU->SetRangeLow(QStringLiteral("0"));
    edtPLU->SetRangeHigh(QStringLiteral("999999"));
    edtPLU->setEnabled(false);
    lblPLU->setBuddy(edtPLU);
    auto *lblDescriptor = new QLabel(QStringLiteral("Descriptor"), PnlBtm);
    edtDescriptor = new kwa::dataui::DBEdit(QStringLiteral("Descriptor"), PnlBtm);
    edtDescriptor->setObjectName(QStringLiteral("edtDescriptor"));
    edtDescriptor->setMaxLength(12);
    lblDescriptor->setBuddy(edtDescriptor);
    btnVerify = new QPushButton(QStringLiteral("&Verify"), PnlBtm);
    btnVerify->setObjectName(QStringLiteral("btnVerify"));
    btnVerify->setToolTip(QStringLiteral("This button checks for incorrect PLU Fields"));
    btnFillBlanks = new QPushButton(QStringLiteral("&Fill Blanks"), PnlBtm);
    btnFillBlanks->setObjectName(QStringLiteral("btnFillBlanks"));
    btnFillBlanks->setToolTip(QStringLiteral("This button fills in blank PLU Fields with default values"));
    btnRenmbPlu = new QPushButton(QStringLiteral("Re&number by PLU"), PnlBtm);
    btnRenmbPlu->setObjectName(QStringLiteral("btnRenmbPlu"));
    // Each control goes in before the last item of the row; as the count grows with every insert,
    // they end up in the order listed here.
    for (QWidget *w : {static_cast<QWidget *>(lblPLU), static_cast<QWidget *>(edtPLU),
             static_cast<QWidget *>(lblDescriptor), static_cast<QWidget *>(edtDescriptor),
             static_cast<QWidget *>(btnVerify), static_cast<QWidget *>(btnFillBlanks),
             static_cast<QWidget *>(btnRenmbPlu)})
        bottom->insertWidget(bottom->count() - 1, w);
    // Qt lets Enter press an auto-default button of a dialog, which could start one of these jobs
    // while the user is typing.
    for (QPushButton *b : {btnVerify, btnFillBlanks, btnRenmbPlu})
        b->setAutoDefault(false);
    connect(btnInvtExp, &QPushButton::clicked, this, [this]() { btnInvtExpClick(); });
    connect(btnVerify, &QPushButton::clicked, this, [this]() { btnVerifyClick(); });
    connect(btnFillBlanks, &QPushButton::clicked, this, [this]() { btnFillBlanksClick(); });
    connect(btnRenmbPlu, &QPushButton::clicked, this, [this]() { btnRenmbPluClick(); });
    connect(dtsToUse, &kwa::dataui::DataSource::recordChanged, this, [this]() { showCode(); });
    connect(dtsToUse, &kwa::dataui::DataSource::fieldChanged, this, [this]() { showCode(); });
}

void TfrmEcrPrgKwa3000PluGrd::btnFillBlanksClick()
{
    TEcrPrgKWA3000PLUFillerOpt options(this);
    if (options.exec() != QDialog::Accepted)
        return;
    TfrmEcrPrgKwa3000FillPLU defaults(this);
    // The second window opens only for choice 1. Cancelling either window leaves before anything
    // is posted or filled.
    if (options.ItemIndex() == 1 && defaults.exec() != QDialog::Accepted)
        return;
    // The function for choice 1 holds a reference to the defaults window, which therefore has to
    // live until the fill is done.
    const kwa::prg::ItemDefault defaultOf = options.ItemIndex() == 1
        ? kwa::prg::ItemDefault([&defaults](const QString &field, qint64 code) { return defaults.Default(field, code); })
        : kwa::prg::ItemDefault(kwa::prg::RegisterItemDefault);
    try {
        PostIfEditing();
        kwa::prg::FillBlankItems(*tblToUse, defaultOf);
    } catch (const Exception &e) {
        // The row the fill stopped at stays in edit mode.
        kwa::ui::showMessage(e.message());
        return;
    }
    kwa::ui::showMessage(QStringLiteral("Fill Blanks has completed."));
    EnterEditMode();
}

// Without a record the box is emptied, so it does not go on showing the code of an earlier row.
void TfrmEcrPrgKwa3000PluGrd::showCode()
{
    if (!tblToUse || !tblToUse->isOpen() || !dtsToUse->hasRecord()) {
        edtPLU->clear();
        return;
    }
    const Field code = tblToUse->findField(PluCode);
    if (code.isValid())
        edtPLU->SetAsInteger(code.asInteger());
}

void TfrmEcrPrgKwa3000PluGrd::bindItemEvents()
{
    tblToUse->events().beforePost = [](Table &t) {
        t.fieldByName(QStringLiteral("DtModified")).setAsDateTime(kwa::prg::Now());
    };
    // Gives the number of an abandoned new row back: an insert that took 12 left the counter at
    // 13, and cancelling returns it to 12. Cancelling an edit of a stored row took no number,
    // hence the test of the state.
    tblToUse->events().beforeCancel = [](Table &t) {
        if (t.state() == Table::Insert)
            --NextMemoryNumber;
    };
}

void TfrmEcrPrgKwa3000PluGrd::computeNextNumber()
{
    // The grid goes back to the primary order, on the row it stood on.
    if (!tblToUse->indexName().isEmpty()) {
        // The bookmark has to be taken before the order changes, and is checked again afterwards
        // because the change may have made it unusable.
        const bool had = tblToUse->hasCurrentRow();
        const kwa::db::Bookmark mark = had ? tblToUse->bookmark() : kwa::db::Bookmark();
        tblToUse->setIndexName(QString());
        if (had && tblToUse->bookmarkValid(mark))
            tblToUse->gotoBookmark(mark);
    }
    // The last Memory Number is read through a cursor of its own: moving the
    // grid's cursor to the last row would make the grid read every row on
    // its way there.
    kwa::db::Table last(tblToUse->database(), tblToUse->tableName());
    last.open();
    // A highest number of 250 gives 251, and an empty table gives 1.
    NextMemoryNumber = last.last() ? last.fieldByName(MemoryNumber).asInteger() + 1 : 1;
}

void TfrmEcrPrgKwa3000PluGrd::FormActivate()
{
    if (!tblToUse || !tblToUse->isOpen())
        return;
    // Bound before the post below, so that a row still in hand gets its "DtModified" stamp. That
    // post in turn comes before the count, so that the number of a pending new row is included.
    bindItemEvents();
    try {
        if (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert)
            PostIfEditing();
        computeNextNumber();
    } catch (const Exception &e) {
        ShowActivationMessage(e.message());
    }
    TFrmEcrPrgMntGrd::FormActivate();
    // Bound a second time so that these handlers are in force even if the inherited activation set
    // others.
    bindItemEvents();
    for (int column = 0; column < DBGrid1->gridModel()->columnCount(); ++column) {
        const QString name = DBGrid1->columnField(column);
        const Field f = tblToUse->findField(name);
        if (!f.isValid() || f.kind() != FieldKind::Logical)
            continue;
        // The condiment type is a logical field as well, but its two values read Chain and Table
        // instead of No and Yes.
        DBGrid1->setPickList(column,
            name == QLatin1String("CndmntTyp") ? QStringList {QStringLiteral("Chain"), QStringLiteral("Table")}
                                               : QStringList {QStringLiteral("No"), QStringLiteral("Yes")});
    }
    showCode();
}

void TfrmEcrPrgKwa3000PluGrd::tblToUseNewRecord(Table &table)
{
    TFrmEcrPrgMnt::tblToUseNewRecord(table);
    for (const char *flag : {"Preset", "Disp", "Kitchen", "Receipt", "Journal"})
        table.fieldByName(QLatin1String(flag)).setAsBool(true);
    // With the counter at 251 the row gets 251 both as Memory Number and as code, and the counter
    // moves to 252. It is raised only after both fields took the number, so a refused value does
    // not use it up.
    const int number = NextMemoryNumber;
    table.fieldByName(MemoryNumber).setAsInteger(number);
    table.fieldByName(PluCode).setAsInteger(number);
    table.fieldByName(QStringLiteral("DtAdded")).setAsDateTime(kwa::prg::Now());
    table.fieldByName(QStringLiteral("DtDeleted")).setAsFloat(0.0);
    ++NextMemoryNumber;
    table.fieldByName(QStringLiteral("Descriptor")).setAsString(kwa::prg::NewItemDescriptor(number));
    // With the setting off, every field behind the later of the two number fields is emptied: if
    // they have indexes 0 and 1, clearing starts at 2. This has to come last, as it also takes
    // back the defaults set above that lie in that range.
    if (!OpenSettingsFile(QStringLiteral("KwaExport"))->readBool(QStringLiteral("Default"), true)) {
        const int codeField = table.fieldByName(PluCode).index();
        const int memoryField = table.fieldByName(MemoryNumber).index();
        for (int i = qMax(codeField, memoryField) + 1; i < table.fieldCount(); ++i)
            table.field(i).clear();
    }
}

void TfrmEcrPrgKwa3000PluGrd::tblToUseAfterInsert()
{
    TFrmEcrPrgMntGrd::tblToUseAfterInsert();
    DBGrid1->selectColumn(1);
}

void TfrmEcrPrgKwa3000PluGrd::btnVerifyClick()
{
    try {
        PostIfEditing();
        // The check stops at the first fault and returns without moving on, so the cursor stays on
        // the row the message is about.
        for (bool more = tblToUse->first(); more; more = tblToUse->next()) {
            QString fault;
            if (tblToUse->fieldByName(MemoryNumber).asInteger() < 1)
                fault = QStringLiteral("Field Memory Number must be greater than 0");
            else if (tblToUse->fieldByName(PluCode).asInteger() < 1)
                fault = QStringLiteral("Field PluCode must be greater than 0");
            else {
                for (const char *name : VerifiedFields) {
                    if (tblToUse->fieldByName(QLatin1String(name)).displayText().isEmpty()) {
                        fault = QStringLiteral("Field %1 is blank").arg(QLatin1String(name));
                        break;
                    }
                }
            }
            if (!fault.isEmpty()) {
                kwa::ui::showMessage(fault);
                return;
            }
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    kwa::ui::showMessage(QStringLiteral("PLU Table Verified"));
}

void TfrmEcrPrgKwa3000PluGrd::btnRenmbPluClick()
{
    if (kwa::ui::messageDlg(QStringLiteral("After Renumbering by PLU you will need to do a PLU Replace send before a "
                                           "PLU send.  This will reset all PLU totals.  Do you wish to continue?"),
            kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No)
        != kwa::ui::ModalResult::Yes)
        return;
    try {
        PostIfEditing();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        return;
    }
    // Set before the first number changes, and not taken back when the renumbering fails.
    kwa::prg::SetMustSendReplace(true);
    // Keeps the controls from following the cursor through both passes. It is switched on again
    // outside the try blocks, so a caught failure does not leave it off.
    dtsToUse->setEnabled(false);
    const QString index = tblToUse->indexName();
    QString failure;
    try {
        kwa::db::Transaction transaction(*tblToUse->database());
        try {
            // Writing Memory Number does not move a row in the order by code, so next() goes on to
            // the following code.
            tblToUse->setIndexName(QStringLiteral("PluCode"));
            const int count = tblToUse->recordCount();
            // Two passes keep a row from taking a number that another row still holds. If codes 10
            // and 20 have the numbers 2 and 1, giving 1 to code 10 directly would clash with code
            // 20; the first pass makes them -1 and -2, the second 1 and 2.
            for (int pass = 0; pass < 2; ++pass) {
                tblToUse->first();
                for (int i = 1; i <= count; ++i) {
                    tblToUse->edit();
                    tblToUse->fieldByName(MemoryNumber).setAsInteger(pass == 0 ? -i : i);
                    tblToUse->post();
                    tblToUse->next();
                }
            }
            transaction.commit();
        } catch (...) {
            // A row whose edit or post failed may still be in hand and is dropped before the error
            // goes on to the outer handler, which keeps its message.
            if (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert)
                tblToUse->cancel();
            throw;
        }
    } catch (const Exception &e) {
        failure = e.message();
    }
    // Runs after success and failure alike. An error here is reported only if the renumbering
    // itself had none, so the first cause is the one shown.
    try {
        tblToUse->setIndexName(index);
        tblToUse->first();
    } catch (const Exception &e) {
        if (failure.isEmpty())
            failure = e.message();
    }
    dtsToUse->setEnabled(true);
    // An error here leaves the counter at its former value and does not replace the message about
    // the renumbering.
    try {
        computeNextNumber();
    } catch (const Exception &) {
    }
    ShowCount();
    kwa::ui::showMessage(failure.isEmpty() ? QStringLiteral("PLU Renumber Is Completed") : failure);
}

// Rounds to four decimals and drops the zeros at the end: 1.5 goes from "1.5000" to "1.5", and 10
// from "10.0000" to "10". The loop ends once the point is gone, so the 0 of 10 survives. A tiny
// negative value or a negated zero would come out as "-0" and is turned into "0".
QString TfrmEcrPrgKwa3000PluGrd::PlainNumber(double value)
{
    QString text = QString::number(value, 'f', 4);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

// The cases must match those of ListingLine, or the titles no longer fit the columns.
QString TfrmEcrPrgKwa3000PluGrd::ListingHeader(int listing)
{
    switch (listing) {
    case 1:
        return QStringLiteral("\"PLU Num\",\"PLU Name\",\"Price 1\"");
    case 2:
        return QStringLiteral("\"PLU Num\",\"PLU Name\",\"Price 1\",\"Sub Group Num\"");
    default:
        return QStringLiteral("\"AutoNum\",\"PLU Num\",\"PLU Name\",\"Price 1\"");
    }
}

// Code 12, Cola, price 1.5 and sub group 3 give 12,"Cola",1.5,3 for listing 2. Listing 1 leaves
// out the sub group, and any other value puts the running number in front instead.
QString TfrmEcrPrgKwa3000PluGrd::ListingLine(
    int listing, int runningNumber, qint64 code, const QString &descriptor, double price, qint64 subGroup)
{
    QStringList fields;
    if (listing != 1 && listing != 2)
        fields.append(QString::number(runningNumber));
    fields += {QString::number(code), Quoted(descriptor), PlainNumber(price)};
    if (listing == 2)
        fields.append(QString::number(subGroup));
    return fields.join(QLatin1Char(','));
}

void TfrmEcrPrgKwa3000PluGrd::btnInvtExpClick()
{
    kwa::ui::FileDialogOptions options;
    options.defaultExt = QStringLiteral("*.txt");
    options.filter = QStringLiteral("Text File|*.txt|All Files|*.*");
    const QString path = kwa::ui::getSaveFileName(options);
    if (path.isEmpty())
        return;
    auto settings = OpenSettingsFile(QStringLiteral("KwaExport"));
    const int listing = settings->readInteger(QStringLiteral("ListingIndex"), 0);
    const bool headers = settings->readBool(QStringLiteral("Headers"), true);
    try {
        PostIfEditing();
        // The listing is collected in full before the file is written, so an error while reading
        // the table leaves the file untouched.
        QByteArray text;
        if (headers)
            text += ListingHeader(listing).toUtf8() + "\r\n";
        int running = 0;
        for (bool more = tblToUse->first(); more; more = tblToUse->next()) {
            double price = tblToUse->fieldByName(QStringLiteral("PriceHalo")).asFloat();
            // An item marked Negative is exported with its price negated: 1.5 becomes -1.5.
            if (tblToUse->fieldByName(QStringLiteral("Negative")).asBool())
                price = -price;
            text += ListingLine(listing, ++running, tblToUse->fieldByName(PluCode).asInt64(),
                        tblToUse->fieldByName(QStringLiteral("Descriptor")).asString(), price,
                        tblToUse->fieldByName(QStringLiteral("SubGrp")).asInt64())
                        .toUtf8()
                + "\r\n";
        }
        tblToUse->first();
        // An empty answer means the file was written; otherwise it is the reason, which is raised
        // so that the handler below shows it.
        const QString why = kwa::wholefile::write(path, text);
        if (!why.isEmpty())
            throw Exception(QStringLiteral("Cannot write %1: %2").arg(path, why));
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    EnterEditMode();
}
