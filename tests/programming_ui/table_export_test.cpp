#include "platform/dataui/data_controls.h"
#include "programming/field_rules.h"
#include "programming/kwa3000_keyboard.h"
#include "programming/prg_table_layout.h"
#include "programming_ui/frm_ecr_prg_mnt_ctrl.h"
#include "programming_ui/program_windows.h"
#include "registers/ecr_kwa3000.h"
#include "registers/ecr_prg_kwa3000.h"
#include "tests/programming_ui/program_window_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QTableWidget>

#include <algorithm>
#include <optional>
#include <vector>

// Every program table of every firmware, holding what the register and the
// windows leave in it, goes through its windows untouched (the record window
// its grid's Detail opens stepped through its first rows by Next, then OK), out by
// its window's Export and back by its Import, and is stored and sent as it
// was. The fills: the texts the register's codec makes of bytes a register
// sends, its control bytes among them, with the keyboard tables' titles
// cleared, full and null as the designer leaves them; empty dates and times;
// null dates and times; every number, date, time and switch of the record at
// the low and at the high end of what the register keeps. Each fill but the
// null one has been through the register's blocks first (sent, then received
// back), so the rows are those a receive stores and the blocks sent at the
// end are the blocks received. (The table backup test covers the export
// round over new tables without the windows' checks.)

namespace {

using kwa::prg::Codec;

// The bytes a register may send in a text field that the codec gives back
// as they came: all but the digits' bytes 0 to 9 and "0" to "9" (TextDigits
// fields send digits as 0 to 9, others as "0" to "9") and "<", ">" (sent as
// the register's 0E and 0F); 0xFF ends a TextFF field.
std::vector<uint8_t> RegisterTextBytes(bool endedByFF)
{
    std::vector<uint8_t> bytes;
    for (int b = 0x0A; b <= 0xFF; ++b)
        if (!(b >= '0' && b <= '9') && b != '<' && b != '>' && !(endedByFF && b == 0xFF))
            bytes.push_back(uint8_t(b));
    return bytes;
}

// The fields that differ between two readings of a table, by row: "row 2
// "AllAny": 99 -> 2".
QStringList Changes(const QList<QVariantMap> &before, const QList<QVariantMap> &after)
{
    QStringList changes;
    if (before.size() != after.size())
        changes << QStringLiteral("%1 rows -> %2").arg(before.size()).arg(after.size());
    for (qsizetype r = 0; r < std::min(before.size(), after.size()); ++r)
        for (auto it = before[r].constBegin(); it != before[r].constEnd(); ++it) {
            // The item windows stamp every post of an item (what the export
            // of changes compares): the record's time of posting, no value.
            if (it.key() == QLatin1String("DtModified"))
                continue;
            const QVariant now = after[r].value(it.key());
            if (now != it.value() || now.isNull() != it.value().isNull())
                changes << QStringLiteral("row %1 \"%2\": %3 -> %4")
                               .arg(r + 1)
                               .arg(it.key(),
                                   it.value().isNull() ? QStringLiteral("null") : it.value().toString(),
                                   now.isNull() ? QStringLiteral("null") : now.toString());
        }
    return changes;
}

// Where two sends differ: the first differing byte of each block.
QStringList Changes(
    const std::optional<QList<QByteArray>> &before, const std::optional<QList<QByteArray>> &after)
{
    if (!before || !after)
        return before.has_value() == after.has_value() ? QStringList()
                                                       : QStringList {QStringLiteral("sent or not")};
    QStringList changes;
    if (before->size() != after->size())
        changes << QStringLiteral("%1 blocks -> %2").arg(before->size()).arg(after->size());
    for (qsizetype b = 0; b < std::min(before->size(), after->size()); ++b) {
        const QByteArray &x = (*before)[b];
        const QByteArray &y = (*after)[b];
        if (x == y)
            continue;
        qsizetype at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at])
            ++at;
        changes << QStringLiteral("block %1 byte %2: %3 -> %4")
                       .arg(b + 1)
                       .arg(at)
                       .arg(QString::fromLatin1(x.mid(at, 4).toHex(' ')),
                           QString::fromLatin1(y.mid(at, 4).toHex(' ')));
    }
    return changes;
}

