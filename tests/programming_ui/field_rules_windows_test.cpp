#include "platform/dataui/db_grid.h"
#include "programming/field_rules.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_kwa3000_firmware.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QTimeEdit>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

// One rule per field: the value a record window would refuse is refused at
// every post (changed or not, naming the field), by the import, and by the
// send to the register simulator over a pseudo-terminal; the date pickers of
// the register's dates take only the years its two year digits keep.

namespace {

using kwa::db::Table;

const QString RulesV0302 = QStringLiteral("tEcrKwa3000V0302");
const QString RulesV0403 = QStringLiteral("tEcrKwa3000V0403");

class FieldRulesWindowsTest : public ProgramWindowTestOn<ProgramLinkTest>
{
protected:
    // Presses a key in the focused control as the user does.
    void Key(QKeyCombination combination)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window.get(), combination.key(), combination.keyboardModifiers());
    }

    QString Said(qsizetype from) const { return answers.messages().mid(from).join(QLatin1Char('\n')); }

    // Exports the window's table, writes `value` into `column` of its first
    // line as an editor does, and imports the file again; the messages said.
    QString ImportEdited(TFrmEcrPrgMnt &w, const QString &column, const QString &value)
    {
        const qsizetype from = answers.messages().size();
        w.ExportTable();
        const QString said = answers.messages().value(answers.messages().size() - 1);
        if (!said.startsWith(QStringLiteral("Data exported to ")))
            return QStringLiteral("export: ") + Said(from);
        const QString path = QDir::fromNativeSeparators(said.mid(QStringLiteral("Data exported to ").size()));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("no file");
        QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
        file.close();
        QStringList pieces = lines[0].split(QLatin1Char(','));
        pieces[table->fieldByName(column).index()] = value;
        lines[0] = pieces.join(QLatin1Char(','));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("no file");
        file.write(lines.join(QStringLiteral("\r\n")).toLatin1());
        file.close();
        const qsizetype imported = answers.messages().size();
        w.ImportTable(QStringLiteral("Import failed"));
        return Said(imported);
    }
};

// A stored Reg Num the window did not judge is judged at every post: OK and
// Export after only the Currency Mark was typed are refused naming the field,
// with the focus on its edit and the row as stored; a valid untouched value
// blocks nothing. The send refuses the stored value too: nothing reaches the
// register.
TEST_F(FieldRulesWindowsTest, StoredRegisterNumberIsJudgedAtEveryPostAndSend)
{
    tEcr &ecr = Driver(RulesV0302);
    tEcrPrg &prg = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions"));
    const QString refusal = QStringLiteral("The field \"Reg Num\" cannot hold %1: it takes 1 to 24.");
    for (int stored : {50, 0}) {
        SCOPED_TRACE(stored);
        EditRow(prg, 0, {{QStringLiteral("Reg Num"), stored}, {QStringLiteral("Currency Mark"), QStringLiteral("$")}});
        auto &w = dynamic_cast<TfrmEcrPrgKwa3000SysOptns &>(OpenWindow(prg, false));
        auto *mark = w.findChild<QLineEdit *>(QStringLiteral("edtCurrencyMark"));
        ASSERT_NE(mark, nullptr);
        TypeInto(mark, QStringLiteral("#"));
        qsizetype from = answers.messages().size();
        Key(Qt::CTRL | Qt::Key_O);
        EXPECT_EQ(Said(from), refusal.arg(stored));
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), w.edtRegNum);
        from = answers.messages().size();
        Key(Qt::CTRL | Qt::Key_E);
        EXPECT_EQ(Said(from), refusal.arg(stored));
        EXPECT_EQ(Stored().value(0).value(QStringLiteral("Reg Num")).toInt(), stored);
        EXPECT_EQ(Stored().value(0).value(QStringLiteral("Currency Mark")).toString().trimmed(), QStringLiteral("$"));
        window.reset();
        table->close();
        table = nullptr;
    }

    // Valid and untouched: OK says nothing and stores the typed mark.
    EditRow(prg, 0, {{QStringLiteral("Reg Num"), 24}});
    auto &w = OpenWindow(prg, false);
    TypeInto(w.findChild<QLineEdit *>(QStringLiteral("edtCurrencyMark")), QStringLiteral("#"));
    const qsizetype from = answers.messages().size();
    Key(Qt::CTRL | Qt::Key_O);
    EXPECT_EQ(Said(from), QString());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Currency Mark")).toString().trimmed(), QStringLiteral("#"));
    window.reset();
    table->close();
    table = nullptr;

    // The send: a stored 50 stops it, naming the field; nothing arrives.
    start(ecr);
    const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QString arrived = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
    EditRow(prg, 0, {{QStringLiteral("Reg Num"), 50}});
    const qsizetype said = answers.messages().size();
    link->SendProgram(&prg);
    EXPECT_NE(result(), MpmSuccessfull);
    EXPECT_TRUE(Said(said).contains(QStringLiteral("field \"Reg Num\": 50 does not fit the register's field (1 to 24)")))
        << Said(said).toStdString();
    EXPECT_FALSE(QFile::exists(arrived));
    EditRow(prg, 0, {{QStringLiteral("Reg Num"), 24}});
    link->SendProgram(&prg);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> blocks = BlocksOf(arrived);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(uint8_t(blocks[0][2]), 0x24);
}

