/*
 * Drives the program maintenance windows through their real click handlers and checks the outcome
 * in the stored rows, the table's state and the messages shown. A test typically gets a program
 * from the fixture by version and table name, fills its table with SetRows, opens a window and
 * acts on it, then compares what Stored reads back. The fixture shares the open table, the window
 * and a scripted `answers` object between these steps. Replies, file names and dialog hooks have
 * to be set before the click that needs them, because prompts are answered while the click handler
 * is still running.
 */
#include "core/settings_file.h"
#include "platform/dataui/db_grid.h"
#include "platform/db/query.h"
#include "platform/help/help_system.h"
#include "platform/paths/paths.h"
#include "platform/report/report_preview.h"
#include "programming_ui/dlg_export.h"
#include "programming_ui/frm_ecr_prg_kwa3000_plu_grd.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/frm_ecr_prg_mnt_grd.h"
#include "programming/kwa3000_plu.h"
#include "programming_ui/program_windows.h"
#include "tests/programming_ui/program_window_test_support.h"
#include "tests/support/read_file.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

// The maintenance windows on the offscreen platform over real tables: the
// grid window (columns, sort, search, copy, detail, print, export, import),
// a record window, and the item grid (numbering, verify, renumbering,
// listing export).

namespace {

using kwa::db::Table;

// Version keys passed to Program. The item and condition chain tests use the first, the coupon,
// system options and X mode tests the second.
const QString V0403 = QStringLiteral("tEcrKwa3000V0403");
const QString V0302 = QStringLiteral("tEcrKwa3000V0302");

// Adds to the shared fixture a reader for grid columns and the removal of the export dialog hook.
class PrgWindowsTest : public ProgramWindowTest
{
protected:
    // The hook is static, so it would outlive the test that set it. One of them captures a local
    // variable by reference, and a later test must not run it.
    void TearDown() override
    {
        ProgramWindowTest::TearDown();
        TdlgExport::SetTestHook({});
    }

    // Returns the texts of one column in the order the grid displays them, so sorting can be
    // checked as the user sees it.
    QStringList Column(TFrmEcrPrgMntGrd &grid, const QString &field)
    {
        QAbstractItemModel *model = grid.DBGrid1->model();
        // The model may load its rows in portions, and rowCount covers just the loaded ones.
        // Fetching to the end first keeps the list from coming out short.
        while (model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
        const int column = grid.DBGrid1->columnOf(field);
        QStringList values;
        for (int row = 0; row < model->rowCount(); ++row)
            values.append(model->index(row, column).data().toString());
        return values;
    }

};

// One coupon row whose other values follow from its number: number 2 gives CLU 102 and Price/Halo
// 3.0. A null descriptor stands for a blank one.
QVariantMap Coupon(int number, const QString &descriptor)
{
    return {{QStringLiteral("Number"), number}, {QStringLiteral("CLU"), 100 + number},
        {QStringLiteral("Descriptor"), descriptor}, {QStringLiteral("Price/Halo"), number * 1.5}};
}

// One item row with the columns the item tests compare. Memory number and PLU code are separate
// arguments because renumbering changes the first and keeps the second.
QVariantMap Item(int memory, int code, const QString &descriptor, double price = 1.0)
{
    return {{QStringLiteral("Memory Number"), memory}, {QStringLiteral("PluCode"), code},
        {QStringLiteral("Descriptor"), descriptor}, {QStringLiteral("PriceHalo"), price}};
}

TEST_F(PrgWindowsTest, GridWindowShowsSortsSearchesAndCopies)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000Coupon"));
    // The descriptors mix upper and lower case, are not in alphabetical order and include a blank,
    // so the sort, search and copy checks below each have a row that can tell right from wrong.
    SetRows(prg, {Coupon(1, QStringLiteral("ZEBRA")), Coupon(2, QStringLiteral("apple")),
                     Coupon(3, QStringLiteral("Abacus")), Coupon(4, QString())});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    EXPECT_EQ(grid.windowTitle(), prg.PrgName());
    EXPECT_EQ(grid.DBGrid1->model()->columnCount(), table->fieldCount());
    EXPECT_EQ(grid.DBGrid1->columnField(0), table->field(0).name());
    EXPECT_EQ(grid.lblCount->text(), QStringLiteral("4"));
    // The window puts the current record into edit as soon as it opens, so a cell can be typed
    // into without a separate step.
    EXPECT_EQ(table->state(), Table::Edit);
    // The positions in this list are what SetSearchIndex takes below: 0 searches by Number, 1 by
    // Descriptor.
    EXPECT_EQ(grid.SearchItems(), (QStringList {QStringLiteral("Number"), QStringLiteral("Descriptor")}));
    EXPECT_EQ(grid.DBGrid1->pickList(grid.DBGrid1->columnOf(QStringLiteral("Tax1"))),
        (QStringList {QStringLiteral("False"), QStringLiteral("True")}));

