/*
 * Lets the keyboard class decode a key or fill the default rows first, then overwrites part of
 * each row's look. The base also moves position on by 3, so the override must not do it again.
 */
#include "programming/kwa3000_kbd_layout.h"

#include "platform/db/table.h"

using kwa::db::Table;

namespace kwa::prg {

namespace {

constexpr int FontSize = 10;
constexpr qint64 ReceivedFontColor = 0x02FFFFFF; // white
constexpr qint64 DefaultColor = 0x00808080; // grey
constexpr qint64 DefaultFontColor = 0; // black

} // namespace

QString tEcrPrgKwa3000KbdLayout::PrgName() const
{
    return QStringLiteral("Keyboard Layout");
}

const TableLayout &tEcrPrgKwa3000KbdLayout::Layout() const
{
    static const TableLayout layout = [this] {
        // The qualified call copies the keyboard's layout; a plain Layout() would enter this
        // method again.
        TableLayout l = tEcrPrgKwa3000Kbrd::Layout();
        l.tableName = QStringLiteral("tEcrPrgKwa3000KbdLayout");
        return l;
    }();
    return layout;
}

void tEcrPrgKwa3000KbdLayout::DecodeRecord(
    Table &table, const TRecBuffer &buffer, int recordIndex, int &position)
{
    tEcrPrgKwa3000Kbrd::DecodeRecord(table, buffer, recordIndex, position);
    // Replaces the base's font size of 8 with 10; title, picture and key colour stay as the base
    // set them.
    table.fieldByName(QStringLiteral("FontColor")).setAsInt64(ReceivedFontColor);
    table.fieldByName(QStringLiteral("FontSize")).setAsInteger(FontSize);
}

void tEcrPrgKwa3000KbdLayout::FillDefaultRecords(Table &table)
{
    tEcrPrgKwa3000Kbrd::FillDefaultRecords(table);
    // The base has already posted these rows with the same two colours, so the visible change is
    // the size, from 12 to 10.
    for (bool more = table.first(); more; more = table.next()) {
        table.edit();
        try {
            table.fieldByName(QStringLiteral("Color")).setAsInt64(DefaultColor);
            table.fieldByName(QStringLiteral("FontColor")).setAsInt64(DefaultFontColor);
            table.fieldByName(QStringLiteral("FontSize")).setAsInteger(FontSize);
            table.post();
        } catch (...) {
            table.cancel();
            throw;
        }
    }
    table.first();
}

void RegisterKwa3000KbdLayout()
{
    RegisterPrgStreamable(tEcrPrgKwa3000KbdLayout::StaticClass());
}

} // namespace kwa::prg