// The import takes what the register takes: a Reg Num outside 1 to 24, a
// look-up number beyond 999, a look-up code beyond its type's field, and a
// card port or a record's number beyond its edit (values the register does
// not receive) are refused by their line, naming the column; the row stays
// as stored.
TEST_F(FieldRulesWindowsTest, ImportRefusesWhatTheWindowRefuses)
{
    tEcr &ecr = Driver(RulesV0403);
    tEcrPrg &options = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions402"));
    EditRow(options, 0, {{QStringLiteral("Reg Num"), 7}});
    tEcrPrg &lookups = Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"));
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 5}, {QStringLiteral("Descriptor"), QStringLiteral("MENU")},
            {QStringLiteral("Lookup Type"), 2}, {QStringLiteral("Function/Menu Code1"), 12}}});
    // A tax table sending its break list: its breaks are the cells' (at
    // most 99).
    tEcrPrg &taxes = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxTable"));
    EditRow(taxes, 0, {{QStringLiteral("Type"), 2}, {QStringLiteral("Flag"), 1}, {QStringLiteral("Break 01"), 10}});
    tEcrPrg &ta = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaFls"));
    // Values the register does not receive have their window's limits: the
    // card ports of a firmware without them, a record's number in its
    // record window.
    tEcrPrg &rs232 = Program(ecr, QStringLiteral("tEcrPrgKwa3000RS232Config221"));
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    constexpr int Detail = 2;
    struct Case
    {
        tEcrPrg *prg;
        int window; // 0 the record window, 1 the grid, Detail the grid's record window
        const char *column;
        const char *written;
        const char *reason; // empty: imported
    };
    const Case cases[] = {
        {&options, false, "Reg Num", "50", "it takes 1 to 24"},
        {&options, false, "Reg Num", "0", "it takes 1 to 24"},
        {&options, false, "Reg Num", "24", ""},
        {&lookups, true, "PluCode", "5000", "it takes 0 to 999"},
        {&lookups, true, "Function/Menu Code1", "123456", "it takes 0 to 9999"},
        {&lookups, true, "Function/Menu Code1", "9999", ""},
        {&taxes, true, "Break 01", "150", "it takes -999 to 99"},
        {&taxes, true, "Break 01", "999", "it takes -999 to 99"},
        {&taxes, true, "Break 01", "99", ""},
        // The window's three decimals are its own: the codec holds four.
        {&ta, false, "Tip Rptng Prcnt Sales", "12.3456", ""},
        {&ta, false, "Tip Rptng Prcnt Sales", "12.345", ""},
        {&rs232, false, "LogPort", "10", "it takes -9 to 9"},
        {&rs232, false, "CrdtCrdPort", "999", ""},
        {&rs232, false, "CrdtCrdPort", "1000", "it takes -999 to 999"},
        {&schedules, Detail, "Number", "10", "it takes -9 to 9"},
        {&schedules, Detail, "Number", "0", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.written);
        const QList<QVariantMap> before = Rows(*c.prg);
        auto &w = c.window == 1 ? Open<TFrmEcrPrgMntGrd>(*c.prg) : OpenWindow(*c.prg, c.window == Detail);
        const QString said = ImportEdited(w, QLatin1String(c.column), QLatin1String(c.written));
        if (*c.reason) {
            EXPECT_TRUE(said.contains(QStringLiteral("Line 1: the value \"%1\" of column \"%2\" is refused: The field "
                                                     "\"%2\" cannot hold %1: %3.")
                                          .arg(QLatin1String(c.written), QLatin1String(c.column),
                                              QLatin1String(c.reason))))
                << said.toStdString();
            EXPECT_EQ(Rows(*c.prg), before);
        } else {
            EXPECT_EQ(said, QString());
            EXPECT_EQ(Rows(*c.prg).value(0).value(QLatin1String(c.column)).toDouble(), QString::fromLatin1(c.written).toDouble());
        }
        window.reset();
        table->close();
        table = nullptr;
    }
}

// An item's discount category is held to the register's categories where
// it is typed (firmware above 2.24 and below 4.02, which keep a category
// table). The category an item came with from the register is not judged by
// that count: with three categories received, or with the category table not
// received at all, an untouched OK of the item window, the import of the
// table's own export and the send take the item's 2, 3 or 5 and send it as
// it is; nothing says "0 to 0".
TEST_F(FieldRulesWindowsTest, DiscountCategoryTheRegisterSentIsNotJudgedByTheCount)
{
    for (const char *firmware : {"tEcrKwa3000V0225", "tEcrKwa3000V0302"}) {
        tEcr &ecr = Driver(QLatin1String(firmware));
        tEcrPrg &categories = Program(ecr, QStringLiteral("tEcrPrgKwa3000DiscCat"));
        tEcrPrg &items = Program(ecr, QStringLiteral("tEcrPrgKwa3000PLU"));
        start(ecr);
        const QString arrived = QDir(simState).filePath(QStringLiteral("prg_0B.blocks"));
        for (const int count : {0, 3}) {
            QList<QVariantMap> rows;
            for (int n = 1; n <= count; ++n)
                rows.append({{QStringLiteral("Number"), n}, {QStringLiteral("Description"), QStringLiteral("CAT %1").arg(n)}});
            SetRows(categories, rows);
            for (const int category : {2, 3, 5}) {
                SCOPED_TRACE(std::string(firmware) + ", " + std::to_string(count) + " categories, DisCat "
                    + std::to_string(category));
                SetRows(items,
                    {{{QStringLiteral("Memory Number"), 1}, {QStringLiteral("PluCode"), 101},
                        {QStringLiteral("Descriptor"), QStringLiteral("ITEM")}, {QStringLiteral("DisCat"), category}}});
                // Untouched OK.
                auto &w = OpenWindow(items, true);
                qsizetype from = answers.messages().size();
                w.btnOKClick(nullptr);
                EXPECT_EQ(Said(from), QString());
                window.reset();
                table->close();
                table = nullptr;
                EXPECT_EQ(Rows(items).value(0).value(QStringLiteral("DisCat")).toInt(), category);
                // The table's own export and import.
                auto &grid = OpenWindow(items, false);
                grid.ExportTable();
                from = answers.messages().size();
                grid.ImportTable(QStringLiteral("Import failed"));
                EXPECT_EQ(Said(from), QString());
                window.reset();
                table->close();
                table = nullptr;
                EXPECT_EQ(Rows(items).value(0).value(QStringLiteral("DisCat")).toInt(), category);
                // The send.
                from = answers.messages().size();
                link->SendProgram(&items);
                ASSERT_EQ(result(), MpmSuccessfull) << Said(from).toStdString();
                const QList<QByteArray> blocks = BlocksOf(arrived);
                ASSERT_FALSE(blocks.isEmpty());
                EXPECT_EQ(blocks[0].mid(2 + 47, 2).toHex(), QByteArray::number(category).rightJustified(4, '0'));
            }
        }
        stopLink();
    }
}

