#include "programming/kwa3000_tax_table.h"
#include "programming/prg_table_layout.h"
#include "registers/ecr_prg_kwa3000_memalloc.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming/programming_test_support.h"
#include "tests/support/raised_message.h"

#include <QFile>
#include <QMap>
#include <QMetaType>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

// Tables whose records the register numbers by their place, through the
// codec: a place no row holds goes out as bytes the table's decoder reads as
// the record a new table holds; each row goes out at its number whatever the
// order of the cursor the send reads; the register's memory allocation bounds
// the numbers a send takes.

namespace free_places {
namespace {

using kwa::prg::LayoutOf;
using kwa::prg::TableLayout;

class FreePlacesTest : public ProgrammingTest
{
protected:
    // Every count of the register's memory allocation set to `count`.
    static void Allocate(tEcr &ecr, int16_t count)
    {
        TMemAllocCopy &memory = static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
        memory.RomVersion = QStringLiteral("04.03");
        for (int16_t *value : {&memory.PLU, &memory.PriceSchedule, &memory.CondimentTable, &memory.CondimentChain,
                 &memory.Coupon, &memory.Employee, &memory.Cashier, &memory.ShiftInDay, &memory.TimePeriod,
                 &memory.ProdMixGroup, &memory.ItemTrans, &memory.OrderTrack, &memory.ElectronicJournal,
                 &memory.InventoryRecipe, &memory.InventoryItems, &memory.CreditTracking,
                 &memory.DiscountCatagory, &memory.SpecItmStock})
            *value = count;
    }

    // The programs of the driver whose records the register numbers by place.
    static QList<tEcrPrg *> NumberedByPlace(tEcr &ecr)
    {
        QList<tEcrPrg *> programs;
        for (int i = 1; i <= ecr.PrgCount(); ++i)
            if (const TableLayout *layout = LayoutOf(ecr.Prg(i)); layout && layout->numberField)
                programs.append(ecr.Prg(i));
        return programs;
    }

    // Rows holding their numbers, and the number in the fields of any other
    // unique index (an item's PLU code).
    static QList<QVariantMap> Numbered(const tEcrPrg &prg, const QList<int> &numbers)
    {
        const TableLayout &layout = *LayoutOf(&prg);
        QList<QVariantMap> rows;
        for (int n : numbers) {
            QVariantMap row {{QLatin1String(layout.numberField), n}};
            for (const kwa::db::IndexDef &index : layout.indexes)
                if (!index.isPrimary() && (index.options & kwa::db::ixUnique))
                    for (const QString &field : index.fields)
                        row.insert(field, n);
            rows.append(row);
        }
        return rows;
    }

    // The rows by their number, without their time stamps.
    static QMap<int, QVariantMap> ByNumber(tEcrPrg &prg)
    {
        const QString number = QLatin1String(LayoutOf(&prg)->numberField);
        QMap<int, QVariantMap> rows;
        for (QVariantMap row : Rows(prg)) {
            for (const char *stamp : {"DtModified", "DtAdded", "DtDeleted"})
                row.remove(QLatin1String(stamp));
            rows.insert(row.value(number).toInt(), row);
        }
        return rows;
    }

    static QList<QByteArray> Frames(const QList<QByteArray> &blocks)
    {
        QList<QByteArray> frames;
        for (const QByteArray &block : blocks)
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        return frames;
    }

    // Where the record at place `place` (from 1) of the table lies in the
    // sent blocks: the block's index and the offset in it.
    static std::pair<int, int> PlaceAt(const QList<QByteArray> &blocks, tEcrPrg &prg, int place)
    {
        const TableLayout &layout = *LayoutOf(&prg);
        const int block = layout.firstBlock + (place - 1) / layout.perBlock;
        for (int i = 0; i < blocks.size(); ++i)
            if (uint8_t(blocks[i][0]) == block)
                return {i, 2 + layout.recordOffset + (place - 1) % layout.perBlock * layout.recSize};
        return {-1, 0};
    }
};

// Place 1 left free in every table numbered by place of every firmware (a
// table the register takes whole, holding every other place, is refused
// naming it): the bytes sent
// there read back as the register's zero record does, the record a new table
// holds, and go out again as they came once received. The tax tables send
// their empty break list there, as a new table's row goes out.
TEST_F(FreePlacesTest, AFreePlaceReadsBackAsTheTablesNewRecord)
{
    int tables = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        Allocate(ecr, 40);
        for (tEcrPrg *prg : NumberedByPlace(ecr)) {
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            const TableLayout &layout = *LayoutOf(prg);
            // (A table of one place has no place to leave free.)
            if (kwa::prg::PlaceCount(layout) < 2)
                continue;
            QList<int> numbers {2};
            for (int n = 3; n <= layout.exactRows; ++n)
                numbers.append(n);
            SetRows(*prg, Numbered(*prg, numbers));
            if (layout.exactRows > 0) {
                // A table the register takes whole: the free place would
                // blank the register's record there, so the send names it.
                const QString message = messageOf<kwa::prg::ETableRowCount>([&] { Send(*prg); });
                EXPECT_TRUE(message.contains(QStringLiteral(" holds no record 1; "))) << message.toStdString();
                ++tables;
                continue;
            }
            QList<QByteArray> sent;
            try {
                sent = Send(*prg);
            } catch (const std::exception &e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            const auto [block, at] = PlaceAt(sent, *prg, 1);
            ASSERT_GE(block, 0);
            const QByteArray blank = sent[block].mid(at, layout.recSize);
            ASSERT_EQ(blank.size(), layout.recSize);

            Receive(*prg, Frames(sent));
            const QMap<int, QVariantMap> back = ByNumber(*prg);
            // The blank received goes back as it came, and so does the row
            // after it; a blank that reads as a text of characters (zero
            // bytes read as "0") goes back as the characters, which read as
            // the same row.
            QList<QByteArray> again;
            EXPECT_NO_THROW(again = Send(*prg));
            const auto [blockAgain, atAgain] = PlaceAt(again, *prg, 1);
            ASSERT_GE(blockAgain, 0);
            const QVariantMap first = back.value(1);
            const bool readsAsText = std::any_of(first.cbegin(), first.cend(), [](const QVariant &value) {
                return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
            });
            if (!readsAsText) {
                EXPECT_EQ(again[blockAgain].mid(atAgain, 2 * layout.recSize).toHex(' '),
                    sent[block].mid(at, 2 * layout.recSize).toHex(' '));
            } else {
                EXPECT_EQ(again[blockAgain].mid(atAgain + layout.recSize, layout.recSize).toHex(' '),
                    sent[block].mid(at + layout.recSize, layout.recSize).toHex(' '));
                Receive(*prg, Frames(again));
                EXPECT_EQ(ByNumber(*prg).value(1), first);
            }
            QList<QByteArray> zeroed = sent;
            zeroed[block].replace(at, layout.recSize, QByteArray(layout.recSize, '\0'));
            Receive(*prg, Frames(zeroed));
            const QMap<int, QVariantMap> zero = ByNumber(*prg);
            EXPECT_EQ(back.value(1), zero.value(1));
            EXPECT_EQ(back.value(2), zero.value(2));

            if (layout.tableName == QLatin1String("EcrPrgKwa3000TaxTable")) {
                // A new table's first row, sent.
                SetRows(*prg, {});
                Receive(*prg, {Frame(QByteArray(4 * layout.recSize, '\0'), 4)});
                const QByteArray fresh = Send(*prg).value(0).mid(2, layout.recSize);
                EXPECT_EQ(blank.mid(18).toHex(' '), fresh.mid(18).toHex(' '));
                EXPECT_EQ(blank.left(22).toHex(' '), QByteArray(18, '\0').toHex(' ') + " ff ff ff ff");
            }
            ++tables;
        }
    }
    EXPECT_GT(tables, 250);
}

// Rows numbered 1 to 3 (or every place of a table the register takes
// whole) whose order in a secondary index is the other way round, sent
// through a cursor on that index: the blocks are those sent in the order of
// the numbers.
TEST_F(FreePlacesTest, RowsGoOutAtTheirNumbersWhateverTheCursorOrder)
{
    int tables = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        Allocate(ecr, 40);
        for (tEcrPrg *prg : NumberedByPlace(ecr)) {
            const TableLayout &layout = *LayoutOf(prg);
            for (const kwa::db::IndexDef &index : layout.indexes) {
                if (index.isPrimary() || index.name.isEmpty())
                    continue;
                SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName() + QLatin1Char(' ')
                                 + index.name)
                                 .toStdString());
                // (A table the register takes whole: all its places.)
                const int count = std::max(3, layout.exactRows);
                QList<int> numbers;
                for (int n = 1; n <= count; ++n)
                    numbers.append(n);
                QList<QVariantMap> rows = Numbered(*prg, numbers);
                for (int n = 1; n <= count; ++n) {
                    // Row 1 last in the index, the last row first; every
                    // field of the index alike.
                    for (const QString &field : index.fields) {
                        const auto def = std::find_if(layout.fields.cbegin(), layout.fields.cend(),
                            [&](const kwa::db::FieldDef &f) { return f.name == field; });
                        ASSERT_NE(def, layout.fields.cend());
                        rows[n - 1].insert(field,
                            def->kind == kwa::db::FieldKind::Alpha
                                ? QVariant(QStringLiteral("R%1").arg(count + 1 - n, 2, 10, QLatin1Char('0')))
                                : QVariant(count + 1 - n));
                    }
                }
                SetRows(*prg, rows);
                QList<QByteArray> byNumber;
                try {
                    byNumber = Send(*prg);
                } catch (const std::exception &e) {
                    ADD_FAILURE() << e.what();
                    continue;
                }
                kwa::db::Table *table = nullptr;
                prg->OpenTable(table);
                table->setIndexName(index.name);
                ASSERT_TRUE(table->first());
                ASSERT_EQ(table->fieldByName(QLatin1String(layout.numberField)).asInteger(), count);
                const QList<QByteArray> byIndex = Send(*prg);
                ASSERT_EQ(byIndex.size(), byNumber.size());
                for (int i = 0; i < byIndex.size(); ++i)
                    EXPECT_EQ(byIndex[i].toHex(' '), byNumber[i].toHex(' ')) << "block " << i + 1;
                prg->OpenTable(table);
                table->setIndexName(QString());
                table->close();
                ++tables;
            }
        }
    }
    EXPECT_GT(tables, 40);
}

