/*
 * Turns item codes into descriptors through a separate cursor on the item table: OpenItemCursor
 * makes it, and the look-ups search it by key.
 */
#include "programming_ui/item_lookup.h"

#include "platform/base/exception.h"
#include "registers/ecr.h"
#include "registers/ecr_prg.h"

using kwa::db::Table;

std::unique_ptr<Table> OpenItemCursor(tEcrPrg *prg)
{
    tEcrPrg *items = prg ? tEcr::FindPrgByClassName(prg->Owner(), QStringLiteral("tEcrPrgKwa3000PLU")) : nullptr;
    if (!items)
        return nullptr;
    Table *shared = items->PrgTable();
    const bool wasOpen = shared && shared->isOpen();
    if (!wasOpen)
        items->OpenTable(shared); // makes the table when it is new
    auto cursor = std::make_unique<Table>(shared->database(), shared->tableName());
    // Closed again only if it was opened here: the shared table was needed just for its database
    // and name, and a window already using it must keep it open.
    if (!wasOpen)
        shared->close();
    cursor->open();
    // findKey searches the current index, so the code is matched against this one.
    cursor->setIndexName(QStringLiteral("PluCode"));
    return cursor;
}

std::optional<QString> FindItemDescriptor(Table *items, qint64 code)
{
    if (!items || !items->findKey({code}))
        return std::nullopt;
    return items->fieldByName(QStringLiteral("Descriptor")).asString();
}

std::optional<QString> FindItemDescriptor(Table *items, const QString &code)
{
    bool ok = false;
    const qint64 number = code.trimmed().toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(code));
    return FindItemDescriptor(items, number);
}

// Half-typed input such as "-" gives an empty string here, where FindItemDescriptor would throw.
QString TypedItemDescriptor(Table *items, const QString &typed)
{
    bool ok = false;
    const qint64 number = typed.trimmed().toLongLong(&ok);
    return ok ? ItemDescriptor(items, number) : QString();
}
