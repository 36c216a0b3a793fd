#include "platform/dataui/db_navigator.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "registers/work_file.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QDir>
#include <QLineEdit>
#include <QMap>
#include <QSet>
#include <QTime>

// Tables whose records the register numbers by their place, edited in their
// windows and sent: a record keeps the number its window shows at the
// register after a delete or a renumbering of another, and comes back under
// it; a number no place holds, or one another record holds, is refused by
// the window with its own message.

namespace {

using kwa::db::Table;
using kwa::ui::ModalResult;

class PlaceNumbersTest : public ProgramWindowTestOn<ProgramLinkTest>
{
protected:
    // The field a row of the layout is told apart by: its first text, else
    // its first number of the register's record.
    static const kwa::prg::RecordField *MarkField(const kwa::prg::TableLayout &layout)
    {
        for (const kwa::prg::RecordField &f : layout.record)
            if (f.codec == kwa::prg::Codec::Text || f.codec == kwa::prg::Codec::TextFF)
                return &f;
        for (const kwa::prg::Codec codec : {kwa::prg::Codec::BcdU, kwa::prg::Codec::BcdS, kwa::prg::Codec::Byte,
                 kwa::prg::Codec::Time, kwa::prg::Codec::Bit})
            for (const kwa::prg::RecordField &f : layout.record)
                if (f.codec == codec && QLatin1String(f.field) != QLatin1String(layout.numberField))
                    return &f;
        return nullptr;
    }

    // Rows numbered 1 to 3 at least (new records of the table's window where
    // it holds fewer), row n marked n; then through the register, so that
    // the rows are those a receive stores. False when the table cannot be
    // given them (the reason is the test's failure).
    bool GiveMarkedRows(tEcrPrg &prg)
    {
        const kwa::prg::TableLayout &layout = *kwa::prg::LayoutOf(&prg);
        const QString number = QLatin1String(layout.numberField);
        while (Rows(prg).size() < 3) {
            auto &w = Open<TFrmEcrPrgMnt>(prg);
            if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(&w); grid && table->state() != Table::Insert)
                grid->InsertClick();
            else if (auto *navigator = w.findChild<kwa::dataui::DBNavigator *>();
                     navigator && table->state() != Table::Insert)
                navigator->click(kwa::dataui::DBNavigator::nbInsert);
            if (table->state() != Table::Insert || !w.PostIfEditing()) {
                ADD_FAILURE() << "no new record";
                return false;
            }
            window.reset();
            table->close();
        }
        const kwa::prg::RecordField *mark = MarkField(layout);
        if (!mark) {
            ADD_FAILURE() << "no field tells the rows apart";
            return false;
        }
        const QList<QVariantMap> rows = Rows(prg);
        for (int n = 1; n <= 3; ++n) {
            if (rows.value(n - 1).value(number).toInt() != n) {
                ADD_FAILURE() << "row " << n << " is numbered " << rows.value(n - 1).value(number).toInt();
                return false;
            }
            const bool text = mark->codec == kwa::prg::Codec::Text || mark->codec == kwa::prg::Codec::TextFF;
            // Bits: row n sets the n-th bit of the record.
            if (mark->codec == kwa::prg::Codec::Bit) {
                EditRow(prg, n - 1, {{QLatin1String(mark[n - 1].field), true}});
                continue;
            }
            const QVariant value = text           ? QVariant(QStringLiteral("R%1").arg(n))
                : mark->codec == kwa::prg::Codec::Time ? QVariant(QTime(n, 0))
                                                       : QVariant(n);
            EditRow(prg, n - 1, {{QLatin1String(mark->field), value}});
        }
        QList<QByteArray> frames;
        for (const QByteArray &block : Send(prg))
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        Receive(prg, frames);
        return true;
    }

    // The rows by their number.
    static QMap<int, QVariantMap> ByNumber(tEcrPrg &prg)
    {
        const QString number = QLatin1String(kwa::prg::LayoutOf(&prg)->numberField);
        QMap<int, QVariantMap> rows;
        for (QVariantMap row : Rows(prg)) {
            row.remove(QStringLiteral("DtModified"));
            rows.insert(row.value(number).toInt(), row);
        }
        return rows;
    }

