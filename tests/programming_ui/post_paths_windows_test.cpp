#include "platform/dataui/db_grid.h"
#include "platform/dataui/db_navigator.h"
#include "programming_ui/frm_ecr_prg_kwa3000_auth_lvls.h"
#include "programming_ui/frm_ecr_prg_kwa3000_coupon.h"
#include "programming_ui/frm_ecr_prg_kwa3000_func_keys.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_fm.h"
#include "programming_ui/frm_ecr_prg_kwa3000_sys_optns.h"
#include "programming_ui/frm_ecr_prg_kwa3000_ta_files.h"
#include "programming_ui/frm_ecr_prg_kwa3000_tax_table_fm.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <functional>

// Every way a program window posts its record, on the offscreen platform
// over real tables, driven as the window system does (the window shown and
// active, keys sent to the focused control): the windows' leave-field
// checks run before each post, also when the focus never left the field;
// the close button of the coupon windows keeps a refused record; the item
// window applies a typed code before each post.

namespace {

using kwa::dataui::DBEdit;
using kwa::dataui::DBNavigator;
using kwa::db::Table;

// The ways of posting a record. The single-record windows have OK, Export
// and Import of their own; a record window opened from its grid window has
// OK, its navigation keys and buttons, and the grid window's Export,
// Import, navigator and rows.
enum class Path
{
    OkKey,
    NextButton,
    NextKey,
    PrevKey,
    SaveKey,
    LastKey,
    Export,
    Import,
    Navigator,
    GridRow,
};

const char *PathName(Path path)
{
    switch (path) {
    case Path::OkKey:
        return "OK key";
    case Path::NextButton:
        return "Next button";
    case Path::NextKey:
        return "Ctrl+N";
    case Path::PrevKey:
        return "Ctrl+P";
    case Path::SaveKey:
        return "Ctrl+S";
    case Path::LastKey:
        return "Ctrl+L";
    case Path::Export:
        return "Export";
    case Path::Import:
        return "Import";
    case Path::Navigator:
        return "navigator";
    case Path::GridRow:
        return "grid row";
    }
    return "";
}

const QList<Path> SingleRecordPaths = {Path::OkKey, Path::Export, Path::Import};
const QList<Path> RecordWindowPaths = {Path::OkKey, Path::NextButton, Path::NextKey, Path::PrevKey,
    Path::SaveKey, Path::LastKey, Path::Export, Path::Import, Path::Navigator, Path::GridRow};

class PostPathsWindowsTest : public ProgramWindowTest
{
protected:
    // The editor of a function key (its Tag the key number), as the key
    // definitions open it.
    TFrmEcrPrgMnt &OpenKeyEditor(tEcrPrg &keys, int pattern, int key)
    {
        keys.OpenTable(table);
        window = CreatePrgWindow(FunctionKeyEditorClass(pattern), nullptr, nullptr, table, nullptr);
        TFrmEcrPrgMnt::SetTag(window.get(), key);
        window->show();
        Activate(*window);
        return *window;
    }

    void Close()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    TFrmEcrPrgMntGrd *Grid() const { return dynamic_cast<TFrmEcrPrgMntGrd *>(window.get()); }

    // A key as the user presses it: to the control that has the focus.
    static void Press(const QKeySequence &key)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keySequence(focus, key);
    }