// The memory allocation the program holds for the register gives 3 of every
// kind of record: a table whose places it counts sends a record numbered 3,
// and refuses one numbered 4 naming the allocation. The allocation is the
// register's own memory allocation table where it stores one, over the
// driver's copy from a logon; the copy where the table stores none (no table,
// no row, a count of 0); the table's "KPG Desc" has no place in the copy.
// Without either, or with counts of 0, the blocks' places count.
TEST_F(FreePlacesTest, TheRegistersAllocationBoundsTheNumbersASendTakes)
{
    enum Source
    {
        Copy, // the driver's copy alone
        Stored, // the stored table alone
        CopyOverStored, // the copy 3, the stored table 40
        StaleStored, // the copy 40, the stored table 3 (another machine's, or received before the register grew)
        CopyOverEmptyRow, // the stored table's counts 0, the copy 3
        None, // neither
        EmptyRow, // no copy, the stored table's row as a table made new holds it (all 0, no firmware text)
        Zero, // both 0 (what a layout without the field, or a record read in the other layout, delivers)
    };
    int bounded = 0;
    QSet<QString> kinds;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        tEcrPrg *memory = nullptr;
        for (int i = 1; i <= ecr.PrgCount(); ++i)
            if (ecr.Prg(i)->Is<tEcrPrgKwa3000MemAlloc>())
                memory = ecr.Prg(i);
        ASSERT_NE(memory, nullptr);
        // The register's own table of the allocation: every count `count`
        // (none: no row; the table is dropped for `dropped`).
        const auto store = [&](int count, bool dropped = false, const QString &rom = QStringLiteral("04.03")) {
            if (dropped) {
                kwa::db::Table *table = nullptr;
                memory->OpenTable(table);
                table->close();
                table->database()->dropTable(table->tableName());
                memory->SetTablePrefix(QStringLiteral("Other"));
                memory->SetTablePrefix(QString());
                return;
            }
            QVariantMap row {{QStringLiteral("Rom Version"), rom}};
            for (const QString &field : tEcrPrgKwa3000MemAlloc::FieldNames())
                if (field != QLatin1String("Rom Version") && field != QLatin1String("Product Projections")
                    && field != QLatin1String("Protected Pre-Poll") && field != QLatin1String("Logo"))
                    row.insert(field, count);
            SetRows(*memory, count < 0 ? QList<QVariantMap>() : QList<QVariantMap> {row});
        };
        for (tEcrPrg *prg : NumberedByPlace(ecr)) {
            const TableLayout &layout = *LayoutOf(prg);
            if (!layout.allocation)
                continue;
            kinds.insert(QLatin1String(layout.allocation));
            const bool inCopy = QLatin1String(layout.allocation) != QLatin1String("KPG Desc");
            for (const Source source :
                {Copy, Stored, CopyOverStored, StaleStored, CopyOverEmptyRow, None, EmptyRow, Zero}) {
                SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName() + QLatin1Char(' ')
                                 + QString::number(source))
                                 .toStdString());
                TMemAllocCopy &copy = static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy;
                copy = TMemAllocCopy();
                if (source == Copy || source == CopyOverEmptyRow || source == CopyOverStored)
                    Allocate(ecr, 3);
                if (source == StaleStored)
                    Allocate(ecr, 40);
                if (source == Zero)
                    Allocate(ecr, 0);
                if (source == Copy)
                    store(0, true);
                else if (source == None)
                    store(-1);
                else if (source == EmptyRow)
                    store(0, false, QString());
                else
                    store(source == Stored || source == StaleStored ? 3 : source == CopyOverStored ? 40 : 0);
                // The copy a logon delivered is the register's own; the
                // stored table stands in where the copy has no count.
                const bool bound = source == Stored || (source == StaleStored && !inCopy)
                    || ((source == Copy || source == CopyOverStored || source == CopyOverEmptyRow) && inCopy);

                SetRows(*prg, Numbered(*prg, {3}));
                QList<QByteArray> sent;
                EXPECT_NO_THROW(sent = Send(*prg));
                EXPECT_GE(PlaceAt(sent, *prg, 3).first, 0) << "record 3 sent";

                SetRows(*prg, Numbered(*prg, {1, 4}));
                QFile::remove(WorkFile());
                if (!bound) {
                    EXPECT_NO_THROW(sent = Send(*prg));
                    EXPECT_GE(PlaceAt(sent, *prg, 4).first, 0) << "record 4 sent";
                    continue;
                }
                const QString message = messageOf<kwa::prg::ETableRowCount>([&] { Send(*prg); });
                EXPECT_EQ(message,
                    QStringLiteral("Table \"%1\": record 4 cannot go out: the register's memory allocation gives "
                                   "\"%2\" 3 places, numbered 1 to 3. Nothing was sent.")
                        .arg(prg->PrgName(), QLatin1String(layout.allocation)));
                EXPECT_FALSE(QFile::exists(WorkFile()) && !BlocksOf(WorkFile()).isEmpty());
            }
            ++bounded;
        }
    }
    EXPECT_GT(bounded, 100);
    // Every count of the allocation that bounds a table here.
    EXPECT_EQ(kinds,
        (QSet<QString> {QStringLiteral("PLU"), QStringLiteral("Condiment Table"), QStringLiteral("Condiment Chain"),
            QStringLiteral("Coupon"), QStringLiteral("Employee"), QStringLiteral("Prod Mix Group"),
            QStringLiteral("Inventory Recipe"), QStringLiteral("Inventory Items"), QStringLiteral("Discount Catagory"),
            QStringLiteral("Spec Itm Stock"), QStringLiteral("KPG Desc")}));
}

