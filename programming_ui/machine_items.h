#pragma once

#include "platform/db/table.h"

#include <QString>

#include <optional>

class tEcrPrg;

// The item table of the register that owns a program ("tEcrPrgKwa3000PLU"),
// as the windows that show item descriptors beside item codes read it.

// Opens the item table into `table` (found on the first call, reopened on
// later ones); leaves it null when there is no program or the register has
// no item program.
void OpenMachineItems(tEcrPrg *prg, kwa::db::Table *&table);

// The "Descriptor" of the item whose code the text gives; none when the table
// is null or lacks the item. A text that is no whole number raises Exception
// "'<text>' is not a valid integer value".
std::optional<QString> MachineItemDescriptor(kwa::db::Table *table, const QString &code);
