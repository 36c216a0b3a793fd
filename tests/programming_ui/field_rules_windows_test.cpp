#include "programming/field_rules.h"
#include "programming_ui/frm_ecr_prg_kwa3000_lkup_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_register_tables.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "registers/ecr_kwa3000.h"
#include "tests/programming/program_link_test_support.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QWheelEvent>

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

// The import takes what the window takes: a Reg Num outside 1 to 24, a
// look-up number beyond 999 and a look-up code beyond its type's field are
// refused by their line, naming the column; the row stays as stored.
TEST_F(FieldRulesWindowsTest, ImportRefusesWhatTheWindowRefuses)
{
    tEcr &ecr = Driver(RulesV0403);
    tEcrPrg &options = Program(ecr, QStringLiteral("tEcrPrgKwa3000SystemOptions402"));
    EditRow(options, 0, {{QStringLiteral("Reg Num"), 7}});
    tEcrPrg &lookups = Program(ecr, QStringLiteral("tEcrPrgKwa3000Lkup"));
    SetRows(lookups,
        {{{QStringLiteral("PluCode"), 5}, {QStringLiteral("Descriptor"), QStringLiteral("MENU")},
            {QStringLiteral("Lookup Type"), 2}, {QStringLiteral("Function/Menu Code1"), 12}}});
    struct Case
    {
        tEcrPrg *prg;
        bool grid;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.written);
        const QList<QVariantMap> before = Rows(*c.prg);
        auto &w = c.grid ? Open<TFrmEcrPrgMntGrd>(*c.prg) : OpenWindow(*c.prg, false);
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
            EXPECT_EQ(Rows(*c.prg).value(0).value(QLatin1String(c.column)).toString(), QLatin1String(c.written));
        }
        window.reset();
        table->close();
        table = nullptr;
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
    // Typed: a year beyond is not taken.
    w.dtpStop->setDate(QDate(2051, 3, 5));
    yearOf(w.dtpStop);
    QTest::keyClicks(w.dtpStop, QStringLiteral("2151"));
    QTest::keyClick(w.dtpStop, Qt::Key_Tab);
    EXPECT_TRUE(kwa::prg::IsRegisterDate(w.dtpStop->date())) << w.dtpStop->date().toString().toStdString();
    w.dtpStop->setDate(QDate(2051, 3, 5));
    const qsizetype from = answers.messages().size();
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

} // namespace