    void Post(TFrmEcrPrgMnt &w, Path path)
    {
        const bool record = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(&w) != nullptr;
        switch (path) {
        case Path::OkKey:
            // A record window's OK key is Alt+O, the single-record window's
            // Ctrl+O.
            Press(QKeySequence((record ? Qt::ALT : Qt::CTRL) | Qt::Key_O));
            break;
        case Path::NextButton:
            QTest::mouseClick(w.findChild<QWidget *>(QStringLiteral("imgNext")), Qt::LeftButton);
            break;
        case Path::NextKey:
            Press(QKeySequence(Qt::CTRL | Qt::Key_N));
            break;
        case Path::PrevKey:
            Press(QKeySequence(Qt::CTRL | Qt::Key_P));
            break;
        case Path::SaveKey:
            Press(QKeySequence(Qt::CTRL | Qt::Key_S));
            break;
        case Path::LastKey:
            Press(QKeySequence(Qt::CTRL | Qt::Key_L));
            break;
        case Path::Export:
            if (record)
                QTest::mouseClick(Grid()->btnExport, Qt::LeftButton);
            else
                Press(QKeySequence(Qt::CTRL | Qt::Key_E));
            break;
        case Path::Import:
            if (record) {
                answers.answer(kwa::ui::ModalResult::Yes);
                QTest::mouseClick(Grid()->btnImport, Qt::LeftButton);
            } else {
                Press(QKeySequence(Qt::CTRL | Qt::Key_I));
            }
            break;
        case Path::Navigator:
            QTest::mouseClick(Grid()->DBNavigator->button(DBNavigator::nbNext), Qt::LeftButton);
            break;
        case Path::GridRow: {
            kwa::dataui::DBGrid *grid = Grid()->DBGrid1;
            const QRect cell = grid->visualRect(grid->model()->index(1, 0));
            ASSERT_TRUE(cell.isValid());
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            break;
        }
        }
    }
};

// --- Leave-field checks on every way out ---------------------------------------------