class TableExportTest : public ProgramWindowTest
{
protected:
    // Gives every row's text fields of the register's record the text the
    // codec makes of register bytes (each row from another start in the
    // bytes), and the keyboard's titles cleared, full and null in turn.
    // A register number the window and the register take: a new table's
    // all-zero row holds none.
    static void GiveARegisterNumber(tEcrPrg &prg)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        for (bool more = table->first(); more; more = table->next()) {
            kwa::db::Field reg = table->findField(QStringLiteral("Reg Num"));
            if (!reg.isValid() || reg.asFloat() != 0)
                break;
            table->edit();
            reg.setAsFloat(1);
            table->post();
        }
        table->close();
    }

    static void FillAsTheRegisterAndTheWindowsLeaveIt(tEcrPrg &prg)
    {
        const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(&prg);
        auto *codec = dynamic_cast<tEcrPrgKwa3000 *>(&prg);
        const bool keyboard = dynamic_cast<kwa::prg::tEcrPrgKwa3000Kbrd *>(&prg) != nullptr;
        if (!layout || !codec)
            return;
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        int row = 0;
        for (bool more = table->first(); more; more = table->next(), ++row) {
            table->edit();
            for (const kwa::prg::RecordField &f : layout->record) {
                if (f.codec != Codec::Text && f.codec != Codec::TextFF && f.codec != Codec::TextDigits)
                    continue;
                const bool ff = f.codec == Codec::TextFF;
                const std::vector<uint8_t> pool = RegisterTextBytes(ff);
                TRecBuffer buffer {};
                const int length = ff ? f.width - 1 : f.width;
                for (int i = 0; i < length; ++i)
                    buffer[size_t(i)] = pool[size_t(row * 7 + i) % pool.size()];
                if (ff)
                    buffer[size_t(length)] = 0xFF;
                const QString text = ff ? codec->DecodeTextFF(buffer, 0, f.width) : codec->DecodeText(buffer, 0, f.width);
                table->fieldByName(QLatin1String(f.field)).setAsString(text);
                // The text goes back to the register as the bytes it came in
                // (it holds no digits, which a TextDigits field sends apart).
                TRecBuffer back {};
                if (ff)
                    codec->EncodeTextFF(back, 0, f.width, text);
                else
                    codec->EncodeText(back, 0, f.width, text);
                EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + f.width, back.begin())) << f.field;
            }
            if (keyboard) {
                kwa::db::Field title = table->fieldByName(QStringLiteral("Title"));
                if (row % 3 == 0)
                    title.setAsString(kwa::prg::tEcrPrgKwa3000Kbrd::EmptyTitle);
                else if (row % 3 == 1)
                    title.setAsString(QStringLiteral("\"Full\", <title> \u20AC\u00FF\u0081 ")
                                          .leftJustified(50, QLatin1Char('w')));
                else
                    title.clear();
            }
            table->post();
        }
        table->close();
    }

    // The blocks the table sends; none when it sends nothing or cannot.
    std::optional<QList<QByteArray>> Sent(tEcrPrg &prg)
    {
        if (!(prg.PrgCapSet() & EcrPrgSend))
            return std::nullopt;
        try {
            return Send(prg);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // What a table holds besides the register's texts.
    enum class Fill
    {
        RegisterTexts,
        EmptyDatesAndTimes,
        NullDatesAndTimes,
        LowEnds,
        HighEnds,
    };

    static const char *NameOf(Fill fill)
    {
        switch (fill) {
        case Fill::RegisterTexts:
            return "register texts";
        case Fill::EmptyDatesAndTimes:
            return "empty dates and times";
        case Fill::NullDatesAndTimes:
            return "null dates and times";
        case Fill::LowEnds:
            return "low ends";
        case Fill::HighEnds:
            return "high ends";
        }
        return "";
    }

    // A table that starts empty gets three rows numbered 1 to 3 in its
    // primary and unique keys, for the fills to fill.
    static void GiveRows(tEcrPrg &prg)
    {
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        GiveThreeRows(*table);
        table->close();
    }

    // Sets every date and time of the rows to empty or null, or every number,
    // date, time and switch of the register's record (the record's number and
    // the primary key aside) to the low or the high end of its rule.
    static void FillEnds(tEcrPrg &prg, Fill fill)
    {
        const kwa::prg::TableLayout *layout = kwa::prg::LayoutOf(&prg);
        kwa::db::Table *table = nullptr;
        prg.OpenTable(table);
        const QString name = table->tableName().mid(table->tableName().lastIndexOf(QLatin1Char('.')) + 1);
        // The rules as the table's windows and its send take them (an
        // item's discount category within the register's categories).
        const kwa::prg::RuleSource source
            = layout ? kwa::prg::ProgramRuleSource(prg) : kwa::prg::RuleSource {name, nullptr};
        QStringList key = KeyFields(*table);
        if (layout && layout->numberField)
            key << QLatin1String(layout->numberField);
        QStringList recordFields;
        if (layout)
            for (const kwa::prg::RecordField &f : layout->record)
                recordFields << QLatin1String(f.field);
        const bool high = fill == Fill::HighEnds;
        for (bool more = table->first(); more; more = table->next()) {
            table->edit();
            for (int i = 0; i < table->fieldCount(); ++i) {
                kwa::db::Field f = table->field(i);
                using kwa::db::FieldKind;
                const FieldKind kind = f.kind();
                if (kind == FieldKind::Date || kind == FieldKind::Time || kind == FieldKind::Timestamp) {
                    if (fill == Fill::NullDatesAndTimes)
                        f.clear();
                    else if (fill == Fill::EmptyDatesAndTimes)
                        f.setValue(kind == FieldKind::Date ? QVariant(QDate(1899, 12, 30))
                                : kind == FieldKind::Time
                                ? QVariant(QTime(0, 0))
                                : QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0))));
                    else if (kind == FieldKind::Date && kwa::prg::IsRegisterDateField(source, f.name()))
                        f.setAsDate(high ? kwa::prg::LastRegisterDate() : kwa::prg::FirstRegisterDate());
                    else if (kind == FieldKind::Time)
                        f.setAsTime(high ? QTime(23, 59) : QTime(0, 0));
                    continue;
                }
                if ((fill != Fill::LowEnds && fill != Fill::HighEnds) || key.contains(f.name())
                    || !recordFields.contains(f.name()))
                    continue;
                if (kind == FieldKind::Logical) {
                    f.setAsBool(high);
                    continue;
                }
                const kwa::prg::NumberRule rule = kwa::prg::FieldNumberRule(source, f.name(), &f);
                // A register field wider than its stored one keeps the
                // stored field's value.
                if (rule.isValid()) {
                    try {
                        f.setAsFloat(high ? rule.high : rule.low);
                    } catch (const Exception &) { }
                }
            }
            table->post();
        }
        table->close();
    }

    // The register's blocks of the table received back: the rows are those a
    // receive stores. A table the register sends nothing of stays as filled;
    // so does one whose blocks are no plain records (the receive refuses
    // them as framed here): false then.
    bool ThroughTheRegister(tEcrPrg &prg, const QList<QByteArray> &blocks)
    {
        if (!(prg.PrgCapSet() & EcrPrgReceive))
            return false;
        QList<QByteArray> frames;
        for (const QByteArray &block : blocks)
            frames.append(Frame(block.mid(2), uint8_t(block[1])));
        try {
            Receive(prg, frames);
        } catch (const Exception &) {
            return false;
        }
        return true;
    }

    // The program's maintenance window as Maintain opens it, and the record
    // window its grid's Detail opens (or the maintenance window itself): the
    // record window is stepped through its first rows by Next and closed by OK,
    // nothing typed; then the maintenance window's OK. The messages said.
    QStringList UntouchedOkAndNext(tEcrPrg &prg)
    {
        const qsizetype said = answers.messages().size();
        int rows = 0;
        prg.OpenTable(table);
        for (bool more = table->first(); more; more = table->next())
            ++rows;
        table->first();
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            return {QStringLiteral("no window")};
        window->show();
        TFrmEcrPrgMnt *record = window.get();
        if (auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(window.get())) {
            grid->btnDetailClick();
            if (grid->DetailWindow())
                record = grid->DetailWindow();
        }
        // Next from the first row to the third (each row is filled alike).
        if (auto *stepped = dynamic_cast<TFrmEcrPrgMntCtrlDtl *>(record))
            for (int i = 1; i < std::min(rows, 3); ++i)
                stepped->NextButtonClick();
        record->btnOKClick(nullptr);
        if (record != window.get())
            window->btnOKClick(nullptr);
        QStringList told = answers.messages().mid(said);
        // A firmware without time and attendance says so whenever the
        // employee window shows a record.
        if (!tEcr::FindPrgByClassName(prg.Owner(), QStringLiteral("tEcrPrgKwa3000JobCodes"))
            && !tEcr::FindPrgByClassName(prg.Owner(), QStringLiteral("tEcrPrgKwa3000JobCodes304")))
            told.removeAll(QStringLiteral("Could not open Job Codes table and/or Pay Rates table"));
        window.reset();
        table->close();
        table = nullptr;
        return told;
    }

    // What a window's controls show, by control: texts, boxes, lists,
    // pickers and cells (labels aside).
    static QStringList Shown(const QWidget &w)
    {
        QStringList shown;
        for (const QWidget *c : w.findChildren<QWidget *>()) {
            if (c->window() != &w || c->objectName().isEmpty() || !c->isVisibleTo(&w))
                continue;
            QString value;
            if (const auto *box = qobject_cast<const QAbstractButton *>(c)) {
                if (!box->isCheckable())
                    continue;
                value = box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
            } else if (const auto *list = qobject_cast<const QComboBox *>(c)) {
                value = list->currentText();
            } else if (const auto *picker = qobject_cast<const QDateTimeEdit *>(c)) {
                value = picker->text();
            } else if (const auto *edit = qobject_cast<const QLineEdit *>(c)) {
                if (qobject_cast<const QComboBox *>(c->parentWidget())
                    || qobject_cast<const QAbstractSpinBox *>(c->parentWidget()))
                    continue;
                value = edit->text();
            } else if (const auto *cells = qobject_cast<const QTableWidget *>(c)) {
                QStringList texts;
                for (int r = 0; r < cells->rowCount(); ++r)
                    for (int k = 0; k < cells->columnCount(); ++k)
                        texts << (cells->item(r, k) ? cells->item(r, k)->text() : QString());
                value = texts.join(QLatin1Char('|'));
            } else {
                continue;
            }
            shown << c->objectName() + QStringLiteral(": ") + value;
        }
        return shown;
    }

    // The program's record window as Maintain opens it (a grid window's
    // Detail), on the table's first row or a new record of an empty table;
    // null for a grid without one.
    TFrmEcrPrgMnt *OpenRecordWindow(tEcrPrg &prg)
    {
        prg.OpenTable(table);
        table->first();
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            return nullptr;
        window->show();
        auto *grid = dynamic_cast<TFrmEcrPrgMntGrd *>(window.get());
        if (!grid)
            return window.get();
        grid->btnDetailClick();
        return grid->DetailWindow();
    }

    void CloseWindow()
    {
        window.reset();
        if (table)
            table->close();
        table = nullptr;
    }

    // The window's Export and then its Import; the messages said.
    QStringList ExportAndImport(tEcrPrg &prg)
    {
        prg.OpenTable(table);
        window = CreatePrgWindow(prg.MaintFormClass().Name(), nullptr, &prg, table, nullptr);
        if (!window)
            return {QStringLiteral("no window")};
        const qsizetype said = answers.messages().size();
        window->ExportTable();
        window->ImportTable(QStringLiteral("Import failed"));
        const QStringList told = answers.messages().mid(said);
        window.reset();
        table->close();
        table = nullptr;
        return told;
    }
};