    // Sort by the title of a column that begins an index; another keeps it.
    grid.DBGrid1TitleClick(grid.DBGrid1->columnOf(QStringLiteral("Descriptor")));
    // The blank sorts first and case is ignored. A plain character code order would put ZEBRA
    // before apple.
    EXPECT_EQ(Column(grid, QStringLiteral("Descriptor")),
        (QStringList {QString(), QStringLiteral("Abacus"), QStringLiteral("apple"), QStringLiteral("ZEBRA")}));
    grid.DBGrid1TitleClick(grid.DBGrid1->columnOf(QStringLiteral("CLU")));
    // Row 1 tells the orders apart: it is Abacus while the descriptor order holds, but would be
    // apple if the rows had gone back to Number or CLU order.
    EXPECT_EQ(Column(grid, QStringLiteral("Descriptor")).value(1), QStringLiteral("Abacus"));

    // Search by the second index, case-insensitive prefix; an empty value does nothing.
    grid.SetSearchIndex(1);
    QTest::keyClicks(grid.edtSearchValue, QStringLiteral("ap"));
    grid.btnSearchClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Descriptor")).asString(), QStringLiteral("apple"));
    grid.edtSearchValue->clear();
    grid.btnSearchClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Descriptor")).asString(), QStringLiteral("apple"));

    // Typing into a cell edits the record; the window posts it.
    const int clu = grid.DBGrid1->columnOf(QStringLiteral("CLU"));
    // The search left the cursor on apple, so the cell is taken from the cursor's row and not from
    // a fixed one.
    const QModelIndex cell = grid.DBGrid1->model()->index(grid.DBGrid1->gridModel()->cursorRow(), clu);
    EXPECT_TRUE(grid.DBGrid1->model()->setData(cell, QStringLiteral("777")));
    grid.PostIfEditing();
    // Index 1 is coupon 2, the apple row, whose CLU was 102. Stored gives the rows by Number here;
    // in the grid's descriptor order apple would be at index 2.
    EXPECT_EQ(Stored()[1].value(QStringLiteral("CLU")).toInt(), 777);

    // Copy of the row with the blank descriptor: the copy keeps its default.
    grid.SetSearchIndex(0);
    grid.edtSearchValue->setText(QStringLiteral("4"));
    grid.btnSearchClick();
    grid.btnCopyClick();
    ASSERT_EQ(table->state(), Table::Insert);
    // 104 is 100 + 4, carried over from the source row, which shows that the new record was filled
    // from coupon 4.
    EXPECT_EQ(table->fieldByName(QStringLiteral("CLU")).asInteger(), 104);
    EXPECT_TRUE(table->fieldByName(QStringLiteral("Descriptor")).asString().isEmpty());
    // The copy gets a Number of its own before it is posted, as 4 belongs to the row it was copied
    // from.
    table->fieldByName(QStringLiteral("Number")).setAsInteger(5);
    grid.PostIfEditing();
    EXPECT_EQ(grid.lblCount->text(), QStringLiteral("5"));
}

// Alt+Y (Copy) pressed in the grid at its last row: the new row is in view,
// not inserted just below the grid's visible rows.
TEST_F(PrgWindowsTest, CopyByItsKeyScrollsTheNewRowIntoView)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000Coupon"));
    QList<QVariantMap> rows;
    // Forty rows are more than a window 360 pixels high can show, so the last row starts out of
    // view.
    for (int number = 1; number <= 40; ++number)
        rows.append(Coupon(number, QStringLiteral("C%1").arg(number)));
    SetRows(prg, rows);
    TFrmEcrPrgMntGrd &grid = Open(prg);
    grid.resize(640, 360);
    Activate(grid);
    grid.DBGrid1->setFocus();
    // The keys go to whichever window has the focus, which is why Activate and setFocus come
    // first. Ctrl+End moves to the last row before the copy is made.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Y, Qt::AltModifier);
    ASSERT_EQ(table->state(), Table::Insert);
    // Lets pending layout and scroll events run, so that the rectangle read next is the final one.
    QCoreApplication::processEvents();
    const QRect cell = grid.DBGrid1->visualRect(grid.DBGrid1->currentIndex());
    // The whole cell has to lie within the viewport; a row that is partly cut off fails as well.
    EXPECT_TRUE(grid.DBGrid1->viewport()->rect().contains(cell))
        << cell.y() << " in a view " << grid.DBGrid1->viewport()->height() << " high";
    table->cancel();
}