    // The table sent, and the register's blocks received back into it.
    void ThroughTheRegister(tEcrPrg &prg)
    {
        QList<QByteArray> frames;
        for (const QByteArray &block : Send(prg))
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        Receive(prg, frames);
    }

    // The table's window on the row numbered `number`: the grid's search,
    // or the record window stepped on by Next.
    TFrmEcrPrgMnt &OpenOnRow(tEcrPrg &prg, int number)
    {
        auto &w = Open<TFrmEcrPrgMnt>(prg);
        if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(&w)) {
            grid->SetSearchIndex(0);
            grid->edtSearchValue->setText(QString::number(number));
            grid->btnSearchClick();
        } else if (auto *record = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(&w)) {
            for (int i = 1; i < number; ++i)
                record->NextButtonClick();
        } else if (auto *navigator = w.findChild<kwa::dataui::DBNavigator *>()) {
            navigator->click(kwa::dataui::DBNavigator::nbFirst);
            for (int i = 1; i < number; ++i)
                navigator->click(kwa::dataui::DBNavigator::nbNext);
        }
        return w;
    }

    void CloseWindow()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    // The number control of a record window.
    static QLineEdit *NumberEdit(TFrmEcrPrgMnt &record, const QString &field)
    {
        for (auto *edit : record.findChildren<kwa::dataui::DBEdit *>())
            if (edit->dataField().compare(field, Qt::CaseInsensitive) == 0)
                return edit;
        return nullptr;
    }
};

// Every table numbered by place of every firmware: the record in the middle
// deleted in the table's window, the table sent and received back: the
// records after it keep their numbers (the freed place went out as the
// register's blank record, which comes back as the record a new table holds,
// or as no item).
TEST_F(PlaceNumbersTest, ADeleteLeavesTheOtherRecordsAtTheirNumbers)
{
    int tables = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = PrepareFirmware(*firmware);
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
            const tEcrPrgCapSet both = tEcrPrgCapSet(EcrPrgSend) | EcrPrgReceive | EcrPrgMaint;
            if (!layout || !layout->numberField || (prg->PrgCapSet() & both) != both
                || !PrgWindowRegistered(prg->MaintFormClass().Name()))
                continue;
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            const qsizetype said = answers.messages().size();
            if (!GiveMarkedRows(*prg))
                continue;
            const QMap<int, QVariantMap> before = ByNumber(*prg);

            auto &w = OpenOnRow(*prg, 2);
            ASSERT_EQ(table->fieldByName(QLatin1String(layout->numberField)).asInteger(), 2);
            if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(&w)) {
                answers.answer(ModalResult::Ok);
                grid->DeleteClick();
            } else if (auto *record = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(&w)) {
                record->DeleteClick();
            } else {
                answers.answer(ModalResult::Ok);
                w.findChild<kwa::dataui::DBNavigator *>()->click(kwa::dataui::DBNavigator::nbDelete);
            }
            CloseWindow();
            QMap<int, QVariantMap> expected = before;
            expected.remove(2);
            ASSERT_EQ(ByNumber(*prg), expected) << "stored";

            ThroughTheRegister(*prg);
            QMap<int, QVariantMap> back = ByNumber(*prg);
            // The blank record at place 2: what a new table holds there.
            const QVariantMap blank = back.take(2);
            EXPECT_EQ(back, expected) << "received back";
            if (!blank.isEmpty()) {
                EXPECT_NE(blank, before.value(2));
                EXPECT_NE(blank, before.value(3));
            }
            QStringList told = answers.messages().mid(said);
            told.removeAll(QStringLiteral("Delete Current Record?"));
            told.removeAll(QStringLiteral("Delete record?"));
            EXPECT_EQ(told, QStringList());
            ++tables;
        }
    }
    EXPECT_GT(tables, 200);
}