// Choosing the menu type by Space shows the item code the look-up holds in
// the menu edit; OK refuses it naming the field (a menu code is 0 to 9999),
// and the look-up stays an item look-up. A code the menu takes is stored.
TEST_F(FieldRulesWindowsTest, LookupTypeChosenByKeysIsJudgedOnOk)
{
    tEcrPrg &lookups = Program(RulesV0403, QStringLiteral("tEcrPrgKwa3000Lkup"));
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 5}, {QStringLiteral("Descriptor"), QStringLiteral("ITEMS")},
            {QStringLiteral("Lookup Type"), 1}, {QStringLiteral("Function/Menu Code1"), 123456}}});
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000LkupFm &>(OpenWindow(lookups, true));
    w.rbType[2]->setFocus();
    QTest::keyClick(w.rbType[2], Qt::Key_Space);
    ASSERT_TRUE(w.rbType[2]->isChecked());
    EXPECT_EQ(w.edtMlu->text(), QStringLiteral("123456"));
    qsizetype from = answers.messages().size();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(Said(from),
        QStringLiteral("The field \"Function/Menu Code1\" cannot hold 123456: it takes 0 to 9999."));
    EXPECT_EQ(QApplication::focusWidget(), w.edtMlu);
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Lookup Type")).toInt(), 1);
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Function/Menu Code1")).toInt(), 123456);

    TypeInto(w.edtMlu, QStringLiteral("42"));
    from = answers.messages().size();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(Said(from), QString());
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Lookup Type")).toInt(), 2);
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Function/Menu Code1")).toInt(), 42);
}