TEST_F(TableExportTest, EveryTableKeepsWhatTheRegisterSentThroughItsUntouchedWindowsExportAndImport)
{
    int tables = 0;
    int keyboards = 0;
    int throughTheRegister = 0;
    int untouched = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = PrepareFirmware(*firmware);
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            if (!(prg->PrgCapSet() & EcrPrgMaint) || !PrgWindowRegistered(prg->MaintFormClass().Name()))
                continue;
            GiveARegisterNumber(*prg);
            const bool sendsClean = Sent(*prg).has_value();
            GiveRows(*prg);
            for (Fill fill : {Fill::RegisterTexts, Fill::EmptyDatesAndTimes, Fill::NullDatesAndTimes,
                     Fill::LowEnds, Fill::HighEnds}) {
                SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName() + QLatin1Char(' ')
                    + QLatin1String(NameOf(fill)))
                                 .toStdString());
                if (fill == Fill::RegisterTexts)
                    FillAsTheRegisterAndTheWindowsLeaveIt(*prg);
                else
                    FillEnds(*prg, fill);
                qsizetype said = answers.messages().size();
                std::optional<QList<QByteArray>> sentBefore = Sent(*prg);
                if (fill == Fill::RegisterTexts) {
                    EXPECT_EQ(sentBefore.has_value(), sendsClean);
                }
                EXPECT_EQ(answers.messages().mid(said), QStringList());
                if (sentBefore && fill != Fill::NullDatesAndTimes) {
                    throughTheRegister += ThroughTheRegister(*prg, *sentBefore) ? 1 : 0;
                    // The keyboard's titles are the table's alone.
                    if (fill == Fill::RegisterTexts)
                        FillAsTheRegisterAndTheWindowsLeaveIt(*prg);
                    EXPECT_EQ(Changes(sentBefore, Sent(*prg)), QStringList()) << "received and sent again";
                }
                const QList<QVariantMap> before = Rows(*prg);

                // An empty table has no record to leave untouched (its window
                // makes a new one).
                if (!before.isEmpty()) {
                    EXPECT_EQ(UntouchedOkAndNext(*prg), QStringList());
                    ++untouched;
                }
                EXPECT_EQ(Changes(before, Rows(*prg)), QStringList()) << "stored by untouched OK and Next";
                EXPECT_EQ(Changes(sentBefore, Sent(*prg)), QStringList())
                    << "sent after untouched OK and Next";

                const QStringList told = ExportAndImport(*prg);
                EXPECT_EQ(told.size(), 1) << told.join(QLatin1Char('|')).toStdString();
                EXPECT_TRUE(told.value(0).startsWith(QStringLiteral("Data exported to ")))
                    << told.value(0).toStdString();
                EXPECT_EQ(Changes(before, Rows(*prg)), QStringList()) << "stored by export and import";
                EXPECT_EQ(Changes(sentBefore, Sent(*prg)), QStringList()) << "sent after export and import";
            }
            ++tables;
            keyboards += dynamic_cast<kwa::prg::tEcrPrgKwa3000Kbrd *>(prg) != nullptr;
        }
    }
    EXPECT_GT(tables, 100);
    EXPECT_GT(keyboards, 0);
    EXPECT_GT(throughTheRegister, 100);
    EXPECT_GT(untouched, 500);
}

