/*
 * Looks items up on a table the caller keeps: OpenMachineItems fills or reopens it, then
 * MachineItemDescriptor moves that table's own cursor to the item.
 */
#include "programming_ui/machine_items.h"

#include "platform/base/exception.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

void OpenMachineItems(tEcrPrg *prg, kwa::db::Table *&table)
{
    if (!table && prg) {
        if (tEcrPrg *items = tEcr::FindPrgByClassName(prg->Owner(), QStringLiteral("tEcrPrgKwa3000PLU")))
            items->OpenTable(table);
    }
    if (table && !table->isOpen())
        table->open();
}

std::optional<QString> MachineItemDescriptor(kwa::db::Table *table, const QString &code)
{
    bool ok = false;
    const qint64 number = code.trimmed().toLongLong(&ok);
    // Tested before the table, so that bad text raises even when the table is null.
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(code));
    if (!table || !table->locate(QStringLiteral("PluCode"), number))
        return std::nullopt;
    return table->fieldByName(QStringLiteral("Descriptor")).asString();
}
