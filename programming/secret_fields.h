#pragma once

#include <QString>
#include <QStringList>

namespace kwa::db {
class Table;
}

// Fields the register needs in the clear but that listings, printouts and
// text exports must not show: the X mode's "System Password" and the
// employees' "SS Num". Their texts are masked there; the tables keep them.
namespace kwa::prg {

// True for a secret field of a program table (table name without prefix,
// e.g. "EcrPrgKwa3000Employee"; names matched without case).
bool IsSecretField(const QString &tableName, const QString &fieldName);

// The secret fields of a program table (table name as above), for the text
// export that must write them masked.
QStringList SecretFields(const QString &tableName);

// The text shown for a secret value: every character "*" except the last
// four of a longer text (so "123456789" reads "*****6789"); an empty text
// stays empty.
QString MaskSecret(const QString &text);

// The text of a field for a listing, printout or export: masked when secret.
QString ExportText(kwa::db::Table &table, const QString &tableName, int field);

// Gives the table's secret fields a display text that is masked (grids and
// printouts show it); the edit text stays the stored value.
void MaskSecretFields(kwa::db::Table &table, const QString &tableName);

} // namespace kwa::prg
