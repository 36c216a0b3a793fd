/*
 * Builds a grid window over one program table and keeps the table's current record, the grid and,
 * once made, a detail window on the same table in step. Search, Copy and Insert first settle a
 * pending edit through PostIfEditing, while the navigator and grid hooks check it with
 * CheckFields; afterwards DetailFollows refreshes the detail window. A refused value stops the
 * move before the table leaves the record. The constructor only makes and connects controls; what
 * needs an open table, such as the search choices, the count and the table's events, waits for
 * FormActivate.
 */
#include "programming_ui/frm_ecr_prg_mnt_grd.h"

#include "core/global_databases.h"
#include "platform/ui/alt_keys.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_dialogs.h"
#include "platform/ui/push_button.h"
#include "platform/ui/window_front.h"
#include "programming_ui/dlg_export.h"
#include "programming_ui/frm_ecr_prg_mnt_grd_qr.h"
#include "registers/ecr_prg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRadioButton>
#include <QVBoxLayout>

using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;

// The table need not be open yet, so the search box stays empty and the count blank until
// FormActivate. The controls belong to their Qt parents, which delete them; the member pointers
// own nothing.
TFrmEcrPrgMntGrd::TFrmEcrPrgMntGrd(
    QWidget *owner, tEcrPrg *prg, Table *table, kwa::dataui::DataSource *source)
    : TFrmEcrPrgMnt(owner, prg, table, source)
{
    resize(760, 480);
    auto *layout = new QVBoxLayout(this);
    PnlCtrl = new QWidget(this);
    PnlCtrl->setObjectName(QStringLiteral("PnlCtrl"));
    auto *top = new QHBoxLayout(PnlCtrl);
    DBNavigator = new kwa::dataui::DBNavigator(PnlCtrl);
    DBNavigator->setObjectName(QStringLiteral("DBNavigator"));
    // The texts go by position: the empty seventh entry holds a button's place, so that the Save
    // and Cancel texts do not shift.
    DBNavigator->setHints({QStringLiteral("First record  Ctrl F"), QStringLiteral("Previous record  Ctrl P"),
        QStringLiteral("Next record  Ctrl N"), QStringLiteral("Last record  Ctrl L"),
        QStringLiteral("Insert new record Ctrl I"), QStringLiteral("Delete current record  Ctrl D"),
        QString(), QStringLiteral("Save current record  Ctrl S"), QStringLiteral("Cancel changes  Ctrl C")});
    top->addWidget(DBNavigator);
    auto button = [&](const char *name, const QString &caption) {
        return kwa::ui::addPushButton(PnlCtrl, top, name, caption);
    };
    btnCopy = button("btnCopy", QStringLiteral("Cop&y"));
    btnPrint = button("btnPrint", QStringLiteral("P&rint"));
    btnDetail = button("btnDetail", QStringLiteral("&Detail"));
    btnExport = button("btnExport", QStringLiteral("&Export"));
    btnImport = button("btnImport", QStringLiteral("&Import"));
    top->addStretch(1);
    lblCount = new QLabel(PnlCtrl);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    top->addWidget(lblCount);
    layout->addWidget(PnlCtrl);

    DBGrid1 = new kwa::dataui::DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    layout->addWidget(DBGrid1, 1);

    PnlBtm = new QWidget(this);
    PnlBtm->setObjectName(QStringLiteral("PnlBtm"));
    auto *bottom = new QHBoxLayout(PnlBtm);
    rgpSearchBy = new QGroupBox(QStringLiteral("Search By"), PnlBtm);
    rgpSearchBy->setObjectName(QStringLiteral("rgpSearchBy"));
    // Left empty here, but it must exist: FormActivate adds the search buttons through
    // rgpSearchBy->layout().
    new QVBoxLayout(rgpSearchBy);
    m_searchGroup = new QButtonGroup(this);
    bottom->addWidget(rgpSearchBy);
    auto *value = new QLabel(QStringLiteral("Value"), PnlBtm);
    value->setObjectName(QStringLiteral("lblValue"));
    bottom->addWidget(value);
    edtSearchValue = new QLineEdit(PnlBtm);
    edtSearchValue->setObjectName(QStringLiteral("edtSearchValue"));
    value->setBuddy(edtSearchValue);
    bottom->addWidget(edtSearchValue);
    btnSearch = new QPushButton(QStringLiteral("&Search"), PnlBtm);
    btnSearch->setObjectName(QStringLiteral("btnSearch"));
    // Without this, Qt could make Search the button that Enter presses anywhere in a dialog. Enter
    // in the value field reaches btnSearchClick through returnPressed instead.
    btnSearch->setAutoDefault(false);
    bottom->addWidget(btnSearch);
    bottom->addStretch(1);
    layout->addWidget(PnlBtm);

    connect(btnCopy, &QPushButton::clicked, this, [this]() { btnCopyClick(); });
    connect(btnPrint, &QPushButton::clicked, this, [this]() { btnPrintClick(); });
    connect(btnDetail, &QPushButton::clicked, this, [this]() { btnDetailClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this]() { btnExportClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this]() { btnImportClick(); });
    connect(btnSearch, &QPushButton::clicked, this, [this]() { btnSearchClick(); });
    connect(edtSearchValue, &QLineEdit::returnPressed, this, [this]() { btnSearchClick(); });
    connect(
        DBGrid1, &kwa::dataui::DBGrid::titleClicked, this, [this](int column) { DBGrid1TitleClick(column); });

    AddShortcut(QStringLiteral("Copy"), QKeySequence(Qt::ALT | Qt::Key_Y), [this]() { btnCopyClick(); }, btnCopy);
    AddShortcut(
        QStringLiteral("Detail"), QKeySequence(Qt::ALT | Qt::Key_D), [this]() { btnDetailClick(); }, btnDetail);
    AddShortcut(
        QStringLiteral("Export"), QKeySequence(Qt::ALT | Qt::Key_E), [this]() { btnExportClick(); }, btnExport);
    AddShortcut(
        QStringLiteral("Import"), QKeySequence(Qt::ALT | Qt::Key_I), [this]() { btnImportClick(); }, btnImport);
    AddShortcut(
        QStringLiteral("Print"), QKeySequence(Qt::ALT | Qt::Key_R), [this]() { btnPrintClick(); }, btnPrint);
    // Apart from Edit, the Ctrl keys from here on are also named in the navigator's hints above,
    // so a key changed here has to change there too.
    AddShortcut(QStringLiteral("Edit"), QKeySequence(Qt::CTRL | Qt::Key_E),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbEdit); });
    AddShortcut(QStringLiteral("Cancel"), QKeySequence(Qt::CTRL | Qt::Key_C),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbCancel); });
    // Delete and Insert go to this window's own handlers, not to a navigator button: DeleteClick
    // asks first, and InsertClick posts a pending edit before it appends.
    AddShortcut(QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_D), [this]() { DeleteClick(); });
    AddShortcut(QStringLiteral("First"), QKeySequence(Qt::CTRL | Qt::Key_F),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbFirst); });
    AddShortcut(QStringLiteral("Insert"), QKeySequence(Qt::CTRL | Qt::Key_I), [this]() { InsertClick(); });
    AddShortcut(QStringLiteral("Last"), QKeySequence(Qt::CTRL | Qt::Key_L),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbLast); });
    AddShortcut(QStringLiteral("Next"), QKeySequence(Qt::CTRL | Qt::Key_N),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbNext); });
    AddShortcut(QStringLiteral("Previous"), QKeySequence(Qt::CTRL | Qt::Key_P),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbPrior); });
    AddShortcut(QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
        [this]() { DBNavigator->click(kwa::dataui::DBNavigator::nbPost); });

    // A record being edited is checked before the navigator or the grid
    // posts it (Cancel, Delete and Refresh post nothing).
    // A record window open over the grid first writes what it shows into
    // the record (CheckFields); after the move it shows the record the grid
    // moved to.
    DBNavigator->beforeAction = [this](kwa::dataui::DBNavigator::Button button, bool &allow) {
        using B = kwa::dataui::DBNavigator;
        // allow is written only when a check runs; with nothing being edited the navigator's own
        // value stands.
        if (button != B::nbCancel && button != B::nbDelete && button != B::nbRefresh && Editing())
            allow = CheckFields();
    };
    connect(DBNavigator, &kwa::dataui::DBNavigator::clicked, this, [this]() { DetailFollows(); });
    DBGrid1->beforeMove = [this]() { return !Editing() || CheckFields(); };
    DBGrid1->afterMove = [this]() { DetailFollows(); };
}