// Every table whose places the register's memory allocation counts, in its
// window (each table class once: its window takes the allocation the same
// way on every firmware, and the sends of every firmware are the codec's
// tests), with the register's own memory allocation table giving 3 of each
// (the driver's copy from a logon 40): a new record takes a free place up to
// 3, and none beyond; a number beyond 3 is refused at the post and at the
// import, each naming the allocation; within it the import takes the rows.
TEST_F(PlaceNumbersTest, TheRegistersAllocationBoundsTheNumbersAWindowTakes)
{
    int tables = 0;
    QSet<QString> seen;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        // The tables of the firmware's driver not met yet.
        QList<int> fresh;
        {
            tEcr &listed = Driver(firmware->Name());
            for (int i = 1; i <= listed.Prgs()->Count(); ++i) {
                auto *prg = static_cast<tEcrPrg *>(listed.Prgs()->GetItem(i));
                const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
                if (layout && layout->allocation && (prg->PrgCapSet() & EcrPrgMaint)
                    && PrgWindowRegistered(prg->MaintFormClass().Name()) && !seen.contains(prg->ClassName())) {
                    seen.insert(prg->ClassName());
                    fresh.append(i);
                }
            }
        }
        if (fresh.isEmpty())
            continue;
        tEcr &ecr = PrepareFirmware(*firmware);
        TMemAllocCopy &copy = dynamic_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
        // The copy the logon delivered bounds the tables it holds a count
        // for (the stored table, received earlier, gives more); the stored
        // table bounds the KPG descriptors, which the copy lacks.
        for (int16_t *count : {&copy.PLU, &copy.CondimentTable, &copy.CondimentChain, &copy.Coupon, &copy.Employee,
                 &copy.ProdMixGroup, &copy.InventoryRecipe, &copy.InventoryItems, &copy.DiscountCatagory,
                 &copy.SpecItmStock})
            *count = 3;
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *memory = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            if (!memory->Is<tEcrPrgKwa3000MemAlloc>())
                continue;
            QVariantMap row;
            for (const char *field : {"PLU", "Condiment Table", "Condiment Chain", "Coupon", "Employee",
                     "Prod Mix Group", "Inventory Recipe", "Inventory Items", "Discount Catagory", "Spec Itm Stock",
                     "KPG Desc"})
                row.insert(QLatin1String(field), qstrcmp(field, "KPG Desc") == 0 ? 3 : 40);
            SetRows(*memory, {row});
        }
        for (int i : fresh) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            const QString number = QLatin1String(layout->numberField);
            const QString places = QStringLiteral("the register's memory allocation gives \"%1\" 3 places, "
                                                  "numbered 1 to 3")
                                       .arg(QLatin1String(layout->allocation));
            // Rows with their numbers (and an item its own PLU code).
            const auto numbered = [&](const QList<int> &numbers) {
                QList<QVariantMap> rows;
                for (int n : numbers) {
                    QVariantMap row {{number, n}};
                    for (const kwa::db::IndexDef &index : layout->indexes)
                        if (!index.isPrimary() && (index.options & kwa::db::ixUnique))
                            for (const QString &field : index.fields)
                                row.insert(field, 100 + n);
                    rows.append(row);
                }
                return rows;
            };
            SetRows(*prg, numbered({1, 2}));
            TFrmEcrPrgMnt *w = &Open<TFrmEcrPrgMnt>(*prg);
            if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(w)) {
                const qsizetype said = answers.messages().size();
                grid->InsertClick();
                ASSERT_EQ(table->state(), Table::Insert);
                EXPECT_EQ(table->fieldByName(number).asInteger(), 3);
                EXPECT_TRUE(grid->PostIfEditing());
                EXPECT_EQ(answers.messages().mid(said), QStringList());

                // No place left: refused when the record is asked for, or
                // (the items number their records after the last) when it
                // is posted.
                grid->InsertClick();
                if (table->state() == Table::Insert) {
                    EXPECT_FALSE(grid->PostIfEditing());
                }
                ASSERT_EQ(answers.messages().mid(said).size(), 1);
                EXPECT_TRUE(answers.messages().mid(said)[0].contains(places))
                    << answers.messages().mid(said)[0].toStdString();
                grid->CancelIfEditing();
            } else {
                CloseWindow();
                SetRows(*prg, numbered({1, 2, 3}));
                w = &Open<TFrmEcrPrgMnt>(*prg);
            }

            // A stored record renumbered beyond the allocation.
            ASSERT_TRUE(table->first());
            table->edit();
            table->fieldByName(number).setAsInteger(4);
            const qsizetype before = answers.messages().size();
            EXPECT_FALSE(w->PostIfEditing());
            EXPECT_EQ(answers.messages().mid(before),
                QStringList {
                    QStringLiteral("Number 4 is no place of the register: %1; no number is free.").arg(places)});
            w->CancelIfEditing();
            CloseWindow();
            EXPECT_EQ(Rows(*prg).size(), 3);

            // A stored record beyond the allocation (received while the
            // register had room for it) keeps its number through an edit.
            SetRows(*prg, numbered({1, 2, 5}));
            w = &Open<TFrmEcrPrgMnt>(*prg);
            ASSERT_TRUE(table->locate(number, 5));
            table->edit();
            const qsizetype editing = answers.messages().size();
            EXPECT_TRUE(w->PostIfEditing());
            EXPECT_EQ(answers.messages().mid(editing), QStringList());
            CloseWindow();

            // The import: a row numbered 4 is refused, nothing changes; rows
            // within the allocation are taken.
            for (const int last : {4, 3}) {
                SetRows(*prg, numbered({1, last}));
                Open<TFrmEcrPrgMnt>(*prg);
                window->ExportTable();
                CloseWindow();
                SetRows(*prg, numbered({2}));
                Open<TFrmEcrPrgMnt>(*prg);
                const qsizetype importing = answers.messages().size();
                window->ImportTable(QStringLiteral("Import failed"));
                const QStringList told = answers.messages().mid(importing);
                CloseWindow();
                QList<int> numbers;
                for (const QVariantMap &row : Rows(*prg))
                    numbers.append(row.value(number).toInt());
                if (last == 4) {
                    ASSERT_EQ(told.size(), 1);
                    EXPECT_TRUE(told[0].contains(
                        QStringLiteral("The field \"%1\" cannot hold 4: it is no place of the register: %2.")
                            .arg(number, places)))
                        << told[0].toStdString();
                    EXPECT_EQ(numbers, QList<int>({2}));
                } else {
                    EXPECT_EQ(told, QStringList());
                    EXPECT_TRUE(numbers.contains(1) && numbers.contains(3)) << numbers.size();
                }
            }
            ++tables;
        }
    }
    EXPECT_GT(tables, 10);
}