TEST_F(PostPathsWindowsTest, EveryPostRunsTheLeaveFieldChecks)
{
    const QByteArray twelveAndAHalf = QByteArray::fromHex("000012500c") + QByteArray(19, '\0');
    const QByteArray oneAndAQuarter = QByteArray::fromHex("000001250c") + QByteArray(19, '\0');
    struct Case
    {
        const char *name;
        const char *firmware;
        const char *program;
        int pattern; // a function key editor: its pattern; else 0
        bool detail; // the record window of the grid window
        QList<QVariantMap> rows; // the table's rows before (none: the table's own, edited below)
        QVariantMap edit; // the first row's fields changed
        const char *control;
        const char *field;
        const char *typed;
        const char *shown; // the edit after the check
        const char *message;
    };
    const Case cases[] = {
        {"Fixed Percent", "V0403", "tEcrPrgKwa3000FnctKys", 6, false,
            {{{"KeyNumber", 40}, {"KeyType", 6}, {"Params", twelveAndAHalf}}}, {}, "edtFixedPerc", "Params",
            "1500", "0", "Max Value is 999.99"},
        {"Rate", "V0403", "tEcrPrgKwa3000FnctKys", 7, false,
            {{{"KeyNumber", 41}, {"KeyType", 7}, {"Params", oneAndAQuarter}}}, {}, "edtRate", "Params",
            "12345", "0", "Max Value is 9999.9999"},
        {"Overtime Start", "V0403", "tEcrPrgKwa3000TaFls", 0, false, {}, {{"Over Time Start", 40}},
            "edtOvertimeStart", "Over Time Start", "150", "99.99", "Max Value is 99.99"},
        {"Tip %", "V0403", "tEcrPrgKwa3000TaFls", 0, false, {}, {{"Tip Rptng Prcnt Sales", 8}},
            "edtTipRpting", "Tip Rptng Prcnt Sales", "150", "99.999", "Max Value is 99.999"},
        {"Reg Num", "V0302", "tEcrPrgKwa3000SystemOptions", 0, false, {{{"Reg Num", 7}}}, {}, "edtRegNum",
            "Reg Num", "30", "1", "Valid range is 1-24"},
        {"Cash In Drawer Limit", "V0302", "tEcrPrgKwa3000TrnsCtrl", 0, false, {{{"Csh in Drwr Lmt", 5}}}, {},
            "edtCshinDrwrLmt", "Csh in Drwr Lmt", "100000", "99999.99", "Max Value is 99999.99"},
        {"Total Sales Halo", "V0302", "tEcrPrgKwa3000MiscCtrl", 0, false, {{{"Tax Sales Halo", 5}}}, {},
            "edtTaxSalesHalo", "Tax Sales Halo", "100000", "99999.99", "Max Value is 99999.99"},
        {"Default Keyboard Level", "V0403", "tEcrPrgKwa3000AuthLvls", 0, true,
            {{{"Number", 1}, {"DfltKbLvl", 2}}, {{"Number", 2}, {"DfltKbLvl", 3}}}, {}, "edtDfltKbLvl",
            "DfltKbLvl", "7", "5", "Max Value is 5"},
        {"Max Non-Tax Amt", "V0403", "tEcrPrgKwa3000TaxTable", 0, true, {},
            {{"Type", 1}, {"Max Non-Tax Amt", 5}}, "edtNonTaxableAmount", "Max Non-Tax Amt", "500", "99.99",
            "Max Value is 99.99"},
    };
    for (const Case &c : cases) {
        tEcrPrg &prg
            = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        const int key = c.pattern ? c.rows[0].value(QStringLiteral("KeyNumber")).toInt() : 0;
        for (Path path : c.detail ? RecordWindowPaths : SingleRecordPaths) {
            SCOPED_TRACE(std::string(c.name) + ", " + PathName(path));
            if (!c.rows.isEmpty())
                SetRows(prg, c.rows);
            if (!c.edit.isEmpty())
                EditRow(prg, 0, c.edit);
            const QVariant kept = ProgrammingTest::Rows(prg)[0].value(QLatin1String(c.field));
            TFrmEcrPrgMnt &w = c.pattern ? OpenKeyEditor(prg, c.pattern, key) : OpenWindow(prg, c.detail);
            auto *edit = w.findChild<DBEdit *>(QLatin1String(c.control));
            ASSERT_NE(edit, nullptr);
            const qsizetype before = answers.messages().size();
            TypeInto(edit, QLatin1String(c.typed));
            ASSERT_TRUE(edit->hasFocus());
            Post(w, path);
            const QStringList said = answers.messages().mid(before);
            // The check's message and nothing else (an import asks first).
            EXPECT_EQ(said.isEmpty() ? QString() : said.last(), QLatin1String(c.message));
            EXPECT_EQ(said.count(QLatin1String(c.message)), 1) << said.join(u'|').toStdString();
            EXPECT_EQ(said.size(), path == Path::Import && c.detail ? 2 : 1) << said.join(u'|').toStdString();
            // Nothing posted, the window open on the corrected field.
            EXPECT_EQ(Stored()[0].value(QLatin1String(c.field)), kept);
            EXPECT_EQ(table->state(), Table::Edit);
            EXPECT_TRUE(w.isVisible());
            EXPECT_EQ(w.focusWidget(), edit);
            EXPECT_EQ(edit->text(), QLatin1String(c.shown));
            Close();
        }
    }
}

// --- The tax table's type and break lists ----------------------------------------------