// Employee records (4.03): a row that reads as the table's empty row is the
// register's empty place and goes out as zero bytes, whatever bytes it came
// as. A cleared register's places (zero bytes) go back as they came, with no
// word; a record whose name came as "0" characters, the rest empty, reads as
// the same empty place and goes back as zero bytes, and the receive says so.
TEST_F(FreePlacesTest, ARowThatReadsAsTheEmptyPlaceGoesOutAsTheRegistersBlank)
{
    tEcrPrg &employees = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Employee"));
    const QByteArray zeros = QByteArray(12, '0');
    const QByteArray nothing = QByteArray(12, '\0');
    const auto record = [](const QByteArray &name) {
        return name + QByteArray(34 - name.size(), '\0');
    };
    const auto nameAt = [&](const QList<QByteArray> &blocks, int place) {
        const auto [block, at] = PlaceAt(blocks, employees, place);
        return block < 0 ? QByteArray() : blocks[block].mid(at, 12);
    };

    SetRows(employees, {{{QStringLiteral("Number"), 1}, {QStringLiteral("Name"), QStringLiteral("ANNA")}},
                           {{QStringLiteral("Number"), 2}, {QStringLiteral("Name"), QString::fromLatin1(zeros)}}});
    EXPECT_EQ(nameAt(Send(employees), 2).toHex(' '), nothing.toHex(' '));

    TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
    file.Create();
    file.WriteCount(1);
    file.WriteBlock(Frame(record("ANNA        ") + record(zeros) + record(nothing), 3));
    file.Close();
    employees.ReadTransferFile(file);
    const QList<QByteArray> back = Send(employees);
    EXPECT_EQ(nameAt(back, 1), QByteArray("ANNA        "));
    EXPECT_EQ(nameAt(back, 2).toHex(' '), nothing.toHex(' '));
    EXPECT_EQ(nameAt(back, 3).toHex(' '), nothing.toHex(' '));
    EXPECT_EQ(file.NotSentBackLines(),
        QStringList {QStringLiteral("\"Employee\", field \"Name\": the register sent %1 (record 2), shown as "
                                    "000000000000; a send writes zero bytes: the record reads as the register's "
                                    "empty place.")
                         .arg(QString::fromLatin1(zeros.toHex(' ').toUpper()))});
}

// Records of one field whose sends differ are told apart: a name of "0"
// characters in a record that reads as the empty place goes back with the
// whole record as the blank, in a record that holds a key as the name the
// blank holds; each line tells its own records, the send writes what each
// says.
TEST_F(FreePlacesTest, EachLineOfTheReceiveTellsTheRecordsItsSendWrites)
{
    tEcrPrg &employees = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000Employee"));
    const QByteArray zeros = QByteArray(12, '0');
    const QByteArray nothing = QByteArray(12, '\0');
    const QByteArray blankName = zeros + QByteArray(22, '\0');
    const QByteArray keyed = zeros + QByteArray::fromHex("0000000001") + QByteArray(17, '\0');
    TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
    file.Create();
    file.WriteCount(1);
    file.WriteBlock(Frame(blankName + keyed + blankName + keyed, 4));
    file.Close();
    employees.ReadTransferFile(file);
    const QString hexZeros = QString::fromLatin1(zeros.toHex(' ').toUpper());
    const QString hexNothing = QString::fromLatin1(nothing.toHex(' ').toUpper());
    EXPECT_EQ(file.NotSentBackLines(),
        (QStringList {QStringLiteral("\"Employee\", field \"Name\": the register sent %1 (record 1), shown as "
                                     "000000000000; a send writes zero bytes: the record reads as the register's "
                                     "empty place. 2 records hold such bytes.")
                          .arg(hexZeros),
            QStringLiteral("\"Employee\", field \"Name\": the register sent %1 (record 2), shown as 000000000000; "
                           "a send writes %2. 2 records hold such bytes.")
                .arg(hexZeros, hexNothing)}));
    const QList<QByteArray> back = Send(employees);
    for (const int place : {1, 2, 3, 4}) {
        const auto [block, at] = PlaceAt(back, employees, place);
        ASSERT_GE(block, 0);
        EXPECT_EQ(back[block].mid(at, 34).toHex(' '), (place % 2 ? QByteArray(34, '\0') : nothing + keyed.mid(12)).toHex(' '))
            << place;
    }
}