// Every record window of every firmware on an empty table: the new record
// it shows, OK with nothing touched, is stored as shown (the stored record
// shows in the window as the new one did) and sent so (the record the
// register gets back shows the same, its texts filled out with the
// register's blanks; a numbered record at the number it showed).
TEST_F(TableExportTest, EveryRecordWindowStoresAndSendsANewRecordAsItShowedIt)
{
    // What the register gives back of a shown record: texts without the
    // blanks that fill them out.
    const auto asReceived = [](QStringList shown) {
        for (QString &line : shown)
            while (line.endsWith(QLatin1Char(' ')))
                line.chop(1);
        return shown;
    };
    int walked = 0;
    for (const TClassRef *firmware : Kwa3000FirmwareClasses()) {
        tEcr &ecr = PrepareFirmware(*firmware);
        for (int i = 1; i <= ecr.Prgs()->Count(); ++i) {
            auto *prg = static_cast<tEcrPrg *>(ecr.Prgs()->GetItem(i));
            if (!(prg->PrgCapSet() & EcrPrgMaint) || !PrgWindowRegistered(prg->MaintFormClass().Name()))
                continue;
            SCOPED_TRACE((firmware->Name() + QLatin1Char(' ') + prg->ClassName()).toStdString());
            SetRows(*prg, {});
            const qsizetype said = answers.messages().size();
            // A window that makes no new record on an empty table (the
            // keyboard designer, a settings window that edits from the
            // user's first change) or shows no value of it (the list of the
            // function keys) has none to show.
            TFrmEcrPrgMnt *record = OpenRecordWindow(*prg);
            if (!record || table->state() != kwa::db::Table::Insert || Shown(*record).isEmpty()) {
                CloseWindow();
                continue;
            }
            SCOPED_TRACE(record->metaObject()->className());
            // A register number is the user's to give: a new shop's 0 is
            // taken by no window.
            for (auto *edit : record->findChildren<kwa::dataui::DBEdit *>())
                if (edit->dataField() == QLatin1String("Reg Num"))
                    TypeInto(edit, QStringLiteral("1"));
            const QStringList shownNew = Shown(*record);
            record->btnOKClick(nullptr);
            if (record != window.get())
                window->btnOKClick(nullptr);
            CloseWindow();
            QStringList told = answers.messages().mid(said);
            told.removeAll(QStringLiteral("Could not open Job Codes table and/or Pay Rates table"));
            EXPECT_EQ(told, QStringList());
            EXPECT_EQ(Rows(*prg).size(), 1);

            record = OpenRecordWindow(*prg);
            ASSERT_NE(record, nullptr);
            const QStringList shownStored = Shown(*record);
            EXPECT_EQ(shownStored, shownNew) << "stored";
            record->btnCancelClick();
            CloseWindow();

            const std::optional<QList<QByteArray>> sent = Sent(*prg);
            if (!sent || !ThroughTheRegister(*prg, *sent))
                continue;
            record = OpenRecordWindow(*prg);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(asReceived(Shown(*record)), asReceived(shownNew)) << "sent";
            record->btnCancelClick();
            CloseWindow();
            ++walked;
        }
    }
    EXPECT_GT(walked, 100);
}

