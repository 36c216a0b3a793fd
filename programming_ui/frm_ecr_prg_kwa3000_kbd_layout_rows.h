#pragma once

#include "platform/db/table.h"
#include "programming/kwa3000_keyboard.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The keyboard layout table ("Level", "Key Number", the key's function and
// the look of its cap) read and written one level at a time, for the
// keyboard layout window.
//
// A level's rows are found by their key number, so a level with missing rows
// (a short block received from the register) neither shifts its keys nor
// spills into the next level: a key without a row is left out when read and
// skipped when written.
//
// Everything runs on the GUI thread; the write is one short transaction that
// shows no window.

namespace kwa::kbd {

constexpr int Levels = 5;
constexpr int KeysPerLevel = 120;
constexpr int Columns = 10;
constexpr int Rows = 12;

// A title of this one character is an empty title; a null title takes the
// name of the key's item.
inline const QString EmptyTitle = kwa::prg::tEcrPrgKwa3000Kbrd::EmptyTitle;

// One key position as the table holds it.
struct KeyRow
{
    int keyNumber = 0;
    bool function = false;
    qint64 value = 0;
    int btnType = 0;
    std::optional<QString> title; // none: the table's field is null
    qint64 color = 0;
    QString fontName;
    qint64 fontColor = 0;
    int fontSize = 0;
    bool fontBold = false;
    bool fontItalic = false;
    bool fontUnderline = false;
    bool fontStrikeOut = false;
    QByteArray picture; // a bitmap image; null: none

    bool operator==(const KeyRow &) const = default;
};

// The rows of a level by key number (1 to 120). The table is left on the
// level's lowest key (where it was when the level has no rows).
QMap<int, KeyRow> ReadLevel(kwa::db::Table &table, int level);

// Writes each row into the level's row of the same key number, all in one
// transaction (rolled back on a failure, which is passed on). Keys without a
// row are skipped; a level without rows is not written. Returns the number of
// rows written.
int WriteLevel(kwa::db::Table &table, int level, const QList<KeyRow> &rows);

} // namespace kwa::kbd