// Null when no detail window was made, when it is hidden, and when the shown one is not a
// TFrmEcrPrgMntCtrlDtl. Callers need only test the pointer before they use record window methods
// such as WriteShown.
TFrmEcrPrgMntCtrlDtl *TFrmEcrPrgMntGrd::ShownDetail() const
{
    return m_detail && m_detail->isVisible() ? dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(m_detail.get()) : nullptr;
}

// Uses the record window's activation as its refresh, so it has to be called after the table has
// moved. With no record window shown it does nothing, which lets handlers call it without a test,
// even after a caught error.
void TFrmEcrPrgMntGrd::DetailFollows()
{
    if (TFrmEcrPrgMntCtrlDtl *detail = ShownDetail())
        detail->FormActivate();
}

// The pointer and isOpen() are tested before state(), so the hooks may ask at any time. A new row
// not yet posted counts as editing just as a changed one does.
bool TFrmEcrPrgMntGrd::Editing() const
{
    return tblToUse && tblToUse->isOpen()
        && (tblToUse->state() == Table::Edit || tblToUse->state() == Table::Insert);
}

bool TFrmEcrPrgMntGrd::CheckFields()
{
    // The detail window edits the same record: what it shows is written
    // into the record being edited (as its own OK, Next and Prev do), then
    // judged.
    if (TFrmEcrPrgMntCtrlDtl *detail = Editing() ? ShownDetail() : nullptr) {
        // WriteShown has to come first, or the checks would judge the record without what the user
        // typed in the detail window. When it refuses a value, the checks are not run at all.
        if (!detail->WriteShown() || !detail->CheckFields())
            return false;
    } else if (m_detail && m_detail->isVisible() && !m_detail->CheckFields()) {
        // This branch serves a visible detail window when nothing is being edited, or one that has
        // no WriteShown. Its checks can still refuse, but nothing is written into the record
        // first.
        return false;
    }
    return TFrmEcrPrgMnt::CheckFields();
}