// The Price Schedule's date pickers take the register's dates only, by
// arrows, wheel and typing alike: at the last date the year goes no further,
// at the first no earlier; the register receives what the picker shows. A
// stored date beyond them (put there by no window) stops the send, naming the
// field, and the codec refuses such a year rather than drop its century.
TEST_F(FieldRulesWindowsTest, PriceScheduleDatesStayWithinTheRegistersYears)
{
    tEcr &ecr = Driver(RulesV0403);
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    EditRow(schedules, 0, {{QStringLiteral("Disabled"), false}});
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000PriceScheduleFm &>(OpenWindow(schedules, true));
    const auto yearOf = [](QDateEdit *picker) {
        picker->setFocus();
        picker->setCurrentSection(QDateTimeEdit::YearSection);
        picker->setSelectedSection(QDateTimeEdit::YearSection);
    };
    // Up by arrow and wheel from the last date, down from the first.
    w.dtpStart->setDate(QDate(2089, 12, 31));
    yearOf(w.dtpStart);
    QTest::keyClick(w.dtpStart, Qt::Key_Up);
    QTest::keyClick(w.dtpStart, Qt::Key_PageUp);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent wheel(QPointF(5, 5), w.dtpStart->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.dtpStart, &wheel);
    }
    EXPECT_EQ(w.dtpStart->date(), QDate(2089, 12, 31));
    w.dtpStop->setDate(QDate(1990, 1, 1));
    yearOf(w.dtpStop);
    QTest::keyClick(w.dtpStop, Qt::Key_Down);
    EXPECT_EQ(w.dtpStop->date(), QDate(1990, 1, 1));
    // Typed: a year beyond is not taken, and the picker says so where it is
    // typed, naming its field and the digits typed.
    w.dtpStop->setDate(QDate(2051, 3, 5));
    yearOf(w.dtpStop);
    qsizetype from = answers.messages().size();
    QTest::keyClicks(w.dtpStop, QStringLiteral("2151"));
    QTest::keyClick(w.dtpStop, Qt::Key_Tab);
    EXPECT_TRUE(kwa::prg::IsRegisterDate(w.dtpStop->date())) << w.dtpStop->date().toString().toStdString();
    EXPECT_EQ(Said(from), QStringLiteral("The field \"Stop\" cannot hold \"21\" as typed: it takes %1 to %2.")
                              .arg(w.dtpStop->minimumDate().toString(w.dtpStop->displayFormat()),
                                  w.dtpStop->maximumDate().toString(w.dtpStop->displayFormat())));
    // A year before the range: told at its second digit, and again when
    // the picker is left with a year it would put back.
    w.dtpStop->setDate(QDate(2051, 3, 5));
    yearOf(w.dtpStop);
    from = answers.messages().size();
    QTest::keyClicks(w.dtpStop, QStringLiteral("1899"));
    QTest::keyClick(w.dtpStop, Qt::Key_Tab);
    EXPECT_TRUE(Said(from).startsWith(QStringLiteral("The field \"Stop\" cannot hold \"18\" as typed")))
        << Said(from).toStdString();
    EXPECT_TRUE(Said(from).contains(QStringLiteral("The field \"Stop\" cannot hold \"1899\" as typed")))
        << Said(from).toStdString();
    EXPECT_EQ(w.dtpStop->date(), QDate(2051, 3, 5));
    w.dtpStop->setDate(QDate(2051, 3, 5));
    from = answers.messages().size();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(Said(from), QString());
    window.reset();
    table->close();
    table = nullptr;

    start(ecr);
    const QString code = QString::number(schedules.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    const QString arrived = QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code));
    link->SendProgram(&schedules);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    QList<QByteArray> blocks = BlocksOf(arrived);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks[0].mid(2, 6).toHex(' '), Hex("891231 510305").toHex(' '));

    // A date beyond, stored by other means: the send stops naming it.
    EditRow(schedules, 0, {{QStringLiteral("Stop"), QDate(2102, 12, 31)}});
    const qsizetype said = answers.messages().size();
    link->SendProgram(&schedules);
    EXPECT_NE(result(), MpmSuccessfull);
    EXPECT_TRUE(Said(said).contains(
        QStringLiteral("field \"Stop\": 2102-12-31 does not fit the register's field (1990-01-01 to 2089-12-31)")))
        << Said(said).toStdString();
    EXPECT_EQ(BlocksOf(arrived), blocks);

    // The codec itself keeps no date it would read back in another century.
    TRecBuffer buffer {};
    for (const QDate &date : {QDate(2102, 12, 31), QDate(1989, 12, 31), QDate(2090, 1, 1)}) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_THROW(schedules.EncodeBcdDate(buffer, 0, 3, 0, date), EFieldOverflow);
    }
    schedules.EncodeBcdDate(buffer, 0, 3, 0, QDate(1990, 1, 1));
    EXPECT_EQ(schedules.DecodeBcdDate(buffer, 0, 3, 0), QDate(1990, 1, 1));
    schedules.EncodeBcdDate(buffer, 0, 3, 0, QDate(2089, 12, 31));
    EXPECT_EQ(schedules.DecodeBcdDate(buffer, 0, 3, 0), QDate(2089, 12, 31));
}

// A value the register does not receive is judged by no rule: the dates of a
// disabled schedule (the send puts 99 99 99 and zeros in their place) and
// the breaks of a tax table that sends the empty list. Once the register
// uses them they are judged, naming the field, and nothing is sent.
TEST_F(FieldRulesWindowsTest, ValuesTheRegisterDoesNotUseAreNotJudged)
{
    tEcr &ecr = Driver(RulesV0403);
    static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
    tEcrPrg &schedules = Program(ecr, QStringLiteral("tEcrPrgKwa3000PriceSchedule"));
    EditRow(schedules, 0, {{QStringLiteral("Disabled"), true}, {QStringLiteral("Start"), QDate(2150, 1, 1)}});
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000PriceScheduleFm &>(OpenWindow(schedules, true));
    qsizetype from = answers.messages().size();
    w.btnOKClick(w.btnOK);
    EXPECT_EQ(Said(from), QString());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(Stored().value(0).value(QStringLiteral("Start")).toDate(), QDate(2150, 1, 1));
    window.reset();
    table->close();
    table = nullptr;

    tEcrPrg &taxes = Program(ecr, QStringLiteral("tEcrPrgKwa3000TaxTable"));
    EditRow(taxes, 0, {{QStringLiteral("Type"), 2}, {QStringLiteral("Flag"), 0}, {QStringLiteral("Break 01"), 150}});

    start(ecr);
    const auto arrived = [this](tEcrPrg &prg) {
        const QString code = QString::number(prg.PrgCode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        return BlocksOf(QDir(simState).filePath(QStringLiteral("prg_%1.blocks").arg(code)));
    };
    link->SendProgram(&schedules);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    QList<QByteArray> blocks = arrived(schedules);
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks[0].mid(2, 6).toHex(' '), Hex("999999 000000").toHex(' '));
    link->SendProgram(&taxes);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    const QList<QByteArray> taxBlocks = arrived(taxes);
    ASSERT_FALSE(taxBlocks.isEmpty());
    const int breaksAt = int(taxBlocks[0].indexOf(Hex("ffffffff")));
    EXPECT_GT(breaksAt, 0);

    // Used, they are judged: the send stops, naming the field.
    EditRow(schedules, 0, {{QStringLiteral("Disabled"), false}});
    from = answers.messages().size();
    link->SendProgram(&schedules);
    EXPECT_NE(result(), MpmSuccessfull);
    EXPECT_TRUE(Said(from).contains(QStringLiteral("field \"Start\": 2150-01-01 does not fit")))
        << Said(from).toStdString();
    EXPECT_EQ(arrived(schedules), blocks);
    EditRow(taxes, 0, {{QStringLiteral("Flag"), 1}});
    from = answers.messages().size();
    link->SendProgram(&taxes);
    EXPECT_NE(result(), MpmSuccessfull);
    EXPECT_TRUE(Said(from).contains(QStringLiteral("field \"Break 01\": 150 does not fit the register's field (-999 to 99)")))
        << Said(from).toStdString();
    EXPECT_EQ(arrived(taxes), taxBlocks);
    EditRow(taxes, 0, {{QStringLiteral("Break 01"), 99}});
    link->SendProgram(&taxes);
    ASSERT_EQ(result(), MpmSuccessfull) << progress.toPlainText().toStdString();
    EXPECT_TRUE(arrived(taxes).value(0).contains(Hex("099cffff")));
}

