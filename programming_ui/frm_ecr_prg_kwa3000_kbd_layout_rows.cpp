/*
 * Moves one keyboard level between the table and KeyRow values, finding each row by level and key
 * number. Read and Write mirror each other over the same fields and work on the table's current
 * row, so a successful FindKey has to come first. Writing changes existing rows within one
 * transaction and inserts none. Both directions move the table's current row.
 */
#include "programming_ui/frm_ecr_prg_kwa3000_kbd_layout_rows.h"

#include "platform/db/database.h"

using kwa::db::Table;

namespace kwa::kbd {

namespace {

const QString Level = QStringLiteral("Level");
const QString KeyNumber = QStringLiteral("Key Number");
const QString Function = QStringLiteral("Function");
const QString Value = QStringLiteral("Value");
const QString BtnType = QStringLiteral("BtnType");
const QString Title = QStringLiteral("Title");
const QString Color = QStringLiteral("Color");
const QString FontName = QStringLiteral("FontName");
const QString FontColor = QStringLiteral("FontColor");
const QString FontSize = QStringLiteral("FontSize");
const QString FontBold = QStringLiteral("FontBold");
const QString FontItalic = QStringLiteral("FontItalic");
const QString FontUnderline = QStringLiteral("FontUnderline");
const QString FontStrikeOut = QStringLiteral("FontStrikeOut");
const QString Picture = QStringLiteral("Picture");

// On success the table stands on the row found, which is what Read, edit and Write rely on.
bool FindKey(Table &table, int level, int key)
{
    return table.locate(QStringList {Level, KeyNumber}, QVariantList {level, key});
}

KeyRow Read(Table &table)
{
    KeyRow row;
    row.keyNumber = table.fieldByName(KeyNumber).asInteger();
    row.function = table.fieldByName(Function).asBool();
    row.value = table.fieldByName(Value).asInt64();
    row.btnType = table.fieldByName(BtnType).asInteger();
    const kwa::db::Field title = table.fieldByName(Title);
    // A null field leaves the optional without a value, which is not the same as an empty text: it
    // makes Buttons show the item's name.
    if (!title.isNull())
        row.title = title.asString();
    row.color = table.fieldByName(Color).asInt64();
    row.fontName = table.fieldByName(FontName).asString();
    row.fontColor = table.fieldByName(FontColor).asInt64();
    row.fontSize = table.fieldByName(FontSize).asInteger();
    row.fontBold = table.fieldByName(FontBold).asBool();
    row.fontItalic = table.fieldByName(FontItalic).asBool();
    row.fontUnderline = table.fieldByName(FontUnderline).asBool();
    row.fontStrikeOut = table.fieldByName(FontStrikeOut).asBool();
    const kwa::db::Field picture = table.fieldByName(Picture);
    if (!picture.isNull())
        row.picture = picture.asBytes();
    return row;
}

// The table must be in edit mode on the row's key. Level and key number are not written, since
// they are what the row was found by.
void Write(Table &table, const KeyRow &row)
{
    table.fieldByName(Function).setAsBool(row.function);
    table.fieldByName(Value).setAsInt64(row.value);
    table.fieldByName(BtnType).setAsInteger(row.btnType);
    kwa::db::Field title = table.fieldByName(Title);
    if (row.title)
        title.setAsString(*row.title);
    else
        title.clear();
    table.fieldByName(Color).setAsInt64(row.color);
    table.fieldByName(FontName).setAsString(row.fontName);
    table.fieldByName(FontColor).setAsInt64(row.fontColor);
    table.fieldByName(FontSize).setAsInteger(row.fontSize);
    table.fieldByName(FontBold).setAsBool(row.fontBold);
    table.fieldByName(FontItalic).setAsBool(row.fontItalic);
    table.fieldByName(FontUnderline).setAsBool(row.fontUnderline);
    table.fieldByName(FontStrikeOut).setAsBool(row.fontStrikeOut);
    kwa::db::Field picture = table.fieldByName(Picture);
    if (row.picture.isNull())
        picture.clear();
    else
        picture.setAsBytes(row.picture);
}

} // namespace

QMap<int, KeyRow> ReadLevel(Table &table, int level)
{
    QMap<int, KeyRow> rows;
    // Counts down so that the last row found is the one with the lowest key, where the table then
    // stays. The map orders the rows by key in any case.
    for (int key = KeysPerLevel; key >= 1; --key)
        if (FindKey(table, level, key))
            rows.insert(key, Read(table));
    return rows;
}

int WriteLevel(Table &table, int level, const QList<KeyRow> &rows)
{
    // Tested before the transaction begins, so a level without rows starts none.
    if (!table.locate(Level, level))
        return 0;
    int written = 0;
    kwa::db::Transaction transaction(*table.database());
    for (const KeyRow &row : rows) {
        if (!FindKey(table, level, row.keyNumber))
            continue;
        table.edit();
        try {
            Write(table, row);
            table.post();
        } catch (...) {
            // Takes the row out of edit mode before the error leaves. The transaction then ends
            // without its commit, so rows posted earlier in the loop are undone too.
            table.cancel();
            throw;
        }
        // Counts posted rows, not given ones: 120 rows for a level that has 118 give 118.
        ++written;
    }
    transaction.commit();
    // The loop leaves the table on the last row it found; this returns it to the level's first
    // key, if there is one.
    FindKey(table, level, 1);
    return written;
}

} // namespace kwa::kbd