TEST_F(PrgWindowsTest, ExportImportAndPrint)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000Coupon"));
    // The first descriptor holds a comma, so the round trip works only if the export quotes text
    // and the import reads the quotes back.
    SetRows(prg, {Coupon(1, QStringLiteral("ONE, TWO")), Coupon(2, QStringLiteral("TWO"))});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    const QList<QVariantMap> before = Stored();
    grid.btnExportClick();
    // The export goes into the "Program Exports" folder below the data alias's folder, under the
    // program's table name.
    const QString file = QDir(AliasPath(GetDataAliasName()))
                             .filePath(QStringLiteral("Program Exports/") + prg.PrgTableName() + QStringLiteral(".txt"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("Data exported to ")));

    // A bad line: the table stays as it was and the message names the line.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good + "3,x,notanumber\r\n");
    f.close();
    // The import asks for confirmation, so the reply is queued before the click.
    answers.answer(kwa::ui::ModalResult::Yes);
    grid.btnImportClick();
    EXPECT_TRUE(answers.messages().last().contains(QStringLiteral("Line 3"))) << answers.messages().last().toStdString();
    EXPECT_EQ(Stored(), before);
    // The table has to be open again after the refused import, since the window goes on working
    // with it.
    EXPECT_TRUE(table->isOpen());

    // The good file replaces the rows.
    table->first();
    // Makes the table differ from the file. Without this change the comparison after the import
    // would hold even if the import did nothing.
    table->edit();
    table->fieldByName(QStringLiteral("Descriptor")).setAsString(QStringLiteral("CHANGED"));
    table->post();
    // Opening for writing alone truncates the file, which removes the bad line added before.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(good);
    f.close();
    answers.answer(kwa::ui::ModalResult::Yes);
    grid.btnImportClick();
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(grid.lblCount->text(), QStringLiteral("2"));

    // Print previews the table's layout.
    kwa::report::PreviewHook preview;
    // The preview hook already exists when Print is clicked and records the report that would be
    // shown.
    grid.btnPrintClick();
    ASSERT_EQ(preview.previewed().size(), 1);
}

// A copy of the export file cut in the middle of its last row, or just
// before its last line end, is refused with its line and stores nothing.
TEST_F(PrgWindowsTest, ACutImportFileIsRefusedAlsoAtItsLastLineEnd)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000Coupon"));
    SetRows(prg, {Coupon(1, QStringLiteral("ONE")), Coupon(2, QStringLiteral("TWO"))});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    const QList<QVariantMap> exported = Stored();
    QTest::mouseClick(grid.btnExport, Qt::LeftButton);
    const QString file = grid.TableExport.TextFileName(prg.PrgTableName());
    const QByteArray good = readFile(file);
    ASSERT_TRUE(good.endsWith("\r\n"));
    // Finds where the last row starts. The search begins at size - 3, just before the closing line
    // end, so it meets the line end of the row above; adding 2 steps over it. For "ab\r\ncd\r\n",
    // size 8, it finds index 2 and gives 4, the "c".
    const qsizetype lastLine = good.lastIndexOf("\r\n", good.size() - 3) + 2;
    // Pins the layout the cut below relies on: four characters into this row is the middle of its
    // second value.
    ASSERT_TRUE(good.mid(lastLine).startsWith("2,102,")) << good.constData();

    table->first();
    table->edit();
    // After this the first row no longer matches the file, so an import that stored even one line
    // would show up as ONE coming back.
    table->fieldByName(QStringLiteral("Descriptor")).setAsString(QStringLiteral("CHANGED"));
    table->post();
    const QList<QVariantMap> before = Stored();
    // Overwrites the export file itself, because the import button reads from that same path, then
    // confirms and clicks.
    const auto importFrom = [&](const QByteArray &text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        answers.answer(kwa::ui::ModalResult::Yes);
        QTest::mouseClick(grid.btnImport, Qt::LeftButton);
    };
    // Leaves "2,10" as the last line. 10 would still convert as a number, so the cut is recognised
    // by the missing line end and not by a bad value.
    importFrom(good.left(lastLine + 4));
    EXPECT_TRUE(answers.messages().last().endsWith(
        QStringLiteral("Line 2 of %1: the line has no line end; the file is cut.").arg(file)))
        << answers.messages().last().toStdString();
    EXPECT_EQ(Stored(), before);

    // The table's own export always ends with a line end: a last line
    // without one is a cut file too, and the table stays as it was.
    importFrom(good.chopped(2));
    EXPECT_TRUE(answers.messages().last().endsWith(QStringLiteral("the line has no line end; the file is cut.")))
        << answers.messages().last().toStdString();
    EXPECT_EQ(Stored(), before);
}