// The state handler captures this window, so it is cut before anything is taken apart. The detail
// window works on the same table and was made with this window as owner, so it goes while the
// grid's members still exist.
TFrmEcrPrgMntGrd::~TFrmEcrPrgMntGrd()
{
    disconnect(m_insertConnection);
    m_detail.reset();
}

void TFrmEcrPrgMntGrd::ShowCount()
{
    if (tblToUse && tblToUse->isOpen())
        lblCount->setText(QString::number(tblToUse->recordCount()));
}

// Runs on every activation with an open table. The two event slots are simply overwritten, but
// signal connections add up, so the old one is dropped first; otherwise tblToUseAfterInsert would
// run several times for one new row.
void TFrmEcrPrgMntGrd::bindTableEvents()
{
    tblToUse->events().afterPost = [this](Table &) { tblToUseAfterPost(); };
    // A delete changes the count as a post does, so both share one handler. An override of
    // tblToUseAfterPost therefore hears deletes too.
    tblToUse->events().afterDelete = [this](Table &) { tblToUseAfterPost(); };
    disconnect(m_insertConnection);
    m_insertConnection = connect(tblToUse, &Table::stateChanged, this, [this]() {
        // The texts remembered by btnCopyClick hold only for the row it has just filled; the next
        // change of state, such as a post or a cancel, ends that.
        m_copiedTexts.clear();
        if (tblToUse->state() == Table::Insert)
            tblToUseAfterInsert();
    });
}