// Whether a record is the table's empty place is read from the values its
// table reads, whatever bytes it came as: a signed zero, a bit of a flag's
// byte no flag holds, "0" characters read as zero bytes do. The receive
// tells exactly the bytes its send writes otherwise; the send writes the
// blank record for it, and for a record that holds a value (received so,
// or a blank place given one) the blank's own bytes in a text that holds
// what the blank reads as there, never a name nobody typed.
TEST_F(FreePlacesTest, TheEmptyPlaceIsWhatItsTableReadsWhateverItsBytes)
{
    const QString hexZeros = QString::fromLatin1(QByteArray(12, '0').toHex(' ').toUpper());
    const QString hexNothing = QString::fromLatin1(QByteArray(12, '\0').toHex(' ').toUpper());
    const QByteArray nothing(12, '\0');
    const QByteArray zeros(12, '0');
    const QByteArray key1 = Hex("00 00 00 00 01") + QByteArray(17, '\0');
    const struct
    {
        const char *what;
        const char *program;
        QByteArray received;
        QVariantMap edit;
        QStringList told;
        QByteArray sent;
    } cases[] = {
        {"signed zero", "tEcrPrgKwa3000ProductMix", QByteArray(12, '\0') + Hex("00 00 0C") + QByteArray(4, '\0'), {},
            {QStringLiteral("\"Product Mix\", field \"Piece Count/Unit\": the register sent 00 00 0C (record 1), "
                            "shown as 0; a send writes zero bytes: the record reads as the register's empty place.")},
            QByteArray(19, '\0')},
        {"a bit no flag holds", "tEcrPrgKwa3000Employee", QByteArray(25, '\0') + Hex("04") + QByteArray(8, '\0'), {},
            {QStringLiteral("\"Employee\", field \"Tips Entry\": the register sent 04 (record 1), shown as False; "
                            "a send writes zero bytes: the record reads as the register's empty place.")},
            QByteArray(34, '\0')},
        {"empty name, a key", "tEcrPrgKwa3000Employee", nothing + key1, {}, {}, nothing + key1},
        {"\"0\" name, a key", "tEcrPrgKwa3000Employee", zeros + key1, {},
            {QStringLiteral("\"Employee\", field \"Name\": the register sent %1 (record 1), shown as 000000000000; "
                            "a send writes %2.")
                    .arg(hexZeros, hexNothing)},
            nothing + key1},
        {"a blank place given a key", "tEcrPrgKwa3000Employee", QByteArray(34, '\0'), {{QStringLiteral("Key"), 7}}, {},
            nothing + Hex("00 00 00 00 07") + QByteArray(17, '\0')},
        {"a blank place given a flag", "tEcrPrgKwa3000Employee", QByteArray(34, '\0'),
            {{QStringLiteral("Job Entry"), true}}, {}, QByteArray(25, '\0') + Hex("02") + QByteArray(8, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QLatin1String(c.program));
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(1);
        file.WriteBlock(Frame(c.received, 1));
        file.Close();
        prg.ReadTransferFile(file);
        EXPECT_EQ(file.NotSentBackLines(), c.told);
        if (!c.edit.isEmpty())
            EditRow(prg, 0, c.edit);
        const QList<QByteArray> back = Send(prg);
        const auto [block, at] = PlaceAt(back, prg, 1);
        ASSERT_GE(block, 0);
        EXPECT_EQ(back[block].mid(at, c.sent.size()).toHex(' '), c.sent.toHex(' '));
    }
}

// A record longer than any one field (the system descriptors: 480 bytes)
// has its empty place too: a cleared register's record goes back as it
// came, "0" characters go back as it, told, and a descriptor that holds
// what the blank reads as goes out as the blank's bytes.
TEST_F(FreePlacesTest, ALongRecordHasItsEmptyPlace)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    tEcrPrg &head = Program(ecr, QStringLiteral("tEcrPrgKwa3000Messages"));
    constexpr int At = 2 + 260;
    const QList<QByteArray> image = Send(head);
    ASSERT_FALSE(image.isEmpty());
    const auto receive = [&](char byte) {
        QList<QByteArray> blocks = image;
        blocks[0].replace(At, 480, QByteArray(480, byte));
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(int32_t(blocks.size()));
        for (const QByteArray &block : blocks)
            file.WriteBlock(Frame(block.mid(2), uint8_t(block[1])));
        file.Close();
        head.ReadTransferFile(file);
        QStringList told;
        for (const QString &line : file.NotSentBackLines())
            if (line.startsWith(QLatin1String("\"System Descriptors\"")))
                told.append(line);
        return told;
    };

    EXPECT_EQ(receive('\0'), QStringList());
    EXPECT_EQ(Send(head)[0].mid(At, 480).toHex(' '), QByteArray(480, '\0').toHex(' '));
    EXPECT_EQ(receive('0'),
        QStringList {QStringLiteral("\"System Descriptors\", field \"Descriptor01\": the register sent 30 30 30 30 30 "
                                    "30 30 30 (record 1), shown as 00000000; a send writes zero bytes: the record "
                                    "reads as the register's empty place.")});
    EXPECT_EQ(Send(head)[0].mid(At, 480).toHex(' '), QByteArray(480, '\0').toHex(' '));
    EditRow(Program(ecr, QStringLiteral("tEcrPrgKwa3000SysDesc")), 0,
        {{QStringLiteral("Descriptor60"), QStringLiteral("LAST")}});
    EXPECT_EQ(Send(head)[0].mid(At, 480).toHex(' '), (QByteArray(472, '\0') + "LAST    ").toHex(' '));
}

// A receive of more places than the register's allocation gives the table:
// the register's blank records past the allocation are not stored, and the
// log of the receive names them, so the table goes back untouched; a record
// there that holds anything is kept, and the send names it.
TEST_F(FreePlacesTest, BlankPlacesPastTheAllocationAreNotKept)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    Allocate(ecr, 3);
    tEcrPrg &employees = Program(ecr, QStringLiteral("tEcrPrgKwa3000Employee"));
    const auto named = [](const char *name) {
        return QByteArray(name).leftJustified(12, ' ') + QByteArray(22, '\0');
    };
    const QByteArray blank(34, '\0');
    const auto receive = [&](const QByteArray &data, int records) {
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(1);
        file.WriteBlock(Frame(data, records));
        file.Close();
        employees.ReadTransferFile(file);
        return file.NotSentBackLines();
    };

    EXPECT_EQ(receive(named("ANNA") + blank + named("CARL") + blank + blank, 5).last(),
        (QStringLiteral("\"Employee\": 2 blank records the register sent (places 4 to 5) are not kept: "
                                    "the register's memory allocation gives \"Employee\" 3 places, numbered 1 to 3.")));
    EXPECT_EQ(ByNumber(employees).keys(), (QList<int> {1, 2, 3}));
    EXPECT_NO_THROW(Send(employees));

    // "0" characters read as the zero bytes read: past the allocation they
    // are the empty place too.
    const QByteArray zeros = QByteArray(12, '0') + QByteArray(22, '\0');
    EXPECT_EQ(receive(named("ANNA") + blank + blank + zeros + QByteArray(12, '0') + QByteArray(13, '\0') + char(0x04)
                          + QByteArray(8, '\0'),
                  5)
                  .last(),
        (QStringLiteral("\"Employee\": 2 blank records the register sent (places 4 to 5) are not kept: "
                        "the register's memory allocation gives \"Employee\" 3 places, numbered 1 to 3.")));
    EXPECT_EQ(ByNumber(employees).keys(), (QList<int> {1, 2, 3}));
    EXPECT_NO_THROW(Send(employees));

    receive(named("ANNA") + blank + blank + blank + named("EVA"), 5);
    EXPECT_EQ(ByNumber(employees).keys(), (QList<int> {1, 2, 3, 5}));
    EXPECT_EQ(messageOf<kwa::prg::ETableRowCount>([&] { Send(employees); }),
        QStringLiteral("Table \"Employee\": record 5 cannot go out: the register's memory allocation gives "
                       "\"Employee\" 3 places, numbered 1 to 3. Nothing was sent."));
}

// Bytes of a record that no field holds are written by no send (zero
// bytes): a receive whose record came with other bytes there names them, in
// every table whose record leaves such bytes, and the table's own send
// received again names nothing.
TEST_F(FreePlacesTest, TheReceiveNamesTheBytesNoFieldHolds)
{
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    Allocate(ecr, 3);
    const auto received = [&](tEcrPrg &prg, const QList<QByteArray> &blocks) {
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(int32_t(blocks.size()));
        for (const QByteArray &frame : Frames(blocks))
            file.WriteBlock(frame);
        file.Close();
        prg.ReadTransferFile(file);
        QStringList told;
        for (const QString &line : file.NotSentBackLines())
            if (line.contains(QLatin1String("no field holds")))
                told.append(line);
        return told;
    };
    int met = 0;
    for (tEcrPrg *prg : ecr.PrgList()) {
        const TableLayout *layout = LayoutOf(prg);
        // The tax tables' break list fills the record after its fields; the
        // function keys, the keyboard and the price schedules read their
        // records by their own code, not by the layout's fields alone.
        if (!layout || prg->ClassName().contains(QLatin1String("TaxTable"))
            || QStringList {QStringLiteral("tEcrPrgKwa3000FnctKys"), QStringLiteral("tEcrPrgKwa3000Kbrd"),
                QStringLiteral("tEcrPrgKwa3000PriceSchedule")}.contains(
                prg->ClassName())
            || layout->recSize <= 0
            || !(prg->PrgCapSet() & EcrPrgSend) || !(prg->PrgCapSet() & EcrPrgReceive))
            continue;
        std::vector<bool> held(size_t(layout->recSize), false);
        for (const kwa::prg::RecordField &f : layout->record)
            for (int at = std::max(f.offset, 0); at < std::min<int>(f.offset + std::max(f.width, 1), layout->recSize);
                 ++at)
                held[size_t(at)] = true;
        const auto free = std::find(held.cbegin(), held.cend(), false);
        if (free == held.cend())
            continue;
        const int gap = int(free - held.cbegin());
        SCOPED_TRACE(prg->ClassName().toStdString());
        if (layout->numberField)
            SetRows(*prg, Numbered(*prg, {1}));
        QList<QByteArray> image;
        try {
            image = Send(*prg);
        } catch (const std::exception &) {
            continue;
        }
        const auto [block, at] = PlaceAt(image, *prg, 1);
        if (block < 0 || image[block].size() < at + layout->recSize)
            continue;
        ++met;
        EXPECT_EQ(received(*prg, image), QStringList());
        image[block][at + gap] = char(0x5A);
        const QStringList told = received(*prg, image);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("\"%1\": the register sent 5A").arg(prg->PrgName())))
            << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("offset %1").arg(gap))
            || told[0].contains(QStringLiteral("offsets %1 to ").arg(gap)))
            << told[0].toStdString();
        EXPECT_TRUE(told[0].endsWith(QLatin1String("bytes no field holds; a send writes zero bytes there.")))
            << told[0].toStdString();
    }
    EXPECT_GT(met, 0);
}

