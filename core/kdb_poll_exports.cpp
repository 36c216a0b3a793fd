/*
 * Writes the rows that one poll left in a table to a text file, in several comma-separated layouts
 * and one fixed-width layout. ExportColumns serves the layouts that take a table's columns in
 * table order behind some fixed pieces, while ExportRows serves those that pick columns by name
 * through a callback. Both filter the table by poll, gather all lines and the bytes of binary
 * columns in memory, and write to disk only after the table is closed. The fixed-width export
 * follows the same order with its own loop. An error while rows are read therefore leaves no
 * partial lines in the export file.
 */
#include "core/kdb_backup.h"

#include "core/global_databases.h"
#include "core/kdb_text.h"
#include "core/row_text.h"
#include "platform/db/table.h"

#include <QLocale>

using kwa::db::EDBEngineError;
using kwa::db::Field;
using kwa::db::FieldKind;
using kwa::db::Table;
using namespace kdbtext;

namespace {

// Set in brackets in the filters, since the name holds a space: poll 17 gives [Poll Id] = 17.
const QString PollIdField = QStringLiteral("Poll Id");

// The number formats of the data layer: no grouping, the system's decimal
// separator.
QLocale NumberLocale()
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// Up to 15 significant digits without trailing zeros: 2.50 gives "2.5", and 0.1 + 0.2 gives "0.3".
// From 1e15 on the text takes an exponent.
QString GeneralText(double value)
{
    return NumberLocale().toString(value, 'g', 15);
}

} // namespace

// ---------------------------------------------------------------------------
// Poll exports

void TKDBBackup::ExportRows(
    const QString &tableName, int32_t pollId, const QString &fileName, const RowPieces &pieces)
{
    MakeWorkDir();
    QStringList lines;
    QByteArray companion;
    {
        Table table(OpenEngineDatabase(m_databaseName), tableName);
        table.open();
        table.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
        table.setFiltered(true);
        // Other programs read the export files: dates as the system writes
        // them, unlike a backup's.
        const TRowTextFormats formats(TRowTextFormats::Years::AsTheSystemWritesThem);
        for (bool more = table.first(); more; more = table.next()) {
            QStringList row = pieces(table, companion, formats);
            // Quoting happens here for every piece, so a callback must return plain text; a piece
            // it had already quoted would be quoted twice.
            for (QString &piece : row)
                piece = QuotePiece(piece);
            lines.append(row.join(QLatin1Char(',')));
        }
        table.close();
    }
    AppendLines(fileName, lines);
    if (!companion.isEmpty())
        WriteWholeFile(CompanionFileName(tableName), companion);
}

// The poll's rows in one forward read of the table, each line the pieces of
// `front` and then every column from `first` on, written as the engine reads
// them: the lines ExportRows writes for these pieces, without a cursor's
// move and a list of pieces for each row.
void TKDBBackup::ExportColumns(
    const QString &tableName, int32_t pollId, const QString &fileName, const QStringList &front, int first)
{
    MakeWorkDir();
    // The lines go straight into the code page's bytes, piece by piece:
    // the file's text is never held a second time (as characters, twice the
    // size).
    QByteArray text;
    QByteArray companion;
    {
        Table table(OpenEngineDatabase(m_databaseName), tableName);
        table.open();
        table.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
        table.setFiltered(true);
        const TRowTextFormats formats(TRowTextFormats::Years::AsTheSystemWritesThem);
        // The front pieces are the same for every row, so they are quoted and joined once and
        // copied in front of each line.
        QByteArray frontText;
        for (qsizetype i = 0; i < front.size(); ++i) {
            if (i > 0)
                frontText += ',';
            AppendPiece(frontText, front[i]);
        }
        const int columns = table.fieldCount();
        // The kinds are looked up once per column, not once per row and column; the list is
        // indexed by table column, so it also covers the columns before `first`.
        QList<FieldKind> kinds;
        for (int i = 0; i < columns; ++i)
            kinds.append(table.fieldDef(i).kind);
        QString piece;
        table.forEachRow([&](const kwa::db::RowView &row) {
            text += frontText;
            for (int i = first; i < columns; ++i) {
                // A comma goes before every column except one that opens the line. With no front
                // pieces and `first` 0, column 0 gets none; with four front pieces and `first` 1,
                // column 1 gets one, so a table of three columns gives lines of 4 + 2 = 6 pieces.
                if (i > first || !front.isEmpty())
                    text += ',';
                // One buffer serves all values: it must be emptied here because AppendRowText adds
                // to it, and resize(0), unlike clear(), keeps its memory for the next value.
                piece.resize(0);
                AppendRowText(piece, kinds[i], row, i, companion, formats);
                AppendPiece(text, piece);
            }
            text += "\r\n";
        });
        table.close();
    }
    AppendBytes(fileName, text);
    if (!companion.isEmpty())
        WriteWholeFile(CompanionFileName(tableName), companion);
}