void TFrmEcrPrgMntGrd::FormActivate()
{
    TFrmEcrPrgMnt::FormActivate();
    if (!tblToUse || !tblToUse->isOpen())
        return;
    // An empty list marks the first activation with an open table. Later activations keep the
    // buttons and the user's choice.
    if (m_searchFields.isEmpty()) {
        for (const kwa::db::IndexDef &index : tblToUse->tableDef().indexes) {
            // An index on fields A and B gives the entry "A;B". The button's id is the position of
            // that entry, 0 for the first, so SearchIndex() can be used directly on
            // m_searchFields.
            m_searchFields.append(index.fields.join(QLatin1Char(';')));
            auto *radio = new QRadioButton(m_searchFields.last(), rgpSearchBy);
            rgpSearchBy->layout()->addWidget(radio);
            m_searchGroup->addButton(radio, int(m_searchFields.size()) - 1);
        }
        SetSearchIndex(0);
        // The search fields' buttons, made once the table is open, get
        // their Alt keys as the window's other controls did.
        kwa::ui::giveAltKeys(this);
    }
    ShowCount();
    // A class named by a descendant wins; the program is asked only when that name is empty.
    // btnDetailClick makes the same choice, so the two have to change together.
    const QString detail
        = DetailFrmClass().isEmpty() && Prg ? Prg->DetailFormClass().Name() : DetailFrmClass();
    btnDetail->setVisible(!detail.isEmpty() && PrgWindowRegistered(detail));
    bindTableEvents();
    // Columns are matched to fields by name, and a column without a field is passed over. Logical
    // fields get a list of the two values to pick from.
    for (int column = 0; column < DBGrid1->gridModel()->columnCount(); ++column) {
        const Field f = tblToUse->findField(DBGrid1->columnField(column));
        if (f.isValid() && f.kind() == FieldKind::Logical)
            DBGrid1->setPickList(column, {QStringLiteral("False"), QStringLiteral("True")});
    }
    // After an import the record window shows the table's record anew.
    DetailFollows();
}

// Gives -1 while no button is checked, as on a table without indexes; btnSearchClick tests for
// that.
int TFrmEcrPrgMntGrd::SearchIndex() const
{
    return m_searchGroup->checkedId();
}

// An index without a button, such as 0 on a table that has no indexes, leaves the choice as it is.
void TFrmEcrPrgMntGrd::SetSearchIndex(int index)
{
    if (QAbstractButton *b = m_searchGroup->button(index))
        b->setChecked(true);
}

void TFrmEcrPrgMntGrd::tblToUseAfterPost()
{
    ShowCount();
}

void TFrmEcrPrgMntGrd::tblToUseAfterInsert()
{
    DBGrid1->selectColumn(0);
}

// Names are compared without regard to case, and the first fitting index decides: with indexes on
// A;B and then on A, a click on column A sorts by A;B. A column that begins no index changes
// nothing.
void TFrmEcrPrgMntGrd::DBGrid1TitleClick(int column)
{
    const QString field = DBGrid1->columnField(column);
    for (const kwa::db::IndexDef &index : tblToUse->tableDef().indexes) {
        if (!index.fields.isEmpty() && index.fields.first().compare(field, Qt::CaseInsensitive) == 0) {
            try {
                // A pending edit is settled before the order changes; a refused value keeps the
                // old order.
                if (!PostIfEditing())
                    return;
                // The primary index is chosen with an empty name, the others with their own.
                tblToUse->setIndexName(index.isPrimary() ? QString() : index.name);
            } catch (const Exception &e) {
                kwa::ui::showMessage(e.message());
            }
            return;
        }
    }
}