// The tip percent takes three decimals where it is typed: shown with three,
// a fourth typed is refused. A fourth the register sent (its field holds
// four) is shown whole and kept by an untouched OK.
TEST_F(FieldRulesWindowsTest, TipPercentTakesThreeDecimals)
{
    {
        tEcrPrg &ta = Program(RulesV0403, QStringLiteral("tEcrPrgKwa3000TaFls"));
        EditRow(ta, 0, {{QStringLiteral("Tip Rptng Prcnt Sales"), 12.3456}});
        auto &w = OpenWindow(ta, false);
        auto *tip = w.findChild<kwa::dataui::DBEdit *>(QStringLiteral("edtTipRpting"));
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->text(), QStringLiteral("12.3456"));
        const qsizetype from = answers.messages().size();
        Key(Qt::CTRL | Qt::Key_O);
        EXPECT_EQ(Said(from), QString());
        EXPECT_FALSE(w.isVisible());
        EXPECT_DOUBLE_EQ(Stored().value(0).value(QStringLiteral("Tip Rptng Prcnt Sales")).toDouble(), 12.3456);
        window.reset();
        table->close();
        table = nullptr;
    }

    tEcrPrg &ta = Program(RulesV0403, QStringLiteral("tEcrPrgKwa3000TaFls"));
    EditRow(ta, 0, {{QStringLiteral("Tip Rptng Prcnt Sales"), 12.345}});
    auto &w = OpenWindow(ta, false);
    auto *tip = w.findChild<kwa::dataui::DBEdit *>(QStringLiteral("edtTipRpting"));
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->text(), QStringLiteral("12.345"));
    TypeInto(tip, QStringLiteral("1.2345"));
    const qsizetype from = answers.messages().size();
    Key(Qt::CTRL | Qt::Key_O);
    EXPECT_TRUE(Said(from).contains(QStringLiteral("3 decimals"))) << Said(from).toStdString();
    EXPECT_DOUBLE_EQ(Stored().value(0).value(QStringLiteral("Tip Rptng Prcnt Sales")).toDouble(), 12.345);
}

// --- Every window's limits are the import's and the send's --------------------

// A limit a window's control enforces on a field of its record; `slice`, for
// an edit of a number inside a field (a function key's parameters), the
// edit, and `field` the number it declares.
struct WindowLimit
{
    QString control;
    QString field;
    kwa::dataui::NumberFormat format;
    kwa::dataui::DBBcdEdit *slice = nullptr;
    // An edit with a leave-field check of its own (which may hold a limit
    // of its own).
    kwa::dataui::DBEdit *checked = nullptr;
    // A limit the window declares its own, no rule of the register's.
    bool windowOnly = false;
};

// The number limits of a window, read from its controls: its numeric edits,
// the columns of its grids, and the controls that declare the field they
// write (lists of cells, edits of a number inside a field). An editable list
// of cells, an edit of a number inside a field or a picker that declares no
// field is reported as a limit nobody can check.
QList<WindowLimit> LimitsOf(TFrmEcrPrgMnt &w, QStringList &undeclared)
{
    QList<WindowLimit> limits;
    for (auto *edit : w.findChildren<kwa::dataui::DBEdit *>()) {
        if (edit->window() != &w)
            continue;
        if (auto *slice = qobject_cast<kwa::dataui::DBBcdEdit *>(edit)) {
            const std::optional<TControlLimits> declared = ControlLimitsOf(slice);
            if (!declared || !declared->format.isValid())
                undeclared.append(slice->objectName());
            else
                limits.append({slice->objectName(), declared->field, declared->format, slice});
            continue;
        }
        // The limit an edit declares, else its format.
        const std::optional<TControlLimits> declared = ControlLimitsOf(edit);
        if (declared && declared->format.isValid())
            limits.append({edit->objectName(), declared->field, declared->format, nullptr,
                edit->hasExitChecks() ? edit : nullptr, declared->windowOnly});
        else if (edit->numberFormat().isValid())
            limits.append({edit->objectName(), kwa::db::fieldColumnName(edit->dataField()), edit->numberFormat(),
                nullptr, edit->hasExitChecks() ? edit : nullptr});
    }
    for (auto *grid : w.findChildren<kwa::dataui::DBGrid *>()) {
        if (grid->window() != &w)
            continue;
        for (int i = 0; i < w.tblToUse->fieldCount(); ++i) {
            const QString name = kwa::db::fieldColumnName(w.tblToUse->fieldDef(i).name);
            const kwa::dataui::NumberFormat format = grid->gridModel()->numberFormat(name);
            if (format.isValid())
                limits.append({grid->objectName() + QLatin1Char('.') + name, name, format});
        }
    }
    for (auto *cells : w.findChildren<QTableWidget *>()) {
        if (cells->window() != &w || cells->editTriggers() == QAbstractItemView::NoEditTriggers)
            continue;
        const std::optional<TControlLimits> declared = ControlLimitsOf(cells);
        if (!declared || !declared->format.isValid())
            undeclared.append(cells->objectName());
        else
            limits.append({cells->objectName(), declared->field, declared->format});
    }
    for (auto *picker : w.findChildren<QDateTimeEdit *>())
        if (picker->window() == &w && !ControlLimitsOf(picker))
            undeclared.append(picker->objectName());
    return limits;
}