// While an import has the table closed another user takes it exclusively,
// so it cannot be opened again: the record window and the grid tell why,
// stay open and keep every row; once the other user lets go, the next import
// opens the table again.
TEST_F(PrgWindowsTest, ImportThatCannotReopenTheTableKeepsTheWindow)
{
    // One program with a record window and one with a grid; both are handled through their common
    // type TFrmEcrPrgMnt, and the button is found by its object name.
    const struct
    {
        QString version;
        const char *program;
        QVariantMap row;
    } cases[] = {
        {V0302, "tEcrPrgKwa3000SystemOptions", {{QStringLiteral("Reg Num"), 2}}},
        {V0302, "tEcrPrgKwa3000Coupon", Coupon(1, QStringLiteral("ONE"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.program);
        tEcrPrg &prg = Program(c.version, QString::fromLatin1(c.program));
        SetRows(prg, {c.row});
        TFrmEcrPrgMnt &w = Open<TFrmEcrPrgMnt>(prg);
        auto *import = w.findChild<QPushButton *>(QStringLiteral("btnImport"));
        ASSERT_NE(import, nullptr);
        ASSERT_TRUE(import->isVisible());
        const QList<QVariantMap> before = Stored();

        // No export file: the import only reports it, with the table closed.
        std::unique_ptr<Table> other;
        // Runs while the import is showing its message, the moment at which it has the table
        // closed. Taking the table here is what makes the reopening that follows fail.
        answers.setResponder([&](const kwa::ui::Prompt &prompt) -> kwa::ui::Reply {
            // Once `other` is set it is not opened again, so the second import meets the same
            // missing file but no lock.
            if (prompt.text == QLatin1String("File not found") && !other) {
                other = std::make_unique<Table>(table->database(), table->tableName());
                // The argument asks for exclusive use.
                other->open(true);
            }
            // Prompts that offer Yes, such as the import's confirmation, are accepted; plain
            // messages get Ok.
            return prompt.buttons.testFlag(kwa::ui::DialogButton::Yes) ? kwa::ui::ModalResult::Yes
                                                                       : kwa::ui::ModalResult::Ok;
        });
        EXPECT_NO_THROW(import->click());
        ASSERT_TRUE(other && other->isOpen());
        EXPECT_TRUE(answers.messages().last().contains(QStringLiteral("exclusively")))
            << answers.messages().last().toStdString();
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(table->isOpen());
        // The lock is released before the rows are read back and before the next import tries to
        // open the table.
        other->close();
        EXPECT_EQ(Stored(), before);

        // The export file is still missing, so nothing is imported; the click merely has to bring
        // the table back to its normal open and editing state.
        EXPECT_NO_THROW(import->click());
        EXPECT_TRUE(table->isOpen());
        EXPECT_EQ(table->state(), Table::Edit);
        EXPECT_EQ(Stored(), before);
        // The responder refers to `other`, which ends with this pass of the loop, so it has to be
        // removed first.
        answers.setResponder({});
        window.reset();
        table->close();
    }
}

// An emptied X mode table shows a row the window made, with the default
// password 0. Imported from a file that masks the password, that row is no
// earlier value: the line is refused as for a table with no row, and no
// password 0 is stored for the register.
TEST_F(PrgWindowsTest, ImportIntoAnEmptiedTableKeepsNoDefaultSecret)
{
    tEcrPrg &prg = Program(V0302, QStringLiteral("tEcrPrgKwa3000XMode"));
    // A real password is stored before the export, so the file written next has a value to mask.
    EditRow(prg, 0, {{QStringLiteral("System Password"), 1234}});
    {
        TFrmEcrPrgMnt &w = Open<TFrmEcrPrgMnt>(prg);
        w.findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
        // The window and the table are closed before the rows are removed, so the second window
        // starts from the emptied table.
        window.reset();
        table->close();
    }
    SetRows(prg, {});
    TFrmEcrPrgMnt &w = Open<TFrmEcrPrgMnt>(prg);
    // With no stored row the window begins a new record, and its password field already reads 0.
    // That default must not be taken for an earlier value when the import meets the mask.
    ASSERT_EQ(table->state(), Table::Insert);
    EXPECT_EQ(table->fieldByName(QStringLiteral("System Password")).asInteger(), 0);
    w.findChild<QPushButton *>(QStringLiteral("btnImport"))->click();
    EXPECT_EQ(answers.messages().last(),
        QStringLiteral("Line 1: \"System Password\" is masked (\"****\") and no earlier value of it is stored; "
                       "the row was not imported."));
    // The record the window had begun must not be stored either, so the table is still empty.
    EXPECT_TRUE(Stored().isEmpty());
}

// A partial item import reads a file whose first line names the columns: a
// line that does not convert adds nothing and the grid says why; a good file
// adds its rows.
TEST_F(PrgWindowsTest, PartialItemImportAddsTheFileRowsOrNone)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(prg, {Item(1, 10, QStringLiteral("TEA"))});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    // Takes the place of the user in the dialog: chooses Append and the partial import, then
    // reports acceptance as if OK had been pressed.
    TdlgExport::SetTestHook([](TdlgExport &dialog) {
        dialog.rbAppend->setChecked(true);
        dialog.cbExportChanges->setChecked(true);
        return int(QDialog::Accepted);
    });
    // The rows as "memory number: code descriptor" (the import posts the
    // record the window was editing, which stamps its time of change).
    const auto items = [this] {
        QStringList rows;
        for (const QVariantMap &row : Stored())
            rows.append(QStringLiteral("%1: %2 %3")
                            .arg(row.value(QStringLiteral("Memory Number")).toInt())
                            .arg(row.value(QStringLiteral("PluCode")).toInt())
                            .arg(row.value(QStringLiteral("Descriptor")).toString()));
        return rows;
    };
    // Returns the path for answerFile. The file is closed when `f` goes out of scope, so its text
    // is complete before the import reads it. EXPECT is used because ASSERT cannot return from a
    // function that yields a value.
    const auto write = [this](const QString &name, const QByteArray &text) {
        const QString path = root.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    const QByteArray header = "\"Memory Number\",\"PluCode\",\"Descriptor\"\r\n";

    // The COFFEE line is good and comes before the bad one, so finding just TEA afterwards shows
    // that rows already read are not kept.
    answers.answerFile(write(QStringLiteral("bad.csv"), header + "2,20,\"COFFEE\"\r\n3,notanumber,\"CAKE\"\r\n"));
    grid.btnImportClick();
    EXPECT_TRUE(answers.messages().last().startsWith(QStringLiteral("There was an error importing the file.\n")))
        << answers.messages().last().toStdString();
    EXPECT_EQ(items(), QStringList {QStringLiteral("1: 10 TEA")});
    EXPECT_EQ(table->state(), Table::Edit);

    // A header that names a column twice, and a copy cut in its last row:
    // each refused with its line, nothing added.
    const struct
    {
        // `reason` holds a %1 for the path. In the second case the last line "3,3" stops at the
        // second of three columns, where both values would convert by themselves.
        QByteArray text;
        QString reason;
    } refused[] = {
        {"\"Memory Number\",\"PluCode\",\"Descriptor\",\"PluCode\"\r\n2,20,\"COFFEE\",30\r\n",
            QStringLiteral("Line 1 of %1: the column \"PluCode\" is named twice.")},
        {header + "2,20,\"COFFEE\"\r\n3,3", QStringLiteral("Line 3 of %1: the row ends before its last column; the file "
                                                       "may be cut.")},
    };
    for (const auto &r : refused) {
        const QString path = write(QStringLiteral("refused.csv"), r.text);
        answers.answerFile(path);
        grid.btnImportClick();
        EXPECT_EQ(answers.messages().last(),
            QStringLiteral("There was an error importing the file.\n") + r.reason.arg(path));
        EXPECT_EQ(items(), QStringList {QStringLiteral("1: 10 TEA")});
    }

    answers.answerFile(write(QStringLiteral("good.csv"), header + "2,20,\"COFFEE\"\r\n"));
    grid.btnImportClick();
    EXPECT_EQ(items(), (QStringList {QStringLiteral("1: 10 TEA"), QStringLiteral("2: 20 COFFEE")}));
    EXPECT_EQ(grid.lblCount->text(), QStringLiteral("2"));
}

// The item grid's import over an item table of 1,000,000 rows, as the shop
// runs it: the restore of the table's own export (Overwrite) and the partial
// import of a file with a header line (Overwrite) each replace the million
// rows with the file's, and nothing is said.
TEST_F(PrgWindowsTest, RestoreAndImportOverAMillionItems)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(prg, {Item(1, 10, QStringLiteral("TEA")), Item(2, 20, QStringLiteral("COFFEE"))});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    // The hook reads this by reference at each call, so setting it to true later switches the
    // dialog from restore to partial import without a new hook.
    bool partial = false;
    TdlgExport::SetTestHook([&partial](TdlgExport &dialog) {
        dialog.rbOverwrite->setChecked(true);
        dialog.cbExportChanges->setChecked(partial);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(grid.btnExport, Qt::LeftButton);
    ASSERT_TRUE(answers.messages().last().startsWith(QStringLiteral("Data exported to ")));

    // Adds memory numbers 3 to 1,000,000 to the two rows present, which makes 1,000,000 in all.
    // Their codes start at 1,000,003 and so stay clear of 10 and 20. One SQL statement does it
    // without posting each record through the table.
    const auto fill = [this] {
        table->database()->execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                           "INSERT INTO \"%1\" (\"Memory Number\", \"PluCode\", \"Descriptor\") "
                           "SELECT i, 1000000 + i, printf('ITEM %07d', i) FROM n")
                .arg(table->tableName()));
    };
    // Asks the database and not the grid, whose model may hold just part of the rows.
    const auto count = [this] {
        kwa::db::Query q(table->database(), QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table->tableName()));
        q.open();
        return q.field(0).asInt64();
    };
    // Taken after the export's own message. An unchanged count later means that neither import
    // said anything, and that no error was shown.
    const qsizetype said = answers.messages().size();

    fill();
    ASSERT_EQ(count(), 1000000);
    QTest::mouseClick(grid.btnImport, Qt::LeftButton);
    EXPECT_EQ(answers.messages().size(), said) << answers.messages().last().toStdString();
    EXPECT_EQ(count(), 2);

    // The restore left rows 1 and 2, so the same statement fills the table up to a million again.
    fill();
    partial = true;
    const QString file = root.file(QStringLiteral("items.csv"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\"Memory Number\",\"PluCode\",\"Descriptor\"\r\n5,50,\"CAKE\"\r\n6,60,\"BUN\"\r\n7,70,\"PIE\"\r\n");
    f.close();
    answers.answerFile(file);
    QTest::mouseClick(grid.btnImport, Qt::LeftButton);
    EXPECT_EQ(answers.messages().size(), said) << answers.messages().last().toStdString();
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(table->state(), Table::Edit);
}

TEST_F(PrgWindowsTest, ItemExportDialogAndCancel)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(prg, {Item(1, 10, QStringLiteral("TEA"))});
    TFrmEcrPrgMntGrd &grid = Open(prg);
    // A rejected dialog has to end the export at once: no further prompt and no file.
    TdlgExport::SetTestHook([](TdlgExport &) { return int(QDialog::Rejected); });
    const qsizetype asked = answers.prompts().size();
    grid.btnExportClick();
    EXPECT_EQ(answers.prompts().size(), asked);
    EXPECT_FALSE(QFile::exists(grid.TableExport.TextFileName(prg.PrgTableName())));

    // Import: checking the partial import moves Append/Update to Append.
    TdlgExport dialog;
    dialog.SetForImport();
    // No mode is chosen beforehand for an import.
    EXPECT_FALSE(dialog.rbOverwrite->isChecked() || dialog.rbAppend->isChecked() || dialog.rbAppendUpdate->isChecked());
    dialog.rbAppendUpdate->setChecked(true);
    // A click toggles the box and also emits clicked, as a user's click does; setChecked would
    // change the state without that signal.
    dialog.cbExportChanges->click();
    EXPECT_TRUE(dialog.rbAppend->isChecked());
    EXPECT_FALSE(dialog.rbAppendUpdate->isEnabled());
    dialog.cbExportChanges->click();
    EXPECT_TRUE(dialog.rbAppendUpdate->isEnabled());
}

