#pragma once

#include "platform/db/table.h"

#include <QString>
#include <QStringList>

#include <functional>

// Fill Blanks: completes the item rows whose fields are blank (as rows are
// after a partial import, or when new rows start blank), with the register's
// defaults or with defaults the user chose. Fields that hold a value are
// never changed.
//
// Everything runs on the program's one thread.
namespace kwa::prg {

// The descriptor of a new item: "PLU" and the code in five digits, cut to
// eight characters (a six-digit code loses its last digit).
QString NewItemDescriptor(qint64 code);

// The text a blank field takes, given the item's code; the text is set as
// the user would type it (the item table takes "Yes" and "No", "Chain" and
// "Table" for CndmntTyp).
using ItemDefault = std::function<QString(const QString &field, qint64 code)>;

// The fields Fill Blanks looks at, in its order.
const QStringList &FillBlankFields();
// The register's defaults: Preset, Disp, Kitchen, Journal and Receipt "Yes",
// other flags "No" (CndmntTyp "Table"), the descriptor of a new item,
// numbers 0.
QString RegisterItemDefault(const QString &field, qint64 code);

// Walks the table from its first row in primary order (the order it had is
// put back afterwards, also when the walk stops); a row with a blank field is
// filled and posted, a row without one is left alone. A text a field refuses
// stops the walk with the field's error (the rows posted so far keep their
// values; the row at hand stays in edit mode with the texts it took). Returns
// the number of rows filled.
int FillBlankItems(kwa::db::Table &table, const ItemDefault &defaultOf);

} // namespace kwa::prg