// A table the register takes whole (20 job codes) with free places: the
// refusal names every one, in the middle as at the end.
TEST_F(FreePlacesTest, AWholeTableNamesEveryFreePlace)
{
    tEcrPrg &jobs = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000JobCodes"));
    const struct
    {
        QList<int> free;
        const char *named;
    } cases[] = {
        {{6}, "record 6"},
        {{6, 20}, "records 6, 20"},
        {{2, 3, 4, 19, 20}, "records 2 to 4, 19 to 20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        QList<int> numbers;
        for (int n = 1; n <= 20; ++n)
            if (!c.free.contains(n))
                numbers.append(n);
        SetRows(jobs, Numbered(jobs, numbers));
        EXPECT_EQ(messageOf<kwa::prg::ETableRowCount>([&] { Send(jobs); }),
            QStringLiteral("Table \"Job Codes\" holds no %1; the register takes records 1 to 20. Nothing was sent.")
                .arg(QLatin1String(c.named)));
    }
}

// What a receive names against what its send writes, in the record at place
// 1 of every table of every firmware: as the table's own send writes it, and
// with every bit no field of its layout holds set (every byte of a record
// its own decoder reads: it has no fields there). Received, then sent: each
// byte the send writes otherwise than it came is named by a line of the
// receive, its field's or its offsets' with what the send writes there, and
// no line names a byte that goes back as it came.
TEST_F(FreePlacesTest, TheReceiveNamesEveryByteItsSendWritesOtherwise)
{
    static const QRegularExpression bytesLine(
        QStringLiteral("^\"[^\"]+\": the register sent (.+) \\((.+), offsets? (\\d+)(?: to (\\d+))?\\), "
                       "(bytes no field holds|bits "
                       "([0-9A-F]{2}) no field holds|bytes its table does not keep as they came); a send "
                       "writes (.+) there\\.( \\d+ "
                       "records hold such bytes\\.)?$"));
    static const QRegularExpression fieldLine(QStringLiteral(
        "^\"[^\"]+\", field \"([^\"]+)\": the register sent .+ \\(([^)]+)\\), shown as .*; a send "
        "writes (.+)\\.( \\d+ records hold such bytes\\.)?$"));
    int clean = 0;
    int changed = 0;
    QSet<QString> named;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        Allocate(ecr, 40);
        for (tEcrPrg *prg : ecr.PrgList()) {
            const TableLayout *layout = LayoutOf(prg);
            if (!layout || !(prg->PrgCapSet() & EcrPrgSend) || !(prg->PrgCapSet() & EcrPrgReceive))
                continue;
            const QString trace = firmware->Name() + QLatin1Char(' ') + prg->ClassName();
            SCOPED_TRACE(trace.toStdString());
            if (layout->numberField) {
                QList<int> numbers {1};
                for (int n = 2; n <= layout->exactRows; ++n)
                    numbers.append(n);
                SetRows(*prg, Numbered(*prg, numbers));
            }
            const int recSize = prg->PrgRecSize();
            QList<QByteArray> image;
            try {
                image = Send(*prg);
            } catch (const std::exception &) {
                continue;
            }
            const auto [block, at] = PlaceAt(image, *prg, 1);
            if (block < 0 || recSize <= 0 || image[block].size() < at + recSize)
                continue;
            // The lines of this table, and the record at place 1 sent after
            // the receive (empty where the send refuses).
            const auto receiveAndSend = [&](const QList<QByteArray> &blocks, QStringList &lines) {
                TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
                file.Create();
                file.WriteCount(int32_t(blocks.size()));
                for (const QByteArray &frame : Frames(blocks))
                    file.WriteBlock(frame);
                file.Close();
                prg->ReadTransferFile(file);
                for (const QString &line : file.NotSentBackLines())
                    if (line.startsWith(QLatin1Char('"') + prg->PrgName() + QLatin1Char('"'))
                        && !line.contains(QLatin1String(" blank record")))
                        lines.append(line);
                const QList<QByteArray> back = Send(*prg);
                const auto [blockBack, atBack] = PlaceAt(back, *prg, 1);
                return blockBack < 0 ? QByteArray() : back[blockBack].mid(atBack, recSize);
            };
            // Every bit no field holds: the layout's fields' own bits
            // excepted.
            std::vector<uint8_t> held(size_t(recSize), 0);
            for (const kwa::prg::RecordField &f : layout->record) {
                if (f.codec == kwa::prg::Codec::Bit) {
                    if (f.offset >= 0 && f.offset < recSize)
                        held[size_t(f.offset)] |= uint8_t(1u << f.bit);
                    continue;
                }
                for (int i = std::max(f.offset, 0); i < std::min(f.offset + std::max(f.width, 1), recSize);
                     ++i)
                    held[size_t(i)] = 0xFF;
            }
            QList<QByteArray> gaps = image;
            for (int i = 0; i < recSize; ++i) {
                char &byte = gaps[block][at + i];
                byte = char((uint8_t(byte) & held[size_t(i)]) | (0x5A & ~held[size_t(i)]));
            }
            // A price schedule's dates and times are its own decoder's: a
            // free bit of its days, and a start time "off" (99 99), which
            // it reads as no time, set instead.
            if (prg->ClassName() == QLatin1String("tEcrPrgKwa3000PriceSchedule")) {
                gaps[block].replace(at, recSize, image[block].mid(at, recSize));
                gaps[block][at + 6] = char(uint8_t(gaps[block][at + 6]) | 0x80);
                gaps[block].replace(at + 7, 2, Hex("99 99"));
            }
            for (const bool withGaps : {false, true}) {
                SCOPED_TRACE(withGaps ? "gap bits set" : "clean");
                const QByteArray came = (withGaps ? gaps : image)[block].mid(at, recSize);
                QStringList lines;
                QByteArray sent;
                try {
                    sent = receiveAndSend(withGaps ? gaps : image, lines);
                } catch (const std::exception &) {
                    // The receive or the send refuses the record: it says so.
                    EXPECT_TRUE(withGaps);
                    continue;
                }
                ASSERT_EQ(sent.size(), recSize);
                std::vector<bool> told(size_t(recSize), false);
                for (const QString &line : lines) {
                    if (const QRegularExpressionMatch bytes = bytesLine.match(line); bytes.hasMatch()) {
                        const int from = bytes.captured(3).toInt();
                        const int to = bytes.captured(4).isEmpty() ? from : bytes.captured(4).toInt();
                        ASSERT_LT(to, recSize) << line.toStdString();
                        const QByteArray written = sent.mid(from, to - from + 1);
                        const QString writes = bytes.captured(7);
                        EXPECT_TRUE(written != came.mid(from, to - from + 1))
                            << "no change: " << line.toStdString();
                        EXPECT_TRUE(writes == TWorkFile::RunText(written)
                            || writes == QString::fromLatin1(written.toHex(' ').toUpper())
                            || (writes == QLatin1String("zero bytes")
                                && written.count('\0') == written.size()))
                            << line.toStdString() << " sent: " << written.toHex(' ').toStdString();
                        if (!bytes.captured(6).isEmpty()) {
                            EXPECT_EQ(bytes.captured(6).toUInt(nullptr, 16), uint8_t(came[from] ^ sent[from]))
                                << line.toStdString();
                        }
                        for (int i = from; i <= to; ++i)
                            told[size_t(i)] = true;
                        named.insert(prg->ClassName());
                        continue;
                    }
                    const QRegularExpressionMatch field = fieldLine.match(line);
                    ASSERT_TRUE(field.hasMatch()) << line.toStdString();
                    bool known = false;
                    for (const kwa::prg::RecordField &f : layout->record) {
                        if (QLatin1String(f.field) != field.captured(1))
                            continue;
                        known = true;
                        for (int i = std::max(f.offset, 0);
                             i < std::min(f.offset + std::max(f.width, 1), recSize); ++i)
                            told[size_t(i)] = true;
                    }
                    // (A tax table's breaks are the list after the
                    // layout's fields, told by its first break that differs.)
                    if (!known) {
                        int fieldsEnd = 0;
                        for (const kwa::prg::RecordField &f : layout->record)
                            fieldsEnd = std::max(fieldsEnd, f.offset + std::max(f.width, 1));
                        std::fill(told.begin() + std::min(fieldsEnd, recSize), told.end(), true);
                    }
                }
                // A number that came as zero bytes, the register's
                // ordinary blank, goes back as the send's zero (a signed
                // one with its sign C) unnamed.
                for (const kwa::prg::RecordField &f : layout->record) {
                    if (f.codec != kwa::prg::Codec::BcdS || f.offset < 0 || f.offset + f.width > recSize)
                        continue;
                    QByteArray zero(f.width, '\0');
                    zero[f.width - 1] = char(0x0C);
                    if (came.mid(f.offset, f.width) == QByteArray(f.width, '\0')
                        && sent.mid(f.offset, f.width) == zero)
                        std::fill_n(told.begin() + f.offset, f.width, true);
                }
                for (int i = 0; i < recSize; ++i) {
                    EXPECT_TRUE(told[size_t(i)] || sent[i] == came[i])
                        << "offset " << i << ": came " << came.mid(i, 1).toHex().toStdString() << ", sent "
                        << sent.mid(i, 1).toHex().toStdString()
                        << "; told: " << lines.join(u'\n').toStdString();
                }
                ++(withGaps ? changed : clean);
                if (!withGaps) {
                    EXPECT_EQ(lines, QStringList());
                }
            }
        }
    }
    EXPECT_GT(clean, 300);
    EXPECT_GT(changed, 250);
    // The tables read by their own decoders among those named.
    for (const char *own : {"tEcrPrgKwa3000Kbrd", "tEcrPrgKwa3000FnctKys", "tEcrPrgKwa3000PriceSchedule",
             "tEcrPrgKwa3000Employee"})
        EXPECT_TRUE(named.contains(QLatin1String(own))) << own;
}