TEST_F(PrgWindowsTest, RecordWindowStepsAndPosts)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000CondChains"));
    QList<QVariantMap> rows;
    // Chains 1 to 3 get 10, 20 and 30, so the value in the edit shows which record the window is
    // on.
    for (int chain = 1; chain <= 3; ++chain)
        rows.append({{QStringLiteral("Chain"), chain}, {QStringLiteral("Table 01"), chain * 10}});
    SetRows(prg, rows);
    TFrmEcrPrgMntGrd &grid = Open(prg);
    ASSERT_TRUE(grid.btnDetail->isVisible());
    grid.btnDetailClick();
    auto *detail = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(grid.DetailWindow());
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    // The detail window shows the same table as the grid but leaves its export button hidden.
    EXPECT_FALSE(detail->btnExport->isVisible());
    auto *edit = detail->findChild<kwa::dataui::DBEdit *>(QStringLiteral("DBEdit1"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("55"));
    // Next posts the pending edit before it moves: 55 is stored for chain 1 and the edit then
    // shows 20 from chain 2.
    detail->NextButtonClick();
    EXPECT_EQ(Stored()[0].value(QStringLiteral("Table 01")).toInt(), 55);
    EXPECT_EQ(edit->text(), QStringLiteral("20"));
    // Next on the last record stays there, so the chain is still 3.
    detail->LastClick();
    detail->NextButtonClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Chain")).asInteger(), 3);
    // Closing the record window only hides it.
    detail->close();
    EXPECT_FALSE(detail->isVisible());
    EXPECT_EQ(grid.DetailWindow(), detail);
}