// The type and the break lists are no bound controls: every post of the
// record writes them into the row, as OK does.
TEST_F(PostPathsWindowsTest, EveryPostStoresTheTaxTablesTypeAndBreakLists)
{
    tEcrPrg &taxes = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TaxTable"));
    for (Path path : RecordWindowPaths) {
        if (path == Path::Import)
            continue; // an import replaces the rows with the file's
        SCOPED_TRACE(PathName(path));
        SetRows(taxes, {{{"Number", 1}, {"Type", 1}, {"Tax Percent", 5}}, {{"Number", 2}, {"Type", 1}}});
        auto &w = static_cast<TFrmEcrPrgKwa3000TaxTableFm &>(OpenWindow(taxes, true));
        const int byTable = w.cbxTaxType->findText(QStringLiteral("Tax By Table"));
        ASSERT_GE(byTable, 0);
        w.cbxTaxType->setCurrentIndex(byTable);
        emit w.cbxTaxType->activated(byTable);
        w.strgrdNonRepeat->item(0, 0)->setText(QStringLiteral("10"));
        w.strgrdNonRepeat->item(1, 0)->setText(QStringLiteral("15"));
        w.strgrdRepeat->item(0, 0)->setText(QStringLiteral("25"));
        w.edtNumber->setFocus();
        Post(w, path);
        const QVariantMap first = Stored()[0];
        EXPECT_EQ(first.value(QStringLiteral("Type")).toInt(), 2);
        EXPECT_EQ(first.value(QStringLiteral("Break 01")).toInt(), 10);
        EXPECT_EQ(first.value(QStringLiteral("Break 02")).toInt(), 15);
        EXPECT_EQ(first.value(QStringLiteral("Break 03")).toInt(), 25);
        EXPECT_EQ(first.value(QStringLiteral("Flag")).toInt(), 2);
        EXPECT_EQ(first.value(QStringLiteral("Tax Percent")).toDouble(), 0.0);
        Close();
    }
}

// --- The coupon windows' close button -------------------------------------------------

TEST_F(PostPathsWindowsTest, ClosingACouponWindowKeepsARefusedRecord)
{
    struct Case
    {
        const char *firmware;
        const char *program;
        const char *control;
        const char *field;
        const char *typed;
        QVariant corrected; // the record's value after the refusal
        const char *message;
    };
    const Case cases[] = {
        {"V0221", "tEcrPrgKwa3000Coupon224", "edtPriceHalo", "Price/Halo", "12345", 9999.99,
            "Max Value is 9999.99"},
        {"V0302", "tEcrPrgKwa3000Coupon", "edtRepeat", "Repeat", "150", 4,
            "The number must be between 0 and 99."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg
            = Program(QStringLiteral("tEcrKwa3000") + QLatin1String(c.firmware), QLatin1String(c.program));
        QVariantMap first {{"Number", 1}, {"Descriptor", QStringLiteral("SOUP")}, {"Price/Halo", 5}};
        if (QLatin1String(c.field) == QLatin1String("Repeat"))
            first.insert(QStringLiteral("Repeat"), 4);
        SetRows(prg, {first, {{"Number", 2}}});
        TFrmEcrPrgMnt &w = OpenWindow(prg, true);
        TypeInto(w.findChild<DBEdit *>(QStringLiteral("edtDescriptor")), QStringLiteral("BREAD"));
        auto *edit = w.findChild<DBEdit *>(QLatin1String(c.control));
        TypeInto(edit, QLatin1String(c.typed));
        const qsizetype before = answers.messages().size();

        // The close is refused with the message: the window stays on the
        // field with the whole typed record.
        w.close();
        EXPECT_EQ(answers.messages().mid(before), QStringList {QLatin1String(c.message)});
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.focusWidget(), edit);
        EXPECT_EQ(table->state(), Table::Edit);
        EXPECT_EQ(
            table->fieldByName(QStringLiteral("Descriptor")).asString().trimmed(), QStringLiteral("BREAD"));
        EXPECT_EQ(table->fieldByName(QLatin1String(c.field)).value().toDouble(), c.corrected.toDouble());
        EXPECT_EQ(
            Stored()[0].value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("SOUP"));

        // The next close posts what the window holds.
        w.close();
        EXPECT_FALSE(w.isVisible());
        const QVariantMap stored = Stored()[0];
        EXPECT_EQ(stored.value(QStringLiteral("Descriptor")).toString().trimmed(), QStringLiteral("BREAD"));
        EXPECT_EQ(stored.value(QLatin1String(c.field)).toDouble(), c.corrected.toDouble());
        Close();
    }
}

// --- The item window's code box ---------------------------------------------------------

