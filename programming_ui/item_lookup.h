#pragma once

#include "platform/db/table.h"

#include <QString>

#include <memory>
#include <optional>

class tEcrPrg;

// The look-up of item descriptors by the windows of other tables: a cursor
// of its own on the item table ("tEcrPrgKwa3000PLU") of the register that
// owns a window's program, ordered by item code, so that the look-ups leave
// any item window's cursor where it is. GUI thread.

// Null when there is no program or its register has no item table.
std::unique_ptr<kwa::db::Table> OpenItemCursor(tEcrPrg *prg);
// The descriptor of an item code; none without a cursor or such an item.
std::optional<QString> FindItemDescriptor(kwa::db::Table *items, qint64 code);
// The same for the code a text gives. A text that is no whole number raises
// Exception "'<text>' is not a valid integer value", with a cursor or without.
std::optional<QString> FindItemDescriptor(kwa::db::Table *items, const QString &code);
// The descriptor of an item code; empty without a cursor or such an item.
inline QString ItemDescriptor(kwa::db::Table *items, qint64 code)
{
    return FindItemDescriptor(items, code).value_or(QString());
}
// The descriptor shown while the user types a code: empty for a text that is
// no whole number (yet), which the field judges when it is left or posted.
QString TypedItemDescriptor(kwa::db::Table *items, const QString &typed);