// Tables whose records the register numbers by their place: the grid's new
// record, shown in its record window and stored by OK, takes the number it
// goes out at, so the register gets it at the place the window showed and
// gives it back under that number; the stored rows keep their places (their
// bytes in the block are those sent before).
TEST_F(TableExportTest, ANewNumberedRecordIsStoredAndSentAtTheNumberItShows)
{
    struct Case
    {
        const char *program;
        const char *field; // a value of each row, 1 to 3 for the stored rows
        QVariant stored[3];
        const char *control; // where the new record's value is typed (none: its default)
        QVariant typed;
    };
    const Case cases[] = {
        {"tEcrPrgKwa3000ProductMix", "Descriptor", {"BEEF", "FISH", "VEG"}, "edtDescriptor", "NEW"},
        {"tEcrPrgKwa3000TaxTable", "Tax Percent", {1.5, 2.5, 3.5}, nullptr, 0.0},
        {"tEcrPrgKwa3000Employee", "Name", {"ANNA", "BEN", "CLARA"}, "DBEdit1", "NEW"},
    };
    const auto value = [](const QVariant &v) {
        return v.typeId() == QMetaType::QString ? QVariant(v.toString().trimmed()) : QVariant(v.toDouble());
    };
    const auto byNumber = [&](const QList<QVariantMap> &rows, const char *field) {
        QMap<int, QVariant> numbered;
        for (const QVariantMap &row : rows)
            numbered.insert(row.value(QStringLiteral("Number")).toInt(), value(row.value(QLatin1String(field))));
        return numbered;
    };
    for (const Case &c : cases) {
        for (const int storedRows : {0, 3}) {
            SCOPED_TRACE(std::string(c.program) + " with " + std::to_string(storedRows) + " rows");
            tEcrPrg &prg = Program(QStringLiteral("tEcrKwa3000V0403"), QLatin1String(c.program));
            QList<QVariantMap> rows;
            for (int n = 1; n <= storedRows; ++n)
                rows.append({{QStringLiteral("Number"), n}, {QLatin1String(c.field), c.stored[n - 1]}});
            SetRows(prg, rows);
            const QList<QByteArray> sentBefore = storedRows ? Send(prg) : QList<QByteArray>();
            const qsizetype said = answers.messages().size();

            // The grid makes the new record of an empty table as it opens.
            auto &grid = Open(prg);
            if (table->state() != kwa::db::Table::Insert)
                grid.InsertClick();
            grid.btnDetailClick();
            TFrmEcrPrgMnt *record = grid.DetailWindow();
            ASSERT_NE(record, nullptr);
            ASSERT_EQ(table->state(), kwa::db::Table::Insert);
            kwa::dataui::DBEdit *number = nullptr;
            for (auto *edit : record->findChildren<kwa::dataui::DBEdit *>())
                if (edit->dataField() == QLatin1String("Number"))
                    number = edit;
            ASSERT_NE(number, nullptr);
            const int shown = number->text().toInt();
            if (c.control)
                TypeInto(record->findChild<QLineEdit *>(QLatin1String(c.control)), c.typed.toString());
            record->btnOKClick(nullptr);
            grid.btnOKClick(nullptr);
            CloseWindow();
            EXPECT_EQ(answers.messages().mid(said), QStringList());

            QMap<int, QVariant> expected;
            for (int n = 1; n <= storedRows; ++n)
                expected.insert(n, value(c.stored[n - 1]));
            expected.insert(shown, value(c.typed));
            EXPECT_EQ(shown, storedRows + 1);
            EXPECT_EQ(byNumber(Rows(prg), c.field), expected) << "stored";

            const QList<QByteArray> sent = Send(prg);
            ASSERT_FALSE(sent.isEmpty());
            const int size = kwa::prg::LayoutOf(&prg)->recSize;
            EXPECT_EQ(uint8_t(sent[0][1]), storedRows + 1) << "records in the block";
            if (storedRows) {
                EXPECT_EQ(sent[0].mid(2, storedRows * size), sentBefore.value(0).mid(2, storedRows * size))
                    << "the stored rows' bytes";
            }
            ASSERT_TRUE(ThroughTheRegister(prg, sent));
            EXPECT_EQ(byNumber(Rows(prg), c.field), expected) << "received back";
        }
    }
}