void TFrmEcrPrgMntGrd::btnSearchClick()
{
    const QString value = edtSearchValue->text();
    const int index = SearchIndex();
    if (value.isEmpty() || index < 0 || index >= m_searchFields.size())
        return;
    // One typed value searches the index's first field.
    const QString field = m_searchFields[index].section(QLatin1Char(';'), 0, 0);
    // An index without fields leaves an empty entry, and then there is nothing to search in.
    if (field.isEmpty())
        return;
    try {
        if (!PostIfEditing())
            return;
        tblToUse->locate(field, value, kwa::db::loCaseInsensitive | kwa::db::loPartialKey);
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    DetailFollows();
}

void TFrmEcrPrgMntGrd::btnCopyClick()
{
    // There must be something to copy from: a current row, or a new one still being entered.
    if (!tblToUse->hasCurrentRow() && tblToUse->state() != Table::Insert)
        return;
    // The shown texts say which columns are copied; each is copied as the
    // value it shows, which its text (a time stamp's above all) need not
    // read back as.
    QStringList texts;
    // Both lists get an entry for every column, so one column number serves both. They are filled
    // before the post and insert(), because after that the current record is the new one and the
    // source can no longer be read.
    QVariantList values;
    const int columns = DBGrid1->gridModel()->columnCount();
    for (int column = 0; column < columns; ++column) {
        const Field f = tblToUse->findField(DBGrid1->columnField(column));
        // A null field, or a column without a field, gives an empty text. The copy loop skips
        // those, so it never asks fieldByName for a field that findField did not know.
        texts.append(f.isValid() && !f.isNull() ? f.displayText() : QString());
        values.append(f.isValid() ? f.value() : QVariant());
    }
    try {
        if (!PostIfEditing())
            return;
        // The state change made here runs the handler from bindTableEvents, which clears
        // m_copiedTexts. The loop that fills it must therefore stay after this call.
        tblToUse->insert();
        // The copied row holds its number and its keys: the copy keeps the
        // new record's (the item's PLU code as well as its Memory Number).
        QStringList kept;
        if (!PlaceNumberField().isEmpty())
            kept << PlaceNumberField();
        // Only unique indexes on a single field count, because copying such a value would repeat a
        // key. The fields of a unique index on A;B are copied like others.
        for (const kwa::db::IndexDef &index : tblToUse->tableDef().indexes)
            if ((index.options & kwa::db::ixUnique) && index.fields.size() == 1)
                kept << index.fields.first();
        for (int column = 0; column < columns; ++column) {
            if (texts[column].isEmpty() || kept.contains(DBGrid1->columnField(column), Qt::CaseInsensitive))
                continue;
            Field f = tblToUse->fieldByName(DBGrid1->columnField(column));
            f.setValue(values[column]);
            // Read back after the value is set, so the remembered text is the one the new record
            // holds.
            m_copiedTexts.insert(f.name(), f.asString());
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    DetailFollows();
    DBGrid1->setFocus();
    DBGrid1->selectColumn(0);
    // The new row is seen: the grid scrolls to it.
    DBGrid1->scrollTo(DBGrid1->currentIndex());
    DBGrid1->edit(DBGrid1->currentIndex());
}

void TFrmEcrPrgMntGrd::btnDetailClick()
{
    const QString cls = DetailFrmClass().isEmpty() && Prg ? Prg->DetailFormClass().Name() : DetailFrmClass();
    if (cls.isEmpty())
        return;
    // Made once, on the same table and data source, so both windows share one current record and
    // one edit. If no window could be made, m_detail stays empty and the next click tries again.
    if (!m_detail) {
        m_detail = CreatePrgWindow(cls, this, Prg, tblToUse, dtsToUse);
        if (!m_detail)
            return;
    }
    // Activated, as any window a command shows, also without a window manager.
    m_detail->show();
    kwa::ui::bringToFront(m_detail.get());
}

void TFrmEcrPrgMntGrd::btnPrintClick()
{
    const QString cls = Prg ? Prg->PrintFormClass().Name() : QString();
    if (cls.isEmpty() || !PrintLayoutRegistered(cls)) {
        TFrmEcrPrgMnt::btnPrintClick();
        return;
    }
    try {
        // The layout reads through a table object of its own, so an edit still pending in this
        // window has to be stored before it can be printed.
        if (!PostIfEditing())
            return;
        std::unique_ptr<TFrmEcrPrgMntGrdQr> layout = CreatePrintLayout(cls, this);
        // A layout that has already opened a table keeps it; any other gets this window's table,
        // by database and name.
        if (!layout->TableOpen())
            layout->SetTable(tblToUse->database(), tblToUse->tableName());
        layout->Preview();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    // Reached after the preview and also after a caught error; a refused value has returned above.
    EnterEditMode();
}

bool TFrmEcrPrgMntGrd::IsItemTable() const
{
    // A window without a program counts as an ordinary table. Callers that get true may therefore
    // use Prg without a test.
    if (!Prg)
        return false;
    const QString name = Prg->PrgName();
    return name == QLatin1String("PLU") || name == QLatin1String("Dynamic UPC")
        || name == QLatin1String("UPC/EAN") || name == QLatin1String("PLU/UPC");
}

void TFrmEcrPrgMntGrd::btnExportClick()
{
    // The item tables ask whether to overwrite and whether to write only
    // the rows changed since the program was last sent.
    ExportTable([this] {
        // True lets the export go on, false calls it off. Tables without the dialog leave the
        // options of TableExport as they stand.
        if (!IsItemTable())
            return true;
        TdlgExport dialog(this);
        if (dialog.Execute() != QDialog::Accepted)
            return false;
        TableExport.EmptyTables = dialog.rbOverwrite->isChecked();
        TableExport.ExportChanges = dialog.cbExportChanges->isChecked();
        TableExport.DateLastSent = Prg->LastSnt();
        return true;
    });
}

void TFrmEcrPrgMntGrd::btnImportClick()
{
    // TableExport keeps its options between calls, so an earlier export of changed rows only would
    // otherwise carry over into this import. Tables without the item dialog are imported with
    // exactly these values.
    TableExport.EmptyTables = true;
    TableExport.ExportChanges = false;
    TableExport.Update = false;
    QString partialFile;
    if (IsItemTable()) {
        TdlgExport dialog(this);
        dialog.SetForImport();
        if (dialog.Execute() != QDialog::Accepted)
            return;
        TableExport.EmptyTables = dialog.rbOverwrite->isChecked();
        TableExport.ExportChanges = dialog.cbExportChanges->isChecked();
        TableExport.Update = dialog.rbAppendUpdate->isChecked();
        // With this choice the rows come from a file the user picks. Cancelling the picker gives
        // an empty name and ends the import before anything is read.
        if (TableExport.ExportChanges) {
            kwa::ui::FileDialogOptions options;
            options.caption = QStringLiteral("Select Import File");
            partialFile = kwa::ui::getOpenFileName(options);
            if (partialFile.isEmpty())
                return;
        }
    } else if (kwa::ui::messageDlg(QStringLiteral("Are you sure you want to Import from file?"),
                   kwa::ui::DialogType::Confirmation, kwa::ui::DialogButton::Yes | kwa::ui::DialogButton::No)
        != kwa::ui::ModalResult::Yes) {
        return;
    }
    // A partial file names its columns; every other import restores the
    // table's own export.
    std::function<void(const QString &)> read;
    if (!partialFile.isEmpty())
        read = [this, partialFile](const QString &name) { TableExport.ImportTable(name, partialFile); };
    ImportTable(QStringLiteral("There was an error importing the file."), read);
}

void TFrmEcrPrgMntGrd::DeleteClick()
{
    if (kwa::ui::messageDlg(QStringLiteral("Delete Current Record?"), kwa::ui::DialogType::Confirmation,
            kwa::ui::DialogButton::Ok | kwa::ui::DialogButton::Cancel)
        != kwa::ui::ModalResult::Ok)
        return;
    try {
        // A row still being inserted is not stored yet, so cancelling it is all the deleting it
        // needs. Without a current row nothing happens.
        if (tblToUse->state() == Table::Insert)
            tblToUse->cancel();
        else if (tblToUse->hasCurrentRow())
            tblToUse->deleteRecord();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    DetailFollows();
}

void TFrmEcrPrgMntGrd::InsertClick()
{
    try {
        if (!PostIfEditing())
            return;
        tblToUse->append();
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
    }
    DetailFollows();
}

void TFrmEcrPrgMntGrd::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the grid and the search value, not to the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    // QLineEdit passes Enter on to its parent after returnPressed, and a dialog would answer it by
    // pressing its default button; hence only the other keys get this far.
    TFrmEcrPrgMnt::keyPressEvent(event);
}

void TFrmEcrPrgMntGrd::closeEvent(QCloseEvent *event)
{
    try {
        // A refused value, like an error below, ignores the event, so the window stays open with
        // the edit still in it.
        if (!PostIfEditing()) {
            event->ignore();
            return;
        }
    } catch (const Exception &e) {
        kwa::ui::showMessage(e.message());
        event->ignore();
        return;
    }
    // Hidden only after the post, because CheckFields takes the typed values from a detail window
    // only while it is visible. It is kept for the next time the grid is shown.
    if (m_detail)
        m_detail->hide();
    TFrmEcrPrgMnt::closeEvent(event);
}