// "Help" of a program window opens the help file itself; without it the
// user is told that no help is installed.
TEST_F(PrgWindowsTest, HelpOpensTheInstalledHelpFile)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000CondChains"));
    SetRows(prg, {{{QStringLiteral("Chain"), 1}, {QStringLiteral("Table 01"), 10}}});
    // Help is on the record windows (the grid window has no Help button).
    TFrmEcrPrgMntCtrlDtl &detail = OpenDetail<TFrmEcrPrgMntCtrlDtl>(prg);
    // Collects the paths handed to the opener, so no help viewer is started.
    QStringList opened;
    kwa::help::setOpener([&opened](const QUrl &url) {
        opened.append(url.toLocalFile());
        return true;
    });
    kwa::help::setHelpFile(QStringLiteral("Qd4help.hlp"));
    detail.btnHelp->click();
    // The file does not exist in the program folder yet, so the opener is not called and the
    // message appears instead.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(answers.messages().last(), QStringLiteral("No help is installed."));

    const QString file = QDir(kwa::paths::programFolder()).filePath(QStringLiteral("Qd4help.hlp"));
    ASSERT_TRUE(QDir().mkpath(kwa::paths::programFolder()));
    QFile help(file);
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    // An empty file is enough, as the opener here just notes its path.
    help.close();
    detail.btnHelp->click();
    // The opener is global and refers to the local list, so it is removed before the list goes
    // away.
    kwa::help::setOpener({});
    EXPECT_EQ(opened, QStringList {file});
}