namespace {

// The values follow the order of `names`, not of the table, and a name given twice yields its
// value twice.
QStringList NamedColumns(Table &row, const QStringList &names)
{
    QStringList pieces;
    for (const QString &name : names)
        pieces.append(row.fieldByName(name).asString());
    return pieces;
}

} // namespace

void TKDBBackup::ExportPoll(const QString &tableName, int32_t pollId, const QString &fileName)
{
    ExportColumns(tableName, pollId, fileName, {}, 0);
}

// Starting at column 1 leaves the table's column 0 out of the line; the front pieces stand in its
// place. They are written as store, machine, date, counter, which is not the order of the
// parameters.
void TKDBBackup::ExportPollByLocation(const QString &tableName, int32_t pollId, const QString &fileName,
    TDateTime date, int32_t store, int32_t machine, int32_t zCounter)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(zCounter)};
    ExportColumns(tableName, pollId, fileName, front, 1);
}

void TKDBBackup::ExportPollByReportType(const QString &tableName, int32_t pollId, const QString &fileName,
    const QString &reportName, TDateTime date, int32_t store, int32_t machine, int32_t zCounter)
{
    const QStringList front {
        reportName, QString::number(store), QString::number(machine), ShortDateText(date), QString::number(zCounter)};
    ExportColumns(tableName, pollId, fileName, front, 1);
}

void TKDBBackup::ExportPollByArea(const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date,
    int32_t store, int32_t machine, int32_t zCounter, const QString &pollType, const QString &polledArea)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date),
        QString::number(zCounter), pollType, polledArea};
    ExportColumns(tableName, pollId, fileName, front, 1);
}

// The poll's number stands fourth, where ExportPollByLocation writes the Z counter.
void TKDBBackup::ExportFoodTrak(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    ExportColumns(tableName, pollId, fileName, front, 1);
}

void TKDBBackup::ExportFoodTrakPromoWaste(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    // "Number" is listed twice to fill two neighbouring pieces. With four front pieces and three
    // zeros behind, a line has 4 + 7 + 3 = 14 pieces.
    const QStringList names {QStringLiteral("Number"), QStringLiteral("Number"), QStringLiteral("Desc"),
        QStringLiteral("Amount"), QStringLiteral("Count"), QStringLiteral("Promo"), QStringLiteral("Waste")};
    const QStringList back {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) { return front + NamedColumns(row, names) + back; });
}

void TKDBBackup::ExportFoodTrakPluCode(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime date, int32_t store, int32_t machine)
{
    const QStringList front {QString::number(store), QString::number(machine), ShortDateText(date), QString::number(pollId)};
    const QStringList names {QStringLiteral("PLU Code"), QStringLiteral("PLU Code"), QStringLiteral("Description"),
        QStringLiteral("Total"), QStringLiteral("Count")};
    // Five zeros bring the line to 4 + 5 + 5 = 14 pieces, as many as ExportFoodTrakPromoWaste
    // writes.
    const QStringList back(5, QStringLiteral("0"));
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) { return front + NamedColumns(row, names) + back; });
}

// Builds a line of 4 + 16 + 9 + 16 characters and three commas, 48 in all. Each part is padded and
// cut to its width, so a change to one width shifts all that follows.
QString TKDBBackup::FixedWidthLine(const QString &pluNum, const QString &name, double quantity, double amount)
{
    // Moves the sign in front of the zero padding: -2.5 in width 9 goes from "-2.5" to "02.5",
    // then "000002.5", then "-000002.5". Without the replaced minus, the zeros would be put before
    // it. Zero gets a plus.
    auto signedField = [](QString text, double value, int width) {
        if (text.startsWith(QLatin1Char('-')))
            text[0] = QLatin1Char('0');
        text = text.rightJustified(width - 1, QLatin1Char('0'));
        return ((value >= 0 ? QStringLiteral("+") : QStringLiteral("-")) + text).left(width);
    };
    const QString item = pluNum.rightJustified(4, QLatin1Char('0')).left(4);
    // A name of fewer than two characters becomes 16 blanks.
    const QString itemName = name.size() < 2 ? QString(16, QLatin1Char(' ')) : name.left(16).leftJustified(16);
    const QString qty = signedField(GeneralText(quantity), quantity, 9);
    // Two decimals are always written: 12.5 gives "+000000000012.50".
    const QString amt = signedField(NumberLocale().toString(amount, 'f', 2), amount, 16);
    return item + QLatin1Char(',') + itemName + QLatin1Char(',') + qty + QLatin1Char(',') + amt;
}