// The serial devices' block holds the printer tables' place before the
// RS-232 record. Where the register has printer tables they read and write
// it; where it has none, a send writes zero bytes there and the receive
// names what came otherwise. Every byte of that place the send writes back
// otherwise than it came is named, and a clean block names nothing.
TEST_F(FreePlacesTest, TheSerialBlockNamesThePrinterPlaceNoTableHolds)
{
    constexpr int Before = 237;
    int withoutPrinters = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        tEcrPrg *serial = nullptr;
        bool printers = false;
        for (tEcrPrg *prg : ecr.PrgList()) {
            if (prg->ClassName().startsWith(QLatin1String("tEcrPrgKwa3000RS232Config")))
                serial = prg;
            printers = printers || prg->ClassName().startsWith(QLatin1String("tEcrPrgKwa3000PrntrTbl"));
        }
        if (!serial)
            continue;
        SCOPED_TRACE(firmware->Name().toStdString());
        const QList<QByteArray> image = Send(*serial);
        ASSERT_FALSE(image.isEmpty());
        ASSERT_GE(image[0].size(), 2 + Before);
        const struct
        {
            const char *name;
            QList<std::pair<int, char>> set;
        } cases[] = {
            {"clean", {}},
            {"one byte", {{3, char(0x5A)}}},
            {"a run and the last byte",
                {{10, char(0x11)}, {11, char(0x22)}, {12, char(0x33)}, {236, char(0xFF)}}},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            QList<QByteArray> came = image;
            for (const auto &[at, byte] : c.set)
                came[0][2 + at] = byte;
            TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
            file.Create();
            file.WriteCount(int32_t(came.size()));
            for (const QByteArray &frame : Frames(came))
                file.WriteBlock(frame);
            file.Close();
            serial->ReadTransferFile(file);
            const QStringList lines = file.NotSentBackLines();
            const QByteArray before = came[0].mid(2, Before);
            const QByteArray sent = Send(*serial)[0].mid(2, Before);
            if (c.set.isEmpty()) {
                EXPECT_EQ(lines, QStringList());
                EXPECT_EQ(sent, before);
                continue;
            }
            if (printers) {
                // The printer tables' own fields name their bytes.
                for (int i = 0; i < Before; ++i) {
                    if (sent[i] != before[i]) {
                        EXPECT_FALSE(lines.isEmpty()) << "offset " << i;
                    }
                }
                continue;
            }
            ++withoutPrinters;
            EXPECT_EQ(sent, QByteArray(Before, '\0'));
            QStringList expected;
            for (qsizetype i = 0; i < c.set.size();) {
                qsizetype end = i;
                while (end + 1 < c.set.size() && c.set[end + 1].first == c.set[end].first + 1)
                    ++end;
                const int from = c.set[i].first;
                const int to = c.set[end].first;
                expected.append(
                    QStringLiteral(
                        "\"RS232 Config\": the register sent %1 (block 1, before the record, %2), bytes "
                        "no field holds; a send writes zero bytes there.")
                        .arg(QString::fromLatin1(before.mid(from, to - from + 1).toHex(' ').toUpper()),
                            from == to ? QStringLiteral("offset %1").arg(from)
                                       : QStringLiteral("offsets %1 to %2").arg(from).arg(to)));
                i = end + 1;
            }
            EXPECT_EQ(lines, expected);
        }
    }
    EXPECT_GT(withoutPrinters, 0);
}