TEST_F(PrgWindowsTest, ItemGridNumbersNewRows)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    auto &grid = Open<TfrmEcrPrgKwa3000PluGrd>(prg);
    // No rows were set, so the grid opens on a new record, numbered 1 in both columns.
    ASSERT_EQ(table->state(), Table::Insert);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 1);
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 1);
    // The default name is "PLU" and the number padded to five digits.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Descriptor")).asString(), QStringLiteral("PLU00001"));
    EXPECT_EQ(table->fieldByName(QStringLiteral("Kitchen")).displayText(), QStringLiteral("Yes"));
    EXPECT_EQ(grid.edtPLU->text().toInt(), 1);
    grid.PostIfEditing();
    grid.InsertClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 2);
    // A cancelled record does not use up its number: the next insert gets 2 again.
    table->cancel();
    grid.InsertClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("PluCode")).asInteger(), 2);
    grid.PostIfEditing();
    EXPECT_EQ(Stored().size(), 2);
    EXPECT_TRUE(Stored()[1].value(QStringLiteral("DtModified")).isValid());
    grid.btnVerifyClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("PLU Table Verified"));

    // Without the register defaults a new row holds only its numbers.
    OpenSettingsFile(QStringLiteral("KwaExport"))->writeBool(QStringLiteral("Default"), false);
    grid.InsertClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 3);
    EXPECT_TRUE(table->fieldByName(QStringLiteral("Descriptor")).isNull());
    grid.PostIfEditing();
    grid.btnVerifyClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("Field ShftTyp is blank"));
    // Verify leaves the cursor on the record it complains about, here the one added without
    // defaults.
    EXPECT_EQ(table->fieldByName(QStringLiteral("Memory Number")).asInteger(), 3);
}

TEST_F(PrgWindowsTest, RenumberingIsAllOrNothing)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    // The codes are out of order and memory number 3 is unused, so a correct renumbering changes
    // the numbers of all three items.
    SetRows(prg, {Item(1, 40, QStringLiteral("A")), Item(2, 7, QStringLiteral("B")), Item(5, 12, QStringLiteral("C"))});
    auto &grid = Open<TfrmEcrPrgKwa3000PluGrd>(prg);
    const QList<QVariantMap> before = Stored();

    // An engine error in the middle: nothing changes.
    int posts = 0;
    // Throws at the fourth post, when three have already gone through. Unchanged rows afterwards
    // therefore mean those posts were undone, not that none was made.
    table->events().beforePost = [&posts](Table &) {
        if (++posts == 4)
            throw kwa::db::EDBEngineError(kwa::db::ErrGeneral, QStringLiteral("disk full"));
    };
    answers.answer(kwa::ui::ModalResult::Yes);
    grid.btnRenmbPluClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("disk full"));
    EXPECT_EQ(Stored(), before);
    // The flag is set even though the renumbering failed.
    EXPECT_TRUE(kwa::prg::MustSendReplace());

    // Removes the failure, so the second attempt can run to its end.
    table->events().beforePost = {};
    answers.answer(kwa::ui::ModalResult::Yes);
    grid.btnRenmbPluClick();
    EXPECT_EQ(answers.messages().last(), QStringLiteral("PLU Renumber Is Completed"));
    QMap<int, int> memoryByCode;
    for (const QVariantMap &row : Stored())
        memoryByCode.insert(row.value(QStringLiteral("PluCode")).toInt(), row.value(QStringLiteral("Memory Number")).toInt());
    // Memory numbers follow the order of the codes without gaps: 7, 12 and 40 become 1, 2 and 3.
    // The next free number is then 4.
    EXPECT_EQ(memoryByCode, (QMap<int, int> {{7, 1}, {12, 2}, {40, 3}}));
    EXPECT_EQ(TfrmEcrPrgKwa3000PluGrd::NextMemoryNumber, 4);

    // No: nothing happens.
    answers.answer(kwa::ui::ModalResult::No);
    // The earlier runs left the flag set, so it is cleared here; otherwise the check after No
    // would prove nothing.
    kwa::prg::SetMustSendReplace(false);
    grid.btnRenmbPluClick();
    EXPECT_FALSE(kwa::prg::MustSendReplace());
}