TEST_F(PostPathsWindowsTest, ItemCodeIsAppliedOnEveryPost)
{
    tEcrPrg &items = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000PLU"));
    struct Case
    {
        const char *typed;
        qint64 current; // the item the window edits afterwards
        const char *message; // a refused code: its message
    };
    const Case cases[] = {
        {"27", 27, nullptr}, // an item further on: the window moves to it
        {"30", 30, nullptr}, // no such item: a new one
        {"-5", 25, "The number must be between 0 and 999999."},
    };
    const QList<Path> paths
        = {Path::OkKey, Path::NextButton, Path::NextKey, Path::SaveKey, Path::Navigator, Path::GridRow};
    for (const Case &c : cases) {
        for (Path path : paths) {
            SCOPED_TRACE(std::string(c.typed) + ", " + PathName(path));
            SetRows(items,
                {{{"Memory Number", 1}, {"PluCode", 25}, {"Descriptor", QStringLiteral("SOUP")}},
                    {{"Memory Number", 2}, {"PluCode", 26}, {"Descriptor", QStringLiteral("BREAD")}},
                    {{"Memory Number", 3}, {"PluCode", 27}, {"Descriptor", QStringLiteral("CAKE")}}});
            auto &w = dynamic_cast<TFrmEcrPrgKwa3000PLU &>(OpenWindow(items, true));
            ASSERT_EQ(w.edtPluCode->text(), QStringLiteral("25"));
            const qsizetype before = answers.messages().size();
            TypeInto(w.edtPluCode, QLatin1String(c.typed));
            Post(w, path);
            const QStringList said = answers.messages().mid(before);
            const QList<QVariantMap> stored = Stored();
            if (c.message) {
                // Refused: nothing moved or posted; the box shows the code of
                // the record again.
                EXPECT_EQ(said, QStringList {QLatin1String(c.message)});
                EXPECT_TRUE(w.isVisible());
                EXPECT_EQ(w.focusWidget(), w.edtPluCode);
                EXPECT_EQ(w.edtPluCode->text(), QStringLiteral("25"));
                EXPECT_EQ(stored.size(), 3);
                EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInt64(), 25);
                Close();
                continue;
            }
            EXPECT_EQ(said, QStringList());
            // The window edits the item typed (Next and the navigator find
            // no item after it); a click on the grid's second row then
            // moves on to that row. The box shows the record's code.
            const qint64 current = path == Path::GridRow ? 26 : c.current;
            EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInt64(), current);
            if (w.isVisible()) {
                EXPECT_EQ(w.edtPluCode->text(), QString::number(current));
            } else {
                EXPECT_EQ(path, Path::OkKey);
            }
            if (c.current == 30) {
                ASSERT_EQ(stored.size(), 4);
                EXPECT_EQ(stored[3].value(QStringLiteral("PluCode")).toLongLong(), 30);
                EXPECT_EQ(stored[3].value(QStringLiteral("Memory Number")).toLongLong(), 4);
                EXPECT_EQ(stored[3].value(QStringLiteral("Descriptor")).toString().trimmed(),
                    QStringLiteral("PLU00030"));
            } else {
                EXPECT_EQ(stored.size(), 3);
            }
            // The item the window stood on keeps its code.
            EXPECT_EQ(stored[0].value(QStringLiteral("PluCode")).toLongLong(), 25);
            Close();
        }
    }

    // Leaving the box with a code it refuses: one message, nothing moved.
    SetRows(items, {{{"Memory Number", 1}, {"PluCode", 25}}});
    auto &w = dynamic_cast<TFrmEcrPrgKwa3000PLU &>(OpenWindow(items, true));
    const qsizetype before = answers.messages().size();
    TypeInto(w.edtPluCode, QStringLiteral("-5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(0);
    EXPECT_EQ(answers.messages().mid(before),
        QStringList {QStringLiteral("The number must be between 0 and 999999.")});
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInt64(), 25);
    EXPECT_EQ(Stored().size(), 1);
}

} // namespace