// The import's judgement of the record's field (its line refused naming the
// column) and the send's (the record refused naming the field): empty when
// taken.
struct Judged
{
    QString import;
    QString send;
};

Judged JudgeRecord(TFrmEcrPrgMnt &w, tEcrPrg &prg, const QString &field)
{
    Judged judged;
    judged.import = w.TableExport.FieldCheck(w.tblToUse->fieldByName(field));
    try {
        TRecBuffer buffer {};
        int position = 8;
        prg.CheckRecord(*w.tblToUse);
        prg.EncodeRecord(buffer, *w.tblToUse, 0, position);
    } catch (const EFieldOverflow &e) {
        judged.send = e.Field.isEmpty() ? e.Describe() : e.Field;
    } catch (const Exception &e) {
        judged.send = QStringLiteral("other: ") + e.message();
    }
    return judged;
}

// A number inside a field (a function key's parameters) at each end of its
// edit's declared limit and one step past it, written into the record as
// the edit writes it: the import and the send take them all (the bytes go
// as they are; a step the bytes cannot hold is refused by the bytes). The
// edit holds the limit: typed at it, the window's checks before a post take
// it; one step past it, refuse it.
void CheckSliceLimit(TFrmEcrPrgMnt &w, tEcrPrg &prg, const WindowLimit &limit, const QString &where,
    QStringList &faults, int &checked)
{
    Table &t = *w.tblToUse;
    kwa::db::Field f = t.fieldByName(limit.slice->dataField());
    const QVariant kept = f.value();
    const kwa::dataui::FieldSlice slice = limit.slice->slice();
    const double scale = std::pow(10.0, limit.slice->decimals());
    const double unit = std::pow(10.0, -limit.format.decimals);
    const auto fault = [&](const QString &what, double value) {
        faults.append(QStringLiteral("%1: %2 (%3) %4 at %5")
                          .arg(where, limit.control, limit.field, what,
                              QString::number(value, 'f', limit.format.decimals)));
    };
    const struct
    {
        double value;
        bool taken;
    } probes[] = {{limit.format.high, true}, {limit.format.high + unit, false}, {limit.format.low, true},
        {limit.format.low - unit, false}};
    for (const auto &probe : probes) {
        try {
            slice.write(f, std::llround(probe.value * scale), limit.field);
        } catch (const Exception &e) {
            if (probe.taken)
                fault(QStringLiteral("cannot be stored: ") + e.message(), probe.value);
            continue; // the bytes themselves cannot hold it
        }
        // Stored, the bytes go as they are (the register's own may lie
        // past an editor's limit).
        const Judged judged = JudgeRecord(w, prg, f.name());
        if (!judged.import.isEmpty())
            fault(QStringLiteral("import refuses: ") + judged.import, probe.value);
        if (!judged.send.isEmpty())
            fault(QStringLiteral("send refuses: ") + judged.send, probe.value);
        ++checked;
        // Typed into the edit: the window keeps what it refuses out of the
        // record.
        if (!limit.slice->isEnabled() || !limit.slice->isVisibleTo(&w))
            continue;
        slice.write(f, 0, limit.field);
        TypeInto(limit.slice, QString::number(probe.value, 'f', limit.format.decimals));
        const bool passed = w.CheckFields();
        const bool stored = passed && slice.read(t.fieldByName(f.name())) == std::llround(probe.value * scale);
        if (stored != probe.taken)
            fault(stored ? QStringLiteral("typed, the window takes it") : QStringLiteral("typed, the window refuses it"),
                probe.value);
    }
    f = t.fieldByName(limit.slice->dataField());
    f.setValue(kept);
}