// The program sent to the register simulator and received back from it.
#define SEND_AND_RECEIVE(ecr, prg)                                                                           \
    do {                                                                                                     \
        ASSERT_NO_FATAL_FAILURE(start(ecr));                                                                 \
        link->SendProgram(&(prg));                                                                           \
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();                          \
        SetRows(prg, {});                                                                                    \
        link->GetProgram(&(prg));                                                                            \
        ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();                          \
        stopLink();                                                                                          \
    } while (false)

// A stored record's number changed in its record window: to a free place
// of the register, the record moves there and the register gets it (and
// gives it back) at that number; to a number no place holds, the window's
// own message refuses it and nothing is stored; to a taken number, the
// window names the number it can take, no engine error shows, and Cancel
// closes the window with nothing stored.
TEST_F(PlaceNumbersTest, ARenumberedRecordGoesOutAtItsNewNumberOrIsRefused)
{
    tEcr &ecr = PrepareFirmware(tEcrKwa3000V0403::StaticClass());
    // Room in the register for every place of the table.
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.ProdMixGroup = 99;
    tEcrPrg &mix = Program(ecr, QStringLiteral("tEcrPrgKwa3000ProductMix"));
    tEcrPrg &tax = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxTable"));
    const struct
    {
        tEcrPrg *prg;
        const char *typed;
        const char *told; // empty: stored at the typed number
    } cases[] = {
        {&mix, "7", ""},
        {&mix, "3", "Number 3 is taken by a stored record; the next free number is 4."},
        {&mix, "0", "Number 0 is no place of the register: it numbers its records 1 to 99; the next free number "
                    "is 4."},
        {&tax, "3", "Number 3 is taken by a stored record; the next free number is 4."},
        {&tax, "7", "Table Number must be between 1 and 4"},
        {&tax, "4", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prg->PrgName().toStdString() + " " + c.typed);
        SetRows(*c.prg, {});
        ASSERT_TRUE(GiveMarkedRows(*c.prg));
        const QMap<int, QVariantMap> before = ByNumber(*c.prg);
        auto &grid = dynamic_cast<TFrmEcrPrgMntGrd &>(OpenOnRow(*c.prg, 2));
        grid.btnDetailClick();
        TFrmEcrPrgMnt *record = grid.DetailWindow();
        ASSERT_NE(record, nullptr);
        QLineEdit *number = NumberEdit(*record, QStringLiteral("Number"));
        ASSERT_NE(number, nullptr);
        ASSERT_EQ(number->text(), QStringLiteral("2"));
        const qsizetype said = answers.messages().size();
        TypeInto(number, QLatin1String(c.typed));
        record->btnOKClick(nullptr);
        const QString told = QLatin1String(c.told);
        QStringList messages = answers.messages().mid(said);
        messages.removeDuplicates();
        EXPECT_EQ(messages, told.isEmpty() ? QStringList() : QStringList {told});
        for (const QString &message : answers.messages())
            EXPECT_FALSE(message.contains(QStringLiteral("UNIQUE"))) << message.toStdString();
        if (!told.isEmpty()) {
            // The record window stays; Cancel closes it and the grid.
            EXPECT_TRUE(record->isVisible());
            record->btnCancelClick();
            grid.btnCancelClick();
            EXPECT_FALSE(grid.isVisible());
            CloseWindow();
            EXPECT_EQ(ByNumber(*c.prg), before) << "stored";
            continue;
        }
        grid.btnOKClick(nullptr);
        CloseWindow();
        QMap<int, QVariantMap> expected = before;
        QVariantMap moved = expected.take(2);
        moved.insert(QStringLiteral("Number"), QString::fromLatin1(c.typed).toInt());
        expected.insert(moved.value(QStringLiteral("Number")).toInt(), moved);
        ASSERT_EQ(ByNumber(*c.prg), expected) << "stored";

        SEND_AND_RECEIVE(ecr, *c.prg);
        QMap<int, QVariantMap> back = ByNumber(*c.prg);
        // The places no record holds come back as the register's blank.
        for (int n = 1; n < QString::fromLatin1(c.typed).toInt(); ++n)
            if (!expected.contains(n))
                back.remove(n);
        EXPECT_EQ(back, expected) << "received back";
    }
}