// The look-ups are read from among the items' records but sent after them,
// in the order of their numbers: right after the items' last record when
// their write continues the block in hand (after a send), else from the
// block after the items' last. Where a send puts a look-up at another record
// than it came at, the receive names the move; a look-up's bytes that its
// send writes otherwise are named at its record. A record of code 0 is the
// register's empty place, which a send writes as zero bytes: nothing is
// named.
TEST_F(FreePlacesTest, TheLookupsAreNamedWhereTheSendPutsThem)
{
    constexpr int LookupBase = 999000;
    // Blocks of 40 records from the records by number (from 1), each block
    // up to its last record given, zero bytes between.
    const auto blocks = [](const QMap<int, QByteArray> &records) {
        QList<QByteArray> built;
        for (int block = 1; block <= (records.lastKey() + 39) / 40; ++block) {
            int last = 0;
            for (int n = 1; n <= 40; ++n)
                if (records.contains((block - 1) * 40 + n))
                    last = n;
            QByteArray data;
            for (int n = 1; n <= last; ++n)
                data += records.value((block - 1) * 40 + n, QByteArray(50, '\0'));
            if (last > 0)
                built.append(QByteArray(1, char(block)) + char(last) + data);
        }
        return built;
    };
    // The records of sent blocks by number, every 50 bytes of a block's data.
    const auto records = [](const QList<QByteArray> &sent) {
        QMap<int, QByteArray> byNumber;
        for (const QByteArray &block : sent)
            for (int at = 2; at + 50 <= block.size(); at += 50)
                byNumber.insert((uint8_t(block[0]) - 1) * 40 + (at - 2) / 50 + 1, block.mid(at, 50));
        return byNumber;
    };
    const auto code
        = [](const QByteArray &record) { return QString::fromLatin1(record.left(3).toHex()).toInt(); };
    for (const char *firmware : {"tEcrKwa3000V0221", "tEcrKwa3000V0403"}) {
        SCOPED_TRACE(firmware);
        tEcr &ecr = Driver(QLatin1String(firmware));
        Allocate(ecr, 80);
        tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
        auto &lookups = dynamic_cast<tEcrPrgKwa3000 &>(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")));
        SetRows(items, Numbered(items, {1, 2, 3}));
        QList<QVariantMap> rows;
        for (int n : {1, 2})
            rows.append(
                {{QStringLiteral("PluCode"), n}, {QStringLiteral("Descriptor"), QStringLiteral("L%1").arg(n)},
                    {QStringLiteral("Lookup Type"), 1}});
        SetRows(lookups, rows);
        // Items 1 to 3 and look-ups 1 and 2 as a first send writes them.
        const QList<QByteArray> image = Send(items);
        ASSERT_EQ(image.size(), 2);
        // The block length the look-ups' write left: the next write
        // continues the items' last block.
        const int32_t afterASend = lookups.EndOffset;
        ASSERT_GT(afterASend, 0);
        const QByteArray i1 = image[0].mid(2, 50), i2 = image[0].mid(52, 50), i3 = image[0].mid(102, 50);
        const QByteArray l1 = image[1].mid(2, 50), l2 = image[1].mid(52, 50);
        const QByteArray zero(50, '\0');
        QByteArray l1Free = l1;
        l1Free[49] = char(0x5A);
        QByteArray emptyWithBytes = zero;
        emptyWithBytes.replace(3, 3, Hex("5A 5A 5A"));
        const struct
        {
            const char *name;
            QMap<int, QByteArray> came;
        } cases[] = {
            {"as a first send writes them", {{1, i1}, {2, i2}, {3, i3}, {41, l1}, {42, l2}}},
            {"in the items' last block", {{1, i1}, {2, i2}, {3, i3}, {4, l1}, {5, l2}}},
            {"among the items", {{1, i1}, {2, l1}, {3, i3}, {4, l2}}},
            {"out of order", {{1, i1}, {41, l2}, {42, l1}}},
            {"a free byte", {{1, i1}, {2, l1Free}}},
            {"an empty place of code 0", {{1, i1}, {2, emptyWithBytes}, {3, i3}}},
        };
        int moves = 0;
        for (const bool continues : {false, true}) {
            SCOPED_TRACE(continues ? "continuing the items' block" : "a block of their own");
            for (const auto &c : cases) {
                SCOPED_TRACE(c.name);
                lookups.EndOffset = continues ? afterASend : 0;
                const QList<QByteArray> came = blocks(c.came);
                TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
                file.Create();
                file.WriteCount(int32_t(came.size()));
                for (const QByteArray &frame : Frames(came))
                    file.WriteBlock(frame);
                file.Close();
                items.ReadTransferFile(file);
                const QStringList lines = file.NotSentBackLines();
                const QMap<int, QByteArray> sent = records(Send(items));
                // Where each look-up came and went, by number.
                QMap<int, std::pair<int, int>> places;
                for (auto it = c.came.cbegin(); it != c.came.cend(); ++it)
                    if (code(*it) >= LookupBase)
                        places[code(*it) - LookupBase].first = it.key();
                for (auto it = sent.cbegin(); it != sent.cend(); ++it)
                    if (code(*it) >= LookupBase)
                        places[code(*it) - LookupBase].second = it.key();
                QStringList expected;
                QList<int> moved;
                for (auto it = places.cbegin(); it != places.cend(); ++it) {
                    ASSERT_GT(it->first, 0);
                    ASSERT_GT(it->second, 0);
                    EXPECT_EQ(sent.value(it->second), it.key() == 1 ? l1 : l2);
                    if (it->first != it->second)
                        moved.append(it.key());
                }
                if (!moved.isEmpty()) {
                    const auto [from, to] = places.value(moved[0]);
                    QString line
                        = QStringLiteral("\"Lookups\", field \"PluCode\": the register sent 99 90 %1 (record "
                                         "%2), shown as %3; a send writes it at record %4.")
                              .arg(moved[0], 2, 10, QLatin1Char('0'))
                              .arg(from)
                              .arg(moved[0])
                              .arg(to);
                    if (moved.size() > 1)
                        line += QStringLiteral(" %1 records hold such bytes.").arg(moved.size());
                    expected.append(line);
                    ++moves;
                }
                if (c.came.values().contains(l1Free)) {
                    const auto [from, to] = places.value(1);
                    expected.append(
                        QStringLiteral("\"Lookups\": the register sent 5A (record %1, offset 49), bytes "
                                       "its table does not keep as they came; a send writes zero bytes "
                                       "there.")
                            .arg(from == to ? QString::number(from)
                                            : QStringLiteral("%1, sent at record %2").arg(from).arg(to)));
                }
                EXPECT_EQ(lines, expected);
                // Every other record goes back as it came, or, where it came
                // as an empty place or as a look-up that moves, as zero bytes.
                for (auto it = c.came.cbegin(); it != c.came.cend(); ++it) {
                    if (code(*it) >= LookupBase || sent.value(it.key()) == *it)
                        continue;
                    EXPECT_EQ(code(*it), 0) << "record " << it.key();
                    EXPECT_EQ(sent.value(it.key(), zero), zero) << "record " << it.key();
                }
            }
        }
        EXPECT_GT(moves, 4);
    }
}

// A receive names each look-up at the block and position the next send puts
// it, read from that send: where the look-ups' write continues the items'
// last block past its 40 records (named by block and position there), where
// their table's cursor reads them in another order than their numbers, and
// where the received blocks held them otherwise. A look-up the send refuses
// is named as refused.
TEST_F(FreePlacesTest, TheLookupsAreNamedAtThePlacesTheirWriteMakes)
{
    constexpr int LookupBase = 999000;
    const auto code
        = [](const QByteArray &record) { return QString::fromLatin1(record.left(3).toHex()).toInt(); };
    // Each look-up's block and position (from 1) in the blocks.
    const auto places = [&](const QList<QByteArray> &blocks) {
        QMap<int, std::pair<int, int>> at;
        for (const QByteArray &block : blocks)
            for (int o = 2; o + 50 <= block.size(); o += 50)
                if (code(block.mid(o, 50)) >= LookupBase)
                    at.insert(code(block.mid(o, 50)) - LookupBase, {uint8_t(block[0]), (o - 2) / 50 + 1});
        return at;
    };
    const auto named = [](std::pair<int, int> place) {
        return place.second <= 40
            ? QStringLiteral("record %1").arg((place.first - 1) * 40 + place.second)
            : QStringLiteral("block %1, position %2").arg(place.first).arg(place.second);
    };
    // Records packed into blocks of 40, from block 1.
    const auto pack = [](const QList<QByteArray> &records) {
        QList<QByteArray> blocks;
        for (int i = 0; i < records.size(); i += 40) {
            QByteArray block(1, char(i / 40 + 1));
            block += char(std::min<qsizetype>(40, records.size() - i));
            for (int j = i; j < std::min<qsizetype>(i + 40, records.size()); ++j)
                block += records[j];
            blocks.append(block);
        }
        return blocks;
    };
    tEcr &ecr = Driver(QStringLiteral("tEcrKwa3000V0403"));
    Allocate(ecr, 200);
    tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
    auto &lookups = dynamic_cast<tEcrPrgKwa3000 &>(Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup")));
    const auto receive = [&](const QList<QByteArray> &came, int32_t endOffset, const QString &index) {
        kwa::db::Table *table = nullptr;
        lookups.OpenTable(table);
        table->setIndexName(index);
        TWorkFile file(WorkFile(QStringLiteral("received.blocks")));
        file.Create();
        file.WriteCount(int32_t(came.size()));
        for (const QByteArray &frame : Frames(came))
            file.WriteBlock(frame);
        file.Close();
        lookups.EndOffset = endOffset;
        items.ReadTransferFile(file);
        return file.NotSentBackLines();
    };
    const struct
    {
        int items;
        int lookups;
        // The look-ups came right after the items' last record, else from
        // the block after it (as a send that does not continue writes them).
        bool packed;
        int32_t endOffset;
        const char *index;
    } cases[] = {
        {3, 45, false, 0, ""},
        {3, 45, false, 252, ""},
        {3, 45, true, 252, ""},
        {3, 45, true, 0, ""},
        {40, 2, false, 102, ""},
        {40, 2, true, 102, ""},
        {39, 3, false, 152, ""},
        {38, 45, true, 252, ""},
        {3, 2, false, 102, ""},
        {3, 3, false, 0, "Descriptor"},
        {3, 45, false, 252, "Descriptor"},
        {3, 45, true, 0, "Descriptor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 items, %2 look-ups%3, end offset %4, index \"%5\"")
                         .arg(c.items)
                         .arg(c.lookups)
                         .arg(c.packed ? QStringLiteral(" after them") : QString())
                         .arg(c.endOffset)
                         .arg(QLatin1String(c.index))
                         .toStdString());
        QList<int> numbers;
        for (int n = 1; n <= c.items; ++n)
            numbers.append(n);
        SetRows(items, Numbered(items, numbers));
        QList<QVariantMap> rows;
        // Descriptors in the reverse order of the numbers.
        for (int n = 1; n <= c.lookups; ++n)
            rows.append({{QStringLiteral("PluCode"), n},
                {QStringLiteral("Descriptor"), QStringLiteral("Z%1").arg(999 - n)},
                {QStringLiteral("Lookup Type"), 1}});
        SetRows(lookups, rows);
        lookups.EndOffset = 0;
        QList<QByteArray> itemRecords, lookupRecords;
        for (const QByteArray &block : Send(items))
            for (int o = 2; o + 50 <= block.size(); o += 50)
                (code(block.mid(o, 50)) >= LookupBase ? lookupRecords : itemRecords).append(block.mid(o, 50));
        ASSERT_EQ(lookupRecords.size(), c.lookups);
        lookupRecords.last()[49] = char(0x5A); // the last look-up's free byte
        QList<QByteArray> cameRecords = itemRecords;
        if (!c.packed)
            while (cameRecords.size() % 40 != 0)
                cameRecords.append(QByteArray(50, '\0'));
        cameRecords += lookupRecords;
        const QList<QByteArray> came = pack(cameRecords);
        const QStringList lines = receive(came, c.endOffset, QLatin1String(c.index));
        lookups.EndOffset = c.endOffset;
        const QList<QByteArray> sent = Send(items);
        const QMap<int, std::pair<int, int>> from = places(came), to = places(sent);
        ASSERT_EQ(to.size(), c.lookups);
        QStringList expected;
        // The look-ups that move, in the order the send writes them.
        QList<std::pair<std::pair<int, int>, int>> moved;
        for (auto it = to.cbegin(); it != to.cend(); ++it)
            if (from.value(it.key()) != *it)
                moved.append({*it, it.key()});
        std::sort(moved.begin(), moved.end());
        if (!moved.isEmpty()) {
            const int first = moved[0].second;
            QString line
                = QStringLiteral("\"Lookups\", field \"PluCode\": the register sent 99 90 %1 (%2), shown as "
                                 "%3; a send writes it at %4.")
                      .arg(first, 2, 10, QLatin1Char('0'))
                      .arg(named(from.value(first)))
                      .arg(first)
                      .arg(named(to.value(first)));
            if (moved.size() > 1)
                line += QStringLiteral(" %1 records hold such bytes.").arg(moved.size());
            expected.append(line);
        }
        const int last = c.lookups;
        expected.append(
            QStringLiteral("\"Lookups\": the register sent 5A (%1, offset 49), bytes its table does not "
                           "keep as they came; a send writes zero bytes there.")
                .arg(from.value(last) == to.value(last)
                        ? named(from.value(last))
                        : QStringLiteral("%1, sent at %2")
                              .arg(named(from.value(last)), named(to.value(last)))));
        QStringList got = lines;
        got.sort();
        expected.sort();
        EXPECT_EQ(got, expected);
        kwa::db::Table *table = nullptr;
        lookups.OpenTable(table);
        table->setIndexName(QString());
        table->close();
    }

    // A look-up whose code the send refuses (a type-1 code of FF bytes).
    SetRows(items, Numbered(items, {1, 2, 3}));
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("L1")},
            {QStringLiteral("Lookup Type"), 1}}});
    lookups.EndOffset = 0;
    QList<QByteArray> came = Send(items);
    ASSERT_EQ(came.size(), 2);
    came[1].replace(2 + 18, 3, Hex("FF FF FF"));
    const QStringList lines = receive(came, 0, QString());
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("\"Lookups\", field \"Function/Menu Code1\": the register sent FF FF FF (record 41)")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("a send writes nothing: the send refuses the value.")))
        << lines[0].toStdString();

    // Look-ups after an item in the last block a register takes, written
    // as a new block: the send refuses them all, and the receive says so.
    Allocate(ecr, 32000);
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 1}, {QStringLiteral("Descriptor"), QStringLiteral("L1")},
             {QStringLiteral("Lookup Type"), 1}},
            {{QStringLiteral("PluCode"), 2}, {QStringLiteral("Descriptor"), QStringLiteral("L2")},
                {QStringLiteral("Lookup Type"), 1}}});
    lookups.EndOffset = 0;
    QList<QByteArray> lastRecords(10160, QByteArray(50, '\0'));
    SetRows(items, Numbered(items, {1}));
    for (const QByteArray &block : Send(items))
        for (int o = 2; o + 50 <= block.size(); o += 50)
            lastRecords.append(block.mid(o, 50));
    ASSERT_EQ(lastRecords.size(), 10163);
    // The item at place 10161: block 255, position 1.
    const QStringList refused = receive(pack(lastRecords), 0, QString());
    ASSERT_EQ(refused.size(), 1) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(refused[0],
        QStringLiteral("\"Lookups\", field \"PluCode\": the register sent 99 90 01 (record 10162), shown as 1; a "
                       "send writes nothing: the send refuses the look-ups as a whole. 2 records hold such bytes."));
}

} // namespace
} // namespace free_places