void TKDBBackup::ExportPluFixedWidth(
    const QString &tableName, int32_t pollId, const QString &fileName, TDateTime, int32_t, int32_t)
{
    MakeWorkDir();
    QStringList lines;
    {
        Table table(OpenEngineDatabase(m_databaseName), tableName);
        table.open();
        table.setFilter(QStringLiteral("[%1] = %2").arg(PollIdField).arg(pollId));
        table.setFiltered(true);
        for (bool more = table.first(); more; more = table.next()) {
            // An empty quantity or amount counts as 0, so an empty quantity is written as
            // "+00000000".
            const Field quantity = table.fieldByName(QStringLiteral("Quantity"));
            const Field amount = table.fieldByName(QStringLiteral("Amount"));
            lines.append(FixedWidthLine(table.fieldByName(QStringLiteral("PLU Num")).asString(),
                table.fieldByName(QStringLiteral("Name")).asString(), quantity.isNull() ? 0.0 : quantity.asFloat(),
                amount.isNull() ? 0.0 : amount.asFloat()));
        }
        table.close();
    }
    // The line is fixed: no quoting.
    AppendLines(fileName, lines);
}

// Answers false and leaves both outputs untouched for an unknown model, so a caller can pass empty
// strings and test them afterwards.
bool TKDBBackup::DenViewColumns(const QString &modelText, QString &itemColumn, QString &countColumn)
{
    struct Model
    {
        QStringList texts;
        const char *item;
        const char *count;
    };
    static const QList<Model> models {
        {{QStringLiteral("3000")}, "PLUCode", "Count"},
        {{QStringLiteral("6500")}, "Number", "Count"},
        {{QStringLiteral("5100")}, "PLU Number", "Count"},
        {{QStringLiteral("1350")}, "Code", "Item"},
        {{QStringLiteral("1450"), QStringLiteral("1650")}, "Code", "GS Item"},
        {{QStringLiteral("2600")}, "Code", "GS Item1"},
        {{QStringLiteral("1535")}, "PLU Code", "Price1 Count"},
        {{QStringLiteral("Sam 600"), QStringLiteral("650"), QStringLiteral("1000"), QStringLiteral("5200")}, "PLU Code",
            "Count"},
        {{QStringLiteral("410"), QStringLiteral("450")}, "PLU", "Quantity"},
        {{QStringLiteral("550"), QStringLiteral("600"), QStringLiteral("750"), QStringLiteral("770"),
             QStringLiteral("3300"), QStringLiteral("3301")},
            "PLU NUM", "Quantity"},
    };
    for (const Model &model : models) {
        // The whole text must match: "Sam 600" gives "PLU Code" and "Count", while "600" gives
        // "PLU NUM" and "Quantity". No text stands in two entries, so their order does not matter.
        if (model.texts.contains(modelText)) {
            itemColumn = QLatin1String(model.item);
            countColumn = QLatin1String(model.count);
            return true;
        }
    }
    return false;
}

void TKDBBackup::ExportDenViewPlu(const QString &tableName, int32_t pollId, const QString &modelText,
    const QString &fileName, TDateTime, int32_t, int32_t)
{
    QString itemColumn;
    QString countColumn;
    // The answer is not needed here: for an unknown model `itemColumn` stays empty, which the
    // callback tests.
    DenViewColumns(modelText, itemColumn, countColumn);
    ExportRows(tableName, pollId, fileName, [&](Table &row, QByteArray &, const TRowTextFormats &) {
        // Tested per row, so an unknown model raises only when the poll has a row to export; a
        // poll without rows passes quietly.
        if (itemColumn.isEmpty())
            throw EDBEngineError(kwa::db::ErrNoSuchField,
                QStringLiteral("Table %1: no item columns for the model \"%2\"").arg(tableName, modelText));
        return QStringList {row.fieldByName(itemColumn).asString(), row.fieldByName(countColumn).asString()};
    });
}