// Items: the middle item deleted in the item grid, a new one added (it takes
// the Memory Number after the last) and a copy of the first made: the items
// reach the register, and come back, at their Memory Numbers, so a keyboard
// key naming an item by its Memory Number names the same item; the copy
// keeps its new PLU code, and a PLU code typed that another item holds is
// refused naming the next free one.
TEST_F(PlaceNumbersTest, ItemsKeepTheirMemoryNumbersAtTheRegister)
{
    tEcr &ecr = PrepareFirmware(tEcrKwa3000V0403::StaticClass());
    // Room in the register for five items.
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PLU = 10;
    tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(items, {});
    SetRows(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")), {});
    const QString memory = QStringLiteral("Memory Number");
    const QString code = QStringLiteral("PluCode");
    auto &grid = Open(items);
    for (int n = 1; n <= 3; ++n) {
        if (table->state() != Table::Insert)
            grid.InsertClick();
        ASSERT_EQ(table->state(), Table::Insert);
        table->fieldByName(code).setAsInteger(100 + n);
        ASSERT_TRUE(grid.PostIfEditing());
    }
    grid.SetSearchIndex(0);
    grid.edtSearchValue->setText(QStringLiteral("2"));
    grid.btnSearchClick();
    ASSERT_EQ(table->fieldByName(memory).asInteger(), 2);
    answers.answer(ModalResult::Ok);
    grid.DeleteClick();
    grid.InsertClick();
    ASSERT_TRUE(grid.PostIfEditing());
    grid.edtSearchValue->setText(QStringLiteral("1"));
    grid.btnSearchClick();
    const qsizetype said = answers.messages().size();
    grid.btnCopyClick();
    ASSERT_TRUE(grid.PostIfEditing());
    EXPECT_EQ(answers.messages().mid(said), QStringList());

    // A PLU code another item holds.
    grid.edtSearchValue->setText(QStringLiteral("3"));
    grid.btnSearchClick();
    table->edit();
    table->fieldByName(code).setAsInteger(101);
    EXPECT_FALSE(grid.PostIfEditing());
    EXPECT_EQ(answers.messages().mid(said),
        QStringList {QStringLiteral("PluCode 101 is taken by a stored record; the next free PluCode is 1.")});
    grid.btnCancelClick();
    CloseWindow();

    QMap<int, int> expected; // Memory Number -> PLU code
    for (const QVariantMap &row : Rows(items))
        expected.insert(row.value(memory).toInt(), row.value(code).toInt());
    ASSERT_EQ(expected, (QMap<int, int> {{1, 101}, {3, 103}, {4, 4}, {5, 5}}));

    SEND_AND_RECEIVE(ecr, items);
    QMap<int, int> back;
    for (const QVariantMap &row : Rows(items))
        back.insert(row.value(memory).toInt(), row.value(code).toInt());
    EXPECT_EQ(back, expected);
}

// A window on a driver no logon filled, with no memory allocation of the
// register stored (the table a table made new holds), takes a number within
// the table's places and says, once, where it is typed, that the register's
// allocation is not known. The logon to the register simulator delivers it
// (ten product mix groups): the send refuses the number, naming it, and a
// window then refuses it at entry the same way.
TEST_F(PlaceNumbersTest, AWindowSaysTheAllocationItDoesNotKnowAndTheSendNamesIt)
{
    tEcr &ecr = PrepareFirmware(tEcrKwa3000V0403::StaticClass());
    TMemAllocCopy &copy = static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
    copy = TMemAllocCopy();
    tEcrPrg &mix = Program(ecr, QStringLiteral("tEcrPrgKwa3000ProductMix"));
    const QString number = QStringLiteral("Number");
    SetRows(mix, {{{number, 1}}, {{number, 2}}});

    auto *grid = &Open<TFrmEcrPrgMntGrd>(mix);
    const qsizetype said = answers.messages().size();
    for (const int typed : {12, 13}) {
        grid->InsertClick();
        ASSERT_EQ(table->state(), Table::Insert);
        table->fieldByName(number).setAsInteger(typed);
        EXPECT_TRUE(grid->PostIfEditing()) << typed;
    }
    EXPECT_EQ(answers.messages().mid(said),
        QStringList {QStringLiteral(
            "Table \"Product Mix\": the register's memory allocation of \"Prod Mix Group\" is not known here, so "
            "numbers up to 99 are taken; a send refuses those beyond the places the register's memory allocation "
            "gives. Receive \"Memory Allocation\" to hold the numbers to them.")});
    CloseWindow();

    ASSERT_NO_FATAL_FAILURE(start(ecr));
    // The 4.x record of the memory allocation.
    simulator.control("memalloc-length 37");
    link->Logon();
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    link->LoggedOn();
    ASSERT_EQ(copy.ProdMixGroup, 10);
    const QString ten = QStringLiteral("the register's memory allocation gives \"Prod Mix Group\" 10 places, "
                                       "numbered 1 to 10");
    link->SendProgram(&mix);
    EXPECT_EQ(result(), MpmFailed);
    EXPECT_TRUE(progress.toPlainText().contains(
        QStringLiteral("Table \"Product Mix\": record 12 cannot go out: %1. Nothing was sent.").arg(ten)))
        << progress.toPlainText().toStdString();

    grid = &Open<TFrmEcrPrgMntGrd>(mix);
    ASSERT_TRUE(table->locate(number, 1));
    table->edit();
    table->fieldByName(number).setAsInteger(11);
    const qsizetype renumbered = answers.messages().size();
    EXPECT_FALSE(grid->PostIfEditing());
    EXPECT_EQ(answers.messages().mid(renumbered),
        QStringList {QStringLiteral("Number 11 is no place of the register: %1; the next free number is 3.").arg(ten)});
    grid->CancelIfEditing();
    CloseWindow();

    simulator.control("clear-faults");
    EXPECT_FALSE(QFile::exists(QDir(simState).filePath(QStringLiteral("prg_12.blocks"))));
}

// A name typed as twelve "0" characters is what the register's empty name
// reads as: the window tells it where it is typed, naming the record, and
// stores it as typed (a Copy of it: as copied); the send's log tells it too.
// A stored name the user leaves as it is is not told again.
TEST_F(PlaceNumbersTest, ANameTheRegisterReadsAsEmptyIsToldWhereItIsTypedAndInTheSendsLog)
{
    tEcr &ecr = PrepareFirmware(tEcrKwa3000V0403::StaticClass());
    tEcrPrg &employees = Program(ecr, QStringLiteral("tEcrPrgKwa3000Employee"));
    SetRows(employees, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Name"), QStringLiteral("ANNA")}}});
    const QString zeros(12, QLatin1Char('0'));

    auto *grid = &Open<TFrmEcrPrgMntGrd>(employees);
    const qsizetype said = answers.messages().size();
    grid->InsertClick();
    ASSERT_EQ(table->state(), Table::Insert);
    table->fieldByName(QStringLiteral("Name")).setAsString(zeros);
    table->fieldByName(QStringLiteral("Key")).setAsInteger(5);
    EXPECT_TRUE(grid->PostIfEditing());
    const QString told = QStringLiteral("Record 2: \"Name\" holds 000000000000, which the register reads as its empty "
                                        "text: the register keeps this record with \"Name\" empty. It is stored as "
                                        "typed.");
    EXPECT_EQ(answers.messages().mid(said), QStringList {told});
    // Another field of it edited: nothing more is told.
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 2));
    table->edit();
    table->fieldByName(QStringLiteral("Key")).setAsInteger(6);
    EXPECT_TRUE(grid->PostIfEditing());
    EXPECT_EQ(answers.messages().mid(said), QStringList {told});
    // A record typed after a Copy left unposted is told as typed; a Copy
    // of it, as copied.
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 2));
    grid->btnCopyClick();
    ASSERT_EQ(table->state(), Table::Insert);
    grid->CancelIfEditing();
    grid->InsertClick();
    ASSERT_EQ(table->state(), Table::Insert);
    table->fieldByName(QStringLiteral("Name")).setAsString(zeros);
    EXPECT_TRUE(grid->PostIfEditing());
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 3));
    answers.answer(ModalResult::Ok);
    grid->DeleteClick();
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 2));
    grid->btnCopyClick();
    ASSERT_EQ(table->state(), Table::Insert);
    EXPECT_TRUE(grid->PostIfEditing());
    QString typed3 = told;
    typed3.replace(QStringLiteral("Record 2"), QStringLiteral("Record 3"));
    QString copied3 = typed3;
    copied3.replace(QStringLiteral("as typed"), QStringLiteral("as copied"));
    EXPECT_EQ(answers.messages().mid(said),
        (QStringList {told, typed3, QStringLiteral("Delete Current Record?"), copied3}));
    // A Copy saved through the record window the grid opens: as copied too.
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 3));
    answers.answer(ModalResult::Ok);
    grid->DeleteClick();
    ASSERT_TRUE(table->locate(QStringLiteral("Number"), 2));
    grid->btnCopyClick();
    ASSERT_EQ(table->state(), Table::Insert);
    grid->btnDetailClick();
    TFrmEcrPrgMnt *record = grid->DetailWindow();
    ASSERT_NE(record, nullptr);
    const qsizetype saved = answers.messages().size();
    record->btnOKClick(nullptr);
    EXPECT_EQ(answers.messages().mid(saved), QStringList {copied3});
    CloseWindow();
    EXPECT_EQ(ByNumber(employees).value(2).value(QStringLiteral("Name")).toString(), zeros);
    EXPECT_EQ(ByNumber(employees).value(3).value(QStringLiteral("Name")).toString(), zeros);

    ASSERT_NO_FATAL_FAILURE(start(ecr));
    link->SendProgram(&employees);
    EXPECT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_TRUE(progress.toPlainText().contains(
        QStringLiteral("\"Employee\", record 2: field \"Name\" holds 000000000000, which the register reads as its "
                       "empty text; it goes out so, and the register keeps the record with \"Name\" empty.")))
        << progress.toPlainText().toStdString();
    stopLink();
}

} // namespace