// Opens every program window of every firmware (the maintenance window, its
// record window, and the function key editors the pick list opens; a table
// without rows gets one) and reads each control's limits; at each end of
// each limit the import and the send take the value, and one step past it
// both refuse it naming the field (the send where the register receives the
// field; a limit the window declares its own is the window's alone). The
// record is set so that the register uses the value (a schedule enabled, a
// tax table with a break list). An edit with a check of its own holds the
// limit it shows when typed. Every editable list of cells, every edit of a
// number inside a field and every picker declares its field, and a picker
// tells what it cannot hold where it is typed, naming its field and the
// digits typed.
TEST_F(FieldRulesWindowsTest, EveryWindowsLimitsAreTheImportsAndTheSends)
{
    QSet<QString> seen;
    QStringList faults;
    int checked = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = Driver(firmware->Name());
        if (ecr.Is<tEcrKwa3000>())
            static_cast<tEcrKwa3000 &>(ecr).MemAllocCopy.PriceSchedule = 8;
        for (tEcrPrg *prg : ecr.PrgList()) {
            const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(prg);
            if (!layout || !(prg->PrgCapSet() & EcrPrgMaint) || !PrgWindowRegistered(prg->MaintFormClass().Name()))
                continue;
            // A class's windows once, and again where its rules depend on
            // the register (the discount categories of the firmware that
            // keeps them).
            const QString key = prg->ClassName() + QLatin1Char('/') + layout->maintForm + QLatin1Char('/')
                + layout->detailForm + QLatin1Char('/')
                + QString::number(kwa::prg::ProgramRuleSource(*prg).discountCategories >= 0);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            // Switches that keep a value from the register are off.
            QVariantMap on;
            for (const kwa::db::FieldDef &def : layout->fields)
                if (def.name.startsWith(QLatin1String("Disable")))
                    on.insert(def.name, false);
            if (!on.isEmpty() && !Rows(*prg).isEmpty())
                EditRow(*prg, 0, on);
            // A table without rows gets one, so that its record window
            // shows its controls over a record.
            if (Rows(*prg).isEmpty()) {
                QVariantMap row;
                for (const kwa::db::IndexDef &index : layout->indexes)
                    if (index.isPrimary())
                        for (const QString &field : index.fields)
                            row.insert(field, 1);
                if (!row.isEmpty())
                    SetRows(*prg, {row});
            }
            QList<TFrmEcrPrgMnt *> windows;
            try {
                windows.append(&OpenWindow(*prg, false));
                if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(windows[0]); grid && !layout->detailForm.isEmpty()) {
                    grid->btnDetailClick();
                    if (grid->DetailWindow())
                        windows.append(grid->DetailWindow());
                }
            } catch (const Exception &e) {
                faults.append(prg->ClassName() + QStringLiteral(": ") + e.message());
                continue;
            }
            // The pick list of the function keys opens the editor of a
            // key's pattern: one key of each, one editor at a time (they
            // share the pick list's table).
            QList<std::function<TFrmEcrPrgMnt *()>> opens;
            for (TFrmEcrPrgMnt *w : windows)
                opens.append([w]() { return w; });
            std::unique_ptr<TFrmEcrPrgMnt> editor;
            if (auto *pickList = dynamic_cast<TfrmEcrPrgKwa3000FuncKeysPickList *>(windows[0])) {
                QSet<int> patterns;
                for (const kwa::prg::TFunctionKey *key : pickList->Keys()->Keys()) {
                    if (patterns.contains(key->Pattern))
                        continue;
                    patterns.insert(key->Pattern);
                    opens.append([&, pickList, key, prg]() {
                        editor.reset();
                        editor = CreatePrgWindow(FunctionKeyEditorClass(key->Pattern), nullptr,
                            key->Pattern == 11 ? prg : nullptr, pickList->tblToUse, pickList->dtsToUse);
                        TFrmEcrPrgMnt::SetTag(editor.get(), key->KeyNumber);
                        editor->show();
                        // Activated, the editor opens its key's row with its
                        // pattern.
                        QApplication::setActiveWindow(editor.get());
                        if (!QTest::qWaitForWindowActive(editor.get()))
                            faults.append(FunctionKeyEditorClass(key->Pattern) + QStringLiteral(" not activated"));
                        return editor.get();
                    });
                }
            }
            for (const auto &open : opens) {
                TFrmEcrPrgMnt *w = open();
                const QString where = prg->ClassName() + QLatin1Char(' ') + QLatin1String(w->metaObject()->className());
                QStringList undeclared;
                const QList<WindowLimit> limits = LimitsOf(*w, undeclared);
                for (const QString &control : undeclared)
                    faults.append(where + QStringLiteral(": ") + control + QStringLiteral(" declares no field"));
                w->PrepareExport();
                w->EnterEditMode();
                Table &t = *w->tblToUse;
                if (t.state() != Table::Edit && t.state() != Table::Insert)
                    continue;
                if (t.findField(QStringLiteral("Flag")).isValid())
                    t.fieldByName(QStringLiteral("Flag")).setAsInteger(1);
                // A record the send takes: a value its rule refuses (a new
                // table's Reg Num 0) becomes the rule's nearest end.
                for (int i = 0; i < t.fieldCount(); ++i) {
                    kwa::db::Field f = t.field(i);
                    const kwa::prg::NumberRule rule = kwa::prg::FieldNumberRule(w->RuleSource(), f.name(), &f);
                    if (!f.isNull() && rule.isValid() && !rule.refusal(f.asFloat()).isEmpty())
                        f.setAsFloat(std::clamp(f.asFloat(), rule.low, rule.high));
                }
                for (const WindowLimit &limit : limits) {
                    if (limit.slice) {
                        CheckSliceLimit(*w, *prg, limit, where, faults, checked);
                        continue;
                    }
                    kwa::db::Field f = t.findField(limit.field);
                    if (!f.isValid())
                        continue;
                    // A value the register does not receive as such (a
                    // record's number is its place; a firmware without card
                    // ports sends none) has the window's limits in the
                    // import; the send is judged where the register
                    // receives the field by its rule or its record.
                    const bool sent = kwa::prg::FieldNumberRule(w->RuleSource(), limit.field, &f).isValid()
                        || std::any_of(layout->record.begin(), layout->record.end(), [&](const kwa::prg::RecordField &r) {
                               return limit.field.compare(QLatin1String(r.field), Qt::CaseInsensitive) == 0;
                           });
                    const QVariant kept = f.value();
                    const double unit = std::pow(10.0, -limit.format.decimals);
                    // A limit that values the register sends go beyond is
                    // the window's for what is typed: stored, a value past
                    // it within the register field's digits is taken.
                    kwa::prg::NumberRule digits;
                    for (const kwa::prg::RecordField &r : layout->record)
                        if (limit.field.compare(QLatin1String(r.field), Qt::CaseInsensitive) == 0)
                            digits = kwa::prg::RecordFieldRule(r);
                    const bool typedOnly = kwa::prg::FieldNumberRule(w->RuleSource(), limit.field, &f).typedOnly;
                    const struct
                    {
                        double value;
                        bool taken;
                    } probes[] = {{limit.format.high, true}, {limit.format.high + unit, false},
                        {limit.format.low, true}, {limit.format.low - unit, false}};
                    for (const auto &base : probes) {
                        if (limit.windowOnly)
                            break; // judged by the window alone (its typing below)
                        auto probe = base;
                        if (typedOnly && !probe.taken)
                            probe.taken = digits.isValid() && digits.refusal(probe.value).isEmpty();
                        try {
                            f.setAsFloat(probe.value);
                        } catch (const Exception &e) {
                            if (probe.taken)
                                faults.append(where + QStringLiteral(": ") + limit.control
                                    + QStringLiteral(" takes %1, which its field cannot store: ").arg(probe.value)
                                    + e.message());
                            continue; // the stored field itself refuses it
                        }
                        if (!kwa::prg::FieldUsed(w->RuleSource(), f))
                            faults.append(where + QStringLiteral(": ") + limit.field + QStringLiteral(" unused"));
                        const Judged judged = JudgeRecord(*w, *prg, limit.field);
                        const QString value = QString::number(probe.value, 'f', limit.format.decimals);
                        const auto fault = [&](const QString &what) {
                            faults.append(QStringLiteral("%1: %2 (%3) %4 at %5").arg(where, limit.control, limit.field, what, value));
                        };
                        if (probe.taken && !judged.import.isEmpty())
                            fault(QStringLiteral("import refuses: ") + judged.import);
                        if (sent && probe.taken && !judged.send.isEmpty())
                            fault(QStringLiteral("send refuses: ") + judged.send);
                        if (!probe.taken
                            && !judged.import.contains(QLatin1Char('"') + limit.field + QLatin1Char('"'), Qt::CaseInsensitive))
                            fault(QStringLiteral("import takes it: ") + judged.import);
                        if (sent && !probe.taken && judged.send.compare(limit.field, Qt::CaseInsensitive) != 0)
                            fault(QStringLiteral("send takes it: ") + judged.send);
                        ++checked;
                    }
                    // An edit with a check of its own holds the limit its
                    // format gives: typed at the end, the window's checks
                    // before a post take it; one step past it, refuse it.
                    if (limit.checked && limit.checked->isEnabled() && limit.checked->isVisibleTo(w)) {
                        for (const auto &[value, taken] : {std::pair {limit.format.high, true},
                                 std::pair {limit.format.high + unit, false}}) {
                            f.setValue(kept);
                            const QString text = QString::number(value, 'f', limit.format.decimals);
                            TypeInto(limit.checked, text);
                            const bool passed = w->CheckFields();
                            const kwa::db::Field now = t.fieldByName(limit.field);
                            const bool stored
                                = passed && !now.isNull() && std::fabs(now.asFloat() - value) < unit / 2;
                            if (stored != taken)
                                faults.append(QStringLiteral("%1: %2 (%3) typed %4: the window %5 it")
                                                  .arg(where, limit.control, limit.field, text,
                                                      stored ? QStringLiteral("takes") : QStringLiteral("refuses")));
                        }
                    }
                    f = t.fieldByName(limit.field);
                    f.setValue(kept);
                }
                // The pickers: the register's dates at both ends, and what
                // is typed beyond a picker told where it is typed.
                for (auto *picker : w->findChildren<QDateTimeEdit *>()) {
                    const std::optional<TControlLimits> declared = ControlLimitsOf(picker);
                    if (picker->window() != w || !declared)
                        continue;
                    if (qobject_cast<QDateEdit *>(picker)) {
                        kwa::db::Field f = t.fieldByName(declared->field);
                        const QVariant kept = f.value();
                        for (const auto &[date, taken] : {std::pair {picker->minimumDate(), true},
                                 std::pair {picker->maximumDate(), true}, std::pair {picker->minimumDate().addDays(-1), false},
                                 std::pair {picker->maximumDate().addDays(1), false}}) {
                            f.setAsDate(date);
                            const Judged judged = JudgeRecord(*w, *prg, declared->field);
                            if (taken != judged.import.isEmpty() || taken != judged.send.isEmpty())
                                faults.append(QStringLiteral("%1: %2 at %3: import \"%4\", send \"%5\"")
                                        .arg(where, declared->field, date.toString(Qt::ISODate), judged.import, judged.send));
                            ++checked;
                        }
                        f.setValue(kept);
                    }
                    if (!picker->isEnabled() || !picker->isVisibleTo(w))
                        continue;
                    picker->setFocus();
                    picker->setCurrentSectionIndex(0);
                    picker->setSelectedSection(picker->currentSection());
                    const qsizetype from = answers.messages().size();
                    QTest::keyClicks(picker, QStringLiteral("7777777777"));
                    const QString said = Said(from);
                    if (!said.contains(QStringLiteral("The field \"%1\" cannot hold \"").arg(declared->field))
                        || answers.messages().size() - from != 1)
                        faults.append(where + QStringLiteral(": ") + picker->objectName() + QStringLiteral(" typed 7777777777 says: ") + said);
                }
                t.cancel();
            }
            editor.reset();
            window.reset();
            table->close();
            table = nullptr;
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(checked, 0);
}

} // namespace