// A new numbered record posts only under a number that is free and names a
// place of the register (it goes out there); a table holding all the
// register takes adds none; a copy keeps the new record's number. Nothing
// stored changes on a refusal.
TEST_F(TableExportTest, ANewNumberedRecordTakesOnlyANumberItGoesOutAt)
{
    tEcrPrg &mix = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000ProductMix"));
    const QList<QVariantMap> three = {{{QStringLiteral("Number"), 1}, {QStringLiteral("Descriptor"), "BEEF"}},
        {{QStringLiteral("Number"), 2}, {QStringLiteral("Descriptor"), "FISH"}},
        {{QStringLiteral("Number"), 3}, {QStringLiteral("Descriptor"), "VEG"}}};
    // A number typed past the first free one, while the register's memory
    // allocation is not known here: stored, and told once a window.
    const QString unknown = QStringLiteral(
        "Table \"Product Mix\": the register's memory allocation of \"Prod Mix Group\" is not known here, so "
        "numbers up to 99 are taken; a send refuses those beyond the places the register's memory allocation "
        "gives. Receive \"Memory Allocation\" to hold the numbers to them.");
    const struct
    {
        const char *typed;
        const char *told; // empty: stored
        bool noted = false;
    } typings[] = {
        // A free place after a gap: places 4 to 6 go out blank.
        {"7", "", true},
        {"0", "Number 0 is no place of the register: it numbers its records 1 to 99; the next free number is 4."},
        {"-5", "Number -5 is no place of the register: it numbers its records 1 to 99; the next free number is "
               "4."},
        {"100", "The number must be between -99 and 99."},
        {"2", "Number 2 is taken by a stored record; the next free number is 4."},
        {"4", ""},
    };
    for (const auto &t : typings) {
        SCOPED_TRACE(t.typed);
        SetRows(mix, three);
        auto &grid = Open(mix);
        grid.InsertClick();
        grid.btnDetailClick();
        TFrmEcrPrgMnt *record = grid.DetailWindow();
        ASSERT_NE(record, nullptr);
        TypeInto(record->findChild<QLineEdit *>(QStringLiteral("edtNumber")), QLatin1String(t.typed));
        const qsizetype said = answers.messages().size();
        record->btnOKClick(nullptr);
        const QString told = QLatin1String(t.told);
        EXPECT_EQ(answers.messages().mid(said),
            t.noted ? QStringList {unknown} : told.isEmpty() ? QStringList() : QStringList {told});
        EXPECT_EQ(table->state() == kwa::db::Table::Insert, !told.isEmpty());
        CloseWindow();
        EXPECT_EQ(Rows(mix).size(), told.isEmpty() ? 4 : 3);
    }

    // The copy of row 2 is number 4, not a second 2.
    SetRows(mix, three);
    auto &grid = Open(mix);
    grid.SetSearchIndex(0);
    grid.edtSearchValue->setText(QStringLiteral("2"));
    grid.btnSearchClick();
    grid.btnCopyClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 4);
    EXPECT_EQ(table->fieldByName(QStringLiteral("Descriptor")).asString().trimmed(), QStringLiteral("FISH"));
    EXPECT_TRUE(grid.PostIfEditing());
    CloseWindow();
    EXPECT_EQ(Rows(mix).value(3).value(QStringLiteral("Number")).toInt(), 4);

    // Rows 1, 2 and 5: the new record fills place 3, which goes out as 3.
    SetRows(mix, {three[0], three[1], {{QStringLiteral("Number"), 5}, {QStringLiteral("Descriptor"), "VEG"}}});
    auto &gap = Open(mix);
    gap.InsertClick();
    EXPECT_EQ(table->fieldByName(QStringLiteral("Number")).asInteger(), 3);
    EXPECT_TRUE(gap.PostIfEditing());
    CloseWindow();

    // The register keeps four tax tables: a fifth is refused when it is asked for.
    tEcrPrg &tax = Program(QStringLiteral("tEcrKwa3000V0403"), QStringLiteral("tEcrPrgKwa3000TaxTable"));
    QList<QVariantMap> four;
    for (int n = 1; n <= 4; ++n)
        four.append({{QStringLiteral("Number"), n}});
    SetRows(tax, four);
    auto &taxes = Open(tax);
    const qsizetype said = answers.messages().size();
    taxes.InsertClick();
    EXPECT_EQ(answers.messages().mid(said),
        QStringList {QStringLiteral("Table \"Tax Tables\" holds 4 rows; the register takes at most 4. "
                                    "No record can be added.")});
    EXPECT_NE(table->state(), kwa::db::Table::Insert);
    CloseWindow();
    EXPECT_EQ(Rows(tax).size(), 4);
}

} // namespace