TEST_F(PrgWindowsTest, ListingExport)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    // Brings three cases into one row: a comma and quotes in the name, and a Negative flag that
    // turns the price 2.0 into -2.
    QVariantMap negative = Item(1, 25, QStringLiteral("CAKE, \"BIG\""), 2.0);
    negative.insert(QStringLiteral("Negative"), true);
    QVariantMap plain = Item(2, 7, QStringLiteral("TEA"), 1.5);
    plain.insert(QStringLiteral("SubGrp"), 4);
    SetRows(prg, {negative, plain});
    auto &grid = Open<TfrmEcrPrgKwa3000PluGrd>(prg);
    struct Case
    {
        int listing;
        bool headers;
        const char *text;
    };
    // The listing index picks the columns: 0 has a leading number, 1 leaves it out, 2 adds the sub
    // group, which is 0 for the item without one. Quotes within a name are doubled, and code 25
    // stays ahead of 7 because the rows are not sorted by code.
    const Case cases[] = {
        {0, true, "\"AutoNum\",\"PLU Num\",\"PLU Name\",\"Price 1\"\r\n1,25,\"CAKE, \"\"BIG\"\"\",-2\r\n2,7,\"TEA\",1.5\r\n"},
        {1, false, "25,\"CAKE, \"\"BIG\"\"\",-2\r\n7,\"TEA\",1.5\r\n"},
        {2, true, "\"PLU Num\",\"PLU Name\",\"Price 1\",\"Sub Group Num\"\r\n25,\"CAKE, \"\"BIG\"\"\",-2,0\r\n7,\"TEA\",1.5,4\r\n"},
    };
    for (const Case &c : cases) {
        // The export reads its layout from these settings, so they are written before the click,
        // and the target path is queued likewise.
        auto settings = OpenSettingsFile(QStringLiteral("KwaExport"));
        settings->writeInteger(QStringLiteral("ListingIndex"), c.listing);
        settings->writeBool(QStringLiteral("Headers"), c.headers);
        const QString path = root.file(QStringLiteral("listing%1.txt").arg(c.listing));
        answers.answerFile(path);
        grid.btnInvtExpClick();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.listing;
        EXPECT_EQ(f.readAll(), QByteArray(c.text)) << c.listing;
    }
    EXPECT_EQ(TfrmEcrPrgKwa3000PluGrd::PlainNumber(1.50), QStringLiteral("1.5"));
    // Negative zero is written without its sign.
    EXPECT_EQ(TfrmEcrPrgKwa3000PluGrd::PlainNumber(-0.0), QStringLiteral("0"));
}

TEST_F(PrgWindowsTest, MaintainOpensTheItemGridModally)
{
    tEcrPrg &prg = Program(V0403, QStringLiteral("tEcrPrgKwa3000PLU"));
    SetRows(prg, {Item(1, 10, QStringLiteral("TEA"))});
    QString caption;
    // -1 can be told from an empty grid, which would give 0, so a window that was never seen fails
    // the check.
    int rows = -1;
    // Maintain does not return until its window is closed, so the test looks for that window from
    // a timer, which fires inside the modal event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *grid = dynamic_cast<TfrmEcrPrgKwa3000PluGrd *>(w);
            if (grid && grid->isVisible()) {
                caption = grid->windowTitle();
                rows = grid->DBGrid1->model()->rowCount();
                // Closes the window, which lets Maintain return and the checks below run. The
                // values are read before this.
                grid->btnCancelClick();
                poll.stop();
            }
        }
    });
    poll.start(10);
    prg.Maintain();
    EXPECT_EQ(caption, QStringLiteral("PLU"));
    EXPECT_EQ(rows, 1);
    EXPECT_FALSE(answers.messages().contains(QStringLiteral("Not Implemented")));
    // Maintain opened the table itself and has to leave it closed.
    EXPECT_FALSE(prg.PrgTable()->isOpen());
}

} // namespace
