/*
 * Turns the register's keyboard block into table rows and back, and builds the standard keyboard
 * for a new table. DecodeRecord and EncodeRecord mirror each other: both pick the BCD form by
 * whether the key is a function key, and both move position on by 3. Level and key number are not
 * in the record, so the order of records alone says which key is meant. SetLook fills the
 * designer's columns, with KeyColor's choice on a receive and grey in a new table.
 */
#include "programming/kwa3000_keyboard.h"

using kwa::db::Table;

namespace kwa::prg {

namespace {

const QString Level = QStringLiteral("Level");
const QString KeyNumber = QStringLiteral("Key Number");
const QString Function = QStringLiteral("Function");
const QString Value = QStringLiteral("Value");
const QString Title = QStringLiteral("Title");
const QString Picture = QStringLiteral("Picture");

// BCD digits end at 9, so no item number can start with this byte and the first byte alone settles
// the kind of key.
constexpr uint8_t FunctionMark = 0xFF;

TableLayout KeyboardLayout()
{
    TableLayout l;
    l.tableName = QStringLiteral("tEcrPrgKwa3000Kbrd");
    l.recSize = 3;
    l.perBlock = tEcrPrgKwa3000Kbrd::Levels * tEcrPrgKwa3000Kbrd::KeysPerLevel;
    l.defaultRows = l.perBlock;
    // The 5 × 120 = 600 records would not fit in one byte; the count byte carries the number of
    // levels.
    l.countByte = tEcrPrgKwa3000Kbrd::Levels;
    l.fields = {Number(Level), Number(KeyNumber), Logical(Function), Long(Value),
        Long(QStringLiteral("BtnType")), Alpha(Title, 50), Long(QStringLiteral("Color")),
        Alpha(QStringLiteral("FontName"), 50), Long(QStringLiteral("FontColor")),
        Long(QStringLiteral("FontSize")), Logical(QStringLiteral("FontBold")),
        Logical(QStringLiteral("FontItalic")), Logical(QStringLiteral("FontUnderline")),
        Logical(QStringLiteral("FontStrikeOut")), Blob(Picture)};
    l.indexes = {Primary({Level, KeyNumber})};
    l.maintForm = QStringLiteral("TfrmEcrPrgKwa3000KbdLayout");
    return l;
}

// Writes to the current row, which the caller must have open for change and must post. Title and
// picture are left alone, so DecodeRecord clears them itself.
void SetLook(Table &table, qint64 color, qint64 fontColor, int fontSize)
{
    table.fieldByName(QStringLiteral("BtnType")).setAsInteger(0);
    table.fieldByName(QStringLiteral("Color")).setAsInt64(color);
    table.fieldByName(QStringLiteral("FontName")).setAsString(QStringLiteral("Arial"));
    table.fieldByName(QStringLiteral("FontColor")).setAsInt64(fontColor);
    table.fieldByName(QStringLiteral("FontSize")).setAsInteger(fontSize);
    for (const char *style : {"FontBold", "FontItalic", "FontUnderline", "FontStrikeOut"})
        table.fieldByName(QLatin1String(style)).setAsBool(false);
}

} // namespace

const TableLayout &tEcrPrgKwa3000Kbrd::Layout() const
{
    static const TableLayout layout = KeyboardLayout();
    return layout;
}

qint64 tEcrPrgKwa3000Kbrd::KeyColor(bool function, qint64 value)
{
    if (!function)
        return 0x027F0000; // navy
    struct Span
    {
        qint64 first;
        qint64 last;
        qint64 color;
    };
    // Both ends of a span count, and no two spans overlap. Codes between them, such as 20 to 23 or
    // 29, fall through to olive.
    static const Span spans[]
        = {{0, 10, 0x02FF0000}, {11, 19, 0x027F007F}, {24, 28, 0x02FF00FF}, {30, 37, 0x0200007F},
            {38, 42, 0x020000FF}, {84, 93, 0x02007F00}, {157, 181, 0x0200FF00}, {200, 265, 0x027F7F00}};
    for (const Span &span : spans)
        if (value >= span.first && value <= span.last)
            return span.color;
    return 0x02007F7F; // olive
}

void tEcrPrgKwa3000Kbrd::DecodeRecord(Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    CheckField(position, 3);
    // Record 125 is level 125 / 120 + 1 = 2, key 125 % 120 + 1 = 6.
    const qint64 level = recordIndex / KeysPerLevel + 1;
    const qint64 key = recordIndex % KeysPerLevel + 1;
    const bool function = buffer[size_t(position)] == FunctionMark;
    // FF 00 24 is function 24, while 01 23 45 is item 12345: an item number also uses the byte
    // that holds the mark.
    const qint64 value
        = function ? DecodeBcd(buffer, position + 1, 2, false) : DecodeBcd(buffer, position, 3, false);
    StoreInteger(table, Level, level);
    StoreInteger(table, KeyNumber, key);
    table.fieldByName(Function).setAsBool(function);
    StoreInteger(table, Value, value);
    SetLook(table, KeyColor(function, value), 0x02FFFFFF, 8);
    // The receive emptied the table: the designer's titles and pictures are
    // gone with it, and every key is a single cap again.
    table.fieldByName(Title).clear();
    table.fieldByName(Picture).clear();
    // Has to run before position moves on, since it is given the start of this record.
    NoteRecordNotSentBack(*this, Layout(), table, buffer, recordIndex, position, 3);
    position += 3;
}

void tEcrPrgKwa3000Kbrd::EncodeRecord(TRecBuffer &buffer, Table &table, int, int &position)
{
    CheckField(position, 3);
    const qint64 value = table.fieldByName(Value).asInt64();
    EncodeNamed(Value, [&]() {
        // The value 24 goes out as FF 00 24 for a function key and as 00 00 24 for an item key.
        if (table.fieldByName(Function).asBool()) {
            buffer[size_t(position)] = FunctionMark;
            EncodeBcd(buffer, position + 1, 2, false, value);
        } else {
            EncodeBcd(buffer, position, 3, false, value);
        }
    });
    position += 3;
}

void tEcrPrgKwa3000Kbrd::FillDefaultRecords(Table &table)
{
    // Keys that are function keys on every level, with their codes.
    static const QHash<int, int> functions
        = {{10, 24}, {20, 25}, {30, 26}, {40, 27}, {50, 28}, {70, 30}, {88, 7}, {89, 8}, {90, 9}, {98, 4},
            {99, 5}, {100, 6}, {108, 1}, {109, 2}, {110, 3}, {118, 0}, {119, 10}, {120, 113}};
    for (int level = 1; level <= Levels; ++level) {
        for (int key = 1; key <= KeysPerLevel; ++key) {
            table.append();
            try {
                table.fieldByName(Level).setAsInteger(level);
                table.fieldByName(KeyNumber).setAsInteger(key);
                // Code 0 is a real function (key 118), so the test is whether the key is listed,
                // not whether its code is 0. Unlisted keys become item keys with value 0.
                const auto function = functions.constFind(key);
                table.fieldByName(Function).setAsBool(function != functions.constEnd());
                table.fieldByName(Value).setAsInteger(
                    function != functions.constEnd() ? function.value() : 0);
                SetLook(table, 0x00808080, 0, 12);
                table.post();
            } catch (...) {
                // Cancels only while the new row is still open, then passes the exception on.
                if (table.state() == Table::Insert)
                    table.cancel();
                throw;
            }
        }
    }
}

void RegisterKwa3000Keyboard()
{
    SetKwa3000ProgramClass(tEcrPrgKwa3000Kbrd::StaticClass());
}

} // namespace kwa::prg
